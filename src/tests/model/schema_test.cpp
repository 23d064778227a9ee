// Ids, the field schema, canonical tag names and whole-document validation.
#include <veskapp/model/document.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace veskapp::model {
namespace {

using testing::kA;
using testing::kB;
using testing::kId;
using testing::reg;
using testing::titled;

TEST(DocumentIds, OnlyThirtyTwoLowerCaseHexDigits) {
  EXPECT_TRUE(valid_id(kId));
  EXPECT_TRUE(valid_id(std::string(32, 'f')));
  EXPECT_FALSE(valid_id(kId.substr(1)));
  EXPECT_FALSE(valid_id(kId + "0"));
  EXPECT_FALSE(valid_id("A" + kId.substr(1)));
  EXPECT_FALSE(valid_id("g" + kId.substr(1)));
  EXPECT_FALSE(valid_id(""));
  // The string has the right length, 32, but ends in a NUL character, so a check of the length
  // alone or one that stops at the NUL would accept it.
  EXPECT_FALSE(valid_id(std::string(31, 'a') + '\0'));
}

TEST(DocumentKinds, NamesRoundTrip) {
  // The list is written out by hand: a new Kind is covered here only once it is added.
  for (const Kind kind : {Kind::task, Kind::note, Kind::list, Kind::group, Kind::step}) {
    EXPECT_EQ(kind_from_name(kind_name(kind)), kind);
  }
  EXPECT_EQ(kind_name(Kind::group), "group");
  EXPECT_FALSE(kind_from_name("Task"));
  EXPECT_FALSE(kind_from_name(""));
}

TEST(DocumentSchema, FieldsByKindAndValue) {
  struct Case {
    Kind kind;
    std::string name;
    std::string value;
    bool accepted;
  };
  // A leap day, so the rows below can tell a real calendar check from a check of the digits: the
  // same day in 2023 is refused.
  const std::string date = "2024-02-29";
  // Most rows come in pairs around a limit: a title of 4096 bytes passes and 4097 fails, a body of
  // 262,144 passes and 262,145 fails. An empty value clears due or parent where the kind has that
  // field, but is refused for done, color and created. The created rows end at the largest 64-bit
  // unsigned number and allow one spelling per number, without sign, leading zero or space.
  const std::vector<Case> cases = {
      {Kind::task, "title", std::string(4096, 'x'), true},
      {Kind::group, "title", std::string(4096, 'x'), true},
      {Kind::task, "title", std::string(4097, 'x'), false},
      {Kind::step, "title", "", true},
      {Kind::task, "title", "\xC3", false},  // Not UTF-8: could never be read back.
      {Kind::task, "body", std::string(262'144, 'b'), true},
      {Kind::note, "body", std::string(262'145, 'b'), false},
      {Kind::list, "body", "", false},
      {Kind::step, "body", "x", false},
      {Kind::step, "done", "1", true},
      {Kind::task, "done", "0", true},
      {Kind::note, "done", "1", false},
      {Kind::task, "done", "true", false},
      {Kind::task, "done", "", false},
      {Kind::note, "star", "1", true},
      {Kind::step, "star", "1", false},
      {Kind::group, "trash", "1", true},
      {Kind::step, "trash", "0", true},
      {Kind::list, "trash", "2", false},
      {Kind::list, "color", "iris", true},
      {Kind::task, "color", "slate", true},
      {Kind::list, "color", "Iris", false},
      {Kind::list, "color", "", false},
      {Kind::task, "due", "", true},
      {Kind::task, "due", date, true},
      {Kind::note, "day", date, true},
      {Kind::task, "due", "2023-02-29", false},
      {Kind::task, "due", "2024-2-29", false},
      {Kind::task, "day", "2024-02-29T00:00", false},
      {Kind::list, "due", date, false},
      {Kind::step, "day", "", false},
      {Kind::task, "parent", testing::kOtherId, true},
      {Kind::step, "parent", testing::kOtherId, true},
      {Kind::list, "parent", "", true},
      {Kind::group, "parent", testing::kOtherId, false},
      {Kind::group, "parent", "", false},
      {Kind::task, "parent", kId, false},
      {Kind::task, "parent", "FEDCBA9876543210FEDCBA9876543210", false},
      {Kind::step, "created", "0", true},
      {Kind::step, "created", "1734285600123", true},
      {Kind::step, "created", "18446744073709551615", true},
      {Kind::step, "created", "18446744073709551616", false},
      {Kind::step, "created", "", false},
      {Kind::step, "created", "+", false},
      {Kind::step, "created", "-", false},
      {Kind::step, "created", "-1", false},
      {Kind::step, "created", "+1", false},
      {Kind::step, "created", "01", false},
      {Kind::step, "created", "1.5", false},
      {Kind::step, "created", "1 ", false},
      {Kind::task, "created", "1", false},
      {Kind::task, "Title", "x", false},
      {Kind::task, "", "x", false},
      {Kind::task, "notes", "x", false},
  };
  for (const auto& c : cases) {
    // The document matters beyond its kind: it has the id kId, which is why the row with kId as
    // parent is refused, as an item cannot be its own parent.
    const Document d = titled(c.kind);
    // The value is cut to 24 characters to keep a failure message readable when the body is
    // 262,145 long.
    EXPECT_EQ(d.accepts(c.name, c.value), c.accepted)
        << kind_name(c.kind) << " " << c.name << "=" << c.value.substr(0, 24);
  }
}

TEST(DocumentSchema, TagFields) {
  struct Case {
    Kind kind;
    std::string name;
    std::string value;
    bool accepted;
  };
  // A tag field is accepted only if its name is already in canonical form, so "Work", " work" and
  // "#work" are refused rather than corrected; otherwise one tag could live under several fields.
  // Control characters are refused up to U+009F, while U+00A9 just above them passes. Some
  // literals are split because a hex escape takes in every hex digit after it: "\x01b" would be
  // read as one escape.
  const std::vector<Case> cases = {
      {Kind::task, "tag:work", "1", true},
      {Kind::note, "tag:work", "0", true},
      {Kind::task, "tag:two words", "1", true},
      {Kind::task, "tag:caf\xC3\xA9", "1", true},
      {Kind::task,
       "tag:stra\xC3\x9F"
       "e",
       "1", true},  // "ß" lower-cases to itself.
      {Kind::task, "tag:" + std::string(80, 'x'), "1", true},
      {Kind::task, "tag:" + std::string(81, 'x'), "1", false},
      {Kind::list, "tag:work", "1", false},
      {Kind::step, "tag:work", "1", false},
      {Kind::task, "tag:work", "2", false},
      {Kind::task, "tag:work", "", false},
      {Kind::task, "tag:", "1", false},
      {Kind::task, "tag:Work", "1", false},
      {Kind::task, "tag:CAF\xC3\x89", "1", false},
      {Kind::task, "tag:caf\xC3\x89", "1", false},
      {Kind::task, "tag: work", "1", false},
      {Kind::task, "tag:work ", "1", false},
      {Kind::task, "tag:\xC2\xA0work", "1", false},  // No-break space is white space.
      {Kind::task, "tag:#work", "1", false},
      {Kind::task, "tag:a#b", "1", true},
      {Kind::task, "tag:a,b", "1", false},
      {Kind::task,
       "tag:a\x01"
       "b",
       "1", false},
      {Kind::task,
       "tag:a\x7f"
       "b",
       "1", false},
      {Kind::task,
       "tag:a\xC2\x80"
       "b",
       "1", false},
      {Kind::task,
       "tag:a\xC2\x9F"
       "b",
       "1", false},
      {Kind::task,
       "tag:a\xC2\xA9"
       "b",
       "1", true},
      {Kind::task, "tag:a\xFF", "1", false},
      {Kind::task, "tag:a\xEF\xBF\xBD", "1", true},
  };
  for (const auto& c : cases) {
    const Document d = titled(c.kind);
    EXPECT_EQ(d.accepts(c.name, c.value), c.accepted)
        << kind_name(c.kind) << " " << c.name << "=" << c.value;
  }
}

TEST(DocumentSchema, TagNameCanonicalForm) {
  struct Case {
    std::string typed;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"  ##Foo Bar ", "foo bar"},
      {"Work", "work"},
      {"# # x", "# x"},
      {"\t#\tx\n", "x"},
      {"###", ""},
      {"", ""},
      {"\xC2\xA0#Caf\xC3\x89\xE2\x80\x83", "caf\xC3\xA9"},  // No-break and em space trimmed.
      {"STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},                                                     // "ß" is not folded to "ss".
      {"\xC4\xB0", "i\xCC\x87"},                                 // "İ": full lower-casing.
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // Final sigma.
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                          // Full-width "A".
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tag_name(c.typed), c.canonical) << c.typed;
  }
  // A byte that is not UTF-8 becomes the replacement character U+FFFD, so the result can be stored
  // as a tag, whereas accepts refuses the raw byte.
  EXPECT_EQ(tag_name("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(DocumentValidate, InvariantsOfTheWholeDocument) {
  EXPECT_TRUE(titled(Kind::task).validate(kId));
  // The document is sound in itself; it fails because its id is not the one the caller expects.
  EXPECT_FALSE(titled(Kind::task).validate(testing::kOtherId));

  Document no_title = titled(Kind::task);
  no_title.fields.clear();
  // star is a valid field, so the missing title is the only thing wrong.
  no_title.fields.emplace("star", reg({{kA, 1}}, {{kA, "1"}}));
  EXPECT_FALSE(no_title.validate(kId));

  Document version = titled(Kind::task);
  version.version = 2;
  EXPECT_FALSE(version.validate(kId));

  Document bad_id = titled(Kind::task, "0123456789ABCDEF0123456789ABCDEF");
  // The same id is passed on both sides, so the refusal comes from its upper-case digits and not
  // from a mismatch.
  EXPECT_FALSE(bad_id.validate("0123456789ABCDEF0123456789ABCDEF"));

  struct Case {
    const char* what;
    Register title;
    bool valid;
  };
  // Tips must be non-empty and each must belong to a seen actor, but a seen actor needs no tip:
  // its value may have been replaced. Counters run from 1 to kMaxCounter, and in the row with
  // counter 0 the bad entry has no tip, which shows that every seen entry is checked.
  const std::vector<Case> cases = {
      {"one tip", reg({{kA, 1}}, {{kA, "t"}}), true},
      {"two tips", reg({{kA, 4}, {kB, 4}}, {{kA, "a"}, {kB, "b"}}), true},
      {"seen without tip", reg({{kA, 4}, {kB, 9}}, {{kA, "a"}}), true},
      {"highest counter", reg({{kA, kMaxCounter}}, {{kA, "a"}}), true},
      {"counter too high", reg({{kA, kMaxCounter + 1}}, {{kA, "a"}}), false},
      {"counter 0", reg({{kA, 0}, {kB, 1}}, {{kB, "b"}}), false},
      {"empty tips", reg({{kA, 1}}, {}), false},
      {"tip not seen", reg({{kA, 1}}, {{kB, "b"}}), false},
      {"bad actor", reg({{"x", 1}}, {{"x", "b"}}), false},
      {"refused value", reg({{kA, 1}}, {{kA, std::string(4097, 'x')}}), false},
  };
  for (const auto& c : cases) {
    Document d = titled(Kind::task);
    d.fields.insert_or_assign("title", c.title);
    EXPECT_EQ(d.validate(kId), c.valid) << c.what;
  }
}

TEST(DocumentValidate, FieldAndActorCountLimits) {
  // The document already has a title, so it ends up with count + 1 fields.
  const auto with_tags = [](std::size_t count) {
    Document d = titled(Kind::task);
    for (std::size_t i = 0; i < count; ++i) {
      d.fields.emplace("tag:t" + std::to_string(i), reg({{kA, 1}}, {{kA, "1"}}));
    }
    return d;
  };
  // 1023 tags and the title make 1024 fields, the most allowed; one more tag makes 1025 and both
  // validate and encode refuse it.
  EXPECT_EQ(with_tags(kMaxFields - 1).fields.size(), 1024u);
  EXPECT_TRUE(with_tags(kMaxFields - 1).validate(kId));
  EXPECT_TRUE(with_tags(kMaxFields - 1).encode());
  EXPECT_FALSE(with_tags(kMaxFields).validate(kId));
  EXPECT_FALSE(with_tags(kMaxFields).encode());

  const auto with_actors = [](std::size_t count) {
    Document d = titled(Kind::task);
    Register& title = d.fields.at("title");
    // Starting at the present size counts the actor already in the title, so seen ends with
    // exactly count entries.
    for (std::size_t i = title.seen.size(); i < count; ++i) {
      char actor[40];
      // Padding to 32 lower-case hex digits makes each number a valid actor id, for example 31
      // zeros and a 1 for i = 1. The buffer has room for those and the closing NUL.
      std::snprintf(actor, sizeof actor, "%032zx", i);
      // These actors get a counter but no tip, which is a valid state, so only their number can
      // make the document fail.
      title.seen.emplace(actor, 1);
    }
    return d;
  };
  EXPECT_TRUE(with_actors(1024).validate(kId));
  const auto text = with_actors(1024).encode();
  ASSERT_TRUE(text);
  // A document at the limit must also be readable again, or a device could write a copy that none
  // can open.
  EXPECT_TRUE(Document::decode(kId, *text));
  EXPECT_FALSE(with_actors(1025).validate(kId));
}

}  // namespace
}  // namespace veskapp::model
