/*
 * Works out concrete values from declared properties: selection offsets, alignment, label line
 * settings, button content size and a readable colour on a tint. A text selection counts in
 * characters; it is clamped to the text and put in order first, then converted to UTF-8 byte or
 * UTF-16 offsets by scanning the text from its start. The other calculations don't depend on each
 * other and change no state.
 */
#include "vesk_spec/props.hpp"

#include <algorithm>
#include <cmath>

namespace vesk_spec::props {

namespace {

bool continues_sequence(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The number of characters of the text: bytes that do not continue a UTF-8 sequence.
std::uint64_t char_count(std::string_view text) {
  return static_cast<std::uint64_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !continues_sequence(c); }));
}

// The byte offset at which character `index` begins; the text's length past the last one.
std::uint64_t byte_offset(std::string_view text, std::uint64_t index) {
  // For "aéb", stored as four bytes, index 2 gives 3: the second byte of "é" continues a sequence
  // and is not counted.
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continues_sequence(text[i])) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size();
}

// The UTF-16 code units of the characters before character `index`.
std::uint64_t utf16_offset(std::string_view text, std::uint64_t index) {
  std::uint64_t seen = 0;
  std::uint64_t units = 0;
  for (const char c : text) {
    if (continues_sequence(c)) continue;
    if (seen == index) break;
    ++seen;
    // A four-byte sequence encodes a character above U+FFFF: a surrogate pair.
    units += (static_cast<unsigned char>(c) >= 0xF0) ? 2 : 1;
  }
  return units;
}

// The WCAG relative-luminance component of one sRGB channel.
double linearise(double channel) {
  // NaN is replaced before the clamp, since std::clamp would hand it on.
  const double c = std::isnan(channel) ? 0.0 : std::clamp(channel, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> TextSelection::clamped(std::string_view text) const {
  const std::uint64_t n = char_count(text);
  // The focus may lie before the anchor, and either may lie past the end. With five characters,
  // anchor 9 and focus 2 give 2 and 5.
  const std::uint64_t a = std::min(anchor, n);
  const std::uint64_t b = std::min(focus, n);
  return {std::min(a, b), std::max(a, b)};
}

std::pair<std::uint64_t, std::uint64_t> TextSelection::bytes(std::string_view text) const {
  const auto [start, end] = clamped(text);
  return {byte_offset(text, start), byte_offset(text, end)};
}

std::pair<std::uint64_t, std::uint64_t> TextSelection::utf16(std::string_view text) const {
  const auto [start, end] = clamped(text);
  return {utf16_offset(text, start), utf16_offset(text, end)};
}

ResolvedAlignment resolve_alignment(TextAlignment alignment,
                                    vesk_geometry::LayoutDirection direction) {
  const bool rtl = direction == vesk_geometry::LayoutDirection::RightToLeft;
  switch (alignment) {
    case TextAlignment::Leading:
      return rtl ? ResolvedAlignment::Right : ResolvedAlignment::Left;
    case TextAlignment::Trailing:
      return rtl ? ResolvedAlignment::Left : ResolvedAlignment::Right;
    case TextAlignment::Center:
      return ResolvedAlignment::Center;
    case TextAlignment::Justified:
      return ResolvedAlignment::Justified;
  }
  return ResolvedAlignment::Left;
}

LabelLines LabelParagraph::lines(bool wraps) const {
  // A limit of one line gives the same result as not wrapping at all.
  if (!wraps || max_lines == 1) return {true, 1};
  return {false, max_lines};
}

std::optional<double> LabelParagraph::fixed_line_height() const {
  if (std::isfinite(line_height) && line_height > 0) return line_height;
  return std::nullopt;
}

bool LabelParagraph::needs_attributes(bool has_runs, bool attributed_before) const {
  return tracking != 0 || fixed_line_height().has_value() || has_runs || attributed_before;
}

vesk_geometry::Size ButtonContent::fitted(vesk_geometry::Size natural) {
  const double larger = std::max(natural.width, natural.height);
  // The comparison is negated so that a NaN in `larger` also returns the size unchanged, as zero
  // does; dividing by either would spoil the factor.
  if (!(larger > 0) || !std::isfinite(larger)) return natural;
  // The longer side becomes 20 and the ratio is kept: 40 by 10 gives 20 by 5, and 10 by 5 grows to
  // 20 by 10.
  const double factor = 20.0 / larger;
  return {natural.width * factor, natural.height * factor};
}

vesk_geometry::Color ButtonStyleSpec::on_tint(const vesk_geometry::Color& tint) {
  const double luminance =
      0.2126 * linearise(tint.r) + 0.7152 * linearise(tint.g) + 0.0722 * linearise(tint.b);
  const double p = luminance + 0.05;
  // These are the WCAG contrast ratios of the tint against black and against white. A white tint
  // has p = 1.05, giving 21 against 1, so black is chosen. Black also wins a tie, and the tint's
  // alpha plays no part.
  const double with_black = p / 0.05;
  const double with_white = 1.05 / p;
  if (with_black >= with_white) return {0, 0, 0, 1};
  return {1, 1, 1, 1};
}

bool ContainerProps::has_surface() const {
  return role.has_value() || background.has_value() || border.has_value() || shadow.has_value() ||
         corner_radius > 0 || clip;
}

std::optional<double> ProgressProps::value() const {
  if (const auto* bar = std::get_if<Bar>(this)) return bar->value;
  return std::nullopt;
}

}  // namespace vesk_spec::props
