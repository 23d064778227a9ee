// The runtime itself: access, keys, dependency tracking, marking and memos.
#include "test_support.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

REACTIVE_TEST(Runtime, ReentryIsFatalAndTheRuntimeStaysUsable) {
  Signal<int> a{1};
  EXPECT_THAT([&] { a.update([&](int&) { (void)a.get_untracked(); }); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("vesk-reactive: the reactive runtime is "
                                                        "already in use")));
  EXPECT_THAT([&] { with_rt([&](Runtime&) { Signal<int> b{2}; }); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("already in use")));
  // A tracked read copied out at once (the path that does not take the runtime) checks as well.
  EXPECT_THAT([&] { a.update([&](int&) { (void)a.get(); }); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("already in use")));
  // The failed accesses released the runtime on their way out.
  a.set(5);
  EXPECT_EQ(a.get(), 5);
}

// The same inside a running reaction, at a read its last run made at that place: the write that
// holds the runtime leaves the read no inline path through the reaction's links, which would
// count the read for the reaction unchecked.
REACTIVE_TEST(Runtime, ReentryInsideARunningReactionIsFatalAndRecoverable) {
  Signal<int> a{1};
  Signal<int> b{1};
  Signal<int> other{0};
  bool reenter = false;
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)b.get();
    if (reenter) other.update([&](int&) { (void)a.get(); });  // where the last run read `a`
    (void)a.get();
  });
  reenter = true;
  b.set(2);
  EXPECT_THAT([] { flush_sync(); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("already in use")));
  recover_from_panic();
  // The failed run kept what it read before the failure.
  EXPECT_EQ(view(effect.key()).sources, 1u);
  reenter = false;
  b.set(3);
  flush_sync();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(view(effect.key()).sources, 2u);
}

REACTIVE_TEST(Runtime, KeysOfRemovedNodesNeverNameTheirSlotsNextOccupant) {
  Scope scope = Scope::child();
  Signal<int> old = scope.enter([] { return Signal<int>{1}; });
  scope.dispose();
  Signal<int> fresh{2};  // reuses the freed slot
  EXPECT_EQ(fresh.key().index, old.key().index);
  EXPECT_NE(fresh.key().version, old.key().version);
  EXPECT_FALSE(old.try_with([](int v) { return v; }).has_value());
  EXPECT_EQ(fresh.get(), 2);
  EXPECT_TRUE(NodeKey{}.is_null());
  EXPECT_FALSE(view(NodeKey{}).exists);
}

// Counts live instances, to see that the slot table constructs and destroys each entry once.
struct Counted {
  static inline int live = 0;
  int value;
  explicit Counted(int v) : value(v) { ++live; }
  Counted(Counted&& other) noexcept : value(other.value) { ++live; }
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};

TEST(SlotTable, EntriesStartACacheLineLiveOnceAndGoWithTheirSlotOrTheTable) {
  {
    SlotTable<Counted, NodeKey> table;
    const NodeKey a = table.insert(Counted(1));
    const NodeKey b = table.insert(Counted(2));
    EXPECT_EQ(Counted::live, 2);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.get(a)) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.get(b)) % 64, 0u);
    const Counted taken = table.take(a);
    EXPECT_EQ(taken.value, 1);
    EXPECT_EQ(Counted::live, 2);  // `taken` and b
    EXPECT_EQ(table.get(a), nullptr);
    const NodeKey c = table.insert(Counted(3));  // the freed slot again, under a new version
    EXPECT_EQ(c.index, a.index);
    EXPECT_EQ(table.get(a), nullptr);
    EXPECT_EQ(table.get(c)->value, 3);
    std::vector<int> seen;
    table.for_each([&](NodeKey key, Counted& entry) {
      EXPECT_EQ(table.get(key), &entry);
      seen.push_back(entry.value);
    });
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(Counted::live, 3);
  }
  EXPECT_EQ(Counted::live, 0);
}

// The inline lookups compare a key with its slot's key word: only the key of the entry there
// matches, never a key of an earlier occupant, one with the version the free slot has, nor the
// null key; wherever `get` finds an entry, so do they.
TEST(SlotTable, TheSlotKeyWordMatchesOnlyTheKeyOfTheEntryThere) {
  using Table = SlotTable<Counted, NodeKey>;
  const auto slot_of = [](Table& table, NodeKey key) {
    return reinterpret_cast<Table::Slot*>(table.get(key));
  };
  {
    Table table;
    const NodeKey a = table.insert(Counted(1));
    const NodeKey b = table.insert(Counted(2));
    Table::Slot* const slot_a = slot_of(table, a);
    Table::Slot* const slot_b = slot_of(table, b);
    EXPECT_EQ(Table::check_word(slot_a, a), table.get(a));
    EXPECT_EQ(Table::check_word(slot_b, b), table.get(b));
    EXPECT_EQ(Table::check_word(slot_a, b), nullptr);
    table.take(a);
    for (const NodeKey key : {a, NodeKey{a.index, a.version + 1}, NodeKey{a.index, 0}, NodeKey{}}) {
      EXPECT_EQ(Table::check_word(slot_a, key), nullptr) << key.index << ' ' << key.version;
      EXPECT_EQ(table.get(key), nullptr) << key.index << ' ' << key.version;
    }
    const NodeKey c = table.insert(Counted(3));
    ASSERT_EQ(c.index, a.index);
    EXPECT_EQ(Table::check_word(slot_a, a), nullptr);
    EXPECT_EQ(Table::check_word(slot_a, c), table.get(c));
    EXPECT_EQ(table.get(c)->value, 3);
  }
  EXPECT_EQ(Counted::live, 0);
}

// The first chunk holds the first kFirstChunk slots, and each later chunk the next kLaterChunk:
// entries on both sides of each edge, freed and reused there.
TEST(SlotTable, KeysFindTheirEntriesInEveryChunkAndFreedSlotsAreReusedWhereverTheyAre) {
  using Table = SlotTable<Counted, NodeKey>;
  constexpr std::uint32_t kFirst = Table::kFirstChunk;
  constexpr std::uint32_t kLater = Table::kLaterChunk;
  constexpr std::uint32_t kCount = kFirst + kLater * 3 + 5;  // into the fourth later chunk
  {
    Table table;
    std::vector<NodeKey> keys;
    for (std::uint32_t i = 0; i < kCount; ++i) keys.push_back(table.insert(Counted(int(i))));
    EXPECT_EQ(Counted::live, int(kCount));
    EXPECT_EQ(table.slot_count(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
      const Counted* entry = table.get(keys[i]);
      ASSERT_NE(entry, nullptr) << i;
      ASSERT_EQ(entry->value, int(i));
      ASSERT_EQ(&table.at(keys[i]), entry);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(entry) % 64, 0u) << i;
    }
    // Entries made one after another sit side by side within a chunk.
    for (const std::uint32_t at : {kFirst, kFirst + kLater * 2}) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.get(keys[at + 1])) -
                    reinterpret_cast<std::uintptr_t>(table.get(keys[at])),
                Table::entry_distance(1));
    }
    // Indexes of slots not made yet, and wrong versions, find nothing.
    EXPECT_EQ(table.get(NodeKey{kCount, 1}), nullptr);
    EXPECT_EQ(table.get(NodeKey{kFirst * 7, 1}), nullptr);
    EXPECT_EQ(table.get(NodeKey{0xFFFFFFFEu, 1}), nullptr);
    EXPECT_EQ(table.get(NodeKey{kFirst, keys[kFirst].version + 2}), nullptr);
    EXPECT_EQ(table.get(NodeKey{kFirst, keys[kFirst].version + 1}), nullptr);

    std::vector<std::uint32_t> edges{0, kFirst - 1};
    for (std::uint32_t c = 0; c < 3; ++c) {
      edges.push_back(kFirst + kLater * c);
      edges.push_back(kFirst + kLater * (c + 1) - 1);
    }
    edges.push_back(kFirst + kLater * 3);
    edges.push_back(kCount - 1);
    for (const std::uint32_t at : edges) EXPECT_EQ(table.take(keys[at]).value, int(at));
    EXPECT_EQ(table.size(), kCount - edges.size());
    for (const std::uint32_t at : edges) EXPECT_EQ(table.get(keys[at]), nullptr) << at;
    // The freed slots come back most recently freed first, under new versions.
    for (auto at = edges.rbegin(); at != edges.rend(); ++at) {
      const NodeKey fresh = table.insert(Counted(-int(*at)));
      EXPECT_EQ(fresh.index, *at);
      EXPECT_NE(fresh.version, keys[*at].version);
      EXPECT_EQ(table.get(keys[*at]), nullptr);
      EXPECT_EQ(table.get(fresh)->value, -int(*at));
      keys[*at] = fresh;
    }
    // Then new slots again, past the last one made.
    EXPECT_EQ(table.insert(Counted(7)).index, kCount);
    std::uint32_t seen = 0;
    bool in_order = true;
    table.for_each([&](NodeKey key, Counted& entry) {
      in_order = in_order && key.index == seen;
      in_order = in_order && (key.index == kCount || table.get(keys[key.index]) == &entry);
      ++seen;
    });
    EXPECT_TRUE(in_order);
    EXPECT_EQ(seen, kCount + 1);
    EXPECT_EQ(Counted::live, int(kCount + 1));
  }
  EXPECT_EQ(Counted::live, 0);
}

