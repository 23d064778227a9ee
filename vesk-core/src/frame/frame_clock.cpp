// The frame clock's driver: consumers and per-window sources, one pending request per window,
// the tick that runs a window's consumers, and suspension while in the background. The driver
// cell is never held while a consumer, the requester or a cancel function runs.
#include <vesk_core/frame.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_process/ffi_guard.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/frame_timestamp.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vesk_core::frame {

namespace {

using detail::Consumer;
using detail::ConsumerFn;
using detail::Driver;
using detail::Source;

bool has_active(const Driver& driver, RNode window) {
  return std::any_of(driver.consumers.begin(), driver.consumers.end(), [&](const auto& entry) {
    return entry.second.active && entry.second.window == window;
  });
}

// Withdraws the window's request when nothing there needs frames; answers the cancel function
// to call once the driver is released.
vesk_spec::FrameCancel reconcile(RNode window) {
  // The window still needs frames when the driver is running and a consumer there is active; its
  // request is then left alone.
  return DRIVER.with([&](Driver& driver) -> vesk_spec::FrameCancel {
    if (!driver.suspended && has_active(driver, window)) return {};
    auto it = driver.sources.find(window);
    if (it == driver.sources.end()) return {};
    // Raising the generation makes tick ignore a callback of the withdrawn request that still
    // arrives.
    ++it->second.generation;
    it->second.armed = false;
    return std::exchange(it->second.cancel, {});
  });
}

// The two steps cover both directions: reconcile withdraws a request that is no longer needed, and
// arm makes one that is needed but absent. At most one of them has an effect, so callers can use
// this after any change to a window's consumers.
void reconcile_and_arm(RNode window) {
  if (vesk_spec::FrameCancel cancel = reconcile(window)) cancel();
  arm(window);
}

// The upper bound is 2 to the power 64, which is itself excluded. The finite test also refuses
// values that are not a number.
bool usable_time(double time) {
  return std::isfinite(time) && time >= 0 && time < 18446744073709551616.0;
}

void tick(RNode window, std::uint64_t generation, const vesk_spec::FrameStamp& stamp) {
  if (!alive()) return;
  auto stamps = STAMPS.get();
  // The first stamp is kept and just the second is replaced; uptime_secs reads the span between
  // them.
  STAMPS.set(std::pair{stamps ? stamps->first : stamp.time, stamp.time});

  struct Due {
    std::uint64_t id;
    std::uint64_t generation;
    std::shared_ptr<ConsumerFn> callback;
  };
  // Works from a snapshot because consumers may subscribe, pause or cancel while the callbacks
  // run, which would disturb iteration over the map. The shared pointer keeps a callback alive
  // even if it cancels its own handle.
  std::vector<Due> due;
  vesk_spec::FrameCancel used;
  DRIVER.with([&](Driver& driver) {
    auto it = driver.sources.find(window);
    // A tick is accepted only for the request that is currently armed, so late or repeated answers
    // find no due consumers.
    if (it == driver.sources.end() || !it->second.armed || it->second.generation != generation) {
      return;
    }
    Source& source = it->second;
    source.armed = false;
    used = std::exchange(source.cancel, {});
    // With an unusable time no consumer runs, but the source is already disarmed, so the call at
    // the end can ask for another frame.
    if (!usable_time(stamp.time)) return;
    // While this is set, arm refuses the window, so changes made by consumers do not each issue a
    // request.
    source.ticking = true;
    for (const auto& [id, consumer] : driver.consumers) {
      if (consumer.active && consumer.window == window) {
        due.push_back({id, consumer.generation, consumer.callback});
      }
    }
  });
  used = nullptr;  // dropped unrun: the request was answered

  vesk_reactive::batch([&] {
    for (const Due& entry : due) {
      std::optional<Frame> frame = DRIVER.with([&](Driver& driver) -> std::optional<Frame> {
        // Each consumer is looked up again just before its turn, since an earlier one may have
        // suspended the driver or cancelled, paused or restarted it. A changed generation means
        // the snapshot entry is out of date.
        if (driver.suspended) return std::nullopt;
        auto it = driver.consumers.find(entry.id);
        if (it == driver.consumers.end()) return std::nullopt;
        Consumer& consumer = it->second;
        if (!consumer.active || consumer.generation != entry.generation) return std::nullopt;
        double time = stamp.time;
        double delta = 0;
        // Time does not run backwards for a consumer: with a previous time of 20 and a stamp of 15
        // it gets time 20 and delta 0. The first frame after a start or resume has delta 0.
        if (consumer.previous) {
          time = std::max(stamp.time, *consumer.previous);
          delta = time - *consumer.previous;
        }
        consumer.previous = time;
        std::optional<Seconds> target;
        // A target that is earlier than the frame's own time is left out rather than passed on.
        if (stamp.target && std::isfinite(*stamp.target) && *stamp.target >= 0 &&
            *stamp.target >= time) {
          target = Seconds(*stamp.target);
        }
        return Frame{target, Seconds(time), Seconds(delta)};
      });
      if (!frame) continue;
      Flow flow = Flow::Stop;
      ConsumerFn& callback = *entry.callback;
      if (!callback.running) {
        callback.running = true;
        flow = vesk_process::ffi_guard::contain(Flow::Stop, [&] { return callback.call(*frame); });
        callback.running = false;
      }
      // Stopping deactivates the consumer but keeps its entry, so a handle can still resume it.
      // The generation test leaves a consumer alone if its callback already paused or resumed it.
      if (flow == Flow::Stop) {
        DRIVER.with([&](Driver& driver) {
          auto it = driver.consumers.find(entry.id);
          if (it == driver.consumers.end() || it->second.generation != entry.generation) return;
          it->second.active = false;
          ++it->second.generation;
          it->second.previous.reset();
        });
      }
    }
  });
  // Effects of the batch are flushed while ticking is still set, so subscriptions made there also
  // wait for the one request at the end.
  vesk_reactive::flush_now();

  DRIVER.with([&](Driver& driver) {
    if (auto it = driver.sources.find(window); it != driver.sources.end()) {
      it->second.ticking = false;
    }
  });
  // Must come after ticking is cleared, or arm would refuse and the window would get no further
  // frames.
  reconcile_and_arm(window);
}

// An id of 0 stands for an empty handle. Cancelling an id that is already gone does nothing, so
// cancelling twice is harmless.
void cancel_consumer(std::uint64_t id) {
  if (!alive() || id == 0) return;
  std::optional<Consumer> removed = DRIVER.with([&](Driver& driver) -> std::optional<Consumer> {
    auto it = driver.consumers.find(id);
    if (it == driver.consumers.end()) return std::nullopt;
    Consumer consumer = std::move(it->second);
    driver.consumers.erase(it);
    return consumer;
  });
  if (!removed) return;
  const RNode window = removed->window;
  // The window is saved before the reset, which destroys the callback here, outside the driver,
  // because its captures may run code that uses the driver again.
  removed.reset();
  reconcile_and_arm(window);
}

}  // namespace

