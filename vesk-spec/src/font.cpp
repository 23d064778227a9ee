/*
 * Parses a delimited font listing into families with their faces, and answers queries on the
 * result. Each record is split into fields, the fields are trimmed and checked, and only then
 * copied into strings, because the pieces are views into the input text. Face lookup later works
 * on the parsed list alone.
 */
#include "vesk_spec/font.hpp"

#include <cstdlib>
#include <tuple>

#include "text_trim.hpp"

namespace vesk_spec {

std::string FontFace::synthesized_name(FontWeight weight, bool italic) {
  std::string name(weight.name());
  if (italic) name += " Italic";
  return name;
}

bool FontFamilyInfo::has_italic() const {
  return std::any_of(faces.begin(), faces.end(), [](const FontFace& face) { return face.italic; });
}

bool FontFamilyInfo::has_bold() const {
  return std::any_of(faces.begin(), faces.end(),
                     [](const FontFace& face) { return face.weight.index() >= FontWeight::Bold; });
}

// Picks the face with the smallest key, compared left to right: slant mismatch first, then weight
// distance, then heavier before lighter. For an upright 500 with upright faces 400 and 600, both
// are 100 away and 600 wins. Returns null when there are no faces; the pointer refers into
// `faces`.
const FontFace* FontFamilyInfo::face_for(FontWeight weight, bool italic) const {
  const int wanted = weight.css();
  const auto key = [&](const FontFace& face) {
    const int css = face.weight.css();
    return std::make_tuple(face.italic != italic, std::abs(css - wanted), css < wanted);
  };
  const FontFace* best = nullptr;
  for (const FontFace& face : faces) {
    // The strict comparison keeps the earlier face on a complete tie.
    if (best == nullptr || key(face) < key(*best)) best = &face;
  }
  return best;
}

namespace {

// A weight field: empty reads as 0; one leading "+" is dropped; then digits only, at most 65535.
// A lone "+" or "-" and anything else give none.
std::optional<std::uint16_t> read_weight(std::string_view field) {
  if (field == "+" || field == "-") return std::nullopt;
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  unsigned value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the next multiplication far from overflow, however long the
    // field is.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Splits at every `separator`; a text without separators is one piece, an empty text one empty
// piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<FontFamilyInfo> parse_font_list(std::string_view text) {
  std::vector<FontFamilyInfo> families;
  for (const std::string_view record : split(text, kFontRecordSeparator)) {
    const std::vector<std::string_view> fields = split(record, kFontFieldSeparator);
    const std::string_view family = detail::trim_whitespace(fields.front());
    if (family.empty()) continue;
    FontFamilyInfo info{std::string(family), {}};
    // Field 0 is the family; name, weight and italic flag follow in threes. An incomplete last
    // group is dropped: with 6 fields, i = 4 would need 7.
    for (std::size_t i = 1; i + 3 <= fields.size(); i += 3) {
      const auto css = read_weight(detail::trim_whitespace(fields[i + 1]));
      // A bad weight drops this face only; the family is kept even if it ends up with no faces.
      if (!css) continue;
      const FontWeight weight = FontWeight::from_css(std::max<std::uint16_t>(*css, 100));
      const std::string_view flag = detail::trim_whitespace(fields[i + 2]);
      const bool italic = flag == "true" || flag == "1";
      // Compared after conversion to FontWeight, so the first face of each weight and slant wins.
      const bool duplicate = std::any_of(
          info.faces.begin(), info.faces.end(),
          [&](const FontFace& face) { return face.weight == weight && face.italic == italic; });
      if (duplicate) continue;
      const std::string_view name = detail::trim_whitespace(fields[i]);
      info.faces.push_back(
          FontFace{name.empty() ? FontFace::synthesized_name(weight, italic) : std::string(name),
                   italic, weight});
    }
    families.push_back(std::move(info));
  }
  return families;
}

}  // namespace vesk_spec
