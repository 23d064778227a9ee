// A main queue for tests: the recording platform's queue on a virtual clock, reached through the
// process-wide main and delayed posters the way start-up connects them (each posted job runs
// through the tree's posted-closure entry). The posters are installed once per process and
// forward to the queue of the MainQueue that lives now.
#pragma once

#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/posting.hpp>
#include <vesk_testing/recording_platform.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

namespace vesk_core::testing {

class MainQueue {
 public:
  MainQueue() {
    install_posters();
    current().store(&platform_);
  }
  ~MainQueue() { current().store(nullptr); }
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  vesk_testing::RecordingPlatform& platform() { return platform_; }
  std::size_t run_ready() { return platform_.run_ready(); }
  std::size_t advance_ms(std::uint64_t ms) { return platform_.advance_ms(ms); }
  std::size_t run_until_idle() { return platform_.run_until_idle(); }
  std::size_t pending() const { return platform_.pending(); }
  // Virtual milliseconds since the queue was made.
  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(platform_.now()).count());
  }

 private:
  static std::atomic<vesk_testing::RecordingPlatform*>& current() {
    static std::atomic<vesk_testing::RecordingPlatform*> platform{nullptr};
    return platform;
  }

  static vesk_spec::Platform::Job through_tree(vesk_reactive::PostedJob job) {
    return [job = std::move(job)]() mutable { tree::run_posted_or_defer(std::move(job)); };
  }

  static void install_posters() {
    vesk_reactive::install_main_poster([](vesk_reactive::PostedJob job) {
      // A job posted after its test ended is dropped.
      if (auto* platform = current().load()) platform->post(through_tree(std::move(job)));
    });
    vesk_reactive::install_delayed_poster([](std::uint32_t ms, vesk_reactive::PostedJob job) {
      if (auto* platform = current().load())
        platform->post_delayed(ms, through_tree(std::move(job)));
    });
  }

  vesk_testing::RecordingPlatform platform_;
};

}  // namespace vesk_core::testing
