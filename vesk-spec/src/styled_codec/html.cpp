/*
 * Reads HTML into styled text and writes styled text back as HTML. The reader makes one pass:
 * characters are appended to the output, opening tags push styles on two stacks, one for runs and
 * one for paragraphs, and closing tags pop them. Text gets its style late, when flush or
 * end_paragraph records the stretch since the last mark with the style on top, so each must run
 * before its stack changes. The writer walks paragraphs and segments side by side and nests link,
 * span and formatting tags around each piece of escaped text.
 */
#include "vesk_spec/styled_codec/html.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <vesk_process/ascii.hpp>
#include "../styled/utf8.hpp"
#include "common.hpp"
#include "vesk_geometry/decimal.hpp"

namespace vesk_spec::styled_codec {

namespace {

using detail::ascii_lower;
using detail::is_ascii_space;
using detail::trim_ascii;
using styled::ListMarker;
using styled::ParagraphAlign;
using styled::ParagraphStyle;
using styled::RunStyle;
using styled::StyledText;
using vesk_geometry::Color;

// Stacks nested deeper than this keep their top entry for every further level, so that hostile
// markup cannot make them grow without bound.
constexpr std::size_t kMaxDepth = 4096;

// A stack whose bottom entry is never popped.
template <typename T>
class StyleStack {
 public:
  explicit StyleStack(T bottom) { items_.push_back(std::move(bottom)); }
  const T& top() const { return items_.back(); }
  // Takes the item by value, so an entry of this same stack can be passed. Levels past the limit
  // are only counted: with 4096 entries, three more pushes raise the count to 3, and the next
  // three pops lower it again before an entry goes.
  void push(T item) {
    if (items_.size() >= kMaxDepth) {
      ++overflow_;
    } else {
      items_.push_back(std::move(item));
    }
  }
  void pop() {
    if (overflow_ > 0) {
      --overflow_;
    } else if (items_.size() > 1) {
      items_.pop_back();
    }
  }

