// The memory profile: the switch, the launch sample, sampler ticks on the named sampler thread,
// the final sample and its summary, and the summary at the end of the clean-exit line. The
// sampler's readings and its one-second wait are replaced: a test scripts the readings and lets
// the sampler tick one step at a time.
#include "../src/lifecycle/lifecycle_internal.hpp"
#include "../src/memory_profile/memory_profile_internal.hpp"

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/logging.hpp>
#include <vesk_core/memory_profile.hpp>

#include <vesk_async/thread_start.hpp>
#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace memory_profile = vesk_core::memory_profile;
namespace profile_detail = vesk_core::memory_profile::detail;
namespace lifecycle = vesk_core::lifecycle;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A decimal megabyte, matching the unit of the summaries: 100 * MB is printed as "100.00 MB",
// which 1024-based units would not give.
constexpr std::uint64_t MB = 1'000'000;

// ---- The scripted sampler ----

std::mutex g_script_mutex;
// The test thread fills this queue while the sampler thread drains it, so both it and the list of
// thread names are touched under g_script_mutex.
std::deque<std::optional<std::uint64_t>> g_readings;
std::vector<std::string> g_reading_threads;  // the thread that took each reading

// This runs on whichever thread takes the sample and records that thread's name, even when the
// reading fails. An exhausted script counts as a failed reading, so extra ticks add no figures.
std::optional<std::uint64_t> scripted_reading() {
  std::lock_guard lock(g_script_mutex);
  g_reading_threads.push_back(vesk_async::current_thread_name());
  if (g_readings.empty()) return std::nullopt;
  const auto reading = g_readings.front();
  g_readings.pop_front();
  return reading;
}

// The sampler waits here until the test lets it tick.
std::counting_semaphore<> g_tick{0};
// Counts arrivals at the wait. The sampler comes back here after each sample, so a rise in this
// number tells the test that the previous sample is complete.
std::atomic<int> g_waits{0};

// The count goes up before the thread blocks; counting after acquire would report a wait only once
// it was over, and tick() could not tell when a sample had finished.
void gated_wait() {
  g_waits.fetch_add(1);
  g_tick.acquire();
}

// Takes the place of the thread start and reports failure without ever calling the function it was
// given.
bool start_fails(const std::string&, std::move_only_function<void()>) {
  return false;
}

// Polls up to 5000 times with a 1 ms sleep between checks, so a condition that never holds fails
// after at least five seconds instead of hanging. The condition is called repeatedly and may have
// side effects, which TearDown uses.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

class MemoryProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_profile::detail::reset_for_testing();
    {
      std::lock_guard lock(g_script_mutex);
      g_readings.clear();
      g_reading_threads.clear();
    }
    // start_profiling waits for this to become exactly 1, so a count left from an earlier test
    // would break it.
    g_waits = 0;
    // The entries are the reading, the wait and the thread start. A null entry keeps the real
    // behaviour, so samplers here run on a real thread with scripted readings.
    profile_detail::set_probes_for_testing({scripted_reading, gated_wait, nullptr});
    ::unsetenv("VESK_MEMORY_PROFILE");
  }

  void TearDown() override {
    // Wake every sampler until they have all ended (their profile is stopped or forgotten).
    memory_profile::detail::reset_for_testing();
    // One permit wakes one wait, so another is released on each poll until no sampler is left.
    EXPECT_TRUE(eventually([] {
      if (profile_detail::running_samplers() == 0) return true;
      g_tick.release();
      return false;
    }));
    // The loop above can release more permits than were needed. The semaphore is shared by all
    // tests, and a leftover permit would let the next test's sampler tick before it is told to.
    while (g_tick.try_acquire()) {
    }
    profile_detail::set_probes_for_testing({});
    lifecycle::detail::set_probes_for_testing(nullptr, nullptr);
    ::unsetenv("VESK_MEMORY_PROFILE");
  }

  void readings(std::initializer_list<std::optional<std::uint64_t>> values) {
    std::lock_guard lock(g_script_mutex);
    g_readings.assign(values);
  }
  std::vector<std::string> reading_threads() {
    std::lock_guard lock(g_script_mutex);
    return g_reading_threads;
  }
  // Lets the waiting sampler take one sample and waits until it waits again.
  void tick() {
    // The count must be taken before the release. Read afterwards, it might already include the
    // sampler's return to the wait, and the check for a higher value would never succeed.
    const int before = g_waits.load();
    g_tick.release();
    ASSERT_TRUE(eventually([&] { return g_waits.load() > before; }));
  }
  void start_profiling() {
    ::setenv("VESK_MEMORY_PROFILE", "1", 1);
    memory_profile::start();
    // Once the sampler has reached its first wait, the launch sample has been taken and no tick is
    // under way, so the test can proceed step by step.
    ASSERT_TRUE(eventually([] { return g_waits.load() == 1; }));
  }
};

