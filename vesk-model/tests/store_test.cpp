// The keyed store: silent loading and removal, announced structural and field writes with their
// captured values, observation of rows, poisoning, and readers on other threads.
#include "model_test_support.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace vesk_model;
using namespace vesk_model::testing;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using vesk_reactive::Effect;
using vesk_reactive::flush_sync;

namespace {

using ItemStore = Store<Keyed<Item>>;

// Gives the handles in row order. The untracked read registers no observer, and like other reads
// it fails on a poisoned store, which the poisoning test relies on.
std::vector<std::uint64_t> keys_of(const ItemStore& store) {
  return store.with_untracked([](const Keyed<Item>& c) { return c.keys(); });
}

// Copies the index out as pairs of handle and position, sorted by handle so that a comparison does
// not depend on the iteration order of the index.
std::vector<std::pair<std::uint64_t, std::size_t>> index_of(const ItemStore& store) {
  return store.with_untracked([](const Keyed<Item>& c) {
    std::vector<std::pair<std::uint64_t, std::size_t>> out(c.positions.begin(), c.positions.end());
    std::sort(out.begin(), out.end());
    return out;
  });
}

using Positions = std::vector<std::pair<std::uint64_t, std::size_t>>;

}  // namespace

MODEL_TEST(Store, PopulateAppendsOrReplacesInPlaceSilently) {
  ItemStore store(1);
  Recorder recorder;
  store.populate({Item{1, 10}, Item{2, 20}, Item{3, 30}});
  EXPECT_EQ(store.version(), 1u);
  // Handle 2 exists, so its row is replaced where it stands, and 4 is appended. The version rises
  // once for each call here, not once for each row: 1 after three rows, 2 after these two.
  store.populate({Item{2, 21}, Item{4, 40}});
  EXPECT_THAT(keys_of(store), ElementsAre(1u, 2u, 3u, 4u));
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& c) { return c.get(2)->amount; }), 21);
  EXPECT_EQ(store.version(), 2u);
  EXPECT_TRUE(recorder.changes.empty()) << "loading announces nothing";
}

MODEL_TEST(Store, PopulateOfAnEmptyStoreKeepsTheFirstPlaceOfARepeatedHandle) {
  ItemStore store(1);
  // A repeated handle keeps its first place but takes its last value. Handle 1 stays at 0 with 11,
  // handle 2 stays at 1 with 22, and handle 3 lands at 2, not 3, because the repeat of 1 takes no
  // place.
  store.populate({Item{1, 10}, Item{2, 20}, Item{1, 11}, Item{3, 30}, Item{2, 22}});
  EXPECT_THAT(keys_of(store), ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(index_of(store), (Positions{{1, 0}, {2, 1}, {3, 2}}));
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& c) { return c.get(1)->amount; }), 11);
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& c) { return c.get(2)->amount; }), 22);
  // Disposal has to empty the index together with the rows. An entry left over from the first load
  // would show up in the next check beside handle 4.
  store.dispose_contents();
  store.populate({Item{4, 40}});
  EXPECT_EQ(index_of(store), (Positions{{4, 0}}));
}

MODEL_TEST(Store, DepopulateRemovesSilentlyAndKeepsTheOrder) {
  ItemStore store(1);
  store.populate({Item{1, 10}, Item{2, 20}, Item{3, 30}});
  Recorder recorder;
  const std::uint64_t v = store.version();
  EXPECT_EQ(store.depopulate_many({}), 0u);
  const std::uint64_t absent[] = {8, 9};
  EXPECT_EQ(store.depopulate_many(absent), 0u);
  EXPECT_EQ(store.version(), v) << "nothing removed, no new version";
  // The repeated handle is removed and counted once. Row 3 then slides from position 2 to 1, and
  // its index entry has to follow.
  const std::uint64_t middle[] = {2, 2};
  EXPECT_EQ(store.depopulate_many(middle), 1u);
  EXPECT_EQ(store.version(), v + 1);
  EXPECT_THAT(keys_of(store), ElementsAre(1u, 3u));
  EXPECT_EQ(index_of(store), (Positions{{1, 0}, {3, 1}}));
  EXPECT_TRUE(recorder.changes.empty());
  // Dropping the contents leaves the version alone, so code that only compares versions does not
  // notice that the rows are gone.
  const std::uint64_t before_dispose = store.version();
  store.dispose_contents();
  EXPECT_EQ(store.version(), before_dispose);
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& c) { return c.len(); }), 0u);
}

