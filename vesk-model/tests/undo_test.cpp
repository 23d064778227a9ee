// The undo stack: units per turn and per group, the limit, labels and signals, replays of every
// kind of change through the watched stores, checkpoints, context and the stack's lifetime.
#include "model_test_support.hpp"

using namespace vesk_model;
using namespace vesk_model::testing;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using vesk_reactive::flush_sync;

namespace {

using ItemStore = Store<Keyed<Item>>;

std::vector<std::uint64_t> undo_keys_of(const ItemStore& store) {
  return store.with_untracked([](const Keyed<Item>& c) { return c.keys(); });
}
// The row must be present, because the result of the lookup is dereferenced without a test.
std::int64_t amount_of(const ItemStore& store, std::uint64_t id) {
  return store.with_untracked([&](const Keyed<Item>& c) { return c.get(id)->amount; });
}
// The label is also the name of the field being written. Item::read_field knows only "amount" and
// gives an empty value for other names, so the default suits writes that are meant to be undone.
void set_amount(ItemStore& store, std::uint64_t id, std::int64_t amount,
                std::string_view label = "amount") {
  store.write_field(id, label, [&](Item& item) { item.amount = amount; });
}

// A store of three items watched by a fresh stack.
struct Fixture {
  ItemStore store{21};
  // Declared after the store, so the stack is destroyed before the store it watches.
  UndoStack stack{10};
  Fixture() {
    store.populate({Item{1, 10}, Item{2, 20}, Item{3, 30}});
    stack.watch(store);
  }
};

}  // namespace

MODEL_TEST(Undo, FieldWritesOfOneTurnFormOneUnit) {
  Fixture f;
  set_amount(f.store, 1, 11);
  set_amount(f.store, 2, 21);
  set_amount(f.store, 1, 12);
  // Changes wait as pending until the turn ends, and only then become a unit.
  EXPECT_EQ(f.stack.pending_changes(), 3u);
  end_turn();
  EXPECT_EQ(f.stack.undo_depth(), 1u);
  EXPECT_TRUE(f.stack.can_undo().get_untracked());
  EXPECT_EQ(f.stack.undo_label().get_untracked(), "Amount");
  // The replay runs backwards: row 1 from 12 to 11, row 2 from 21 to 20, row 1 from 11 to 10.
  // Running it forwards would leave row 1 at 11.
  EXPECT_TRUE(f.stack.undo());
  EXPECT_EQ(amount_of(f.store, 1), 10) << "reverted newest first, back to the first prior";
  EXPECT_EQ(amount_of(f.store, 2), 20);
  EXPECT_FALSE(f.stack.can_undo().get_untracked());
  EXPECT_TRUE(f.stack.can_redo().get_untracked());
  EXPECT_EQ(f.stack.redo_label().get_untracked(), "Amount");
  // Redo replays in the recorded order, so row 1 passes through 11 and ends at 12.
  EXPECT_TRUE(f.stack.redo());
  EXPECT_EQ(amount_of(f.store, 1), 12);
  EXPECT_EQ(amount_of(f.store, 2), 21);
  EXPECT_FALSE(f.stack.redo());
}

MODEL_TEST(Undo, ALimitOfZeroKeepsOneUnit) {
  ItemStore store(21);
  store.populate({Item{1, 10}});
  UndoStack stack(0);
  stack.watch(store);
  EXPECT_EQ(stack.limit(), 1u);
  set_amount(store, 1, 11);
  end_turn();
  // The limit is raised from 0 to 1, so sealing this unit pushes out the one from 10 to 11. Undo
  // can go back to 11 but not to 10.
  set_amount(store, 1, 12);
  end_turn();
  EXPECT_EQ(stack.undo_depth(), 1u);
  EXPECT_TRUE(stack.undo());
  EXPECT_EQ(amount_of(store, 1), 11) << "only the newer unit was kept";
  EXPECT_FALSE(stack.undo());
}

