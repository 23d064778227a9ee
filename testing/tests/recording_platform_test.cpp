/*
 * Drives RecordingPlatform by hand to check its job queue and its clock. Jobs enter through post
 * and post_delayed and wait there until the test calls run_ready, advance_ms or run_until_idle, or
 * until run drains them. The clock is simulated, so deadlines pass without real waiting. run hands
 * the start callback a back end, a root view and a size, then works through the queue until it is
 * empty or the application quits.
 */
#include "vesk_testing/recording_platform.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "vesk_testing/recording_toolkit.hpp"

namespace vesk_testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST(RecordingPlatformTest, PostedJobsRunInPostingOrderWhenDriven) {
  RecordingPlatform platform;
  std::vector<int> order;
  platform.post([&] { order.push_back(1); });
  platform.post([&] {
    order.push_back(2);
    platform.post([&] { order.push_back(4); });  // posted during the run: runs after the others
  });
  platform.post([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());  // nothing runs until the test drives the queue
  // The count of 4 includes the job posted by the second job, so one call goes on until the queue
  // is empty.
  EXPECT_EQ(platform.run_ready(), 4u);
  EXPECT_THAT(order, ElementsAre(1, 2, 3, 4));
}

TEST(RecordingPlatformTest, DelayedJobsRunInDeadlineOrderAsTheClockAdvances) {
  RecordingPlatform platform;
  std::vector<std::pair<int, std::chrono::nanoseconds>> ran;
  // id is captured by value because the returned job outlives this call; ran and platform are
  // shared by reference.
  const auto note = [&](int id) { return [&, id] { ran.emplace_back(id, platform.now()); }; };
  platform.post_delayed(1500, note(1));
  platform.post_delayed(200, note(2));
  platform.post_delayed(200, note(3));
  platform.post(note(4));
  // The undelayed job runs before the clock moves, so it notes 0 and not 199 ms.
  EXPECT_EQ(platform.advance_ms(199), 1u);
  // 199 + 1 = 200 ms reaches two equal deadlines, and the tie is settled by posting order.
  EXPECT_EQ(platform.advance_ms(1), 2u);
  EXPECT_EQ(platform.advance_ms(1299), 0u);  // 1499 ms: not yet
  // The clock goes from 1499 to 1504 ms, yet the job sees 1500: it stops at each deadline on the
  // way.
  EXPECT_EQ(platform.advance_ms(5), 1u);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0], std::make_pair(4, std::chrono::nanoseconds(0)));
  EXPECT_EQ(ran[1], std::make_pair(2, std::chrono::nanoseconds(200ms)));
  EXPECT_EQ(ran[2], std::make_pair(3, std::chrono::nanoseconds(200ms)));
  EXPECT_EQ(ran[3], std::make_pair(1, std::chrono::nanoseconds(1500ms)));  // at its deadline
  EXPECT_EQ(platform.now(), 1504ms);
  EXPECT_EQ(platform.pending(), 0u);
}

TEST(RecordingPlatformTest, PostsFromOtherThreadsReachTheQueue) {
  RecordingPlatform platform;
  int ran = 0;
  // Joining before the checks means both posts are done; the jobs themselves run later on the
  // test's thread, so ran needs no lock.
  std::thread([&] {
    platform.post([&] { ++ran; });
    platform.post_delayed(10, [&] { ++ran; });
  }).join();
  EXPECT_EQ(platform.pending(), 2u);
  EXPECT_EQ(platform.run_until_idle(), 2u);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(platform.now(), 10ms);
}

TEST(RecordingPlatformTest, RunStartsInsideTheLoopAndDrivesTheQueue) {
  RecordingPlatform platform;
  platform.set_locale_hints({"de-CH", "en"});
  auto owned = std::make_unique<RecordingToolkit>();
  // The plain pointer is taken before run receives ownership, and stays valid because the callback
  // moves the back end into kept.
  RecordingToolkit* toolkit = owned.get();
  std::unique_ptr<vesk_spec::Toolkit> kept;
  std::vector<std::string> steps;
  vesk_spec::WindowOptions options;
  options.title = "Planner";
  options.width = 800;
  options.height = 600;

  platform.run(std::move(owned), options,
               [&](std::unique_ptr<vesk_spec::Toolkit> backend, vesk_spec::View root,
                   vesk_geometry::Size size) {
                 steps.push_back("start");
                 EXPECT_TRUE(platform.running());
                 EXPECT_EQ(size, (vesk_geometry::Size{800, 600}));
                 EXPECT_NE(toolkit->window_of(root), nullptr);
                 kept = std::move(backend);
                 platform.post_delayed(800, [&] { steps.push_back("autodrive"); });
                 platform.post([&] { steps.push_back("posted"); });
               });
  EXPECT_THAT(steps, ElementsAre("start", "posted", "autodrive"));
  EXPECT_FALSE(platform.running());
  EXPECT_EQ(platform.now(), 800ms);
  EXPECT_EQ(platform.launch_options()->title, "Planner");
  EXPECT_THAT(platform.locale_hints(), ElementsAre("de-CH", "en"));
}

TEST(RecordingPlatformTest, QuitEndsTheLoop) {
  RecordingPlatform platform;
  int later = 0;
  platform.run(
      std::make_unique<RecordingToolkit>(), vesk_spec::WindowOptions{},
      [&](std::unique_ptr<vesk_spec::Toolkit> backend, vesk_spec::View, vesk_geometry::Size) {
        // A lambda holding a unique_ptr could not be copied; the shared_ptr makes the job copyable
        // and keeps the back end alive until it runs.
        std::shared_ptr<vesk_spec::Toolkit> shared(std::move(backend));
        platform.post([shared] { shared->quit_app(); });
        platform.post_delayed(5000, [&] { ++later; });
      });
  EXPECT_EQ(later, 0);
  // Quitting leaves the 5000 ms job in the queue, not run and not discarded.
  EXPECT_EQ(platform.pending(), 1u);
  EXPECT_EQ(platform.runs(), 1u);
}

}  // namespace
}  // namespace vesk_testing
