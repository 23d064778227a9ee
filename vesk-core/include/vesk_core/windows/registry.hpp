// The registry of windows: one record per window the framework knows (a native window, one whose
// native part comes later, or a cover inside the primary window), the handles that name them,
// focus tracking with its revision signal, the lookups and counts, the two-way binding of a
// window's state, reactive titles, the launch options and the reset of all window state. Main
// thread only; every operation copies what it needs out of the registry before it calls into
// the tree, the reactive runtime or application code.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/node_id.hpp>
#include <vesk_spec/window.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_core {

// The hook every window title passes through on its way to a window; answers an unchanged copy.
std::string decorate_window_title(std::string_view title);

}  // namespace vesk_core

namespace vesk_core::windows {

using tree::RNode;
using vesk_spec::WindowKind;
using vesk_spec::WindowState;

// Names a window by the node of its root (a cover by the cover's node). A plain value: every
// operation looks the window up again and does nothing (or answers none) once it is gone. Unless
// said otherwise the setters act only on a realized native window.
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(RNode node) : node_(node) {}

  RNode node() const { return node_; }
  bool operator==(const WindowHandle&) const = default;

  // Sends one change to the native window.
  void apply(const vesk_spec::WindowRequest& change) const;

  // The window's state signal; for a window that is not registered, a new unbound signal holding
  // Normal, made in the current scope.
  vesk_reactive::Signal<WindowState> state() const;
  // Writes the state signal (any form of window); the binding forwards it to a native window.
  void set_state(WindowState state) const;
  void set_content_protected(bool on) const;
  void set_frame(std::optional<vesk_geometry::Point> origin,
                 std::optional<vesk_geometry::Size> size) const;
  // The content size limits, replacing the earlier ones: no minimum is (0, 0), no maximum none;
  // with both absent the window shrinks and grows freely again.
  void set_limits(std::optional<vesk_geometry::Size> minimum,
                  std::optional<vesk_geometry::Size> maximum) const;
  void set_level(vesk_spec::WindowLevel level) const;
  void set_on_all_workspaces(bool on) const;
  void set_skip_taskbar(bool on) const;
  void set_resizable(bool on) const;
  void set_minimizable(bool on) const;
  void set_maximizable(bool on) const;
  void set_closable(bool on) const;
  void set_visible(bool on) const;
  void set_appearance(vesk_spec::Appearance appearance) const;
  void request_attention(bool critical) const;

  // The native window's frame; none for any other form.
  std::optional<vesk_geometry::Rect> frame() const;
  // Titles a native window as given (no decoration); a pending window gets it when it arrives.
  void set_title(std::string_view title) const;
  // A record exists (any form); it exists and is a native window.
  bool is_open() const;
  bool is_native() const;
  // The window's safe-area insets, read tracked.
  vesk_geometry::Insets safe_area() const;
  // Records the scope of the window's current content; bumps the focus revision in every case.
  void set_content_scope(vesk_reactive::Scope scope) const;
  // Makes a native window that is not closing the focused one and brings it to the front.
  void focus() const;
  // Adds a callable that window teardown runs; sets the handler consulted when the user asks the
  // native window to close (replacing an earlier one).
  void add_on_close(std::function<void()> callback) const;
  void set_close_request(std::function<void()> handler) const;
  // Asks the window to close: a native window closes through the back end (torn down when it
  // reports it closed), a pending one is torn down now, a cover is dismissed. Repeated requests
  // do nothing more.
  void close() const;
  // The node ids of the windows of this window's tab group, in tab order.
  std::vector<vesk_spec::NodeId> tab_order() const;

 private:
  RNode node_;
};

// The form of a window.
namespace tier {
// A realized native window; `closing` from the first close request on.
struct Native {
  bool closing = false;
};
// Accepted by the back end, its native part delivered later: the decorated title to apply then
// and the content builder, taken when the content is built.
struct Pending {
  std::string title;
  std::move_only_function<build::AnyPiece()> build;
};
// Shown as a cover inside the primary window; `dismissing` is shared with the cover's handler.
struct Cover {
  RNode node;
  std::shared_ptr<bool> dismissing = std::make_shared<bool>(false);
};
}  // namespace tier

struct Tier : std::variant<tier::Native, tier::Pending, tier::Cover> {
  using Native = tier::Native;
  using Pending = tier::Pending;
  using Cover = tier::Cover;
  using variant::variant;
};

struct WindowRecord {
  std::optional<std::string> key;
  std::optional<std::string> frame_name;
  Tier tier;
  WindowHandle handle;
  vesk_reactive::Scope scope;
  std::shared_ptr<std::vector<std::function<void()>>> on_close;
  vesk_reactive::Signal<WindowState> state;
  std::shared_ptr<WindowState> reported_state;
  std::optional<vesk_reactive::Scope> content_scope;
  std::shared_ptr<const std::function<void()>> close_request;
  bool secondary = false;
  bool focused = false;
  WindowKind kind = WindowKind::Primary;

  // Native and not closing, pending, or a cover that is not being dismissed.
  bool alive() const;
};

