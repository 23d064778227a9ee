#include "vesk_spec/markdown/document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vesk_spec::markdown {
namespace {

MarkdownBlock paragraph(std::string text) {
  MarkdownBlock b;
  b.text = std::move(text);
  return b;
}

MarkdownBlock block(std::string text, BlockKind kind, ItemMarker marker = {},
                    bool after_blank = false, std::uint8_t quotes = 0, std::uint8_t lists = 0) {
  return {std::move(text), std::move(kind), marker, after_blank, quotes, lists};
}

}  // namespace

void PrintTo(const MarkdownBlock& b, std::ostream* out) {
  std::ostream& os = *out;
  os << "{\"" << b.text << "\" kind=" << int(b.kind.kind) << " level=" << int(b.kind.level)
     << " lang=" << b.kind.language << " marker=" << int(b.marker.kind) << "/" << b.marker.number
     << " blank=" << b.after_blank << " q=" << int(b.quote_depth) << " l=" << int(b.list_depth)
     << "}";
}

namespace {

TEST(MarkdownDocumentTest, LineRecognisers) {
  EXPECT_EQ(heading("## a ##"), (Heading{2, "a"}));
  EXPECT_EQ(heading("# a#"), (Heading{1, "a#"}));
  EXPECT_EQ(heading("##"), (Heading{2, ""}));
  EXPECT_EQ(heading("### ###"), (Heading{3, ""}));
  EXPECT_FALSE(heading("#\tx"));
  EXPECT_FALSE(heading("####### x"));
  EXPECT_EQ(fence_open("``` rust  "), (Fence{3, '`', "rust"}));
  EXPECT_FALSE(fence_open("``"));
  EXPECT_FALSE(fence_open("``` a`b"));
  EXPECT_EQ(fence_open("~~~~ a`b"), (Fence{4, '~', "a`b"}));
  EXPECT_EQ(list_marker("- x"), (ListMarkerMatch{ListMarkerMatch::Kind::Bullet, 0, 2}));
  EXPECT_EQ(list_marker("+"), (ListMarkerMatch{ListMarkerMatch::Kind::Bullet, 0, 1}));
  EXPECT_FALSE(list_marker("-x"));
  EXPECT_EQ(list_marker("12) x"), (ListMarkerMatch{ListMarkerMatch::Kind::Ordered, 12, 4}));
  EXPECT_EQ(list_marker("7."), (ListMarkerMatch{ListMarkerMatch::Kind::Ordered, 7, 2}));
  EXPECT_FALSE(list_marker("1234567890. x"));
  EXPECT_FALSE(list_marker("1.x"));
  EXPECT_TRUE(is_rule(" - - -"));
  EXPECT_TRUE(is_rule("***\t"));
  EXPECT_FALSE(is_rule("-*-"));
  EXPECT_FALSE(is_rule("--"));
}

TEST(MarkdownDocumentTest, LeafBlocks) {
  EXPECT_TRUE(parse_blocks("").empty());
  EXPECT_EQ(parse_blocks("text\n---"),
            (std::vector{paragraph("text"), block("", BlockKind::rule())}));
  EXPECT_EQ(parse_blocks("text\n==="), (std::vector{paragraph("text ===")}));
  EXPECT_EQ(parse_blocks("####### x\n\n#x"),
            (std::vector{paragraph("####### x"), block("#x", BlockKind::paragraph(), {}, true)}));
  EXPECT_EQ(parse_blocks("# a #\n## b#\n##"),
            (std::vector{block("a", BlockKind::heading(1)), block("b#", BlockKind::heading(2)),
                         block("", BlockKind::heading(2))}));
  EXPECT_EQ(
      parse_blocks("- - -\n* * *\n-x"),
      (std::vector{block("", BlockKind::rule()), block("", BlockKind::rule()), paragraph("-x")}));
  EXPECT_EQ(parse_blocks("    - x"), (std::vector{paragraph("- x")}));
  EXPECT_EQ(parse_blocks("\t- x\n\t> y"), (std::vector{paragraph("- x > y")}));
  EXPECT_EQ(parse_blocks("a  \nb\\\nc\nd"), (std::vector{paragraph("a\nb\nc d")}));
  EXPECT_EQ(parse_blocks("a\r\nb\r"), (std::vector{paragraph("a b")}));
}

TEST(MarkdownDocumentTest, CodeFences) {
  EXPECT_EQ(parse_blocks("``` rust extra\nfn x\n\n  y\n```\nafter"),
            (std::vector{block("fn x\n\n  y", BlockKind::code("rust")), paragraph("after")}));
  EXPECT_EQ(parse_blocks("``` a`b"), (std::vector{paragraph("``` a`b")}));
  EXPECT_EQ(parse_blocks("````\n```\n````"), (std::vector{block("```", BlockKind::code(""))}));
  EXPECT_EQ(parse_blocks("~~~\n```\n~~~"), (std::vector{block("```", BlockKind::code(""))}));
  EXPECT_EQ(parse_blocks("```\nopen"), (std::vector{block("open", BlockKind::code(""))}));
  EXPECT_EQ(parse_blocks("```py\xC2\xA0x\n"), (std::vector{block("", BlockKind::code("py"))}));
}

TEST(MarkdownDocumentTest, ListsAndNumbering) {
  EXPECT_EQ(parse_blocks("1. a\n1. b\n1. c"),
            (std::vector{block("a", BlockKind::paragraph(), ItemMarker::ordered(1), false, 0, 1),
                         block("b", BlockKind::paragraph(), ItemMarker::ordered(2), false, 0, 1),
                         block("c", BlockKind::paragraph(), ItemMarker::ordered(3), false, 0, 1)}));
  const auto restarted = parse_blocks("3. a\n7. b\n\npara\n\n5. c\n- d\n9. e");
  ASSERT_EQ(restarted.size(), 6u);
  EXPECT_EQ(restarted[0].marker, ItemMarker::ordered(3));
  EXPECT_EQ(restarted[1].marker, ItemMarker::ordered(4));
  EXPECT_EQ(restarted[3].marker, ItemMarker::ordered(5));
  EXPECT_EQ(restarted[4].marker, ItemMarker::bullet());
  EXPECT_EQ(restarted[5].marker, ItemMarker::ordered(1));

  EXPECT_EQ(parse_blocks("- a\n\n  b"),
            (std::vector{block("a", BlockKind::paragraph(), ItemMarker::bullet(), false, 0, 1),
                         block("b", BlockKind::paragraph(), ItemMarker::none(), true, 0, 1)}));
  EXPECT_EQ(parse_blocks("- a\n  - b\n    c"),
            (std::vector{block("a", BlockKind::paragraph(), ItemMarker::bullet(), false, 0, 1),
                         block("b c", BlockKind::paragraph(), ItemMarker::bullet(), false, 0, 2)}));
  EXPECT_EQ(parse_blocks("- # h\n-"),
            (std::vector{block("h", BlockKind::heading(1), ItemMarker::bullet(), false, 0, 1)}));
}

TEST(MarkdownDocumentTest, QuotesAndLaziness) {
  EXPECT_EQ(parse_blocks("> a\nb"),
            (std::vector{block("a b", BlockKind::paragraph(), {}, false, 1, 0)}));
  EXPECT_EQ(parse_blocks("> a\n\nb"),
            (std::vector{block("a", BlockKind::paragraph(), {}, false, 1, 0),
                         block("b", BlockKind::paragraph(), {}, true, 0, 0)}));
  // A line of quote markers only separates paragraphs inside the quote.
  EXPECT_EQ(parse_blocks("> a\n>\n> b"),
            (std::vector{block("a", BlockKind::paragraph(), {}, false, 1, 0),
                         block("b", BlockKind::paragraph(), {}, true, 1, 0)}));
  EXPECT_EQ(parse_blocks("> - a\n> b\n# h"),
            (std::vector{block("a b", BlockKind::paragraph(), ItemMarker::bullet(), false, 1, 1),
                         block("h", BlockKind::heading(1))}));
  EXPECT_EQ(parse_blocks("> > x\n> - y"),
            (std::vector{block("x", BlockKind::paragraph(), {}, false, 2, 0),
                         block("y", BlockKind::paragraph(), ItemMarker::bullet(), false, 1, 1)}));
}

TEST(MarkdownDocumentTest, UpdateReparsesFromTheLastCheckpoint) {
  MarkdownDocument doc;
  EXPECT_EQ(doc.update(""), 0u);
  EXPECT_EQ(doc.update("one\n\ntwo\n\nthree"), 0u);
  EXPECT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.update("one\n\ntwo\n\nthree"), 3u);  // unchanged