 private:
  std::vector<T> items_;
  std::size_t overflow_ = 0;
};

// Includes the no-break space U+00A0, so that character collapses like a blank, whether written
// directly or as an entity.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string lower_ascii(std::string_view text) {
  return vesk_process::ascii::lowered(text);
}

// A finite decimal number, or nothing.
std::optional<double> read_number(std::string_view text) {
  const auto number = vesk_geometry::parse_decimal(text);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// The character of the entity whose name stands between "&" and ";", or nothing.
std::optional<char32_t> entity(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos" || name == "#39") return U'\'';
  if (name == "nbsp") return char32_t{0xA0};
  // At least one character must follow the number sign, since the next lines read it.
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x' || digits[0] == 'X') {
    digits.remove_prefix(1);
    base = 16;
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    // The limit is tested after each digit, which also keeps the 32-bit value from wrapping: the
    // largest value formed is 0x10FFFF times 16 plus 15. For #x41, the 4 becomes 4 * 16 + 1 = 65,
    // the letter A.
    value = value * base + d;
    if (value > 0x10FFFF) return std::nullopt;
  }
  // Surrogates are not characters and have no UTF-8 form.
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return char32_t{value};
}

// An entity at text[at] ("&"): its character and length, or nothing when it is not one.
std::optional<std::pair<char32_t, std::size_t>> entity_at(std::string_view text, std::size_t at) {
  // The semicolon must stand within eleven bytes of the ampersand, which allows a name of ten and
  // keeps a stray ampersand from costing a scan of the whole text.
  const std::size_t limit = std::min(text.size(), at + 12);
  for (std::size_t j = at + 1; j < limit; ++j) {
    if (text[j] != ';') continue;
    if (const auto code = entity(text.substr(at + 1, j - at - 1))) {
      return std::pair{*code, j - at + 1};
    }
    // The first semicolon decides; a later one cannot close this entity.
    return std::nullopt;
  }
  return std::nullopt;
}

// Works in one pass and does not look at its own output, so an escaped ampersand followed by "lt;"
// stays four characters of text and does not become an angle bracket. An ampersand that begins no
// known entity is copied as it stands.
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      if (const auto found = entity_at(text, i)) {
        utf8::append(out, found->first);
        i += found->second;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Calls `apply(name, value)` for each declaration of a style attribute, in order.
template <typename Apply>
void for_each_declaration(std::string_view css, Apply apply) {
  while (!css.empty()) {
    const std::size_t semicolon = css.find(';');
    const std::string_view declaration = css.substr(0, semicolon);
    css = semicolon == std::string_view::npos ? std::string_view() : css.substr(semicolon + 1);
    const std::size_t colon = declaration.find(':');
    // A part without a colon, such as the empty one between two semicolons, is passed over.
    if (colon == std::string_view::npos) continue;
    // Names are lowered so that they compare in any ASCII case; values are only trimmed.
    apply(lower_ascii(trim_ascii(declaration.substr(0, colon))),
          trim_ascii(declaration.substr(colon + 1)));
  }
}

// The unit is optional: both 12px and 12 give 12.
std::optional<double> css_length(std::string_view value) {
  while (value.ends_with("px")) value.remove_suffix(2);
  return read_number(trim_ascii(value));
}

// Declarations apply in order, so the last one that sets a field wins, also between different
// names for the same field, such as margin-left and padding-inline-start. A length that cannot be
// read leaves the field as it was.
void apply_block_css(std::string_view css, ParagraphStyle& style) {
  for_each_declaration(css, [&](const std::string& name, std::string_view value) {
    if (name == "text-align") {
      style.alignment = value == "center"                      ? ParagraphAlign::Center
                        : (value == "right" || value == "end") ? ParagraphAlign::End
                        : value == "justify"                   ? ParagraphAlign::Justify
                                                               : ParagraphAlign::Start;
    } else if (name == "margin-top" || name == "margin-block-start") {
      if (auto n = css_length(value)) style.space_before = *n;
    } else if (name == "margin-bottom" || name == "margin-block-end") {
      if (auto n = css_length(value)) style.space_after = *n;
    } else if (name == "margin-left" || name == "margin-inline-start" ||
               name == "padding-inline-start") {
      if (auto n = css_length(value)) style.indent = *n;
    }
  });
}

// True for whole numbers from 600 up. Leading zeros go first so that the count of digits tells the
// size: 0700 becomes 700 and is compared, while 1000 has four digits and is heavy at once.
bool is_heavy_css_weight(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
  if (value.size() > 3) return true;
  // At most three digits remain, so the conversion cannot overflow.
  return std::stoi(std::string(value)) > 599;
}

void apply_inline_css(std::string_view css, RunStyle& style) {
  for_each_declaration(css, [&](const std::string& name, std::string_view value) {
    if (name == "color") {
      // The result replaces the inherited colour even when it is empty because the value could not
      // be read.
      style.color = parse_css_color(value);
    } else if (name == "background" || name == "background-color") {
      style.background = parse_css_color(value);
    } else if (name == "font-size") {
      const auto number_before = [&](std::string_view unit) -> std::optional<double> {
        if (!value.ends_with(unit)) return std::nullopt;
        return read_number(trim_ascii(value.substr(0, value.size() - unit.size())));
      };
      if (auto em = number_before("em")) {
        style.font.scale = *em;
      } else if (auto px = number_before("px")) {
        // An absolute size replaces the font, and the scale goes back to 1.0 so that an inherited
        // heading or em factor does not multiply it.
        style.font.font = Font::system(*px);
        style.font.scale = 1.0;
      } else if (auto percent = number_before("%")) {
        style.font.scale = *percent / 100.0;
      } else if (auto pt = number_before("pt")) {
        // A point is 1/72 inch and a CSS pixel 1/96 inch, so 12pt gives 16.
        style.font.font = Font::system(*pt * 96.0 / 72.0);
        style.font.scale = 1.0;
      }
    } else if (name == "font-style") {
      style.font.italic = value == "italic" || value == "oblique";
    } else if (name == "font-weight") {
      if (value == "bold" || is_heavy_css_weight(value)) {
        style.font.weight = FontWeight::Bold;
      } else {
        style.font.weight.reset();
      }
    } else if (name == "font-family") {
      style.font.monospace = value.find("monospace") != std::string_view::npos ||
                             value.find("Courier") != std::string_view::npos;
    } else if (name == "text-decoration" || name == "text-decoration-line") {
      if (value.find("underline") != std::string_view::npos) style.underline = TextDecoration{};
      if (value.find("line-through") != std::string_view::npos) {
        style.strikethrough = TextDecoration{};
      }
    }
  });
}

// Holds the state of one pass over one input. run moves the output away, so an object serves a
// single call, and the input must outlive it because in_ may view it directly.
class HtmlParser {
 public:
  // repaired_ is declared before in_ and so is built first. This order is needed, because the
  // repair may fill it and return a view of it.
  HtmlParser(std::string_view input, const Font& base_font)
      : in_(utf8::repaired(input, repaired_)),
        base_font_(base_font),
        runs_(RunStyle::plain(base_font)),
        paragraph_styles_(ParagraphStyle{}) {}

  StyledText run() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '<') {
        // A tag without an end stops the reading, and the text gathered so far is still finished
        // below.
        if (!tag()) break;
        continue;
      }
      if (c == '&') {
        // An ampersand that begins no entity falls through and is copied as text.
        if (const auto found = entity_at(in_, pos_)) {
          pos_ += found->second;
          character(found->first);
          continue;
        }
      }
      const utf8::Decoded d = utf8::decode(in_, pos_);
      if (is_white_space(d.code)) {
        character(U' ');
      } else {
        // The bytes can be copied unchanged, because in_ was made valid UTF-8 beforehand.
        out_.text.append(in_.substr(pos_, d.length));
      }
      pos_ += d.length;
    }
    // The order matters from here on. Open text is recorded, its paragraph is closed with a line
    // feed, and that last line feed is removed, as it separates paragraphs and does not belong to
    // the text. The last paragraph run may then reach one byte too far, which clamp cuts: for a
    // centred paragraph of one letter, 0..2 becomes 0..1.
    flush();
    end_paragraph();
    if (!out_.text.empty() && out_.text.back() == '\n') out_.text.pop_back();
    out_.runs = styled::coalesce_runs(std::move(out_.runs), base_font_);
    out_.clamp();
    return std::move(out_);
  }

 private:
  void character(char32_t c) {
    if (is_white_space(c)) {
      // White space is dropped at the start of the text and after a blank or a line feed, so a
      // stretch of it gives one blank and no paragraph begins with one.
      if (!out_.text.empty() && out_.text.back() != ' ' && out_.text.back() != '\n') {
        out_.text.push_back(' ');
      }
      return;
    }
    utf8::append(out_.text, c);
  }

  // Reads the tag at pos_; false when it has no ">" and the rest of the input is dropped.
  bool tag() {
    // The text up to here belongs to the styles in force before the tag, so it is recorded before
    // any push or pop.
    flush();
    const std::size_t close = in_.find('>', pos_ + 1);
    if (close == std::string_view::npos) {
      pos_ = in_.size();
      return false;
    }
    std::string_view text = in_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    const bool closing = text.starts_with('/');
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    const std::string name = lower_ascii(text.substr(0, text.find_first_of(" \t\n")));

    // Breaks are handled first because they push nothing and must not reach the branches that do.
    if (name == "br") {
      end_paragraph();
    } else if (!closing && (name == "script" || name == "style")) {
      skip_raw_text(name);
    } else if (!closing && is_block(name)) {
      open_block(name, text);
    } else if (!closing) {
      open_inline(name, text);
    } else {
      if (is_block(name)) {
        // The paragraph is closed while its own style is still on top. A list takes its counter
        // with it, so an outer list goes on with its own numbers.
        end_paragraph();
        paragraph_styles_.pop();
        if ((name == "ul" || name == "ol") && !counters_.empty()) counters_.pop_back();
      }
      // Block and inline elements each push one run style when opened, so one pop serves both.
      runs_.pop();
    }
    // A line feed may have been added since the flush, and the next run must start after it.
    run_start_ = out_.text.size();
    return true;
  }

  // Skips the content of a script or style element and its closing tag, which pops nothing.
  void skip_raw_text(const std::string& name) {
    const std::string closer = "</" + name;
    std::size_t at = pos_;
    for (;; ++at) {
      // Only places with an angle bracket are compared, in any ASCII case, so markup-like text in
      // a script is not read as tags. Without a closing tag the rest of the input is dropped.
      at = in_.find('<', at);
      if (at == std::string_view::npos || in_.size() - at < closer.size()) {
        pos_ = in_.size();
        return;
      }
      if (lower_ascii(in_.substr(at, closer.size())) == closer) break;
    }
    const std::size_t close = in_.find('>', at);
    pos_ = close == std::string_view::npos ? in_.size() : close + 1;
  }

  // Each branch pushes one entry on both stacks, to match the two pops of a closing block tag. The
  // paragraph style starts from the default, so a block does not take over the alignment or indent
  // of the one around it.
  void open_block(const std::string& name, std::string_view text) {
    end_paragraph();
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      // Headings start from the plain style and not from the enclosing one. The digit gives the
      // index of the scale: h3 takes entry 2, which is 1.17.
      RunStyle heading = RunStyle::plain(base_font_);
      heading.font.scale = detail::kHeadingScales[name[1] - '1'];
      heading.font.weight = FontWeight::Bold;
      runs_.push(std::move(heading));
      paragraph_styles_.push(ParagraphStyle{});
      return;
    }
    if (name == "ul" || name == "ol") {
      // Zero marks a bulleted list; another value is the next number of an ordered one.
      if (counters_.size() < kMaxDepth) counters_.push_back(name == "ul" ? 0 : 1);
      paragraph_styles_.push(ParagraphStyle{});
      runs_.push(runs_.top());
      return;
    }
    ParagraphStyle style;
    if (name == "li") {
      if (!counters_.empty()) {
        // The outermost list has level 0. The level is a single byte, so deeper nesting is held at
        // 255.
        style.level = static_cast<std::uint8_t>(std::min<std::size_t>(counters_.size() - 1, 255));
        std::uint32_t& counter = counters_.back();
        if (counter == 0) {
          style.list = ListMarker::bullet();
        } else {
          style.list = ListMarker::numbered(counter);
          // Stops at the largest value, since wrapping to 0 would turn the list into a bulleted
          // one.
          if (counter < UINT32_MAX) ++counter;
        }
      } else {
        style.list = ListMarker::bullet();
      }
    }
    // Set before the style attribute is read, which can therefore override it.
    if (name == "blockquote") style.indent = 24;
    if (const auto css = attr(text, "style")) apply_block_css(*css, style);
    paragraph_styles_.push(style);
    // Repeats the enclosing run style only so that the closing tag has an entry to pop.
    runs_.push(runs_.top());
  }

  void open_inline(const std::string& name, std::string_view text) {
    // Starts as a copy of the enclosing style, so nested tags add up. An element not named below
    // still pushes its entry, and the style attribute is read last so that it wins over the tag.
    RunStyle style = runs_.top();
    if (name == "a") {
      style.link = attr(text, "href");
    } else if (name == "b" || name == "strong") {
      style.font.weight = FontWeight::Bold;
    } else if (name == "i" || name == "em") {
      style.font.italic = true;
    } else if (name == "u" || name == "ins") {
      style.underline = TextDecoration{};
    } else if (name == "s" || name == "strike" || name == "del") {
      style.strikethrough = TextDecoration{};
    } else if (name == "code" || name == "tt" || name == "kbd" || name == "samp") {
      style.font.monospace = true;
    }
    if (const auto css = attr(text, "style")) apply_inline_css(*css, style);
    runs_.push(std::move(style));
  }

  // Records the text since run_start_ with the current style and moves the mark, so a second call
  // adds nothing. Empty and plain stretches leave no run.
  void flush() {
    const std::size_t length = out_.text.size();
    const RunStyle& style = runs_.top();
    detail::append_styled_run(out_, style, base_font_, run_start_, length);
    run_start_ = length;
  }

  // Closes the open paragraph: trailing blanks go, a line feed is added, and the style on top is
  // recorded over the range including that line feed. A paragraph without text adds nothing, so
  // nested blocks and repeated breaks leave no empty lines.
  void end_paragraph() {
    std::string& text = out_.text;
    if (text.empty()) return;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Runs over the removed spaces end with the text, so that they do not take the line feed
    // or the text that follows.
    for (auto it = out_.runs.rbegin(); it != out_.runs.rend() && it->end > text.size(); ++it) {
      // Runs ascend, so the walk from the back can stop at the first one that fits. A run over
      // blanks alone becomes empty here and is dropped later by coalesce_runs.
      it->end = text.size();
      it->start = std::min(it->start, it->end);
    }
    run_start_ = std::min(run_start_, text.size());
    if (paragraph_start_ >= text.size()) return;
    text.push_back('\n');
    const ParagraphStyle& style = paragraph_styles_.top();
    // The default style is what an uncovered paragraph has anyway, so it needs no run.
    if (!(style == ParagraphStyle{})) {
      out_.paragraphs.emplace_back(style, paragraph_start_, text.size());
    }
    paragraph_start_ = text.size();
  }

  std::string repaired_;
  // Views either the caller's input or repaired_.
  std::string_view in_;
  std::size_t pos_ = 0;
  Font base_font_;
  StyledText out_;
  StyleStack<RunStyle> runs_;
  StyleStack<ParagraphStyle> paragraph_styles_;
  // One entry for each open list, the innermost last; its size also gives the level of an item.
  std::vector<std::uint32_t> counters_;
  // Where the text not yet recorded as a run begins.
  std::size_t run_start_ = 0;
  // Just past the line feed of the last closed paragraph, or 0 before the first.
  std::size_t paragraph_start_ = 0;
};