namespace detail {

// The consumer is active as soon as it is stored, so arm can request a frame for it. During a tick
// of the same window arm does nothing and the end of that tick makes the request instead.
std::uint64_t subscribe(RNode window, std::move_only_function<Flow(const Frame&)> consumer) {
  auto callback = std::make_shared<ConsumerFn>();
  callback->call = std::move(consumer);
  const std::uint64_t id = DRIVER.with([&](Driver& driver) {
    const std::uint64_t issued = ++driver.last_id;
    driver.consumers.emplace(issued, Consumer{std::nullopt, window, std::move(callback), 0, true});
    return issued;
  });
  arm(window);
  return id;
}

}  // namespace detail

FrameHandle& FrameHandle::operator=(FrameHandle&& other) noexcept {
  if (this != &other) {
    // The inner exchange empties the other handle and the outer one installs its id, so this
    // handle is already consistent when the old subscription is cancelled.
    const std::uint64_t previous = std::exchange(id_, std::exchange(other.id_, 0));
    if (previous != 0) FrameHandle(previous).cancel();
  }
  return *this;
}

FrameHandle::~FrameHandle() {
  cancel_consumer(id_);
}

void FrameHandle::pause() const {
  set_active(id_, false);
}

void FrameHandle::resume() const {
  set_active(id_, true);
}

