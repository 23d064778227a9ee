// Tooltips, touch help and popovers on the recording back end: tooltips set only when their text
// changes, touch help opened by long presses and closed three seconds after the latest one,
// popovers installed open, refused by the toolkit, or outliving the scope that installed them.
#include "support/main_queue.hpp"
#include "support/tree_fixture.hpp"

#include <vesk_pieces/context/popovers.hpp>
#include <vesk_pieces/leaves/label.hpp>

#include <vesk_core/frame.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace context = vesk_pieces::context;
using vesk_core::tree::RNode;
using vesk_reactive::Scope;
using vesk_reactive::Signal;

// Fixture with two separate clocks: frame() delivers toolkit frames, while queue_ moves the
// delayed work that closes touch help. Advancing one does not advance the other.
class Popovers : public vesk_core::testing::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Frame requests are passed on to the test's tree, so work put off to the next frame waits in
    // the toolkit until frame() delivers it.
    vesk_core::frame::install_frame_requester([](RNode window, vesk_spec::FrameCallback callback) {
      return vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
        return tree.request_frame(window, std::move(callback));
      });
    });
    scope_ = Scope::create_child(Scope::root());
  }
  void TearDown() override {
    // The scope goes first, since disposing it may close popovers, and the flush lets that finish
    // while the tree still exists. Only then are the window's frame state and the requester
    // dropped, so that neither carries over into the next test.
    scope_.dispose();
    vesk_reactive::flush_sync();
    vesk_core::frame::forget_window(root());
    vesk_core::frame::install_frame_requester(nullptr);
    TreeFixture::TearDown();
  }
  RNode anchor() {
    const RNode node = native();
    tree_->attach(root(), node);
    return node;
  }
  // Moves the time on by 16 ms, delivers the frame, then flushes so that effects set off by it
  // have run before the test looks.
  void frame() {
    time_ += 0.016;
    toolkit_->deliver_frame({std::nullopt, time_});
    vesk_reactive::flush_sync();
  }
  void long_press(RNode node) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), vesk_spec::Event::LongPress{});
    vesk_reactive::flush_sync();
  }
  std::size_t open_popovers() const { return toolkit_->popovers().size(); }

  vesk_core::testing::MainQueue queue_;
  Scope scope_;
  double time_ = 1;
};

TEST_F(Popovers, ATooltipIsSetOnlyWhenItsTextChanges) {
  const RNode node = anchor();
  const Signal<int> count = Signal<int>::new_in(scope_, 1);
  scope_.enter([&] {
    context::install_tooltip(node, [count] { return count.get() < 10 ? "few" : "many"; });
  });
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("set_tooltip").size(), 1u);
  // 1 and 2 both give "few", so the closure's result is unchanged and the toolkit is not called;
  // 12 gives "many" and is sent.
  count.set(2);
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("set_tooltip").size(), 1u) << "the same text is not set again";
  count.set(12);
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("set_tooltip").size(), 2u);
  // A desktop toolkit gets no touch help.
  frame();
  EXPECT_TRUE(log_of("enable_gesture").empty());
  EXPECT_EQ(toolkit_->pending_frames(), 0u);
}

TEST_F(Popovers, TouchHelpIsAddedOnTheNextFrameOnlyWhereNothingElseUsesTheLongPress) {
  toolkit_->answers().needs_touch_tooltip = true;
  const RNode plain = anchor();
  const RNode with_menu = anchor();
  const RNode pressable = anchor();
  scope_.enter([&] {
    context::install_tooltip(plain, "Help");
    context::install_tooltip(with_menu, "Help");
    context::install_tooltip(pressable, "Help");
  });
  EXPECT_TRUE(log_of("enable_gesture").empty()) << "nothing before the frame";
  // The menu and the gesture are added after the tooltips but before the frame. The choice
  // therefore has to be made at the frame; made at installation, it would miss both.
  tree_->set_context_menu(with_menu, {});
  tree_->enable_gesture(pressable, vesk_spec::GestureKind::LongPress);
  // The line above logs an enable_gesture of its own, which would otherwise be counted with the
  // one from touch help.
  toolkit_->clear_log();
  frame();
  const auto enabled = log_of("enable_gesture");
  ASSERT_EQ(enabled.size(), 1u);
  EXPECT_NE(enabled[0].find(name(plain)), std::string::npos);

  long_press(plain);
  EXPECT_EQ(open_popovers(), 1u);
}