  ASSERT_FALSE(doc.checkpoints.empty());
  EXPECT_EQ(doc.checkpoints.back(), (Checkpoint{10, 2, true}));
  EXPECT_EQ(doc.update("one\n\ntwo\n\nthreE"), 2u);
  EXPECT_EQ(doc.blocks[2].text, "threE");
  EXPECT_EQ(doc.update("one\n\ntwo\n\nthreE\n\nfour"), 3u);  // only added at the end
  EXPECT_EQ(doc.update("one\n\nTwo\n\nthreE\n\nfour"), 1u);
  EXPECT_EQ(doc.blocks, parse_blocks(doc.text));
  EXPECT_EQ(doc.update("one"), 1u);
  EXPECT_EQ(doc.blocks.size(), 1u);
  EXPECT_EQ(MarkdownDocument::parse("a\n\nb").blocks.size(), 2u);
}

// The first block parsed again is the last restart point's, at or below the first that changed.
TEST(MarkdownDocumentTest, AnUpdateTellsTheFirstBlockItParsedAgain) {
  struct Case {
    std::string_view before;
    std::string_view after;
    DocumentUpdate expected;
  };
  const Case cases[] = {
      {"one\n\ntwo\n\nthree", "one\n\ntwo\n\nthreE", {2, 2}},
      {"one\n\ntwo\n\nthree", "one\n\ntwo\n\nthree", {3, 3}},  // unchanged
      {"- a\n- b\n- c", "- a\n- b\n- C", {0, 2}},             // no restart inside a list
      {"# T\n\nx", "#\n\nx", {0, 0}},
      {"", "a", {0, 0}},
      {"a\n\nb", "a\n\nb\n\nc", {1, 2}},
  };
  for (const Case& c : cases) {
    MarkdownDocument doc = MarkdownDocument::parse(c.before);
    EXPECT_EQ(doc.update_blocks(c.after), c.expected) << c.before << " -> " << c.after;
    EXPECT_EQ(doc.blocks, parse_blocks(c.after)) << c.after;
  }
}