// A slot freed at the last odd version would come back under version 1, the version of its first
// occupant's key: it is retired instead, and neither that key, the last one nor the null key of
// its index finds anything; the next insert takes another slot. (The version is set through the
// slot, which starts with its entry: 2^31 reuses would take too long.)
TEST(SlotTable, ASlotWhoseVersionWouldWrapIsRetired) {
  using Table = SlotTable<Counted, NodeKey>;
  {
    Table table;
    const NodeKey first = table.insert(Counted(1));
    const NodeKey other = table.insert(Counted(2));
    auto* slot = reinterpret_cast<Table::Slot*>(table.get(first));
    ASSERT_EQ(static_cast<void*>(&slot->entry), static_cast<void*>(table.get(first)));
    slot->version = 0xFFFFFFFFu;
    const NodeKey last{first.index, 0xFFFFFFFFu};
    ASSERT_EQ(table.get(last)->value, 1);
    EXPECT_EQ(table.take(last).value, 1);
    for (const NodeKey key : {last, first, NodeKey{first.index, 0}}) {
      EXPECT_EQ(table.get(key), nullptr) << key.version;
    }
    const NodeKey next = table.insert(Counted(3));
    EXPECT_NE(next.index, first.index);
    EXPECT_EQ(next.index, 2u);
    EXPECT_EQ(table.get(first), nullptr);
    EXPECT_EQ(table.get(other)->value, 2);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(Counted::live, 2);
  }
  EXPECT_EQ(Counted::live, 0);
}

// The copies a table keeps for the inline lookups: the first chunk's base, and how many of its
// slots are made (a lookup trusts every slot below that count), up to the chunk's end and no
// further; both cleared when the table goes.
TEST(SlotTable, TheMirroredFirstChunkCountsTheSlotsMadeThereAndIsClearedWithTheTable) {
  using Table = SlotTable<Counted, NodeKey>;
  constexpr std::uint32_t kFirst = Table::kFirstChunk;
  std::uintptr_t base = 1;
  std::uint32_t count = 1;
  {
    Table table;
    table.mirror_first_chunk(base, count);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(count, 0u);
    const NodeKey first = table.insert(Counted(0));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(base + (std::uintptr_t{first.index} + kFirst) * sizeof(Table::Slot),
              reinterpret_cast<std::uintptr_t>(table.get(first)));
    table.take(first);
    EXPECT_EQ(table.insert(Counted(1)).index, first.index);  // a freed slot: no new one
    EXPECT_EQ(count, 1u);
    for (std::uint32_t i = 1; i < kFirst + 3; ++i) {
      table.insert(Counted(int(i)));
      ASSERT_EQ(count, std::min(i + 1, kFirst)) << i;
    }
    // Mirrored again later: the same copies.
    std::uintptr_t later_base = 0;
    std::uint32_t later_count = 0;
    table.mirror_first_chunk(later_base, later_count);
    EXPECT_EQ(later_base, base);
    EXPECT_EQ(later_count, kFirst);
    table.mirror_first_chunk(base, count);
  }
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(count, 0u);
}

// A table whose slots end exactly where a chunk ends: the next index lies in a chunk not made
// yet, which a lookup, a walk over the entries and the table's end must leave alone; the next
// insert makes that chunk. A freed slot answers no key, not even one of its new (even) version.
TEST(SlotTable, ATableThatEndsAtAChunksEdgeLooksNoFurtherAndGrowsOnTheNextInsert) {
  using Table = SlotTable<Counted, NodeKey>;
  constexpr std::uint32_t kFirst = Table::kFirstChunk;
  constexpr std::uint32_t kLater = Table::kLaterChunk;
  for (const std::uint32_t count : {kFirst, kFirst + kLater, kFirst + kLater * 3}) {
    {
      Table table;
      std::vector<NodeKey> keys;
      for (std::uint32_t i = 0; i < count; ++i) keys.push_back(table.insert(Counted(int(i))));
      ASSERT_EQ(table.slot_count(), count);
      EXPECT_EQ(table.get(NodeKey{count, 1}), nullptr) << count;
      EXPECT_FALSE(table.contains(NodeKey{count, 1})) << count;
      std::uint32_t seen = 0;
      table.for_each([&](NodeKey, Counted&) { ++seen; });
      EXPECT_EQ(seen, count);

      const NodeKey last = keys.back();
      EXPECT_EQ(table.take(last).value, int(count - 1));
      EXPECT_EQ(table.get(last), nullptr);
      EXPECT_EQ(table.get(NodeKey{last.index, last.version + 1}), nullptr);
      const NodeKey again = table.insert(Counted(-1));
      EXPECT_EQ(again.index, last.index);
      EXPECT_EQ(table.slot_count(), count);  // the freed slot, not a new one
      const NodeKey next = table.insert(Counted(-2));
      EXPECT_EQ(next.index, count);
      EXPECT_EQ(table.slot_count(), count + 1);
      ASSERT_NE(table.get(next), nullptr);
      EXPECT_EQ(table.get(next)->value, -2);
      EXPECT_EQ(table.get(again)->value, -1);
      EXPECT_EQ(table.get(keys.front())->value, 0);
    }
    {
      // Ends with its slots filling the last chunk made.
      Table table;
      for (std::uint32_t i = 0; i < count; ++i) table.insert(Counted(int(i)));
      EXPECT_EQ(Counted::live, int(count));
    }
    EXPECT_EQ(Counted::live, 0);
  }
}

