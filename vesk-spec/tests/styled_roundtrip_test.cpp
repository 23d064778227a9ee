// Property tests: for each rich-text format, styled text made only of what the format can
// express is written and read back to the same value. Generated from fixed seeds.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "vesk_spec/markdown/document.hpp"
#include "vesk_spec/styled/styled_text.hpp"

namespace vesk_spec::styled {
namespace {

// Building, writing and reading must all use this same font, because runs are stored as
// differences from it.
const Font kBase(Font::Kind::Body);

// Source of the random choices. The sequence of std::mt19937 is fixed by the standard, and plain
// modulo replaces the library distributions, whose results may differ between implementations, so
// a seed gives the same cases everywhere. Adding or moving a draw changes the cases after it.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  // Zero is answered without a draw, which also avoids a modulo by zero. Otherwise the result lies
  // in 0 to n - 1.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937 rng_;
};

// One styled piece of a paragraph; a default TextRun means plain text.
struct Piece {
  std::string text;
  TextRun style;
};

// The pieces hold no line feed; build adds those between paragraphs.
struct Paragraph {
  std::vector<Piece> pieces;
  ParagraphStyle style;
};

// Splits UTF-8 text into whole characters so that a cut can't fall inside one. Bytes of the form
// 10xxxxxx continue a character: for C3 A9, A9 & C0 is 80, so both bytes stay together.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // Starting at one keeps the outer loop moving whatever the first byte is.
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Cuts a paragraph's text into pieces at random character boundaries.
std::vector<Piece> cut(Gen& gen, std::string_view text) {
  std::vector<Piece> pieces;
  for (const std::string& c : characters(text)) {
    // The first character always opens a piece, so back() is valid below; each later one does so
    // with a chance of one in four. Empty text gives no pieces.
    if (pieces.empty() || gen.chance(25)) pieces.push_back({});
    pieces.back().text += c;
  }
  return pieces;
}

// Joins the paragraphs into one text and turns the pieces into runs with byte offsets. For "ab"
// and "c" the text is "ab\nc", with runs 0..2 and 3..4 and paragraph ranges 0..3 and 3..4.
StyledText build(const std::vector<Paragraph>& paragraphs, bool final_line_feed) {
  StyledText out;
  std::vector<TextRun> runs;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const std::size_t start = out.text.size();
    for (const Piece& piece : paragraphs[p].pieces) {
      TextRun run = piece.style;
      run.start = out.text.size();
      out.text += piece.text;
      run.end = out.text.size();
      runs.push_back(std::move(run));
    }
    // Added after the runs are recorded, so the line feed belongs to the paragraph's range but to
    // no run.
    if (p + 1 < paragraphs.size() || final_line_feed) out.text += '\n';
    // Default styles get no entry. Nor does an empty last paragraph without a line feed, since it
    // has no bytes for a range to cover.
    if (!(paragraphs[p].style == ParagraphStyle{}) && out.text.size() > start) {
      out.paragraphs.emplace_back(paragraphs[p].style, start, out.text.size());
    }
  }
  // A reader can't know where the text was cut, so neighbouring pieces that drew the same style
  // have to be merged before the values can be compared.
  out.runs = coalesce_runs(std::move(runs), kBase);
  return out;
}

// Text form for failure messages. -1 stands for an absent weight, underline or strike style, and
// colours are shown only as present or not.
std::string describe(const StyledText& s) {
  std::ostringstream os;
  os << "text \"" << s.text << "\"\n";
  for (const TextRun& r : s.runs) {
    os << "  run " << r.start << ".." << r.end
       << " weight=" << (r.font.weight ? int(r.font.weight->index()) : -1)
       << " italic=" << r.font.italic << " mono=" << r.font.monospace << " scale=" << r.font.scale
       << " font=" << int(r.font.font.kind) << "/" << r.font.font.size
       << " link=" << r.link.value_or("-") << " colour=" << r.color.has_value()
       << " bg=" << r.background.has_value()
       << " ul=" << (r.underline ? int(r.underline->style) : -1)
       << " strike=" << r.strikethrough.has_value() << "\n";
  }
  for (const ParagraphRun& p : s.paragraphs) {
    os << "  paragraph " << p.start << ".." << p.end << " list=" << int(p.list.kind) << "/"
       << p.list.number << " indent=" << p.indent << " before=" << p.space_before
       << " after=" << p.space_after << " align=" << int(p.alignment) << " level=" << int(p.level)
       << "\n";
  }
  return os.str();
}

