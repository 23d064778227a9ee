// The logger's filter, sink and observer are process-wide and keep their first value. CTest runs
// every test case of this binary in a process of its own, so each TEST starts from nothing
// installed; running the binary directly runs them in one process, where they interfere.
#include "../src/logging/log_format.hpp"

#include <vesk_core/logging.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/reactive.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using vesk_log::Level;
using vesk_log::LevelFilter;
namespace log_detail = vesk_core::logging_detail;

// The contained-failure warning must begin with exactly this text. The tests append the failure's
// own message, or "unknown panic", and compare the whole string, so any change to the library's
// wording has to be repeated here.
constexpr std::string_view kContained =
    "a posted main-thread task panicked and was contained — the app continues, but reactive/UI "
    "state may be inconsistent until the next interaction. Cause: ";

// Colour never depends on the terminal the tests happen to run in.
void plain_stderr() {
  ::unsetenv("CLICOLOR_FORCE");
  ::setenv("NO_COLOR", "1", 1);
}

TEST(Logging, VeskLogNamesTheFilterInAnyLetterCaseWithoutTrimming) {
  // A name must match as a whole, ignoring letter case; blanks around it, digits and the empty
  // string give nullopt. The last value holds a two-byte UTF-8 letter, and its literal is split
  // because a hex escape would otherwise take the following "b" as another digit.
  const std::pair<std::string, std::optional<LevelFilter>> cases[] = {
      {"off", LevelFilter::Off},
      {"ERROR", LevelFilter::Error},
      {"Warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},
      {"DEBUG", LevelFilter::Debug},
      {"tRaCe", LevelFilter::Trace},
      {" debug", std::nullopt},
      {"debug ", std::nullopt},
      {"verbose", std::nullopt},
      {"", std::nullopt},
      {"2", std::nullopt},
      {"d\xc3\xa9"
       "bug",
       std::nullopt},
  };
  for (const auto& [value, filter] : cases) {
    EXPECT_EQ(log_detail::parse_log_filter(value), filter) << '"' << value << '"';
  }
}

TEST(Logging, NothingPassesUntilInitLoggingChoosesInfoAndInstallsTheLogger) {
  ::unsetenv("VESK_LOG");
  // This has to be read before anything sets the filter. It holds only while the process has
  // neither called init_logging nor set_log_level.
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Off);
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Info);
  // The cast gives null for a logger of another type as well as for none, so this checks which
  // logger was installed and not just that one exists.
  EXPECT_NE(dynamic_cast<vesk_core::VeskLogger*>(vesk_log::logger()), nullptr);
  EXPECT_TRUE(vesk_log::enabled(Level::Info, "vesk_core"));
  EXPECT_FALSE(vesk_log::enabled(Level::Debug, "vesk_core"));
}

TEST(Logging, InitLoggingTakesVeskLogInCapitals) {
  ::setenv("VESK_LOG", "DEBUG", 1);
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Debug);
}

TEST(Logging, AnInvalidVeskLogLeavesInfo) {
  ::setenv("VESK_LOG", " debug", 1);
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Info);
  ::setenv("VESK_LOG", "verbose", 1);
  // init_logging may be called again in the same process and reads the variable anew each time.
  // Here the second bad value leaves the level chosen by the first call.
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Info);
}

TEST(Logging, AnEarlierSetLogLevelStaysUnlessVeskLogNamesALevel) {
  // With a level already set, init_logging no longer falls back to Info. An unset or unknown
  // variable keeps Warn, a valid name replaces it even on a later call, and set_log_level can
  // still change the result afterwards.
  vesk_core::set_log_level(LevelFilter::Warn);
  ::unsetenv("VESK_LOG");
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Warn);
  ::setenv("VESK_LOG", "nonsense", 1);
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Warn);
  ::setenv("VESK_LOG", "trace", 1);
  vesk_core::init_logging();
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Trace);
  vesk_core::set_log_level(LevelFilter::Error);
  EXPECT_EQ(vesk_log::max_level(), LevelFilter::Error) << "takes effect at once";
}

TEST(Logging, RecordsGoToStandardErrorAsPaddedLevelTargetAndMessage) {
  plain_stderr();
  ::setenv("VESK_LOG", "Debug", 1);
  vesk_core::init_logging();
  ::testing::internal::CaptureStderr();
  // The level is padded to five characters and followed by one space, so INFO and WARN show two
  // spaces and ERROR and DEBUG show one. With the filter at Debug the trace record is dropped and
  // adds no line. The expected text has no escape codes because plain_stderr ran first.
  vesk_log::info("vesk_core::lifecycle", "m");
  vesk_log::error("vesk_core", "failed {}", 2);
  vesk_log::warn("vesk_core::tree", "w");
  vesk_log::debug("t", "d");
  vesk_log::trace("t", "filtered out");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "INFO  vesk_core::lifecycle: m\n"
            "ERROR vesk_core: failed 2\n"
            "WARN  vesk_core::tree: w\n"
            "DEBUG t: d\n");
}