// The id stays in the handle; the destructor's later cancel then finds no consumer and returns.
void FrameHandle::cancel() {
  cancel_consumer(id_);
}

bool FrameHandle::is_active() const {
  if (!alive()) return false;
  return DRIVER.with_shared([&](const Driver& driver) {
    auto it = driver.consumers.find(id_);
    return it != driver.consumers.end() && it->second.active;
  });
}

// Gives up the handle and ties the subscription to the current reactive scope. If that scope is
// already dead the consumer is cancelled at once, since waiting for a cleanup would leave it
// running.
void FrameHandle::in_scope() && {
  const std::uint64_t id = std::exchange(id_, 0);
  if (id == 0) return;
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  if (!scope.is_alive()) {
    cancel_consumer(id);
    return;
  }
  scope.on_cleanup([id] { cancel_consumer(id); });
}

FrameClock FrameClock::current() {
  return FrameClock(toolbar::current_page_window());
}

FrameHandle FrameClock::request(std::move_only_function<void(const Frame&)> once) const {
  return subscribe([once = std::optional(std::move(once))](const Frame& frame) mutable -> Flow {
    if (once) {
      // The function is moved out and the optional cleared before the call, so a resumed handle
      // gets a frame that just returns Stop and the function does not run twice.
      auto run = std::move(*once);
      once.reset();
      run(frame);
    }
    return Flow::Stop;
  });
}

FrameHandle request(std::move_only_function<void(const Frame&)> once) {
  return FrameClock::current().request(std::move(once));
}

void set_active(std::uint64_t id, bool active) {
  if (!alive()) return;
  std::optional<RNode> window = DRIVER.with([&](Driver& driver) -> std::optional<RNode> {
    auto it = driver.consumers.find(id);
    if (it == driver.consumers.end()) return std::nullopt;
    Consumer& consumer = it->second;
    // Setting the same state again keeps the generation and the previous time. A real change drops
    // the previous time, so a pause does not show up as one large delta after resuming.
    if (consumer.active != active) {
      consumer.active = active;
      ++consumer.generation;
      consumer.previous.reset();
    }
    return consumer.window;
  });
  if (window) reconcile_and_arm(*window);
}

void install_frame_requester(FrameRequester requester) {
  auto shared = std::make_shared<const FrameRequester>(std::move(requester));
  // The swap leaves the old requester in the local pointer, so its destructor can run after the
  // driver is released.
  DRIVER.with([&](Driver& driver) { driver.requester.swap(shared); });
}

// Makes at most one outstanding request per window. It does nothing while suspended, without a
// requester, without active consumers, or when a request is pending or a tick is running.
void arm(RNode window) {
  std::shared_ptr<const FrameRequester> requester;
  std::uint64_t generation = 0;
  const bool wanted = DRIVER.with([&](Driver& driver) {
    if (driver.suspended || !driver.requester || !*driver.requester ||
        !has_active(driver, window)) {
      return false;
    }
    Source& source = driver.sources[window];
    if (source.armed || source.ticking) return false;
    generation = ++source.generation;
    // Marked before the requester is called, so a nested arm for the same window sees the pending
    // request and returns.
    source.armed = true;
    // The copied pointer keeps this requester alive through the call even if another is installed
    // meanwhile.
    requester = driver.requester;
    return true;
  });
  if (!wanted) return;
  vesk_spec::FrameCancel cancel =
      (*requester)(window, [window, generation](const vesk_spec::FrameStamp& stamp) {
        tick(window, generation, stamp);
      });
  DRIVER.with([&](Driver& driver) {
    auto it = driver.sources.find(window);
    if (it == driver.sources.end()) return;
    std::swap(it->second.cancel, cancel);
  });
  // `cancel` now holds the replaced function (or the new one when the source is gone): dropped
  // unrun.
}

