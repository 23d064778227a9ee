/*
 * Reads RTF into styled text with a small parser and writes styled text as an RTF document. The
 * parser walks the input once, keeps a stack of group states, and collects text in one output; a
 * run is flushed before the style changes or a group closes, so that text gets the style it was
 * read under. Bytes and UTF-16 units may be held until their character is complete, and are
 * flushed before other text is added. The writer builds the body first, because only then is the
 * colour table known that has to stand in front of it.
 */
#include "vesk_spec/styled_codec/rtf.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "../styled/utf8.hpp"
#include "code_page.hpp"
#include "common.hpp"

namespace vesk_spec::styled_codec {

namespace {

using styled::ParagraphAlign;
using styled::ParagraphRun;
using styled::ParagraphStyle;
using styled::RunStyle;
using styled::StyledText;
using vesk_geometry::Color;

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool rtf_is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One open group: its character style, whether its text is dropped, and its `\uc` count
// (absent until a `\uc` word is read in it or an enclosing group).
struct RtfState {
  RunStyle style;
  bool skip = false;
  std::optional<std::int64_t> unicode_skip;
};

// The parameter is absent both when no number was written and when the number did not fit in 64
// bits. `name` is a view into the parser's input.
struct ControlWord {
  std::string_view name;
  std::optional<std::int64_t> parameter;
};

class RtfParser {
 public:
  RtfParser(std::string_view input, const Font& base_font, double base_size)
      : in_(input), base_font_(base_font), base_size_(base_size) {
    // This bottom state belongs to no brace. pop_group() never removes it, so top() is valid even
    // when the input has more "}" than "{".
    stack_.push_back({RunStyle::plain(base_font), false, std::nullopt});
  }

  // Meant for one call per parser, as the result is moved out. The last run is flushed before the
  // last paragraph is closed, since flushing can still add a character. One final newline is
  // dropped because a closing \par ends the last paragraph and does not start another.
  StyledText run() {
    while (pos_ < in_.size()) {
      // Fallback text is dealt with before normal parsing. When skip_fallback() returns false it
      // has consumed nothing, and step() reads the same character.
      if (fallback_left_ > 0 || lenient_fallback_) {
        if (skip_fallback()) continue;
      }
      step();
    }
    flush_run();
    close_paragraph();
    if (!out_.text.empty() && out_.text.back() == '\n') out_.text.pop_back();
    out_.runs = styled::coalesce_runs(std::move(out_.runs), base_font_);
    out_.clamp();
    return std::move(out_);
  }

 private:
  RtfState& top() { return stack_.back(); }
  bool skipped() const { return stack_.back().skip; }

  // Reads a control word at pos_ (just after the backslash): ASCII letters, an optional signed
  // decimal parameter, and one space as delimiter.
  ControlWord read_control_word() {
    const std::size_t name_start = pos_;
    while (pos_ < in_.size() && is_letter(in_[pos_])) ++pos_;
    ControlWord word{in_.substr(name_start, pos_ - name_start), std::nullopt};
    std::size_t p = pos_;
    bool negative = false;
    // A minus sign counts only with a digit after it. Otherwise pos_ stays on it and it is read as
    // text.
    if (p < in_.size() && in_[p] == '-') {
      negative = true;
      ++p;
    }
    if (p < in_.size() && rtf_is_digit(in_[p])) {
      std::int64_t value = 0;
      bool overflow = false;
      while (p < in_.size() && rtf_is_digit(in_[p])) {
        const int digit = in_[p] - '0';
        if (!overflow) {
          // Tests before multiplying, so that value * 10 + digit cannot pass the 64-bit maximum.
          // After an overflow the remaining digits are still consumed, or they would turn up as
          // text.
          if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            overflow = true;
          } else {
            value = value * 10 + digit;
          }
        }
        ++p;
      }
      pos_ = p;
      if (!overflow) word.parameter = negative ? -value : value;
    }
    // Only one space is the delimiter: "\b  x" yields " x".
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    return word;
  }