MODEL_TEST(Undo, UndoSealsTheCurrentTurnFirstAndNewHistoryClearsRedo) {
  Fixture f;
  set_amount(f.store, 1, 11);
  end_turn();
  set_amount(f.store, 2, 21);  // same turn as the undo
  // The write to row 2 is still pending, so undo first seals it as a unit of its own and then
  // reverts that unit, not the earlier one.
  EXPECT_TRUE(f.stack.undo());
  EXPECT_EQ(amount_of(f.store, 2), 20);
  EXPECT_EQ(amount_of(f.store, 1), 11) << "the earlier unit stays";
  EXPECT_EQ(f.stack.redo_depth(), 1u);
  // A new recorded change makes the undone unit unreachable, so the redo side, its signal and its
  // label are all emptied.
  set_amount(f.store, 3, 31);
  end_turn();
  EXPECT_EQ(f.stack.redo_depth(), 0u);
  EXPECT_FALSE(f.stack.can_redo().get_untracked());
  EXPECT_EQ(f.stack.redo_label().get_untracked(), "");
}

MODEL_TEST(Undo, ChangesWithAnAuthorAndReplaysAreNotRecorded) {
  Fixture f;
  Recorder recorder;
  // The author mark keeps this write out of the history. The next write has none and is recorded.
  with_author("external", [&] { set_amount(f.store, 1, 11); });
  end_turn();
  EXPECT_EQ(f.stack.undo_depth(), 0u);
  set_amount(f.store, 1, 12);
  end_turn();
  recorder.changes.clear();
  ASSERT_TRUE(f.stack.undo());
  ASSERT_EQ(recorder.changes.size(), 1u) << "replays reach the other sinks";
  EXPECT_EQ(recorder.changes[0].author, "undo");
  EXPECT_EQ(recorder.changes[0].label, "amount");
  // Ending the turn gives a wrongly recorded replay the chance to turn into a unit, so the depth
  // check after it means something.
  end_turn();
  EXPECT_EQ(f.stack.undo_depth(), 0u) << "the replay did not become history";
  ASSERT_TRUE(f.stack.redo());
  EXPECT_EQ(recorder.changes.back().author, "redo");
}

MODEL_TEST(Undo, GroupsSpanTurnsAndBlockUndo) {
  Fixture f;
  set_amount(f.store, 3, 31);  // before the group: a unit of its own
  {
    // Opening the group seals the pending write to row 3 first, which is why two units exist at
    // the end. The group then stays open across turn ends until its handle leaves the block.
    UndoGroup group = f.stack.begin_group("bulk_edit");
    set_amount(f.store, 1, 11);
    end_turn();
    {
      // A nested group joins the outer one: its label is not used, and its end does not close the
      // unit.
      UndoGroup inner = f.stack.begin_group("ignored");
      set_amount(f.store, 2, 21);
    }
    end_turn();
    EXPECT_FALSE(f.stack.undo()) << "refused while a group is open";
    EXPECT_FALSE(f.stack.redo());
    EXPECT_EQ(amount_of(f.store, 1), 11);
  }
  EXPECT_EQ(f.stack.undo_depth(), 2u);
  EXPECT_EQ(f.stack.undo_label().get_untracked(), "Bulk edit");
  // Both writes come back together although they were made in different turns. Row 3 keeps 31
  // because it belongs to the unit below.
  EXPECT_TRUE(f.stack.undo());
  EXPECT_EQ(amount_of(f.store, 1), 10);
  EXPECT_EQ(amount_of(f.store, 2), 20);
  EXPECT_EQ(amount_of(f.store, 3), 31);
  EXPECT_EQ(f.stack.undo_label().get_untracked(), "Amount");
}

