// The JSON form of documents: the writer's exact text, the reader's refusals and its limits.
#include <veskapp/model/document.hpp>

#include "../../model/document_internal.hpp"
#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace veskapp::model {
namespace {

using testing::ids;
using testing::kA;
using testing::kB;
using testing::kId;
using testing::reg;
using testing::titled;

// Exact texts fix what encode writes, and handmade texts fix what decode takes, refuses and
// limits. Most texts are spelled with @ID, @A and @B, which ids() expands to the fixture ids, and
// the results are compared with documents built by reg and titled. The later tests set decode
// against detail::decode_general, because detail::read_plain takes texts without escapes and must
// not change a result: samples, their one-byte mutations, special bytes at shifting places and odd
// numbers go through both.
TEST(DocumentJson, FirstTitleWriteEncodesExactly) {
  Document d = Document::make(kId, Kind::task);
  ASSERT_FALSE(d.set(kA, "title", "x"));
  EXPECT_EQ(d.encode(), ids(R"({"version":1,"id":"@ID","kind":"task","fields":{"title":)"
                            R"({"seen":{"@A":1},"tips":{"@A":"x"}}}})"));
}

TEST(DocumentJson, WritesMembersInByteOrderAndReadsThemBack) {
  Document d = titled(Kind::note);
  d.fields.insert_or_assign("title", reg({{kB, 12}, {kA, 3}}, {{kB, "b"}, {kA, "a"}}));
  d.fields.emplace("tag:z", reg({{kA, 1}}, {{kA, "1"}}));
  d.fields.emplace("tag:Z", reg({{kA, 1}}, {{kA, "1"}}));  // Refused: not canonical.
  EXPECT_FALSE(d.encode());
  d.fields.erase("tag:Z");
  d.fields.emplace("tag:\xC3\xA9", reg({{kA, 1}}, {{kA, "0"}}));  // "é" sorts after "z".
  d.fields.emplace("body", reg({{kB, 2}}, {{kB, "text"}}));
  const auto text = d.encode();
  ASSERT_TRUE(text);
  // The tag with two UTF-8 bytes stands in an ordinary string literal, since a raw one would keep
  // \xC3 as four characters. Its byte 0xC3 sorts above "z" (0x7A), and body comes out first
  // although it was added last.
  EXPECT_EQ(*text, ids(R"({"version":1,"id":"@ID","kind":"note","fields":{)"
                       R"("body":{"seen":{"@B":2},"tips":{"@B":"text"}},)"
                       R"("tag:z":{"seen":{"@A":1},"tips":{"@A":"1"}},)"
                       "\"tag:\xC3\xA9\":{\"seen\":{\"@A\":1},\"tips\":{\"@A\":\"0\"}},"
                       R"("title":{"seen":{"@A":3,"@B":12},"tips":{"@A":"a","@B":"b"}}}})"));
  const auto back = Document::decode(kId, *text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
}

TEST(DocumentJson, EscapesOnlyWhatTheStandardRequires) {
  struct Case {
    std::string value;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"a\tb", R"("a\tb")"},
      {"\x1f", R"("\u001f")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x01\x0b\x1a", R"("\u0001\u000b\u001a")"},
      {"/", R"("/")"},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\x7f", "\"\x7f\""},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Document d = Document::make(kId, Kind::task);
    ASSERT_FALSE(d.set(kA, "title", c.value));
    const auto text = d.encode();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("tips":{")" + kA + "\":" + c.written + "}"), std::string::npos)
        << *text;
    const auto back = Document::decode(kId, *text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("title"), c.value);
  }
}

TEST(DocumentJson, ReadsAnyMemberOrderWhiteSpaceAndEscapes) {
  const auto expected = titled(Kind::task);
  const std::vector<std::string> texts = {
      ids(" \n{ \"fields\" : { \"title\" : { \"tips\" : { \"@A\" : \"t\" } , \"seen\" : "
          "{ \"@A\" : 1 } } } ,\r\n\t\"kind\":\"task\", \"id\":\"@ID\" , \"version\" : 1 } \n"),
      ids(R"({"version":1,"id":"\u0030123456789abcdef0123456789abcdef","kind":"t\u0061sk",)"
          R"("fields":{"title":{"seen":{"@A":1},"tips":{"@A":"\u0074"}}}})"),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto d = Document::decode(kId, text);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, expected);
  }
}

