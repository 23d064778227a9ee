// Two devices writing under one actor id (a copied or restored planner file): finding writes of
// the id that a copy never made, and moving writes to ids of their own so that copies join with
// every value kept, the same way on every device.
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

// Untangles copies of `mine` and `theirs` as this device (own id kA) would, and joins them.
Document settled(Document mine, Document theirs, bool agreed = false) {
  const std::vector<std::string> own{kA};
  untangle(mine, theirs, own, agreed);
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

TEST(SharedActor, ForeignWritesAreWritesOfTheIdThisCopyNeverHeld) {
  const Document mine = with_title(reg({{kA, 2}, {kB, 1}}, {{kA, "b"}}));
  struct Case {
    const char* name;
    Register theirs;
    bool foreign;
  };
  const Case cases[] = {
      {"the same write", reg({{kA, 2}, {kB, 1}}, {{kA, "b"}}), false},
      {"an older state", reg({{kA, 1}}, {{kA, "t"}}), false},
      {"another device's later write", reg({{kA, 2}, {kB, 3}}, {{kB, "x"}}), false},
      {"the same counter, another value", reg({{kA, 2}}, {{kA, "a"}}), true},
      {"a higher counter", reg({{kA, 3}}, {{kA, "a2"}}), true},
      {"a higher counter, superseded since", reg({{kA, 3}, {kC, 4}}, {{kC, "c"}}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_foreign_writes(&mine, with_title(c.theirs), kA), c.foreign) << c.name;
  }
  // A field or an item this device never held, carrying writes of its id.
  Document more = with_title(reg({{kA, 2}, {kB, 1}}, {{kA, "b"}}));
  more.fields.emplace("body", reg({{kA, 1}}, {{kA, "notes"}}));
  EXPECT_TRUE(holds_foreign_writes(&mine, more, kA));
  EXPECT_TRUE(holds_foreign_writes(nullptr, mine, kA));
  EXPECT_FALSE(holds_foreign_writes(nullptr, mine, kC));
  EXPECT_FALSE(holds_foreign_writes(&mine, more, kB));
}

TEST(SharedActor, OneCounterWithTwoValuesKeepsBothAlikeOnEveryDevice) {
  // Both devices wrote the title once over the same start (A:1 "t") under id A.
  const Document ours = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const Document theirs = with_title(reg({{kA, 2}}, {{kA, "a"}}));
  ASSERT_FALSE(ours.join(theirs).has_value()) << "without untangling the pair does not join";

  const Document here = settled(ours, theirs);
  const Document there = settled(theirs, ours);
  EXPECT_EQ(here, there) << "both devices reach the same copy";
  EXPECT_EQ(values(here), (std::vector<std::string>{"a", "b"}));
  // The smaller value keeps its id; the greater moved to the id of its write.
  EXPECT_EQ(here.fields.at("title").tips.at(kA), "a");
  EXPECT_EQ(here.fields.at("title").tips.at(renamed_actor(kA, 2, "b")), "b");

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

TEST(SharedActor, AnOwnWriteOvertakenUnseenIsKeptUnlessTheServerHadIt) {
  // This device wrote "b" (A:2); the other device under id A wrote twice (A:3 "a2").
  const Document ours = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  const Document theirs = with_title(reg({{kA, 3}}, {{kA, "a2"}}));
  ASSERT_EQ(values(*ours.join(theirs)), (std::vector<std::string>{"a2"})) << "the plain join";

  const Document kept = settled(ours, theirs);
  EXPECT_EQ(values(kept), (std::vector<std::string>{"a2", "b"}));
  EXPECT_EQ(kept.get("title"), "a2") << "the later write is still the one shown";
  // The other device joins that copy and keeps both.
  EXPECT_EQ(values(*theirs.join(kept)), (std::vector<std::string>{"a2", "b"}));

  // Copies the server once held exactly were written over: nothing moves.
  EXPECT_EQ(values(settled(ours, theirs, true)), (std::vector<std::string>{"a2"}));
  // Nor for an id that is not this device's, nor when the other copy holds the value.
  Document foreign = with_title(reg({{kB, 2}}, {{kB, "b"}}));
  Document later = with_title(reg({{kB, 3}}, {{kB, "a2"}}));
  const std::vector<std::string> own{kA};
  EXPECT_TRUE(untangle(foreign, later, own, false).empty());
  Document same = with_title(reg({{kA, 3}, {kC, 1}}, {{kA, "b"}, {kC, "c"}}));
  Document mine = ours;
  EXPECT_TRUE(untangle(mine, same, own, false).empty());
}

TEST(SharedActor, ReplayMovesTheWritesAgainUnderLaterEdits) {
  // The copy untangled at the start of an exchange, and the server's copy it was joined with.
  const Document held = with_title(reg({{kA, 2}}, {{kA, "b"}}));
  Document mine = held;
  Document theirs = with_title(reg({{kA, 2}}, {{kA, "a"}}));
  const std::vector<std::string> own{kA};
  const std::vector<Renamed> moved = untangle(mine, theirs, own, false);
  ASSERT_EQ(moved, (std::vector<Renamed>{{"title", kA, 2, "b"}}));
  const Document uploaded = *mine.join(theirs);

  struct Case {
    const char* name;
    std::string actor;  // of the edit made meanwhile; empty for none
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no edit meanwhile", "", {"a", "b"}},
      {"an edit under the old id", kA, {"a", "b2"}},
      {"an edit under a new id", kC, {"a", "b2"}},
  };
  for (const Case& c : cases) {
    Document local = held;
    if (!c.actor.empty()) {
      ASSERT_FALSE(local.set(c.actor, "title", "b2"));
    }
    replay(local, moved);
    const auto joined = local.join(uploaded);
    ASSERT_TRUE(joined.has_value()) << c.name;
    EXPECT_EQ(values(*joined), c.expected) << c.name;
    if (c.actor.empty()) {
      EXPECT_EQ(*joined, uploaded) << c.name;
    }
  }
}

}  // namespace
}  // namespace veskapp::model