MODEL_TEST(Undo, StoreWideChangesClearAndStructureNotificationsAlone) {
  Fixture f;
  set_amount(f.store, 1, 11);
  end_turn();
  ASSERT_EQ(f.stack.undo_depth(), 1u);
  // The number of components decides the effect. Two with the structure key record nothing, while
  // the store key alone means that anything in the store may have changed, so recorded units no
  // longer fit it.
  announce({21, kStructureKey}, "order");
  end_turn();
  EXPECT_EQ(f.stack.undo_depth(), 1u) << "a structure notification alone makes no unit";
  announce({99}, "other store");
  EXPECT_EQ(f.stack.undo_depth(), 1u) << "stores that are not watched are ignored";
  // The history is cleared at once, without waiting for the end of the turn.
  announce({21}, "reload");
  EXPECT_EQ(f.stack.undo_depth(), 0u) << "a change of the whole store clears the history";
  EXPECT_FALSE(f.stack.can_undo().get_untracked());
}

MODEL_TEST(Undo, InsertsUndoAndRedoAtTheirPosition) {
  Fixture f;
  // The insert is recorded with position 1 and the row itself. Undo removes the row, and redo puts
  // the same row back between 1 and 2.
  f.store.restructure(7, "create", Op::Insert, [](Keyed<Item>& c) { c.insert_at(1, Item{7, 70}); });
  end_turn();
  EXPECT_EQ(f.stack.undo_label().get_untracked(), "Create");
  ASSERT_TRUE(f.stack.undo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(1u, 2u, 3u));
  ASSERT_TRUE(f.stack.redo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(1u, 7u, 2u, 3u));
  ASSERT_TRUE(f.stack.undo());
  // The store shrank meanwhile: the recorded position is now beyond the end.
  const std::uint64_t others[] = {2, 3};
  // Only row 1 is left, so redo at position 1 places row 7 right behind it. The removal is silent
  // and leaves the redo unit in place.
  f.store.depopulate_many(others);
  ASSERT_TRUE(f.stack.redo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(1u, 7u));
  // With row 1 gone as well, undo empties the store. Position 1 is then past the end of an empty
  // store, and redo has to settle for the last place instead of failing.
  f.store.depopulate_many(std::vector<std::uint64_t>{1});
  ASSERT_TRUE(f.stack.undo());
  ASSERT_TRUE(f.stack.redo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(7u)) << "appended at the end";
}

MODEL_TEST(Undo, DeletesAndMovesRevertToTheirPositions) {
  Fixture f;
  f.store.restructure(2, "delete", Op::Delete, [](Keyed<Item>& c) { c.remove(2); });
  end_turn();
  // After the delete the rows are 1, 3, and the move makes them 3, 1. Recorded positions fit only
  // the state they were taken in, so the move must be reverted before the delete. Putting row 2
  // back at 1 first would give 3, 2, 1.
  f.store.restructure(1, "move", Op::Move, [](Keyed<Item>& c) { c.move_to(1, 1); });
  end_turn();
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(3u, 1u));
  ASSERT_TRUE(f.stack.undo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(1u, 3u)) << "moved back to 0";
  ASSERT_TRUE(f.stack.undo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(1u, 2u, 3u)) << "the deleted row is back in place";
  EXPECT_EQ(amount_of(f.store, 2), 20);
  ASSERT_TRUE(f.stack.redo());
  ASSERT_TRUE(f.stack.redo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(3u, 1u));
}

MODEL_TEST(Undo, MovingFromZeroToTwoUndoesBackToZero) {
  Fixture f;
  // The target is the position the row has afterwards: 1, 2, 3 becomes 2, 3, 1 with row 1 at 2.
  // Undo uses the recorded 0 in the same way.
  f.store.restructure(1, "move", Op::Move, [](Keyed<Item>& c) { c.move_to(1, 2); });
  end_turn();
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(2u, 3u, 1u));
  ASSERT_TRUE(f.stack.undo());
  EXPECT_THAT(undo_keys_of(f.store), ElementsAre(1u, 2u, 3u));
}

