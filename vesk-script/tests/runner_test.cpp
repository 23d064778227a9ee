// The step runner on a virtual clock: time-outs from steps and the environment, retries with
// their pauses, the start-up and stall replies, contained failures and step numbers.
#include "support/main_thread.hpp"

#include <vesk_script/runner.hpp>

#include <vesk_script_protocol/message.hpp>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vesk_script {
namespace {

using namespace std::chrono_literals;
using testing::MainThread;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;

// Checks how run_step_with_wait takes one step to its final reply. Each attempt asks whether a
// main thread can be reached, posts a job to it, and gets the Reply of the exec seam back; success
// or a final failure ends the step, and a retryable failure is tried again after a pause until the
// deadline. Time comes from a virtual clock, so pauses cost no real time and elapsed() gives exact
// figures. Where the main thread is to stall, the runner works on a second thread while the test
// holds the posted job and moves the clock itself. The time-out and duration helpers are tested
// directly.
Reply ok_reply() {
  Reply reply;
  reply.ok = true;
  return reply;
}

TEST(StepTimeouts, FromTheStepAndTheEnvironment) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(step_timeout_seconds(Step(Step::WaitFor{"x", 12.0})), 12);
  // A step's own time-out counts when it is a positive number. Zero, negative, NaN and unset
  // values fall back to 5 seconds, as does a tap, which carries none.
  EXPECT_EQ(step_timeout_seconds(Step(Step::WaitFor{"x", 0.0})), 5);
  EXPECT_EQ(step_timeout_seconds(Step(Step::WaitFor{"x", -3.0})), 5);
  EXPECT_EQ(step_timeout_seconds(Step(Step::WaitFor{"x", nan})), 5);
  EXPECT_EQ(step_timeout_seconds(Step(Step::WaitFor{"x", std::nullopt})), 5);
  EXPECT_EQ(step_timeout_seconds(Step(Step::Tap{"x"})), 5);
  // Too large to hold as a deadline: capped.
  EXPECT_EQ(step_timeout_seconds(Step(Step::WaitFor{"x", 1e300})), kLongestWaitSeconds);

  struct Case {
    std::optional<std::string_view> text;
    double seconds;
  };
  // The variable's text must be a number from its first to its last character, so even a space
  // beside the 2 gives the default of 30. Infinity is refused and also gives 30, whereas 1e300 is
  // finite and is cut to the cap.
  const Case cases[] = {{std::nullopt, 30}, {"0", 30},   {"-1", 30},
                        {"inf", 30},        {"nan", 30}, {"abc", 30},
                        {"", 30},           {" 2", 30},  {"2 ", 30},
                        {"0.5", 0.5},       {"2", 2},    {"1e300", kLongestWaitSeconds}};
  for (const Case& c : cases) {
    EXPECT_EQ(main_timeout_seconds(c.text), c.seconds) << c.text.value_or("<unset>");
  }
}

// A runner whose every seam is a test's: a virtual clock, an environment of its own, and a main
// thread that is either absent, a MainThread, or a hand that holds the jobs.
class Runner : public ::testing::Test {
 protected:
  // Builds a new set of seams on each call. They refer back to the fixture, so a test may change
  // main_timeout_ or exec_ before or after calling this, and may replace single seams in the
  // returned copy.
  RunnerSeams seams() {
    RunnerSeams seams;
    seams.clock = clock_;
    seams.env = [this](const char* name) -> std::optional<std::string> {
      // Answers for one variable; a lookup of another name reads as unset.
      if (std::string_view(name) == "VESK_SCRIPT_MAIN_TIMEOUT_SECS") return main_timeout_;
      return std::nullopt;
    };
    seams.has_main_poster = [] { return true; };
    seams.post_to_main = [this](vesk_reactive::PostedJob job) { main_.post(std::move(job)); };
    seams.exec = [this](const Step& step, std::uint32_t number) {
      std::lock_guard lock(mutex_);
      // The number is noted before exec_ runs, so attempts that fail or throw are counted as well.
      // exec_ is called with mutex_ held and therefore must not lock it again.
      numbers_.push_back(number);
      return exec_(step, number);
    };
    return seams;
  }

  // One clock serves all steps of a test, so elapsed() adds up over several calls of
  // run_step_with_wait.
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::optional<std::string> main_timeout_;
  MainThread main_;
  std::mutex mutex_;
  std::vector<std::uint32_t> numbers_;
  std::function<Reply(const Step&, std::uint32_t)> exec_ = [](const Step&, std::uint32_t) {
    return ok_reply();
  };
};

