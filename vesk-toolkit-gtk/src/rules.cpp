/*
 * Derives language tags, a screen number, window placements, caret positions and corner shapes
 * from plain values, without calling GTK. The functions keep no state: apart from
 * environment_locale_hints, which reads the process environment and hands it to locale_hints_from,
 * a result depends on the arguments alone. Text that cannot be used gives no value or adds no
 * entry, and geometry too large for its area is limited to it.
 */
#include "vesk_toolkit_gtk/rules.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace vesk_toolkit_gtk {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// "de_AT.UTF-8@euro" → "de-AT"; none for an empty name, "C" or "POSIX".
std::optional<std::string> tag_of(std::string_view name) {
  name = trim(name);
  if (const auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  // Compared after the cuts, so "C.UTF-8" is dropped just like "C".
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

// Tags in order of preference, the language list before the locale. "de_AT:de" with locale
// "de_AT.UTF-8" gives de-AT, de: the repeated tag keeps its earlier place.
std::vector<std::string> locale_hints_from(std::string_view language, std::string_view locale) {
  std::vector<std::string> tags;
  auto add = [&](std::string_view name) {
    std::optional<std::string> tag = tag_of(name);
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) {
      tags.push_back(std::move(*tag));
    }
  };
  while (!language.empty()) {
    const auto colon = language.find(':');
    // Without a colon the length is npos, which takes the whole rest. Empty entries, as in
    // "de::en", add nothing.
    add(language.substr(0, colon));
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  add(locale);
  return tags;
}

std::vector<std::string> environment_locale_hints() {
  const auto value = [](const char* name) -> std::string {
    const char* text = std::getenv(name);
    return text != nullptr ? text : "";
  };
  // An unset variable and one set to nothing both read as empty, so either falls through to the
  // next.
  std::string locale = value("LC_ALL");
  if (locale.empty()) locale = value("LC_MESSAGES");
  if (locale.empty()) locale = value("LANG");
  return locale_hints_from(value("LANGUAGE"), locale);
}

std::optional<std::uint32_t> parse_screen_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond 32 bits fail here: "4294967296" gives none, while " +2 " gives 2.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

vesk_geometry::Point centred_origin(const vesk_geometry::Rect& area, vesk_geometry::Size size,
                                    double above) {
  // above is the share of the spare height left over the window: 900 high, window 300, share 0.5
  // puts it 300 down. A window larger than the area starts at the area's origin.
  return {area.origin.x + std::max((area.size.width - size.width) * 0.5, 0.0),
          area.origin.y + std::max((area.size.height - size.height) * above, 0.0)};
}

vesk_geometry::Rect guessed_work_area(const vesk_geometry::Rect& monitor) {
  const auto inset = [](double start, double length) {
    // A quarter of the length caps the margin, so at least half of a small monitor remains.
    const double margin = std::clamp(length / 4, 0.0, kGuessedPanelMargin);
    return std::pair{start + margin, std::max(length - 2 * margin, 0.0)};
  };
  const auto [x, width] = inset(monitor.origin.x, monitor.size.width);
  const auto [y, height] = inset(monitor.origin.y, monitor.size.height);
  return {{x, y}, {width, height}};
}

vesk_geometry::Point origin_within(const vesk_geometry::Rect& area, vesk_geometry::Size size,
                                   vesk_geometry::Point origin) {
  const auto within = [](double at, double length, double start, double room) {
    // The start is applied last and wins: in a room of 1000 from 0, a length of 300 at 900 moves
    // to 700, but a length of 1200 goes to 0.
    return std::max(std::min(at, start + room - length), start);
  };
  return {within(origin.x, size.width, area.origin.x, area.size.width),
          within(origin.y, size.height, area.origin.y, area.size.height)};
}

std::size_t caret_after_replacing(std::string_view before, std::string_view after,
                                  std::size_t caret) {
  // A continuation byte of UTF-8 at `at`: the shared part must not end inside a character.
  const auto inside = [](std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // Byte offsets throughout. From "abcdef" to "abXYZef" the shared ends are "ab" and "ef": caret 5
  // becomes 6, and caret 3, inside the replaced part, goes to 5, the end of the new text.
  const std::size_t shortest = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shortest && before[prefix] == after[prefix]) ++prefix;
  while (prefix > 0 && (inside(before, prefix) || inside(after, prefix))) --prefix;
  std::size_t suffix = 0;
  // Bytes already counted in the prefix are left out, so the two shared parts cannot overlap when
  // text repeats, as from "aa" to "aaa".
  while (suffix < shortest - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 &&
         (inside(before, before.size() - suffix) || inside(after, after.size() - suffix))) {
    --suffix;
  }
  caret = std::min(caret, before.size());
  if (caret <= prefix) return caret;
  if (caret >= before.size() - suffix) return after.size() - (before.size() - caret);
  return after.size() - suffix;
}

SurfaceGeometry surface_geometry(double radius, double border, vesk_geometry::Size size) {
  // Half the shorter side: a 100 by 40 surface turns a radius of 30 into 20.
  const double limit = std::max(std::min(size.width, size.height) * 0.5, 0.0);
  SurfaceGeometry geometry;
  geometry.radius = radius > 0 ? std::min(radius, limit) : 0.0;
  geometry.border = border > 0 ? std::min(border, limit) : 0.0;
  return geometry;
}

std::uint8_t corner_mask(vesk_spec::Edges corners) {
  using E = vesk_spec::Edges;
  std::uint8_t mask = 0;
  // A corner needs both of its edges: Top alone sets no bit, while Top, Leading and Trailing give
  // 3.
  if (corners.contains(E::Top) && corners.contains(E::Leading)) mask |= 1;
  if (corners.contains(E::Top) && corners.contains(E::Trailing)) mask |= 2;
  if (corners.contains(E::Bottom) && corners.contains(E::Trailing)) mask |= 4;
  if (corners.contains(E::Bottom) && corners.contains(E::Leading)) mask |= 8;
  return mask;
}

}  // namespace vesk_toolkit_gtk
