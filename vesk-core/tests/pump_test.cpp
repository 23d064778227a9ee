// The event queue and its pump: routing by kind, focus pairing, disabled subtrees, contained
// handler failures and the deferred queue.
#include "support/tree_fixture.hpp"

#include <vesk_core/gesture.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/tree/cells.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using vesk_spec::Event;
using vesk_spec::NodeId;

// The warning is this prefix followed by the message of the failure itself, so tests append the
// text they expect, such as "boom".
constexpr std::string_view kContained =
    "a native event handler panicked and was contained — the app continues, but reactive/UI "
    "state may be inconsistent until the next interaction. Cause: ";

// Handlers write to one shared list, so a single comparison checks both which nodes got an event
// and in what order.
class Pump : public TreeFixture {
 protected:
  // A node under the root whose handler records "<label>:<event position>".
  RNode recording_node(std::string label) {
    // The number recorded is the position of the alternative in the Event variant: Activated gives
    // 0, TextChanged 1 and Submitted 2. Inserting a kind ahead of others shifts the numbers
    // expected throughout these tests.
    const RNode node = native();
    tree_->attach(root(), node);
    tree_->on_event(node, std::make_shared<const std::function<void(const Event&)>>(
                              [this, label](const Event& event) {
                                // The label is copied into the handler, but the list is reached
                                // through this, so the handler must not run after the fixture is
                                // gone.
                                seen_.push_back(label + ":" + std::to_string(event.index()));
                              }));
    return node;
  }
  static NodeId id(RNode node) { return tree::to_node_id(node); }

  std::vector<std::string> seen_;
};

TEST_F(Pump, AnEventQueuedByAHandlerIsHandledLaterInTheSamePump) {
  const RNode a = recording_node("a");
  const RNode b = recording_node("b");
  // This second handler is added to the recording one and does not replace it. They run in the
  // order they were registered, which is why "a:2" comes before "after enqueue".
  tree_->on_event(a, std::make_shared<const std::function<void(const Event&)>>([&](const Event&) {
                    tree::enqueue_event(id(b), Event::Activated{});
                    seen_.push_back("after enqueue");
                  }));
  const std::uint64_t before = tree::pump_generation();
  // No tree access is open here, so enqueue_event pumps before it returns and the results can be
  // checked at once. The event for b, queued in the middle of that, waits until the handlers of a
  // are done.
  tree::enqueue_event(id(a), Event::Submitted{});
  EXPECT_THAT(seen_, ElementsAre("a:2", "after enqueue", "b:0"));
  // One step of the generation means that the event for b was taken in the same pass, not in a new
  // one.
  EXPECT_EQ(tree::pump_generation(), before + 1);
}

TEST_F(Pump, AFlushThatQueuesEventsMakesAnotherPass) {
  const RNode a = recording_node("a");
  vesk_reactive::Signal<int> trigger(0);
  // The signal is captured by copy, and the copies share one value: the route below writes through
  // its own copy and this effect sees it.
  vesk_reactive::Effect effect([&, trigger] {
    if (trigger.get() == 1) tree::enqueue_event(id(a), Event::Activated{});
  });
  // The effect must have run once with 0 before the test starts, because reading the signal is
  // what subscribes it. That run queues nothing.
  vesk_reactive::flush_sync();
  // Written outside any batch: only the pump's flush at the end of its queue runs the effect.
  tree::EventRoutes routes;
  routes.lifecycle = [trigger](vesk_spec::Lifecycle) { trigger.set(1); };
  tree::set_event_routes(std::move(routes));
  const std::uint64_t before = tree::pump_generation();
  // The route sets the signal to 1, the flush at the end of the queue runs the effect, the effect
  // queues Activated for a, and a further pass delivers it as "a:0".
  tree::enqueue_event(NodeId::invalid(), Event::LifecycleChanged{});
  EXPECT_THAT(seen_, ElementsAre("a:0"));
  // A lower bound, since the test needs a second pass but does not care whether more follow.
  EXPECT_GE(tree::pump_generation(), before + 2);
}

TEST_F(Pump, FocusGainedElsewhereIsHandledBeforeTheLossQueuedAheadOfIt) {
  const RNode a = recording_node("a");
  const RNode b = recording_node("b");
  // The open access holds the pump back until both events are queued. Sent one by one outside it,
  // the loss would be delivered before the gain existed and there would be nothing to reorder.
  tree::with_tree([&](tree::TreeOps&) {
    tree::enqueue_event(id(a), Event::FocusChanged{false});
    tree::enqueue_event(id(b), Event::FocusChanged{true});
  });
  EXPECT_THAT(seen_, ElementsAre("b:11", "a:11"));
  // Handling the loss last must not clear the focus that b has just gained.
  EXPECT_EQ(tree::focused_node(), b);
  EXPECT_TRUE(tree_->node_probe(b)->focused);
  EXPECT_FALSE(tree_->node_probe(a)->focused);
}