MODEL_TEST(Store, RestructureAnnouncesTheRowThenTheStructure) {
  ItemStore store(5);
  Recorder recorder;
  // One structural write makes two changes: first the row under the store key 5, then the
  // structure, with kStructureKey in the place of the row handle. Both carry the same label and
  // op.
  store.restructure(9, "create", Op::Insert, [](Keyed<Item>& c) { c.upsert(Item{9, 1}); });
  ASSERT_EQ(recorder.changes.size(), 2u);
  EXPECT_THAT(recorder.changes[0].components, ElementsAre(5u, 9u));
  EXPECT_THAT(recorder.changes[1].components, ElementsAre(5u, kStructureKey));
  for (const Change& c : recorder.changes) {
    EXPECT_EQ(c.label, "create");
    EXPECT_EQ(c.op, Op::Insert);
    EXPECT_FALSE(c.prior) << "values are not wanted";
    EXPECT_FALSE(c.value);
  }
  EXPECT_EQ(store.version(), 1u);
  // With a ModelId, and for an absent row: the edit runs and the change is announced anyway.
  store.restructure(ModelId<Item>(77), "noop", Op::Delete, [](Keyed<Item>&) {});
  // The empty edit on the absent row 77 added two more changes and a new version, so a structural
  // write is announced by being called, not by what it altered.
  EXPECT_EQ(recorder.changes.size(), 4u);
  EXPECT_EQ(store.version(), 2u);
}

MODEL_TEST(Store, StructuralWritesCaptureValuesWhileAnUndoStackLives) {
  ItemStore store(5);
  store.populate({Item{1, 10}, Item{2, 20}, Item{3, 30}, Item{4, 40}});
  // The stack does not watch this store. Its existence alone makes values wanted, so each
  // structural write below captures a prior and a value.
  UndoStack stack(10);
  Recorder recorder;

  // What is captured depends on the op. Delete records the row and its old position, Insert the
  // new position and the row, Move the two positions, and Set the row before and after.
  store.restructure(3, "delete", Op::Delete, [](Keyed<Item>& c) { c.remove(3); });
  ASSERT_EQ(recorder.changes.size(), 2u);
  const Change& deleted = recorder.changes[0];
  ASSERT_TRUE(deleted.prior.holds<Item>());
  EXPECT_EQ(*deleted.prior.get<Item>(), (Item{3, 30})) << "prior is a copy of the row";
  ASSERT_TRUE(deleted.value.holds<std::size_t>());
  EXPECT_EQ(*deleted.value.get<std::size_t>(), 2u) << "value is its former position";
  EXPECT_FALSE(recorder.changes[1].prior) << "the structure notification carries no values";

  recorder.changes.clear();
  // After the delete the rows are 1, 2, 4. Inserting at 1 gives 1, 6, 2, 4.
  store.restructure(6, "create", Op::Insert, [](Keyed<Item>& c) { c.insert_at(1, Item{6, 60}); });
  EXPECT_EQ(*recorder.changes[0].prior.get<std::size_t>(), 1u);
  EXPECT_EQ(*recorder.changes[0].value.get<Item>(), (Item{6, 60}));

  recorder.changes.clear();
  // Row 1 goes from position 0 to 3, which turns 1, 6, 2, 4 into 6, 2, 4, 1. The replacement that
  // follows keeps this order.
  store.restructure(1, "move", Op::Move, [](Keyed<Item>& c) { c.move_to(1, 3); });
  EXPECT_EQ(*recorder.changes[0].prior.get<std::size_t>(), 0u);
  EXPECT_EQ(*recorder.changes[0].value.get<std::size_t>(), 3u);

  recorder.changes.clear();
  store.restructure(2, "replace", Op::Set, [](Keyed<Item>& c) { *c.get(2) = Item{2, 22}; });
  EXPECT_EQ(*recorder.changes[0].prior.get<Item>(), (Item{2, 20})) << "the row before";
  EXPECT_EQ(*recorder.changes[0].value.get<Item>(), (Item{2, 22})) << "the row after";
  EXPECT_THAT(keys_of(store), ElementsAre(6u, 2u, 4u, 1u));
}