TEST_F(Popovers, TouchHelpStaysOpenThreeSecondsAfterTheLatestLongPress) {
  const RNode node = anchor();
  const Signal<std::string> text = Signal<std::string>::new_in(scope_, "");
  scope_.enter([&] { context::install_touch_help(node, text); });
  long_press(node);
  EXPECT_EQ(open_popovers(), 0u) << "empty text shows nothing";

  text.set("Archive the list");
  long_press(node);
  ASSERT_EQ(open_popovers(), 1u);
  queue_.advance_ms(2000);
  long_press(node);
  // Now 4000 ms after the first press but only 2000 after the second, so the help is still open.
  // The next 1000 ms complete the 3000 counted from the second press.
  queue_.advance_ms(2000);
  vesk_reactive::flush_sync();
  EXPECT_EQ(open_popovers(), 1u) << "the second press restarted the period";
  queue_.advance_ms(1000);
  vesk_reactive::flush_sync();
  EXPECT_EQ(open_popovers(), 0u);

  // A dismissal by the toolkit closes it at once.
  long_press(node);
  ASSERT_EQ(open_popovers(), 1u);
  // The toolkit closes the popover by its content node, with no timer involved. The press after it
  // can open again only if the flag followed the dismissal.
  ASSERT_TRUE(toolkit_->dismiss_popover(toolkit_->popovers()[0].content));
  vesk_reactive::flush_sync();
  long_press(node);
  EXPECT_EQ(open_popovers(), 1u) << "the flag went back to false, so the next press opens again";
}

TEST_F(Popovers, ARefusedPopoverResetsItsFlagAndAPopoverInstalledOpenWaitsForAFrame) {
  const RNode node = anchor();
  // Makes the toolkit refuse to open popovers until the answer is changed back below.
  toolkit_->answers().popovers_open = false;
  const Signal<bool> open = Signal<bool>::new_in(scope_, false);
  scope_.enter([&] {
    context::install_popover(node, open, [] { return vesk_pieces::leaves::label("Hi"); });
  });
  open.set(true);
  vesk_reactive::flush_sync();
  // The flag is read only after the attempt, the queued events and the effects they set off have
  // all run.
  vesk_core::tree::pump_events();
  vesk_reactive::flush_sync();
  EXPECT_FALSE(open.peek());
  EXPECT_EQ(log_of("open_popover").size(), 1u);
  toolkit_->answers().popovers_open = true;
  // The flag was reset to false, so this is a real change and causes a new attempt; the single log
  // entry above shows that a refusal is not retried by itself.
  open.set(true);
  vesk_reactive::flush_sync();
  EXPECT_EQ(open_popovers(), 1u) << "tried again";

  const RNode other = anchor();
  const Signal<bool> already = Signal<bool>::new_in(scope_, true);
  scope_.enter([&] {
    context::install_popover(other, already, [] { return vesk_pieces::leaves::label("Later"); });
  });
  // A flag that is already true opens nothing on a flush. The popover appears with the next frame,
  // as the second one beside the popover opened above.
  vesk_reactive::flush_sync();
  EXPECT_EQ(open_popovers(), 1u) << "not during installation";
  frame();
  EXPECT_EQ(open_popovers(), 2u);
}

TEST_F(Popovers, DisposingTheInstallingScopeClosesAShownPopover) {
  const RNode node = anchor();
  // Only the installation belongs to the inner scope. The flag lives in the outer one, so it
  // outlasts the disposal and can still be set afterwards.
  const Scope inner = Scope::create_child(scope_);
  const Signal<bool> open = Signal<bool>::new_in(scope_, true);
  inner.enter([&] {
    context::install_popover(node, open, [] { return vesk_pieces::leaves::label("Hi"); });
  });
  frame();
  ASSERT_EQ(open_popovers(), 1u);
  inner.dispose();
  vesk_reactive::flush_sync();
  EXPECT_EQ(open_popovers(), 0u);
  EXPECT_EQ(log_of("close_popover").size(), 1u);
  // Clearing the flag after the disposal must not close the popover a second time, so the count
  // stays at 1.
  open.set(false);
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("close_popover").size(), 1u);
}

}  // namespace