// Channels are whole steps of 1/255 and the colour is opaque, because the formats keep eight bits
// per channel; a finer value would not come back equal.
ink::Ink byte_colour(Gen& gen) {
  return ink::Ink(vesk_geometry::Color{gen.below(256) / 255.0, gen.below(256) / 255.0,
                                       gen.below(256) / 255.0, 1.0});
}

// Writes the value, reads it back and demands equality. A fatal assertion leaves only this
// function, so the callers test HasFatalFailure after each call to stop at the first bad case.
template <typename Write, typename Read>
void check_round_trip(const StyledText& styled, Write write, Read read) {
  // Checked first so that a mistake in the generator shows up as such and not as a codec failure.
  ASSERT_TRUE(styled.validate().has_value()) << describe(styled);
  const std::string written = write(styled);
  const StyledText back = read(written);
  ASSERT_EQ(back, styled) << "expected:\n"
                          << describe(styled) << "written:\n"
                          << written << "\nread back:\n"
                          << describe(back);
}

TEST(StyledRoundTripTest, Rtf) {
  Gen gen(1101);
  // Mixes RTF syntax, characters that follow escapes such as "?" and "'", control characters and
  // UTF-8 of two to four bytes. The space is listed twice to be drawn more often.
  static const std::string_view kChars[] = {"a",
                                            "b",
                                            "Z",
                                            "0",
                                            " ",
                                            " ",
                                            "{",
                                            "}",
                                            "\\",
                                            "?",
                                            "'",
                                            "\t",
                                            "\r",
                                            ";",
                                            "\xC3\xA9",
                                            "\xE2\x80\x99",
                                            "\xE2\x82\xAC",
                                            "\xF0\x9F\x98\x80",
                                            "\x01"};
  static const DecorationStyle kUnderlines[] = {DecorationStyle::Single, DecorationStyle::Double,
                                                DecorationStyle::Dotted, DecorationStyle::Wavy};
  static const ParagraphAlign kAligns[] = {ParagraphAlign::Start, ParagraphAlign::Center,
                                           ParagraphAlign::End, ParagraphAlign::Justify};
  for (int round = 0; round < 400; ++round) {
    std::vector<Paragraph> paragraphs(1 + gen.below(5));
    for (Paragraph& p : paragraphs) {
      std::string text;
      // Zero to eleven entries, so empty paragraphs occur too.
      for (std::size_t n = gen.below(12); n > 0; --n) text += gen.pick(kChars);
      p.pieces = cut(gen, text);
      for (Piece& piece : p.pieces) {
        if (gen.chance(40)) continue;
        TextRun& r = piece.style;
        if (gen.chance(40)) r.font.weight = FontWeight::Bold;
        r.font.italic = gen.chance(30);
        r.font.monospace = gen.chance(20);
        if (gen.chance(25)) r.underline = TextDecoration{gen.pick(kUnderlines), std::nullopt};
        if (gen.chance(20)) r.strikethrough = TextDecoration{};
        if (gen.chance(25)) {
          // 2 to 81 half-points, that is 1 to 40.5 points. 32 would be the base size, which reads
          // back as no size at all, so 33 takes its place.
          std::size_t half_points = 2 + gen.below(80);
          if (half_points == 32) half_points = 33;
          r.font.font = Font::system(half_points / 2.0);
        }
        if (gen.chance(25)) r.color = byte_colour(gen);
        if (gen.chance(15)) r.background = byte_colour(gen);
      }
      // No list markers here: the RTF writer turns them into text, which would not read back as a
      // list.
      if (gen.chance(40)) {
        p.style.alignment = gen.pick(kAligns);
        // Steps of 1/20 point, the unit RTF stores; anything finer would be rounded away.
        if (gen.chance(50)) p.style.indent = gen.below(2000) / 20.0;
        if (gen.chance(50)) p.style.space_before = gen.below(400) / 20.0;
        if (gen.chance(50)) p.style.space_after = gen.below(400) / 20.0;
      }
    }
    const StyledText styled = build(paragraphs, gen.chance(30));
    check_round_trip(
        styled, [](const StyledText& s) { return s.to_rtf(kBase); },
        [](std::string_view rtf) { return StyledText::rtf(rtf, kBase); });
    if (HasFatalFailure()) return;
  }
}