// An edit that shifts rows by hand and says so with `stale` gets its index rebuilt; one that
// leaves the index wrong still gets correct positions in its change.
MODEL_TEST(Store, EditsThatShiftRowsKeepTheIndexRight) {
  ItemStore store(5);
  store.populate({Item{1, 10}, Item{2, 20}, Item{3, 30}});
  // Asks for values without an undo stack, for the duration of the call.
  with_values_wanted([&] {
    Recorder recorder;
    store.restructure(3, "create", Op::Move, [](Keyed<Item>& c) {
      // The rotation turns 1, 2, 3 into 3, 1, 2 without touching the index, so handle 3 moves from
      // position 2 to 0. Setting the stale flag afterwards is what gets the index rebuilt.
      std::rotate(c.rows.begin(), c.rows.begin() + 2, c.rows.end());
      c.stale = true;
    });
    EXPECT_EQ(*recorder.changes[0].prior.get<std::size_t>(), 2u);
    EXPECT_EQ(*recorder.changes[0].value.get<std::size_t>(), 0u);
  });
  EXPECT_EQ(index_of(store), (Positions{{1, 1}, {2, 2}, {3, 0}}));
}

MODEL_TEST(Store, FieldWritesAnnounceOneFieldChange) {
  Store<Keyed<JoinRow>> links(12);
  const std::uint64_t h = Key::pair(100, 200).handle();
  links.populate({JoinRow{100, 200, 1.5}});
  Recorder recorder;

  // No row has this handle, so the edit is not applied and the version stays at the 1 that
  // populate left.
  links.write_field(Key::pair(1, 1).handle(), "position", [](JoinRow& r) { r.position = 9; });
  EXPECT_TRUE(recorder.changes.empty()) << "a missing row: nothing is announced";
  EXPECT_EQ(links.version(), 1u);

  // A field write makes a single change whose path goes one step deeper than a row: store, row
  // handle, field key. It raises the version just as a structural write does.
  links.write_field(h, "position", [](JoinRow& r) { r.position = 2.5; });
  ASSERT_EQ(recorder.changes.size(), 1u) << "the structure is not notified";
  EXPECT_THAT(recorder.changes[0].components, ElementsAre(12u, h, 0xad36d326fca1d74aull));
  EXPECT_EQ(recorder.changes[0].label, "position");
  EXPECT_FALSE(recorder.changes[0].prior) << "values not wanted";
  EXPECT_EQ(links.version(), 2u);

  recorder.changes.clear();
  // With values wanted, the change carries only the field's number before and after, 2.5 and 4,
  // not copies of the whole row.
  with_values_wanted([&] { links.write_field(h, "position", [](JoinRow& r) { r.position = 4; }); });
  EXPECT_EQ(*recorder.changes[0].prior.get<double>(), 2.5);
  EXPECT_EQ(*recorder.changes[0].value.get<double>(), 4.0);
}

MODEL_TEST(Store, ObserversOfRowsFieldsAndStructureAreWoken) {
  Store<Keyed<Bookmark>> bookmarks(3);
  bookmarks.populate({Bookmark{"a", "https://a.example", "A"}});
  const std::uint64_t a = ModelId<Bookmark>("a").handle;
  // The title effect tracks a field below this node, so its observation keeps the node alive for
  // as long as the effect reads it.
  const NodeId row = intern(bookmarks.node(), a);
  std::vector<std::string> runs;
  Effect structure([&] {
    track(Path{bookmarks.node(), kStructureKey});
    runs.push_back("structure");
  });
  Effect title([&] {
    track(Path{row, field_key("title")});
    runs.push_back("title");
  });
  EXPECT_TRUE(bookmarks.is_observed(a)) << "a field of the row is observed";
  EXPECT_FALSE(bookmarks.is_observed(ModelId<Bookmark>("b").handle));
  runs.clear();
  // The title's chain goes through the row and the store, not through the structure key, so the
  // structure observer is left alone.
  bookmarks.write_field(a, "title", [](Bookmark& b) { b.title = "A!"; });
  flush_sync();
  EXPECT_THAT(runs, ElementsAre("title"));
  runs.clear();
  // Adding row b announces b's own path and the structure. The observed title belongs to row a, so
  // its effect does not run.
  bookmarks.restructure(ModelId<Bookmark>("b"), "create", Op::Insert, [](Keyed<Bookmark>& c) {
    c.upsert(Bookmark{"b", "", "B"});
  });
  flush_sync();
  EXPECT_THAT(runs, ElementsAre("structure"));
}