TEST_F(Runner, ASuccessfulFirstAttemptReturnsAtOnce) {
  const Reply reply = run_step_with_wait(Step(Step::Tap{"x"}), seams());
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(clock_->elapsed(), 0ms);
  EXPECT_EQ(numbers_.size(), 1u);
}

// Without a poster nothing can be posted, so the runner just asks again after each pause. The last
// reply keeps its retryable mark even though the runner has stopped trying.
TEST_F(Runner, BeforeThePosterTheStepEndsAfterItsDeadlineStillStarting) {
  RunnerSeams s = seams();
  int asked = 0;
  // The comma expression counts the question and then answers false.
  s.has_main_poster = [&] { return ++asked, false; };
  const Reply reply = run_step_with_wait(Step(Step::Tap{"x"}), s);
  EXPECT_EQ(reply,
            Reply::fail("the app is still starting (its UI thread is not running yet)", true));
  // Retried every 100 ms until just past the 5 s deadline.
  EXPECT_EQ(clock_->elapsed(), 5100ms);
  // The poster is asked at 0, 100, ... 5100 ms, which makes 52 times. At exactly 5000 ms the
  // deadline is not yet passed, so one more pause and one more question follow.
  EXPECT_EQ(asked, 52);
  EXPECT_TRUE(numbers_.empty());
}

TEST_F(Runner, APosterInstalledWithinTheDeadlineRunsTheStep) {
  RunnerSeams s = seams();
  int asked = 0;
  // The first three answers are false and cost a pause of 100 ms each; the fourth is true, at 300
  // ms.
  s.has_main_poster = [&] { return ++asked > 3; };
  EXPECT_TRUE(run_step_with_wait(Step(Step::Tap{"x"}), s).ok);
  EXPECT_EQ(clock_->elapsed(), 300ms);
}

TEST_F(Runner, RetryableFailuresAreRetriedUntilTheStepsOwnTimeout) {
  exec_ = [](const Step&, std::uint32_t) { return Reply::fail("no element \"x\"", true); };
  const Reply reply = run_step_with_wait(Step(Step::WaitFor{"x", 12.0}), seams());
  EXPECT_EQ(reply, Reply::fail("no element \"x\"", true));
  // The step's own 12 seconds replace the default of 5. Attempts at 0, 100, ... 12100 ms give the
  // 122 numbers expected below.
  EXPECT_EQ(clock_->elapsed(), 12100ms);
  // Every attempt of one step carries the step's number.
  ASSERT_EQ(numbers_.size(), 122u);
  EXPECT_EQ(numbers_.front(), numbers_.back());

  // The second step begins with the clock already at 12.1 s, and clearing the list keeps the
  // numbers of the first step out of the comparison.
  numbers_.clear();
  const Reply next = run_step_with_wait(Step(Step::WaitFor{"x", 12.0}), seams());
  EXPECT_FALSE(next.ok);
  EXPECT_EQ(numbers_.front(), numbers_.back());
}

TEST_F(Runner, ConsecutiveStepsTakeConsecutiveNumbers) {
  run_step_with_wait(Step(Step::Tap{"x"}), seams());
  run_step_with_wait(Step(Step::Tap{"x"}), seams());
  ASSERT_EQ(numbers_.size(), 2u);
  // The difference is tested rather than fixed values, because the counter is not part of the
  // seams: each call here gets a new set and the numbering still carries on.
  EXPECT_EQ(numbers_[1], numbers_[0] + 1);
}

TEST_F(Runner, PollFastRetriesAfterSixteenMilliseconds) {
  int calls = 0;
  exec_ = [&](const Step&, std::uint32_t) {
    if (++calls == 3) return ok_reply();
    Reply reply = Reply::fail("render pending", true);
    // This flag shortens the pause before the next attempt from 100 to 16 ms. Two failures come
    // before the third call succeeds, hence 32 ms.
    reply.poll_fast = true;
    return reply;
  };
  EXPECT_TRUE(run_step_with_wait(Step(Step::Tap{"x"}), seams()).ok);
  EXPECT_EQ(clock_->elapsed(), 32ms);
}