TEST(StyledRoundTripTest, Html) {
  Gen gen(1103);
  static const std::string_view kWords[] = {"a",
                                            "word",
                                            "<b>",
                                            "&amp;",
                                            "\"q\"",
                                            "it's",
                                            "x>y",
                                            "\xC3\xA9t\xC3\xA9",
                                            "\xF0\x9F\x98\x80",
                                            "1;2",
                                            "#"};
  static const ParagraphAlign kAligns[] = {ParagraphAlign::Start, ParagraphAlign::Center,
                                           ParagraphAlign::End, ParagraphAlign::Justify};
  // A piece takes one of these scales or a fixed size below, not both.
  static const double kScales[] = {0.75, 1.5, 2.0, 0.83};
  // The empty string is a link with an empty target, which must stay distinct from having no link.
  static const std::string_view kLinks[] = {"https://example.org/?a=1&b=2", "x\"y'z", "", "<>"};
  for (int round = 0; round < 400; ++round) {
    std::vector<Paragraph> paragraphs(1 + gen.below(4));
    for (Paragraph& p : paragraphs) {
      std::string text(gen.pick(kWords));
      // Words are joined by single spaces, with none at the ends, because HTML collapses white
      // space. The first word also keeps every paragraph non-empty.
      for (std::size_t n = gen.below(6); n > 0; --n) {
        text += ' ';
        text += gen.pick(kWords);
      }
      p.pieces = cut(gen, text);
      for (Piece& piece : p.pieces) {
        if (gen.chance(40)) continue;
        TextRun& r = piece.style;
        if (gen.chance(40)) r.font.weight = FontWeight::Bold;
        r.font.italic = gen.chance(30);
        r.font.monospace = gen.chance(20);
        if (gen.chance(20)) r.underline = TextDecoration{};
        if (gen.chance(20)) r.strikethrough = TextDecoration{};
        if (gen.chance(20)) {
          r.font.scale = gen.pick(kScales);
        } else if (gen.chance(20)) {
          r.font.font = Font::system(8 + gen.below(40) * 0.5);
        }
        if (gen.chance(25)) r.color = byte_colour(gen);
        if (gen.chance(15)) r.background = byte_colour(gen);
        if (gen.chance(15)) r.link = std::string(gen.pick(kLinks));
      }
      if (gen.chance(40)) {
        p.style.alignment = gen.pick(kAligns);
        if (gen.chance(30)) p.style.list = ListMarker::bullet();
        // Multiples of 0.5, and of 0.25 below, are exact in binary and short in decimal, so their
        // written form gives back the same double.
        if (gen.chance(50)) p.style.indent = gen.below(100) * 0.5;
        if (gen.chance(50)) p.style.space_before = gen.below(40) * 0.25;
        if (gen.chance(50)) p.style.space_after = gen.below(40) * 0.25;
      }
    }
    const StyledText styled = build(paragraphs, false);
    check_round_trip(
        styled, [](const StyledText& s) { return s.to_html(kBase); },
        [](std::string_view html) { return StyledText::html(html, kBase); });
    if (HasFatalFailure()) return;
  }
}

