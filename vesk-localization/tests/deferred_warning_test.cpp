// Catalog warnings raised before the process has a logger reach the logger once it is installed:
// the first localisation call after the installation writes them. A binary of its own, because
// a logger stays installed for the rest of the process.
#include <vesk_localization/localization.hpp>

#include <vesk_log/log.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk_localization {
namespace {

class CollectingLogger final : public vesk_log::Logger {
 public:
  bool enabled(const vesk_log::Metadata&) const override { return true; }
  void log(const vesk_log::Record& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(record.target) + ": " + std::string(record.message));
  }
  void flush() override {}
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(DeferredWarnings, TheFirstCallAfterTheLoggerIsInstalledWritesThem) {
  ASSERT_EQ(vesk_log::logger(), nullptr);
  constexpr CatalogEntry broken[] = {{"en", "ok = fine\nbad = {\n"}};
  // As at launch: the catalogs are installed before the logger.
  std::thread([&] { install("en", broken); }).join();

  static CollectingLogger logger;
  ASSERT_TRUE(vesk_log::set_logger(&logger));
  vesk_log::set_max_level(vesk_log::LevelFilter::Warn);
  EXPECT_TRUE(logger.lines().empty());

  std::thread([] { EXPECT_EQ(format_in("en", "vesk_ok"), "OK"); }).join();
  EXPECT_THAT(logger.lines(), ::testing::ElementsAre(
                                  "vesk_localization: vesk-localization: en: 1 syntax error(s)"));
  flush_deferred_warnings();
  EXPECT_EQ(logger.lines().size(), 1u);
}

}  // namespace
}  // namespace vesk_localization