// A shared callable making a window's content.
using ContentFn = std::shared_ptr<const std::function<build::AnyPiece()>>;
using CommandFn = std::shared_ptr<const std::function<void()>>;

struct TlsGroupSlots {
  LoanedCell<std::vector<WindowRecord>> windows;
  PlainCell<std::optional<vesk_reactive::Signal<std::uint64_t>>> focus_revision;
  PlainCell<std::optional<RNode>> initial_window;
  PlainCell<std::optional<vesk_spec::WindowOptions>> launch_options;
  PlainCell<bool> quitting{false};
  PlainCell<std::uint64_t> new_window_action{0};
  PlainCell<std::uint64_t> prefs_action{0};
  PlainCell<std::uint64_t> about_action{0};
  PlainCell<std::uint64_t> updates_action{0};
  // New windows, groups and tabs.
  PlainCell<ContentFn> new_window;
  LoanedCell<std::vector<std::pair<std::string, ContentFn>>> group_windows;
  LoanedCell<std::vector<std::pair<std::string, CommandFn>>> tab_new;
  // The preferences window, the about command and the update check.
  PlainCell<std::optional<std::pair<ContentFn, vesk_spec::WindowOptions>>> prefs;
  PlainCell<CommandFn> about;
  PlainCell<CommandFn> updates;
};

}  // namespace vesk_core::windows

VESK_CORE_ROOT_GROUP(vesk_core::windows::TlsGroupSlots)

namespace vesk_core::windows {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::windows> WINDOWS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::focus_revision> FOCUS_REVISION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::initial_window> INITIAL_WINDOW{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::launch_options> LAUNCH_OPTIONS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::quitting> QUITTING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::new_window_action> NEW_WINDOW_ACTION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::prefs_action> PREFS_ACTION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::about_action> ABOUT_ACTION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::updates_action> UPDATES_ACTION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::new_window> NEW_WINDOW{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::group_windows> GROUP_WINDOWS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::tab_new> TAB_NEW{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::prefs> PREFS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::about> ABOUT{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::updates> UPDATES{};

// Adds a record for a new window and makes it the focused one; bumps the focus revision.
void register_window(WindowHandle handle, std::optional<std::string> key, WindowKind kind,
                     vesk_reactive::Scope scope, Tier tier);

// The first window with the key, skipping native windows that are closing (covers being
// dismissed and pending windows are found).
std::optional<WindowHandle> window_by_key(std::string_view key);
// Its root node; for a cover, the tree's root (the cover lives in the primary window).
std::optional<RNode> window_root_by_key(std::string_view key);
std::optional<WindowKind> window_kind_of(WindowHandle handle);

// The window being built (else the primary root) when registered, else the focused window, else
// the initial window.
std::optional<WindowHandle> current_window();
// The window focused last, while it is alive.
std::optional<WindowHandle> focused_window();
// The window adopted at launch while it is registered.
std::optional<WindowHandle> initial_window();
// The focused window's root, else the tree's root.
RNode focused_root();
// The content scope (else the scope) of the focused window, else of the initial window; tracks
// the focus revision.
std::optional<vesk_reactive::Scope> focused_scope();
// The focused window's scope and, for a cover, the initial window's after it; tracks the focus
// revision.
std::vector<vesk_reactive::Scope> focused_scope_chain();
// Counts every focus change; created on first use in the root scope.
vesk_reactive::Signal<std::uint64_t> focus_revision();
void bump_focus_revision();

std::size_t open_window_count();
std::size_t primary_window_count();

// A native window reported gaining or losing focus.
void window_focus_changed(WindowHandle handle, bool focused);
// A native window reported its state: recorded as reported first, so the binding sends nothing
// back.
void window_state_reported(WindowHandle handle, WindowState state);

// The launcher's options (stored once before the run loop).
void set_launch_options(const vesk_spec::WindowOptions& options);
std::optional<vesk_spec::WindowOptions> launch_options();

// The ids of the standard commands (0 while not registered).
std::uint64_t new_window_action_id();
std::uint64_t preferences_action_id();
std::uint64_t about_action_id();
std::uint64_t check_for_updates_action_id();

// The state signal of a window and the cell of its reported state, bound so that application
// writes reach a native window and reports do not echo back. Made in `scope`.
std::pair<vesk_reactive::Signal<WindowState>, std::shared_ptr<WindowState>> state_rail(
    WindowHandle handle, vesk_reactive::Scope scope);
// Keeps the window's title equal to `title()` (decorated), applying only changes.
void window_title(WindowHandle handle, std::function<std::string()> title);

// Forgets all windows, the initial window, all toolbar state, the preferences, about and update
// registrations, the new-window builder and the group builders (tree uninstall and remount).
void reset_windows();

// The back end's monitors, else one standing in with the size of the tree's root frame.
std::vector<vesk_spec::Monitor> monitors();
// Gives a newly opened window its frame name and restores the frame remembered under it: always
// its size, its position only where it is on screen, and the maximized state.
void remember_frame(WindowHandle window, std::string key);

}  // namespace vesk_core::windows