TEST(StyledRoundTripTest, Markdown) {
  Gen gen(1104);
  // Mostly characters with a meaning in Markdown, plus entries such as "1. " and "# " that would
  // start a block at the head of a line. The writer has to escape them wherever the random cuts
  // and styles fall.
  static const std::string_view kChars[] = {
      "a",   "b",  "Z",  "1",  "9", " ",  " ",  " ",        "*",
      "_",   "[",  "]",  "(",  ")", "\\", "`",  "~",        "#",
      ">",   "-",  "+",  ".",  "!", "&",  "\t", "\xC3\xA9", "\xF0\x9F\x98\x80",
      "1. ", "- ", "# ", "> ", "**"};
  static const std::string_view kLinks[] = {
      "https://e.org/a_(b)", "x]y", "a\\)b", "", "*x*", "u v"};
  static const double kHeadingScales[] = {2.0, 1.5, 1.17, 0.83, 0.67};
  // A link read from Markdown carries this colour and an underline, so the generator sets both
  // along with each link.
  const ink::Ink link_ink(ink::System{ink::SystemColor::Link, std::nullopt});
  for (int round = 0; round < 600; ++round) {
    std::vector<Paragraph> paragraphs(1 + gen.below(6));
    // Numbering state of one document: shared by its paragraphs in order and fresh in each round.
    std::vector<std::uint32_t> counters;
    for (Paragraph& p : paragraphs) {
      std::string text;
      for (std::size_t n = gen.below(10); n > 0; --n) text += gen.pick(kChars);
      p.pieces = cut(gen, text);
      // Headings need text and are never list items.
      const bool heading = !text.empty() && gen.chance(15);
      if (!heading && gen.chance(40)) {
        // The number 0 is a placeholder, replaced below once the item's place in its run is known.
        p.style.list = gen.chance(50) ? ListMarker::bullet() : ListMarker::numbered(0);
        p.style.level = static_cast<std::uint8_t>(gen.below(4));
      }
      if (gen.chance(20)) p.style.indent = 24.0 * (1 + gen.below(2));
      // Drawn once per paragraph, since all pieces of a heading must share one scale.
      const double scale = gen.pick(kHeadingScales);
      bool styled_piece = false;
      for (Piece& piece : p.pieces) {
        TextRun& r = piece.style;
        if (gen.chance(50)) {
          if (gen.chance(35)) r.font.weight = FontWeight::Bold;
          r.font.italic = gen.chance(35);
          r.font.monospace = gen.chance(20);
          if (gen.chance(20)) r.strikethrough = TextDecoration{};
          if (gen.chance(20)) {
            r.link = std::string(gen.pick(kLinks));
            r.color = link_ink;
            r.underline = TextDecoration{};
          }
        }
        // Applied after the random styling and to every piece, plain ones included, because a
        // heading is bold and scaled over its whole line.
        if (heading) {
          r.font.scale = scale;
          r.font.weight = FontWeight::Bold;
        }
        // Remembers whether any piece differs from the base, so that a line of styled blanks
        // counts as content below.
        styled_piece = styled_piece || !(r.style() == RunStyle::plain(kBase));
      }
      // Number the items as the reader will: the first of a run at its level keeps its written
      // number; a line with content that is no item ends every run.
      if (p.style.list.kind == ListMarker::Kind::Bullet) {
        // A bullet has no number, so the result is dropped; the call is made for its effect on the
        // counters.
        markdown::number_list_item(counters, p.style.level, false, 0);
      } else if (p.style.list.kind == ListMarker::Kind::Numbered) {
        // The drawn value, 1 to 20, is only a proposal. What gets stored is the returned number,
        // which depends on the items before it.
        p.style.list.number = markdown::number_list_item(
            counters, p.style.level, true, static_cast<std::uint32_t>(1 + gen.below(20)));
      } else if (styled_piece || text.find_first_not_of(" \t") != std::string::npos) {
        // A plain line of blanks and tabs does not get here, so numbering carries on across it.
        counters.clear();
      }
    }
    const StyledText styled = build(paragraphs, gen.chance(30));
    check_round_trip(
        styled, [](const StyledText& s) { return s.to_markdown(kBase); },
        [](std::string_view md) { return StyledText::markdown(md, kBase); });
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vesk_spec::styled
