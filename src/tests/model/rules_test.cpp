// The write, read and merge rules of document registers.
#include <veskapp/model/document.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace veskapp::model {
namespace {

using testing::kA;
using testing::kB;
using testing::kC;
using testing::kId;
using testing::reg;
using testing::titled;

TEST(DocumentSet, WriteReplacesEveryValueWithOneAboveTheHighestCounter) {
  Document d = titled(Kind::task);
  // The highest counter, 9, belongs to kB, so kC's write gets 9 + 1 = 10 and not 3, the next after
  // its own 2. The other actors' counters stay in seen although their tips go; a join relies on
  // them to tell that those values were replaced.
  d.fields.insert_or_assign("title", reg({{kA, 4}, {kB, 9}, {kC, 2}}, {{kA, "a"}, {kB, "b"}}));
  // set gives something that tests true when it refuses a write, so the false expected here means
  // the write was taken.
  ASSERT_FALSE(d.set(kC, "title", "c"));
  EXPECT_EQ(d.fields.at("title"), reg({{kA, 4}, {kB, 9}, {kC, 10}}, {{kC, "c"}}));
  EXPECT_EQ(d.get("title"), "c");

  // Counters run per field: title has reached 10, yet the first write of the absent star starts at
  // 1.
  ASSERT_FALSE(d.set(kA, "star", "1"));
  EXPECT_EQ(d.fields.at("star"), reg({{kA, 1}}, {{kA, "1"}}));
}

TEST(DocumentSet, SameValueAsTheSingleTipChangesNothing) {
  Document d = titled(Kind::task);
  d.fields.insert_or_assign("title", reg({{kA, 3}}, {{kA, "same"}}));
  const Document before = d;
  // No counter is spent for kB here: writing the value already shown must not make a new write for
  // other copies to merge. The result is still false, as for a write that was taken.
  EXPECT_FALSE(d.set(kB, "title", "same"));
  EXPECT_EQ(d, before);

  // Two tips holding the same value are still replaced by a write.
  d.fields.insert_or_assign("title", reg({{kA, 3}, {kB, 3}}, {{kA, "same"}, {kB, "same"}}));
  // Here the write does settle something, two tips become one. The new counter is max(3, 3) + 1 =
  // 4, and kB stays seen at 3 without a tip.
  EXPECT_FALSE(d.set(kA, "title", "same"));
  EXPECT_EQ(d.fields.at("title"), reg({{kA, 4}, {kB, 3}}, {{kA, "same"}}));
}

TEST(DocumentSet, RefusedWritesLeaveTheDocumentUnchanged) {
  Document d = titled(Kind::note);
  // No counter lies above this one; adding 1 would wrap round to 0.
  d.fields.emplace("body", reg({{kA, std::numeric_limits<std::uint64_t>::max()}}, {{kA, "b"}}));
  const Document before = d;
  // One upper-case digit is enough to make an actor id invalid.
  EXPECT_TRUE(d.set("A" + kA.substr(1), "title", "x"));
  EXPECT_TRUE(d.set("", "title", "x"));
  EXPECT_TRUE(d.set(kA, "done", "1"));  // Not a field of notes.
  EXPECT_TRUE(d.set(kA, "star", "yes"));
  EXPECT_TRUE(d.set(kA, "unknown", "x"));
  EXPECT_TRUE(d.set(kB, "body", "c"));  // Counter exhausted.
  EXPECT_EQ(d, before);
}

TEST(DocumentSet, CounterBeyondTheValidRangeIsAppliedButNeverEncoded) {
  Document d = titled(Kind::task);
  d.fields.insert_or_assign("title", reg({{kA, kMaxCounter}}, {{kA, "t"}}));
  ASSERT_TRUE(d.encode());
  ASSERT_FALSE(d.set(kB, "title", "u"));
  // set does not stop at kMaxCounter. The value can still be read from the document, and it is
  // validate and encode that turn the document down.
  EXPECT_EQ(d.fields.at("title").seen.at(kB), kMaxCounter + 1);
  EXPECT_FALSE(d.validate(kId));
  EXPECT_FALSE(d.encode());
}

TEST(DocumentGet, ChoosesTheWinningTip) {
  struct Case {
    const char* what;
    std::string field;
    Register r;
    std::string expected;
  };
  // For done and trash a tip of "1" beats any "0". Otherwise the higher counter wins, then the
  // greater actor id. The first and third rows hold the same register: with "0" at 7 and "1" at 3,
  // done reads "1" but star reads "0".
  const std::vector<Case> cases = {
      {"done 1 wins over a later 0", "done", reg({{kA, 7}, {kB, 3}}, {{kA, "0"}, {kB, "1"}}), "1"},
      {"trash 1 wins over a later 0", "trash", reg({{kA, 3}, {kB, 7}}, {{kA, "1"}, {kB, "0"}}),
       "1"},
      {"star has no preference for 1", "star", reg({{kA, 7}, {kB, 3}}, {{kA, "0"}, {kB, "1"}}),
       "0"},
      {"higher counter", "title", reg({{kA, 3}, {kB, 7}}, {{kA, "three"}, {kB, "seven"}}), "seven"},
      {"higher counter, smaller actor", "title",
       reg({{kA, 7}, {kB, 3}}, {{kA, "seven"}, {kB, "three"}}), "seven"},
      {"equal counters: greater actor", "title",
       reg({{kA, 5}, {kC, 5}, {kB, 5}}, {{kA, "a"}, {kC, "c"}, {kB, "b"}}), "c"},
      {"unseen actor ranks below any counter", "title",
       reg({{kA, 1}}, {{kA, "seen"}, {kC, "unseen"}}), "seen"},
      {"empty tips", "title", reg({{kA, 1}}, {}), ""},
  };
  for (const auto& c : cases) {
    Document d = titled(Kind::task);
    d.fields.insert_or_assign(c.field, c.r);
    EXPECT_EQ(d.get(c.field), c.expected) << c.what;
    // flag must follow the same winner as get, so it is true just when that value is "1", even for
    // a text field such as title.
    EXPECT_EQ(d.flag(c.field), c.expected == "1") << c.what;
  }
  // Reading a field that the document lacks gives an empty value or false, not an error.
  EXPECT_EQ(titled(Kind::task).get("body"), "");
  EXPECT_FALSE(titled(Kind::task).flag("star"));
}

TEST(DocumentGet, AlternativesAndTags) {
  Document d = titled(Kind::task);
  d.fields.insert_or_assign(
      "title", reg({{kA, 2}, {kB, 5}, {kC, 1}}, {{kA, "zeta"}, {kB, "alpha"}, {kC, "zeta"}}));
  // Equal values are listed once and in order of value, not of rank: "zeta" is held by two tips
  // but appears once.
  EXPECT_EQ(d.alternatives("title"), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(d.alternatives("due"), std::vector<std::string>{});
  d.fields.emplace("due", reg({{kA, 1}}, {{kA, "2025-01-01"}}));
  EXPECT_EQ(d.alternatives("due"), std::vector<std::string>{"2025-01-01"});

  d.fields.emplace("tag:b", reg({{kA, 1}}, {{kA, "1"}}));
  d.fields.emplace("tag:a", reg({{kA, 1}}, {{kA, "1"}}));
  d.fields.emplace("tag:gone", reg({{kA, 2}}, {{kA, "0"}}));
  // Tags have no preference for "1": the "0" at counter 2 beats the "1" at counter 1, so this tag
  // counts as removed.
  d.fields.emplace("tag:mixed", reg({{kA, 2}, {kB, 1}}, {{kA, "0"}, {kB, "1"}}));
  d.fields.emplace("tag:caf\xC3\xA9", reg({{kA, 1}}, {{kA, "1"}}));
  d.fields.emplace("star", reg({{kA, 1}}, {{kA, "1"}}));
  // The names come back without their prefix and sorted, and star is left out because it is not a
  // tag field.
  EXPECT_EQ(d.tags(), (std::vector<std::string>{"a", "b", "caf\xC3\xA9"}));
}

TEST(DocumentJoin, IndependentWritesSurviveSideBySideUntilOneIsChosen) {
  Document base = titled(Kind::task);
  Document a = base;
  Document b = base;
  ASSERT_FALSE(a.set(kA, "title", "from a"));
  ASSERT_FALSE(b.set(kB, "title", "from b"));
  const auto merged = a.join(b);
  ASSERT_TRUE(merged);
  // Each side wrote over counter 1 without seeing the other, so both writes got counter 2. Neither
  // side's seen covers the other's tip, and both tips stay.
  EXPECT_EQ(merged->fields.at("title"), reg({{kA, 2}, {kB, 2}}, {{kA, "from a"}, {kB, "from b"}}));
  EXPECT_EQ(merged->alternatives("title"), (std::vector<std::string>{"from a", "from b"}));
  EXPECT_EQ(b.join(a), merged);

  // A write on either side after the merge chooses one value; the join brings it back to one.
  Document chosen = *merged;
  ASSERT_FALSE(chosen.set(kA, "title", "chosen"));
  EXPECT_EQ(chosen.fields.at("title"), reg({{kA, 3}, {kB, 2}}, {{kA, "chosen"}}));
  // b still holds its own tip at kB:2, but chosen has seen kB:2 and no longer holds it, so the
  // join drops it. The tip at kA:3 is new to b, which saw kA only up to 1, and stays.
  const auto settled = b.join(chosen);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->fields.at("title"), reg({{kA, 3}, {kB, 2}}, {{kA, "chosen"}}));
  EXPECT_EQ(merged->join(chosen), settled);
}

TEST(DocumentJoin, FieldsOfOneSideAreKept) {
  Document a = titled(Kind::task);
  Document b = titled(Kind::task);
  ASSERT_FALSE(a.set(kA, "star", "1"));
  ASSERT_FALSE(b.set(kB, "due", "2025-03-01"));
  const auto merged = a.join(b);
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->flag("star"));
  EXPECT_EQ(merged->get("due"), "2025-03-01");
  // Joining again with a copy already taken in changes nothing, so copies may be exchanged
  // repeatedly and in any order.
  EXPECT_EQ(merged->join(a), merged);
  EXPECT_EQ(merged->join(*merged), merged);
}