TEST_F(Runner, AFinalFailureEndsTheStepAtOnce) {
  // The false marks the failure as not retryable, so no pause is taken and the clock stays at
  // zero.
  exec_ = [](const Step&, std::uint32_t) { return Reply::fail("wrong", false); };
  EXPECT_EQ(run_step_with_wait(Step(Step::Tap{"x"}), seams()), Reply::fail("wrong", false));
  EXPECT_EQ(clock_->elapsed(), 0ms);
}

// An attempt waits for the larger of the step's time-out and the main thread time-out. With 5 for
// a tap and 2 from the environment, the message has to say 5.
TEST_F(Runner, AStalledMainThreadIsReportedWithTheAttemptWaitAndTheLateAttemptDoesNothing) {
  main_timeout_ = "2";
  RunnerSeams s = seams();
  std::mutex held_mutex;
  std::condition_variable posted;
  std::optional<vesk_reactive::PostedJob> held;
  // Keeps the job instead of running it, which is how the test plays a blocked main thread. The
  // job arrives on the runner's thread, so the mutex guards the hand-over.
  s.post_to_main = [&](vesk_reactive::PostedJob job) {
    {
      std::lock_guard lock(held_mutex);
      held.emplace(std::move(job));
    }
    posted.notify_all();
  };
  std::optional<Reply> reply;
  std::thread driver([&] { reply = run_step_with_wait(Step(Step::Tap{"x"}), s); });
  {
    std::unique_lock lock(held_mutex);
    // The clock may be moved only once the job has been posted. Moved earlier, the 8 s could pass
    // before the runner starts its wait, which would then never end. The predicate covers a
    // notification sent before this wait begins.
    posted.wait(lock, [&] { return held.has_value(); });
  }
  // The main thread stays blocked for 8 s; the runner gives up after the larger of 5 and 2.
  clock_->advance(8s);
  // Joining first makes the reply written by the other thread complete and readable here.
  driver.join();
  Reply expected = Reply::fail(
      "main thread did not respond within 5s — raise VESK_SCRIPT_MAIN_TIMEOUT_SECS if this "
      "machine is just slow",
      false);
  // Reply::fail takes just the text and the retryable mark, so the stall mark is set separately.
  expected.main_thread_stalled = true;
  EXPECT_EQ(reply, expected);
  // The main thread wakes up: the attempt sees it was given up and does not run.
  main_.post(std::move(*held));
  main_.run([](auto*) {});
  // exec fills this list, so an empty list shows that the late job did not carry out the step.
  // Otherwise the app would act on a step already reported as failed.
  EXPECT_TRUE(numbers_.empty());
}

TEST_F(Runner, TheDefaultAttemptWaitIsThirtySeconds) {
  RunnerSeams s = seams();
  s.env = nullptr;  // the process's environment, read afresh for every step
  ::unsetenv("VESK_SCRIPT_MAIN_TIMEOUT_SECS");
  std::atomic<bool> posted = false;
  // The job must stay alive while the runner waits, since a destroyed job is reported as dropped
  // and not as a stall.
  std::optional<vesk_reactive::PostedJob> held;
  s.post_to_main = [&](vesk_reactive::PostedJob job) {
    held.emplace(std::move(job));
    // Set after the job is stored, so once the test sees the flag the hand-over is done.
    posted = true;
  };
  std::optional<Reply> reply;
  std::thread driver([&] { reply = run_step_with_wait(Step(Step::Tap{"x"}), s); });
  while (!posted) std::this_thread::yield();
  clock_->advance(29s);
  // The two advances reach 30 s together, which is the larger of the step's 5 and the default of
  // 30.
  clock_->advance(1s);
  driver.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error,
            "main thread did not respond within 30s — raise "
            "VESK_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow");
  EXPECT_TRUE(reply->main_thread_stalled);
}

TEST_F(Runner, AFailureOnTheMainThreadIsAnsweredAtOnceNamingIt) {
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void.
  exec_ = [](const Step&, std::uint32_t) -> Reply { throw std::runtime_error("boom"); };
  const Reply reply = run_step_with_wait(Step(Step::Tap{"x"}), seams());
  // The message joins the kind of step and the exception's text. The exception must not escape
  // into the main thread, and it counts as final, so nothing is retried.
  EXPECT_EQ(reply, Reply::fail("tap failed on the main thread: boom", false));
  EXPECT_FALSE(reply.main_thread_stalled);
  EXPECT_EQ(clock_->elapsed(), 0ms);
}