MODEL_TEST(Store, AFailureDuringAWritePoisonsTheStore) {
  ItemStore store(5);
  store.populate({Item{1, 10}});
  // An exception from a reader passes through to the caller and the store stays usable, since a
  // read leaves the contents as they were.
  EXPECT_THROW(store.with_untracked(
                   [](const Keyed<Item>&) -> int { throw std::runtime_error("reader failed"); }),
               std::runtime_error);
  EXPECT_EQ(keys_of(store), std::vector<std::uint64_t>{1}) << "a failed read poisons nothing";
  // The exception from the edit also reaches the caller, but the edit may have stopped halfway.
  // From here on reads, loads (even of an empty list) and field writes fail with a fatal error,
  // while disposal still works.
  EXPECT_THROW(store.restructure(1, "boom", Op::Set,
                                 [](Keyed<Item>&) { throw std::runtime_error("edit failed"); }),
               std::runtime_error);
  EXPECT_THAT([&] { keys_of(store); }, ThrowsMessage<vesk::FatalError>("store poisoned"));
  EXPECT_THAT([&] { store.populate({}); }, ThrowsMessage<vesk::FatalError>("store poisoned"));
  EXPECT_THAT([&] { store.write_field(1, "amount", [](Item&) {}); },
              ThrowsMessage<vesk::FatalError>("store poisoned"));
  store.dispose_contents();  // carries on
}

// Readers on other threads share the lock while the owning thread writes. Each reader checks
// once before the writer starts and then once per change it sees, so the writer is never starved
// and every reader overlaps the writes however the threads are scheduled.
MODEL_TEST(Store, ReadersOnOtherThreadsSeeConsistentContents) {
  ItemStore store(5);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> checks{0};
  std::atomic<int> ready{0};
  for (int t = 0; t < 3; ++t) {
    // The readers hold references to the store and the counters, so they must be joined before
    // this function returns.
    readers.emplace_back([&] {
      bool first = true;
      std::uint64_t seen = 0;
      while (!done.load()) {
        const std::uint64_t version = store.version();
        if (!first && version == seen) {
          std::this_thread::yield();
          continue;
        }
        // The version is taken before the contents are read. A write that lands in between leaves
        // an older number here, which costs at most one extra check and never hides a change.
        seen = version;
        const bool consistent = store.with_untracked([](const Keyed<Item>& c) {
          // Equal sizes plus a correct position for each row mean that the index holds exactly the
          // rows: none missing, none left over.
          if (c.positions.size() != c.rows.size()) return false;
          for (std::size_t i = 0; i < c.rows.size(); ++i) {
            if (c.position_of(c.rows[i].id) != i) return false;
          }
          return true;
        });
        EXPECT_TRUE(consistent);
        checks.fetch_add(1);
        // Each reader counts itself ready once, after its first full check. The writer waits for
        // all three, so the final count of checks cannot be below 3.
        if (first) ready.fetch_add(1);
        first = false;
      }
    });
  }
  while (ready.load() < 3) std::this_thread::yield();
  for (std::uint64_t i = 0; i < 300; ++i) {
    store.restructure(i, "create", Op::Insert, [i](Keyed<Item>& c) {
      // The store holds i rows at this point, so i % 3 is never past the end: 0 in an empty store,
      // 1 with one row, 2 with two. Inserting near the front shifts almost all rows, so the index
      // changes heavily with each write.
      c.insert_at(i % 3, Item{i, 0});
    });
    if (i % 10 == 0) store.write_field(i, "amount", [](Item& item) { item.amount += 1; });
  }
  const std::uint64_t gone[] = {1, 2, 3};
  store.depopulate_many(gone);
  // Set only after the last write. Readers leave their loop at the next test of the flag, and the
  // joins then make the final counts stable.
  done.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_GE(checks.load(), 3);
  // 300 rows were inserted and handles 1, 2 and 3 removed, which leaves 297.
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& c) { return c.len(); }), 297u);
}
