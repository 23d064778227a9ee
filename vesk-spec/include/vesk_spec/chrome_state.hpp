// Values the framework hands a back end about windows and the application as a whole: how a
// window came out of `open_window`, changes requested of an open window, screens, the undo and
// redo titles, the appearance and the application badge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/view.hpp"
#include "vesk_spec/window.hpp"

namespace vesk_spec {

// The outcome of `open_window`: the window's content view (the tree makes it the root's native
// view), a window that comes later without a content view now, or a back end without separate
// windows.
struct OpenedWindow {
  enum class Kind : std::uint8_t { Ready, Later, NoWindows };

  Kind kind = Kind::Ready;
  View root;  // for Ready

  static OpenedWindow ready(View root) { return {Kind::Ready, std::move(root)}; }
  static OpenedWindow later() { return {Kind::Later, View()}; }
  static OpenedWindow no_windows() { return {Kind::NoWindows, View()}; }
};

// One byte: 0 light, 1 dark, 2 follow the system.
enum class Appearance : std::uint8_t { Light = 0, Dark = 1, System = 2 };

// Whether a window stays above the ordinary windows.
enum class WindowLevel : std::uint8_t { Normal = 0, Floating = 1 };

// The limits of a window's content size. Either size may be absent: no minimum is a minimum of
// (0, 0), no maximum lets the window grow without bound; both absent clear the limits.
struct WindowLimits {
  std::optional<vesk_geometry::Size> min_size;
  std::optional<vesk_geometry::Size> max_size;

  bool operator==(const WindowLimits&) const = default;
};

// What `apply_window` changes on an open window; absent fields stay as they are.
struct WindowRequest {
  std::optional<WindowState> state;  // minimise, zoom, full screen or restore
  std::optional<std::string> title;
  std::optional<vesk_geometry::Size> size;       // content size in points
  std::optional<vesk_geometry::Point> position;  // top-left corner in desktop coordinates
  // New limits replacing the window's limits whole (empty limits clear them).
  std::optional<WindowLimits> limits;
  std::optional<bool> resizable;
  std::optional<bool> content_protected;  // left out of screen sharing and captures
  std::optional<WindowLevel> level;
  std::optional<bool> on_all_workspaces;
  std::optional<bool> skip_taskbar;  // left out of the system's list of windows
  std::optional<bool> minimizable;
  std::optional<bool> maximizable;
  std::optional<bool> closable;
  std::optional<bool> visible;
  std::optional<Appearance> appearance;
  std::optional<bool> attention;  // asks for the user's attention; true: critically

  bool operator==(const WindowRequest&) const = default;
};

// One screen. Frames are in points in desktop coordinates with the origin at the top left of the
// main screen; the visible frame leaves out the menu bar and the Dock.
struct Monitor {
  std::string id;  // the platform's display number as text
  std::string name;
  vesk_geometry::Rect frame;
  vesk_geometry::Rect visible_frame;
  double scale = 1;

  bool operator==(const Monitor&) const = default;
};

struct UndoState {
  std::string undo_title;
  std::string redo_title;
  bool can_undo = false;
  bool can_redo = false;

  bool operator==(const UndoState&) const = default;
};

namespace badge {
struct None {
  bool operator==(const None&) const = default;
};
// A count of 0 shows nothing.
struct Count {
  std::uint32_t count = 0;
  bool operator==(const Count&) const = default;
};
// Shown as U+2022.
struct Dot {
  bool operator==(const Dot&) const = default;
};
// An empty text shows nothing.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
}  // namespace badge

// The application badge.
struct AppBadge : std::variant<badge::None, badge::Count, badge::Dot, badge::Text> {
  using None = badge::None;
  using Count = badge::Count;
  using Dot = badge::Dot;
  using Text = badge::Text;
  using variant::variant;
  AppBadge() : variant(badge::None{}) {}

  // The label the badge shows: "" for none, a count of 0 and an empty text; the count in
  // decimal; "•" for the dot; the text.
  std::string label() const;

  bool operator==(const AppBadge& other) const;
};

}  // namespace vesk_spec