// The heap a table keeps follows the slots it has made: past the first chunk it grows by one later
// chunk (and now and then its directory) as the first slot of that chunk is made, never by more.
// Counted by glibc (bytes in use); a build whose allocator glibc does not see leaves the counts
// unmoved.
TEST(SlotTable, ItsHeapGrowsALaterChunkAtATime) {
  using Table = SlotTable<Counted, NodeKey>;
  constexpr std::uint32_t kFirst = Table::kFirstChunk;
  constexpr std::uint32_t kLater = Table::kLaterChunk;
  constexpr std::size_t kChunkBytes = std::size_t{kLater} * sizeof(Table::Slot);
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  {
    Table table;
    const std::size_t empty = in_use();
    for (std::uint32_t i = 0; i < kFirst; ++i) table.insert(Counted(int(i)));
    std::size_t before = in_use();
    EXPECT_LE(before - empty, std::size_t{kFirst} * sizeof(Table::Slot) + 4096);
    for (std::uint32_t c = 0; c < 40; ++c) {
      table.insert(Counted(-1));  // the first slot of later chunk c
      const std::size_t grown = in_use() - before;
      ASSERT_LE(grown, kChunkBytes + 4096) << c;
      for (std::uint32_t i = 1; i < kLater; ++i) table.insert(Counted(int(i)));
      ASSERT_EQ(in_use(), before + grown) << c;  // the rest of the chunk takes no more
      before += grown;
    }
  }
  EXPECT_EQ(Counted::live, 0);
}

// The inline read and write paths find the nodes of the node table's first chunk on their own
// and leave the others to the table: both read, write, track and go alike.
REACTIVE_TEST(Runtime, SignalsPastTheNodeTablesFirstChunkBehaveAsTheFirstOnes) {
  constexpr std::uint32_t kFirst = SlotTable<Node, NodeKey>::kFirstChunk;
  constexpr std::size_t kCount = kFirst + 8;
  Scope sources = Scope::child();
  std::vector<Signal<std::int64_t>> signals = sources.enter([] {
    std::vector<Signal<std::int64_t>> made;
    made.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i) made.emplace_back(std::int64_t(i));
    return made;
  });
  const Signal<std::int64_t> first = signals.front();
  const Signal<std::int64_t> last = signals.back();
  ASSERT_GE(last.key().index, kFirst);
  Scope readers = Scope::child();
  int runs = 0;
  std::int64_t seen = -1;
  readers.enter([&] {
    const Memo<std::int64_t> sum([first, last] { return first.get() + last.get(); });
    Effect effect([&runs, &seen, sum] {
      ++runs;
      seen = sum.get();
    });
  });
  EXPECT_EQ(seen, std::int64_t(kCount - 1));
  last.set(100);
  flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(last.get_untracked(), 100);
  last.set_if_changed(100);  // unchanged: nothing runs
  flush_sync();
  EXPECT_EQ(runs, 2);
  last.update([](std::int64_t& value) { value += 1; });
  first.set(1);
  flush_sync();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(seen, 102);
  EXPECT_EQ(view(last.key()).observers, 1u);

  readers.dispose();
  sources.dispose();
  EXPECT_FALSE(last.try_with([](std::int64_t v) { return v; }).has_value());
  // New signals take the freed slots, past the first chunk too, under new versions: the old
  // handles name none of them.
  std::vector<Signal<std::int64_t>> again;
  again.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) again.emplace_back(-std::int64_t(i));
  const auto reused = std::find_if(again.begin(), again.end(), [&](const auto& signal) {
    return signal.key().index == last.key().index;
  });
  ASSERT_NE(reused, again.end());
  EXPECT_FALSE(last.try_with([](std::int64_t v) { return v; }).has_value());
  last.set(5);  // a write to a removed signal changes nothing
  EXPECT_EQ(reused->get(), -std::int64_t(reused - again.begin()));
  reused->set(9);
  EXPECT_EQ(reused->get_untracked(), 9);
}

// The inline lookup answers the table's own lookup on both sides of the first chunk's edge: below
// it from the mirrored base, at and past it through the table (the first slot of the second
// chunk lies outside the first chunk's memory). The inline reads and writes of those nodes are
// taken inline, not left to the full path.
REACTIVE_TEST(Runtime, TheInlineLookupFindsTheNodesOnBothSidesOfTheFirstChunksEdge) {
  constexpr std::uint32_t kFirst = SlotTable<Node, NodeKey>::kFirstChunk;
  std::vector<Signal<std::int64_t>> signals;
  signals.reserve(kFirst + 2);
  for (std::uint32_t i = 0; i < kFirst + 2; ++i) signals.emplace_back(std::int64_t(i));
  for (const std::uint32_t index : {kFirst - 1, kFirst, kFirst + 1}) {
    SCOPED_TRACE(index);
    const auto found = std::find_if(signals.begin(), signals.end(),
                                    [&](const auto& signal) { return signal.key().index == index; });
    ASSERT_NE(found, signals.end());
    const NodeKey key = found->key();
    Node* const expected = with_rt([&](Runtime& rt) { return rt.nodes.get(key); });
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(detail::fast_node(t_runtime_cell.core, key), expected);
    const std::int64_t* const value = detail::fast_peek_untracked<std::int64_t>(key, false);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, found->get_untracked());
    EXPECT_TRUE(detail::fast_write<std::int64_t>(key, [](std::int64_t& stored) {
      stored = -1;
      return true;
    }));
    EXPECT_EQ(found->get_untracked(), -1);
  }
  // A key just past the slots made names no node.
  EXPECT_EQ(detail::fast_node(t_runtime_cell.core, NodeKey{kFirst + 2, 1}), nullptr);
}

REACTIVE_TEST(Runtime, DependenciesAreDeduplicatedAndFollowTheLastRun) {
  Signal<bool> use_a{true};
  Signal<int> a{1};
  Signal<int> b{10};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    if (use_a.get()) {
      (void)a.get();
      (void)a.get();  // a second read records nothing new
    } else {
      (void)b.get();
    }
  });
  EXPECT_EQ(view(effect.key()).sources, 2u);
  EXPECT_EQ(view(a.key()).observers, 1u);

  use_a.set(false);
  flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(view(a.key()).observers, 0u) << "a is no longer read";
  a.set(2);
  flush_sync();
  EXPECT_EQ(runs, 2);
  b.set(11);
  flush_sync();
  EXPECT_EQ(runs, 3);
}

REACTIVE_TEST(Runtime, UntrackedReadsRecordNothing) {
  Signal<int> a{1};
  Signal<int> b{2};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get_untracked();
    (void)a.with_untracked([&](int) { return b.get(); });  // reads inside are untracked too
    untrack([&] { (void)b.get(); });
  });
  EXPECT_EQ(view(effect.key()).sources, 0u);
  a.set(3);
  b.set(4);
  flush_sync();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(active_run().has_value());
}

REACTIVE_TEST(Runtime, WriteMarksDirectObserversDirtyAndEffectsBehindMemosCheck) {
  Signal<int> a{1};
  Signal<int> b{2};
  Memo<int> parity([&] { return a.get() % 2; });
  int direct_runs = 0;
  int behind_runs = 0;
  Effect direct([&] {
    ++direct_runs;
    (void)a.get();
    (void)b.get();
  });
  Effect behind([&] {
    ++behind_runs;
    (void)parity.get();
  });
  a.set(3);  // parity stays 1
  b.set(5);
  EXPECT_EQ(view(direct.key()).state, NodeState::Dirty);
  EXPECT_EQ(view(behind.key()).state, NodeState::Check);
  EXPECT_EQ(view(parity.key()).state, NodeState::Dirty);
  EXPECT_EQ(pending_count(), 2u) << "each effect is queued once";
  flush_sync();
  EXPECT_EQ(direct_runs, 2);
  EXPECT_EQ(behind_runs, 1) << "the memo recomputed to an equal value";
  EXPECT_EQ(view(behind.key()).state, NodeState::Clean);
  a.set(4);
  flush_sync();
  EXPECT_EQ(behind_runs, 2);
}

