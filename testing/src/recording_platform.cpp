/*
 * Runs posted jobs on a clock of its own instead of real time, so a test decides when a delay is
 * over. Jobs wait in a queue ordered by due time and then by order of posting; the run methods
 * take them out one by one and move now_ to the next due time. mutex_ guards the queue and the
 * clock and is free while a job runs, so a job can post more.
 */
#include "vesk_testing/recording_platform.hpp"

#include <vesk_log/fatal.hpp>

#include "vesk_spec/toolkit.hpp"
#include "vesk_testing/recording_toolkit.hpp"

namespace vesk_testing {

RecordingPlatform::RecordingPlatform() = default;
RecordingPlatform::~RecordingPlatform() = default;

void RecordingPlatform::run(std::unique_ptr<vesk_spec::Toolkit> toolkit,
                            const vesk_spec::WindowOptions& options, Start start) {
  if (running_) vesk::fatal("vesk-testing: the recording platform's run loop is already running");
  running_ = true;
  quit_ = false;
  ++runs_;
  launch_options_ = options;
  vesk_spec::View root;
  if (auto* recording = dynamic_cast<RecordingToolkit*>(toolkit.get())) {
    root = recording->open_first_window(options);
    recording->set_on_quit([this] { quit(); });
  }
  // Clears running_ even when start or a job throws, so that run can be called again.
  struct Reset {
    std::atomic<bool>& running;
    ~Reset() { running = false; }
  } reset{running_};
  start(std::move(toolkit), root, vesk_geometry::Size{options.width, options.height});
  // Ends on a quit or an empty queue. quit_ is read between batches, so jobs already due still run
  // after a quit.
  while (!quit_) {
    if (run_ready() > 0) continue;
    const auto next = next_deadline();
    if (!next) break;
    std::lock_guard lock(mutex_);
    if (*next > now_) now_ = *next;
  }
}

void RecordingPlatform::post(Job job) {
  std::lock_guard lock(mutex_);
  queue_.emplace(Key{now_, next_sequence_++}, std::move(job));
}

void RecordingPlatform::post_delayed(std::uint32_t delay_ms, Job job) {
  std::lock_guard lock(mutex_);
  queue_.emplace(Key{now_ + vesk_spec::post_delay(delay_ms), next_sequence_++}, std::move(job));
}

std::vector<std::string> RecordingPlatform::locale_hints() {
  std::lock_guard lock(mutex_);
  return locale_hints_;
}

void RecordingPlatform::set_locale_hints(std::vector<std::string> hints) {
  std::lock_guard lock(mutex_);
  locale_hints_ = std::move(hints);
}

std::optional<RecordingPlatform::Job> RecordingPlatform::take_due() {
  std::lock_guard lock(mutex_);
  if (queue_.empty() || queue_.begin()->first.due > now_) return std::nullopt;
  auto node = queue_.extract(queue_.begin());
  return std::move(node.mapped());
}

std::size_t RecordingPlatform::run_ready() {
  std::size_t ran = 0;
  while (auto job = take_due()) {
    ++ran;
    (*job)();
  }
  return ran;
}

// Runs what falls due up to the target, the target included. From 0, with jobs due at 10 and 30
// ms, advancing by 20 ms runs the first at 10 ms and leaves the clock at 20 ms.
std::size_t RecordingPlatform::advance(std::chrono::nanoseconds by) {
  std::chrono::nanoseconds target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  std::size_t ran = run_ready();
  while (true) {
    const auto next = next_deadline();
    if (!next || *next > target) break;
    {
      std::lock_guard lock(mutex_);
      if (*next > now_) now_ = *next;
    }
    ran += run_ready();
  }
  {
    std::lock_guard lock(mutex_);
    if (target > now_) now_ = target;
  }
  return ran + run_ready();
}

std::size_t RecordingPlatform::run_until_idle() {
  std::size_t ran = run_ready();
  while (auto next = next_deadline()) {
    {
      std::lock_guard lock(mutex_);
      if (*next > now_) now_ = *next;
    }
    ran += run_ready();
  }
  return ran;
}

std::chrono::nanoseconds RecordingPlatform::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t RecordingPlatform::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::optional<std::chrono::nanoseconds> RecordingPlatform::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first.due;
}

}  // namespace vesk_testing
