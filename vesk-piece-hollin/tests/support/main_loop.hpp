// A main loop for tests of main-thread tasks: the process-wide main and delayed posters hand
// their jobs to the one MainLoop of the process, which runs them on the thread that asks (the
// test's main thread), either at once or waiting for jobs that other threads (HTTP transports)
// post. Tests end with their tasks finished, so no job outlives its test.
#pragma once

#include <vesk_core/tree/events.hpp>
#include <vesk_reactive/posting.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vesk_piece_hollin::testing {

class MainLoop {
 public:
  // The process's loop, made on first use and never destroyed (transport threads may post to it
  // until the process ends).
  static MainLoop& instance() {
    static MainLoop* loop = [] {
      auto* made = new MainLoop;
      current().store(made);
      install_posters();
      return made;
    }();
    return *loop;
  }

  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void post(vesk_reactive::PostedJob job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }

  // Runs the jobs posted so far and those they post; answers how many ran.
  std::size_t run_ready() {
    std::size_t ran = 0;
    while (auto job = take()) {
      vesk_core::tree::run_posted_or_defer(std::move(*job));
      ++ran;
    }
    return ran;
  }

  // Runs jobs as they come until `done` holds or `limit` passed; answers whether it held.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return !jobs_.empty(); })) return done();
      }
      run_ready();
    }
    return true;
  }

 private:
  MainLoop() = default;

  std::optional<vesk_reactive::PostedJob> take() {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) return std::nullopt;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  static std::atomic<MainLoop*>& current() {
    static std::atomic<MainLoop*> loop{nullptr};
    return loop;
  }

  static void install_posters() {
    vesk_reactive::install_main_poster([](vesk_reactive::PostedJob job) {
      if (auto* loop = current().load()) loop->post(std::move(job));
    });
    // Delays are not simulated: the job is due at once.
    vesk_reactive::install_delayed_poster([](std::uint32_t, vesk_reactive::PostedJob job) {
      if (auto* loop = current().load()) loop->post(std::move(job));
    });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<vesk_reactive::PostedJob> jobs_;
};

}  // namespace vesk_piece_hollin::testing