TEST(DocumentJson, RepeatedKeysInsideMapsKeepTheLaterValue) {
  // The second title register replaces the first instead of merging with it: a merge would keep
  // counter 9 for A. Inside it A goes from 1 to 2 and its tip from "x" to "y", while B keeps 5.
  const auto d = Document::decode(
      kId, ids(R"({"version":1,"id":"@ID","kind":"task","fields":{)"
               R"("title":{"seen":{"@A":9},"tips":{"@A":"first"}},)"
               R"("title":{"seen":{"@A":1,"@B":5,"@A":2},"tips":{"@A":"x","@A":"y"}}}})"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fields.at("title"), reg({{kA, 2}, {kB, 5}}, {{kA, "y"}}));
}

TEST(DocumentJson, RefusesEveryDepartureFromTheForm) {
  const std::string head = R"({"version":1,"id":"@ID","kind":"task","fields":)";
  const std::string title = R"("title":{"seen":{"@A":1},"tips":{"@A":"t"}})";
  // head stops after the fields key, so a case built on it supplies the fields value and the
  // closing braces. The ASSERT on this text shows that the frame itself is accepted, which leaves
  // the one change in a case as the reason for its refusal.
  const std::string good = head + "{" + title + "}}";
  ASSERT_TRUE(Document::decode(kId, ids(good)));
  struct Case {
    const char* what;
    std::string text;
  };
  // Some cases aim at narrowing and at exact bounds: 257 cut to eight bits is 1, a valid version,
  // and 9223372036854775807 is 2^63-1, one above the highest counter. In the bad UTF-8 value 0xC3
  // opens a two-byte character, but 0x28 cannot continue it.
  const std::vector<Case> cases = {
      {"id one character off",
       R"({"version":1,"id":"0123456789abcdef0123456789abcdee","kind":"task","fields":{)" + title +
           "}}"},
      {"no title", head + R"({"star":{"seen":{"@A":1},"tips":{"@A":"1"}}}})"},
      {"empty tips", head + "{" + title + R"(,"star":{"seen":{"@A":1},"tips":{}}}})"},
      {"counter 0", head + R"({"title":{"seen":{"@A":0},"tips":{"@A":"t"}}}})"},
      {"counter above 2^63-2",
       head + R"({"title":{"seen":{"@A":9223372036854775807},"tips":{"@A":"t"}}}})"},
      {"tip actor not seen", head + R"({"title":{"seen":{"@A":1},"tips":{"@B":"t"}}}})"},
      {"actor in upper case", head + R"({"title":{"seen":{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA":1},)"
                                     R"("tips":{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA":"t"}}}})"},
      {"version 2", R"({"version":2,"id":"@ID","kind":"task","fields":{)" + title + "}}"},
      {"version as text", R"({"version":"1","id":"@ID","kind":"task","fields":{)" + title + "}}"},
      {"version as fraction",
       R"({"version":1.0,"id":"@ID","kind":"task","fields":{)" + title + "}}"},
      {"version past a byte",
       R"({"version":257,"id":"@ID","kind":"task","fields":{)" + title + "}}"},
      {"repeated top-level member",
       R"({"version":1,"version":1,"id":"@ID","kind":"task","fields":{)" + title + "}}"},
      {"repeated fields member", head + "{" + title + R"(},"fields":{)" + title + "}}"},
      {"missing kind", R"({"version":1,"id":"@ID","fields":{)" + title + "}}"},
      {"missing fields", R"({"version":1,"id":"@ID","kind":"task"})"},
      {"unknown top-level member",
       R"({"version":1,"id":"@ID","kind":"task","extra":1,"fields":{)" + title + "}}"},
      {"repeated register member",
       head + R"({"title":{"seen":{"@A":1},"seen":{"@A":1},"tips":{"@A":"t"}}}})"},
      {"missing register member", head + R"({"title":{"seen":{"@A":1}}}})"},
      {"unknown register member",
       head + R"({"title":{"seen":{"@A":1},"tips":{"@A":"t"},"when":{}}}})"},
      {"unknown kind", R"({"version":1,"id":"@ID","kind":"Task","fields":{)" + title + "}}"},
      {"kind as object", R"({"version":1,"id":"@ID","kind":{"task":{}},"fields":{)" + title + "}}"},
      {"negative counter", head + R"({"title":{"seen":{"@A":-1},"tips":{"@A":"t"}}}})"},
      {"minus zero counter", head + R"({"title":{"seen":{"@A":-0},"tips":{"@A":"t"}}}})"},
      {"plus sign counter", head + R"({"title":{"seen":{"@A":+1},"tips":{"@A":"t"}}}})"},
      {"fraction counter", head + R"({"title":{"seen":{"@A":1.0},"tips":{"@A":"t"}}}})"},
      {"exponent counter", head + R"({"title":{"seen":{"@A":1e2},"tips":{"@A":"t"}}}})"},
      {"counter past 64 bits",
       head + R"({"title":{"seen":{"@A":18446744073709551616},"tips":{"@A":"t"}}}})"},
      {"counter as text", head + R"({"title":{"seen":{"@A":"1"},"tips":{"@A":"t"}}}})"},
      {"number tip", head + R"({"title":{"seen":{"@A":1},"tips":{"@A":1}}}})"},
      {"null tip", head + R"({"title":{"seen":{"@A":1},"tips":{"@A":null}}}})"},
      {"object tip", head + R"({"title":{"seen":{"@A":1},"tips":{"@A":{}}}}})"},
      {"array tip", head + R"({"title":{"seen":{"@A":1},"tips":{"@A":["t"]}}}})"},
      {"register as array", head + R"({"title":[{"@A":1},{"@A":"t"}]}})"},
      {"fields as array", head + "[" + title + "]}"},
      {"top level as array", R"([1,"@ID","task",{)" + title + "}]"},
      {"trailing content", good + "x"},
      {"second object", good + "{}"},
      {"trailing brace", good + "}"},
      {"byte order mark", "\xEF\xBB\xBF" + good},
      {"comment", "/* c */" + good},
      {"cut short", good.substr(0, good.size() - 1)},
      {"empty text", ""},
      {"invalid UTF-8 in a value", head + "{\"title\":{\"seen\":{\"@A\":1},\"tips\":{\"@A\":"
                                          "\"\xC3\x28\"}}}}"},
      {"lone surrogate escape", head + R"({"title":{"seen":{"@A":1},"tips":{"@A":"\ud800"}}}})"},
      {"raw control character in a string",
       head + "{\"title\":{\"seen\":{\"@A\":1},\"tips\":{\"@A\":\"a\tb\"}}}}"},
      {"field not in the schema",
       head + "{" + title + R"(,"notes":{"seen":{"@A":1},"tips":{"@A":"x"}}}})"},
      {"body on a list",
       R"({"version":1,"id":"@ID","kind":"list","fields":{"body":{"seen":{"@A":1},)"
       R"("tips":{"@A":"x"}},)" +
           title + "}}"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Document::decode(kId, ids(c.text))) << c.what;
  }
}