// Alpha is not written. Components 1, 0.5 and 0 give #ff8000, as 0.5 times 255 is 127.5 and rounds
// to 128.
void append_css_colour(std::string& out, std::string_view property, const Color& c) {
  out += fmt::format("{}:#{:02x}{:02x}{:02x};", property, detail::component_byte(c.r),
                     detail::component_byte(c.g), detail::component_byte(c.b));
}

}  // namespace

// Names the elements that close the current paragraph and carry a paragraph style. The reader asks
// for opening and closing tags alike, which keeps the pushes and pops of the paragraph stack
// equal.
bool is_block(std::string_view name) {
  const std::string lower = lower_ascii(name);
  static constexpr std::string_view kBlocks[] = {"p",  "li", "ul", "ol",  "h1",  "h2",        "h3",
                                                 "h4", "h5", "h6", "div", "pre", "blockquote"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), lower) != std::end(kBlocks);
}

// Scans the inside of a tag and returns the value of the first attribute with this name, with its
// entities decoded. An attribute without a value counts as missing, and an unclosed quote ends the
// search with nothing.
std::optional<std::string> attr(std::string_view tag, std::string_view name) {
  std::size_t i = 0;
  const std::size_t n = tag.size();
  while (i < n && tag[i] == '/') ++i;
  while (i < n && !is_ascii_space(tag[i]) && tag[i] != '/') ++i;  // the element name
  while (i < n) {
    while (i < n && (is_ascii_space(tag[i]) || tag[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < n && !is_ascii_space(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    const std::string attribute = lower_ascii(tag.substr(name_start, i - name_start));
    // A second index looks past blanks for the equals sign, so that when there is none the scan
    // goes on right after this name.
    std::size_t j = i;
    while (j < n && is_ascii_space(tag[j])) ++j;
    std::optional<std::string_view> value;
    if (j < n && tag[j] == '=') {
      i = j + 1;
      while (i < n && is_ascii_space(tag[i])) ++i;
      if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
        const std::size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = tag.substr(i + 1, close - i - 1);
        i = close + 1;
      } else if (i < n) {
        const std::size_t start = i;
        while (i < n && !is_ascii_space(tag[i])) ++i;
        value = tag.substr(start, i - start);
      }
    }
    if (!attribute.empty() && attribute == lower_ascii(name)) {
      if (!value) return std::nullopt;
      return decode_entities(*value);
    }
    if (i == name_start) ++i;
  }
  return std::nullopt;
}

// Numbers in rgb() are divided by 255 and not limited here: 255, 51 and 0 give 1.0, 0.2 and 0.0.
// Fewer than three numbers, or one that cannot be read, give nothing.
std::optional<Color> parse_css_color(std::string_view value) {
  value = trim_ascii(value);
  if (value.size() >= 5 && value.starts_with("rgb(") && value.ends_with(')')) {
    std::string_view inside = value.substr(4, value.size() - 5);
    double c[3];
    bool more = true;
    for (int k = 0; k < 3; ++k) {
      if (!more) return std::nullopt;
      const std::size_t comma = inside.find(',');
      const auto number = read_number(trim_ascii(inside.substr(0, comma)));
      if (!number) return std::nullopt;
      c[k] = *number / 255.0;
      more = comma != std::string_view::npos;
      if (more) inside.remove_prefix(comma + 1);
    }
    return Color{c[0], c[1], c[2], 1.0};
  }
  return Color::parse(value);
}

// Quotes are escaped too, so the result fits both element text and a double-quoted attribute
// value. Going byte by byte is enough, as no byte of a multi-byte UTF-8 character is ASCII.
void escape_html(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
}

// The base size is not used in either direction; sizes are taken and written as they stand.
StyledText html_to_styled(std::string_view html, const Font& base_font, double) {
  return HtmlParser(html, base_font).run();
}

std::string styled_to_html(const StyledText& styled, const Font& base_font, double) {
  std::string out;
  out.reserve(styled.text.size() * 2);
  const std::string_view text = styled.text;
  const std::vector<styled::Segment> segments = styled.segments(base_font);
  // The first segment that may still reach the current paragraph. It only moves forward, as
  // paragraphs and segments are both in text order.
  std::size_t first = 0;
  detail::ParagraphStyles paragraph_styles(styled);
  for (const styled::TextRange& bounds : styled::paragraph_bounds(text)) {
    std::size_t end = bounds.end;
    // The element itself stands for the line feed, so the content ends before it.
    if (end > bounds.start && text[end - 1] == '\n') --end;
    const ParagraphStyle style = paragraph_styles.at(bounds.start, end);
    const std::string_view tag = style.list.kind == ListMarker::Kind::None ? "p" : "li";
    out += '<';
    out += tag;
    std::string css;
    switch (style.alignment) {
      case ParagraphAlign::Center:
        css += "text-align:center;";
        break;
      case ParagraphAlign::End:
        css += "text-align:end;";
        break;
      case ParagraphAlign::Justify:
        css += "text-align:justify;";
        break;
      case ParagraphAlign::Start:
        break;
    }
    // The list level is written as extra indent: level 2 with an indent of 10 gives 58px.
    const double indent = style.indent + style.level * 24.0;
    if (indent > 0) css += "margin-inline-start:" + vesk_geometry::format_decimal(indent) + "px;";
    if (style.space_before > 0) {
      css += "margin-block-start:" + vesk_geometry::format_decimal(style.space_before) + "px;";
    }
    if (style.space_after > 0) {
      css += "margin-block-end:" + vesk_geometry::format_decimal(style.space_after) + "px;";
    }
    if (!css.empty()) out += fmt::format(" style=\"{}\"", css);
    out += '>';

    while (first < segments.size() && segments[first].range.end <= bounds.start) ++first;
    // Uses its own index, because a segment can span several paragraphs and be needed again for
    // the next. Clipping to the paragraph leaves out the line feed, and a segment that holds
    // nothing else here is skipped.
    for (std::size_t j = first; j < segments.size() && segments[j].range.start < end; ++j) {
      const styled::Segment& segment = segments[j];
      const std::size_t a = std::max(segment.range.start, bounds.start);
      const std::size_t b = std::min(segment.range.end, end);
      if (a >= b) continue;
      const RunStyle& run = segment.style;
      if (run.link) {
        out += "<a href=\"";
        escape_html(*run.link, out);
        out += "\">";
      }
      std::string run_css;
      if (run.color) append_css_colour(run_css, "color", *run.color);
      if (run.background) append_css_colour(run_css, "background-color", *run.background);
      if (run.font.scale != 1.0) {
        run_css += "font-size:" + vesk_geometry::format_decimal(run.font.scale) + "em;";
      }
      if (run.font.font.is_sized()) {
        run_css += "font-size:" + vesk_geometry::format_decimal(run.font.font.size) + "px;";
      }
      if (!run_css.empty()) out += fmt::format("<span style=\"{}\">", run_css);
      // Remembers the opened tags so that they close in reverse order, before the span and the
      // link around them. The size matches the five tests below.
      std::string_view opened[5];
      std::size_t count = 0;
      if (run.is_bold()) opened[count++] = "b";
      if (run.font.italic) opened[count++] = "i";
      if (run.underline) opened[count++] = "u";
      if (run.strikethrough) opened[count++] = "s";
      if (run.font.monospace) opened[count++] = "code";
      for (std::size_t k = 0; k < count; ++k) out += fmt::format("<{}>", opened[k]);
      escape_html(text.substr(a, b - a), out);
      for (std::size_t k = count; k-- > 0;) out += fmt::format("</{}>", opened[k]);
      if (!run_css.empty()) out += "</span>";
      if (run.link) out += "</a>";
    }
    out += fmt::format("</{}>\n", tag);
  }
  return out;
}

}  // namespace vesk_spec::styled_codec
