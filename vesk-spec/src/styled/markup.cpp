/*
 * Turns text and its styled runs into markup in one of two forms: span attributes, or, with
 * `style_form`, CSS in a style attribute. The runs are walked in order; text between them is
 * escaped as it is, and each accepted run is wrapped in elements that are closed in reverse order.
 * The span carries what the short elements cannot say, so the test for needing a span and the
 * tests for writing short elements have to stay in step.
 */
#include "vesk_spec/markup.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "vesk_geometry/decimal.hpp"

namespace vesk_spec {

namespace {

// "#rrggbb", each component clamped to 0..1, times 255 and truncated.
std::string hex_colour(const vesk_geometry::Color& c) {
  const auto byte = [](double v) {
    // The comparison is false for NaN, which therefore becomes 0. A component of 0.5 gives 127.5,
    // cut to 127 and written as 7f.
    const double unit = v >= 0 ? std::min(v, 1.0) : 0.0;
    return static_cast<unsigned>(unit * 255.0);
  };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

std::string_view underline_name(DecorationStyle style) {
  switch (style) {
    case DecorationStyle::Single:
    // Dotted has no name of its own here and comes out as a single line.
    case DecorationStyle::Dotted:
      return "single";
    case DecorationStyle::Double:
      return "double";
    case DecorationStyle::Wavy:
      return "error";
  }
  return "single";
}

// A decoration that the short elements cannot express: one with a colour or another style.
bool is_fancy(const std::optional<TextDecoration>& decoration) {
  return decoration && (decoration->color || decoration->style != DecorationStyle::Single);
}

double run_size(const TextRun& run, double base_size) {
  const double own = run.font.font.is_sized() ? run.font.font.size : base_size;
  // The scale applies to the run's own size if it has one, otherwise to the base size: 1.5 on a
  // base of 12 gives 18. Results below 1 are raised to 1.
  return std::max(1.0, run.font.scale * own);
}

bool is_bold(const TextRun& run) {
  return run.font.weight && run.font.weight->index() >= FontWeight::Semibold;
}

}  // namespace

bool needs_span(const TextRun& run, bool style_form) {
  if (run.color || run.background || run.font.scale != 1.0 || run.font.tabular_figures ||
      run.font.small_caps || run.font.old_style_figures || is_fancy(run.underline) ||
      is_fancy(run.strikethrough)) {
    return true;
  }
  // Monospace needs a span only in the attribute form; the style form writes a code element for
  // it. Bold, italic and plain decorations have short elements in both forms.
  return !style_form && run.font.monospace;
}

void escape_markup_in(std::string_view text, std::string& out, bool style_form) {
  // Each character is looked at once, so the ampersands written here are not escaped again. The
  // special characters are all ASCII, so the bytes of longer UTF-8 sequences pass through
  // unchanged. Quotes are escaped because the result is also used inside a link's attribute.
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
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        if (style_form) {
          out += "<br>";
        } else {
          out.push_back('\n');
        }
        break;
      default:
        out.push_back(c);
    }
  }
}

