// Pull-to-refresh: pulls and toggle events begin a refresh once, the flag ends it, and the
// support answers.
#include "../piece_fixture.hpp"

#include <vesk_pieces/pullrefresh/pullrefresh.hpp>

#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace vesk_pieces::testing {
namespace {

using vesk_process::Support;
using vesk_reactive::Signal;
using vesk_spec::Event;

// Fixture for a pull-to-refresh wired to one label. The tests drive it from outside with toolkit
// events and watch two results: the flag in refreshing_ and the number of times the action ran.
class PullRefreshTest : public PieceFixture {
 protected:
  // Creates the flag as false and wires the label inside the test's scope, so TearDown disposes of
  // the wiring before the tree goes. The optional is empty until this has run, so a test calls it
  // before reading refreshing_.
  RNode wired(pullrefresh::RefreshAction action) {
    return scope_.enter([&] {
      refreshing_.emplace(false);
      BuildCx cx{root()};
      const RNode node = vesk_core::build::build_piece(Label{"list"}, cx);
      pullrefresh::wire(cx, node, *refreshing_, std::move(action));
      return node;
    });
  }
  void emit(RNode node, Event event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }

  std::optional<Signal<bool>> refreshing_;
};

TEST_F(PullRefreshTest, APullRefreshesOnceUntilTheFlagIsCleared) {
  int runs = 0;
  const RNode node = wired([&] { ++runs; });
  emit(node, Event{Event::Custom{"", "pullrefresh:begin", 0}});
  EXPECT_TRUE(refreshing_->get_untracked());
  EXPECT_EQ(runs, 1);
  // With the flag already true, a second pull, a toggle true and a direct begin() are all ignored.
  // The direct call brings its own action on the same counter, so a run from either side would
  // show as 2.
  emit(node, Event{Event::Custom{"", "pullrefresh:begin", 0}});
  emit(node, Event{Event::Toggled{true}});
  pullrefresh::begin(*refreshing_, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  // Other events change nothing; a toggle false ends the refresh.
  emit(node, Event{Event::Activated{}});
  EXPECT_TRUE(refreshing_->get_untracked());
  emit(node, Event{Event::Toggled{false}});
  EXPECT_FALSE(refreshing_->get_untracked());
  // Any custom event begins, whatever its name; so does a toggle true.
  emit(node, Event{Event::Custom{"x", "stepper:value", 1}});
  EXPECT_EQ(runs, 2);
  // Clearing the signal directly ends the refresh as well as a toggle false does. Without this
  // step the flag would still be true and the next toggle would be ignored.
  refreshing_->set(false);
  emit(node, Event{Event::Toggled{true}});
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(refreshing_->get_untracked());
}

TEST_F(PullRefreshTest, WithoutAnActionAPullOnlySetsTheFlag) {
  // An empty action has to be accepted: the pull still sets the flag, and it stays true because
  // nothing clears it.
  const RNode node = wired({});
  emit(node, Event{Event::Custom{"", "pullrefresh:begin", 0}});
  EXPECT_TRUE(refreshing_->get_untracked());
}

TEST_F(PullRefreshTest, SupportIsNeverUnsupportedAndTheGestureAnswerPassesThrough) {
  const struct {
    Support answer, support;
  } cases[] = {{Support::Native, Support::Native},
               {Support::Emulated, Support::Emulated},
               {Support::Unsupported, Support::Emulated}};
  for (const auto& c : cases) {
    // Both capabilities get the same answer in each row, so only the Unsupported row tells the two
    // functions apart: support() raises it to Emulated, gesture_support() reports it as it is.
    toolkit_->set_capability(vesk_spec::Cap::PullRefresh, c.answer);
    toolkit_->set_capability(vesk_spec::Cap::PullRefreshGesture, c.answer);
    EXPECT_EQ(pullrefresh::support(), c.support);
    EXPECT_EQ(pullrefresh::gesture_support(), c.answer);
  }
}

}  // namespace
}  // namespace vesk_pieces::testing