TEST(Logging, TheLoggerItselfChecksTheFilter) {
  plain_stderr();
  // This logger is a local object that is never installed, so the calls below reach it directly
  // instead of through the vesk_log functions, and whatever is dropped was dropped by the logger.
  vesk_core::VeskLogger logger;
  ::testing::internal::CaptureStderr();
  // The filter is still Off at this point, so even an Error record is dropped. Of the three
  // records logged in this test, just the Warn one after set_log_level appears in the captured
  // text.
  logger.log({Level::Error, "vesk_core", "before any filter"});
  vesk_core::set_log_level(LevelFilter::Warn);
  EXPECT_TRUE(logger.enabled({Level::Warn, "x"}));
  EXPECT_FALSE(logger.enabled({Level::Info, "x"}));
  logger.log({Level::Info, "vesk_core", "too detailed"});
  logger.log({Level::Warn, "vesk_core", "kept"});
  logger.flush();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARN  vesk_core: kept\n");
}

// The sink is a free function with no state of its own, so the lines it receives are kept in this
// static vector. It is created on first use, lasts for the whole process and is not cleared
// between tests.
std::vector<std::pair<Level, std::string>>& sink_lines() {
  static std::vector<std::pair<Level, std::string>> lines;
  return lines;
}
// emplace_back builds a std::string from the view, so the stored line does not depend on the
// caller's buffer after the sink returns.
void recording_sink(Level level, std::string_view line) {
  sink_lines().emplace_back(level, line);
}
// Being called at all is the failure: set_log_sink must refuse this function once recording_sink
// is in place.
void other_sink(Level, std::string_view) {
  ADD_FAILURE() << "a second sink was installed";
}

TEST(Logging, AnInstalledSinkReceivesTheLineInsteadOfStandardError) {
  plain_stderr();
  ::unsetenv("VESK_LOG");
  vesk_core::init_logging();
  EXPECT_TRUE(vesk_core::set_log_sink(&recording_sink));
  EXPECT_FALSE(vesk_core::set_log_sink(&other_sink)) << "the first sink stays";
  ::testing::internal::CaptureStderr();
  vesk_log::info("vesk_core::lifecycle", "m");
  vesk_log::error("vesk_core", "e");
  vesk_log::debug("vesk_core", "filtered out");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The sink gets the same padded line as standard error but without the newline, and the level
  // comes as a separate argument. The debug record is missing because the filter is applied before
  // the sink is reached.
  EXPECT_THAT(
      sink_lines(),
      ::testing::ElementsAre(std::pair{Level::Info, std::string("INFO  vesk_core::lifecycle: m")},
                             std::pair{Level::Error, std::string("ERROR vesk_core: e")}));
}

TEST(Logging, ColourWrapsThePaddedLevelOnly) {
  // Colour covers the first five characters, so the padding blank of "INFO " lies inside the
  // escape codes and the separating space after them. The newline is added here, with or without
  // colour.
  EXPECT_EQ(log_detail::stderr_text(Level::Info, "INFO  vesk_core::lifecycle: m", true),
            "\x1b[32mINFO \x1b[0m vesk_core::lifecycle: m\n");
  EXPECT_EQ(log_detail::stderr_text(Level::Error, "ERROR x: y", true),
            "\x1b[31mERROR\x1b[0m x: y\n");
  EXPECT_EQ(log_detail::stderr_text(Level::Warn, "WARN  x: y", true),
            "\x1b[33mWARN \x1b[0m x: y\n");
  EXPECT_EQ(log_detail::stderr_text(Level::Debug, "DEBUG x: y", true),
            "\x1b[34mDEBUG\x1b[0m x: y\n");
  EXPECT_EQ(log_detail::stderr_text(Level::Trace, "TRACE x: y", true),
            "\x1b[36mTRACE\x1b[0m x: y\n");
  // A line of exactly five characters has nothing after the level, and still gets its reset code
  // and newline.
  EXPECT_EQ(log_detail::stderr_text(Level::Trace, "TRACE", true), "\x1b[36mTRACE\x1b[0m\n");
  EXPECT_EQ(log_detail::stderr_text(Level::Info, "INFO  x: y", false), "INFO  x: y\n");
}

