// Change notification: plain announcements and their path resolution, the sink registry, the
// recorder, authors, the values switches and previews, and the debug form of a record.
#include "model_test_support.hpp"

#include <stdexcept>

using namespace vesk_model;
using namespace vesk_model::testing;
using ::testing::ElementsAre;
using vesk_reactive::Effect;
using vesk_reactive::flush_sync;

// Exercises announcements from the component list down to the sinks, the recorder and the woken
// effects. Tests that check effects clear or count their first runs and call flush_sync before
// looking at the result. The rest look at what sinks and recorders received, in which order and
// under which author. Sinks, authors and switches are state of the thread, so the expected ids and
// counts rely on each test starting from a fresh state.
MODEL_TEST(Announce, EmptyComponentsDoNothing) {
  Recorder recorder;
  int runs = 0;
  Effect effect([&] {
    ++runs;
    track(Path{NodeId::root(), 0});
  });
  announce(std::span<const std::uint64_t>(), "nothing");
  flush_sync();
  EXPECT_TRUE(recorder.changes.empty());
  EXPECT_EQ(runs, 1) << "not even a wake";
}

MODEL_TEST(Announce, PathsResolveToTheDeepestInternedNode) {
  std::vector<std::string> woken;
  // Each returned Effect is discarded at once, so the expectations also depend on the reaction
  // outliving its handle.
  auto watch = [&](Path path, std::string name) {
    return Effect([&woken, path, name] {
      track(path);
      woken.push_back(name);
    });
  };
  watch(Path{NodeId::root(), 5}, "(root, 5)");
  // Drops the entry made by the effect's first run, leaving only real wakes in the list.
  woken.clear();
  announce({5, 6, 7}, "x");  // nothing interned: the walk stops at the first component
  flush_sync();
  EXPECT_THAT(woken, ElementsAre("(root, 5)"));

  // Now the walk can pass 5 and stop at 6. The chain of (store, 6) is itself and then (root, 5),
  // so both effects wake.
  const NodeId store = intern(NodeId::root(), 5);
  watch(Path{store, 6}, "(store, 6)");
  woken.clear();
  announce({5, 6, 7}, "x");  // (root, 5) exists, (store, 6) does not: path (store, 6)
  flush_sync();
  // Compared without order, since the test does not fix the sequence in which woken effects run.
  EXPECT_THAT(woken, ::testing::UnorderedElementsAre("(store, 6)", "(root, 5)"));
}

MODEL_TEST(Announce, SinksGetOneRecordWithTheCurrentAuthor) {
  std::vector<Change> seen;
  install_change_sink([&](const Change& c) { seen.push_back(c); });
  // Plain announcements carry no values, so prior and value stay empty whatever the operation is.
  announce_op({1, 2, 3}, "title", Op::Move);
  with_author("external", [] { announce({1, 2}, "row"); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0].components, ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(seen[0].label, "title");
  EXPECT_EQ(seen[0].op, Op::Move);
  EXPECT_FALSE(seen[0].author);
  EXPECT_FALSE(seen[0].prior);
  EXPECT_FALSE(seen[0].value);
  EXPECT_EQ(seen[1].author, "external");
  // announce without an operation reports a Set.
  EXPECT_EQ(seen[1].op, Op::Set);
}

MODEL_TEST(Sinks, IdsGrowAndRemovalKeepsTheOrder) {
  std::vector<int> calls;
  const SinkId a = install_change_sink([&](const Change&) { calls.push_back(1); });
  const SinkId b = install_change_sink([&](const Change&) { calls.push_back(2); });
  const SinkId c = install_change_sink([&](const Change&) { calls.push_back(3); });
  // Ids start at 1, which holds only if no sink was installed on this thread state before.
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);
  remove_change_sink(2);
  announce({1}, "x");
  EXPECT_THAT(calls, ElementsAre(1, 3));
  // Removing an id twice, or one that was never given out, is ignored and leaves the remaining
  // sinks in order.
  remove_change_sink(2);
  remove_change_sink(77);
  calls.clear();
  announce({1}, "x");
  EXPECT_THAT(calls, ElementsAre(1, 3));
  EXPECT_TRUE(sinks_active());
  remove_change_sink(1);
  remove_change_sink(3);
  EXPECT_FALSE(sinks_active());
}

// The sink list is replaced and never edited, so a running announcement keeps to its own snapshot.
// That also keeps a sink's callable alive while it removes itself.
MODEL_TEST(Sinks, ChangesToTheListDuringARoundTakeEffectInTheNext) {
  std::vector<std::string> calls;
  SinkId self = 0;
  self = install_change_sink([&](const Change&) {
    calls.push_back("self-removing");
    remove_change_sink(self);
    // Installed once only: the sink that adds it is already gone in the second round.
    install_change_sink([&](const Change&) { calls.push_back("late"); });
  });
  install_change_sink([&](const Change&) { calls.push_back("steady"); });
  announce({1}, "x");
  EXPECT_THAT(calls, ElementsAre("self-removing", "steady"));
  calls.clear();
  announce({1}, "x");
  // "late" comes after "steady" because new sinks go to the end of the list.
  EXPECT_THAT(calls, ElementsAre("steady", "late"));
}