void suspend(bool suspended) {
  std::vector<RNode> windows;
  const bool changed = DRIVER.with([&](Driver& driver) {
    if (driver.suspended == suspended) return false;
    driver.suspended = suspended;
    for (auto& [id, consumer] : driver.consumers) {
      // Clearing the previous time keeps the suspended period out of the next delta, and the
      // raised generation invalidates entries a running tick has already collected.
      consumer.previous.reset();
      ++consumer.generation;
      windows.push_back(consumer.window);
    }
    // Windows with a source are added too, so one whose consumers are gone is still reconciled.
    for (const auto& [window, source] : driver.sources) windows.push_back(window);
    return true;
  });
  if (!changed) return;
  std::vector<RNode> seen;
  for (RNode window : windows) {
    if (std::find(seen.begin(), seen.end(), window) != seen.end()) continue;
    seen.push_back(window);
    reconcile_and_arm(window);
  }
}

void lifecycle(vesk_spec::Lifecycle event) {
  switch (event) {
    case vesk_spec::Lifecycle::DidBecomeActive:
    case vesk_spec::Lifecycle::WillEnterForeground:
      suspend(false);
      return;
    case vesk_spec::Lifecycle::DidEnterBackground:
      suspend(true);
      return;
    default:
      return;
  }
}

// Removes the window's consumers and source together, then destroys the callbacks and runs the
// cancel function once the driver is released. Handles to those consumers remain usable but find
// nothing.
void forget_window(RNode window) {
  std::vector<std::shared_ptr<ConsumerFn>> dropped;
  vesk_spec::FrameCancel cancel;
  DRIVER.with([&](Driver& driver) {
    for (auto it = driver.consumers.begin(); it != driver.consumers.end();) {
      if (it->second.window == window) {
        dropped.push_back(std::move(it->second.callback));
        it = driver.consumers.erase(it);
      } else {
        ++it;
      }
    }
    if (auto it = driver.sources.find(window); it != driver.sources.end()) {
      cancel = std::move(it->second.cancel);
      driver.sources.erase(it);
    }
  });
  dropped.clear();
  if (cancel) cancel();
}

// Counts active consumers; paused and stopped ones still have entries but are left out.
std::size_t frame_consumer_count() {
  return DRIVER.with_shared([](const Driver& driver) {
    return static_cast<std::size_t>(
        std::count_if(driver.consumers.begin(), driver.consumers.end(),
                      [](const auto& entry) { return entry.second.active; }));
  });
}

double now_secs() {
  return vesk_spec::frame_timestamp();
}

// False once the root is torn down, which turns late calls such as a handle's destructor into
// no-ops.
bool alive() {
  return !root_torn_down();
}

std::optional<std::uint64_t> uptime_secs() {
  const auto stamps = STAMPS.get();
  if (!stamps) return std::nullopt;
  const double span = std::max(0.0, stamps->second - stamps->first) / 1000.0;
  // Converting a double of 2 to the power 64 or more to this type is undefined, so the result is
  // capped instead.
  if (!(span < 18446744073709551616.0)) return UINT64_MAX;
  return static_cast<std::uint64_t>(span);
}

namespace native {

std::uint64_t register_callback(vesk_spec::FrameCallback callback) {
  return NATIVE_CALLBACKS.with([&](detail::NativeCallbacks& native) {
    const std::uint64_t id = ++native.last_id;
    native.callbacks.emplace(id, std::move(callback));
    return id;
  });
}

void deliver(std::uint64_t id, const vesk_spec::FrameStamp& stamp) {
  vesk_spec::FrameCallback callback;
  NATIVE_CALLBACKS.with([&](detail::NativeCallbacks& native) {
    // Extracting the entry before calling it means each id is delivered at most once, and the
    // callback runs outside the table, where it may register another.
    if (auto node = native.callbacks.extract(id)) callback = std::move(node.mapped());
  });
  if (callback) callback(stamp);
}

void cancel(std::uint64_t id) {
  // Declared outside the lambda so that the callback is destroyed after the table is released.
  vesk_spec::FrameCallback dropped;
  NATIVE_CALLBACKS.with([&](detail::NativeCallbacks& native) {
    if (auto node = native.callbacks.extract(id)) dropped = std::move(node.mapped());
  });
}

}  // namespace native

}  // namespace vesk_core::frame
