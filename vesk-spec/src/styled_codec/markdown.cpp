/*
 * Converts Markdown to styled text line by line, and styled text back to Markdown paragraph by
 * paragraph. The reader strips quote marks, then a list or heading marker, hands the rest to the
 * inline parser and shifts the resulting runs to their place in the whole text. The writer puts
 * such prefixes back, wraps the segments in emphasis and link marks, and escapes text that would
 * read back as markup. numbered_marker and heading_marks serve both directions, so a change to
 * what the reader accepts as a marker also changes what escape_line_start escapes.
 */
#include "vesk_spec/styled_codec/markdown.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "vesk_spec/markdown/document.hpp"
#include "vesk_spec/markdown/inline.hpp"

namespace vesk_spec::styled_codec {

namespace {

using styled::ListMarker;
using styled::ParagraphStyle;
using styled::RunStyle;
using styled::StyledText;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number of digits (one to nine) before ". " at the start of `text`, else 0.
std::size_t numbered_marker(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  // Nine digits at most keep the value within 32 bits: 999999999 fits in the std::uint32_t that
  // markdown_to_styled builds from these digits without an overflow check.
  if (digits == 0 || digits > 9) return 0;
  return text.substr(digits).starts_with(". ") ? digits : 0;
}

// The level of an ATX heading at the start of `line`: one to six "#" and a space; else 0.
std::size_t heading_marks(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // The space is required, so "##" alone gives 0, while "## a" gives 2 and seven marks give 0.
  return (n >= 1 && n <= 6 && n < line.size() && line[n] == ' ') ? n : 0;
}

void append_escaped(std::string_view text, std::string& out) {
  for (char c : text) {
    if (c == '*' || c == '[' || c == '\\' || c == ']' || c == '_' || c == '`' || c == '~') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
}

void append_escaped_target(std::string_view target, std::string& out) {
  for (char c : target) {
    // A bare ")" would end the link target early, and a bare backslash would act as an escape for
    // the character after it.
    if (c == '\\' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
}

// Escapes the start of the written content of a plain paragraph so that it does not read back
// as a quote, list item, heading or rule. `level_spaces` stand before it on the line.
void escape_line_start(std::string& content, bool after_spaces) {
  // The reader sees quote and heading marks only at the very start of what follows the quote
  // prefix, so behind level spaces they need no escape. List markers are found behind spaces too,
  // which is why the checks below look past them.
  if (!after_spaces && content.starts_with('>')) {
    content.insert(0, 1, '\\');
    return;
  }
  const std::size_t spaces = std::min(content.find_first_not_of(' '), content.size());
  const std::string_view rest = std::string_view(content).substr(spaces);
  if (rest.starts_with("- ") || rest.starts_with("+ ") || markdown::is_rule(rest)) {
    content.insert(spaces, 1, '\\');
  } else if (const std::size_t digits = numbered_marker(rest)) {
    // The backslash goes between the digits and the dot: "12. x" becomes "12\. x", which
    // numbered_marker no longer matches.
    content.insert(spaces + digits, 1, '\\');
  } else if (!after_spaces && spaces == 0 && heading_marks(rest) > 0) {
    content.insert(0, 1, '\\');
  }
}

}  // namespace

StyledText markdown_to_styled(std::string_view markdown_text, const Font& base_font, double) {
  StyledText out;
  std::vector<std::uint32_t> counters;
  std::size_t pos = 0;
  while (pos < markdown_text.size()) {
    const std::size_t newline = markdown_text.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? markdown_text.size() : newline;
    std::string_view line = markdown_text.substr(pos, end - pos);
    pos = newline == std::string_view::npos ? markdown_text.size() : newline + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    double quote_indent = 0;
    // One space after each ">" belongs to the mark, so "> > a" and ">>a" both give an indent of
    // 48. Further spaces stay in the line and count towards the list level.
    while (line.starts_with('>')) {
      quote_indent += 24;
      line.remove_prefix(1);
      if (line.starts_with(' ')) line.remove_prefix(1);
    }
    const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view after = line.substr(spaces);
    // Two spaces make one level and an odd one is dropped, so five spaces give level 2. The cap
    // keeps the value within the eight bits of the cast.
    const auto level = static_cast<std::uint8_t>(std::min<std::size_t>(spaces / 2, 255));

    ParagraphStyle style;
    std::string_view content = line;
    std::size_t heading_level = 0;
    if (after.starts_with("- ") || after.starts_with("* ")) {
      style.list = ListMarker::bullet();
      style.level = level;
      // Bullets pass through the same counters as numbered items, though the returned number is
      // not used here.
      markdown::number_list_item(counters, level, false, 0);
      content = after.substr(2);
    } else if (const std::size_t digits = numbered_marker(after)) {
      std::uint32_t written = 0;
      for (std::size_t i = 0; i < digits; ++i) written = written * 10 + (after[i] - '0');
      style.list = ListMarker::numbered(markdown::number_list_item(counters, level, true, written));
      style.level = level;
      content = after.substr(digits + 2);
    } else {
      // Headings are looked for in `line`, not in `after`, so an indented "# a" stays plain text.
      if ((heading_level = heading_marks(line)) > 0) content = line.substr(heading_level + 1);
      // Only a line with content ends a run of numbered items; blank lines between items keep
      // the count, as in the block parser.
      if (line.find_first_not_of(" \t") != std::string_view::npos) counters.clear();
    }
    style.indent = quote_indent;

    markdown::InlineText parsed = markdown::parse(content, base_font);
    if (heading_level > 0) {
      const double scale = detail::kHeadingScales[heading_level - 1];
      std::vector<TextRun> runs;
      // With n runs there are at most n + 1 gaps before, between and after them, hence 2n + 1
      // entries.
      runs.reserve(parsed.runs.size() * 2 + 1);
      std::size_t covered = 0;
      // Adds a bold, scaled run for a stretch that the inline parser left without one, as a
      // heading must be styled throughout. For the text "a b c" with one parsed run over 2..3, the
      // calls fill 0..2 and 3..5.
      const auto gap = [&](std::size_t a, std::size_t b) {
        if (a >= b) return;
        TextRun run;
        run.font.font = base_font;
        run.font.scale = scale;
        run.font.weight = FontWeight::Bold;
        run.start = a;
        run.end = b;
        runs.push_back(std::move(run));
      };
      for (TextRun& run : parsed.runs) {
        gap(covered, run.start);
        run.font.scale = scale;
        if (!run.font.weight) run.font.weight = FontWeight::Bold;
        // Taking the maximum keeps `covered` from moving back when a run ends inside an earlier
        // one, which would make gap() cover text twice.
        covered = std::max(covered, run.end);
        runs.push_back(std::move(run));
      }
      gap(covered, parsed.text.size());
      parsed.runs = std::move(runs);
    }
    const std::size_t line_start = out.text.size();
    for (TextRun& run : parsed.runs) {
      run.start += line_start;
      run.end += line_start;
      out.runs.push_back(std::move(run));
    }
    out.text += parsed.text;
    out.text.push_back('\n');
    // Plain lines and headings outside a quote get no paragraph entry. For the others the range
    // includes the newline just added.
    if (style.list.kind != ListMarker::Kind::None || quote_indent > 0) {
      out.paragraphs.emplace_back(style, line_start, out.text.size());
    }
  }
  // The loop ends every line with a newline, also a last line that had none, so "a" became "a\n"
  // and is cut back here. The last paragraph's range may then end one past the text, so clamp()
  // has to come afterwards.
  if (markdown_text.empty() || !markdown_text.ends_with('\n')) {
    if (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
  }
  out.runs = styled::coalesce_runs(std::move(out.runs), base_font);
  out.clamp();
  return out;
}

std::string styled_to_markdown(const StyledText& styled, const Font& base_font, double) {
  std::string out;
  out.reserve(styled.text.size() + styled.text.size() / 4 + 16);
  const std::string_view text = styled.text;
  const std::vector<styled::Segment> segments = styled.segments(base_font);
  // Index of the first segment that can still touch the current paragraph. It only moves forward,
  // which relies on paragraphs and segments being in ascending order; a segment spanning several
  // paragraphs is kept until its end is passed.
  std::size_t first = 0;
  detail::ParagraphStyles paragraph_styles(styled);
  for (const styled::TextRange& bounds : styled::paragraph_bounds(text)) {
    // The newline is left out of the content, so that closing markers land before it and not on
    // the next line.
    std::size_t end = bounds.end;
    if (end > bounds.start && text[end - 1] == '\n') --end;
    const ParagraphStyle style = paragraph_styles.at(bounds.start, end);

    while (first < segments.size() && segments[first].range.end <= bounds.start) ++first;
    std::size_t heading_level = 0;
    if (end > bounds.start) {
      // The scale common to the paragraph, as `style_of` over it gives it: the segments'
      // scale when they all agree, else 1.
      std::optional<double> scale;
      // Scales 2 and 2 give 2, a level 1 heading; 2 and 1.5 disagree and give 1, which matches no
      // level below.
      for (std::size_t j = first; j < segments.size() && segments[j].range.start < end; ++j) {
        if (segments[j].range.end <= bounds.start) continue;
        const double s = segments[j].style.font.scale;
        scale = (!scale || *scale == s) ? s : 1.0;
        if (*scale == 1.0) break;
      }
      constexpr std::pair<double, std::size_t> kLevels[] = {
          {2.0, 1}, {1.5, 2}, {1.17, 3}, {0.83, 5}, {0.67, 6}};
      for (const auto& [s, level] : kLevels) {
        if (scale && std::abs(*scale - s) <= 1e-6) heading_level = level;
      }
    }

    // Quote levels and nesting are limited so that a hostile indent cannot blow up the output.
    const std::int64_t quotes =
        std::clamp<std::int64_t>(detail::round_to_integer(style.indent / 24.0), 0, 255);
    // An indent of 48 gives two quote marks, and a negative one gives none.
    for (std::int64_t i = 0; i < quotes; ++i) out += "> ";
    for (std::uint8_t i = 0; i < style.level; ++i) out += "  ";
    const bool plain = style.list.kind == ListMarker::Kind::None && heading_level == 0;
    if (style.list.kind == ListMarker::Kind::Bullet) out += "- ";
    if (style.list.kind == ListMarker::Kind::Numbered)
      out += fmt::format("{}. ", style.list.number);
    if (heading_level > 0) {
      out.append(heading_level, '#');
      out += ' ';
    }

    std::string content;
    for (std::size_t j = first; j < segments.size() && segments[j].range.start < end; ++j) {
      const styled::Segment& segment = segments[j];
      const std::size_t a = std::max(segment.range.start, bounds.start);
      const std::size_t b = std::min(segment.range.end, end);
      if (a >= b) continue;
      const RunStyle& run = segment.style;
      const std::string_view piece = text.substr(a, b - a);
      // Italic text that opens a plain line with a space would read back as a "* " list item;
      // it takes the other emphasis marker instead.
      const bool underscore_italic =
          plain && content.empty() && run.font.italic && !(run.is_bold()) && piece.starts_with(' ');
      std::string_view markers[4];
      std::size_t count = 0;
      // Markers open in this order and close in reverse, so they nest: bold struck-through text
      // becomes "**~~x~~**". Bold is left out in a heading because the reader makes heading text
      // bold by itself.
      if (run.is_bold() && heading_level == 0) markers[count++] = "**";
      if (run.font.italic) markers[count++] = underscore_italic ? "_" : "*";
      if (run.strikethrough) markers[count++] = "~~";
      if (run.font.monospace) markers[count++] = "`";
      if (run.link) content += '[';
      for (std::size_t k = 0; k < count; ++k) content += markers[k];
      append_escaped(piece, content);
      for (std::size_t k = count; k-- > 0;) content += markers[k];
      if (run.link) {
        content += "](";
        append_escaped_target(*run.link, content);
        content += ')';
      }
    }
    // Only plain paragraphs need this: after a list or heading marker the reader passes the
    // content straight to the inline parser. It runs before the content joins `out`, so the prefix
    // is not escaped.
    if (plain) escape_line_start(content, style.level > 0);
    out += content;
    // The last paragraph gets a newline only if the text had one: "a\nb" is written without a
    // newline after "b".
    if (bounds.end < text.size() || (bounds.end > bounds.start && text[bounds.end - 1] == '\n')) {
      out += '\n';
    }
  }
  return out;
}

}  // namespace vesk_spec::styled_codec
