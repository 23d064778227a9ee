#include <vesk_process/routes.hpp>

#include <gtest/gtest.h>

#include <atomic>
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

TEST_F(Routes, NotifierRunsAfterTheLockForNonEmptyRequestsOnly) {
  // The notifier is process-wide and set once: it only records, in globals.
  static std::atomic<int> calls{0};
  static std::optional<std::string> seen;
  routes::set_notifier([] {
    ++calls;
    seen = routes::requested();  // reading from inside the notifier must not deadlock
  });
  calls = 0;
  routes::set_notifier([] { calls += 100; });  // only the first notifier counts

  routes::request("today");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "today");

  routes::request("kept");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, "kept");
  routes::request("");
  EXPECT_EQ(calls, 2);  // empty: ignored, no notifier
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