// The document keeps a copy of its text: typing at the end of a long text, or cutting most of it,
// leaves that copy's room near the text's size rather than up to twice it.
TEST(MarkdownDocumentTest, TheKeptTextsRoomStaysNearItsSize) {
  const std::string long_text(64 * 1024, 'a');
  MarkdownDocument doc = MarkdownDocument::parse(long_text);
  std::string typed = long_text;
  for (const char c : std::string_view("bcdefgh")) {
    typed.push_back(c);
    doc.update(typed);
    EXPECT_EQ(doc.text, typed);
    EXPECT_LE(doc.text.capacity(), typed.size() + typed.size() / 8) << typed.size();
  }
  const std::string cut = long_text.substr(0, 1000);
  doc.update(cut);
  EXPECT_EQ(doc.text, cut);
  EXPECT_LE(doc.text.capacity(), cut.size() + cut.size() / 8);
  EXPECT_EQ(doc.blocks, parse_blocks(cut));
}

// A document that hands its blocks over keeps no copy of its text, yet tells every edit: one
// byte replaced by another anywhere in a long paragraph (the text's size unchanged), the text
// cut at a block boundary or inside a block, grown at its end, or emptied. Each update hands
// over the fresh parse's blocks from a point at or before the first block that changed.
TEST(MarkdownDocumentTest, AHandingDocumentTellsEveryEditWithoutItsText) {
  std::string base;
  for (int block = 0; block < 30; ++block) {
    base += "Paragraph " + std::to_string(block) + " " + std::string(90, 'a' + block % 26) + "\n\n";
  }
  const std::size_t middle = base.find("Paragraph 16 ");
  const auto replaced = [&](std::size_t at, char c) {
    std::string text = base;
    text[at] = c;
    return text;
  };
  const std::string edits[] = {
      replaced(0, 'p'),                   // the first byte
      replaced(middle + 40, 'z'),         // inside a middle block's long run
      replaced(middle + 40, 'q'),         // back as it was
      replaced(base.size() - 3, 'Z'),     // the last block's last letter
      replaced(base.size() - 1, ' '),     // the final line end
      base.substr(0, middle),             // cut at a block boundary
      base.substr(0, middle + 37),        // cut inside a block
      base.substr(0, middle + 37) + "x",  // grown at the end
      base,
      base + "- item\n",
      "",
      base,
  };
  MarkdownDocument doc;
  std::vector<MarkdownBlock> handed;
  std::string previous;
  for (const std::string& text : edits) {
    const std::vector<MarkdownBlock> fresh = parse_blocks(text);
    const std::optional<BlockTail> tail = doc.update_tail(text);
    ASSERT_EQ(tail.has_value(), text != previous) << text;
    if (tail) {
      std::size_t unchanged = 0;
      while (unchanged < handed.size() && unchanged < fresh.size() &&
             handed[unchanged] == fresh[unchanged]) {
        ++unchanged;
      }
      EXPECT_LE(tail->first, unchanged) << text;
      handed.resize(tail->first);
      handed.insert(handed.end(), tail->blocks.begin(), tail->blocks.end());
    }
    EXPECT_EQ(handed, fresh) << text;
    EXPECT_EQ(doc.checkpoints, MarkdownDocument::parse(text).checkpoints) << text;
    EXPECT_TRUE(doc.text.empty());
    previous = text;
  }
  // The same edit again is no edit.
  EXPECT_FALSE(doc.update_tail(base).has_value());
}