  // Skips one item of the fallback text after `\uN`. Returns false (and stops skipping) when
  // the next item is not skipped: a brace, or, without an explicit `\uc`, anything but "?" or
  // a `\'XX` escape.
  bool skip_fallback() {
    const char c = in_[pos_];
    if (c == '{' || c == '}') {
      fallback_left_ = 0;
      lenient_fallback_ = false;
      return false;
    }
    // Line breaks in the RTF source are not text, so they are passed over without using up a
    // fallback item.
    if (c == '\r' || c == '\n') {
      ++pos_;
      return true;
    }
    const bool escape = c == '\\' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\'';
    if (lenient_fallback_) {
      lenient_fallback_ = false;
      if (c == '?') {
        ++pos_;
        return true;
      }
      if (!escape) return false;
      pos_ = std::min(in_.size(), pos_ + 4);
      return true;
    }
    // A character, a hex escape, a control word with its parameter, or an escaped symbol each uses
    // up one unit of the count.
    --fallback_left_;
    if (c != '\\') {
      ++pos_;
    } else if (escape) {
      pos_ = std::min(in_.size(), pos_ + 4);
    } else if (pos_ + 1 < in_.size() && is_letter(in_[pos_ + 1])) {
      ++pos_;
      read_control_word();
    } else {
      pos_ = std::min(in_.size(), pos_ + 2);
    }
    return true;
  }

  void step() {
    const char c = in_[pos_];
    switch (c) {
      case '{':
        // No flush is needed on opening: the new group starts with a copy of the current style, so
        // the pending run may simply go on.
        ++pos_;
        push_group();
        return;
      case '}':
        ++pos_;
        // The flush must come before the pop, while top() still holds the style of the text just
        // read.
        flush_run();
        pop_group();
        return;
      case '\r':
      case '\n':
        ++pos_;
        return;
      case '\\':
        ++pos_;
        backslash();
        return;
      default:
        ++pos_;
        // Plain characters take the same way as hex escapes, so the code page also sees bytes that
        // are written raw.
        push_byte(static_cast<std::uint8_t>(c));
        return;
    }
  }

  void backslash() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (c == '*') {
      ++pos_;
      top().skip = true;
      return;
    }
    if (c == '\'') {
      ++pos_;
      // pos_ is at most in_.size() here, so the subtraction cannot wrap. A truncated escape ends
      // the input, and one with a bad digit is consumed without adding text. With valid digits,
      // `\'e9` gives 14 * 16 + 9 = 233.
      if (in_.size() - pos_ < 2) {
        pos_ = in_.size();
        return;
      }
      const int high = hex_digit(in_[pos_]);
      const int low = hex_digit(in_[pos_ + 1]);
      pos_ += 2;
      if (high >= 0 && low >= 0) push_byte(static_cast<std::uint8_t>(high * 16 + low));
      return;
    }
    if (!is_letter(c)) {
      ++pos_;
      // A backslash before a line break stands for a line feed, also before a CR LF pair.
      if (c == '\r') {
        if (pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
        push_char('\n');
        return;
      }
      // Escaped braces and backslashes arrive here and stand for themselves.
      push_char(static_cast<unsigned char>(c));
      return;
    }
    control_word(read_control_word());
  }

