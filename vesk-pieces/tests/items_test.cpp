// Keyed item sources: key tokens, refresh, slots, rebinding and borrowing rules.
#include <vesk_pieces/structure/items.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <vesk_reactive/reactive.hpp>

#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vesk_pieces::structure;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using vesk_reactive::Effect;
using vesk_reactive::flush_sync;
using vesk_reactive::Scope;
using vesk_reactive::Signal;

using ::vesk_reactive::testing::on_fresh_thread;

using Pair = std::pair<std::string, std::string>;

// A source over a signal of pairs keyed by their first text, counting key calls.
struct PairSource {
  // The connections read this signal, so a test changes the rows by writing here and refreshing.
  Signal<std::vector<Pair>> rows;
  // Held by shared pointer because the key function keeps its own copy. Every connection made from
  // this source adds to the same count.
  std::shared_ptr<int> key_calls = std::make_shared<int>(0);

  explicit PairSource(std::vector<Pair> initial) : rows(std::move(initial)) {}

  std::shared_ptr<ItemsConn<Pair, std::string>> connect_now() const {
    // Captures handles to the rows and the counter instead of the struct itself, so a connection
    // does not depend on where the struct lives. Each call gives a separate connection with its
    // own snapshot.
    return connect(items([rows = rows] { return rows.get(); },
                         [calls = key_calls](const Pair& row) {
                           ++*calls;
                           return row.first;
                         }));
  }
};

// The exact values are pinned: a change to the hash, to its keys or to how a key becomes a message
// fails here. A text's message is its bytes followed by 0xFF, so "abc" is hashed as four bytes.
TEST(KeyToken, MatchesSipHash13WithZeroKeys) {
  EXPECT_EQ(key_token("abc"), 0xef09e0f4895a251dULL);
  // A literal and a std::string with the same text must give the same token.
  EXPECT_EQ(key_token(std::string("abc")), 0xef09e0f4895a251dULL);
  EXPECT_EQ(key_token(""), 0x30406ea523c53defULL);  // the message is the one byte 0xFF
  // 25 bytes: three whole words and a tail.
  EXPECT_EQ(key_token("planner-0123456789abcdef"), 0x40458c485a371defULL);
  // 301 bytes: the length byte wraps modulo 256.
  std::string long_key;
  // The bytes run from 0 to 255 and then from 0 to 43. The text therefore starts with a zero byte,
  // which must not end it, and holds bytes above 127.
  for (int i = 0; i < 300; ++i) long_key.push_back(static_cast<char>(i % 256));
  EXPECT_EQ(key_token(long_key), 0x089b2fdc0d3c13f8ULL);
  EXPECT_EQ(key_token(std::uint64_t{42}), 0x7b3e724b36ebdf51ULL);
  // A text key and a number key never share a message by construction of the text form.
  EXPECT_NE(key_token("*"), key_token(std::uint64_t{'*'}));
}

TEST(Items, DescribingAndConnectingCallNothing) {
  on_fresh_thread([] {
    int calls = 0;
    // Both closures raise the same counter, so one check covers the source and the key function.
    auto description = items(
        [&] {
          ++calls;
          return std::vector<std::string>{"a"};
        },
        [&](const std::string& text) {
          ++calls;
          return text;
        });
    auto conn = connect(std::move(description));
    EXPECT_EQ(calls, 0);
    // Until the first refresh a connection has an empty snapshot, whatever its source would
    // return.
    EXPECT_TRUE(conn->is_empty());
    EXPECT_TRUE(conn->tokens().empty());
  });
}

TEST(Items, EmptySourceGivesNoRows) {
  on_fresh_thread([] {
    auto conn = connect(items([] { return std::vector<std::string>{}; },
                              [](const std::string& text) { return text; }));
    EXPECT_TRUE(conn->refresh().empty());
    EXPECT_EQ(conn->len(), 0u);
    EXPECT_TRUE(conn->is_empty());
    // An index past the end gives an empty optional, not a failure.
    EXPECT_FALSE(conn->slot_at(0).has_value());
    EXPECT_FALSE(conn->select_ref(0).has_value());
  });
}

