// Reactions: effects, watches, bound properties through the tree hook, and triggers.
#include "test_support.hpp"

#include <cmath>
#include <limits>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;
using ::testing::ThrowsMessage;

namespace {

// A tree interface of the kind the element tree derives from the opaque one.
struct RecordingTree : TreeAccess {
  std::vector<std::pair<TreeNode, std::string>> patches;
};

// The hook keeps a reference to the tree, so the tree must outlive every with_tree() call that can
// still reach this hook.
void install_recording_tree(RecordingTree& tree) {
  install_tree_hook([&tree](FunctionRef<void(TreeAccess&)> callback) { callback(tree); });
}

}  // namespace

REACTIVE_TEST(Effect, RunsOnceAtCreationAndAgainAfterAWrite) {
  Signal<int> a{1};
  std::vector<int> seen;
  Effect effect([&] { seen.push_back(a.get()); });
  EXPECT_EQ(seen, std::vector<int>{1});
  a.set(2);
  EXPECT_EQ(seen, std::vector<int>{1}) << "a write never runs an effect";
  flush_sync();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

REACTIVE_TEST(Effect, FailureOfTheFirstRunPropagatesAndRestoresTheGuards) {
  Scope scope = Scope::child();
  // The first run happens inside the Effect constructor, so its exception leaves through
  // scope.enter(). The checks below confirm that unwinding put back the current scope and the
  // active run.
  EXPECT_THROW(scope.enter([] { Effect e([] { throw std::runtime_error("first run"); }); }),
               std::runtime_error);
  EXPECT_EQ(Scope::current(), Scope::root());
  EXPECT_FALSE(active_run().has_value());
}

REACTIVE_TEST(Effect, DisposedReactionsNeverRunAgain) {
  Signal<int> a{0};
  int runs = 0;
  Scope scope = Scope::child();
  scope.enter([&] {
    Effect e([&] {
      ++runs;
      (void)a.get();
    });
    watch([&] { return a.get(); }, [&](int, int) { ++runs; });
  });
  a.set(1);  // queued, then disposed before the flush
  scope.dispose();
  flush_sync();
  a.set(2);
  flush_sync();
  // The single run is the effect's first one at creation. The watch also read `a` then, but its
  // callback is not called on that run, so it adds nothing.
  EXPECT_EQ(runs, 1);
}

REACTIVE_TEST(Watch, CallsBackFromTheSecondRunWithNewAndPreviousValues) {
  Signal<int> a{1};
  Signal<int> unrelated{0};
  std::vector<std::pair<int, int>> calls;
  NodeKey key = watch([&] { return a.get(); },
                      [&](const int& next, const int& previous) {
                        calls.emplace_back(next, previous);
                        (void)unrelated.get();  // untracked inside the callback
                      });
  EXPECT_TRUE(calls.empty()) << "not called at creation";
  a.set(2);
  flush_sync();
  a.set(2);  // equal values are not compared
  flush_sync();
  unrelated.set(1);
  flush_sync();
  // The second set(2) still calls back, with 2 as both the new and the previous value, while the
  // write to `unrelated` adds no call.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}}));
  EXPECT_EQ(view(key).sources, 1u);
}

REACTIVE_TEST(Bind, AppliesAtCreationThenOnlyWhenTheValueChanges) {
  FakeTree tree;
  install_fake_tree(tree);
  Signal<int> a{1};
  Signal<int> unrelated{0};
  NodeKey key =
      bind([&] { return a.get() / 10; },
           [&](TreeAccess& access, TreeNode node, const int& value) {
             // The cast holds because the installed hook hands out this same FakeTree; under
             // another tree type it would be undefined behavior.
             auto& fake = static_cast<FakeTree&>(access);
             fake.applied.push_back(std::to_string(node.index) + "=" + std::to_string(value));
             (void)unrelated.get();  // reads of the apply step are untracked
           },
           TreeNode{7, 3});
  // Integer division turns 1 into 0, and the first run applies it to node 7.
  EXPECT_EQ(tree.applied, std::vector<std::string>{"7=0"});
  a.set(5);  // computed value stays 0
  flush_sync();
  EXPECT_EQ(tree.applied.size(), 1u);
  // 25 / 10 is 2, which differs from the applied 0, so this run reaches the tree.
  a.set(25);
  flush_sync();
  unrelated.set(1);
  flush_sync();
  EXPECT_EQ(tree.applied, (std::vector<std::string>{"7=0", "7=2"}));
  // One access for each apply: the run that computed 0 again compared the values without taking
  // the tree.
  EXPECT_EQ(tree.accesses, 2);
  EXPECT_EQ(view(key).sources, 1u);
}

REACTIVE_TEST(Bind, SeededBindAppliesOnlyWhatDiffersFromTheSeed) {
  RecordingTree tree;
  install_recording_tree(tree);
  Signal<std::string> title{"Inbox"};
  const auto apply = [](RecordingTree& t, TreeNode node, const std::string& value) {
    t.patches.emplace_back(node, value);  // takes the derived tree type directly
  };
  // The first run computes "Inbox", equal to the seed, so nothing is patched; the binding below is
  // seeded with "Old" and patches at once.
  bind_seeded(
      "Inbox", [&] { return title.get(); }, apply, TreeNode{1, 1});
  EXPECT_TRUE(tree.patches.empty()) << "the node already shows the seed";
  bind_seeded(
      "Old", [&] { return title.get(); }, apply, TreeNode{2, 1});
  ASSERT_EQ(tree.patches.size(), 1u);
  EXPECT_EQ(tree.patches[0].second, "Inbox");
  title.set("Today");
  flush_sync();
  // The one patch from creation plus one from each binding, since both last showed "Inbox" and now
  // compute "Today".
  EXPECT_EQ(tree.patches.size(), 3u);
}

// A change binding compares nothing: the node shows the first value, and every run after that
// applies, even a value equal to the last one (the caller's reads change only with the value).
REACTIVE_TEST(Bind, ChangeBindingAppliesEveryRunAfterTheFirst) {
  RecordingTree tree;
  install_recording_tree(tree);
  Signal<std::string> title{"Inbox"};
  Signal<int> unrelated{0};
  int computed = 0;
  const NodeKey key = bind_changes(
      [&] {
        ++computed;
        return title.get();
      },
      [&](RecordingTree& t, TreeNode node, const std::string& value) {
        (void)unrelated.get();  // reads of the apply step are untracked
        t.patches.emplace_back(node, value);
      },
      TreeNode{4, 1});
  // The first run computes the value, which subscribes the binding to `title`, but skips the apply
  // step.
  EXPECT_EQ(computed, 1);
  EXPECT_TRUE(tree.patches.empty()) << "the node already shows the first value";
  title.set("Today");
  flush_sync();
  title.set("Today");
  flush_sync();
  unrelated.set(1);
  flush_sync();
  // Both writes of "Today" are applied although the second changes nothing; the write to
  // `unrelated` causes no run.
  ASSERT_EQ(tree.patches.size(), 2u);
  EXPECT_EQ(tree.patches[0].first.index, 4u);
  EXPECT_EQ(tree.patches[0].second, "Today");
  EXPECT_EQ(tree.patches[1].second, "Today");
  EXPECT_EQ(view(key).sources, 1u);
}

REACTIVE_TEST(Bind, NaNIsAppliedOnEveryRun) {
  FakeTree tree;
  install_fake_tree(tree);
  Signal<int> kick{0};
  bind(
      [&] {
        (void)kick.get();
        return std::numeric_limits<double>::quiet_NaN();
      },
      [&](TreeAccess&, TreeNode, const double&) { tree.applied.push_back("nan"); }, TreeNode{});
  kick.set(1);
  flush_sync();
  // One apply at creation and one after the kick: NaN differs from the last applied NaN, so the
  // comparison never skips it.
  EXPECT_EQ(tree.applied.size(), 2u);
}

REACTIVE_TEST(Bind, FailedApplyKeepsTheLastValueSoTheNextRunAppliesAgain) {
  FakeTree tree;
  install_fake_tree(tree);
  Signal<int> a{1};
  bool fail = false;
  bind([&] { return a.get() > 0; },
       [&](TreeAccess&, TreeNode, const bool& value) {
         if (fail) throw std::runtime_error("apply failed");
         tree.applied.push_back(value ? "yes" : "no");
       },
       TreeNode{});
  // Creation applied true. The next run computes false but throws while applying it, so true must
  // remain the value that later runs compare against.
  fail = true;
  a.set(0);
  EXPECT_THROW(flush_sync(), std::runtime_error);
  EXPECT_FALSE(tree.taken) << "the tree loan ended on the way out";
  // A failed flush leaves the runtime marked as flushing, and flush_sync() would then return at
  // once as if nested. Recovery has to come before the next write and flush.
  recover_from_panic();
  fail = false;
  a.set(-1);  // still false, but false was never applied
  flush_sync();
  // -1 computes false again. Had the failed run stored false, this run would find no difference
  // and "no" would be missing.
  EXPECT_EQ(tree.applied, (std::vector<std::string>{"yes", "no"}));
}

REACTIVE_TEST(Bind, WithoutATreeTheApplyStepIsFatal) {
  Signal<int> a{1};
  EXPECT_FALSE(has_tree_hook());
  // bind() applies during its first run, so the missing tree is fatal at creation, not at a later
  // flush.
  EXPECT_THAT(
      [&] { bind([&] { return a.get(); }, [](TreeAccess&, TreeNode, const int&) {}, TreeNode{}); },
      ThrowsMessage<vesk::FatalError>("vesk: no tree installed on this thread"));
  FakeTree tree;
  install_fake_tree(tree);
  EXPECT_TRUE(has_tree_hook());
  // An empty hook clears the slot instead of being wrapped, so has_tree_hook() reports false
  // again.
  install_tree_hook(nullptr);
  EXPECT_FALSE(has_tree_hook());
}

REACTIVE_TEST(Trigger, NotifyReRunsCurrentTrackersOnly) {
  CountingScheduler scheduler;
  Trigger trigger;
  Signal<bool> tracking{true};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    // Sources are collected anew on each run, so a run that sees `tracking` as false drops the
    // subscription to the trigger.
    if (tracking.get()) trigger.track();
  });
  trigger.notify();
  trigger.notify();
  EXPECT_EQ(scheduler.count(), 1) << "several notifications in one turn ask once";
  flush_sync();
  EXPECT_EQ(runs, 2);
  tracking.set(false);
  flush_sync();
  trigger.notify();
  flush_sync();
  // Creation, the two merged notifications, and the write to `tracking` make three; the last
  // notify() finds no tracker.
  EXPECT_EQ(runs, 3) << "the reaction stopped tracking the trigger";
}

REACTIVE_TEST(Trigger, DisposedTriggerRecordsOnlyItsOwnSite) {
  CountingScheduler scheduler;
  Scope scope = Scope::child();
  Trigger trigger = scope.enter([] { return Trigger(); });
  scope.dispose();
  int runs = 0;
  Effect effect([&] {
    ++runs;
    trigger.track();
  });
  // Tracking a disposed trigger adds no source, so the notifications below have no effect to queue
  // and ask for no flush.
  EXPECT_EQ(view(effect.key()).sources, 0u);
  trigger.notify();
  trigger.notify();
  // Both notifications concern the same trigger and are recorded as one site.
  EXPECT_EQ(stale_sites(), 1u);
  EXPECT_EQ(scheduler.count(), 0);
  EXPECT_EQ(runs, 1);
}