REACTIVE_TEST(Runtime, MemoChainsComputeLazilyAndOnlyWhenRead) {
  Signal<int> a{1};
  int computed = 0;
  Memo<int> doubled([&] {
    ++computed;
    return a.get() * 2;
  });
  Memo<int> plus_one([&] { return doubled.get() + 1; });
  EXPECT_EQ(computed, 0);
  EXPECT_EQ(plus_one.get(), 3);
  EXPECT_EQ(plus_one.get(), 3);
  EXPECT_EQ(computed, 1);
  a.set(5);
  EXPECT_EQ(computed, 1) << "a write never computes";
  EXPECT_EQ(plus_one.get(), 11);
  EXPECT_EQ(computed, 2);
}

REACTIVE_TEST(Runtime, MemoReadingItselfIsFatal) {
  Memo<int>* self = nullptr;
  Memo<int> loop([&] { return self->get() + 1; });
  self = &loop;
  EXPECT_THAT([&] { (void)loop.get(); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("read itself while computing")));
}

REACTIVE_TEST(Runtime, TrackReadIgnoresRemovedSourcesAndRemovedReaders) {
  Scope scope = Scope::child();
  Signal<int> gone = scope.enter([] { return Signal<int>{1}; });
  scope.dispose();
  Signal<int> kick{0};
  Signal<int> live{2};
  Scope reader_scope = Scope::child();
  int runs = 0;
  NodeKey effect = reader_scope.enter([&] {
    return Effect([&] {
             ++runs;
             gone.track();
             EXPECT_FALSE(gone.try_with([](int v) { return v; }).has_value());
             (void)kick.get();
             if (runs == 2) {
               reader_scope.dispose();  // removes the running reaction itself
               (void)live.get();
             }
           })
        .key();
  });
  EXPECT_EQ(view(effect).sources, 1u) << "only kick";
  kick.set(1);
  flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(view(effect).exists);
  EXPECT_EQ(view(live.key()).observers, 0u);
  EXPECT_EQ(view(kick.key()).observers, 0u);
}

REACTIVE_TEST(Runtime, EffectCreatedUnderDisposedScopeNeverRuns) {
  Scope scope = Scope::child();
  scope.dispose();
  Signal<int> a{1};
  int runs = 0;
  NodeKey key = scope.enter([&] {
    return Effect([&] {
             ++runs;
             (void)a.get();
           })
        .key();
  });
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(view(key).exists) << "it belongs to no scope and is never removed";
  a.set(2);
  flush_sync();
  EXPECT_EQ(runs, 0);
}

REACTIVE_TEST(Runtime, MemoCreatedUnderDisposedScopeNeverComputesBesideLiveOnes) {
  Signal<int> a{1};
  Scope dead = Scope::child();
  dead.dispose();
  int orphan_runs = 0;
  const Memo<int> orphan = dead.enter([&] {
    return Memo<int>([&] {
      ++orphan_runs;
      return a.get();
    });
  });
  const Memo<int> live([&] { return a.get() * 2; });
  int seen = 0;
  int orphan_reads = 0;
  Effect effect([&] {
    seen = live.get();  // a memo with a live owner runs first
    if (orphan.try_with([](int) {})) ++orphan_reads;
  });
  EXPECT_EQ(seen, 2);
  a.set(2);
  flush_sync();
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(orphan_runs, 0) << "its owner is gone: it never computes";
  EXPECT_EQ(orphan_reads, 0);
}

REACTIVE_TEST(Runtime, RetrackCleanupsRunBeforeTheNextRunAndOnRemoval) {
  Signal<int> a{0};
  std::vector<std::string> log;
  Scope scope = Scope::child();
  scope.enter([&] {
    Effect effect([&] {
      const int v = a.get();
      log.push_back("run " + std::to_string(v));
      EXPECT_TRUE(on_run_retrack([&log, v] { log.push_back("cleanup " + std::to_string(v)); }));
    });
  });
  EXPECT_FALSE(on_run_retrack([&] { log.push_back("never"); }));
  a.set(1);
  flush_sync();
  scope.dispose();
  EXPECT_EQ(log, (std::vector<std::string>{"run 0", "cleanup 0", "run 1", "cleanup 1"}));
}

REACTIVE_TEST(Runtime, ClockStampsChangesAndRuns) {
  Signal<int> a{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
  });
  const std::uint64_t before = clock_now();
  a.set(1);
  EXPECT_EQ(view(a.key()).changed_at, before);
  EXPECT_EQ(clock_now(), before + 1);
  flush_sync();
  EXPECT_GT(view(effect.key()).ran_at, view(a.key()).changed_at);
}

TEST(Runtime, UseAfterTheThreadsRuntimeWasDestroyedIsFatal) {
  std::string message;
  std::thread([&] {
    struct LateUser {
      std::string* message;
      ~LateUser() {
        try {
          Signal<int> s{1};
        } catch (const vesk::FatalError& error) {
          *message = error.what();
        }
      }
    };
    // Constructed before the runtime, so destroyed after it at thread exit.
    thread_local LateUser late{&message};
    (void)late;
    Signal<int> s{0};
  }).join();
  EXPECT_THAT(message, HasSubstr("has been destroyed"));
}

namespace {

// Checks that every link has its mirror at the recorded position in the other node's list.
void expect_links_consistent() {
  with_rt([](Runtime& rt) {
    rt.nodes.for_each([&](NodeKey key, Node& node) {
      for (std::uint32_t i = 0; i < node.sources.size(); ++i) {
        const Link& link = node.sources[i];
        const Node* source = rt.nodes.get(link.node);
        ASSERT_NE(source, nullptr);
        ASSERT_LT(link.back, source->observers.size());
        EXPECT_EQ(source->observers[link.back].node, key);
        EXPECT_EQ(source->observers[link.back].back, i);
      }
      for (std::uint32_t i = 0; i < node.observers.size(); ++i) {
        const Link& link = node.observers[i];
        const Node* observer = rt.nodes.get(link.node);
        ASSERT_NE(observer, nullptr);
        ASSERT_LT(link.back, observer->sources.size());
        EXPECT_EQ(observer->sources[link.back].node, key);
        EXPECT_EQ(observer->sources[link.back].back, i);
      }
    });
  });
}

std::vector<NodeKey> sources_of(NodeKey key) {
  return with_rt([&](Runtime& rt) {
    std::vector<NodeKey> keys;
    for (const Link& link : rt.nodes.get(key)->sources) keys.push_back(link.node);
    return keys;
  });
}

}  // namespace

TEST(Runtime, QueueRanksOrderAsPriorityDepthAndCreationOrGiveUp) {
  struct Order {
    std::uint8_t priority;
    std::uint32_t depth;
    std::uint64_t seq;
  };
  // Each one runs after the one before it.
  const Order ordered[] = {
      {0, 0, 1}, {0, 0, 2},           {0, 1, 0},   {0, (1u << 20) - 1, 5},
      {1, 0, 0}, {1, 0, 0xFFFFFFFFF}, {1, 7, 3},   {1, 8, 0},
      {2, 0, 0}, {255, 0, 0},         {255, 1, 0}, {255, 0xFFFFF, 9},
  };
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    const Order& a = ordered[i - 1];
    const Order& b = ordered[i];
    EXPECT_LT(queue_rank(a.priority, a.depth, a.seq), queue_rank(b.priority, b.depth, b.seq))
        << "entry " << i;
  }
  // Too deep or created too late to pack: 0, which has the queue sorted in full.
  EXPECT_EQ(queue_rank(1, 1u << 20, 3), 0u);
  EXPECT_EQ(queue_rank(1, 2, std::uint64_t{1} << 36), 0u);
  EXPECT_EQ(queue_rank(0, 0, 0), 0u);
}