// A whole-row replacement is recorded with the rows before and after, so undo restores the old
// row and redo the new one, instead of consuming a unit that changes nothing.
MODEL_TEST(Undo, WholeRowReplacementsUndoAndRedo) {
  Fixture f;
  f.store.restructure(2, "replace", Op::Set, [](Keyed<Item>& c) { *c.get(2) = Item{2, 99}; });
  end_turn();
  ASSERT_EQ(f.stack.undo_depth(), 1u);
  ASSERT_TRUE(f.stack.undo());
  EXPECT_EQ(amount_of(f.store, 2), 20);
  ASSERT_TRUE(f.stack.redo());
  EXPECT_EQ(amount_of(f.store, 2), 99);

  // A Set that found no row has nothing to restore: no unit is made for it.
  f.store.restructure(42, "replace", Op::Set, [](Keyed<Item>&) {});
  // This announcement names a row but carries no values, so there is nothing to replay and it does
  // not even stay pending.
  announce({21, 1}, "plain row announcement");
  end_turn();
  EXPECT_EQ(f.stack.undo_depth(), 1u);
  EXPECT_EQ(f.stack.pending_changes(), 0u);
}

MODEL_TEST(Undo, RefusedReplaysAreSkippedAndTheUnitStillMoves) {
  Fixture f;
  set_amount(f.store, 3, 31);
  end_turn();
  f.store.depopulate_many(std::vector<std::uint64_t>{3});  // the row is gone
  // The write back to row 3 finds no row and is skipped. Undo still reports success and moves the
  // unit to the redo side, so one lost row cannot block the units below it.
  EXPECT_TRUE(f.stack.undo());
  EXPECT_EQ(f.stack.redo_depth(), 1u);
  EXPECT_TRUE(f.stack.redo());
  EXPECT_EQ(f.stack.undo_depth(), 1u);
}

MODEL_TEST(Undo, LabelsFollowTheLabeller) {
  struct Case {
    std::string_view label;
    std::string shown;
  };
  for (const Case& c :
       {Case{"position", "Position"}, Case{"due_date", "Due date"}, Case{"re-order", "Re order"},
        Case{"Title", "Title"}, Case{"4ever", "4ever"}, Case{"", ""}}) {
    // The first letter is raised and both the underscore and the hyphen become spaces, so
    // "re-order" gives "Re order". A leading digit and an empty label pass through unchanged.
    EXPECT_EQ(default_labeller(c.label), c.shown) << c.label;
  }
  Store<Keyed<JoinRow>> links(30);
  links.populate({JoinRow{1, 2, 0.5}});
  UndoStack stack(5);
  stack.watch(links);
  links.write_field(Key::pair(1, 2).handle(), "position", [](JoinRow& r) { r.position = 1.5; });
  end_turn();
  EXPECT_EQ(stack.undo_label().get_untracked(), "Position");
  // The labeller gets the raw label "position", not the shown "Position", and the label of the
  // existing unit is worked out again at once.
  stack.set_labeller([](std::string_view label) { return "Undo " + std::string(label); });
  EXPECT_EQ(stack.undo_label().get_untracked(), "Undo position");
  ASSERT_TRUE(stack.undo());
  EXPECT_EQ(links.with_untracked([](const auto& c) { return c.rows[0].position; }), 0.5);
}

MODEL_TEST(Undo, CheckpointsRestoreTheHistory) {
  Fixture f;
  set_amount(f.store, 1, 11);
  end_turn();
  // The checkpoint holds one undo unit and nothing to redo. The later unit and its undo must leave
  // this saved copy untouched.
  const UndoCheckpoint saved = f.stack.checkpoint();
  set_amount(f.store, 2, 21);
  end_turn();
  ASSERT_TRUE(f.stack.undo());
  EXPECT_EQ(f.stack.redo_depth(), 1u);
  // The undo above already put row 2 back to 20, so the rows agree with the history being
  // restored.
  f.stack.restore_checkpoint(saved);
  EXPECT_EQ(f.stack.undo_depth(), 1u);
  EXPECT_EQ(f.stack.redo_depth(), 0u);
  EXPECT_FALSE(f.stack.can_redo().get_untracked());
  f.stack.clear();
  EXPECT_FALSE(f.stack.can_undo().get_untracked());
  EXPECT_EQ(f.stack.undo_label().get_untracked(), "");
}

