// Costs of the hand-off primitives: a one-shot round trip, a task woken through its executor,
// a timer scheduled and cancelled, and a blocking job round trip.
#include <vesk_async/blocking_pool.hpp>
#include <vesk_async/oneshot.hpp>
#include <vesk_async/testing/test_executor.hpp>
#include <vesk_async/timer_thread.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Each iteration pays for one complete hand-off, including making its one-shot pair, while the
// executor, the timers and the pool are built once before their loops and reused. Here the value
// is sent before the poll, which therefore has no wake to wait for.
void BM_OneshotSendThenPoll(benchmark::State& state) {
  for (auto _ : state) {
    auto [deliver, receiver] = vesk_async::oneshot<int>();
    std::move(deliver).send(1);
    benchmark::DoNotOptimize(receiver.poll(vesk_async::Waker()));
  }
}
BENCHMARK(BM_OneshotSendThenPoll);

// Holds references only, so the receiver and the sum must outlive the task. An empty result adds
// 0.
vesk_async::Task<void> await_one(vesk_async::Oneshot<int>& receiver, int& sum) {
  auto result = co_await receiver;
  sum += result.value_or(0);
}

void BM_TaskWokenThroughTheExecutor(benchmark::State& state) {
  vesk_async::testing::TestExecutor executor;
  int sum = 0;
  for (auto _ : state) {
    auto [deliver, receiver] = vesk_async::oneshot<int>();
    executor.spawn(await_one(receiver, sum));
    std::move(deliver).send(1);
    executor.run_until_idle();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_TaskWokenThroughTheExecutor);

void BM_TimerScheduleAndCancel(benchmark::State& state) {
  vesk_async::timer_thread::Timers timers;
  for (auto _ : state) {
    // An hour far outlasts the iteration, so the entry is cancelled while still pending.
    const std::uint64_t id = timers.schedule(std::chrono::hours(1), [] {});
    timers.unschedule(id);
  }
}
BENCHMARK(BM_TimerScheduleAndCancel);

void BM_BlockingJobRoundTrip(benchmark::State& state) {
  vesk_async::blocking_pool::Pool pool;
  std::mutex mutex;
  std::condition_variable done;
  for (auto _ : state) {
    bool ran = false;
    pool.submit([&] {
      std::lock_guard lock(mutex);
      ran = true;
      done.notify_one();
    });
    std::unique_lock lock(mutex);
    // The flag covers a job that finishes before the wait begins, and spurious wake-ups. The job
    // writes `ran` by reference, so the iteration must not end before that write.
    done.wait(lock, [&] { return ran; });
  }
}
BENCHMARK(BM_BlockingJobRoundTrip);

}  // namespace