namespace {

// Writes the opening markup of a run and returns the closing elements to write after its text,
// innermost first.
std::vector<std::string_view> open_run(const TextRun& run, bool style_form, double base_size,
                                       std::string& out) {
  std::vector<std::string_view> closers;
  const ink::Palette palette = ink::Palette::current();
  if (run.link) {
    out += "<a href=\"";
    // The style form is switched off here so that a newline in the link does not put a br element
    // inside the attribute.
    escape_markup_in(*run.link, out, false);
    out += "\">";
    closers.push_back("</a>");
  }
  if (needs_span(run, style_form)) {
    // The optional is dereferenced without a test, so callers must check it first.
    const auto colour_of = [&](const std::optional<ink::Ink>& ink) {
      return hex_colour(ink->resolve(palette));
    };
    if (!style_form) {
      out += "<span";
      if (run.color) out += fmt::format(" foreground=\"{}\"", colour_of(run.color));
      if (run.background) {
        out += fmt::format(" background=\"{}\"", colour_of(run.background));
      }
      if (run.font.monospace) out += " font_family=\"monospace\"";
      if (run.font.scale != 1.0) {
        // The size is written as a whole number of 1024ths: 13.2 becomes 13516.8 and is rounded to
        // 13517.
        const double size = std::round(run_size(run, base_size) * 1024.0);
        out += fmt::format(" size=\"{}\"", vesk_geometry::format_decimal(size));
      }
      const std::vector<std::string_view> tags = run.font.feature_tags();
      if (!tags.empty()) {
        out += " font_features=\"";
        for (std::size_t i = 0; i < tags.size(); ++i) {
          if (i > 0) out += ", ";
          out += fmt::format("{} 1", tags[i]);
        }
        out += '"';
      }
      // Plain underlines are left to the u element further down, so that an underline is not
      // stated twice.
      if (is_fancy(run.underline)) {
        out += fmt::format(" underline=\"{}\"", underline_name(run.underline->style));
        if (run.underline->color) {
          out += fmt::format(" underline_color=\"{}\"",
                             hex_colour(run.underline->color->resolve(palette)));
        }
      }
      if (is_fancy(run.strikethrough)) {
        out += " strikethrough=\"true\"";
        if (run.strikethrough->color) {
          out += fmt::format(" strikethrough_color=\"{}\"",
                             hex_colour(run.strikethrough->color->resolve(palette)));
        }
      }
      out += '>';
    } else {
      out += "<span style=\"";
      if (run.color) out += fmt::format("color:{};", colour_of(run.color));
      if (run.background) {
        out += fmt::format("background-color:{};", colour_of(run.background));
      }
      if (run.font.scale != 1.0) {
        out +=
            fmt::format("font-size:{}pt;", vesk_geometry::format_decimal(run_size(run, base_size)));
      }
      if (run.font.small_caps) out += "font-variant:small-caps;";
      // One property sets the colour for both decorations, so the underline's colour wins when
      // both have one.
      if (run.underline && run.underline->color) {
        out += fmt::format("text-decoration-color:{};",
                           hex_colour(run.underline->color->resolve(palette)));
      } else if (run.strikethrough && run.strikethrough->color) {
        out += fmt::format("text-decoration-color:{};",
                           hex_colour(run.strikethrough->color->resolve(palette)));
      }
      out += "\">";
    }
    closers.push_back("</span>");
  }
  if (style_form && run.font.monospace) {
    out += "<code>";
    closers.push_back("</code>");
  }
  if (is_bold(run)) {
    out += "<b>";
    closers.push_back("</b>");
  }
  if (run.font.italic) {
    out += "<i>";
    closers.push_back("</i>");
  }
  // In the attribute form a fancy underline is already in the span. In the style form the span
  // holds at most its colour, so the u element is still needed to draw the line.
  if (run.underline && (style_form || !is_fancy(run.underline))) {
    out += "<u>";
    closers.push_back("</u>");
  }
  if (run.strikethrough && (style_form || !is_fancy(run.strikethrough))) {
    out += "<s>";
    closers.push_back("</s>");
  }
  // Elements must close in the opposite order to their opening: link, span, bold closes as bold,
  // span, link.
  std::reverse(closers.begin(), closers.end());
  return closers;
}

}  // namespace

std::string runs_to_markup(std::string_view text, std::span<const TextRun> runs, bool style_form,
                           double base_size) {
  std::string out;
  // The 24 bytes per run are only an estimate that saves reallocations; the text may grow beyond
  // it.
  out.reserve(text.size() + 24 * runs.size());
  if (runs.empty()) {
    escape_markup_in(text, out, style_form);
    return out;
  }
  // Everything before `pos` has been written. For "abcdef" with runs 1 to 3 and 2 to 5, the output
  // is "a", then "bc" in the first run, "de" in the second and "f" plain, so overlapping text is
  // not repeated.
  std::size_t pos = 0;
  for (const TextRun& run : runs) {
    // Only the styling of a bad run is dropped: `pos` stays put, so its text is written later with
    // a gap or the tail. The boundary tests keep markup from splitting a UTF-8 character.
    if (run.start > run.end || run.end > text.size() || !is_char_boundary(text, run.start) ||
        !is_char_boundary(text, run.end)) {
      continue;
    }
    // A run that starts before the position (out of order) writes only what lies after it.
    const std::size_t start = std::max(run.start, pos);
    if (pos < start) escape_markup_in(text.substr(pos, start - pos), out, style_form);
    // A run that ends before `pos` has nothing left to write. Without this, the length below would
    // wrap around and `pos` would move backwards.
    if (start > run.end) continue;
    const std::vector<std::string_view> closers = open_run(run, style_form, base_size, out);
    escape_markup_in(text.substr(start, run.end - start), out, style_form);
    for (std::string_view closer : closers) out += closer;
    pos = run.end;
  }
  // Writes the text after the last accepted run, or all of it when no run was accepted.
  if (is_char_boundary(text, pos) && pos < text.size()) {
    escape_markup_in(text.substr(pos), out, style_form);
  }
  return out;
}

}  // namespace vesk_spec
