// The node interner and observation: interning and freeing nodes, chains, tracking paths from
// reactions, releasing them before the next run, and waking along a path's chain.
#include "model_test_support.hpp"

using namespace vesk_model;
using namespace vesk_model::testing;
using detail::slot_view;
using ::testing::ElementsAre;
using vesk_reactive::Effect;
using vesk_reactive::flush_sync;
using vesk_reactive::Scope;
using vesk_reactive::Signal;

// Interning a parent and key that already have a node gives back the same id, so a parent's child
// count grows only when a node is really created.
MODEL_TEST(Interner, InterningIsIdempotentAndCountsChildrenOnce) {
  const NodeId store = intern(NodeId::root(), 7);
  const NodeId row = intern(store, 1);
  EXPECT_EQ(intern(store, 1), row);
  EXPECT_EQ(slot_view(store).children, 1u);
  EXPECT_EQ(intern(Path{row, 99}), intern(row, 99));
  // The three nodes are the store, the row and the one for key 99, which both forms of intern
  // share. The root is not in the count.
  EXPECT_EQ(interned_nodes(), 3u);
  EXPECT_EQ(slot_view(NodeId::root()).children, 0u) << "the root counts no children";
  EXPECT_TRUE(is_current(NodeId::root()));
  EXPECT_EQ(path_of(row), (Path{store, 1}));
  EXPECT_EQ(lookup(Path{store, 1}), row);
  EXPECT_EQ(lookup(Path{store, 2}), std::nullopt) << "lookup creates nothing";
  EXPECT_EQ(interned_nodes(), 3u);
}

MODEL_TEST(Interner, ChainsAndComponentsWalkUpToTheRoot) {
  const NodeId store = intern(NodeId::root(), 7);
  const NodeId row = intern(store, 1);
  const Path field{row, field_key("position")};
  // A chain runs from the path itself up to the path directly under the root, while components
  // lists the same keys from the root down: 7, 1, then the field.
  EXPECT_THAT(field.chain(), ElementsAre(field, (Path{store, 1}), (Path{NodeId::root(), 7})));
  EXPECT_THAT(field.components(), ElementsAre(7u, 1u, field_key("position")));
  // No node with this id exists on the fresh thread, so the walk cannot go further up and only the
  // path's own key, 9, is left.
  EXPECT_THAT((Path{NodeId{50, 3}, 9}).components(), ElementsAre(9u)) << "stops at a stale node";
}

// One effect per path: observing a path interns nothing by itself, but an observed field keeps
// its row and store nodes alive until the last observer lets go.
MODEL_TEST(Interner, ReleasingTheLastObserverFreesUnusedNodesUpwards) {
  // The first pass leaves the store node unpinned and the second pins it. Each pass uses its own
  // store key, so the two never share a node.
  for (const bool pinned : {false, true}) {
    const std::uint64_t store_key = pinned ? 8 : 7;
    const NodeId store = intern(NodeId::root(), store_key);
    if (pinned) pin(store);
    const NodeId row = intern(store, 1);
    const Path field{row, field_key("title")};
    const Scope scope = Scope::child();
    // The effect's handle ends with the lambda, but the scope keeps the reaction alive until
    // dispose, which is why the path still counts as observed afterwards.
    scope.enter([&] { Effect effect([&] { track(field); }); });
    EXPECT_EQ(observed_paths(), 1u);
    // The observation is counted on the node the path hangs from. The field key gets no node of
    // its own.
    EXPECT_EQ(slot_view(row).observed, 1u);
    scope.dispose();
    EXPECT_EQ(observed_paths(), 0u);
    EXPECT_FALSE(is_current(row)) << "the row node went with its only observed field";
    EXPECT_EQ(path_of(row), Path{}) << "a stale id gives the zero path";
    EXPECT_EQ(is_current(store), pinned) << "a pinned store node stops the cascade";
  }
}