  void control_word(const ControlWord& word) {
    const std::string_view name = word.name;
    const std::optional<std::int64_t> p = word.parameter;
    static constexpr std::string_view kStyleWords[] = {
        "b",    "f",     "i",      "ul",     "fs",     "cf",      "uld",
        "uldb", "plain", "ulnone", "ulwave", "strike", "striked", "highlight"};
    // The text read so far must be flushed with the old style before a branch below changes it. A
    // new branch that writes to `style` needs its word in this list.
    if (std::find(std::begin(kStyleWords), std::end(kStyleWords), name) != std::end(kStyleWords)) {
      flush_run();
    }
    // Refers into stack_. The table branches below pop the group, so the reference must not be
    // used after them.
    RunStyle& style = top().style;
    if (name == "b") {
      // For toggles such as this, a missing parameter or a nonzero one switches on and 0 switches
      // off.
      style.font.weight =
          (p && *p == 0) ? std::nullopt : std::optional(FontWeight(FontWeight::Bold));
    } else if (name == "i") {
      style.font.italic = !(p && *p == 0);
    } else if (name == "f") {
      // Depends on the font table having been read already. A font number not listed there, or no
      // number, turns monospace off.
      style.font.monospace = p && std::find(monospace_fonts_.begin(), monospace_fonts_.end(), *p) !=
                                      monospace_fonts_.end();
    } else if (name == "u") {
      if (p) {
        // The parameter is a signed 16-bit number in the file, and the mask gives the unit back:
        // -10179 becomes 55357, which is 0xD83D.
        push_utf16(static_cast<std::uint16_t>(static_cast<std::uint64_t>(*p) & 0xFFFF));
        if (top().unicode_skip) {
          fallback_left_ = *top().unicode_skip;
        } else {
          lenient_fallback_ = true;
        }
      }
    } else if (name == "uc") {
      if (p) top().unicode_skip = std::clamp<std::int64_t>(*p, 0, 16);
    } else if (name == "ansicpg") {
      if (p) code_page_.select(*p);
    } else if (name == "ul") {
      style.underline = (p && *p == 0) ? std::nullopt : std::optional(TextDecoration{});
    } else if (name == "uld") {
      style.underline = TextDecoration{DecorationStyle::Dotted, std::nullopt};
    } else if (name == "uldb") {
      style.underline = TextDecoration{DecorationStyle::Double, std::nullopt};
    } else if (name == "ulwave") {
      style.underline = TextDecoration{DecorationStyle::Wavy, std::nullopt};
    } else if (name == "ulnone") {
      style.underline.reset();
    } else if (name == "strike" || name == "striked") {
      style.strikethrough = (p && *p == 0) ? std::nullopt : std::optional(TextDecoration{});
    } else if (name == "fs") {
      if (p) {
        // The parameter is in half points, so 24 means size 12. A size within 0.01 of the base
        // size maps back to the base font itself. The scale returns to 1 as the size is now
        // absolute.
        const double size = static_cast<double>(*p) / 2.0;
        style.font.font = std::abs(size - base_size_) <= 0.01 ? base_font_ : Font::system(size);
        style.font.scale = 1.0;
      }
    } else if (name == "cf") {
      style.color = table_colour(p);
    } else if (name == "highlight") {
      style.background = table_colour(p);
    } else if (name == "plain") {
      style = RunStyle::plain(base_font_);
    } else if (name == "ql") {
      // Paragraph settings sit in the parser, not in the group state, so a closing brace does not
      // undo them. They apply to the whole paragraph, with the values that stand when it is
      // closed.
      paragraph_.alignment = ParagraphAlign::Start;
    } else if (name == "qc") {
      paragraph_.alignment = ParagraphAlign::Center;
    } else if (name == "qr") {
      paragraph_.alignment = ParagraphAlign::End;
    } else if (name == "qj") {
      paragraph_.alignment = ParagraphAlign::Justify;
    } else if (name == "li") {
      paragraph_.indent = twips(p);
    } else if (name == "sb") {
      paragraph_.space_before = twips(p);
    } else if (name == "sa") {
      paragraph_.space_after = twips(p);
    } else if (name == "pard") {
      paragraph_ = ParagraphStyle{};
    } else if (name == "par") {
      if (skipped()) return;
      // The flush comes first so that the newline falls outside the run, and run_start_ then steps
      // over it. The paragraph is closed last, so its range includes the newline.
      flush_run();
      append_text('\n');
      run_start_ = out_.text.size();
      close_paragraph();
    } else if (name == "line") {
      if (skipped()) return;
      // Adds the same newline as \par but leaves the paragraph open, so one paragraph entry can
      // span several lines.
      flush_run();
      append_text('\n');
      run_start_ = out_.text.size();
    } else if (name == "tab") {
      push_char(0x09);
    } else if (name == "bullet") {
      push_char(0x2022);
    } else if (name == "emdash") {
      push_char(0x2014);
    } else if (name == "endash") {
      push_char(0x2013);
    } else if (name == "lquote") {
      push_char(0x2018);
    } else if (name == "rquote") {
      push_char(0x2019);
    } else if (name == "ldblquote") {
      push_char(0x201C);
    } else if (name == "rdblquote") {
      push_char(0x201D);
    } else if (name == "info" || name == "pict" || name == "object" || name == "stylesheet" ||
               name == "listtable" || name == "listoverridetable" || name == "generator") {
      top().skip = true;
    } else if (name == "colortbl") {
      top().skip = true;
      // Reading stops on the closing brace without consuming it, so skip_group() can find it and
      // leave the group.
      read_colour_table();
      skip_group();
    } else if (name == "fonttbl") {
      top().skip = true;
      // read_font_table() runs past the closing brace of the table. The position is put back so
      // that skip_group() can walk the same group again and pop its state exactly once.
      const std::size_t table_start = pos_;
      read_font_table();
      pos_ = table_start;
      skip_group();
    }
  }

