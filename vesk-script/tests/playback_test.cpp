// Script playback: the checks before a playback starts, steps run through the step runner on a
// stand-in main thread, the failure policy of the script, and pauses and delays on a virtual
// clock.
#include "support/main_thread.hpp"

#include <vesk_script/playback.hpp>
#include <vesk_script/record.hpp>

#include <vesk_reactive/posting.hpp>
#include <vesk_script_protocol/format.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vesk_script::record {
namespace {

using testing::MainThread;
using vesk_geometry::Rect;
using vesk_script_protocol::Step;
using vesk_script_protocol::format::FailurePolicy;

std::atomic<int> first_taps{0};
std::atomic<int> third_taps{0};

// The process's main thread for playbacks: the main poster, once installed, posts to it.
MainThread& main_thread() {
  // Made on the first call and never deleted, because the installed main poster keeps the pointer.
  static MainThread* main = [] {
    auto* made = new MainThread();
    vesk_reactive::install_main_poster(
        [made](vesk_reactive::PostedJob job) { made->post(std::move(job)); });
    made->run([](testing::Window* window) {
      const auto count = [](std::atomic<int>& counter) {
        return std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
            [&counter](const vesk_spec::Event& event) {
              // A tap step also delivers Activated; counting Tap alone gives one per step.
              if (std::holds_alternative<vesk_spec::Event::Tap>(event)) ++counter;
            });
      };
      window->tree().on_event(window->add("p1", Rect{{0, 0}, {10, 10}}), count(first_taps));
      window->tree().on_event(window->add("p3", Rect{{0, 20}, {10, 10}}), count(third_taps));
    });
    return made;
  }();
  return *main;
}

void wait_for_the_end() {
  while (is_playing()) std::this_thread::yield();
  // The signals follow one main-thread turn later.
  while (main_thread().run([](testing::Window*) {
    // The signals are read on the main thread, and untracked, so that reading them subscribes
    // nothing.
    return playing_signal().get_untracked() || paused_signal().get_untracked();
  })) {
    std::this_thread::yield();
  }
}

// "Down" is not a valid key phase, so the second step fails for certain. The taps around it show
// whether the playback went on.
constexpr std::string_view kSecondStepFails =
    "flow:\n"
    "- tap:\n    id: p1\n"
    "- key:\n    key: a\n    id: p1\n    phase: Down\n"
    "- tap:\n    id: p3\n";

TEST(Playback, IsRefusedWhileRecordingOrPlayingAndForScriptsWithoutSteps) {
  main_thread();
  start();
  EXPECT_EQ(play("flow:\n- wait_idle: null\n").error(),
            "cannot play while recording \u2014 stop the recording first");
  stop();
  // Setting the flag stands for a running playback without starting one. It must be cleared again,
  // or the next call would be refused for the same reason.
  PLAYING.store(true);
  EXPECT_EQ(play("flow:\n- wait_idle: null\n").error(), "a script is already playing");
  PLAYING.store(false);
  EXPECT_EQ(play("flow: []\n").error(), "script has no steps to play");
  const std::string broken = "flow: 5\n";
  ASSERT_FALSE(vesk_script_protocol::format::steps_from_yaml(broken).has_value());
  // The parser's error text is handed on unchanged.
  EXPECT_EQ(play(broken).error(), vesk_script_protocol::format::steps_from_yaml(broken).error());
  EXPECT_FALSE(is_playing());

  EXPECT_FALSE(is_playable(""));
  EXPECT_FALSE(is_playable("flow: []\n"));
  EXPECT_TRUE(is_playable("flow:\n- wait_idle: null\n"));
  // Nothing plays: the controls change nothing.
  pause_playback();
  EXPECT_FALSE(is_paused());
}

TEST(Playback, AFailedStepLetsTheNextRunUnlessTheScriptSaysStop) {
  main_thread();
  const int first = first_taps.load();
  const int third = third_taps.load();
  ASSERT_TRUE(play_with_delay(kSecondStepFails, -1).has_value());
  wait_for_the_end();
  EXPECT_EQ(first_taps.load(), first + 1);
  // Without on_failure the playback goes on, so "p3" is tapped in spite of the failed key step.
  EXPECT_EQ(third_taps.load(), third + 1);

  ASSERT_TRUE(play(std::string("on_failure: stop\n") + std::string(kSecondStepFails)).has_value());
  wait_for_the_end();
  EXPECT_EQ(first_taps.load(), first + 2);
  // With on_failure: stop the first tap still runs, but the third step is not reached and its
  // count stays.
  EXPECT_EQ(third_taps.load(), third + 1);
  EXPECT_FALSE(is_paused());
  // A finished playback lets the next one start.
  ASSERT_TRUE(play("flow:\n- tap:\n    id: p3\n").has_value());
  wait_for_the_end();
  EXPECT_EQ(third_taps.load(), third + 2);
}

TEST(Playback, PausesWaitTheirSecondsAndDelaysComeBetweenSteps) {
  MainThread& main = main_thread();
  auto clock = std::make_shared<VirtualClock>();
  RunnerSeams seams;
  seams.clock = clock;
  // An empty environment keeps variables of the machine from influencing the run.
  seams.env = [](const char*) { return std::nullopt; };
  seams.has_main_poster = [] { return true; };
  seams.post_to_main = [&main](vesk_reactive::PostedJob job) { main.post(std::move(job)); };
  const int first = first_taps.load();
  // Steps start only while this is true. play() is not used here, so the test sets it.
  PLAYING.store(true);
  replay_steps(
      {Step(Step::Pause{.secs = 2.5}), Step(Step::Tap{.id = "p1"}), Step(Step::Tap{.id = "p1"})},
      0.5, FailurePolicy::Continue, seams);
  // The pause takes 2.5 s and the two gaps between three steps take 0.5 s each, 3.5 s together. No
  // delay follows the last step.
  EXPECT_EQ(clock->elapsed(), std::chrono::milliseconds(3500));
  EXPECT_EQ(first_taps.load(), first + 2);

  // Stopped: no step starts, and a pause ends at once.
  PLAYING.store(false);
  replay_steps({Step(Step::Pause{.secs = 100}), Step(Step::Tap{.id = "p1"})}, 0,
               FailurePolicy::Continue, seams);
  // Had the pause been waited for, the clock would stand at 103500 ms.
  EXPECT_EQ(clock->elapsed(), std::chrono::milliseconds(3500));
  EXPECT_EQ(first_taps.load(), first + 2);
}

}  // namespace
}  // namespace vesk_script::record
