// Lifecycle handlers, the unsupported-phase warning, and the clean-exit line. DidExit is
// delivered once per process, so the tests that deliver it run in a child process and read what
// it wrote to standard error (CTest runs each test case in a process of its own; the children
// also keep a direct run of the whole binary meaningful).
#include "../src/lifecycle/lifecycle_internal.hpp"
#include "support/child_process.hpp"
#include "support/tree_fixture.hpp"

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/logging.hpp>
#include <vesk_core/present.hpp>

#include <vesk_async/task.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace lifecycle = vesk_core::lifecycle;
namespace detail = vesk_core::lifecycle::detail;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vesk_reactive::testing::on_fresh_thread;
using vesk_spec::Lifecycle;

// The braces hold the place of the phase name. They are the first pair of braces in the text,
// which is what unsupported() relies on when it searches for them.
constexpr std::string_view kUnsupported =
    "an `on_lifecycle({})` handler was registered, but this backend never delivers that phase, "
    "so it will not run. Guard it with `vesk::lifecycle_supported(..)` or a "
    "`vesk::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).";

// Builds the exact warning expected for one phase by overwriting the two characters of the
// placeholder. The search has to succeed: replace throws std::out_of_range when find returns npos,
// so a reworded template must keep its braces.
std::string unsupported(std::string_view kind) {
  std::string text(kUnsupported);
  text.replace(text.find("{}"), 2, kind);
  return text;
}

// ---- The clean-exit line ----

detail::LaunchRecord launch_at(std::string name, std::optional<std::string> version) {
  // The launch is always stamped 1000 s into the fake clock, the same base that the at() helper
  // below adds its elapsed time to. The difference between the two is therefore exactly the
  // elapsed time named in a case.
  return {std::move(name), std::move(version), detail::Clock::time_point{} + 1000s};
}