MODEL_TEST(Sinks, AFailingSinkStopsTheRound) {
  std::vector<int> calls;
  install_change_sink([&](const Change&) { throw std::runtime_error("sink failed"); });
  install_change_sink([&](const Change&) { calls.push_back(2); });
  // The exception leaves announce itself, so the caller sees it and the second sink is not
  // reached.
  EXPECT_THROW(announce({1}, "x"), std::runtime_error);
  EXPECT_TRUE(calls.empty());
}

MODEL_TEST(Authors, WithAuthorRestoresThePreviousAuthorAlsoOnFailure) {
  EXPECT_EQ(current_author(), std::nullopt);
  with_author("external", [] {
    EXPECT_EQ(current_author(), "external");
    // Nesting returns to the enclosing author, not to none.
    with_author("undo", [] { EXPECT_EQ(current_author(), "undo"); });
    EXPECT_EQ(current_author(), "external");
  });
  EXPECT_THROW(with_author("redo", []() -> int { throw std::runtime_error("inner"); }),
               std::runtime_error);
  // The throwing call must restore the author too, or later changes would be marked "redo".
  EXPECT_EQ(current_author(), std::nullopt);
  EXPECT_EQ(with_author("x", [] { return 5; }), 5);
}

MODEL_TEST(Switches, StandingRequestsCountAndNeverGoBelowZero) {
  EXPECT_FALSE(values_wanted());
  // A surplus release at zero is ignored. The counter is unsigned, so going below zero would wrap
  // and leave values wanted.
  want_values_standing(false);
  EXPECT_FALSE(values_wanted());
  want_values_standing(true);
  want_values_standing(true);
  // A standing request alone is enough, with neither a sink nor a recorder present.
  EXPECT_TRUE(record_capture_active());
  want_values_standing(false);
  EXPECT_TRUE(values_wanted());
  // Two requests need two releases: the count goes 2, 1, 0, and values are wanted until the last
  // step.
  want_values_standing(false);
  EXPECT_FALSE(values_wanted());
  // The scoped switch works without any standing request and ends with the call.
  with_values_wanted([] { EXPECT_TRUE(values_wanted()); });
  EXPECT_FALSE(values_wanted());
}

MODEL_TEST(Recorder, CapturesEveryAnnouncementInOrder) {
  const std::vector<Change> captured = record_changes([] {
    announce({1, 2}, "first");
    announce_op({1}, "second", Op::Delete);
  });
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].label, "first");
  EXPECT_EQ(captured[1].op, Op::Delete);
  // A new recording starts empty and does not repeat what the previous one captured.
  EXPECT_TRUE(record_changes([] {}).empty());
}

MODEL_TEST(Preview, StoreWritesWakeButFeedNobodyWhilePlainAnnouncementsStillDo) {
  Store<Keyed<Item>> store(40);
  // Filled before the recorder exists, so these rows do not show up in its changes.
  store.populate({Item{1, 10}});
  Recorder recorder;
  int runs = 0;
  // Interned by hand so that the effect can track a field below the row.
  const NodeId row = intern(store.node(), 1);
  Effect effect([&] {
    ++runs;
    track(Path{row, field_key("amount")});
  });
  std::vector<Change> recorded;
  with_preview([&] {
    EXPECT_TRUE(previewing());
    recorded = record_changes([&] {
      store.write_field(1, "amount", [](Item& item) { item.amount = 11; });
      store.restructure(1, "replace", Op::Set, [](Keyed<Item>& c) { c.get(1)->amount = 12; });
      // Preview silences only the store's own writes. This announcement must reach both the sink
      // and the recording.
      announce({40, 1}, "plain");
    });
  });
  EXPECT_FALSE(previewing());
  flush_sync();
  // One run from creating the effect and one from the flush after the preview.
  EXPECT_EQ(runs, 2) << "the previewed field write still woke its observer";
  ASSERT_EQ(recorder.changes.size(), 1u);
  EXPECT_EQ(recorder.changes[0].label, "plain");
  ASSERT_EQ(recorded.size(), 1u);
  // Preview hides writes from sinks but does not roll them back: the amount went 10, 11, 12 and
  // stays 12.
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& c) { return c.get(1)->amount; }), 12);
}

TEST(ChangeRecord, DebugFormNeverShowsValues) {
  // The prior value 3 must print as "Some(..)" and the empty one as "None", so row contents do not
  // leak into debug output.
  Change change{{7, 2}, "title", Op::Insert, AnyValue::of(std::size_t{3}), AnyValue(), "undo"};
  EXPECT_EQ(to_string(change),
            "Change { components: [7, 2], label: \"title\", op: Insert, prior: Some(..), value: "
            "None, author: Some(\"undo\") }");
  EXPECT_EQ(fmt::format("{}", Op::Move), "Move");
  EXPECT_EQ(to_string(Op::Set), "Set");
}
