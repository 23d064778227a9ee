// Menu-bar status items with their images, and the shortcuts an application offers from its
// launcher.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk_spec/icon.hpp"
#include "vesk_spec/menu.hpp"

namespace vesk_spec {

// A bitmap for a status item: rows of `width` × 4 bytes from the top, each pixel red, green,
// blue and alpha at 8 bits, alpha not premultiplied, sRGB. Copies share the bytes.
struct StatusImage {
  std::uint32_t width = 0;  // pixels
  std::uint32_t height = 0;
  double scale = 1;  // pixels per point
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;

  // Field by field, the bytes by content (no bytes equals an empty buffer).
  friend bool operator==(const StatusImage& a, const StatusImage& b);
};

// The debug text: "StatusImage { width: 16, height: 16, scale: 2, bytes: 1024 }", the bytes
// shown as their count.
std::string to_string(const StatusImage& image);

// One menu-bar status item.
struct StatusItemSpec {
  std::string id;              // identifies the item across updates
  std::string title;           // shown beside the image
  std::string tooltip;         // when not empty also the accessibility label
  std::vector<MenuItem> menu;  // opened by a click when the item has no action
  std::optional<Icon> icon;
  std::optional<StatusImage> image;  // shown instead of the icon
  std::uint64_t action = 0;          // when not 0 a click runs this menu action instead of the menu
  bool is_template = false;          // the image is tinted by the system

  bool operator==(const StatusItemSpec&) const = default;
};

struct LauncherShortcut {
  std::string id;
  std::string title;

  bool operator==(const LauncherShortcut&) const = default;
};

}  // namespace vesk_spec
