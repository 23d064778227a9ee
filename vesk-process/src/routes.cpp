/*
 * Keeps one pending route for the whole process, guarded by a mutex and overwritten by each
 * non-empty request, plus a notifier that can be installed once.
 */
#include <vesk_process/routes.hpp>

#include <atomic>
#include <mutex>

namespace vesk_process::routes {
namespace {

struct Pending {
  std::mutex mutex;
  std::optional<std::string> route;
};

Pending& pending() {
  static Pending* state = new Pending();  // created on first use, lives until the process ends
  return *state;
}

std::atomic<std::function<void()>*> g_notifier{nullptr};

}  // namespace

void request(std::string_view route) {
  if (route.empty()) return;
  {
    Pending& state = pending();
    std::lock_guard lock(state.mutex);
    state.route = std::string(route);
  }
  // The lock is already released, so the notifier may call `requested` or `take` without
  // deadlocking.
  if (std::function<void()>* notifier = g_notifier.load(std::memory_order_acquire)) {
    if (*notifier) (*notifier)();
  }
}

std::optional<std::string> requested() {
  Pending& state = pending();
  std::lock_guard lock(state.mutex);
  return state.route;
}

std::optional<std::string> take() {
  Pending& state = pending();
  std::lock_guard lock(state.mutex);
  std::optional<std::string> route = std::move(state.route);
  // A moved-from optional still holds a value, so without the reset the next `take` would return a
  // route again.
  state.route.reset();
  return route;
}

void set_notifier(std::function<void()> notifier) {
  auto* installed = new std::function<void()>(std::move(notifier));
  std::function<void()>* expected = nullptr;
  if (!g_notifier.compare_exchange_strong(expected, installed, std::memory_order_acq_rel)) {
    delete installed;
  }
}

}  // namespace vesk_process::routes