// Any sequence of edits leaves the document as a fresh parse of its text would, and the index
// returned is the first block that changed. A document that hands its blocks over keeps the same
// checkpoints, and the blocks it hands over, after those kept from before, are the fresh parse's.
// Texts that differ in size or in any one byte, at either end of a word or a lane of words,
// get different fingerprints; equal texts the same one wherever they are held.
TEST(MarkdownDocumentTest, TextFingerprintsTellDifferentTextsApart) {
  std::vector<std::string> texts = {"", std::string(1, '\0'), std::string(2, '\0'), "a", "b"};
  for (const std::size_t size : {7U, 8U, 9U, 31U, 32U, 33U, 64U, 100U}) {
    const std::string base(size, 'x');
    texts.push_back(base);
    for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      std::string changed = base;
      changed[at] = 'y';
      texts.push_back(changed);
    }
  }
  std::set<std::uint64_t> seen;
  for (const std::string& text : texts) {
    const std::string copy = text;  // held elsewhere
    EXPECT_EQ(text_fingerprint(text), text_fingerprint(copy));
    EXPECT_TRUE(seen.insert(text_fingerprint(text)).second) << "size " << text.size();
  }
}

TEST(MarkdownDocumentTest, IncrementalUpdatesMatchFullParses) {
  const std::string_view pieces[] = {"a",    " ",    "\n",  "\n\n", "> ",  "- ", "1. ",
                                     "  ",   "#",    "```", "~~~",  "---", "\\", "x y",
                                     "\r\n", "    ", "* ",  "2) ",  "\t"};
  std::mt19937 random(20240917);
  MarkdownDocument doc;
  MarkdownDocument handing;
  std::vector<MarkdownBlock> handed;
  std::string handed_text;
  for (int round = 0; round < 4000; ++round) {
    std::string text = doc.text;
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    const std::size_t removed = std::min<std::size_t>(random() % 4, text.size() - at);
    std::string inserted;
    for (unsigned n = random() % 4; n > 0; --n) inserted += pieces[random() % std::size(pieces)];
    text.replace(at, removed, inserted);
    if (text.size() > 400) text.erase(0, text.size() - 300);

    const std::vector<MarkdownBlock> before = doc.blocks;
    const std::size_t changed = doc.update(text);
    const MarkdownDocument fresh = MarkdownDocument::parse(text);
    ASSERT_EQ(doc.blocks, fresh.blocks) << "text: " << text;
    ASSERT_EQ(doc.checkpoints, fresh.checkpoints) << "text: " << text;
    std::size_t expected = 0;
    while (expected < before.size() && expected < doc.blocks.size() &&
           before[expected] == doc.blocks[expected]) {
      ++expected;
    }
    ASSERT_EQ(changed, expected) << "text: " << text;

    const bool edited = handed_text != text;
    handed_text = text;
    const std::optional<BlockTail> tail = handing.update_tail(text);
    ASSERT_EQ(tail.has_value(), edited) << "text: " << text;
    if (tail) {
      ASSERT_LE(tail->first, handed.size());
      handed.resize(tail->first);
      handed.insert(handed.end(), tail->blocks.begin(), tail->blocks.end());
    }
    ASSERT_EQ(handed, fresh.blocks) << "text: " << text;
    ASSERT_EQ(handing.checkpoints, fresh.checkpoints) << "text: " << text;
    ASSERT_TRUE(handing.blocks.empty());
    ASSERT_TRUE(handing.text.empty());
  }
}

}  // namespace
}  // namespace vesk_spec::markdown
