// Window values: the options a window is opened with (the first window's go to the launcher),
// the state of a window, and the width and height classes of a window's size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec {

namespace window {
// The platform's automatic tabbing in the tab group "vesk.normal".
struct Automatic {
  bool operator==(const Automatic&) const = default;
};
// Automatic tabbing in the named group.
struct Group {
  std::string name;
  bool operator==(const Group&) const = default;
};
// Windows of the named group prefer to open as tabs.
struct Preferred {
  std::string name;
  bool operator==(const Preferred&) const = default;
};
// The window never joins tabs.
struct Disallowed {
  bool operator==(const Disallowed&) const = default;
};

// No placement: a new window cascades from the previous one.
struct Cascade {
  bool operator==(const Cascade&) const = default;
};
// Centred on its screen.
struct Centered {
  bool operator==(const Centered&) const = default;
};
// The window's top-left corner at a point of the desktop.
struct TopLeft {
  double x = 0;
  double y = 0;
  bool operator==(const TopLeft&) const = default;
};
}  // namespace window

// Whether and with which group a window joins native window tabs.
struct WindowTabbing
    : std::variant<window::Automatic, window::Group, window::Preferred, window::Disallowed> {
  using Automatic = window::Automatic;
  using Group = window::Group;
  using Preferred = window::Preferred;
  using Disallowed = window::Disallowed;

  using variant::variant;
  WindowTabbing() : variant(window::Automatic{}) {}

  // The tab group the window joins: "vesk.normal" for Automatic, the group's name for Group and
  // Preferred, none for Disallowed.
  std::optional<std::string_view> group() const;

  bool operator==(const WindowTabbing& other) const;
};

// Where a back end places a new window.
struct WindowPlacement : std::variant<window::Cascade, window::Centered, window::TopLeft> {
  using Cascade = window::Cascade;
  using Centered = window::Centered;
  using TopLeft = window::TopLeft;

  using variant::variant;
  WindowPlacement() : variant(window::Cascade{}) {}

  bool operator==(const WindowPlacement& other) const;
};

// What a window is to the application: only primary windows keep it alive.
enum class WindowKind : std::uint8_t { Primary = 0, Preferences = 1, About = 2 };

// A message catalog handed to the launcher: its locale and its text.
using CatalogSource = std::pair<std::string_view, std::string_view>;

// The options of a window.
struct WindowOptions {
  std::string title = "Vesk";
  double width = 480;  // points
  double height = 640;
  std::optional<std::string> version;           // the application version shown to the user
  std::optional<std::string> key;               // names the window among the application's windows
  std::optional<std::string> frame_name;        // the first window's frame is remembered under it
  WindowTabbing tabbing;                        // ignored by auxiliary windows
  std::optional<vesk_geometry::Size> min_size;  // limits of the content size
  std::optional<vesk_geometry::Size> max_size;
  WindowPlacement placement;
  bool resizable = true;
  // 0 and 1: titled, closable and minimisable, the content extending under the title bar;
  // 2: no title bar.
  std::uint8_t chrome = 0;
  bool start_hidden = false;            // created without being brought to the front
  std::string (*title_fn)() = nullptr;  // called by the launcher; its result is the title
  // When present the launcher installs `catalogs` with this source locale before building.
  std::optional<std::string_view> catalog_locale;
  std::span<const CatalogSource> catalogs;
  std::optional<std::string> app_name;  // names the application instead of the title
  WindowKind kind = WindowKind::Primary;
  std::uint8_t shadow = 1;       // the window has a shadow
  std::uint8_t fit_content = 0;  // an opened window shrinks in height to its content
  std::uint8_t backdrop = 3;     // the window's backdrop material; 3 is none

  // Builders: each consumes the options and returns them changed. `with_title` also clears
  // `title_fn`.
  WindowOptions with_key(std::string value) &&;
  WindowOptions with_title(std::string value) &&;
  WindowOptions with_version(std::string value) &&;
  WindowOptions with_tabbing(WindowTabbing value) &&;

  // Field by field; the catalogs compare by content.
  friend bool operator==(const WindowOptions& a, const WindowOptions& b);
};

enum class WindowState : std::uint8_t { Normal, Minimized, Maximized, Fullscreen };

// The debug text: the case name ("Fullscreen").
std::string_view to_string(WindowState state);

enum class WidthClass : std::uint8_t { Compact, Medium, Expanded, Large, ExtraLarge };
enum class HeightClass : std::uint8_t { Compact, Medium, Expanded };

struct SizeClass {
  WidthClass width = WidthClass::Compact;
  HeightClass height = HeightClass::Compact;

  bool operator==(const SizeClass&) const = default;
};

std::string_view to_string(WidthClass width);
std::string_view to_string(HeightClass height);
// The debug text: "SizeClass { width: Medium, height: Compact }".
std::string to_string(const SizeClass& size_class);

}  // namespace vesk_spec