TEST_F(Pump, DisabledSubtreesSwallowInputButNotAPressRelease) {
  const RNode a = recording_node("a");
  // Disabling the root covers its descendants, so a is affected without being listed itself.
  tree_->disabled_subtrees().insert(root());
  tree::enqueue_event(id(a), Event::Tap{});
  tree::enqueue_event(id(a), Event::Pointer{{}, true});
  tree::enqueue_event(id(a), Event::Hover{{}, vesk_spec::GesturePhase::Changed});
  EXPECT_TRUE(seen_.empty());
  // The ends of an interaction still get through: a handler that saw a press or hover begin before
  // the subtree was disabled would otherwise never learn that it was over. The text change is
  // delivered as well.
  tree::enqueue_event(id(a), Event::Pointer{{}, false});
  tree::enqueue_event(id(a), Event::Hover{{}, vesk_spec::GesturePhase::Ended});
  tree::enqueue_event(id(a), Event::TextChanged{"x"});
  EXPECT_THAT(seen_, ElementsAre("a:17", "a:26", "a:1"));
}

TEST_F(Pump, KindsOwnedByModulesGoToTheirRoutes) {
  const RNode a = recording_node("a");
  std::vector<std::string> routed;
  tree::EventRoutes routes;
  routes.system_back = [&] { routed.push_back("system back"); };
  routes.lifecycle = [&](vesk_spec::Lifecycle) { routed.push_back("lifecycle"); };
  routes.presentation = [&](const Event&) { routed.push_back("presentation"); };
  routes.image = [&](const Event& event) {
    routed.push_back("image " + std::to_string(event.index()));
  };
  tree::set_event_routes(std::move(routes));

  // For this kind the node decides: without one the request goes to the system back route, with
  // one it goes to the handler of that node, recorded as "a:33".
  tree::enqueue_event(NodeId::invalid(), Event::BackRequested{});
  tree::enqueue_event(id(a), Event::BackRequested{});
  // A lifecycle event goes to its route even when it names a node, so a records nothing for it.
  tree::enqueue_event(id(a), Event::LifecycleChanged{vesk_spec::Lifecycle::DidLaunch});
  tree::enqueue_event(NodeId::invalid(), Event::PresentationAnswered{});
  tree::enqueue_event(NodeId::invalid(), Event::ImageEncoded{});
  EXPECT_THAT(routed, ElementsAre("system back", "lifecycle", "presentation", "image 40"));
  EXPECT_THAT(seen_, ElementsAre("a:33"));
}

TEST_F(Pump, MenuActionsRunInABatchAndUnknownIdsWarnOncePerEvent) {
  int runs = 0;
  // The expected warning below spells out id 1, so the test depends on this being the first action
  // registered.
  const std::uint64_t action = menu::register_menu_action([&] { ++runs; });
  EXPECT_EQ(action, 1u);
  tree::enqueue_event(NodeId::invalid(), Event::MenuAction{action});
  EXPECT_EQ(runs, 1);

  // Capturing starts after the successful run, so the list holds only what the forgotten id
  // causes.
  vesk_log::Capture capture;
  menu::forget_action(action);
  tree::enqueue_event(NodeId::invalid(), Event::MenuAction{action});
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("menu action 1 has no handler — the build that registered it was "
                          "disposed and whatever is still wired to it (an app menu, a context "
                          "menu, a nav-bar action) was not updated. The native side needs the NEW "
                          "id."));
}