TEST_F(MemoryProfile, SummarisesTheLaunchSampleTheSamplerTicksAndTheFinalSample) {
  readings({100 * MB, 120 * MB});
  start_profiling();
  tick();
  const std::string expected =
      "Memory profile: min 100.00 MB, max 120.00 MB, avg 110.00 MB, end 110.00 MB (3 samples; 1s "
      "interval)";
  // The three samples are 100 at launch, 120 from the tick and 110 passed in here: 330 / 3 gives
  // the average of 110. The final one becomes "end" but changes neither minimum nor maximum.
  EXPECT_EQ(memory_profile::finish(true, 110 * MB), expected);
  // A second finish adds nothing and answers the same figures.
  EXPECT_EQ(memory_profile::finish(true, 999 * MB), expected);

  // The stopped sampler ends at its next wake-up without taking another reading.
  g_tick.release();
  EXPECT_TRUE(eventually([] { return profile_detail::running_samplers() == 0; }));
  EXPECT_EQ(memory_profile::finish(false, 0), expected);
  // The launch sample is taken by the caller, the ticks by the named sampler thread.
  const std::vector<std::string> threads = reading_threads();
  // Just two readings were taken through the probe, because the final sample is handed to finish
  // as a number.
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_NE(threads[0], profile_detail::kSamplerThreadName);
  EXPECT_EQ(threads[1], "vesk-memprofile");
}

TEST_F(MemoryProfile, OnlyTheExactValueOneSwitchesItOn) {
  for (const char* value : {static_cast<const char*>(nullptr), "0", "true", "01", " 1", ""}) {
    if (value == nullptr) {
      ::unsetenv("VESK_MEMORY_PROFILE");
    } else {
      ::setenv("VESK_MEMORY_PROFILE", value, 1);
    }
    memory_profile::start();
    EXPECT_EQ(profile_detail::running_samplers(), 0u) << (value ? value : "unset");
    EXPECT_EQ(memory_profile::finish(true, 5 * MB), std::nullopt) << (value ? value : "unset");
    // With no profile running the line ends after the memory usage, with no summary sentence. The
    // missing launch record gives "the app" and "an unknown time".
    EXPECT_EQ(lifecycle::detail::clean_exit_line(std::nullopt, {}, 5 * MB, std::nullopt),
              "Clean exit for the app (" VESK_CORE_BUILD_KIND ") after an unknown time. Memory usage: 5.00 MB");
  }
  EXPECT_TRUE(reading_threads().empty());
}

TEST_F(MemoryProfile, FailedReadingsLeaveFiguresUnknownWithoutStoppingTheSampler) {
  // Launch and the last tick fail; only the first tick succeeds.
  readings({std::nullopt, 50 * MB, std::nullopt});
  start_profiling();
  tick();
  tick();
  // The 0 is not counted when the first argument is false, so the minimum stays at 50. "End"
  // follows the latest reading, which failed, and not the latest successful one, while the count
  // covers successes alone.
  EXPECT_EQ(memory_profile::finish(false, 0),
            "Memory profile: min 50.00 MB, max 50.00 MB, avg 50.00 MB, end unknown MB (1 samples; "
            "1s interval)");
}

TEST_F(MemoryProfile, WithoutASuccessfulSampleEveryFigureIsUnknown) {
  readings({std::nullopt});
  start_profiling();
  EXPECT_EQ(memory_profile::finish(false, 0),
            "Memory profile: min unknown MB, max unknown MB, avg unknown MB, end unknown MB (0 "
            "samples; 1s interval)");
}

TEST_F(MemoryProfile, StartingTwiceKeepsTheFirstProfileAndOneSampler) {
  // The 300 is a trap. If the second start took a launch sample of its own, the maximum would be
  // 300; untouched, the figures come from 100 and the final 200, averaging 150.
  readings({100 * MB, 300 * MB});
  start_profiling();
  memory_profile::start();
  EXPECT_EQ(profile_detail::running_samplers(), 1u);
  EXPECT_EQ(reading_threads().size(), 1u);
  EXPECT_THAT(memory_profile::finish(true, 200 * MB),
              ::testing::Optional(HasSubstr("min 100.00 MB, max 200.00 MB, avg 150.00 MB")));
}

TEST_F(MemoryProfile, TheAverageKeepsLargeTotalsExact) {
  profile_detail::Profile profile;
  // Twice this value does not fit in 64 bits, which is why the sum is 128 bits wide. Halved again
  // it is 18446744073709551614 bytes, printed as 18446744073709.55 MB. The failed third sample
  // clears the last value but leaves sum and count alone.
  const std::uint64_t huge = UINT64_MAX - 1;
  profile_detail::add_sample(profile, huge);
  profile_detail::add_sample(profile, huge);
  profile_detail::add_sample(profile, std::nullopt);
  EXPECT_EQ(profile.count, 2u);
  EXPECT_EQ(profile.sum, static_cast<unsigned __int128>(huge) * 2);
  EXPECT_EQ(profile.last, std::nullopt);
  EXPECT_THAT(profile_detail::summary(profile),
              HasSubstr("avg 18446744073709.55 MB, end unknown MB (2 samples"));
}

