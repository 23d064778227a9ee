/*
 * Replays a script's steps on a background thread, with an optional delay between them and with
 * pause, resume and stop from other threads. Two atomics carry the control state that the replay
 * loop polls; two reactive signals repeat it for observers and are updated through on_main.
 * play_with_delay checks and parses the script first, then raises the playing flag and starts the
 * thread, which lowers both flags when replay_steps returns.
 */
#include "vesk_script/playback.hpp"

#include "vesk_script/record.hpp"

#include <vesk_async/thread_start.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/scope.hpp>

#include <chrono>
#include <cmath>
#include <utility>

namespace vesk_script::record {

namespace protocol = vesk_script_protocol;
using protocol::format::FailurePolicy;

std::atomic<bool> PLAYING{false};
std::atomic<bool> PAUSED{false};

namespace {

constexpr auto kPausePoll = std::chrono::milliseconds(50);

vesk_reactive::Signal<bool>& playing_cell() {
  // Each thread that asks gets a cell of its own, but the setters write only the one on the thread
  // where on_main runs its callback. A signal fetched on another thread would not see those
  // updates.
  thread_local vesk_reactive::Signal<bool> cell =
      vesk_reactive::Signal<bool>::new_in(vesk_reactive::Scope::root(), false);
  return cell;
}

vesk_reactive::Signal<bool>& paused_cell() {
  thread_local vesk_reactive::Signal<bool> cell =
      vesk_reactive::Signal<bool>::new_in(vesk_reactive::Scope::root(), false);
  return cell;
}

bool playing() {
  return PLAYING.load(std::memory_order_acquire);
}

// Waits on the clock until `deadline`, in slices of at most the pause poll, and gives up early
// once the playback is stopped.
void wait_while_playing(Clock& clock, Clock::Instant deadline) {
  while (playing()) {
    const Clock::Instant now = clock.now();
    if (now >= deadline) return;
    clock.sleep_until(std::min(deadline, saturating_add(now, kPausePoll)));
  }
}

}  // namespace

void set_playing(bool value) {
  // The atomic changes at once, while the signal follows when the posted callback runs, so the two
  // can differ for a moment.
  PLAYING.store(value, std::memory_order_release);
  vesk_reactive::on_main([value] { playing_cell().set(value); });
}

void set_paused(bool value) {
  PAUSED.store(value, std::memory_order_release);
  vesk_reactive::on_main([value] { paused_cell().set(value); });
}

vesk_reactive::Signal<bool> playing_signal() {
  return playing_cell();
}

vesk_reactive::Signal<bool> paused_signal() {
  return paused_cell();
}

bool is_playing() {
  return PLAYING.load(std::memory_order_acquire);
}

bool is_paused() {
  return PAUSED.load(std::memory_order_acquire);
}

void pause_playback() {
  // Ignored when nothing plays, so that no pause is left set for a later script.
  if (is_playing()) set_paused(true);
}

void resume_playback() {
  if (is_playing()) set_paused(false);
}

void stop_playback() {
  set_playing(false);
  set_paused(false);
}

bool is_playable(std::string_view script) {
  const auto steps = protocol::format::steps_from_yaml(script);
  return steps && !steps->empty();
}

std::expected<void, std::string> play(std::string_view script) {
  return play_with_delay(script, 0);
}

std::expected<void, std::string> play_with_delay(std::string_view script, double delay_seconds) {
  if (is_recording()) {
    return std::unexpected("cannot play while recording \u2014 stop the recording first");
  }
  if (is_playing()) return std::unexpected("a script is already playing");
  // The whole document, so that its failure policy is kept with the steps.
  auto parsed = protocol::format::Script::from_yaml(script);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  std::vector<protocol::Step> steps;
  steps.reserve(parsed->flow.size());
  for (auto& entry : parsed->flow) steps.push_back(std::move(entry.step));
  if (steps.empty()) return std::unexpected("script has no steps to play");
  // NaN needs its own test because the comparison with 0 is false for it.
  const double delay = std::isnan(delay_seconds) || delay_seconds < 0 ? 0 : delay_seconds;

  // Must precede the thread start: replay_steps returns at once when it finds the flag down.
  set_playing(true);
  set_paused(false);
  const bool started = vesk_async::start_detached_thread(
      "vesk-playback", [steps = std::move(steps), delay, policy = parsed->on_failure] {
        replay_steps(steps, delay, policy);
        set_playing(false);
        set_paused(false);
      });
  if (!started) vesk::fatal("failed to spawn thread");
  return {};
}

// Runs the steps in order on the calling thread and needs the playing flag already set. A pause is
// looked at only between steps, so one asked for during a step takes hold before the next.
void replay_steps(const std::vector<protocol::Step>& steps, double delay_seconds,
                  FailurePolicy on_failure, const RunnerSeams& seams) {
  const std::shared_ptr<Clock> clock = seams.clock ? seams.clock : steady_clock();
  const Clock::Duration delay = seconds_to_duration(delay_seconds);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    if (!playing()) return;
    // No delay before the first step, so n steps have n - 1 delays.
    if (index > 0 && delay != Clock::Duration::zero()) {
      clock->sleep_until(saturating_add(clock->now(), delay));
    }
    while (PAUSED.load(std::memory_order_acquire) && playing()) {
      clock->sleep_until(saturating_add(clock->now(), kPausePoll));
    }
    // Asked again because a stop may have come during the delay or the pause, and the next step
    // must then not run.
    if (!playing()) return;
    const protocol::Step& step = steps[index];
    if (const auto* pause = std::get_if<protocol::Step::Pause>(&step.value)) {
      // The executor does not wait; whoever runs the script does.
      wait_while_playing(*clock, saturating_add(clock->now(), seconds_to_duration(pause->secs)));
      continue;
    }
    const protocol::Reply reply = run_step_with_wait(step, seams);
    // Under any other policy a failed step is passed over and the replay goes on.
    if (!reply.ok && on_failure == FailurePolicy::Stop) return;
  }
}

}  // namespace vesk_script::record