TEST(Logging, ColourNeedsATerminalAndFollowsTheColourVariables) {
  using Env = log_detail::ColourEnvironment;
  struct Case {
    Env environment;
    bool colour;
    const char* what;
  };
  // The fields are, in order, NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM and whether the output is a
  // terminal; {} means unset, which differs from an empty value. A non-empty NO_COLOR wins over
  // everything. CLICOLOR_FORCE=1 then beats even TERM=dumb without a terminal. Otherwise colour
  // needs a terminal, a TERM that is set and not "dumb", and a CLICOLOR other than "0".
  const Case cases[] = {
      {Env{{}, {}, {}, "xterm-256color", true}, true, "terminal"},
      {Env{{}, {}, {}, "xterm", false}, false, "not a terminal"},
      {Env{{}, {}, {}, "dumb", true}, false, "TERM=dumb"},
      {Env{{}, {}, {}, {}, true}, false, "TERM unset"},
      {Env{"1", {}, {}, "xterm", true}, false, "NO_COLOR"},
      {Env{"", {}, {}, "xterm", true}, true, "empty NO_COLOR is ignored"},
      {Env{{}, "1", {}, "dumb", false}, true, "CLICOLOR_FORCE"},
      {Env{{}, "0", {}, "xterm", false}, false, "CLICOLOR_FORCE=0"},
      {Env{"1", "1", {}, "xterm", true}, false, "NO_COLOR wins over CLICOLOR_FORCE"},
      {Env{{}, {}, "0", "xterm", true}, false, "CLICOLOR=0"},
      {Env{{}, {}, "1", "xterm", true}, true, "CLICOLOR=1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(log_detail::accepts_colour(c.environment), c.colour) << c.what;
}

// Nothing resets this counter, so the exact totals expected below rely on it being zero when a
// test begins.
int g_observed = 0;
void observer() {
  ++g_observed;
}
void other_observer() {
  ADD_FAILURE() << "a second observer was installed";
}

TEST(ContainedPanic, AFailingPostedJobIsLoggedTheRuntimeRecoversAndTheNextJobRuns) {
  vesk_log::Capture capture;
  EXPECT_TRUE(vesk_core::set_contained_panic_observer(&observer));
  EXPECT_FALSE(vesk_core::set_contained_panic_observer(&other_observer)) << "the first stays";

  // The scheduler callback does nothing, so the test runs each flush itself with flush_sync.
  vesk_reactive::install_scheduler([] {});
  vesk_reactive::Signal<int> value{0};
  bool fail = true;
  std::vector<int> seen;
  // The effect runs once on creation and records 0. With the value at 1 it throws before
  // push_back, so 1 never enters the list; once fail is cleared, 2 does. That gives the {0, 2}
  // expected at the end.
  vesk_reactive::Effect effect([&] {
    const int current = value.get();
    if (current > 0 && fail) throw vesk::FatalError("vesk-test: effect failed");
    seen.push_back(current);
  });

  // The job fails in the middle of a flush, which leaves the runtime flushing.
  vesk_core::contain_posted_panic([&] {
    value.set(1);
    vesk_reactive::flush_sync();
  });
  EXPECT_THAT(capture.messages(Level::Warn),
              ::testing::ElementsAre(std::string(kContained) + "vesk-test: effect failed"));
  EXPECT_EQ(capture.records().at(0).target, "vesk_core");
  EXPECT_EQ(g_observed, 1);

  fail = false;
  bool ran = false;
  // This second job checks recovery: if the runtime still believed it was flushing after the
  // failure, the effect would not run and 2 would be missing from the list.
  vesk_core::contain_posted_panic([&] {
    ran = true;
    value.set(2);
    vesk_reactive::flush_sync();
  });
  EXPECT_TRUE(ran);
  EXPECT_THAT(seen, ::testing::ElementsAre(0, 2)) << "the runtime flushes again";
  EXPECT_EQ(capture.messages(Level::Warn).size(), 1u);
  EXPECT_EQ(g_observed, 1) << "a normal job tells nobody";
}

TEST(ContainedPanic, AFailureWithoutTextIsAnUnknownPanic) {
  vesk_log::Capture capture;
  EXPECT_TRUE(vesk_core::set_contained_panic_observer(&observer));
  // An int carries no message, so the fixed text "unknown panic" takes its place; a std::exception
  // supplies its what(). Neither exception may leave contain_posted_panic, or the test would end
  // here.
  vesk_core::contain_posted_panic([] { throw 42; });
  vesk_core::contain_posted_panic([] { throw std::runtime_error("boom"); });
  EXPECT_THAT(capture.messages(Level::Warn),
              ::testing::ElementsAre(std::string(kContained) + "unknown panic",
                                     std::string(kContained) + "boom"));
  EXPECT_EQ(g_observed, 2);
  // Calling this directly tells the observer without any job having failed, so the count rises
  // from 2 to 3.
  vesk_core::notify_contained_panic();
  EXPECT_EQ(g_observed, 3);
}

TEST(ContainedPanic, ContainmentWithoutObserverOrWarnLevelIsSilent) {
  plain_stderr();
  vesk_core::notify_contained_panic();  // no observer: nothing happens
  ::unsetenv("VESK_LOG");
  vesk_core::init_logging();
  // Error is stricter than Warn, so the containment warning is filtered out. The exception is
  // still caught: silence concerns the log and not the containment.
  vesk_core::set_log_level(LevelFilter::Error);
  ::testing::internal::CaptureStderr();
  vesk_core::contain_posted_panic([] { throw std::runtime_error("quiet"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Changing the level is enough for the next failure to be written; init_logging need not run
  // again.
  vesk_core::set_log_level(LevelFilter::Warn);
  ::testing::internal::CaptureStderr();
  vesk_core::contain_posted_panic([] { throw std::runtime_error("loud"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARN  vesk_core: " + std::string(kContained) + "loud\n");
}

}  // namespace