TEST(Items, RefreshHashesEachKeyOnceAndEqualKeysShareATokenWithoutComparingKeys) {
  on_fresh_thread([] {
    PairSource source({{"a", "1"}, {"b", "2"}, {"a", "3"}});
    auto conn = source.connect_now();
    const std::vector<std::uint64_t> tokens = conn->refresh();
    // Three rows cost three key calls, the repeated key included.
    EXPECT_EQ(*source.key_calls, 3);
    // Rows with equal keys are both kept and simply share a token, so a token alone does not
    // identify a row.
    EXPECT_THAT(tokens, ElementsAre(key_token("a"), key_token("b"), key_token("a")));
    EXPECT_EQ(conn->tokens(), tokens);
    EXPECT_EQ(conn->len(), 3u);
    EXPECT_EQ(conn->select_ref(1), std::optional<std::string>("b"));
  });
}

// A key function may answer a reference to the key its item holds: refreshes and edits key
// each item once with the same tokens as a key given by value, and a failing call stores nothing.
TEST(Items, AKeyAnsweredByReferenceGivesTheSameTokensInRefreshesAndEdits) {
  on_fresh_thread([] {
    std::vector<Pair> rows{{"first-key-longer-than-a-short-text", "1"}, {"b", "2"}};
    // Holds the pending edits. The third closure hands them over once and leaves nothing behind,
    // so the same edits cannot be applied twice.
    std::optional<std::vector<ItemsEdit<Pair>>> edits;
    int calls = 0;
    std::string failing_key;
    auto conn = connect(items([&] { return rows; },
                              [&](const Pair& row) -> const std::string& {
                                ++calls;
                                if (row.first == failing_key) throw std::runtime_error("key");
                                return row.first;
                              },
                              [&] { return std::exchange(edits, std::nullopt); }));
    EXPECT_THAT(conn->refresh(), ElementsAre(key_token(rows[0].first), key_token("b")));
    EXPECT_EQ(calls, 2);

    // Edits apply in order, each to the result of the one before. From [first, b], the insert at 1
    // gives [first, inserted, b], and the replace at 0 gives [c, inserted, b].
    edits = std::vector<ItemsEdit<Pair>>{
        {EditKind::Insert, 1, 0, Pair{"inserted-key-longer-than-a-short-text", "3"}},
        {EditKind::Replace, 0, 0, Pair{"c", "4"}}};
    const auto made = conn->refresh_edits();
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(made->size(), 2u);
    EXPECT_EQ((*made)[0].token, key_token("inserted-key-longer-than-a-short-text"));
    EXPECT_EQ((*made)[1].token, key_token("c"));
    // Two more calls, one for each edited item; the untouched "b" is not keyed again.
    EXPECT_EQ(calls, 4);
    EXPECT_THAT(conn->tokens(),
                ElementsAre(key_token("c"), key_token("inserted-key-longer-than-a-short-text"),
                            key_token("b")));
    EXPECT_EQ(conn->select_ref(1),
              std::optional<std::string>("inserted-key-longer-than-a-short-text"));

    // The source still returns its two original rows, so the second key call throws. A stored
    // result would have had two rows; the three edited ones remain.
    failing_key = "b";
    EXPECT_THROW(conn->refresh(), std::runtime_error);
    EXPECT_EQ(conn->len(), 3u);
    EXPECT_EQ(conn->token_at(0), key_token("c"));
  });
}

TEST(Items, RefreshSubscribesTheRunningReactionUnlessUntracked) {
  on_fresh_thread([] {
    PairSource source(std::vector<Pair>{{"a", "1"}});
    auto conn = source.connect_now();
    int tracked_runs = 0;
    // The refresh inside the effect reads the rows signal, which subscribes the effect.
    Effect tracked([&] {
      ++tracked_runs;
      conn->refresh();
    });
    auto other = source.connect_now();
    int untracked_runs = 0;
    Effect untracked([&] {
      ++untracked_runs;
      // The same refresh, but its read of the rows is hidden from the surrounding effect, so a
      // change does not run it again.
      vesk_reactive::untrack([&] { other->refresh(); });
    });
    source.rows.set({{"a", "1"}, {"b", "2"}});
    flush_sync();
    EXPECT_EQ(tracked_runs, 2);
    EXPECT_EQ(untracked_runs, 1);
    // The tracked effect's second run refreshed the connection, so it already holds both rows.
    EXPECT_EQ(conn->len(), 2u);
  });
}