MODEL_TEST(Undo, ContextIsCapturedWithUnitsAndRestoredAfterReplays) {
  Fixture f;
  int selection = 1;
  std::vector<int> restored;
  // The hook has three parts: a function that captures the context, one that applies it, and the
  // context that counts as current before the first unit, here 0.
  f.stack.set_context_hook(
      ContextHook{[&] { return AnyValue::of(selection); },
                  [&](const AnyValue& v) { restored.push_back(*v.get<int>()); }, AnyValue::of(0)});
  set_amount(f.store, 1, 11);
  end_turn();  // captured with selection 1
  selection = 2;
  set_amount(f.store, 2, 21);
  end_turn();  // captured with selection 2
  f.stack.undo();
  f.stack.undo();
  f.stack.redo();
  // Undoing the second unit applies the context of the unit below it, 1. Undoing the first finds
  // no unit below and applies the initial 0. Redoing the first applies its own, 1.
  EXPECT_THAT(restored, ElementsAre(1, 0, 1));
}

MODEL_TEST(Undo, SignalsAreSetOnlyWhenTheyChange) {
  Fixture f;
  int runs = 0;
  vesk_reactive::Effect effect([&] {
    ++runs;
    (void)f.stack.can_undo().get();
    (void)f.stack.undo_label().get();
  });
  set_amount(f.store, 1, 11);
  end_turn();
  flush_sync();
  // One run comes from creating the effect and one from the first unit, although that unit changed
  // both signals. The second unit leaves both values as they were, so no further run follows.
  EXPECT_EQ(runs, 2);
  set_amount(f.store, 1, 12);
  end_turn();
  flush_sync();
  EXPECT_EQ(runs, 2) << "still undoable, same label";
}

MODEL_TEST(Undo, UndoFromInsideAReplayIsFatal) {
  Fixture f;
  set_amount(f.store, 1, 11);
  end_turn();
  // A copy is another handle to the same stack, so the call from the sink reaches the stack that
  // is replaying.
  UndoStack stack = f.stack;
  const SinkId sink = install_change_sink([stack](const Change& c) mutable {
    if (c.author == std::string_view("undo")) stack.undo();
  });
  EXPECT_THAT([&] { f.stack.undo(); },
              ThrowsMessage<vesk::FatalError>(
                  "vesk-model: the undo stack is already replaying (undo or redo was called "
                  "from inside a replay)"));
  // The sink has to go before the next undo, since it would call undo again from inside that
  // replay too. Its captured handle would also keep the stack alive.
  remove_change_sink(sink);
  EXPECT_EQ(current_author(), std::nullopt) << "the author was restored on the way out";
  set_amount(f.store, 2, 21);
  end_turn();
  EXPECT_TRUE(f.stack.undo()) << "the stack is usable again";
}

// The last handle going away removes the sink, takes back the request for values and releases
// the scope that holds the stack's signals.
MODEL_TEST(Undo, DroppingTheStackReleasesItsSinkValuesAndScope) {
  // Declared outside the block so that the handle outlives the stack and can show whether the
  // signal behind it still exists.
  vesk_reactive::Signal<bool> can_undo{false};
  {
    UndoStack stack(3);
    // Two handles share one stack, so values and sinks are given up only after both have gone at
    // the end of the block.
    UndoStack copy = stack;
    can_undo = stack.can_undo();
    EXPECT_TRUE(values_wanted());
    EXPECT_TRUE(sinks_active());
    EXPECT_TRUE(can_undo.try_with([](bool) {}));
  }
  EXPECT_FALSE(values_wanted());
  EXPECT_FALSE(sinks_active());
  EXPECT_FALSE(can_undo.try_with([](bool) {})) << "the signals were disposed with the scope";
  end_turn();  // the stack's end-of-turn hook outlives it and does nothing
}