REACTIVE_TEST(Runtime, SourcesFollowTheOrderOfFirstReadInTheLatestRun) {
  Signal<int> a{0};
  Signal<int> b{0};
  Signal<int> c{0};
  Signal<bool> flip{false};
  Effect effect([&] {
    if (flip.get()) {
      (void)c.get();
      (void)a.get();
    } else {
      (void)a.get();
      (void)b.get();
      (void)c.get();
    }
  });
  EXPECT_EQ(sources_of(effect.key()),
            (std::vector<NodeKey>{flip.key(), a.key(), b.key(), c.key()}));
  flip.set(true);
  flush_sync();
  EXPECT_EQ(sources_of(effect.key()), (std::vector<NodeKey>{flip.key(), c.key(), a.key()}));
  expect_links_consistent();
}

// A read not at the confirmed position is looked up on whichever side of the link is shorter:
// the reader's sources, or the source's observers (a source read by many, index 8 here, has the
// longer list). Runs that read sources anew, again, twice, in another order or no longer leave
// exactly the sources of the latest run, in order of first read, and only those re-run it.
REACTIVE_TEST(Runtime, ReadsLookedUpFromEitherSideKeepExactlyTheLatestRunsSources) {
  std::vector<Signal<int>> signals;
  for (int i = 0; i < 9; ++i) signals.emplace_back(i);
  std::vector<Effect> crowd;  // makes signals[8] a source with many observers
  for (int i = 0; i < 12; ++i) crowd.emplace_back([&] { (void)signals[8].get(); });
  Signal<std::vector<int>> order{std::vector<int>{}};
  int runs = 0;
  const Effect effect([&] {
    ++runs;
    for (const int i : order.get()) (void)signals[static_cast<std::size_t>(i)].get();
  });
  const std::vector<std::vector<int>> runs_read = {
      {0, 1, 2, 3, 4, 5},           // new sources, appended one by one
      {5, 4, 3, 2, 1, 0},           // the same, reversed: each found further on and moved
      {5, 4, 5, 4, 8, 3, 8, 0},     // repeats, and the much-read source, twice
      {8, 0, 1, 2, 3, 4, 5, 6, 7},  // the much-read source first, the rest after it
      {7, 6, 8},                    // most dropped
      {},                           // none
      {2, 2, 2, 8, 8, 1},           // back again, with repeats
  };
  for (const std::vector<int>& read : runs_read) {
    order.set(read);
    flush_sync();
    std::vector<NodeKey> expected{order.key()};
    std::vector<bool> is_read(signals.size(), false);
    for (const int i : read) {
      if (!is_read[static_cast<std::size_t>(i)]) expected.push_back(signals[i].key());
      is_read[static_cast<std::size_t>(i)] = true;
    }
    EXPECT_EQ(sources_of(effect.key()), expected) << "reading " << ::testing::PrintToString(read);
    expect_links_consistent();
    for (std::size_t i = 0; i < signals.size(); ++i) {
      const int before = runs;
      signals[i].set(100 + static_cast<int>(i));
      flush_sync();
      EXPECT_EQ(runs - before, is_read[i] ? 1 : 0)
          << "signal " << i << " after reading " << ::testing::PrintToString(read);
    }
  }
}

// A memo reading one of several sources chosen by a condition that flips: its copying read of the
// newly chosen source leaves the inline path for the full one, which must link exactly that
// source in place of the one dropped, hold no reference or shared use of its value afterwards,
// and link nothing when no reaction runs.
REACTIVE_TEST(Runtime, CopyingReadsOfANewlyChosenSourceLinkItAndHoldNothing) {
  Signal<int> choice{0};
  std::vector<Signal<std::int64_t>> sources;
  for (int i = 0; i < 4; ++i) sources.emplace_back(i * 1000);
  int memo_runs = 0;
  int effect_runs = 0;
  const Memo<std::int64_t> chosen([&] {
    ++memo_runs;
    return sources[static_cast<std::size_t>(choice.get())].get();
  });
  std::int64_t seen = -1;
  const Effect effect([&] {
    ++effect_runs;
    seen = chosen.get();
  });
  const auto value_counts = [](NodeKey key) {
    return with_rt([&](Runtime& rt) {
      const detail::ValueCell* cell = rt.nodes.get(key)->value.get();
      return std::pair<std::uint32_t, std::int32_t>{cell->refs(), cell->borrow};
    });
  };
  // Flips forward, back and to the same source again.
  for (const int next : {1, 2, 3, 0, 2, 2, 1}) {
    choice.set(next);
    flush_sync();
    const auto at = static_cast<std::size_t>(next);
    EXPECT_EQ(seen, sources[at].get_untracked()) << "choosing " << next;
    EXPECT_EQ(sources_of(chosen.key()), (std::vector<NodeKey>{choice.key(), sources[at].key()}));
    expect_links_consistent();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(value_counts(sources[i].key()), (std::pair<std::uint32_t, std::int32_t>{1, 0}))
          << "source " << i << " after choosing " << next;
      const int memos = memo_runs;
      const int effects = effect_runs;
      sources[i].set(sources[i].get_untracked() + 1);
      flush_sync();
      EXPECT_EQ(memo_runs - memos, i == at ? 1 : 0) << "source " << i << ", chosen " << next;
      EXPECT_EQ(effect_runs - effects, i == at ? 1 : 0) << "source " << i << ", chosen " << next;
    }
    EXPECT_EQ(seen, sources[at].get_untracked());
  }
  // Outside any reaction the same read links nothing.
  const std::size_t observers = view(sources[3].key()).observers;
  EXPECT_EQ(sources[3].get(), sources[3].get_untracked());
  EXPECT_EQ(view(sources[3].key()).observers, observers);
}

// A node's link lists keep one link in place and move to a heap array past one: lists that
// grow past one link, shrink back to one or none and grow again, on both sides, keep every link
// and its mirror right, also when nodes are removed in between.
REACTIVE_TEST(Runtime, LinkListsStayConsistentAsTheyGrowAndShrink) {
  std::vector<Signal<int>> signals;
  for (int i = 0; i < 6; ++i) signals.emplace_back(i);
  Signal<int> count{1};
  int total = 0;
  const Scope scope = Scope::child();
  std::optional<Memo<int>> sum;
  std::optional<Effect> effect;
  scope.enter([&] {
    sum.emplace([&] {
      int t = 0;
      for (int i = 0; i < count.get(); ++i) t += signals[i].get();
      return t;
    });
    effect.emplace([&] { total = sum->get() + signals[0].get(); });
  });
  const Effect second([&] { (void)signals[0].get(); });
  for (const int n : {1, 6, 0, 2, 1, 5, 3}) {
    count.set(n);
    flush_sync();
    int expected = 0;
    for (int i = 0; i < n; ++i) expected += i;
    EXPECT_EQ(total, expected) << "count " << n;
    EXPECT_EQ(sources_of(sum->key()).size(), static_cast<std::size_t>(n) + 1) << "count " << n;
    expect_links_consistent();
  }
  // signals[0] is read by the sum, the effect and the second effect; removing the scope drops
  // two of its observers from the middle of its list.
  scope.dispose();
  expect_links_consistent();
  EXPECT_EQ(with_rt([&](Runtime& rt) { return rt.nodes.get(signals[0].key())->observers.size(); }),
            1u);
  signals[0].set(10);
  flush_sync();
  expect_links_consistent();
}