TEST(DocumentJson, ExpectedIdMustBeValid) {
  const auto good = ids(R"({"version":1,"id":"@ID","kind":"task","fields":{)"
                        R"("title":{"seen":{"@A":1},"tips":{"@A":"t"}}}})");
  const auto upper = ids(R"({"version":1,"id":"ABCDEF0123456789ABCDEF0123456789","kind":"task",)"
                         R"("fields":{"title":{"seen":{"@A":1},"tips":{"@A":"t"}}}})");
  EXPECT_TRUE(Document::decode(kId, good));
  // The id asked for and the id in the text agree here, so agreement is not enough: the id itself
  // must be in lower-case hex. The next line asks for one that is a character short.
  EXPECT_FALSE(Document::decode("ABCDEF0123456789ABCDEF0123456789", upper));
  EXPECT_FALSE(Document::decode(kId.substr(1), good));
}

TEST(DocumentJson, SpanAndTextReadTheSameBytes) {
  const auto text = *titled(Kind::group).encode();
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const auto from_span = Document::decode(kId, std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(from_span);
  EXPECT_EQ(*from_span, titled(Kind::group));
}

// A task text with the title register holding `actors` seen entries and `tags` tag fields.
std::string text_with_counts(std::size_t actors, std::size_t tags) {
  std::string text = ids(R"({"version":1,"id":"@ID","kind":"task","fields":{"title":{"seen":{)");
  for (std::size_t i = 0; i < actors; ++i) {
    char entry[48];
    // Numbering starts at 1, so the first actor is the one the tip below names. A tip needs its
    // actor in seen, which is why actors must be at least 1. An entry has at most 37 characters
    // and fits the buffer.
    std::snprintf(entry, sizeof entry, "%s\"%032zx\":1", i == 0 ? "" : ",", i + 1);
    text += entry;
  }
  text += R"(},"tips":{"00000000000000000000000000000001":"t"}})";
  for (std::size_t i = 0; i < tags; ++i) {
    text += ids(R"(,"tag:t)" + std::to_string(i) + R"(":{"seen":{"@A":1},"tips":{"@A":"1"}})");
  }
  return text + "}}";
}

TEST(DocumentJson, CountLimitsBindWhileReading) {
  // The title is a field too: kMaxFields - 1 tags fill the limit exactly, and kMaxFields tags go
  // one past it.
  EXPECT_TRUE(Document::decode(kId, text_with_counts(kMaxSeenEntries, kMaxFields - 1)));
  EXPECT_FALSE(Document::decode(kId, text_with_counts(kMaxSeenEntries + 1, 0)));
  EXPECT_FALSE(Document::decode(kId, text_with_counts(1, kMaxFields)));
  // Repeated keys count once.
  std::string repeated = text_with_counts(kMaxSeenEntries, 0);
  // The first match is the end of the title's seen map, so the insert adds a repeat of actor 1
  // there. The text then holds kMaxSeenEntries + 1 entries but still only kMaxSeenEntries
  // different actors.
  repeated.insert(repeated.find("},\"tips\""), R"(,"00000000000000000000000000000001":2)");
  const auto d = Document::decode(kId, repeated);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fields.at("title").seen.size(), kMaxSeenEntries);
}

