// The step runner: carries a step from a thread of its own (the script server's, a playback's)
// to the main thread, waits a bounded time for the executor's reply and repeats a retryable
// failure until the step's deadline; a main thread that does not answer ends the step with a
// stall reply.
#pragma once

#include <vesk_script/clock.hpp>

#include <vesk_reactive/posting.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_script_protocol/step.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_script {

// Step numbers: every step takes the next value (starting at 1) and hands it to all its attempts.
extern std::atomic<std::uint32_t> CAPTURE_REVISION;

// What the runner reaches outside itself; the defaults are the process's own.
struct RunnerSeams {
  // Whether the main-thread poster is installed (vesk_reactive::has_main_poster).
  std::function<bool()> has_main_poster;
  // Posts a job to the main thread (vesk_reactive::on_main).
  std::function<void(vesk_reactive::PostedJob)> post_to_main;
  // The executor, run on the main thread (vesk_script::exec).
  std::function<vesk_script_protocol::Reply(const vesk_script_protocol::Step&, std::uint32_t)> exec;
  std::shared_ptr<Clock> clock;
  // Reads an environment variable (std::getenv).
  std::function<std::optional<std::string>(const char* name)> env;
};

// The step's own time-out in seconds: its `timeout_secs` for wait_for, web_eval, assert_text,
// screenshot and run_tests when above 0, else 5; capped at kLongestWaitSeconds.
double step_timeout_seconds(const vesk_script_protocol::Step& step);
// The main-thread time-out in seconds from VESK_SCRIPT_MAIN_TIMEOUT_SECS (a finite decimal number
// above 0), else 30; capped at kLongestWaitSeconds.
double main_timeout_seconds(std::optional<std::string_view> variable);

// Runs the step on the main thread and answers the first reply that succeeds or is final, or the
// last retryable failure once the step's deadline has passed. Any thread but the main thread:
// it blocks the caller.
vesk_script_protocol::Reply run_step_with_wait(vesk_script_protocol::Step step);
vesk_script_protocol::Reply run_step_with_wait(vesk_script_protocol::Step step,
                                               const RunnerSeams& seams);

// Takes the next step number and runs the executor once, here. Main thread only.
vesk_script_protocol::Reply step(vesk_script_protocol::Step step);

// The body of one attempt, as it runs on the main thread: nothing when `cancelled` is set, "the
// app is still starting" without an element tree, else the executor's reply, handed to `send`.
// A failure of the executor is answered as a final failure naming it, then passed on to the
// poster's containment.
void run_attempt(const vesk_script_protocol::Step& step, std::uint32_t step_number,
                 const std::atomic<bool>& cancelled,
                 const std::function<vesk_script_protocol::Reply(const vesk_script_protocol::Step&,
                                                                 std::uint32_t)>& exec,
                 const std::function<void(vesk_script_protocol::Reply)>& send);

}  // namespace vesk_script