TEST(Items, SlotsLiveInTheCurrentScopeAndKeepTheirValuesAcrossRefreshes) {
  on_fresh_thread([] {
    PairSource source({{"a", "1"}, {"b", "2"}});
    auto conn = source.connect_now();
    conn->refresh();
    const Scope row = Scope::child();
    // The slot's signals belong to the scope that is current here, so they end with the row and
    // not with the connection.
    auto slot = row.enter([&] { return conn->slot_at(1); });
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->item.get_untracked(), Pair("b", "2"));
    EXPECT_EQ(slot->key.get_untracked(), "b");

    source.rows.set({{"c", "9"}});
    // Replaces the snapshot only: one row is left, so index 1 no longer gives a slot, while the
    // existing slot keeps its old values.
    conn->refresh();
    EXPECT_EQ(slot->item.get_untracked(), Pair("b", "2"));  // changed only by rebind
    EXPECT_FALSE(conn->slot_at(1).has_value());

    row.dispose();
    // try_with returns false on a disposed signal, which shows that the row's scope took both
    // signals with it.
    EXPECT_FALSE(slot->item.try_with([](const Pair&) {}));
    EXPECT_FALSE(slot->key.try_with([](const std::string&) {}));
    conn->rebind(*slot, 0);  // writes to disposed signals are dropped
  });
}

TEST(Items, RebindWritesKeyThenItemAlsoWhenEqualAndIgnoresIndexesPastTheEnd) {
  on_fresh_thread([] {
    PairSource source({{"a", "1"}, {"b", "2"}});
    auto conn = source.connect_now();
    conn->refresh();
    auto slot = *conn->slot_at(0);
    std::vector<std::string> seen;
    // Reads both signals, so each run records one pair; an update that ran between the two writes
    // would show up as an extra entry.
    Effect reader([&] { seen.push_back(slot.key.get() + "=" + slot.item.get().second); });

    conn->rebind(slot, 0);  // the same item again still notifies
    flush_sync();
    source.rows.set({{"a", "1"}, {"z", "26"}});
    conn->refresh();
    // Key and item are both written before the flush, which gives the single entry "z=26" and no
    // mixed one such as "z=1".
    conn->rebind(slot, 1);
    flush_sync();           // one run that sees both new values
    conn->rebind(slot, 2);  // past the end: unchanged, nothing runs
    flush_sync();
    EXPECT_THAT(seen, ElementsAre("a=1", "a=1", "z=26"));
  });
}

TEST(Items, AFailingSourceOrKeyFunctionKeepsThePreviousSnapshot) {
  on_fresh_thread([] {
    bool fail_source = false;
    std::string failing_key;
    auto conn = connect(items(
        [&] {
          if (fail_source) throw std::runtime_error("source failed");
          return std::vector<std::string>{"x", "y"};
        },
        [&](const std::string& text) {
          if (text == failing_key) throw std::runtime_error("key failed");
          return text;
        }));
    const auto tokens = conn->refresh();
    fail_source = true;
    EXPECT_THROW(conn->refresh(), std::runtime_error);
    fail_source = false;
    // The source works again and "x" gets its key before "y" throws, so a half-finished refresh
    // has to be dropped as a whole.
    failing_key = "y";
    EXPECT_THROW(conn->refresh(), std::runtime_error);
    EXPECT_EQ(conn->tokens(), tokens);
    EXPECT_EQ(conn->len(), 2u);
  });
}

TEST(Items, KeyFunctionsMayReadTheirOwnConnectionButNotRefreshItFromSelectRef) {
  on_fresh_thread([] {
    // Declared before it is connected because the key function captures it by reference. It is
    // assigned by the time a refresh makes the first key call.
    std::shared_ptr<ItemsConn<std::string, std::string>> conn;
    bool refresh_inside = false;
    std::vector<std::size_t> lengths;
    conn = connect(items(
        [] {
          return std::vector<std::string>{"p", "q"};
        },
        [&](const std::string& text) {
          lengths.push_back(conn->len());
          // The flag is cleared before the nested refresh starts, so the key calls made by that
          // refresh do not start another one.
          if (std::exchange(refresh_inside, false)) conn->refresh();
          return text;
        }));
    conn->refresh();  // key calls see the old (empty) snapshot
    // Two key calls, both seeing length 0: the new snapshot is stored only after every key has
    // been computed.
    EXPECT_THAT(lengths, ElementsAre(0u, 0u));
    auto slot = conn->slot_at(0);  // the snapshot is released before the key function runs
    ASSERT_TRUE(slot.has_value());
    // Reading the length from within the key function is allowed while select_ref is using the
    // snapshot.
    EXPECT_EQ(conn->select_ref(1), std::optional<std::string>("q"));

    // Replacing the snapshot from inside select_ref is refused with a fatal error, since
    // select_ref still holds it while the key function runs.
    refresh_inside = true;
    EXPECT_THAT([&] { conn->select_ref(0); },
                ThrowsMessage<vesk::FatalError>(HasSubstr("vesk-pieces: the item snapshot")));
  });
}

}  // namespace