// A task padded with tag fields full of actors and a body of the length that brings its text
// to `size` bytes.
Document document_of_size(std::size_t size) {
  Document d = titled(Kind::task);
  // encode serves as the measure and gives nothing past kMaxDocumentBytes, so the measurements
  // must be taken while the text is still below the limit. Only the caller encodes the document at
  // its final size.
  std::size_t bare = d.encode()->size();
  // The loop stops within 200,000 bytes of the limit and leaves the rest to the body. One field
  // must add less than that, or the text would overshoot.
  for (int tag = 0; bare < kMaxDocumentBytes - 200'000; ++tag) {
    Register r;
    for (std::size_t i = 0; i < kMaxSeenEntries; ++i) {
      char actor[40];
      std::snprintf(actor, sizeof actor, "%032zx", i + 1);
      r.seen.emplace(actor, kMaxCounter);
    }
    r.tips.emplace(r.seen.begin()->first, "1");
    d.fields.emplace("tag:t" + std::to_string(tag), std::move(r));
    bare = d.encode()->size();
  }
  d.fields.emplace("body", reg({{kA, 1}}, {{kA, ""}}));
  const std::size_t with_empty_body = d.encode()->size();
  // A "b" needs no escape, so each one adds exactly one byte: with 900 bytes measured and 1000
  // wanted, 100 letters are put in. A size below with_empty_body would wrap the unsigned
  // subtraction.
  d.fields.at("body").tips.at(kA) = std::string(size - with_empty_body, 'b');
  return d;
}

TEST(DocumentJson, TextsUpToTheLimitReadAndWrite) {
  const Document at_limit = document_of_size(kMaxDocumentBytes);
  const auto text = at_limit.encode();
  ASSERT_TRUE(text);
  ASSERT_EQ(text->size(), kMaxDocumentBytes);
  const auto back = Document::decode(kId, *text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, at_limit);
  // One byte more, even of white space, is never read.
  EXPECT_FALSE(Document::decode(kId, *text + " "));
  // White space around the object is allowed in itself, as the shorter texts above show, so the
  // length alone causes this refusal.
  EXPECT_FALSE(Document::decode(kId, " " + *text));

  const Document over = document_of_size(kMaxDocumentBytes + 1);
  // The document is valid as such; only the length of its text, one byte past the limit, makes
  // encode refuse.
  EXPECT_TRUE(over.validate(kId));
  EXPECT_FALSE(over.encode());
}

