/*
 * Checks level filtering and capture through the public logging calls. The first test installs a
 * process-wide logger that turns records into text lines; the second reads messages back from
 * nested captures instead.
 */
#include <vesk_log/capture.hpp>
#include <vesk_log/log.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

class RecordingLogger : public vesk_log::Logger {
 public:
  // Accepts everything, so a line missing from `lines` was stopped by the maximum level.
  bool enabled(const vesk_log::Metadata&) const override { return true; }
  void log(const vesk_log::Record& record) override {
    lines.push_back(std::string(vesk_log::level_name(record.level)) + " " +
                    std::string(record.target) + ": " + std::string(record.message));
  }
  void flush() override {}
  std::vector<std::string> lines;
};

TEST(Log, FilterOffDropsUntilChosenThenPassesUpToLevel) {
  // Static because the installed pointer stays in use after this test body returns.
  static RecordingLogger logger;
  ASSERT_TRUE(vesk_log::set_logger(&logger));
  RecordingLogger other;
  EXPECT_FALSE(vesk_log::set_logger(&other)) << "the first logger stays";

  vesk_log::warn("vesk_test", "dropped {}", 1);
  EXPECT_TRUE(logger.lines.empty());

  vesk_log::set_max_level(vesk_log::LevelFilter::Warn);
  vesk_log::warn("vesk_test", "kept {}", 2);
  vesk_log::info("vesk_test", "too detailed");
  vesk_log::error("vesk_test::sub", "bad");
  // Comparing the whole vector also shows that "dropped 1" was not kept and delivered once the
  // level rose.
  EXPECT_EQ(logger.lines,
            (std::vector<std::string>{"WARN vesk_test: kept 2", "ERROR vesk_test::sub: bad"}));
}

TEST(Log, CaptureSeesEveryLevelFromAnyThreadAndNests) {
  vesk_log::Capture outer;
  {
    vesk_log::Capture inner;
    // Joined at once, so the record is complete before `inner` is read.
    std::thread([] { vesk_log::trace("vesk_test", "from {}", "thread"); }).join();
    EXPECT_EQ(inner.messages(), std::vector<std::string>{"from thread"});
    EXPECT_EQ(inner.records()[0].level, vesk_log::Level::Trace);
  }
  // `inner` has ended by now, so this message reaches `outer`.
  vesk_log::debug("vesk_test", "after");
  EXPECT_EQ(outer.messages(vesk_log::Level::Debug), std::vector<std::string>{"after"});
  EXPECT_EQ(outer.count_containing("aft"), 1u);
}

}  // namespace
