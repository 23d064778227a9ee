// The per-thread root and the carriers of the installed tree.
#include "support/tree_fixture.hpp"

#include <vesk_core/menu.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/thread_root.hpp>
#include <vesk_core/tree/cells.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/tree_hook.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace vesk_core::testing {
namespace {

using ::testing::ThrowsMessage;
using vesk_spec::Event;
using vesk_spec::NodeId;

// ThrowsMessage compares the whole text, so both the tree's own carrier and the reactive one must
// use exactly this wording.
constexpr const char* kNoTree = "vesk: no tree installed on this thread";

TEST(TlsRoot, FirstAccessCreatesTheWholeRootAtItsInitialValues) {
  // A new thread is the only place where the root is sure not to exist yet; the test thread may
  // have touched it in an earlier test.
  std::thread([] {
    EXPECT_FALSE(root_alive());
    // Reading any cell creates the root, so asking root_alive is the one check that has to come
    // before this.
    EXPECT_EQ(tree::PUMP_GEN.get(), 0u);
    EXPECT_TRUE(root_alive());
    EXPECT_TRUE(tree::EVENTS.with_shared([](const auto& queue) { return queue.empty(); }));
    EXPECT_FALSE(tree::has_tree());
    EXPECT_TRUE(tree::tree_absent());
    EXPECT_EQ(tree::FOCUSED.get(), std::nullopt);
    EXPECT_EQ(menu::NEXT_ID.get(), 1u);
  }).join();
}

TEST(TlsRoot, ThreadsHaveRootsOfTheirOwn) {
  // Any value other than the initial 0 works here: the second thread must read 0, and its root
  // must leave this 41 alone.
  tree::PUMP_GEN.set(41);
  std::thread([] { EXPECT_EQ(tree::PUMP_GEN.get(), 0u); }).join();
  EXPECT_EQ(tree::PUMP_GEN.get(), 41u);
}

TEST(TlsRoot, AnExclusiveLoanInsideASharedOneFailsAndLeavesTheQueueAsItWas) {
  // Goes straight into the cell and not through enqueue_event, so no pump takes the entry out
  // again.
  tree::EVENTS.with([](auto& queue) { queue.emplace_back(NodeId(7), Event::Activated{}); });
  // The inner loan throws before its callback runs, so clear() is not reached and the one entry is
  // still there.
  EXPECT_THROW(tree::EVENTS.with_shared(
                   [](const auto&) { tree::EVENTS.with([](auto& queue) { queue.clear(); }); }),
               vesk::FatalError);
  EXPECT_EQ(tree::EVENTS.with_shared([](const auto& queue) { return queue.size(); }), 1u);
  // The failed loan ended: the cell can be lent again.
  tree::EVENTS.with([](auto& queue) { queue.clear(); });
}

// Reports from its destructor what the tree looks like at that point of thread exit. The pointers
// start null, so a probe that has not been set up writes nothing.
struct TeardownProbe {
  bool* has_tree = nullptr;
  bool* absent = nullptr;
  ~TeardownProbe() {
    if (has_tree != nullptr) *has_tree = tree::has_tree();
    if (absent != nullptr) *absent = tree::tree_absent();
  }
};

TEST(TlsRoot, AfterTeardownTheTreeReadsAsAbsentInsteadOfStopping) {
  // Both flags start at the opposite of the expected result, so a destructor that did not run
  // would fail the test.
  bool has_tree = true;
  bool absent = false;
  std::thread([&] {
    // Constructed before the root, so destroyed after it.
    thread_local TeardownProbe probe;
    probe.has_tree = &has_tree;
    probe.absent = &absent;
    // The first use of the root on this thread. It must stay below the probe: thread-local objects
    // are destroyed in reverse order of construction, and the probe has to outlast the root.
    tree::PUMP_PENDING.set(false);
  }).join();
  EXPECT_FALSE(has_tree);
  EXPECT_TRUE(absent);
}

struct CountedRoot {
  static inline int destroyed = 0;
  ~CountedRoot() { ++destroyed; }
};

TEST(TlsRoot, ARootIsDestroyedWithItsThreadAndSeenAsTornDownThen) {
  // The counter is static and outlives a run, so it is reset to let the test be repeated.
  CountedRoot::destroyed = 0;
  thread_root::State during_teardown = thread_root::State::NotCreated;
  std::thread([&] {
    struct Probe {
      thread_root::State* seen;
      // Asking for the state must not create the root anew; during thread exit it answers
      // TornDown, which differs from the NotCreated the variable starts with.
      ~Probe() { *seen = thread_root::state<CountedRoot>(); }
    };
    // Constructed before the root, so destroyed after it.
    thread_local Probe probe{&during_teardown};
    thread_root::get<CountedRoot>("torn down");
    EXPECT_EQ(thread_root::state<CountedRoot>(), thread_root::State::Alive);
  }).join();
  EXPECT_EQ(CountedRoot::destroyed, 1);
  EXPECT_EQ(during_teardown, thread_root::State::TornDown);
}

TEST(TreeAccess, WithoutATreeTheCarriersStopOrAnswerNothing) {
  // with_tree treats a missing tree as fatal, while the two conditional carriers return an empty
  // result and skip the callback.
  EXPECT_THAT([] { tree::with_tree([](tree::TreeOps&) {}); },
              ThrowsMessage<vesk::FatalError>(kNoTree));
  bool ran = false;
  EXPECT_FALSE(tree::try_with_tree([&](tree::TreeOps&) { ran = true; }));
  EXPECT_FALSE(tree::with_tree_if_free([&](tree::TreeOps&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_THAT([] { vesk_reactive::with_tree([](vesk_reactive::TreeAccess&) {}); },
              ThrowsMessage<vesk::FatalError>(kNoTree));
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need an installed tree
// have a suite name of their own.
class TreeAccessInstalled : public TreeFixture {};

TEST_F(TreeAccessInstalled, CarriersInsideAnAccessDoNotRunAndHasTreeStaysTrue) {
  bool inner_ran = false;
  // The callback's return value is passed out through with_tree; here it is the child count of the
  // bare root, 0.
  const int answer = tree::with_tree([&](tree::TreeOps& tree) {
    EXPECT_TRUE(tree::has_tree());
    EXPECT_FALSE(tree::tree_absent());
    EXPECT_FALSE(tree::try_with_tree([&](tree::TreeOps&) { inner_ran = true; }));
    EXPECT_FALSE(tree::with_tree_if_free([&](tree::TreeOps&) { inner_ran = true; }));
    // Nested access is refused, not queued. is_mounted needs the tree as well, so it fails in the
    // same way here and works once the access has ended.
    EXPECT_THROW(tree::with_tree([](tree::TreeOps&) {}), vesk::FatalError);
    EXPECT_THROW(tree::is_mounted(), vesk::FatalError);
    return static_cast<int>(tree.child_count(tree.root_node()));
  });
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(inner_ran);
  EXPECT_TRUE(tree::is_mounted());
  EXPECT_EQ(
      tree::try_with_tree([](tree::TreeOps& tree) { return tree.node_exists(tree.root_node()); }),
      std::optional<bool>(true));
}

TEST_F(TreeAccessInstalled, AnEventQueuedDuringAnAccessIsPumpedBeforeTheAccessReturns) {
  const RNode node = native();
  tree_->attach(root(), node);
  std::vector<std::string> order;
  tree_->on_event(node, std::make_shared<const std::function<void(const Event&)>>(
                            [&](const Event&) { order.push_back("handled"); }));
  tree::with_tree([&](tree::TreeOps&) {
    tree::enqueue_event(tree::to_node_id(node), Event::Activated{});
    // Inside an access an event only marks the pump as pending. It runs when the callback is done
    // and before with_tree returns, hence "handled" between the other two entries.
    EXPECT_TRUE(tree::PUMP_PENDING.get());
    order.push_back("callback end");
  });
  order.push_back("returned");
  EXPECT_THAT(order, ::testing::ElementsAre("callback end", "handled", "returned"));
  EXPECT_FALSE(tree::PUMP_PENDING.get());
}

TEST_F(TreeAccessInstalled, InstallingAgainDestroysTheFirstTree) {
  // The tree owns its toolkit, so the destruction of this one shows that the tree holding it is
  // gone.
  struct Sentinel : vesk_testing::RecordingToolkit {
    bool* destroyed;
    explicit Sentinel(bool* flag) : destroyed(flag) {}
    ~Sentinel() override { *destroyed = true; }
  };
  bool first_destroyed = false;
  tree::uninstall_tree();
  install(std::make_unique<Sentinel>(&first_destroyed));
  EXPECT_FALSE(first_destroyed);
  // Installs over an existing tree with no uninstall in between, which is the case under test.
  install(std::make_unique<vesk_testing::RecordingToolkit>());
  EXPECT_TRUE(first_destroyed);
  EXPECT_TRUE(tree::has_tree());
  EXPECT_EQ(tree::with_tree([](tree::TreeOps& tree) { return tree.child_count(tree.root_node()); }),
            0u);
}

TEST_F(TreeAccessInstalled, TheReactiveRuntimeReachesTheInstalledTree) {
  bool reached = false;
  vesk_reactive::with_tree([&](vesk_reactive::TreeAccess& access) {
    // The cast succeeds only if the runtime is handed the tree object itself and not some separate
    // adapter.
    reached = dynamic_cast<tree::TreeOps*>(&access) != nullptr;
  });
  EXPECT_TRUE(reached);
  EXPECT_EQ(tree::capability(vesk_spec::Cap{}), toolkit_->capability(vesk_spec::Cap{}));
}

TEST_F(TreeAccessInstalled, UninstallingEmptiesTheQueueAndForgetsTheObserver) {
  int observed = 0;
  tree::set_event_observer(std::make_shared<const std::function<void(NodeId, const Event&)>>(
      [&](NodeId, const Event&) { ++observed; }));
  // Put in by hand, which bypasses the observer, so the count is still 0 when the last event is
  // sent.
  tree::EVENTS.with([](auto& queue) { queue.emplace_back(NodeId(1), Event::Activated{}); });
  tree::request_pump();
  tree::uninstall_tree();
  EXPECT_TRUE(tree::EVENTS.with_shared([](const auto& queue) { return queue.empty(); }));
  EXPECT_FALSE(tree::has_tree());
  EXPECT_FALSE(tree::PUMP_PENDING.get());
  // Sent after the uninstall: an observer that had survived it would be called here.
  tree::enqueue_event(NodeId::invalid(), Event::LifecycleChanged{});
  EXPECT_EQ(observed, 0);
}

}  // namespace
}  // namespace vesk_core::testing