TEST(DocumentJoin, ContradictionsAndMismatchesGiveNone) {
  const Document base = titled(Kind::task);
  struct Case {
    const char* what;
    Document other;
  };
  Document same_write = base;
  // One actor and counter must stand for one value. With two values there is no rule to pick
  // between them, so the join gives nothing rather than lose one.
  same_write.fields.at("title").tips.at(kA) = "other value";
  Document kind = titled(Kind::note);
  Document id = titled(Kind::task, testing::kOtherId);
  Document version = base;
  version.version = 2;
  Document empty = base;
  ASSERT_FALSE(empty.set(kB, "title", "b"));
  // This copy has seen kA:1 and kB:2 but holds no tip. Joined with base, it drops base's tip at
  // kA:1 as replaced and offers none instead, which would leave the title without any value.
  empty.fields.at("title").tips.clear();
  Document unseen_tip = base;
  unseen_tip.fields.at("title") = reg({{kB, 1}}, {{kB, "b"}, {kC, "c"}});
  const std::vector<Case> cases = {
      {"same actor and counter, other value", same_write},
      {"other kind", kind},
      {"other id", id},
      {"other version", version},
      {"merged tips empty", empty},
      {"tip of an actor its copy has not seen", unseen_tip},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(base.join(c.other)) << c.what;
    EXPECT_FALSE(c.other.join(base)) << c.what;
  }

  // A merge whose result breaks the schema gives none as well.
  Document with_body = titled(Kind::task);
  // One byte above the longest body the schema takes. The registers themselves merge without
  // conflict, so only the check of the result can refuse it.
  with_body.fields.emplace("body", reg({{kA, 1}}, {{kA, std::string(262'145, 'x')}}));
  EXPECT_FALSE(base.join(with_body));
}

TEST(DocumentJoin, ReplacedWriteIsDroppedOnBothSides) {
  // b saw a's write (counter 1) and replaced it; a still holds it as its tip.
  Document a = titled(Kind::task);
  Document b = a;
  ASSERT_FALSE(b.set(kB, "title", "b"));
  // a's tip at kA:1 is covered by b's seen and b holds it no more, so it goes. Both directions
  // must agree, whichever copy starts the join.
  EXPECT_EQ(a.join(b)->fields.at("title"), reg({{kA, 1}, {kB, 2}}, {{kB, "b"}}));
  EXPECT_EQ(b.join(a)->fields.at("title"), reg({{kA, 1}, {kB, 2}}, {{kB, "b"}}));
}

}  // namespace
}  // namespace veskapp::model
