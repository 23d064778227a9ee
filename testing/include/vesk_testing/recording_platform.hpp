// The recording back end's platform: a main queue driven by hand with a virtual clock. Posted
// jobs run in posting order; delayed jobs run in deadline order once the test advances the clock
// past their deadline; `run` enters a loop that drives the queue, jumping the clock to the next
// deadline whenever nothing is due, until it is idle or asked to quit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk_spec/platform.hpp"
#include "vesk_spec/window.hpp"

namespace vesk_testing {

class RecordingPlatform : public vesk_spec::Platform {
 public:
  RecordingPlatform();
  ~RecordingPlatform() override;

  // With a recording toolkit, opens its first window from `options` and lets its `quit_app` end
  // the loop; then calls `start` with the window's root view (empty with another toolkit) and
  // the options' content size, and drives the queue until it is idle or `quit` is called.
  void run(std::unique_ptr<vesk_spec::Toolkit> toolkit, const vesk_spec::WindowOptions& options,
           Start start) override;
  // Any thread.
  void post(Job job) override;
  // Any thread; the deadline is the virtual clock's time now plus the delay.
  void post_delayed(std::uint32_t delay_ms, Job job) override;
  std::vector<std::string> locale_hints() override;

  // ---- What a test drives ----

  void set_locale_hints(std::vector<std::string> hints);
  // Runs every job that is due now, including jobs they post for now; answers how many ran.
  // A job that fails propagates its failure to the caller after it was taken off the queue.
  std::size_t run_ready();
  // Moves the clock forward by `by`, stopping at each deadline on the way to run what is due
  // then (so a job sees the time of its deadline); answers how many jobs ran.
  std::size_t advance(std::chrono::nanoseconds by);
  std::size_t advance_ms(std::uint64_t ms) { return advance(std::chrono::milliseconds(ms)); }
  // Runs due jobs and jumps the clock to each later deadline until no job is left.
  std::size_t run_until_idle();
  // Ends a running `run` after the job that is running now. Any thread.
  void quit() { quit_ = true; }

  // The virtual clock, starting at 0.
  std::chrono::nanoseconds now() const;
  std::size_t pending() const;
  std::optional<std::chrono::nanoseconds> next_deadline() const;
  bool running() const { return running_; }
  std::size_t runs() const { return runs_; }
  const std::optional<vesk_spec::WindowOptions>& launch_options() const { return launch_options_; }

 private:
  struct Key {
    std::chrono::nanoseconds due;
    std::uint64_t sequence;
    bool operator<(const Key& other) const {
      return due != other.due ? due < other.due : sequence < other.sequence;
    }
  };

  std::optional<Job> take_due();

  mutable std::mutex mutex_;
  std::map<Key, Job> queue_;
  std::chrono::nanoseconds now_{0};
  std::uint64_t next_sequence_ = 0;
  std::vector<std::string> locale_hints_ = {"en-US"};
  std::atomic<bool> running_ = false;
  std::atomic<bool> quit_ = false;
  std::size_t runs_ = 0;
  std::optional<vesk_spec::WindowOptions> launch_options_;
};

}  // namespace vesk_testing
