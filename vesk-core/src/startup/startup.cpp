// Start-up: `launch_with` before the back end's run loop and the start function inside it, the
// window root's handler, the deep-link step posted after DidLaunch, the back end's identity and
// the start-up services.
#include "startup_internal.hpp"

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/frame.hpp>
#include <vesk_core/gesture.hpp>
#include <vesk_core/image/jobs.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/list/actions.hpp>
#include <vesk_core/logging.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_core/startup.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>
#include <vesk_process/env.hpp>
#include <vesk_process/ffi_guard.hpp>
#include <vesk_process/utf8.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/tasks.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/platform.hpp>
#include <vesk_spec/renderer.hpp>
#include <vesk_spec/toolkit.hpp>

#include <charconv>
#include <system_error>
#include <utility>

namespace vesk_core {

SetOnceText BACKEND_NAME;
SetOnceText TOOLKIT_KEY;

SetOnceText::~SetOnceText() {
  delete value_.exchange(nullptr, std::memory_order_acq_rel);
}

bool SetOnceText::set(std::string_view value) {
  if (value_.load(std::memory_order_acquire) != nullptr) return false;
  auto fresh = std::make_unique<const std::string>(value);
  const std::string* expected = nullptr;
  if (!value_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
    return false;
  }
  static_cast<void>(fresh.release());
  return true;
}

std::optional<std::string_view> SetOnceText::get() const {
  const std::string* value = value_.load(std::memory_order_acquire);
  if (value == nullptr) return std::nullopt;
  return std::string_view(*value);
}

std::optional<std::string_view> backend_name() {
  return BACKEND_NAME.get();
}

std::optional<std::string_view> toolkit_key() {
  return TOOLKIT_KEY.get();
}

namespace startup {

void set_launch_services(LaunchServices services) {
  SERVICES.set(std::make_shared<const LaunchServices>(std::move(services)));
}

std::shared_ptr<const LaunchServices> launch_services() {
  return SERVICES.get();
}

namespace detail {

namespace {

// A decimal number as the VESK_WINDOW rule reads it: an optional sign, digits with an optional
// fraction and exponent, or the words for infinity and not-a-number; nothing else.
std::optional<double> parse_number(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  if (digits.empty() || digits.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<vesk_geometry::Size> window_size_from(std::string_view value) {
  const std::size_t x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<double> width =
      parse_number(vesk_process::utf8::trim_white_space(value.substr(0, x)));
  const std::optional<double> height =
      parse_number(vesk_process::utf8::trim_white_space(value.substr(x + 1)));
  // Written so that not-a-number fails too.
  if (!width || !height || !(*width > 0) || !(*height > 0)) return std::nullopt;
  return vesk_geometry::Size{*width, *height};
}

void settle_launch_options(vesk_spec::WindowOptions& options) {
  if (!options.app_name && !options.title.empty()) options.app_name = options.title;
  if (const auto services = launch_services(); services->decorate_window_title) {
    options.title = services->decorate_window_title(options.title);
  }
  if (const std::optional<std::string> value = vesk_process::env_text("VESK_WINDOW")) {
    if (const std::optional<vesk_geometry::Size> size = window_size_from(*value)) {
      options.width = size->width;
      options.height = size->height;
    }
  }
}

tree::EventRoutes event_routes() {
  tree::EventRoutes routes;
  routes.lifecycle = lifecycle::dispatch_lifecycle;
  gesture::plug_into(routes);
  image::plug_into(routes);
  present::plug_into(routes);
  nav::plug_into(routes);
  toolbar::plug_into(routes);
  list::plug_into(routes);
  return routes;
}

}  // namespace detail

namespace {

using vesk_spec::Event;
using vesk_spec::Lifecycle;

// A job for the main queue that enters the tree as posted work: at once when the tree is free,
// else on the deferred queue; a failure is contained there.
vesk_spec::Platform::Job through_tree(vesk_reactive::PostedJob job) {
  return [job = std::move(job)]() mutable { tree::run_posted_or_defer(std::move(job)); };
}

std::string current_route_text() {
  const auto services = launch_services();
  if (!services->current_route) return {};
  return services->current_route().value_or(std::string());
}

// Undo and edit commands, window resizes and route requests that reach the first window's root.
tree::Handler window_root_handler(tree::RNode root) {
  return std::make_shared<const std::function<void(const Event&)>>([root](const Event& event) {
    const auto services = launch_services();
    if (const auto* undo = std::get_if<Event::UndoRedo>(&event)) {
      if (services->dispatch_undo_invoke) services->dispatch_undo_invoke(undo->redo);
    } else if (const auto* edit = std::get_if<Event::Edit>(&event)) {
      if (services->dispatch_edit_invoke) services->dispatch_edit_invoke(edit->op);
    } else if (const auto* resized = std::get_if<Event::WindowResized>(&event)) {
      const vesk_geometry::Size size = resized->size;
      tree::with_tree([&](tree::TreeOps& tree) { tree.set_window_size(size); });
      ambient::note_window_size(root, size);
      ambient::set_window_size_class(root,
                                     ambient::resized_size_class(root, size.width, size.height));
    } else if (const auto* request = std::get_if<Event::RouteRequested>(&event)) {
      if (services->handle_route_request) services->handle_route_request(request->route);
    }
  });
}

// Posted after DidLaunch: opens the launch deep link, drops a route request the launch left
// pending, and from then on keeps the tree's route equal to the current route.
void deep_link_step() {
  const auto services = launch_services();
  const std::optional<std::string> link =
      services->launch_deeplink ? services->launch_deeplink() : std::nullopt;
  if (link) {
    const bool matched = services->navigate && services->navigate(*link);
    if (!matched) {
      vesk_log::warn("vesk_core", "launch deep link {} did not match a route",
                     vesk_spec::debug_quoted(*link));
    }
  }
  if (services->take_requested_route) static_cast<void>(services->take_requested_route());
  const std::string route = current_route_text();
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_route(route); });
  auto remembered = std::make_shared<std::optional<std::string>>(route);
  vesk_reactive::on_turn_end([remembered] {
    std::string now = current_route_text();
    if (*remembered && **remembered == now) return;
    // Remembered only once the tree has it, so a turn that ends while the tree is in use does
    // not lose the change.
    if (tree::try_with_tree([&](tree::TreeOps& tree) { tree.set_route(now); })) {
      *remembered = std::move(now);
    }
  });
}

// The start function: runs once inside the run loop, after the back end made the first window.
void start_in_run_loop(std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content_view,
                       vesk_geometry::Size size, RootBuilder root_builder) {
  tree::set_event_routes(detail::event_routes());
  toolkit->set_event_sink(tree::enqueue_native_event);

  auto made = std::make_unique<tree::Tree>(std::move(toolkit), std::move(content_view), size.width,
                                           size.height);
  // Fatal when the new tree has no window root.
  const tree::RNode root = made->root_node();
  tree::install_tree(std::move(made));

  note_motion_changed();
  ambient::note_window_size(root, size);
  ambient::set_window_size_class(root, ambient::size_class_for(size.width, size.height));
  lifecycle::warn_unsupported_registrations();
  tree::with_tree([&](tree::TreeOps& tree) { tree.on_event(root, window_root_handler(root)); });

  const vesk_reactive::Scope window_scope =
      vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
  if (const auto services = launch_services(); services->adopt_initial_window) {
    services->adopt_initial_window(root, window_scope);
  }

  build::AnyPiece piece = root_builder();
  window_scope.enter([&] {
    build::BuildCx cx{root};
    static_cast<void>(std::move(piece).build(cx));
  });

  tree::with_tree([](tree::TreeOps& tree) {
    tree.mark_layout_dirty();
    tree.layout_if_needed();
  });
  // Every later turn ends with a layout pass. A turn that ends while the tree is in use or gone
  // leaves the layout to the next one.
  vesk_reactive::on_turn_end(
      [] { tree::try_with_tree([](tree::TreeOps& tree) { tree.layout_if_needed(); }); });

  const auto services = launch_services();
  if (services->install_dock_menu) services->install_dock_menu();
  if (services->boot_sync) services->boot_sync();
  std::vector<std::string> files;
  if (services->take_launch_files) files = services->take_launch_files();
  if (services->request_open_files) services->request_open_files(std::move(files));
  vesk_reactive::on_main([] {
    if (const auto now = launch_services(); now->drain_open_files) now->drain_open_files();
  });
  if (std::optional<std::string> url = vesk_process::env_text("VESK_OPEN_URL")) {
    if (services->request_open_url) services->request_open_url(std::move(*url));
  }
  vesk_reactive::on_main([] {
    if (const auto now = launch_services(); now->drain_urls) now->drain_urls();
  });
  if (services->install_route_notifier) services->install_route_notifier();

  lifecycle::dispatch_lifecycle(Lifecycle::DidLaunch);

  vesk_reactive::on_main(deep_link_step);
  if (std::optional<std::string> script = vesk_process::env_text("VESK_AUTODRIVE")) {
    vesk_reactive::on_main_delayed(800, [script = std::move(*script)] {
      if (const auto now = launch_services(); now->autodrive) now->autodrive(script);
    });
  }
}

}  // namespace

}  // namespace startup

void launch_with(std::unique_ptr<vesk_spec::Toolkit> toolkit,
                 std::shared_ptr<vesk_spec::Platform> platform, vesk_spec::WindowOptions options,
                 RootBuilder root) {
  if (!toolkit || !platform || !root) {
    vesk::fatal("vesk-core: launch_with needs a toolkit, a platform and a root builder");
  }
  init_logging();
  BACKEND_NAME.set(toolkit->backend_name());
  TOOLKIT_KEY.set(toolkit->toolkit_key());
  startup::detail::settle_launch_options(options);
  if (const auto services = startup::launch_services(); services->set_launch_options) {
    services->set_launch_options(options);
  }
  vesk_process::ffi_guard::set_recovery(vesk_reactive::recover_from_panic);

  vesk_reactive::install_main_poster([platform](vesk_reactive::PostedJob job) {
    platform->post(startup::through_tree(std::move(job)));
  });
  vesk_reactive::install_delayed_poster([platform](std::uint32_t ms, vesk_reactive::PostedJob job) {
    platform->post_delayed(ms, startup::through_tree(std::move(job)));
  });
  vesk_reactive::install_scheduler(
      [platform] { platform->post(startup::through_tree(vesk_reactive::flush_sync)); });
  vesk_reactive::install_spawner([](vesk_async::Task<void> task) -> vesk_reactive::AbortTask {
    const present::TaskHandle handle = present::task(std::move(task));
    return [handle] { handle.abort(); };
  });
  frame::install_frame_requester([](tree::RNode window, vesk_spec::FrameCallback callback) {
    return tree::with_tree(
        [&](tree::TreeOps& tree) { return tree.request_frame(window, std::move(callback)); });
  });

  // The stored key decides, so a key recorded before the launch wins over the toolkit's own.
  if (const std::optional<std::string_view> key = toolkit_key(); !key || *key != "mock") {
    deliver_exit_at_process_exit();
  }
  lifecycle::note_launch(options.app_name.value_or(std::string()), options.version);
  lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::WillLaunch);

  auto start = [root = std::move(root), started = false](
                   std::unique_ptr<vesk_spec::Toolkit> run_toolkit, vesk_spec::View content_view,
                   vesk_geometry::Size size) mutable {
    if (started) vesk::fatal("vesk-core: the start function was called a second time");
    started = true;
    startup::start_in_run_loop(std::move(run_toolkit), std::move(content_view), size,
                               std::move(root));
  };
  platform->run(std::move(toolkit), options, std::move(start));

  lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::DidExit);
}

}  // namespace vesk_core
