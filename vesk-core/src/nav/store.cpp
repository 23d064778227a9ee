// The navigation store, the launch deep link, route requests from outside the main loop and the
// route-change observer.
#include <vesk_core/nav/nav.hpp>

#include <vesk_log/log.hpp>
#include <vesk_process/env.hpp>
#include <vesk_process/routes.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_spec/renderer.hpp>

#include <utility>

namespace vesk_core::nav {

namespace {

constexpr std::string_view kStoreTarget = "vesk_core::nav";

// Reports `route` to the observer unless it is the last route reported.
void report(std::string_view route, std::optional<std::string_view> label) {
  if (LAST_ROUTE.get() == route) return;
  LAST_ROUTE.set(std::string(route));
  if (const NavObserver observer = NAV_OBSERVER.get()) (*observer)(route, label);
}

}  // namespace

void set_nav_store(std::shared_ptr<NavStore> store) {
  std::shared_ptr<NavStore> replaced = NAV_STORE.replace(std::move(store));
}

bool has_nav_store() {
  return NAV_STORE.get() != nullptr;
}

std::optional<std::string> nav_store_load(std::string_view key) {
  const std::shared_ptr<NavStore> store = NAV_STORE.get();
  if (!store) return std::nullopt;
  return store->load(key);
}

void nav_store_save(std::string_view key, std::string_view value) {
  if (const std::shared_ptr<NavStore> store = NAV_STORE.get()) store->save(key, value);
}

void set_launch_deeplink(std::string_view route) {
  LAUNCH_DEEPLINK.set(std::optional<std::string>(std::string(route)));
}

std::optional<std::string> launch_deeplink() {
  if (std::optional<std::string> env = vesk_process::env_text("VESK_DEEPLINK")) {
    if (!env->empty()) return env;
  }
  if (std::optional<std::string> pending = vesk_process::routes::requested()) return pending;
  if (std::optional<std::string> set = LAUNCH_DEEPLINK.get(); set && !set->empty()) return set;
  return std::nullopt;
}

bool has_launch_deeplink() {
  return launch_deeplink().has_value();
}

void request_route(std::string_view route) {
  install_route_notifier();
  vesk_process::routes::request(route);
}

std::optional<std::string> take_requested_route() {
  return vesk_process::routes::take();
}

void install_route_notifier() {
  // The notifier may run on any thread: it only posts, and only once the back end is running;
  // before that the request waits for the launch.
  vesk_process::routes::set_notifier([] {
    if (!vesk_reactive::has_main_poster()) return;
    vesk_reactive::on_main([] {
      if (std::optional<std::string> route = take_requested_route()) apply_route_request(*route);
    });
  });
}

void apply_route_request(std::string_view route) {
  if (const std::optional<std::string> now = current_route(); now && *now == route) return;
  if (!navigate(route)) {
    vesk_log::warn(kStoreTarget, "requested route {} did not match", vesk_spec::debug_quoted(route));
  }
}

void set_nav_observer(NavObserver observer) {
  NavObserver replaced = NAV_OBSERVER.replace(std::move(observer));
  LAST_ROUTE.set(current_route().value_or(std::string()));
}

void note_navigation(std::string_view route, std::optional<std::string_view> label) {
  report(route, label);
}

void maybe_notify_route_change() {
  report(current_route().value_or(std::string()), std::nullopt);
}

}  // namespace vesk_core::nav

namespace vesk_core {

void handle_route_request(std::string_view route) {
  nav::apply_route_request(route);
}

}  // namespace vesk_core
