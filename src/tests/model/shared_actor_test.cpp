// Two devices writing under one actor id (a copied or restored planner file): finding writes of
// the id that a copy never made, with and without what a device keeps of its own writes, and
// moving writes to ids of their own so that copies join with every value kept, the same way on
// every device.
#include <veskapp/model/shared_actor.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskapp::model {
namespace {

using testing::kA;
using testing::kB;
using testing::kC;
using testing::kId;
using testing::reg;

// A task whose title register is `title` (and nothing else).
Document with_title(Register title) {
  Document d = Document::make(kId, Kind::task);
  d.fields.emplace("title", std::move(title));
  return d;
}

std::vector<std::string> values(const Document& d) {
  return d.alternatives("title");
}

// A kept write of the title under A.
OwnWrite kept(std::uint64_t counter, std::string_view value, bool held = false) {
  return OwnWrite{"title", renamed_actor(kA, counter, value), held};
}

// Settles copies of `mine` and `theirs` as this device (own id A, the writes `writes` kept)
// would, and joins them.
Document settled(Document mine, Document theirs, const std::vector<OwnWrite>& writes = {}) {
  const std::vector<std::string> own{kA};
  settle(mine, theirs, OwnWrites{own, writes});
  auto joined = mine.join(theirs);
  EXPECT_TRUE(joined.has_value());
  return joined.value_or(mine);
}

TEST(SharedActor, RenamedIdsAreValidAndDependOnActorCounterAndValue) {
  const std::string id = renamed_actor(kA, 2, "b");
  EXPECT_TRUE(valid_id(id));
  EXPECT_EQ(id, renamed_actor(kA, 2, "b"));
  for (const std::string& other :
       {renamed_actor(kB, 2, "b"), renamed_actor(kA, 3, "b"), renamed_actor(kA, 2, "c"),
        renamed_actor(kA, 22, ""), renamed_actor(kA, 2, std::string("b\0", 2))}) {
    EXPECT_NE(other, id);
  }
}

TEST(SharedActor, ForeignWritesAreWritesOfTheIdThisCopyNeverMade) {
  // This device wrote "a" (A:2, superseded) and then "b" (A:3), and keeps both.
  const Document mine = with_title(reg({{kA, 3}, {kB, 1}}, {{kA, "b"}}));
  const std::vector<OwnWrite> writes{kept(2, "a"), kept(3, "b")};
  struct Case {
    const char* name;
    Register theirs;
    bool foreign;          // with the writes kept
    bool foreign_without;  // with nothing kept
  };
  const Case cases[] = {
      {"the same write", reg({{kA, 3}, {kB, 1}}, {{kA, "b"}}), false, false},
      {"an older write of this device", reg({{kA, 2}}, {{kA, "a"}}), false, false},
      {"an older state", reg({{kA, 1}}, {{kA, "t"}}), true, false},
      {"another device's later write", reg({{kA, 3}, {kB, 4}}, {{kB, "x"}}), false, false},
      {"the same counter, another value", reg({{kA, 3}}, {{kA, "c"}}), true, true},
      {"a counter used for another value", reg({{kA, 2}}, {{kA, "c"}}), true, false},
      {"a higher counter", reg({{kA, 4}}, {{kA, "a2"}}), true, true},
      {"a higher counter, superseded since", reg({{kA, 4}, {kC, 5}}, {{kC, "c"}}), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_foreign_writes(&mine, with_title(c.theirs), kA, writes), c.foreign) << c.name;
    EXPECT_EQ(holds_foreign_writes(&mine, with_title(c.theirs), kA), c.foreign_without)
        << c.name << " (nothing kept)";
  }
  // A field or an item this device never held, carrying writes of its id.
  Document more = with_title(reg({{kA, 3}, {kB, 1}}, {{kA, "b"}}));
  more.fields.emplace("body", reg({{kA, 1}}, {{kA, "notes"}}));
  EXPECT_TRUE(holds_foreign_writes(&mine, more, kA));
  EXPECT_TRUE(holds_foreign_writes(nullptr, mine, kA));
  EXPECT_FALSE(holds_foreign_writes(nullptr, mine, kC));
  EXPECT_FALSE(holds_foreign_writes(&mine, more, kB));
}

TEST(SharedActor, AWriteOfTheIdThatADeviceMovedAndThisDeviceNeverMadeIsForeign) {
  // This device wrote "b" (A:2); a device that met it beside another device's "a" under A:2
  // moved both to their own ids.
  const Document mine = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const std::string moved_a = renamed_actor(kA, 2, "a");
  const std::string moved_b = renamed_actor(kA, 2, "b");
  const std::vector<OwnWrite> writes{kept(2, "b")};
  const Document both =
      with_title(reg({{kA, 2}, {moved_a, 2}, {moved_b, 2}}, {{moved_a, "a"}, {moved_b, "b"}}));
  EXPECT_TRUE(holds_foreign_writes(&mine, both, kA, writes));
  // Its own write moved is not; nor a moved write this copy has already met.
  const Document own = with_title(reg({{kA, 2}, {moved_b, 2}}, {{moved_b, "b"}}));
  EXPECT_FALSE(holds_foreign_writes(&mine, own, kA, writes));
  EXPECT_FALSE(holds_foreign_writes(&both, both, kA, writes));
  // A moved write of another id says nothing of this one.
  const std::string moved_other = renamed_actor(kB, 2, "a");
  const Document other =
      with_title(reg({{kA, 2}, {kB, 2}, {moved_other, 2}}, {{kA, "b"}, {moved_other, "a"}}));
  EXPECT_FALSE(holds_foreign_writes(&mine, other, kA, writes));
}

TEST(SharedActor, AFormerIdShowsASecondWriterOnlyByTwoValuesAtOneCounter) {
  // A, a former id of this copy: it holds "b" under A:2, which it wrote there (and keeps).
  const Document mine = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const std::vector<OwnWrite> writes{kept(2, "b")};
  const auto moved = [](std::uint64_t counter, std::string_view value) {
    return renamed_actor(kA, counter, value);
  };
  struct Case {
    const char* name;
    Register theirs;
    bool second;   // a second file writes under A
    bool foreign;  // what holds_foreign_writes says of A as the id in use
  };
  const Case cases[] = {
      {"the same write", reg({{kA, 2}}, {{kA, "b"}}), false, false},
      {"the original typing on", reg({{kA, 4}}, {{kA, "b22"}}), false, true},
      {"an older value of the id", reg({{kA, 1}}, {{kA, "t"}}), false, true},
      {"another value at the same counter", reg({{kA, 2}}, {{kA, "c"}}), true, true},
      {"a value moved from the id, never made here",
       reg({{kA, 3}, {moved(3, "x"), 3}}, {{moved(3, "x"), "x"}}), true, true},
      {"this copy's own value moved", reg({{kA, 2}, {moved(2, "b"), 2}}, {{moved(2, "b"), "b"}}),
       false, false},
      {"a value moved from another id",
       reg({{kA, 2}, {kB, 3}, {renamed_actor(kB, 3, "y"), 3}},
           {{kA, "b"}, {renamed_actor(kB, 3, "y"), "y"}}),
       false, false},
  };
  for (const Case& c : cases) {
    const Document theirs = with_title(c.theirs);
    EXPECT_EQ(shows_second_writer(&mine, theirs, kA, writes), c.second) << c.name;
    EXPECT_EQ(holds_foreign_writes(&mine, theirs, kA, writes), c.foreign) << c.name;
  }
  // A moved value this copy already holds shows nothing new; without a copy of the item only a
  // moved value can show a second file.
  const Document both =
      with_title(reg({{kA, 3}, {moved(3, "x"), 3}}, {{kA, "b"}, {moved(3, "x"), "x"}}));
  EXPECT_FALSE(shows_second_writer(&both, both, kA, writes));
  EXPECT_TRUE(shows_second_writer(nullptr, both, kA));
  EXPECT_FALSE(shows_second_writer(nullptr, with_title(reg({{kA, 2}}, {{kA, "c"}})), kA));
}

TEST(SharedActor, AValueUnderACounterThisDeviceTypedOverAnotherValueOfIsKept) {
  // This device (id C) typed "z" over "y", written under B:5; under B:5 another device sharing
  // B wrote "x", which a server still shows.
  const Document mine = with_title(reg({{kB, 5}, {kC, 6}}, {{kC, "z"}}));
  const std::vector<std::string> own{kC};
  const std::vector<OwnWrite> writes{OwnWrite{"title", renamed_actor(kC, 6, "z"), false}};
  const auto over = [](std::uint64_t counter, std::string_view value) {
    return ReplacedWrite{"title", kB, counter, renamed_actor(kB, counter, value)};
  };
  struct Case {
    const char* name;
    Register theirs;
    std::vector<ReplacedWrite> replaced;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"typed over another value", reg({{kB, 5}}, {{kB, "x"}}), {over(5, "y")}, {"x", "z"}},
      {"typed over that value", reg({{kB, 5}}, {{kB, "x"}}), {over(5, "x")}, {"z"}},
      {"typed over nothing under B", reg({{kB, 5}}, {{kB, "x"}}), {}, {"z"}},
      {"another counter", reg({{kB, 4}}, {{kB, "w"}}), {over(5, "y")}, {"z"}},
      {"over both values", reg({{kB, 5}}, {{kB, "x"}}), {over(5, "y"), over(5, "x")}, {"z"}},
  };
  for (const Case& c : cases) {
    Document here = mine;
    Document theirs = with_title(c.theirs);
    settle(here, theirs, OwnWrites{own, writes, c.replaced});
    const auto joined = here.join(theirs);
    ASSERT_TRUE(joined.has_value()) << c.name;
    EXPECT_EQ(values(*joined), c.expected) << c.name;
  }
}