  static double twips(std::optional<std::int64_t> p) {
    // Twenty twips make one point, so 480 gives 24.
    return p ? static_cast<double>(*p) / 20.0 : 0.0;
  }

  std::optional<Color> table_colour(std::optional<std::int64_t> p) const {
    // Entry 0 stands for the automatic colour. It and any number outside the table give no colour
    // at all.
    if (p && *p > 0 && static_cast<std::uint64_t>(*p) < colours_.size()) return colours_[*p];
    return std::nullopt;
  }

  void read_colour_table() {
    std::optional<unsigned> rgb[3];
    while (pos_ < in_.size() && in_[pos_] != '}') {
      const char c = in_[pos_];
      if (c == ';') {
        ++pos_;
        // An entry without components is still stored, to keep the numbering. In
        // "{\colortbl;\red255\green0\blue0;}" the first semicolon fills entry 0 and the second
        // stores red as entry 1, the one `\cf1` refers to.
        if (rgb[0] || rgb[1] || rgb[2]) {
          colours_.push_back(Color{rgb[0].value_or(0) / 255.0, rgb[1].value_or(0) / 255.0,
                                   rgb[2].value_or(0) / 255.0, 1.0});
        } else {
          colours_.push_back(Color{0, 0, 0, 1});
        }
        rgb[0] = rgb[1] = rgb[2] = std::nullopt;
      } else if (c == '\\' && pos_ + 1 < in_.size() && is_letter(in_[pos_ + 1])) {
        ++pos_;
        const ControlWord word = read_control_word();
        int index = word.name == "red"     ? 0
                    : word.name == "green" ? 1
                    : word.name == "blue"  ? 2
                                           : -1;
        if (index >= 0 && word.parameter) {
          const std::int64_t v = *word.parameter;
          rgb[index] = (v >= 0 && v <= 255) ? static_cast<unsigned>(v) : 0u;
        }
      } else {
        ++pos_;
      }
    }
  }

