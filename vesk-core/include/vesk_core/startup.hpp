// Start-up of the framework: `launch_with` connects the reactive runtime, the frame clock and the
// failure guard to a back end, enters the back end's run loop, builds the application's root
// piece into the first window there and keeps its layout current; plus the back end's identity.
#pragma once

#include <vesk_core/autodrive.hpp>
#include <vesk_core/build.hpp>
#include <vesk_core/documents.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/urls.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/edit_op.hpp>
#include <vesk_spec/window.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_spec {
class Toolkit;
class Platform;
}  // namespace vesk_spec

namespace vesk_core {

// A process-wide text that keeps the first value stored; later values are dropped. Any thread.
class SetOnceText {
 public:
  constexpr SetOnceText() = default;
  ~SetOnceText();
  SetOnceText(const SetOnceText&) = delete;
  SetOnceText& operator=(const SetOnceText&) = delete;

  // Stores a copy of `value` unless a value is stored; answers whether it was stored.
  bool set(std::string_view value);
  // The stored text (valid while this value lives), or none before the first `set`.
  std::optional<std::string_view> get() const;

 private:
  std::atomic<const std::string*> value_{nullptr};
};

// The back end's name and its toolkit key, stored by `launch_with` ("macos-appkit" and "appkit"
// for the AppKit back end).
extern SetOnceText BACKEND_NAME;
extern SetOnceText TOOLKIT_KEY;

// The stored texts, or none before start-up.
std::optional<std::string_view> backend_name();
std::optional<std::string_view> toolkit_key();

// Registers the process-exit hook that delivers DidExit (once per process).
using lifecycle::deliver_exit_at_process_exit;

// Makes the application's root piece; called exactly once, inside the run loop.
using RootBuilder = std::move_only_function<build::AnyPiece()>;

// The framework's start-up; main thread. Before the run loop: installs logging, records the
// toolkit's name and key, settles `options` (application name from the title, decorated title,
// VESK_WINDOW) and stores them, installs the failure guard's recovery, the main and delayed
// posters and the flush scheduler (all posting through `platform`, each posted job entering the
// tree through `run_posted_or_defer`), the task spawner and the frame requester, the process-exit
// hook (not for the toolkit key "mock"), records the launch and delivers WillLaunch. Then it hands
// `toolkit` and a copy of the options to `platform.run`; inside the loop the first window gets its
// element tree and the root piece, and DidLaunch is delivered. Returns after the loop ended and
// DidExit was delivered. The posters keep `platform` alive for the rest of the process. A null
// argument stops with "vesk-core: launch_with needs a toolkit, a platform and a root builder".
void launch_with(std::unique_ptr<vesk_spec::Toolkit> toolkit,
                 std::shared_ptr<vesk_spec::Platform> platform, vesk_spec::WindowOptions options,
                 RootBuilder root);

}  // namespace vesk_core

namespace vesk_core::startup {

// The operations of the window registry, the application chrome, opened documents and links,
// navigation and start-up automation that start-up calls, each under the name of the operation
// of its module and connected to it unless replaced; start-up skips one that was replaced by an
// empty function (an empty `decorate_window_title` leaves the title unchanged, an empty
// `navigate` matches no route, the route queries answer none).
struct LaunchServices {
  // Windows and application chrome; the title decoration and the launch options are connected to
  // the window registry unless replaced.
  std::function<std::string(std::string_view title)> decorate_window_title =
      ::vesk_core::decorate_window_title;
  std::function<void(const vesk_spec::WindowOptions&)> set_launch_options =
      ::vesk_core::windows::set_launch_options;
  std::function<void(tree::RNode root, vesk_reactive::Scope window_scope)> adopt_initial_window =
      ::vesk_core::windows::adopt_initial_window;
  std::function<void()> install_dock_menu = ::vesk_core::menu::install_dock_menu;
  std::function<void()> boot_sync = ::vesk_core::status::boot_sync;
  std::function<void(bool redo)> dispatch_undo_invoke = ::vesk_core::dispatch_undo_invoke;
  std::function<void(vesk_spec::EditOp op)> dispatch_edit_invoke =
      ::vesk_core::dispatch_edit_invoke;
  // Opened documents and links.
  std::function<std::vector<std::string>()> take_launch_files =
      ::vesk_core::documents::take_launch_files;
  std::function<void(std::vector<std::string> files)> request_open_files =
      ::vesk_core::documents::request_open_files;
  std::function<void()> drain_open_files = ::vesk_core::documents::drain_open_files;
  std::function<void(std::string url)> request_open_url = ::vesk_core::urls::request_open_url;
  std::function<void()> drain_urls = ::vesk_core::urls::drain;
  // Navigation: connected to `vesk_core::nav` unless replaced.
  std::function<void()> install_route_notifier = ::vesk_core::nav::install_route_notifier;
  std::function<std::optional<std::string>()> launch_deeplink = ::vesk_core::nav::launch_deeplink;
  std::function<bool(std::string_view route)> navigate = ::vesk_core::nav::navigate;
  std::function<std::optional<std::string>()> take_requested_route =
      ::vesk_core::nav::take_requested_route;
  std::function<std::optional<std::string>()> current_route = ::vesk_core::nav::current_route;
  std::function<void(std::string_view route)> handle_route_request =
      ::vesk_core::handle_route_request;
  // Start-up automation: runs the script of VESK_AUTODRIVE; connected to `vesk_core::autodrive`
  // unless replaced.
  std::function<void(std::string_view script)> autodrive = ::vesk_core::autodrive;
};

// Replaces the thread's services. Main thread; takes effect for every later call start-up makes.
void set_launch_services(LaunchServices services);
// The thread's services.
std::shared_ptr<const LaunchServices> launch_services();

// The start-up module's group of the per-thread root.
struct TlsGroupSlots {
  PlainCell<std::shared_ptr<const LaunchServices>> services{
      std::make_shared<const LaunchServices>()};
};

}  // namespace vesk_core::startup

VESK_CORE_ROOT_GROUP(vesk_core::startup::TlsGroupSlots)

namespace vesk_core::startup {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::services> SERVICES{};

}  // namespace vesk_core::startup
