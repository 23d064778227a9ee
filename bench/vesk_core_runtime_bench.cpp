// Costs of the main-thread runtime: a task that completes in its first step (no main-queue turn),
// a wake and resume through the main queue, and one display frame of a window with many
// consumers (one request, one batch and one flush per frame).
#include <vesk_core/frame.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_async/task.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_testing/recording_platform.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

namespace present = vesk_core::present;
namespace frame = vesk_core::frame;

// The platform and the poster are set up once, on the first call. The platform is never deleted,
// so the pointer the poster captured stays valid until the process ends.
vesk_testing::RecordingPlatform& main_queue() {
  static vesk_testing::RecordingPlatform* platform = [] {
    auto* made = new vesk_testing::RecordingPlatform();
    vesk_reactive::install_main_poster([made](vesk_reactive::PostedJob job) {
      // Mutable because running the closure moves the job out of it; each posted closure can
      // therefore run its job only once.
      made->post([job = std::move(job)]() mutable {
        vesk_core::tree::run_posted_or_defer(std::move(job));
      });
    });
    return made;
  }();
  return *platform;
}

vesk_async::Task<void> ready_at_once(int& count) {
  ++count;
  co_return;
}

void BM_TaskReadyInItsFirstStep(benchmark::State& state) {
  int count = 0;
  for (auto _ : state) {
    const present::TaskHandle handle = present::task(ready_at_once(count));
    benchmark::DoNotOptimize(handle);
  }
  benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_TaskReadyInItsFirstStep);

// Suspends until the benchmark wakes it; then suspends again.
struct Parked {
  // Shared with the benchmark: each suspension overwrites it with a fresh waker, so one wake needs
  // one resume before the next wake.
  std::shared_ptr<vesk_async::Waker> slot;
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> handle) { *slot = vesk_async::current_waker(handle); }
  void await_resume() const {}
};

// Takes the pointer by value, so the coroutine frame keeps the slot alive across suspensions.
vesk_async::Task<void> wait_forever(std::shared_ptr<vesk_async::Waker> slot) {
  while (true) co_await Parked{slot};
}

void BM_WakeAndResumeThroughTheMainQueue(benchmark::State& state) {
  vesk_testing::RecordingPlatform& queue = main_queue();
  auto slot = std::make_shared<vesk_async::Waker>();
  const present::TaskHandle handle = present::task(wait_forever(slot));
  for (auto _ : state) {
    slot->wake();
    queue.run_ready();
  }
  // The coroutine loops without end, so it is stopped from outside.
  handle.abort();
}
BENCHMARK(BM_WakeAndResumeThroughTheMainQueue);

void BM_FrameOfAWindowWithManyConsumers(benchmark::State& state) {
  const vesk_core::tree::RNode window{1, 1};
  vesk_spec::FrameCallback pending;
  frame::install_frame_requester([&](vesk_core::tree::RNode, vesk_spec::FrameCallback callback) {
    pending = std::move(callback);
    return vesk_spec::FrameCancel([] {});
  });
  std::vector<frame::FrameHandle> handles;
  std::uint64_t calls = 0;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    handles.push_back(frame::FrameClock(window).subscribe([&](const frame::Frame&) {
      ++calls;
      return frame::Flow::Continue;
    }));
  }
  double time = 0;
  for (auto _ : state) {
    // Moved out before the call, because consumers that return Continue lead to a new request,
    // which assigns `pending` while this callback is still running.
    auto callback = std::move(pending);
    // Stamps advance by a sixtieth of a second: 1/60, 2/60, 3/60 and so on.
    callback(vesk_spec::FrameStamp{std::nullopt, time += 1.0 / 60});
  }
  // Items are consumer calls, not frames: with 256 consumers, 10 frames count as 2560.
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  handles.clear();
  frame::forget_window(window);
}
BENCHMARK(BM_FrameOfAWindowWithManyConsumers)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
