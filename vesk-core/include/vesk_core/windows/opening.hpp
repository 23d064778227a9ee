// Opening, adopting, completing, closing and tearing down windows; quitting; new windows, window
// groups and tabs; covers (windows shown inside the primary window where the back end cannot open
// another); the preferences and about windows and the update check. Main thread; every step that
// calls the tree or application code runs with the registry free.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/node_id.hpp>
#include <vesk_spec/window.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vesk_core::windows {

// The decision a close request takes from a window's record.
enum class CloseAction : std::uint8_t { CloseNative, Teardown, Dismiss, Ignore };

// Wraps a callable answering a piece as a window content callable.
template <typename F>
ContentFn content_fn(F content) {
  return std::make_shared<const std::function<build::AnyPiece()>>(
      [content = std::move(content)]() -> build::AnyPiece { return build::AnyPiece(content()); });
}

// Opens a window whose content is `content()`. A key naming an open window focuses that window
// instead (reviving a cover being dismissed) and answers it.
WindowHandle open_window_with(vesk_spec::WindowOptions options, ContentFn content);
template <typename F>
WindowHandle open_window(vesk_spec::WindowOptions options, F content) {
  return open_window_with(std::move(options), content_fn(std::move(content)));
}
// Steps after the key lookup: decorates the title, makes the window's scope under the root scope
// and asks the tree for a window root: opened (registered, events wired, frame restored, content
// built, fitted), deferred (registered as pending) or unsupported (a cover).
WindowHandle open_procedure(std::optional<std::string> key, vesk_spec::WindowOptions options,
                            ContentFn content);

// Registers the window the back end made at launch (before the root piece is built).
void adopt_initial_window(RNode node, vesk_reactive::Scope scope);
// The native part of a pending window arrived. False for a window that is not pending and for a
// native part the tree refuses (the window is then torn down).
bool finish_window_open(vesk_spec::NodeId window, void* native, double width, double height);
// The handler of resize, close, focus and state events of a window's root.
void wire_window_events(RNode node);
// Whether the native window may close now; false when the application has a close-request
// handler, which then runs as its own main-thread task.
bool native_close_requested(vesk_spec::NodeId window);
// Removes a window: its record, its remembered frame saved, its frame consumers, toolbar, scope
// and ambient values, its nodes, then its close callbacks; the last primary window quits under
// the policy Never.
void teardown(RNode node);
// Tears every window down, delivers WillTerminate once and asks the back end to quit.
void quit();
// Saves the frame of every native window that has a frame name (the records stay).
void save_remembered_frames();

// ---- New windows, groups and tabs ----

// Sets the content of new windows and registers the new-window command (its id stays).
void set_new_window(ContentFn content);
// Adds a builder for new windows of a tab group.
void register_window_group(std::string group, ContentFn content);
// A new window with the new-window content; none without one.
std::optional<WindowHandle> open_new_window();
// A new tab of the group: its tab handler runs as a main-thread task (answering none), else a
// window of its builder joins the group's tabs, else a plain new window.
std::optional<WindowHandle> open_new_window_for_group(std::string_view group);
// A handler for new tabs of the group while the current scope lives (its disposal removes every
// handler of the group).
void register_tab_new(std::string group, std::function<void()> handler);
void group_windows(std::span<const WindowHandle> handles);
bool native_window_tabs();

// ---- Covers, preferences, about, updates ----

WindowHandle open_as_cover(std::optional<std::string> key, WindowKind kind,
                           vesk_reactive::Scope scope,
                           std::move_only_function<build::AnyPiece()> builder);
void revive_if_dismissing(WindowHandle handle);

void register_preferences_with(vesk_spec::WindowOptions options, ContentFn content);
template <typename F>
void register_preferences(vesk_spec::WindowOptions options, F content) {
  register_preferences_with(std::move(options), content_fn(std::move(content)));
}
bool open_preferences();
void register_about(std::function<void()> handler);
void register_about_window_with(vesk_spec::WindowOptions options, ContentFn content);
template <typename F>
void register_about_window(vesk_spec::WindowOptions options, F content) {
  register_about_window_with(std::move(options), content_fn(std::move(content)));
}
bool open_about();
// Sets the update check and registers its command (its id stays).
void register_check_for_updates(std::function<void()> handler);
bool check_for_updates();

}  // namespace vesk_core::windows
