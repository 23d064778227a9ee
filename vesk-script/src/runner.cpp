/*
 * Runs a script step on the app's main thread on behalf of a waiting caller, and repeats it until
 * it succeeds, fails for good or runs out of time. run_step_with_wait draws one step number and
 * calls attempt in a loop; attempt posts run_attempt to the main thread and sleeps on a
 * ReplyChannel until a reply, a drop or a timeout. Two limits are at work: the step's own limit
 * ends the retries, while the longer of it and the main-thread limit bounds the wait for one
 * attempt. RunnerSeams lets a caller replace the poster, executor, clock and environment.
 */
#include "vesk_script/runner.hpp"

#include "vesk_script/executor.hpp"

#include <vesk_core/tree/access.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_script {

namespace protocol = vesk_script_protocol;
using protocol::Step;

// Starts at 1 because the screenshot bookkeeping uses 0 for "no step seen yet".
std::atomic<std::uint32_t> CAPTURE_REVISION{1};

namespace {

constexpr double kDefaultStepTimeout = 5;
constexpr double kDefaultMainTimeout = 30;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr auto kFastRetryPause = std::chrono::milliseconds(16);

// The one reply an attempt sends back, or the news that the attempt went away without one.
struct ReplyChannel {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<protocol::Reply> reply;
  bool dropped = false;
};

// The sending half, carried by the posted attempt. Destroyed unsent, it reports the attempt as
// dropped.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  ReplySender(ReplySender&& other) noexcept : channel_(std::move(other.channel_)) {}
  ReplySender& operator=(ReplySender&&) = delete;
  // finish clears channel_, so after a send or a move this does nothing; only a sender that still
  // holds its channel reports a drop.
  ~ReplySender() { finish(std::nullopt); }

  void send(protocol::Reply reply) { finish(std::move(reply)); }

 private:
  void finish(std::optional<protocol::Reply> reply) {
    if (!channel_) return;
    {
      // The waiter tests its condition under the same mutex, so a change made here cannot slip in
      // between its test and its sleep.
      std::lock_guard lock(channel_->mutex);
      if (reply) {
        channel_->reply = std::move(reply);
      } else {
        channel_->dropped = true;
      }
    }
    channel_->wake.notify_all();
    channel_.reset();
  }

  std::shared_ptr<ReplyChannel> channel_;
};

std::optional<std::string> read_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Fills only the hooks left empty, so a caller can replace the clock alone and keep the real
// poster and executor.
RunnerSeams complete(const RunnerSeams& given) {
  RunnerSeams seams = given;
  if (!seams.has_main_poster)
    seams.has_main_poster = [] { return vesk_reactive::has_main_poster(); };
  if (!seams.post_to_main)
    seams.post_to_main = [](vesk_reactive::PostedJob job) {
      vesk_reactive::on_main(std::move(job));
    };
  if (!seams.exec)
    seams.exec = [](const Step& step, std::uint32_t number) { return exec(step, number); };
  if (!seams.clock) seams.clock = steady_clock();
  if (!seams.env) seams.env = read_environment;
  return seams;
}

// Not retryable, since another attempt would queue behind the same busy thread;
// main_thread_stalled sets this apart from a step that ran and failed.
protocol::Reply stalled(double attempt_wait_seconds) {
  protocol::Reply reply = protocol::Reply::fail(
      fmt::format("main thread did not respond within {:.0f}s — raise "
                  "VESK_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow",
                  attempt_wait_seconds),
      false);
  reply.main_thread_stalled = true;
  return reply;
}

// One attempt: posts the step and waits for its reply for at most `attempt_wait`.
protocol::Reply attempt(const Step& step, std::uint32_t step_number, const RunnerSeams& seams,
                        double attempt_wait_seconds) {
  if (!seams.has_main_poster()) {
    return protocol::Reply::fail("the app is still starting (its UI thread is not running yet)",
                                 true);
  }
  auto channel = std::make_shared<ReplyChannel>();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // Fixed before posting, so time the job spends queued counts against the wait.
  const Clock::Instant wait_end =
      saturating_add(seams.clock->now(), seconds_to_duration(attempt_wait_seconds));
  // The job owns copies of the step and the executor because it may still be queued after this
  // function has returned. The sender sits in a shared_ptr to keep the lambda copyable; when the
  // last copy goes away unsent, the waiter hears of the drop.
  seams.post_to_main([step, step_number, cancelled, exec = seams.exec,
                      sender = std::make_shared<ReplySender>(channel)]() mutable {
    run_attempt(step, step_number, *cancelled, exec,
                [&sender](protocol::Reply reply) { sender->send(std::move(reply)); });
  });

  std::unique_lock lock(channel->mutex);
  seams.clock->wait_until(lock, channel->wake, wait_end,
                          [&] { return channel->reply.has_value() || channel->dropped; });
  if (channel->reply) return std::move(*channel->reply);
  if (channel->dropped) {
    // The main thread let go of the attempt without running it (its queue was discarded): no
    // point in waiting out the rest of the time.
    return protocol::Reply::fail("the main thread dropped the step without running it", false);
  }
  // An attempt still queued now returns without running the step. One already past that check runs
  // on, and its late reply lands in a channel nobody reads.
  cancelled->store(true, std::memory_order_release);
  return stalled(attempt_wait_seconds);
}

}  // namespace

