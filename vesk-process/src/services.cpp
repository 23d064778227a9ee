/*
 * Collects services and notification handlers through registration objects and runs them in
 * registration order. `initialize` starts the services once per process, while `notification`
 * passes its event to the handlers on every call. Both copy their list under the registry mutex
 * and call out after releasing it. Duplicate names are reported when a list is used, not when an
 * entry is added.
 */
#include <vesk_log/fatal.hpp>
#include <vesk_process/services.hpp>

#include <mutex>
#include <set>
#include <vector>

namespace vesk_process::services {
namespace {

struct Service {
  std::string name;
  std::function<void()> start;
};

struct Handler {
  std::string name;
  std::function<void(const NotificationEvent&)> handle;
};

struct Registries {
  std::mutex mutex;
  std::vector<Service> services;
  std::vector<Handler> handlers;
  // Recursive because a start function may call `initialize` again on the thread that already
  // holds it.
  std::recursive_mutex start_mutex;
  bool started = false;
};

Registries& registries() {
  static Registries* state = new Registries();  // filled during static initialisation
  return *state;
}

template <typename Entry>
void fail_on_duplicate(const std::vector<Entry>& entries, std::string_view what) {
  // The views point into `entries`, so the list must not change during the check; callers hold the
  // registry mutex.
  std::set<std::string_view> seen;
  for (const Entry& entry : entries) {
    if (!seen.insert(entry.name).second) {
      vesk::fatal(fmt::format("vesk-process: {} `{}` is registered twice", what, entry.name));
    }
  }
}

}  // namespace

std::string to_string(const NotificationEvent& event) {
  struct Visitor {
    std::string operator()(const Registered&) const { return "Registered(..)"; }
    std::string operator()(const RegistrationFailed& failed) const {
      return fmt::format("RegistrationFailed({})", failed.error);
    }
    std::string operator()(const Received& received) const {
      return fmt::format("Received {{ opened: {}, .. }}", received.opened);
    }
  };
  return std::visit(Visitor{}, event);
}

ServiceRegistration::ServiceRegistration(std::string_view name, std::function<void()> start) {
  Registries& state = registries();
  std::lock_guard lock(state.mutex);
  state.services.push_back(Service{std::string(name), std::move(start)});
}

NotificationHandlerRegistration::NotificationHandlerRegistration(
    std::string_view name, std::function<void(const NotificationEvent&)> handler) {
  Registries& state = registries();
  std::lock_guard lock(state.mutex);
  state.handlers.push_back(Handler{std::string(name), std::move(handler)});
}

void initialize() {
  Registries& state = registries();
  // Held until the start functions are done, so a second thread calling `initialize` returns only
  // after they have finished.
  std::lock_guard start_lock(state.start_mutex);
  if (state.started) return;
  std::vector<Service> services;
  {
    std::lock_guard lock(state.mutex);
    fail_on_duplicate(state.services, "service");
    services = state.services;
  }
  // Set before the loop, so that a nested call returns at once instead of starting everything
  // again.
  state.started = true;
  for (const Service& service : services) {
    if (service.start) service.start();
  }
}

void notification(NotificationEvent event) {
  Registries& state = registries();
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(state.mutex);
    fail_on_duplicate(state.handlers, "notification handler");
    // Handlers run from this copy, so one may register another handler without deadlocking; the
    // newcomer first sees the next event.
    handlers = state.handlers;
  }
  for (const Handler& handler : handlers) {
    if (handler.handle) handler.handle(event);
  }
}

}  // namespace vesk_process::services