REACTIVE_TEST(Runtime, WritesDuringARunToSourcesNotReadAgainDoNotRequeueTheReaction) {
  Signal<int> a{0};
  int runs = 0;
  bool cleanup_writes = false;
  Effect effect([&] {
    ++runs;
    a.set(runs);  // written before it is read in this run: no dependency yet
    (void)a.get();
    on_run_retrack([&] {
      if (cleanup_writes) a.set(-1);  // clean-ups run before the body, unlinked as well
    });
  });
  Signal<int> other{0};
  a.set(100);
  flush_sync();
  EXPECT_EQ(runs, 2) << "its own write before the read does not re-run it";
  cleanup_writes = true;
  a.set(200);
  flush_sync();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(pending_count(), 0u);
}

REACTIVE_TEST(Runtime, DisposingASourceAlreadyReadInTheRunDropsItsLink) {
  Scope scope = Scope::child();
  Signal<int> doomed = scope.enter([] { return Signal<int>{1}; });
  Signal<int> a{0};
  Signal<int> b{0};
  Signal<int> c{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)doomed.try_with([](int v) { return v; });
    (void)a.get();
    if (runs == 2) scope.dispose();
    (void)c.get();
  });
  EXPECT_EQ(sources_of(effect.key()), (std::vector<NodeKey>{doomed.key(), a.key(), c.key()}));
  a.set(1);
  flush_sync();
  EXPECT_EQ(sources_of(effect.key()), (std::vector<NodeKey>{a.key(), c.key()}));
  expect_links_consistent();
  b.set(1);
  a.set(2);
  flush_sync();
  EXPECT_EQ(runs, 3);
}

REACTIVE_TEST(Runtime, RandomGraphsKeepTheirLinksConsistentAndGlitchFree) {
  // A pseudo-random graph of signals, memos and effects with changing dependencies, written
  // and partly disposed at random; every run re-reads its inputs and records what it saw.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&](std::uint64_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % bound;
  };
  std::vector<Signal<int>> signals;
  for (int i = 0; i < 12; ++i) signals.emplace_back(i);
  std::vector<Memo<int>> memos;
  std::vector<Scope> scopes;
  for (int i = 0; i < 12; ++i) {
    const std::size_t x = next(signals.size());
    const std::size_t y = next(signals.size());
    const Signal<int> first = signals[x];
    const Signal<int> second = signals[y];
    memos.emplace_back([first, second] {
      const int v = first.get();
      return v % 2 == 0 ? v + second.get() : v;  // dynamic dependency
    });
  }
  int inconsistent = 0;
  for (int i = 0; i < 24; ++i) {
    Scope scope = Scope::child();
    scopes.push_back(scope);
    const Memo<int> memo = memos[next(memos.size())];
    const Signal<int> signal = signals[next(signals.size())];
    scope.enter([&] {
      Effect([memo, signal, &inconsistent] {
        const int via_memo = memo.get();
        const int direct = signal.get();
        // Reading again in the same run must give the same values.
        if (memo.get() != via_memo || signal.get() != direct) ++inconsistent;
      });
    });
  }
  for (int step = 0; step < 400; ++step) {
    const std::uint64_t what = next(10);
    if (what < 7) {
      signals[next(signals.size())].set(static_cast<int>(next(50)));
    } else if (what < 9) {
      batch([&] {
        signals[next(signals.size())].set(static_cast<int>(next(50)));
        signals[next(signals.size())].update([](int& v) { ++v; });
      });
    } else {
      scopes[next(scopes.size())].dispose();
    }
    if (step % 3 == 0) flush_sync();
    if (step % 50 == 0) expect_links_consistent();
  }
  flush_sync();
  expect_links_consistent();
  EXPECT_EQ(inconsistent, 0);
}

REACTIVE_TEST(Runtime, HundredThousandDeepMemoChainPropagatesAndDisposes) {
  constexpr int kDepth = 100'000;
  Scope scope = Scope::child();
  int runs = 0;
  std::int64_t seen = 0;
  Signal<std::int64_t> source = scope.enter([] { return Signal<std::int64_t>{0}; });
  scope.enter([&] {
    Memo<std::int64_t> previous([&runs, source] {
      ++runs;
      return source.get() + 1;
    });
    (void)previous.get_untracked();
    for (int i = 1; i < kDepth; ++i) {
      Memo<std::int64_t> next([&runs, previous] {
        ++runs;
        return previous.get() + 1;
      });
      (void)next.get_untracked();  // computed level by level, so no read recurses
      previous = next;
    }
    Effect([&seen, previous] { seen = previous.get(); });
  });
  EXPECT_EQ(seen, kDepth);
  runs = 0;
  source.set(5);
  flush_sync();
  EXPECT_EQ(seen, kDepth + 5);
  EXPECT_EQ(runs, kDepth);
  scope.dispose();
  source.set(6);
  flush_sync();
  EXPECT_EQ(seen, kDepth + 5);
}

// Walks along a chain guess where each next node lies from the step before (nodes made one after
// another sit side by side). Chains whose memos lie in ascending, descending or scattered slots
// propagate alike, including one whose middle memo has a second reader and one whose middle
// memo stops the change.
REACTIVE_TEST(Runtime, ChainsPropagateAlikeWhateverOrderTheirNodesLieIn) {
  constexpr int kLength = 40;
  constexpr int kHalving = 10;  // the memo that halves, so that some writes stop there
  std::mt19937 random(7);
  for (const std::string layout : {"ascending", "descending", "scattered"}) {
    // Freed slots are handed out most recently freed first: the order in which they are freed
    // sets where the chain's memos land.
    std::vector<Scope> holders;
    for (int i = 0; i < kLength + 4; ++i) {
      holders.push_back(Scope::child());
      holders.back().enter([] { (void)Signal<int>{0}; });
    }
    std::vector<std::size_t> order(holders.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (layout == "ascending") std::reverse(order.begin(), order.end());
    if (layout == "scattered") std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) holders[i].dispose();

    Scope chain = Scope::child();
    int runs = 0;
    int seen = 0;
    int middle_seen = 0;
    Signal<int> source = chain.enter([] { return Signal<int>{0}; });
    chain.enter([&] {
      Memo<int> previous([&runs, source] {
        ++runs;
        return source.get();
      });
      for (int i = 1; i < kLength; ++i) {
        previous = Memo<int>([&runs, previous, i] {
          ++runs;
          return i == kHalving ? previous.get() / 2 : previous.get() + 1;
        });
        if (i == kLength / 2) {
          Effect([&middle_seen, previous] { middle_seen = previous.get(); });
        }
      }
      Effect([&seen, previous] { seen = previous.get(); });
    });
    const auto expected = [&](int value) {
      return (value + kHalving - 1) / 2 + kLength - 1 - kHalving;
    };
    const auto middle = [&](int value) {
      return (value + kHalving - 1) / 2 + kLength / 2 - kHalving;
    };
    struct Write {
      int value;
      int runs;
    };
    // 1 → 2 halves to the same value: the change stops at the halving memo.
    for (const Write write : {Write{1, kLength}, Write{2, kHalving + 1}, Write{3, kLength}}) {
      runs = 0;
      source.set(write.value);
      flush_sync();
      EXPECT_EQ(runs, write.runs) << layout << " write " << write.value;
      EXPECT_EQ(seen, expected(write.value)) << layout << " write " << write.value;
      EXPECT_EQ(middle_seen, middle(write.value)) << layout << " write " << write.value;
    }
    expect_links_consistent();
    chain.dispose();
  }
}