TEST_F(Runner, AnAttemptDroppedWithoutRunningIsAnsweredAtOnce) {
  RunnerSeams s = seams();
  // Assigning nullptr destroys the job without running it. The runner must notice that at once
  // rather than wait for its time-out, so no time passes on the clock.
  s.post_to_main = [](vesk_reactive::PostedJob job) { job = nullptr; };
  const Reply reply = run_step_with_wait(Step(Step::Tap{"x"}), s);
  EXPECT_EQ(reply, Reply::fail("the main thread dropped the step without running it", false));
  EXPECT_EQ(clock_->elapsed(), 0ms);
}

// Here the poster exists and jobs do run, but there is no element tree to act on. The attempt ends
// before exec and counts as retryable, so it is repeated for the same 5100 ms as with no poster,
// under a shorter message.
TEST(RunnerWithoutWindow, AMainThreadWithoutATreeIsStillStarting) {
  MainThread main(false);
  auto clock = std::make_shared<VirtualClock>();
  RunnerSeams seams;
  seams.clock = clock;
  seams.env = [](const char*) { return std::nullopt; };
  seams.has_main_poster = [] { return true; };
  seams.post_to_main = [&](vesk_reactive::PostedJob job) { main.post(std::move(job)); };
  bool ran = false;
  seams.exec = [&](const Step&, std::uint32_t) { return ran = true, ok_reply(); };
  const Reply reply = run_step_with_wait(Step(Step::Tap{"x"}), seams);
  EXPECT_EQ(reply, Reply::fail("the app is still starting", true));
  EXPECT_FALSE(ran);
  EXPECT_EQ(clock->elapsed(), 5100ms);
}

TEST(Durations, LargeCountsAreCappedAndDeadlinesSaturate) {
  // Negative and NaN counts become a zero wait, while infinity is cut to the longest wait;
  // converting such values directly would not fit the clock's integer ticks.
  EXPECT_EQ(seconds_to_duration(-1), Clock::Duration::zero());
  EXPECT_EQ(seconds_to_duration(std::numeric_limits<double>::quiet_NaN()), Clock::Duration::zero());
  EXPECT_EQ(seconds_to_duration(std::numeric_limits<double>::infinity()),
            seconds_to_duration(kLongestWaitSeconds));
  // One second below the largest instant, so adding two would overflow and has to stop at the
  // maximum. A negative amount leaves the instant where it is.
  const auto late = Clock::Instant::max() - 1s;
  EXPECT_EQ(saturating_add(late, 2s), Clock::Instant::max());
  EXPECT_EQ(saturating_add(late, -5s), late);
}

}  // namespace
}  // namespace vesk_script

namespace vesk_script {
namespace {

TEST(RunnerEnvironment, TheMainTimeoutIsReadFromTheEnvironmentForEveryStep) {
  auto clock = std::make_shared<VirtualClock>();
  RunnerSeams seams;
  seams.clock = clock;
  seams.has_main_poster = [] { return true; };
  std::atomic<int> posted = 0;
  // Collects the jobs of both rounds and keeps them alive, so that each round ends by time-out. No
  // exec seam is set, because none of these jobs is run.
  std::vector<vesk_reactive::PostedJob> held;
  seams.post_to_main = [&](vesk_reactive::PostedJob job) {
    held.push_back(std::move(job));
    ++posted;
  };
  // Both values exceed the tap's 5 seconds, so the environment decides the wait. The text 7.4
  // shows up as 7 in the message, which prints whole seconds.
  for (const auto& [text, seconds] : {std::pair{"40", 40}, std::pair{"7.4", 7}}) {
    ::setenv("VESK_SCRIPT_MAIN_TIMEOUT_SECS", text, 1);
    // Read before the driver starts; read later, it could already include the new job and the loop
    // below would spin forever.
    const int before = posted.load();
    std::optional<Reply> reply;
    std::thread driver([&] { reply = run_step_with_wait(Step(Step::Tap{"x"}), seams); });
    while (posted.load() == before) std::this_thread::yield();
    // The extra second carries the clock past a fractional time-out: 7 + 1 = 8 lies beyond 7.4,
    // where 7 would fall short.
    clock->advance(std::chrono::seconds(seconds + 1));
    driver.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, fmt::format("main thread did not respond within {}s — raise "
                                        "VESK_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just "
                                        "slow",
                                        seconds));
  }
  ::unsetenv("VESK_SCRIPT_MAIN_TIMEOUT_SECS");
}

}  // namespace
}  // namespace vesk_script