TEST_F(MemoryProfile, AThreadThatCannotStartIsFatal) {
  readings({100 * MB});
  profile_detail::set_probes_for_testing({scripted_reading, gated_wait, start_fails});
  ::setenv("VESK_MEMORY_PROFILE", "1", 1);
  EXPECT_THAT([] { memory_profile::start(); },
              ::testing::ThrowsMessage<vesk::FatalError>(
                  "vesk-core: could not start the memory profile's sampler thread"));
  // The number of running samplers must be back at zero after a failed start, or TearDown would
  // wait for a thread that never existed.
  EXPECT_EQ(profile_detail::running_samplers(), 0u);
}

TEST_F(MemoryProfile, TheRealReadingIsTheProcessesMemory) {
  profile_detail::set_probes_for_testing({nullptr, gated_wait, nullptr});
  start_profiling();
  const auto bytes = lifecycle::resident_memory();
  ASSERT_TRUE(bytes.has_value());
  // Real figures vary from run to run, so just the count is fixed: the launch sample and the final
  // one, with no tick released between them.
  EXPECT_THAT(memory_profile::finish(true, *bytes),
              ::testing::Optional(::testing::AllOf(Not(HasSubstr("unknown")),
                                                   HasSubstr("(2 samples; 1s interval)"))));
}

// ---- The clean-exit line ----

lifecycle::detail::Clock::time_point g_profile_now;
// The clock stands still unless a test moves g_profile_now, which makes elapsed times exact.
lifecycle::detail::Clock::time_point fake_profile_now() {
  return g_profile_now;
}

TEST_F(MemoryProfile, NoteLaunchStartsItAndTheCleanExitLineEndsWithTheSummary) {
  readings({100 * MB});
  ::setenv("VESK_MEMORY_PROFILE", "1", 1);
  lifecycle::detail::set_probes_for_testing(fake_profile_now, nullptr);
  g_profile_now = lifecycle::detail::Clock::time_point{} + 50s;
  // The switch and the clock must be in place before this call, because it starts the profile as
  // well as noting the launch.
  lifecycle::note_launch("Tarnwick", "1.0.2");
  ASSERT_TRUE(eventually([] { return g_waits.load() == 1; }));
  EXPECT_EQ(profile_detail::running_samplers(), 1u);

  const lifecycle::detail::LaunchRecord launch{"Tarnwick", "1.0.2", g_profile_now};
  // 187 seconds is 3 minutes and 7 seconds. Building the line also finishes the profile with this
  // reading: 100 and 182.44 average 141.22. The second line below repeats those figures because
  // the profile has already been finished.
  EXPECT_EQ(lifecycle::detail::clean_exit_line(launch, g_profile_now + 187s, 182'440'000, std::nullopt),
            "Clean exit for Tarnwick v1.0.2 (" VESK_CORE_BUILD_KIND ") after 00:03:07. Memory usage: 182.44 MB. "
            "Memory profile: min 100.00 MB, max 182.44 MB, avg 141.22 MB, end 182.44 MB (2 "
            "samples; 1s interval)");
  // A failed final reading is the profile's missing last sample.
  EXPECT_EQ(lifecycle::detail::clean_exit_line(launch, g_profile_now + 187s, std::nullopt, std::nullopt),
            "Clean exit for Tarnwick v1.0.2 (" VESK_CORE_BUILD_KIND ") after 00:03:07. Memory usage: unknown. "
            "Memory profile: min 100.00 MB, max 182.44 MB, avg 141.22 MB, end 182.44 MB (2 "
            "samples; 1s interval)");
}

std::optional<std::uint64_t> exit_reading() {
  return 182'440'000;
}

TEST_F(MemoryProfile, DidExitWritesTheSummaryAtTheEndOfItsLine) {
  // This style runs the binary again for the child process instead of continuing from a plain
  // fork, which matters in a program that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  readings({100 * MB});
  // The child's standard error is matched against a regular expression, hence the escaped dots and
  // brackets. Logging is set up first because nothing passes the filter before that. The clock is
  // the real one here, so 00:00:00 expects launch and exit within the same second.
  EXPECT_EXIT(
      {
        ::setenv("NO_COLOR", "1", 1);
        ::unsetenv("VESK_LOG");
        ::unsetenv("VESK_APP_VERSION");
        ::setenv("VESK_MEMORY_PROFILE", "1", 1);
        vesk_core::init_logging();
        lifecycle::detail::set_probes_for_testing(nullptr, exit_reading);
        lifecycle::note_launch("Tarnwick", "1.0.2");
        lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::DidExit);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Clean exit for Tarnwick v1\\.0\\.2 \\(" VESK_CORE_BUILD_KIND
      "\\) after 00:00:00\\. Memory usage: 182\\.44 "
      "MB\\. Memory profile: min 100\\.00 MB, max 182\\.44 MB, avg 141\\.22 MB, end 182\\.44 MB "
      "\\(2 samples; 1s interval\\)\n");
}

}  // namespace