// Texts the quick reader takes and texts it must leave to the general reader, in the shapes
// the mutations below start from.
std::vector<std::string> reading_samples() {
  Document multi = titled(Kind::note);
  multi.fields.insert_or_assign(
      "title", reg({{kB, 12}, {kA, 3}}, {{kB, "b \xC3\xA9"}, {kA, "\xF0\x9F\x98\x80"}}));
  multi.fields.emplace("tag:z", reg({{kA, 1}}, {{kA, "1"}}));
  // The line feed and the quotation marks are written as escapes, which makes this the only sample
  // with a reverse solidus and so the one read_plain has to decline.
  multi.fields.emplace("body", reg({{kB, 2}}, {{kB, "line\nbreak \"quoted\""}}));
  Document plain = titled(Kind::task);
  // 2^53 + 1 has no exact double, so a reader that passed counters through floating point would
  // return 9007199254740992.
  plain.fields.emplace("done", reg({{kA, 9007199254740993ULL}}, {{kA, "1"}}));
  std::vector<std::string> texts = {*multi.encode(), *plain.encode(),
                                     *titled(Kind::list).encode()};
  texts.push_back(ids(" \n{ \"fields\" : { \"title\" : { \"tips\" : { \"@A\" : \"t\" } , "
                      "\"seen\" : { \"@A\" : 1 } } } ,\r\n\t\"kind\":\"task\", \"id\":\"@ID\" , "
                      "\"version\" : 1 } \n"));
  texts.push_back(ids(R"({"version":1,"id":"@ID","kind":"task","fields":{)"
                      R"("title":{"seen":{"@A":9},"tips":{"@A":"first"}},)"
                      R"("title":{"seen":{"@A":1,"@B":5,"@A":2},"tips":{"@A":"x","@A":"y"}}}})"));
  return texts;
}

TEST(DocumentJson, QuickReaderTakesTheWritersForm) {
  for (const std::string& text : reading_samples()) {
    SCOPED_TRACE(text);
    const bool escaped = text.find('\\') != std::string::npos;
    const auto plain = detail::read_plain(text);
    EXPECT_EQ(plain.has_value(), !escaped);
    if (plain) {
      EXPECT_EQ(plain, detail::decode_general(kId, text));
    }
  }
}

// Every text one byte away from a sample (removed, replaced or added, with the bytes that change
// JSON's meaning) reads alike through the quick path and through the general reader alone.
TEST(DocumentJson, QuickReaderAgreesWithTheGeneralReader) {
  // These bytes have a role in JSON's structure, in its numbers or in UTF-8: 0x80 continues a
  // character, while 0xC3, 0xED and 0xF4 open ones of two, three and four bytes. The zero byte is
  // appended on its own because a literal converted to std::string ends at its first zero.
  const std::string bytes =
      std::string("\"\\{},:09.e- \x80\xC3\xED\xF4") + std::string(1, '\0') + "\x1f";
  std::size_t texts = 0;
  // Two refusals also compare equal, so without this count a pair of readers that refused
  // everything would pass.
  std::size_t accepted = 0;
  auto check = [&](const std::string& text) {
    ++texts;
    const auto quick = Document::decode(kId, text);
    const auto general = detail::decode_general(kId, text);
    if (quick) ++accepted;
    if (quick != general) ADD_FAILURE() << "read differently: " << text;
  };
  for (const std::string& sample : reading_samples()) {
    check(sample);
    // The end position is included for the sake of additions after the last byte; removing and
    // replacing need an existing byte. With 18 bytes to try, each place inside a sample yields 1 +
    // 18 + 18 = 37 texts.
    for (std::size_t at = 0; at <= sample.size(); ++at) {
      if (at < sample.size()) {
        std::string removed = sample;
        removed.erase(at, 1);
        check(removed);
      }
      for (const char byte : bytes) {
        if (at < sample.size()) {
          std::string replaced = sample;
          replaced[at] = byte;
          check(replaced);
        }
        std::string added = sample;
        added.insert(at, 1, byte);
        check(added);
      }
    }
  }
  // The mutations reach both outcomes: some texts stay documents.
  EXPECT_GT(accepted, texts / 100);
  EXPECT_LT(accepted, texts / 2);
}