REACTIVE_TEST(Runtime, ARecomputedMemoLeavesAReadInProgressWithTheOldValue) {
  Signal<int> a{1};
  Memo<int> doubled([a] { return a.get() * 2; });
  int inner = 0;
  const int outer = doubled.with([&](const int& value) {
    a.set(5);
    inner = doubled.get();
    return value;
  });
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 10);
  EXPECT_EQ(doubled.get(), 10);
}

// A memo closure that disposes the scope of another source of the memo being checked, and one
// that disposes the scope of the effect being checked: the check goes on with the sources that
// are left, and nothing removed is touched again.
REACTIVE_TEST(Runtime, RemovalsInsideAClosureDuringTheCheckWalkKeepItConsistent) {
  Signal<int> source{1};
  Scope side = Scope::child();
  Memo<int> extra = side.enter([&] { return Memo<int>([source] { return source.get() * 100; }); });
  Memo<int> first([source, side] {
    const int value = source.get();
    if (value == 2) side.dispose();
    return value;
  });
  int sum_runs = 0;
  Memo<int> sum([&sum_runs, first, extra] {
    ++sum_runs;
    return first.get() + extra.try_with([](const int& v) { return v; }).value_or(0);
  });
  std::vector<int> seen;
  Effect([&seen, sum] { seen.push_back(sum.get()); });
  EXPECT_EQ(seen, (std::vector<int>{101}));
  source.set(2);
  flush_sync();
  EXPECT_EQ(seen, (std::vector<int>{101, 2}));
  source.set(3);
  flush_sync();
  EXPECT_EQ(seen, (std::vector<int>{101, 2, 3}));
  EXPECT_EQ(sum_runs, 3);

  // The effect's own scope goes while a memo it depends on recomputes.
  Scope owner = Scope::child();
  Memo<int> dropper([source, owner] {
    const int value = source.get();
    if (value == 4) owner.dispose();
    return value;
  });
  int runs = 0;
  owner.enter([&] { Effect([&runs, dropper] { runs += dropper.get() > 0 ? 1 : 0; }); });
  EXPECT_EQ(runs, 1);
  source.set(4);
  flush_sync();
  EXPECT_EQ(runs, 1) << "a removed effect does not run";
  source.set(5);
  flush_sync();
  EXPECT_EQ(runs, 1);

  // Something else goes while the one memo an effect reads recomputes: the effect still runs,
  // with the new value.
  Scope elsewhere = Scope::child();
  elsewhere.enter([&] { Effect([source] { (void)source.get(); }); });
  Memo<int> remover([source, elsewhere] {
    const int value = source.get();
    if (value == 6) elsewhere.dispose();
    return value * 10;
  });
  std::vector<int> got;
  Effect([&got, remover] { got.push_back(remover.get()); });
  source.set(6);
  flush_sync();
  EXPECT_EQ(got, (std::vector<int>{50, 60}));
  source.set(7);
  flush_sync();
  EXPECT_EQ(got, (std::vector<int>{50, 60, 70}));
  expect_links_consistent();
}

// A node whose own run removes it: its closure and value stay usable until the run ends, then
// go at once, on success and on failure alike.
REACTIVE_TEST(Runtime, ANodeRemovedByItsOwnRunKeepsItsClosureUntilTheRunEnds) {
  struct Witness {
    int* alive;
    explicit Witness(int* counter) : alive(counter) { ++*alive; }
    Witness(const Witness& other) : alive(other.alive) { ++*alive; }
    ~Witness() { --*alive; }
    int value() const { return *alive > 0 ? 7 : -1; }
  };
  const auto graves = [] { return with_rt([](Runtime& rt) { return rt.graves.size(); }); };
  Signal<int> source{0};

  // An effect that disposes its own scope, then uses what its closure holds.
  int alive = 0;
  int seen = 0;
  {
    Scope owner = Scope::child();
    owner.enter([&] {
      Effect([witness = Witness(&alive), owner, source, &seen] {
        if (source.get() == 1) {
          owner.dispose();
          seen = witness.value();
        }
      });
    });
  }
  EXPECT_EQ(alive, 1);
  source.set(1);
  flush_sync();
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(alive, 0) << "the closure goes when the run ends";
  EXPECT_EQ(graves(), 0u);

  // A memo that disposes its own scope while it computes, read by an effect elsewhere.
  int memo_alive = 0;
  Memo<int> dropping = [&] {
    Scope owner = Scope::child();
    return owner.enter([&] {
      return Memo<int>([witness = Witness(&memo_alive), owner, source] {
        const int value = source.get();
        if (value == 2) owner.dispose();
        return value * 10 + witness.value();
      });
    });
  }();
  std::vector<std::optional<int>> reads;
  Effect([&reads, dropping] { reads.push_back(dropping.try_with([](int v) { return v; })); });
  source.set(2);
  flush_sync();
  EXPECT_EQ(memo_alive, 0);
  EXPECT_EQ(graves(), 0u);
  // The check found its source gone: the effect did not run again.
  EXPECT_EQ(reads, (std::vector<std::optional<int>>{17}));
  EXPECT_FALSE(dropping.try_with([](int v) { return v; }).has_value());

  // A memo that disposes its own scope and then fails.
  int failing_alive = 0;
  Memo<int> failing = [&] {
    Scope owner = Scope::child();
    return owner.enter([&] {
      return Memo<int>([witness = Witness(&failing_alive), owner, source]() -> int {
        if (source.get() == 3) {
          owner.dispose();
          throw std::runtime_error("compute failed after removal");
        }
        return witness.value();
      });
    });
  }();
  EXPECT_EQ(failing.get(), 7);
  source.set(3);
  EXPECT_THROW((void)failing.get(), std::runtime_error);
  EXPECT_EQ(failing_alive, 0);
  EXPECT_EQ(graves(), 0u);
  EXPECT_FALSE(failing.try_with([](int v) { return v; }).has_value());
  recover_from_panic();
  expect_links_consistent();
}