  void read_font_table() {
    // Starts at 1 for the table's own group, whose brace has been read already. Entries may stand
    // in groups of their own or directly in the table.
    int depth = 1;
    // The current font number; a plain pair rather than an optional, which GCC misjudges here.
    std::uint32_t number = 0;
    bool has_number = false;
    std::string name;
    // Ends an entry at ";" or "}". In "{\f1 Courier New;}" the semicolon does the work, and the
    // brace after it finds no number and adds nothing. The match is by part of the lowercased
    // name, so "courier" is found in "courier new".
    const auto end_entry = [&] {
      if (has_number) {
        std::string lower;
        for (char c : name) lower.push_back(detail::ascii_lower(c));
        for (std::string_view mono : {"courier", "consolas", "mono", "menlo", "monaco"}) {
          if (lower.find(mono) != std::string::npos) {
            monospace_fonts_.push_back(number);
            break;
          }
        }
      }
      has_number = false;
      name.clear();
    };
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        ++depth;
      } else if (c == '}') {
        ++pos_;
        end_entry();
        if (--depth == 0) return;
      } else if (c == ';') {
        ++pos_;
        end_entry();
      } else if (c == '\\' && pos_ + 1 < in_.size() && is_letter(in_[pos_ + 1])) {
        ++pos_;
        const ControlWord word = read_control_word();
        if (word.name == "f") {
          if (word.parameter && *word.parameter >= 0 &&
              *word.parameter <= std::numeric_limits<std::uint32_t>::max()) {
            number = static_cast<std::uint32_t>(*word.parameter);
            has_number = true;
          } else {
            // A number out of range drops the entry, so its name is not credited to the font
            // before it.
            has_number = false;
          }
        } else if (word.name == "fmodern" && has_number) {
          // The name may add the same number again at the end of the entry. The list is only
          // searched, so duplicates do not matter.
          monospace_fonts_.push_back(number);
        }
      } else if (c == '\\') {
        pos_ = std::min(in_.size(), pos_ + 2);
      } else {
        ++pos_;
        utf8::append(name, static_cast<unsigned char>(c));
      }
    }
  }

  void skip_group() {
    int depth = 1;
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      // Passing over the character after a backslash keeps "\{" and "\}" from being counted as
      // group braces.
      if (c == '\\') {
        if (pos_ < in_.size()) ++pos_;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) break;
      }
    }
    pop_group();
    run_start_ = out_.text.size();
  }

  // Groups nested deeper than kMaxGroups share the state of the deepest kept group, so that
  // hostile nesting cannot make the stack grow without bound.
  void push_group() {
    // The stack includes the bottom state, so 4095 nested groups get their own entry. Further ones
    // are only counted, so that their closing braces can be matched.
    if (stack_.size() >= kMaxGroups) {
      ++overflow_groups_;
      return;
    }
    RtfState copy = top();
    stack_.push_back(std::move(copy));
  }

  void pop_group() {
    // The counted groups are the innermost, so they close first. With two of them open, two "}"
    // only lower the counter and the third pops a state.
    if (overflow_groups_ > 0) {
      --overflow_groups_;
    } else if (stack_.size() >= 2) {
      stack_.pop_back();
    }
  }

  static constexpr std::size_t kMaxGroups = 4096;

  // Text goes in only outside skipped groups, after any pending escape units, so that
  // characters keep their input order.
  void append_text(char32_t code) { utf8::append(out_.text, code); }

  void push_char(char32_t code) {
    flush_pending();
    if (!skipped()) append_text(code);
  }

  void push_byte(std::uint8_t byte) {
    // A held high surrogate came earlier in the input, so it is settled before this byte. feed()
    // may give no character yet; the byte then waits for the next one or for flush_code_page().
    flush_utf16();
    if (const auto code = code_page_.feed(byte)) {
      if (!skipped()) append_text(*code);
    }
  }

  void push_utf16(std::uint16_t unit) {
    flush_code_page();
    if (skipped()) return;
    // A high surrogate waits for its partner: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A second high one, or a low one on its own, puts a replacement character in
    // place of the unpaired unit.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flush_utf16();
      high_surrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_surrogate_) {
        const char32_t code =
            0x10000 + ((char32_t{*high_surrogate_} - 0xD800) << 10) + (char32_t{unit} - 0xDC00);
        high_surrogate_.reset();
        append_text(code);
      } else {
        append_text(utf8::kReplacement);
      }
      return;
    }
    flush_utf16();
    append_text(unit);
  }

  void flush_utf16() {
    if (!high_surrogate_) return;
    high_surrogate_.reset();
    if (!skipped()) append_text(utf8::kReplacement);
  }

  void flush_code_page() {
    if (const auto code = code_page_.flush()) {
      if (!skipped()) append_text(*code);
    }
  }

  void flush_pending() {
    // At most one of the two has something pending, since push_byte() and push_utf16() each flush
    // the other first. Their order here therefore does not change the text.
    flush_utf16();
    flush_code_page();
  }

  void flush_run() {
    // Must come before the length is taken, as it may add a character that belongs to the run
    // being ended.
    flush_pending();
    const std::size_t length = out_.text.size();
    const RunStyle& style = top().style;
    detail::append_styled_run(out_, style, base_font_, run_start_, length);
    run_start_ = length;
  }

  void close_paragraph() {
    const std::size_t length = out_.text.size();
    // An empty range or a default style leaves no entry. paragraph_ itself is kept, so the next
    // paragraph has the same settings until \pard or another word changes them.
    if (paragraph_start_ < length && !(paragraph_ == ParagraphStyle{})) {
      out_.paragraphs.emplace_back(paragraph_, paragraph_start_, length);
    }
    paragraph_start_ = length;
  }

  std::string_view in_;
  // Never passes in_.size(): the jumps over several characters are cut to the end of the input.
  std::size_t pos_ = 0;
  Font base_font_;
  double base_size_;
  StyledText out_;
  std::vector<RtfState> stack_;
  std::vector<Color> colours_;
  std::vector<std::int64_t> monospace_fonts_;
  std::optional<std::uint16_t> high_surrogate_;
  detail::CodePage code_page_;
  ParagraphStyle paragraph_;
  // Start of the text that has no run yet. flush_run() covers from here to the end of the output.
  std::size_t run_start_ = 0;
  std::size_t paragraph_start_ = 0;
  std::size_t overflow_groups_ = 0;
  std::int64_t fallback_left_ = 0;
  bool lenient_fallback_ = false;
};

