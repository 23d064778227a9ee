// What a back end reads back from its native views for the layout engine's animations and for
// automation: the geometry a view shows at this moment, the state a native control shows, and
// snapshots of windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_geometry/color.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/boxed.hpp"

namespace vesk_spec {

// The frame (in the parent's coordinates) and opacity a view shows now, taken from a running
// animation when one runs, with its visual translation and clip when it has them.
struct Displayed {
  vesk_geometry::Rect frame;
  double opacity = 1;
  std::optional<vesk_geometry::Point> translation;
  std::optional<vesk_geometry::Rect> clip;
  // The view's own background fill, when the back end can tell.
  std::optional<vesk_geometry::Color> background;

  bool operator==(const Displayed&) const = default;
};

// What a native view shows now, for comparison with the tree's probe state.
struct NativeState {
  std::optional<std::string> text;  // its text or title
  std::optional<double> value;      // numeric value
  std::optional<bool> on;           // on/off state
  bool enabled = true;
  bool secure = false;         // a secure text field
  bool indeterminate = false;  // an indeterminate progress indicator
  // The accessibility strings and the frame are read back by automation only: each is held on
  // the heap, a pointer's size while unset, since a back end may keep one record per view.
  Boxed<std::string> a11y_role;
  Boxed<std::string> a11y_label;
  Boxed<std::string> a11y_value;
  Boxed<std::string> a11y_identifier;
  // The view's frame in its parent's coordinates, when the back end reports it.
  Boxed<vesk_geometry::Rect> frame;
  // False when the view has no window or it or an ancestor is hidden; none when unknown.
  std::optional<bool> visible;
  // The back end filled this record; an unfilled one says nothing about the view.
  bool reported = false;

  bool operator==(const NativeState&) const = default;
};

// A window's content as drawn, encoded as PNG.
struct NativeSnapshot {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;  // pixels
  std::uint32_t height = 0;
  double scale = 1;  // pixels per point

  bool operator==(const NativeSnapshot&) const = default;
};

// One piece of text a window shows, as automation checks that text stays inside what carries it:
// where its ink lies, the control that carries it (a button, a field, a list row; the window
// itself for text outside any control) and the area of the window that shows it, all in the
// window's points from its top left corner.
struct LabelInk {
  std::string text;
  // The element id of the nearest element with one around the text; empty when none has.
  std::string id;
  // What carries the text: "button", "field", "row" or "window".
  std::string control;
  vesk_geometry::Rect ink;
  vesk_geometry::Rect control_frame;
  // The part of the window where the text can be seen: the window less what the scrolling areas
  // around it hide.
  vesk_geometry::Rect visible;
  vesk_geometry::Size window;
  // The text is shortened with an ellipsis where it does not fit.
  bool ellipsized = false;

  bool operator==(const LabelInk&) const = default;
};

// The error text of a snapshot taken without a window.
inline constexpr const char* kNoWindowContent = "no window content";

}  // namespace vesk_spec
