// Shield stacks over an element tree on the recording back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/shield.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_spec::Edges;
namespace shield = vesk_core::shield;

using Shield = TreeFixture;

TEST_F(Shield, DismissDisabledIsReactiveAndTokensStartAtOne) {
  std::vector<bool> seen;
  // The effect runs once on creation, before any push, which gives the leading false.
  vesk_reactive::Effect reader([&] { seen.push_back(shield::dismiss_disabled()); });
  const shield::ShieldToken first = shield::push_dismiss_disabled();
  EXPECT_EQ(first, 1u);
  const shield::ShieldToken second = shield::push_dismiss_disabled();
  vesk_reactive::flush_sync();
  // The older token goes first while the newer stays, so the answer remains true: a pop removes
  // its own entry, not the latest one.
  shield::pop_dismiss_disabled(first);
  vesk_reactive::flush_sync();
  shield::pop_dismiss_disabled(42);  // never pushed: nothing changes
  vesk_reactive::flush_sync();
  shield::pop_dismiss_disabled(second);
  vesk_reactive::flush_sync();
  // Repeated true values show that the reader can run again although the answer did not change, so
  // code that reads this must tolerate equal results in a row.
  EXPECT_THAT(seen, ElementsAre(false, true, true, true, false));
}

TEST_F(Shield, DeferralsSendTheirUnionOnEveryChange) {
  const shield::ShieldToken top = shield::push_gesture_deferral(Edges::of(Edges::Top));
  const shield::ShieldToken bottom = shield::push_gesture_deferral(Edges::of(Edges::Bottom));
  EXPECT_EQ(shield::deferred_edges(), Edges::of(Edges::Top | Edges::Bottom));
  shield::pop_gesture_deferral(top);
  shield::pop_gesture_deferral(bottom);
  // A second pop of the same token removes nothing, yet the unchanged union 0 is sent again, hence
  // the two closing zeros.
  shield::pop_gesture_deferral(bottom);
  // Each number is the union as bits: top is 1 and bottom 4, so both give 5, and popping top
  // leaves 4.
  EXPECT_THAT(
      log_of("defer_system_gestures"),
      ElementsAre("defer_system_gestures 1", "defer_system_gestures 5", "defer_system_gestures 4",
                  "defer_system_gestures 0", "defer_system_gestures 0"));
}

TEST_F(Shield, TheStatusBarHidesWhileAnyRequestSaysSo) {
  const shield::ShieldToken hidden = shield::push_status_bar_request(true);
  // This request hides nothing, but the earlier one still does, so the tree is told true a second
  // time. Pushes send even when the result is the same.
  shield::push_status_bar_request(false);
  EXPECT_TRUE(shield::status_bar_hidden());
  shield::set_status_bar_request(hidden, false);
  shield::set_status_bar_request(hidden, false);  // unchanged: the tree is told nothing
  shield::set_status_bar_request(77, true);       // unknown: nothing
  EXPECT_FALSE(shield::status_bar_hidden());
  EXPECT_THAT(log_of("set_status_bar_hidden"),
              ElementsAre("set_status_bar_hidden true", "set_status_bar_hidden true",
                          "set_status_bar_hidden false"));
}

TEST_F(Shield, AChangeWhileTheTreeIsInUseReachesItOnceItIsFree) {
  tree::with_tree([&](tree::TreeOps&) {
    shield::push_gesture_deferral(Edges::of(Edges::Leading));
    shield::push_status_bar_request(true);
    // Inside with_tree the tree is already borrowed, so both changes must wait; they arrive once
    // each after the callback returns.
    EXPECT_THAT(toolkit_->log(), IsEmpty());
  });
  EXPECT_THAT(log_of("defer_system_gestures"), ElementsAre("defer_system_gestures 2"));
  EXPECT_THAT(log_of("set_status_bar_hidden"), ElementsAre("set_status_bar_hidden true"));
}

TEST(ShieldWithoutTree, KeepsItsStacksWithoutTellingAnyone) {
  // A plain test on a fresh thread, without the fixture that sets up a tree. The stacks must still
  // answer queries here.
  vesk_reactive::testing::on_fresh_thread([] {
    const shield::ShieldToken token = shield::push_gesture_deferral(Edges::all());
    shield::push_status_bar_request(true);
    EXPECT_EQ(shield::deferred_edges(), Edges::all());
    EXPECT_TRUE(shield::status_bar_hidden());
    shield::pop_gesture_deferral(token);
    EXPECT_EQ(shield::deferred_edges(), Edges::none());
  });
}

}  // namespace
}  // namespace vesk_core::testing