double step_timeout_seconds(const Step& step) {
  const std::optional<double> given = std::visit(
      [](const auto& operation) -> std::optional<double> {
        using T = std::decay_t<decltype(operation)>;
        if constexpr (std::is_same_v<T, Step::WaitFor> || std::is_same_v<T, Step::WebEval> ||
                      std::is_same_v<T, Step::AssertText> || std::is_same_v<T, Step::Screenshot> ||
                      std::is_same_v<T, Step::RunTests>) {
          return operation.timeout_secs;
        } else {
          return std::nullopt;
        }
      },
      step.value);
  // Zero and negative limits count as not given, so a timeout of 0 yields the default of 5 seconds
  // rather than an immediate end.
  if (given && *given > 0) return std::min(*given, kLongestWaitSeconds);
  return kDefaultStepTimeout;
}

double main_timeout_seconds(std::optional<std::string_view> variable) {
  if (!variable) return kDefaultMainTimeout;
  double value = 0;
  const char* first = variable->data();
  const char* last = first + variable->size();
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must be one finite positive number: "2.5" is taken, while "5s" (characters left
  // over), "inf" and "0" fall back to 30.
  if (error != std::errc() || end != last || !std::isfinite(value) || !(value > 0)) {
    return kDefaultMainTimeout;
  }
  return std::min(value, kLongestWaitSeconds);
}

void run_attempt(const Step& step, std::uint32_t step_number, const std::atomic<bool>& cancelled,
                 const std::function<protocol::Reply(const Step&, std::uint32_t)>& exec,
                 const std::function<void(protocol::Reply)>& send) {
  if (cancelled.load(std::memory_order_acquire)) return;
  if (!vesk_core::tree::has_tree()) {
    send(protocol::Reply::fail("the app is still starting", true));
    return;
  }
  try {
    send(exec(step, step_number));
  } catch (const std::exception& failure) {
    // The reply goes out before the rethrow, so the waiting thread gets the reason instead of a
    // drop, and the exception still reaches whoever runs the job.
    send(protocol::Reply::fail(
        fmt::format("{} failed on the main thread: {}", step.op(), failure.what()), false));
    throw;
  } catch (...) {
    send(protocol::Reply::fail(fmt::format("{} failed on the main thread", step.op()), false));
    throw;
  }
}

protocol::Reply run_step_with_wait(Step step) {
  return run_step_with_wait(std::move(step), RunnerSeams{});
}

protocol::Reply run_step_with_wait(Step step, const RunnerSeams& given) {
  const RunnerSeams seams = complete(given);
  // Drawn once, outside the loop: the retries share the number, by which focus and screenshot
  // recognise their own earlier attempts.
  const std::uint32_t step_number = CAPTURE_REVISION.fetch_add(1, std::memory_order_relaxed);
  const double step_timeout = step_timeout_seconds(step);
  const Clock::Instant deadline =
      saturating_add(seams.clock->now(), seconds_to_duration(step_timeout));
  const std::optional<std::string> variable = seams.env("VESK_SCRIPT_MAIN_TIMEOUT_SECS");
  const double main_timeout =
      main_timeout_seconds(variable ? std::optional<std::string_view>(*variable) : std::nullopt);
  const double attempt_wait = std::max(step_timeout, main_timeout);

  for (;;) {
    protocol::Reply reply = attempt(step, step_number, seams, attempt_wait);
    if (reply.ok || !reply.retryable) return reply;
    // Tested after the attempt, so a step runs at least once and a timed-out step answers with its
    // last real error.
    if (seams.clock->now() > deadline) return reply;
    const auto pause = reply.poll_fast ? kFastRetryPause : kRetryPause;
    seams.clock->sleep_until(saturating_add(seams.clock->now(), pause));
  }
}

// Runs the step directly on the calling thread, with no posting, waiting or retry; a retryable
// reply goes back as it is.
protocol::Reply step(Step step) {
  const std::uint32_t step_number = CAPTURE_REVISION.fetch_add(1, std::memory_order_relaxed);
  return exec(step, step_number);
}

}  // namespace vesk_script