// The line is a pure function of four inputs, so each case passes them by hand and compares the
// whole text. No clock, environment variable or memory file is read here.
TEST(CleanExitLine, IsFilledFromTheLaunchRecordTheClockAndTheMemoryReading) {
  const auto at = [](std::chrono::seconds elapsed) {
    return detail::Clock::time_point{} + 1000s + elapsed;
  };
  struct Case {
    std::optional<detail::LaunchRecord> launch;
    detail::Clock::time_point now;
    std::optional<std::uint64_t> memory;
    std::optional<std::string> environment_version;
    std::string line;
  };
  // The cases pin the choices one by one. A recorded version beats the environment's, an empty or
  // absent one gives way to it, and an empty environment version counts as none. Without a launch
  // record, or with an empty name, the line says "the app". Hours are not wrapped into days
  // (360,000 s is 100:00:00), and fractions of a second are cut off (59.999 s is 00:00:59).
  // Megabytes are decimal and rounded to two places: 5,678 bytes give 0.01, and 999,994,999 give
  // 999.99.
  const Case cases[] = {
      {launch_at("Tarnwick", "1.0.2"), at(187s), 182'440'000, std::nullopt,
       "Clean exit for Tarnwick v1.0.2 (" VESK_CORE_BUILD_KIND ") after 00:03:07. Memory usage: 182.44 MB"},
      {std::nullopt, at(5s), std::nullopt, std::nullopt,
       "Clean exit for the app (" VESK_CORE_BUILD_KIND ") after an unknown time. Memory usage: unknown"},
      {launch_at("", std::nullopt), at(3725s), 1'000'000, std::nullopt,
       "Clean exit for the app (" VESK_CORE_BUILD_KIND ") after 01:02:05. Memory usage: 1.00 MB"},
      {launch_at("Tarnwick", "1.0.2"), at(0s), 0, "9.9",
       "Clean exit for Tarnwick v1.0.2 (" VESK_CORE_BUILD_KIND ") after 00:00:00. Memory usage: 0.00 MB"},
      {launch_at("Tarnwick", ""), at(360'000s), 5'678, "9.9",
       "Clean exit for Tarnwick v9.9 (" VESK_CORE_BUILD_KIND ") after 100:00:00. Memory usage: 0.01 MB"},
      {std::nullopt, at(1s), 999'994'999, "",
       "Clean exit for the app (" VESK_CORE_BUILD_KIND ") after an unknown time. Memory usage: 999.99 MB"},
      {launch_at("Tarnwick", std::nullopt), at(59s) + 999ms, 123'456'789, std::nullopt,
       "Clean exit for Tarnwick (" VESK_CORE_BUILD_KIND ") after 00:00:59. Memory usage: 123.46 MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::clean_exit_line(c.launch, c.now, c.memory, c.environment_version), c.line);
  }
}

// The table above inserts the build kind macro on both sides of its comparison, so it would pass
// with a wrong value. This test ties the word to NDEBUG instead. With no launch record the time
// passed in has no effect, hence the empty braces.
TEST(CleanExitLine, NamesTheKindOfBuildThatRuns) {
#ifdef NDEBUG
  constexpr std::string_view kRunning = "(release)";
#else
  constexpr std::string_view kRunning = "(debug)";
#endif
  EXPECT_NE(detail::clean_exit_line(std::nullopt, {}, std::nullopt, std::nullopt).find(kRunning),
            std::string::npos);
}

// The proportional size wins when it is present and above zero: 1500 kB is read as 1500 * 1024
// bytes. A zero falls back to the resident size. The Pss_Anon line must not be taken for Pss, so
// the third text, which has neither figure, yields nothing, just like an empty one.
TEST(CleanExitLine, MemoryIsTheProportionalSetSizeOrElseTheResidentSize) {
  EXPECT_EQ(detail::parse_smaps_rollup("Rss:   2000 kB\nPss:   1500 kB\nPss_Anon: 3 kB\n"),
            1500u * 1024);
  EXPECT_EQ(detail::parse_smaps_rollup("Rss:   2000 kB\nPss:      0 kB\n"), 2000u * 1024);
  EXPECT_EQ(detail::parse_smaps_rollup("Pss_Anon: 3 kB\nSwap: 1 kB\n"), std::nullopt);
  EXPECT_EQ(detail::parse_smaps_rollup(""), std::nullopt);
  // Reads the real figure of the running process, so only its presence and a value above zero can
  // be checked.
  const auto bytes = lifecycle::resident_memory();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0u);
}

// ---- DidExit in a child process ----

using vesk_core::testing_support::ChildRun;
using vesk_core::testing_support::count_of;
using vesk_core::testing_support::in_child;

// The fake clock's current time. The probes are plain functions without captures, so the time they
// return has to live outside the test bodies.
detail::Clock::time_point g_now;
detail::Clock::time_point fake_now() {
  return g_now;
}
// A fixed reading of 182,440,000 bytes, which the exit line prints as 182.44 MB.
std::optional<std::uint64_t> fake_memory() {
  return 182'440'000;
}

// Launch recorded at a fake time; 187 seconds later on the same clock.
void launch_tarnwick_and_wait_187_seconds() {
  // The probes must be in place before note_launch, because that call takes the launch time from
  // the clock. The launch is stamped at 50 s and the clock then stands at 237 s, which gives
  // 00:03:07.
  detail::set_probes_for_testing(fake_now, fake_memory);
  g_now = detail::Clock::time_point{} + 50s;
  lifecycle::note_launch("Tarnwick", "1.0.2");
  g_now += 187s;
}

// The full log record, with level, target and final newline, so that a test can compare the
// child's entire standard error with it.
constexpr std::string_view kTarnwickLine =
    "INFO  vesk_core::lifecycle: Clean exit for Tarnwick v1.0.2 (" VESK_CORE_BUILD_KIND ") after 00:03:07. "
    "Memory usage: 182.44 MB\n";

// Three routes could deliver the phase here: two dispatches and the exit hook, which runs when the
// child ends. Comparing the complete output shows that the handler and the line each appear once,
// and that the handler runs before the line is written.
TEST(DidExit, TheReturningLoopDeliversItOnceAndTheExitHookAddsNothing) {
  const ChildRun run = in_child([] {
    vesk_core::init_logging();
    launch_tarnwick_and_wait_187_seconds();
    // Registered before the dispatches, so the hook is armed and would add a second line if it did
    // not notice that delivery had already happened.
    lifecycle::deliver_exit_at_process_exit();
    lifecycle::on_lifecycle(Lifecycle::DidExit, [] { std::fputs("handler ran\n", stderr); });
    lifecycle::dispatch_lifecycle(Lifecycle::DidExit);
    lifecycle::dispatch_lifecycle(Lifecycle::DidExit);
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.stderr_text, "handler ran\n" + std::string(kTarnwickLine));
}

// Nothing is dispatched, so the line can only come from the hook. Registering the hook twice must
// still give one line, which is why the occurrences are counted as well as matched.
TEST(DidExit, TheProcessExitHookDeliversItWhenTheLoopNeverReturned) {
  const ChildRun run = in_child([] {
    vesk_core::init_logging();
    launch_tarnwick_and_wait_187_seconds();
    lifecycle::deliver_exit_at_process_exit();
    lifecycle::deliver_exit_at_process_exit();
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(count_of(run.stderr_text, "Clean exit for"), 1u);
  EXPECT_THAT(run.stderr_text, HasSubstr(kTarnwickLine));
}

// At level Warn the Info exit line is suppressed, while the handler still runs. The exact
// comparison at the end proves both: the only output is what the handler wrote.
TEST(DidExit, StopsTheTasksBeforeItsHandlersAndWritesNoLineBelowInfo) {
  const ChildRun run = in_child([] {
    vesk_core::set_log_level(vesk_log::LevelFilter::Warn);
    vesk_core::init_logging();
    // The coroutine suspends and nothing resumes it, so it cannot finish by itself. When
    // is_finished() is true inside the handler, the delivery must have stopped the task first.
    auto forever = []() -> vesk_async::Task<void> { co_await std::suspend_always{}; };
    const vesk_core::present::TaskHandle handle = vesk_core::present::task(forever());
    lifecycle::on_lifecycle(Lifecycle::DidExit, [handle] {
      std::fputs(handle.is_finished() ? "tasks stopped\n" : "task still running\n", stderr);
    });
    lifecycle::dispatch_lifecycle(Lifecycle::DidExit);
  });
  EXPECT_EQ(run.stderr_text, "tasks stopped\n");
}

// ---- Handlers ----

class Lifecycle_ : public ::testing::Test {
 protected:
  // Registered handlers outlive a test body, and many of them capture its locals by reference.
  // Dropping them on both sides of a test keeps a later delivery from calling a lambda whose
  // locals are gone.
  void SetUp() override { lifecycle::reset_handlers(); }
  void TearDown() override {
    lifecycle::reset_handlers();
    // One test throws from a handler, so the reactive runtime's panic state is cleared before the
    // next test uses it.
    vesk_reactive::recover_from_panic();
  }
};

// Follows one delivery in which the first handler writes a signal and then throws. The second
// handler must still run, both writes must reach the effect in a single flush, and the failure
// must be reported exactly once.
TEST_F(Lifecycle_, HandlersRunInOrderInOneBatchAndAFailureIsContainedOnce) {
  // Static because the observer lambda captures nothing and may still be installed when this test
  // has returned.
  static std::atomic<int> observed{0};
  // The result is kept because the count is asserted only when this call returned true.
  const bool counting = vesk_core::set_contained_panic_observer([] { observed.fetch_add(1); });
  vesk_log::Capture capture;
  vesk_reactive::Signal<int> value(0);
  std::vector<int> seen;
  // An effect runs once when it is created, which puts the 0 into seen before any handler is
  // called.
  vesk_reactive::Effect effect([&] { seen.push_back(value.get()); });
  std::vector<std::string> calls;
  lifecycle::on_lifecycle(Lifecycle::DidBecomeActive, [&] {
    calls.push_back("first");
    // This write happens before the throw and is not undone, but the effect never sees it: the
    // second handler replaces 1 with 2 before the batch ends, so seen goes from 0 straight to 2.
    value.set(1);
    throw std::runtime_error("broken handler");
  });
  lifecycle::on_lifecycle(Lifecycle::DidBecomeActive, [&] {
    calls.push_back("second");
    value.set(2);
    // Registered during delivery: not called by this delivery.
    lifecycle::on_lifecycle(Lifecycle::DidBecomeActive, [&] { calls.push_back("late"); });
  });
  // Registered for a different phase, so its entry must not turn up in calls after a
  // DidBecomeActive delivery.
  lifecycle::on_lifecycle(Lifecycle::WillResignActive, [&] { calls.push_back("other kind"); });

  lifecycle::dispatch_lifecycle(Lifecycle::DidBecomeActive);
  EXPECT_THAT(calls, ElementsAre("first", "second"));
  EXPECT_THAT(seen, ElementsAre(0, 2)) << "one flush after all handlers";
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("an on_lifecycle(DidBecomeActive) handler panicked and was contained — "
                          "the app continues."));
  if (counting) {
    EXPECT_EQ(observed.load(), 1);
  }

  // The runtime still works.
  value.set(3);
  // Outside a delivery no batch flushes the write, so the flush is asked for here before the
  // effect's last value is read.
  vesk_reactive::flush_sync();
  EXPECT_EQ(seen.back(), 3);
  calls.clear();
  lifecycle::dispatch_lifecycle(Lifecycle::DidBecomeActive);
  // The handler added during the first delivery now takes its turn after the older two. The second
  // handler registers another one during this delivery, and that one is again left out, so "late"
  // appears once and not twice.
  EXPECT_THAT(calls, ElementsAre("first", "second", "late"));
}

// Unlike DidExit, this phase can be delivered repeatedly, and the handler runs each time, so two
// dispatches leave two entries. Both are true because the tasks are stopped before the handler is
// called.
TEST_F(Lifecycle_, WillTerminateStopsTasksBeforeItsHandlersOnEveryDelivery) {
  on_fresh_thread([] {
    auto forever = []() -> vesk_async::Task<void> { co_await std::suspend_always{}; };
    const vesk_core::present::TaskHandle handle = vesk_core::present::task(forever());
    std::vector<bool> finished_at_handler;
    lifecycle::on_lifecycle(Lifecycle::WillTerminate,
                            [&] { finished_at_handler.push_back(handle.is_finished()); });
    lifecycle::dispatch_lifecycle(Lifecycle::WillTerminate);
    lifecycle::dispatch_lifecycle(Lifecycle::WillTerminate);
    EXPECT_THAT(finished_at_handler, ElementsAre(true, true));
    // After the delivery a new task is refused: the handle that comes back has id 0.
    EXPECT_EQ(vesk_core::present::task(forever()).id(), 0u);
    // The handler refers to locals of this lambda, so it is dropped before they go out of scope.
    lifecycle::reset_handlers();
  });
}

// The loop covers nine values. Those from 4 to 6 are expected to be unsupported and the other six
// supported; a failure prints the phase's name instead of its number.
TEST_F(Lifecycle_, WithoutATreeOnlyTheBackgroundAndMemoryPhasesAreUnsupported) {
  for (std::uint8_t n = 0; n <= 8; ++n) {
    const auto kind = static_cast<Lifecycle>(n);
    EXPECT_EQ(lifecycle::lifecycle_supported(kind), n < 4 || n > 6) << lifecycle::name_of(kind);
  }
  // Registering without a tree never warns.
  vesk_log::Capture capture;
  lifecycle::on_lifecycle(Lifecycle::DidEnterBackground, [] {});
  EXPECT_TRUE(capture.messages(vesk_log::Level::Warn).empty());
}

// Prepares a back end that lacks three phases but holds it back, so that a test decides when the
// tree appears. This is what allows handlers to be registered both before and after installation.
class LifecycleWithTree : public vesk_core::testing::TreeFixture {
 protected:
  void SetUp() override {
    lifecycle::reset_handlers();
    auto toolkit = std::make_unique<vesk_testing::RecordingToolkit>("appkit");
    for (Lifecycle kind : {Lifecycle::WillEnterForeground, Lifecycle::DidEnterBackground,
                           Lifecycle::DidReceiveMemoryWarning}) {
      toolkit->set_lifecycle_support(kind, false);
    }
    toolkit_for_install_ = std::move(toolkit);
  }
  // Moves the prepared toolkit into the tree, so it can be called only once per test.
  void install_tree() { install(std::move(toolkit_for_install_)); }
  void TearDown() override {
    lifecycle::reset_handlers();
    // The base teardown is skipped while there is no tree, because installing one is left to each
    // test.
    if (tree_ != nullptr) TreeFixture::TearDown();
  }
  std::unique_ptr<vesk_testing::RecordingToolkit> toolkit_for_install_;
};

// The second registration of the same phase stays silent, and a supported phase does not warn at
// all, so three registrations give one message.
TEST_F(LifecycleWithTree, AnUnsupportedKindIsWarnedAboutOncePerKindUntilReset) {
  install_tree();
  vesk_log::Capture capture;
  lifecycle::on_lifecycle(Lifecycle::DidEnterBackground, [] {});
  lifecycle::on_lifecycle(Lifecycle::DidEnterBackground, [] {});
  lifecycle::on_lifecycle(Lifecycle::DidBecomeActive, [] {});
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre(unsupported("DidEnterBackground")));
  EXPECT_FALSE(lifecycle::lifecycle_supported(Lifecycle::DidEnterBackground));
  EXPECT_TRUE(lifecycle::lifecycle_supported(Lifecycle::WillTerminate));

  // The reset also forgets which phases were warned about. The same registration then warns again
  // and brings the total to two.
  lifecycle::reset_handlers();
  lifecycle::on_lifecycle(Lifecycle::DidEnterBackground, [] {});
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 2u);
}

// Without a tree there is no back end to ask, so both registrations are silent at first. The
// explicit check after installation goes through them and names only the phase this back end
// lacks; DidLaunch is supported and is not mentioned.
TEST_F(LifecycleWithTree, RegistrationsMadeBeforeTheTreeAreCheckedWhenStartUpAsks) {
  vesk_log::Capture capture;
  lifecycle::on_lifecycle(Lifecycle::DidReceiveMemoryWarning, [] {});
  lifecycle::on_lifecycle(Lifecycle::DidLaunch, [] {});
  EXPECT_TRUE(capture.messages(vesk_log::Level::Warn).empty());
  install_tree();
  lifecycle::warn_unsupported_registrations();
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre(unsupported("DidReceiveMemoryWarning")));
}

}  // namespace
