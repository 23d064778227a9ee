// Playing an automation script inside the running application: each step goes through the step
// runner on a playback thread of its own, with an optional delay between steps and pause, resume
// and stop controls. At most one playback runs in the process; two main-thread signals mirror
// whether it runs and whether it is paused.
#pragma once

#include <vesk_script/runner.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_script_protocol/format.hpp>
#include <vesk_script_protocol/step.hpp>

#include <atomic>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_script::record {

// A playback runs / the running playback is paused. Written with release, read with acquire.
extern std::atomic<bool> PLAYING;
extern std::atomic<bool> PAUSED;

// Plays the script with no delay between steps.
std::expected<void, std::string> play(std::string_view script);
// Checks (not while recording, not while a playback runs), parses and starts a playback;
// returns once its thread has started. A negative or not-a-number delay counts as 0. Main
// thread.
std::expected<void, std::string> play_with_delay(std::string_view script, double delay_seconds);
// The text parses as a script with at least one step.
bool is_playable(std::string_view script);

// The controls; any thread once the back end runs.
void pause_playback();
void resume_playback();
void stop_playback();
bool is_playing();
bool is_paused();

// The main-thread mirrors of PLAYING and PAUSED. Main thread.
vesk_reactive::Signal<bool> playing_signal();
vesk_reactive::Signal<bool> paused_signal();
// Store the flag and post the value to its signal on the main thread.
void set_playing(bool playing);
void set_paused(bool paused);

// The body of the playback thread: runs the steps in order through the step runner while
// PLAYING stays set, waiting `delay_seconds` before every step but the first and while paused.
// A `pause` step waits its seconds here; with the stop policy the first failed step ends the
// playback. Does not clear the flags.
void replay_steps(const std::vector<vesk_script_protocol::Step>& steps, double delay_seconds,
                  vesk_script_protocol::format::FailurePolicy on_failure,
                  const RunnerSeams& seams = {});

}  // namespace vesk_script::record
