// The per-window frame clock: consumers subscribed to a window's clock run once per display
// frame, in subscription order, inside one reactive batch; the clock asks the back end for one
// frame at a time and only while the window has an active consumer, and it is suspended while
// the application is in the background.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_spec/frame_stamp.hpp>
#include <vesk_spec/lifecycle.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vesk_core::frame {

using tree::RNode;
using Seconds = std::chrono::duration<double>;

// What a consumer receives, on the back end's monotonic clock.
struct Frame {
  std::optional<Seconds> target;  // when the display expects to show the frame
  Seconds time{0};                // never earlier than this consumer's previous frame
  Seconds delta{0};               // since this consumer's previous frame; zero on its first

  bool operator==(const Frame&) const = default;
};

// A consumer's answer: more frames, or none.
enum class Flow : bool { Continue, Stop };

// Asks the back end for one frame of a window and returns what withdraws the request.
using FrameRequester =
    std::function<vesk_spec::FrameCancel(RNode window, vesk_spec::FrameCallback callback)>;

// One subscribed consumer. Dropping the handle cancels the consumer; `in_scope` hands that job
// to the current reactive scope instead. Main thread.
class FrameHandle {
 public:
  FrameHandle() = default;
  explicit FrameHandle(std::uint64_t id) : id_(id) {}
  FrameHandle(FrameHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  FrameHandle& operator=(FrameHandle&& other) noexcept;
  FrameHandle(const FrameHandle&) = delete;
  FrameHandle& operator=(const FrameHandle&) = delete;
  ~FrameHandle();

  std::uint64_t id() const { return id_; }

  void pause() const;
  void resume() const;
  // Removes the consumer; later operations on the handle do nothing.
  void cancel();
  // The consumer exists and is active.
  bool is_active() const;
  // Cancels the consumer when the current scope is disposed (at once when that scope is gone).
  void in_scope() &&;

 private:
  std::uint64_t id_ = 0;
};

namespace detail {
// A consumer's callback, shared so that a tick can run it outside the clock's state.
struct ConsumerFn {
  std::move_only_function<Flow(const Frame&)> call;
  bool running = false;
};
std::uint64_t subscribe(RNode window, std::move_only_function<Flow(const Frame&)> consumer);
}  // namespace detail

// The clock of one window; all clocks of a window share its consumers and its frame requests.
class FrameClock {
 public:
  explicit FrameClock(RNode window) : window_(window) {}

  // The clock of the window the calling code belongs to: the window of the page or window being
  // built, else the first window.
  static FrameClock current();

  RNode window() const { return window_; }

  // Registers an active consumer and asks for the window's next frame when needed.
  template <typename F>
  requires std::invocable<F&, const Frame&> &&
      std::same_as<std::invoke_result_t<F&, const Frame&>, Flow>
          FrameHandle subscribe(F consumer)
  const { return FrameHandle(detail::subscribe(window_, std::move(consumer))); }

  // Runs `once` on the next frame, then stops.
  FrameHandle request(std::move_only_function<void(const Frame&)> once) const;

 private:
  RNode window_;
};

// FrameClock::current().request(once).
FrameHandle request(std::move_only_function<void(const Frame&)> once);

// Pauses (false) or resumes (true) one consumer; a paused consumer's next frame has zero delta.
void set_active(std::uint64_t id, bool active);
// Installs the function that requests frames, replacing an earlier one (start-up's job).
void install_frame_requester(FrameRequester requester);
// Asks for the window's next frame when it has an active consumer and none is pending.
void arm(RNode window);
// Suspends (true) or resumes (false) all frame delivery.
void suspend(bool suspended);
// DidBecomeActive and WillEnterForeground resume the clock, DidEnterBackground suspends it.
void lifecycle(vesk_spec::Lifecycle event);
// Drops every consumer of a closed window, then withdraws its pending request.
void forget_window(RNode window);
// Active consumers over all windows.
std::size_t frame_consumer_count();
// Seconds on the frame time base.
double now_secs();
// Whether this thread's framework state is still usable.
bool alive();
// Once a frame was seen: (latest frame time − first frame time, at least 0) / 1000, truncated.
std::optional<std::uint64_t> uptime_secs();

// Frame callbacks parked under a number for a display link that can only carry a number.
namespace native {
std::uint64_t register_callback(vesk_spec::FrameCallback callback);
// Calls and forgets the callback of `id`; an unknown or delivered id does nothing.
void deliver(std::uint64_t id, const vesk_spec::FrameStamp& stamp);
// Forgets the callback of `id` without calling it.
void cancel(std::uint64_t id);
}  // namespace native

namespace detail {

struct Consumer {
  std::optional<double> previous;
  RNode window;
  std::shared_ptr<ConsumerFn> callback;
  std::uint64_t generation = 0;
  bool active = true;
};

struct Source {
  vesk_spec::FrameCancel cancel;
  std::uint64_t generation = 0;
  bool armed = false;
  bool ticking = false;
};

struct Driver {
  std::map<std::uint64_t, Consumer> consumers;  // by id, so in subscription order
  std::unordered_map<RNode, Source> sources;
  std::shared_ptr<const FrameRequester> requester;
  std::uint64_t last_id = 0;
  bool suspended = false;
};

struct NativeCallbacks {
  std::uint64_t last_id = 0;
  std::unordered_map<std::uint64_t, vesk_spec::FrameCallback> callbacks;
};

}  // namespace detail

// The frame module's group of the per-thread root.
struct TlsGroupSlots {
  LoanedCell<detail::Driver> driver;
  // (first frame time, latest frame time) once a frame was seen.
  PlainCell<std::optional<std::pair<double, double>>> stamps;
  LoanedCell<detail::NativeCallbacks> native_callbacks;
};

}  // namespace vesk_core::frame

VESK_CORE_ROOT_GROUP(vesk_core::frame::TlsGroupSlots)

namespace vesk_core::frame {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::driver> DRIVER{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::stamps> STAMPS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::native_callbacks> NATIVE_CALLBACKS{};

}  // namespace vesk_core::frame