MODEL_TEST(Interner, FreedSlotsAreReusedWithANewGeneration) {
  const NodeId store = intern(NodeId::root(), 7);
  const NodeId row = intern(store, 1);
  const Scope scope = Scope::child();
  scope.enter([&] { Effect effect([&] { track(Path{row, 5}); }); });
  scope.dispose();
  ASSERT_FALSE(is_current(row));
  // Either freed slot may be handed out, so the index can match the old row or the old store. The
  // generation is what keeps the new id different from both.
  const NodeId again = intern(NodeId::root(), 9);
  EXPECT_TRUE(again.index == row.index || again.index == store.index);
  EXPECT_NE(again, row);
  EXPECT_NE(again, store);
  EXPECT_FALSE(is_current(row));
  EXPECT_FALSE(is_current(store));
  // A stale parent is not counted as a parent.
  const NodeId orphan = intern(store, 2);
  // The orphan is a live node, and its path keeps the stale store id exactly as it was passed in.
  EXPECT_TRUE(is_current(orphan));
  EXPECT_EQ(path_of(orphan), (Path{store, 2}));
}

// Readers intern the nodes of their paths on every run: a node nobody uses any more is freed
// between runs, and interning it again gives the current id.
MODEL_TEST(Observe, WakingReachesThePathAndItsPrefixesOnly) {
  auto store_path = [] { return Path{NodeId::root(), 7}; };
  auto row_path = [] { return Path{intern(NodeId::root(), 7), 1}; };
  auto field_path = [](std::string_view name) {
    return Path{intern(intern(NodeId::root(), 7), 1), field_key(name)};
  };
  std::vector<std::string> runs;
  Effect on_store([&] {
    track(store_path());
    runs.push_back("store");
  });
  Effect on_row([&] {
    track(row_path());
    runs.push_back("row");
  });
  Effect on_field([&] {
    track(field_path("title"));
    runs.push_back("field");
  });
  // Creating an effect runs it once, so the log is emptied before the wakes under test.
  runs.clear();
  wake(field_path("title"));
  flush_sync();
  EXPECT_THAT(runs, ::testing::UnorderedElementsAre("store", "row", "field"));
  runs.clear();
  wake(row_path());
  flush_sync();
  EXPECT_THAT(runs, ::testing::UnorderedElementsAre("store", "row"))
      << "observers below the woken path are not notified";
  runs.clear();
  // Nobody observes this field, yet its row and store prefixes are woken. The title observer is a
  // sibling and stays asleep.
  wake(field_path("url"));
  flush_sync();
  EXPECT_THAT(runs, ::testing::UnorderedElementsAre("store", "row"));
  EXPECT_EQ(observed_paths(), 3u);
}

MODEL_TEST(Observe, AReactionRegistersOncePerRunAndReRegistersWhenItReadsAgain) {
  const NodeId store = intern(NodeId::root(), 7);
  const Path path{store, 1};
  Signal<bool> reads{true};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    if (reads.get()) {
      track(path);
      // Reading the same path twice in one run still counts as one observation.
      track(path);
    }
  });
  EXPECT_EQ(observed_paths(), 1u);
  EXPECT_EQ(slot_view(store).observed, 1u);
  wake(path);
  flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(observed_paths(), 1u) << "released before the run, registered again by it";
  reads.set(false);
  flush_sync();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(observed_paths(), 0u) << "a run that no longer reads the path let it go";
  EXPECT_EQ(slot_view(store).observed, 0u);
  // The third run did not track the path, so this wake finds no observer and the run count stays
  // at 3.
  wake(path);
  flush_sync();
  EXPECT_EQ(runs, 3);
}

MODEL_TEST(Observe, TrackOutsideAReactionAndUnknownReleasesDoNothing) {
  track(Path{NodeId::root(), 3});
  EXPECT_EQ(observed_paths(), 0u);
  EXPECT_FALSE(release(Path{NodeId::root(), 3}, vesk_reactive::NodeKey{1, 1}));
  const Path path{NodeId::root(), 4};
  Effect effect([&] { track(path); });
  EXPECT_FALSE(release(path, vesk_reactive::NodeKey{999, 1})) << "a reaction that never read it";
  // Release needs both the path and the key of a reaction that reads it. It drops the observation
  // even though the effect itself is still alive.
  EXPECT_TRUE(release(path, effect.key()));
  EXPECT_EQ(observed_paths(), 0u);
}