// Appends `text` escaped for an RTF body.
void escape_rtf(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if (c == '\\' || c == '{' || c == '}') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c == '\n') {
        // Reads back as a newline that does not end the paragraph.
        out += "\\line ";
      } else if (c == '\r') {
        // A raw carriage return would be taken for a line break of the RTF text itself.
        out += "\\'0d";
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    i += d.length;
    const auto write_unit = [&](std::uint16_t unit) {
      // Room enough for the longest value, "-32768".
      char digits[8];
      const auto written =
          std::to_chars(digits, digits + sizeof digits, static_cast<std::int16_t>(unit));
      out += "\\u";
      out.append(digits, written.ptr);
      out += '?';
    };
    // Reverses push_utf16(): for 0x1F600, v is 0xF600 and the units are 0xD83D and 0xDE00, written
    // as -10179 and -8704.
    if (d.code >= 0x10000) {
      const char32_t v = d.code - 0x10000;
      write_unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      write_unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      write_unit(static_cast<std::uint16_t>(d.code));
    }
  }
}

// The document colour table: colours in order of first use, numbered from 1 (0 is the
// automatic entry of RTF).
class ColourTable {
 public:
  std::size_t index(const Color& colour) {
    // Keyed by the components' bits, with -0 taken as 0 so that equal colours share an entry.
    const std::array<std::uint64_t, 4> key = {bits(colour.r), bits(colour.g), bits(colour.b),
                                              bits(colour.a)};
    // The new number is computed before the colour is stored, so the first colour gets 1. A known
    // colour keeps its number and the table does not grow.
    const auto [it, inserted] = indices_.try_emplace(key, colours_.size() + 1);
    if (inserted) colours_.push_back(colour);
    return it->second;
  }
  const std::vector<Color>& colours() const { return colours_; }

 private:
  // Adding 0.0 turns -0 into 0. Comparing bits rather than doubles also keeps the map's ordering
  // valid for NaN.
  static std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v + 0.0); }

  std::vector<Color> colours_;
  std::map<std::array<std::uint64_t, 4>, std::size_t> indices_;
};

}  // namespace

StyledText rtf_to_styled(std::string_view rtf, const Font& base_font, double base_size) {
  return RtfParser(rtf, base_font, base_size).run();
}