// The quick reader looks at many bytes at once: a byte that ends plain text (a quotation mark,
// reverse solidus, control character or a byte above 0x7F) is found wherever it sits in a value
// or name, at either side of every block boundary, and reads as the general reader reads it.
TEST(DocumentJson, EveryPlaceOfABytePlainTextEndsAtReadsAlike) {
  const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\x1f'),
                                             "\x7f", "\xC3\xA9", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(special[0] & 0xFF) << " at "
                                      << at);
      // With at = 3 the value is three "v", the special bytes and 37 "w": the filler is always 40
      // bytes, and only the place of the special bytes moves.
      std::string value(at, 'v');
      value += special;
      value += std::string(40 - at, 'w');
      Document d = titled(Kind::task);
      d.fields.insert_or_assign("title", reg({{kA, 1}}, {{kA, value}}));
      // B's value begins right at the special bytes, so they are also met at the very start of a
      // string. Its counter is the highest one accepted, 2^63-2, with 19 digits.
      d.fields.emplace("body", reg({{kA, 2}, {kB, 9223372036854775806ULL}},
                                   {{kA, value}, {kB, value.substr(at)}}));
      const auto text = d.encode();
      ASSERT_TRUE(text);
      EXPECT_EQ(Document::decode(kId, *text), d);
      EXPECT_EQ(Document::decode(kId, *text), detail::decode_general(kId, *text));
      // A control character left unescaped wherever the writer escapes it (an escape left
      // anywhere would send the whole text to the general reader): refused by both.
      if (special == "\n" || special[0] == '\x1f') {
        const std::string escape = special == "\n" ? "\\n" : "\\u001f";
        std::string raw = *text;
        // Searching on from the same place still ends, because the raw character put there
        // contains no reverse solidus and cannot match the escape again.
        for (std::size_t escaped = raw.find(escape); escaped != std::string::npos;
             escaped = raw.find(escape, escaped)) {
          raw.replace(escaped, escape.size(), special);
        }
        ASSERT_EQ(raw.find('\\'), std::string::npos);
        EXPECT_FALSE(Document::decode(kId, raw));
        EXPECT_FALSE(detail::decode_general(kId, raw));
      }
    }
  }
}

// Ids are checked a block at a time: a byte outside "0"-"9" and "a"-"f" is refused in each of the
// 32 places, as the document's own id and as an actor's.
TEST(DocumentJson, AnIdWithOneWrongByteAnywhereIsRefused) {
  // The first four are the neighbours of the allowed ranges: "/" comes just before "0", ":" just
  // after "9", the grave accent just before "a" and "g" just after "f". 0x80 and 0xFF are negative
  // where char is signed, so they test comparisons and table lookups made on plain char.
  const std::string bad = std::string("/:`gAF\x80\xFF ") + std::string(1, '\0');
  for (std::size_t at = 0; at < 32; ++at) {
    for (const char byte : bad) {
      std::string id = kId;
      id[at] = byte;
      EXPECT_FALSE(valid_id(id)) << at << " " << static_cast<int>(byte & 0xFF);
    }
  }
  // The third id is built from the four range ends, which must still pass.
  for (const std::string& id : {kId, kA, std::string("09af09af09af09af09af09af09af09af")}) {
    EXPECT_TRUE(valid_id(id));
  }
  EXPECT_FALSE(valid_id(kId.substr(1)));
  EXPECT_FALSE(valid_id(kId + "0"));
  // In a stored text: the actor one byte off is refused by both readers.
  for (std::size_t at = 0; at < 32; ++at) {
    std::string actor = kA;
    actor[at] = 'g';
    // The same altered actor stands in seen and in tips. Altered in only one of them, the tip
    // would lack its seen entry and the text would be refused for that reason instead.
    const std::string text = ids(R"({"version":1,"id":"@ID","kind":"task","fields":{"title":)"
                                 R"({"seen":{")" + actor + R"(":1},"tips":{")" + actor +
                                 R"(":"t"}}}})");
    EXPECT_FALSE(Document::decode(kId, text)) << at;
    EXPECT_FALSE(detail::decode_general(kId, text)) << at;
  }
}

TEST(DocumentJson, QuickReaderLeavesNumbersItCannotReadExactly) {
  const std::string head = R"({"version":1,"id":"@ID","kind":"task","fields":{"title":{"seen":{"@A":)";
  const std::string tail = R"(},"tips":{"@A":"t"}}}})";
  struct Case {
    std::string counter;
    bool read;
  };
  // 9223372036854775806 is 2^63-2, the highest counter; 18446744073709551615 still fits 64 bits
  // but exceeds it. In wrapping 64-bit arithmetic 99999999999999999999 would become
  // 7766279631452241919, which is within the range, so overflow has to be noticed while the digits
  // are read. "01" is refused because JSON numbers have no leading zeros.
  const std::vector<Case> cases = {
      {"1", true},           {"9223372036854775806", true}, {"9223372036854775807", false},
      {"18446744073709551615", false}, {"18446744073709551616", false}, {"01", false},
      {"1.0", false},        {"1e0", false},                {"-1", false},
      {"0", false},          {"99999999999999999999", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    const std::string text = ids(head + c.counter + tail);
    const auto read = Document::decode(kId, text);
    EXPECT_EQ(read.has_value(), c.read);
    EXPECT_EQ(read, detail::decode_general(kId, text));
  }
}

}  // namespace
}  // namespace veskapp::model