// A failing handler is contained on its own: the events queued behind it (answers, results,
// lifecycle events, other nodes' input) are still delivered.
TEST_F(Pump, AFailingHandlerIsContainedAndLaterQueuedEventsStillRun) {
  const RNode a = recording_node("a");
  const RNode b = recording_node("b");
  // Added after the recording handler, which therefore still notes "a:0" before this one throws.
  tree_->on_event(a, std::make_shared<const std::function<void(const Event&)>>(
                         [](const Event&) { throw std::runtime_error("boom"); }));
  std::vector<std::string> routed;
  tree::EventRoutes routes;
  routes.lifecycle = [&](vesk_spec::Lifecycle) { routed.push_back("lifecycle"); };
  routes.presentation = [&](const Event&) { routed.push_back("presentation"); };
  tree::set_event_routes(std::move(routes));

  vesk_log::Capture capture;
  // All four events have to be in the queue before the first is handled; otherwise nothing would
  // be waiting behind the failure.
  tree::with_tree([&](tree::TreeOps&) {
    tree::enqueue_event(id(a), Event::Activated{});
    tree::enqueue_event(NodeId::invalid(), Event::PresentationAnswered{});
    tree::enqueue_event(id(b), Event::Activated{});
    tree::enqueue_event(NodeId::invalid(), Event::LifecycleChanged{});
  });
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre(std::string(kContained) + "boom"));
  EXPECT_THAT(seen_, ElementsAre("a:0", "b:0"));
  EXPECT_THAT(routed, ElementsAre("presentation", "lifecycle"));
  // The flag has to be lowered on the failing path too, or the pump would look busy after it had
  // stopped.
  EXPECT_FALSE(tree::PUMP_ACTIVE.get());

  // The pump is usable again.
  tree::enqueue_event(id(b), Event::Submitted{});
  EXPECT_THAT(seen_, ElementsAre("a:0", "b:0", "b:2"));
}

TEST_F(Pump, ANodeEventWithoutATreeIsContained) {
  tree::uninstall_tree();
  vesk_log::Capture capture;
  // Delivery to a node needs the tree. The error from that lookup ends as a warning inside the
  // pump and does not escape from enqueue_event.
  tree::enqueue_event(NodeId(5), Event::Activated{});
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre(std::string(kContained) + "vesk: no tree installed on this thread"));
  // Leaves the fixture with an installed tree again, as it was before the test.
  install(std::make_unique<vesk_testing::RecordingToolkit>());
}

TEST_F(Pump, PostedWorkWaitsWhileTheTreeIsInUse) {
  std::vector<std::string> order;
  tree::with_tree([&](tree::TreeOps&) {
    // The tree is in use, so the job is put off until the callback ends, but it still runs before
    // with_tree returns. The call at 'at once' finds the tree free and runs its job directly.
    tree::run_posted_or_defer([&] { order.push_back("posted"); });
    order.push_back("access");
  });
  tree::run_posted_or_defer([&] { order.push_back("at once"); });
  EXPECT_THAT(order, ElementsAre("access", "posted", "at once"));

  vesk_log::Capture capture;
  // Both jobs are deferred together, so the first one throws while the second is waiting; it is
  // contained by itself and the second still runs.
  tree::with_tree([&](tree::TreeOps&) {
    tree::run_posted_or_defer([] { throw std::runtime_error("bad job"); });
    tree::run_posted_or_defer([&] { order.push_back("next"); });
  });
  EXPECT_EQ(order.back(), "next");
  EXPECT_EQ(capture.count_containing("a posted main-thread task panicked"), 1u);
}

TEST_F(Pump, KeyAndFocusEventsAlsoReachTheWrappersAbove) {
  const RNode wrapper = layout_only();
  tree_->attach(root(), wrapper);
  const RNode field = native();
  tree_->attach(wrapper, field);
  // The labels are string literals here and are turned into owned strings in each capture.
  for (const auto& [node, label] : {std::pair{wrapper, "wrapper"}, std::pair{field, "field"}}) {
    tree_->on_event(node, std::make_shared<const std::function<void(const Event&)>>(
                              [this, label = std::string(label)](const Event& event) {
                                seen_.push_back(label + ":" + std::to_string(event.index()));
                              }));
  }
  // A key event goes to the field first and then up to the wrapper, whereas Activated stops at the
  // node it names.
  tree::enqueue_event(id(field), Event::Key{});
  tree::enqueue_event(id(field), Event::Activated{});
  EXPECT_THAT(seen_, ElementsAre("field:35", "wrapper:35", "field:0"));
}

TEST_F(Pump, TheObserverSeesEachPairBeforeItIsQueuedAndPointerKindsReachTheSignal) {
  std::vector<bool> queued_when_seen;
  tree::set_event_observer(
      std::make_shared<const std::function<void(NodeId, const Event&)>>([&](NodeId, const Event&) {
        // Records whether anything is queued at the moment the observer runs. The expected false
        // shows that the observer comes before the queue, so it can't rely on finding its event
        // there.
        queued_when_seen.push_back(
            !tree::EVENTS.with_shared([](const auto& queue) { return queue.empty(); }));
      }));
  tree::enqueue_event(NodeId::invalid(), Event::PointerKindChanged{vesk_spec::PointerKind::Stylus});
  EXPECT_THAT(queued_when_seen, ElementsAre(false));
  EXPECT_EQ(gesture::pointer_signal().get(), vesk_spec::PointerKind::Stylus);
}

}  // namespace
}  // namespace vesk_core::testing