TEST(SharedActor, OneCounterWithTwoValuesKeepsBothAlikeOnEveryDevice) {
  // Both devices wrote the title once over the same start (A:1 "t") under id A.
  const Document ours = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const Document theirs = with_title(reg({{kA, 2}}, {{kA, "a"}}));
  ASSERT_FALSE(ours.join(theirs).has_value()) << "without settling the pair does not join";

  const Document here = settled(ours, theirs);
  const Document there = settled(theirs, ours);
  EXPECT_EQ(here, there) << "both devices reach the same copy";
  EXPECT_EQ(values(here), (std::vector<std::string>{"a", "b"}));
  // Both moved to the ids of their writes; A's counter stays seen.
  EXPECT_EQ(here.fields.at("title").tips.at(renamed_actor(kA, 2, "a")), "a");
  EXPECT_EQ(here.fields.at("title").tips.at(renamed_actor(kA, 2, "b")), "b");
  EXPECT_FALSE(here.fields.at("title").tips.contains(kA));
  EXPECT_EQ(here.fields.at("title").seen.at(kA), 2u);

  // A device that saw "b" under A:2 before anyone saw both, and wrote over it, keeps "a" (which
  // it never saw) when it meets the moved pair.
  Document over_b = ours;
  ASSERT_FALSE(over_b.set(kC, "title", "c"));
  EXPECT_EQ(values(settled(over_b, here)), (std::vector<std::string>{"a", "b", "c"}));

  // A third device that saw the first write joins the result, and so does the server's copy.
  const Document third = with_title(reg({{kA, 2}, {kC, 1}}, {{kA, "a"}}));
  EXPECT_EQ(values(settled(third, here)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(settled(here, here), here);

  // A later write on either side resolves to one value there and on the other.
  Document edited = here;
  ASSERT_FALSE(edited.set(kB, "title", "final"));
  const auto merged = there.join(edited);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(values(*merged), (std::vector<std::string>{"final"}));
}

TEST(SharedActor, AnotherDevicesValueBelowThisDevicesCounterIsKeptWhileItsWritesAreKept) {
  // The other device typed one character (A:2 "x") and synchronised first; this device typed
  // three (A:2 "a", A:3 "ab", A:4 "abc") over the same start.
  const Document ours = with_title(reg({{kA, 4}}, {{kA, "abc"}}));
  const Document theirs = with_title(reg({{kA, 2}}, {{kA, "x"}}));
  ASSERT_EQ(values(*ours.join(theirs)), std::vector<std::string>{"abc"}) << "the plain join";

  const std::vector<OwnWrite> typed{kept(2, "a"), kept(3, "ab"), kept(4, "abc")};
  const Document kept_both = settled(ours, theirs, typed);
  EXPECT_EQ(values(kept_both), (std::vector<std::string>{"abc", "x"}));
  EXPECT_EQ(kept_both.get("title"), "abc");
  // The other device settles the same copies alike and reaches the same copy.
  EXPECT_EQ(settled(theirs, kept_both, {kept(2, "x")}), kept_both);

  // Its own older value, which a server still shows, goes as before; and nothing kept for the
  // field means nothing of this device's is pending there.
  const Document older = with_title(reg({{kA, 3}}, {{kA, "ab"}}));
  EXPECT_EQ(values(settled(ours, older, typed)), std::vector<std::string>{"abc"});
  EXPECT_EQ(values(settled(ours, theirs)), std::vector<std::string>{"abc"});
}

TEST(SharedActor, AnOwnWriteOvertakenUnseenIsKeptUnlessTheServerHeldItAtItsCounter) {
  // This device wrote "b" (A:2); the other device under id A wrote twice (A:3 "a2").
  const Document ours = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const Document theirs = with_title(reg({{kA, 3}}, {{kA, "a2"}}));
  ASSERT_EQ(values(*ours.join(theirs)), (std::vector<std::string>{"a2"})) << "the plain join";

  const Document kept_both = settled(ours, theirs, {kept(2, "b")});
  EXPECT_EQ(values(kept_both), (std::vector<std::string>{"a2", "b"}));
  EXPECT_EQ(kept_both.get("title"), "a2") << "the later write is still the one shown";
  EXPECT_EQ(values(*theirs.join(kept_both)), (std::vector<std::string>{"a2", "b"}));

  // The same holds when the other device's write reached the same counter and was replaced
  // since by a third device that never saw "b".
  const Document replaced = with_title(reg({{kA, 2}, {kC, 3}}, {{kC, "c"}}));
  EXPECT_EQ(values(settled(ours, replaced, {kept(2, "b")})), (std::vector<std::string>{"b", "c"}));

  // Past its counter, the other writes under the id never saw it, even where the server held
  // it (a third device merged them over it there). At its counter, a server known to have held
  // the write was written over it. A write no longer kept was held by every server, so every
  // device writing past it had it: nothing moves.
  EXPECT_EQ(values(settled(ours, theirs, {kept(2, "b", true)})),
            (std::vector<std::string>{"a2", "b"}));
  EXPECT_EQ(values(settled(ours, replaced, {kept(2, "b", true)})), std::vector<std::string>{"c"});
  EXPECT_EQ(values(settled(ours, theirs)), std::vector<std::string>{"a2"});
  EXPECT_EQ(values(settled(ours, replaced)), std::vector<std::string>{"c"});
  // Under the id a copied file left (its original's), a write every server held was written past
  // by the original, which held it too; under one this device found shared, maybe not.
  const std::vector<std::string> copied{kC, kA};
  for (const bool shared : {false, true}) {
    const std::vector<std::string> found = shared ? std::vector<std::string>{kA}
                                                  : std::vector<std::string>{};
    Document here = ours;
    Document there = theirs;
    const std::vector<OwnWrite> held{kept(2, "b", true)};
    settle(here, there, OwnWrites{copied, held, {}, found});
    const std::vector<std::string> expected =
        shared ? std::vector<std::string>{"a2", "b"} : std::vector<std::string>{"a2"};
    EXPECT_EQ(values(*here.join(there)), expected) << (shared ? "found shared" : "copied");
  }
  // Nor for an id that is not this device's.
  Document foreign = with_title(reg({{kB, 2}}, {{kB, "b"}}));
  Document later = with_title(reg({{kB, 3}}, {{kB, "a2"}}));
  const std::vector<std::string> own{kA};
  const std::vector<OwnWrite> writes{kept(2, "b")};
  EXPECT_EQ(settle(foreign, later, OwnWrites{own, writes}), 0u);
  // The other device under the id wrote the same value past it (a flag set alike on both): that
  // value was made without this one, so a third device typing over it from that copy alone
  // must not take this one with it. It moves, and shows as the one value it is.
  const Document same = with_title(reg({{kA, 3}, {kC, 1}}, {{kA, "b"}, {kC, "c"}}));
  Document mine = ours;
  Document there = same;
  ASSERT_EQ(settle(mine, there, OwnWrites{own, writes}), 1u);
  const Document both = *mine.join(there);
  EXPECT_EQ(values(both), (std::vector<std::string>{"b", "c"}));
  const Document typed_over = with_title(reg({{kA, 3}, {kC, 2}}, {{kC, "d"}}));
  EXPECT_EQ(values(*both.join(typed_over)), (std::vector<std::string>{"b", "d"}))
      << "the third device typed over the other device's value only";
  // Under the id a copied file left, the original wrote past it with what every server held,
  // and at its counter under another id a write made over it holds the value: nothing moves.
  const std::vector<OwnWrite> held{kept(2, "b", true)};
  mine = ours;
  there = same;
  EXPECT_EQ(settle(mine, there, OwnWrites{copied, held}), 0u);
  mine = ours;
  there = with_title(reg({{kA, 2}, {kC, 1}}, {{kC, "b"}}));
  EXPECT_EQ(settle(mine, there, OwnWrites{own, writes}), 0u);
}

TEST(SharedActor, AWriteTheOtherCopyMovedIsMovedAlikeOrSeenWhenWrittenOver) {
  // The copy this device moved "b" in when it met the other device's "a" at the same counter,
  // as the server now holds it.
  const Document held = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const Document uploaded = settled(held, with_title(reg({{kA, 2}}, {{kA, "a"}})));
  ASSERT_EQ(values(uploaded), (std::vector<std::string>{"a", "b"}));

  struct Case {
    const char* name;
    std::string actor;  // of the edit made here meanwhile; empty for none
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no edit meanwhile", "", {"a", "b"}},
      {"an edit under the same id", kA, {"a", "b2"}},
      {"an edit under a new id", kC, {"a", "b2"}},
  };
  for (const Case& c : cases) {
    Document local = held;
    std::vector<OwnWrite> writes{kept(2, "b")};
    if (!c.actor.empty()) {
      ASSERT_FALSE(local.set(c.actor, "title", "b2"));
      writes.push_back(OwnWrite{
          "title", renamed_actor(c.actor, local.fields.at("title").seen.at(c.actor), "b2"), false});
    }
    const std::vector<std::string> own{kC, kA};
    Document theirs = uploaded;
    settle(local, theirs, OwnWrites{own, writes});
    const auto joined = local.join(theirs);
    ASSERT_TRUE(joined.has_value()) << c.name;
    EXPECT_EQ(values(*joined), c.expected) << c.name;
    if (c.actor.empty()) {
      EXPECT_EQ(*joined, uploaded) << c.name;
    }
  }

  // A copy of this device's file that took an id of its own holds the write under A, no id of
  // its own, and still keeps it: it moves it alike, and keeps it.
  Document copied = held;
  Document theirs = uploaded;
  const std::vector<std::string> own_of_copy{kC};
  const std::vector<OwnWrite> inherited{kept(2, "b")};
  settle(copied, theirs, OwnWrites{own_of_copy, inherited});
  const auto joined = copied.join(theirs);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, uploaded);

  // A device that held "b" under A only from another device, and lost it to a merge, keeps it
  // when it comes back moved, although its kept writes name it (it wrote nothing over it).
  Document merged = with_title(reg({{kA, 3}}, {{kA, "a2"}}));
  Document back = uploaded;
  const std::vector<std::string> own_of_merger{kB, kA};
  const std::vector<OwnWrite> noted{OwnWrite{"title", renamed_actor(kA, 2, "b"), false, false},
                                    OwnWrite{"title", renamed_actor(kA, 3, "a2"), false, false}};
  settle(merged, back, OwnWrites{own_of_merger, noted});
  const auto kept_back = merged.join(back);
  ASSERT_TRUE(kept_back.has_value());
  EXPECT_EQ(values(*kept_back), (std::vector<std::string>{"a", "a2", "b"}));
}

}  // namespace
}  // namespace veskapp::model