std::string styled_to_rtf(const StyledText& styled, const Font& base_font, double base_size) {
  // Colour numbers are handed out while the body is written, and the finished table goes into the
  // header at the end.
  std::string body;
  ColourTable colours;
  const std::vector<styled::Segment> segments = styled.segments(base_font);
  std::size_t first = 0;
  detail::ParagraphStyles paragraph_styles(styled);
  for (const styled::TextRange& bounds : styled::paragraph_bounds(styled.text)) {
    std::size_t end = bounds.end;
    if (end > bounds.start && styled.text[end - 1] == '\n') --end;
    const ParagraphStyle style = paragraph_styles.at(bounds.start, end);
    // Clears the settings of the paragraph before, so only values that differ from the defaults
    // have to be written after it.
    body += "\\pard";
    switch (style.alignment) {
      case ParagraphAlign::Start:
        body += "\\ql";
        break;
      case ParagraphAlign::Center:
        body += "\\qc";
        break;
      case ParagraphAlign::End:
        body += "\\qr";
        break;
      case ParagraphAlign::Justify:
        body += "\\qj";
        break;
    }
    // List levels have no word of their own here and become indent: an indent of 24 at level 1
    // gives 48, written as `\li960`. Reading it back gives an indent without a level.
    const double indent = style.indent + style.level * 24.0;
    if (indent > 0) body += fmt::format("\\li{}", detail::round_to_integer(indent * 20));
    if (style.space_before > 0) {
      body += fmt::format("\\sb{}", detail::round_to_integer(style.space_before * 20));
    }
    if (style.space_after > 0) {
      body += fmt::format("\\sa{}", detail::round_to_integer(style.space_after * 20));
    }
    switch (style.list.kind) {
      case styled::ListMarker::Kind::None:
        body += ' ';
        break;
      case styled::ListMarker::Kind::Bullet:
        body += "\\bullet\\tab ";
        break;
      case styled::ListMarker::Kind::Numbered:
        // The marker is ordinary text followed by a tab. The space in front only delimits the
        // control word before it, and is not shown.
        body += fmt::format(" {}.\\tab ", style.list.number);
        break;
    }
    while (first < segments.size() && segments[first].range.end <= bounds.start) ++first;
    for (std::size_t j = first; j < segments.size() && segments[j].range.start < end; ++j) {
      const styled::Segment& segment = segments[j];
      const std::size_t a = std::max(segment.range.start, bounds.start);
      const std::size_t b = std::min(segment.range.end, end);
      if (a >= b) continue;
      const RunStyle& run = segment.style;
      const std::size_t open = body.size();
      body += '{';
      if (run.is_bold()) body += "\\b";
      if (run.font.italic) body += "\\i";
      if (run.underline) {
        switch (run.underline->style) {
          case DecorationStyle::Single:
            body += "\\ul";
            break;
          case DecorationStyle::Double:
            body += "\\uldb";
            break;
          case DecorationStyle::Dotted:
            body += "\\uld";
            break;
          case DecorationStyle::Wavy:
            body += "\\ulwave";
            break;
        }
      }
      if (run.strikethrough) body += "\\strike";
      const double own = run.font.font.is_sized() ? run.font.font.size : base_size;
      const double size = std::max(1.0, run.font.scale * own);
      // The same tolerance as in the reader, so text at the base size carries no size word. With a
      // base size of 12, a scale of 2 gives 24, written as `\fs48`, which reads back as a font of
      // size 24 at scale 1.
      if (std::abs(size - base_size) > 0.01) {
        body += fmt::format("\\fs{}", detail::round_to_integer(size * 2));
      }
      if (run.color) body += fmt::format("\\cf{}", colours.index(*run.color));
      if (run.background) {
        body += fmt::format("\\highlight{}", colours.index(*run.background));
      }
      if (run.font.monospace) body += "\\f1";
      // The delimiter is added only if a control word was written after the brace. Without it "\b"
      // and "old" would merge into another word; after a bare brace it would be read as text.
      if (body.size() > open + 1) body += ' ';
      escape_rtf(std::string_view(styled.text).substr(a, b - a), body);
      body += '}';
    }
    // Every paragraph ends this way, the last one too, and the reader drops the final newline in
    // turn. The line break after it is only layout.
    body += "\\par\n";
  }

  std::string out;
  out.reserve(body.size() + 256);
  out += "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 ";
  if (base_font.kind == Font::Kind::Named) {
    // The name stands in the font table as it is, so characters that would end the entry or
    // the group are left out.
    for (char c : base_font.family) {
      if (c != '\\' && c != '{' && c != '}' && c != ';') out.push_back(c);
    }
  } else {
    out += "Helvetica";
  }
  // Font 1 is the one that `\f1` in the body selects, and the reader knows it as monospace by its
  // name. The lone semicolon after \colortbl is entry 0, so the colours below start at 1, as
  // ColourTable numbers them.
  out += ";}{\\f1 Courier New;}}{\\colortbl;";
  for (const Color& c : colours.colours()) {
    out += fmt::format("\\red{}\\green{}\\blue{};", detail::component_byte(c.r),
                       detail::component_byte(c.g), detail::component_byte(c.b));
  }
  out += '}';
  // Stands outside any inner group, so it holds for each run that writes no size of its own.
  out += fmt::format("\\fs{}\n", detail::round_to_integer(base_size * 2));
  out += body;
  out += '}';
  return out;
}

}  // namespace vesk_spec::styled_codec
