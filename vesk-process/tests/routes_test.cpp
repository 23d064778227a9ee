#include <vesk_process/routes.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace routes = vesk_process::routes;

// The route state is process-wide; every test leaves nothing pending.
class Routes : public ::testing::Test {
 protected:
  void SetUp() override { routes::take(); }
  void TearDown() override { routes::take(); }
};

TEST_F(Routes, TheLaterRequestReplacesTheEarlierAndTakeClears) {
  EXPECT_EQ(routes::requested(), std::nullopt);
  routes::request("inbox");
  routes::request("lists/7");
  EXPECT_EQ(routes::requested(), "lists/7");
  EXPECT_EQ(routes::requested(), "lists/7");  // requested never clears
  EXPECT_EQ(routes::take(), "lists/7");
  EXPECT_EQ(routes::take(), std::nullopt);
  EXPECT_EQ(routes::requested(), std::nullopt);
}

// The notifier is process-wide and set once: it only records, under its own lock, since later
// tests request routes from many threads.
struct NotifierRecord {
  std::mutex mutex;
  int calls = 0;
  std::optional<std::string> seen;
};

NotifierRecord& record() {
  static NotifierRecord state;
  return state;
}

TEST_F(Routes, NotifierRunsAfterTheLockForNonEmptyRequestsOnly) {
  routes::set_notifier([] {
    auto route = routes::requested();  // reading from inside the notifier must not deadlock
    std::lock_guard lock(record().mutex);
    ++record().calls;
    record().seen = std::move(route);
  });
  routes::set_notifier([] { std::abort(); });  // only the first notifier counts
  const auto snapshot = [] {
    std::lock_guard lock(record().mutex);
    return std::pair(record().calls, record().seen);
  };
  const int before = snapshot().first;

  routes::request("today");
  EXPECT_EQ(snapshot(), std::pair(before + 1, std::optional<std::string>("today")));
  routes::request("kept");
  EXPECT_EQ(snapshot(), std::pair(before + 2, std::optional<std::string>("kept")));
  routes::request("");  // empty: ignored, no notifier
  EXPECT_EQ(snapshot().first, before + 2);
}

TEST_F(Routes, AnEmptyRequestLeavesThePendingRouteUntouched) {
  routes::request("settings");
  routes::request("");
  EXPECT_EQ(routes::requested(), "settings");
}

TEST_F(Routes, RequestsFromManyThreadsLeaveOneWholeRoute) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) routes::request("route/" + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::optional<std::string> route = routes::take();
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->rfind("route/", 0), 0u);
  EXPECT_EQ(route->size(), 7u);
}

}  // namespace