// The check walk goes down chains of single-source memos and back up: each memo recomputes only
// when its source changed, an equal result stops the chain, and a memo of several sources in the
// middle of a chain, or a removal made by a closure of the chain, leaves the walk consistent.
REACTIVE_TEST(Runtime, TheCheckWalkThroughChainsRecomputesExactlyWhatChanged) {
  Signal<int> source{0};
  Signal<int> other{100};
  std::vector<std::string> runs;
  const auto link = [&](std::string name, Memo<int> below, int (*f)(int)) {
    return Memo<int>([&runs, name = std::move(name), below, f] {
      runs.push_back(name);
      return f(below.get());
    });
  };
  Memo<int> bottom([&runs, source] {
    runs.push_back("bottom");
    return source.get();
  });
  Memo<int> a = link("a", bottom, [](int v) { return v + 1; });
  Memo<int> even = link("even", a, [](int v) { return v % 2; });  // equal on every other write
  Memo<int> b = link("b", even, [](int v) { return v + 10; });
  // A memo of two sources, and a second chain above it.
  Memo<int> joined([&runs, b, other] {
    runs.push_back("joined");
    return b.get() + other.get();
  });
  Memo<int> c = link("c", joined, [](int v) { return v * 2; });
  Memo<int> d = link("d", c, [](int v) { return v - 1; });
  std::vector<int> seen;
  Effect([&seen, d] { seen.push_back(d.get()); });
  ASSERT_EQ(seen, (std::vector<int>{221}));

  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> runs;
    std::vector<int> seen;
  };
  const std::vector<Case> cases = {
      {"parity changes: everything above recomputes",
       [&] { source.set(1); },
       {"bottom", "a", "even", "b", "joined", "c", "d"},
       {221, 219}},
      {"parity stays: the chain stops at the equal result",
       [&] { source.set(3); },
       {"bottom", "a", "even"},
       {221, 219}},
      {"the other source of the joined memo: only the upper chain",
       [&] { other.set(200); },
       {"joined", "c", "d"},
       {221, 219, 419}},
  };
  for (const Case& c : cases) {
    runs.clear();
    c.write();
    flush_sync();
    EXPECT_EQ(runs, c.runs) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
    expect_links_consistent();
  }

  // A closure low in a chain disposes the scope of a memo higher up in the same chain: the memos
  // the walk had gone through are still brought up to date, the removed one never runs, and the
  // memo that read it keeps its value.
  Scope upper = Scope::child();
  Memo<int> low([source, upper] {
    const int value = source.get();
    if (value == 9) upper.dispose();
    return value;
  });
  Memo<int> mid = link("mid", low, [](int v) { return v + 1; });
  Memo<int> high = upper.enter([&] { return link("high", mid, [](int v) { return v + 1; }); });
  Memo<int> top = link("top", high, [](int v) { return v + 1; });
  std::vector<std::optional<int>> tops;
  Effect([&tops, top] { tops.push_back(top.try_with([](int v) { return v; })); });
  runs.clear();
  source.set(9);
  flush_sync();
  EXPECT_EQ(runs, (std::vector<std::string>{"bottom", "a", "even", "mid"}));
  EXPECT_EQ(tops, (std::vector<std::optional<int>>{6}));
  EXPECT_FALSE(view(high.key()).exists);
  EXPECT_EQ(view(top.key()).sources, 0u);
  expect_links_consistent();
}

// A memo closure removes an unrelated node during the check walk and its memo does not change:
// the walk goes back up through frames that must look their memos up again.
REACTIVE_TEST(Runtime, ARemovalDuringTheCheckWalkFollowedByNoChangeFinishesTheWalk) {
  Signal<int> source{0};
  Signal<int> other{5};
  Scope side = Scope::child();
  Memo<int> unrelated = side.enter([] { return Memo<int>([] { return 1; }); });
  EXPECT_EQ(unrelated.get(), 1);
  Memo<int> removing([source, side] {
    if (source.get() == 1) side.dispose();
    return 0;  // never changes
  });
  Memo<int> both([removing, other] { return removing.get() + other.get(); });
  int doubled_runs = 0;
  Memo<int> doubled([&doubled_runs, both] {
    ++doubled_runs;
    return both.get() * 2;
  });
  std::vector<int> seen;
  Effect([&seen, doubled] { seen.push_back(doubled.get()); });
  source.set(1);
  flush_sync();
  EXPECT_EQ(seen, (std::vector<int>{10}));
  EXPECT_EQ(doubled_runs, 1);
  EXPECT_EQ(view(doubled.key()).state, NodeState::Clean);
  other.set(6);
  flush_sync();
  EXPECT_EQ(seen, (std::vector<int>{10, 12}));
  expect_links_consistent();
}

// Pseudo-random graphs of memo chains and memos of two sources, with effects, writes and scope
// disposals, some made by memo closures while the check walk is under way.
REACTIVE_TEST(Runtime, RandomChainsWithRemovalsInsideClosuresKeepTheWalkConsistent) {
  for (std::uint64_t round = 1; round <= 120; ++round) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull * round;
    const auto next = [&](std::uint64_t bound) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed % bound;
    };
    const auto value_of = [](const Memo<int>& memo) {
      return memo.try_with([](int v) { return v; }).value_or(-1);
    };
    std::vector<Signal<int>> signals;
    for (int i = 0; i < 6; ++i) signals.emplace_back(i);
    auto scopes = std::make_shared<std::vector<Scope>>();
    std::vector<Memo<int>> memos;
    for (int i = 0; i < 60; ++i) {
      Scope scope = Scope::child();
      scopes->push_back(scope);
      const std::uint64_t kind = next(10);
      const std::optional<Memo<int>> first =
          memos.empty() ? std::nullopt : std::optional(memos[next(memos.size())]);
      const std::optional<Memo<int>> second =
          memos.empty() ? std::nullopt : std::optional(memos[next(memos.size())]);
      const Signal<int> signal = signals[next(signals.size())];
      const std::size_t victim = next(80);
      const int trigger = static_cast<int>(next(20));
      memos.push_back(scope.enter([&] {
        return Memo<int>([=] {
          int v;
          if (kind < 6 && first) {
            v = value_of(*first) + 1;  // a chain step
          } else if (kind < 8 && first) {
            v = value_of(*first) + value_of(*second);
          } else {
            v = kind < 9 ? signal.get() % 3 : signal.get();
          }
          if (v % 20 == trigger && victim < scopes->size()) (*scopes)[victim].dispose();
          return v;
        });
      }));
    }
    for (int i = 0; i < 10; ++i) {
      Scope scope = Scope::child();
      scopes->push_back(scope);
      const Memo<int> memo = memos[next(memos.size())];
      scope.enter([&] { Effect([=] { (void)value_of(memo); }); });
    }
    for (int step = 0; step < 60; ++step) {
      if (next(10) < 8) {
        signals[next(signals.size())].set(static_cast<int>(next(30)));
      } else {
        (*scopes)[next(scopes->size())].dispose();
      }
      flush_sync();
    }
    expect_links_consistent();
    EXPECT_EQ(with_rt([](Runtime& rt) { return rt.graves.size(); }), 0u);
    for (Scope& scope : *scopes) scope.dispose();
  }
}

// A memo whose closure writes a signal it has already read recomputes until what it read settles:
// it never ends Clean holding a value computed from the old one, also when reached through an
// effect's check, and one that never settles stops at the run cap with one warning.
REACTIVE_TEST(Runtime, MemoWritingWhatItReadRecomputesUntilItsSourcesSettle) {
  vesk_log::Capture capture;
  Signal<int> a{0};
  int computed = 0;
  Memo<int> climb([&] {
    ++computed;
    const int v = a.get();
    if (v < 5) a.set(v + 1);
    return v;
  });
  EXPECT_EQ(climb.get(), 5);
  EXPECT_EQ(a.get_untracked(), 5);
  EXPECT_EQ(computed, 6);
  EXPECT_EQ(view(climb.key()).state, NodeState::Clean);
  EXPECT_EQ(climb.get(), 5) << "settled: no further run";
  EXPECT_EQ(computed, 6);

  // Reached through the check of an effect behind it.
  std::vector<int> seen;
  Effect behind([&] { seen.push_back(climb.get()); });
  a.set(2);
  flush_sync();
  EXPECT_EQ(a.get_untracked(), 5);
  EXPECT_EQ(seen.back(), 5);
  EXPECT_EQ(view(climb.key()).state, NodeState::Clean);

  // One that never settles.
  Signal<int> b{0};
  int endless_runs = 0;
  Memo<int> endless([&] {
    ++endless_runs;
    const int v = b.get();
    b.set(v + 1);
    return v;
  });
  (void)endless.get();
  EXPECT_EQ(endless_runs, 101);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
  EXPECT_EQ(view(endless.key()).state, NodeState::Clean);
  EXPECT_TRUE(capture.messages(vesk_log::Level::Error).empty());
}
