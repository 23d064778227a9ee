// A stand-in for the application's main thread in tests: a thread of its own that owns a window's
// element tree and runs the jobs posted to it in order, the way the back end's main queue does
// (a failing job is contained).
#pragma once

#include "support/window.hpp"

#include <vesk_reactive/posting.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace vesk_script::testing {

class MainThread {
 public:
  // With `with_window` false the thread has no element tree (the first window is not built).
  explicit MainThread(bool with_window = true) {
    thread_ = std::thread([this, with_window] {
      std::optional<Window> window;
      if (with_window) window.emplace();
      window_ = window ? &*window : nullptr;
      for (;;) {
        vesk_reactive::PostedJob job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
          if (jobs_.empty()) break;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        try {
          job();
        } catch (...) {
          // contained, as the back end's posted-closure entry does
        }
      }
      window_ = nullptr;
    });
  }
  ~MainThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  void post(vesk_reactive::PostedJob job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  // Runs `f(window)` on the thread and waits for its result; `window` is null without a tree.
  template <typename F>
  auto run(F f) {
    using R = std::invoke_result_t<F, Window*>;
    std::promise<R> done;
    auto result = done.get_future();
    post([&] {
      if constexpr (std::is_void_v<R>) {
        f(window_);
        done.set_value();
      } else {
        done.set_value(f(window_));
      }
    });
    return result.get();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<vesk_reactive::PostedJob> jobs_;
  bool stopping_ = false;
  Window* window_ = nullptr;  // touched on the thread only
  std::thread thread_;
};

}  // namespace vesk_script::testing
