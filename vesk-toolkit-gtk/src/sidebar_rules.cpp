/*
 * Works on plain values throughout, so sidebar decisions can be checked without GTK. `menu_rows`
 * flattens items and section titles into one row list, and drag, drop and selection lookups
 * translate between row and item indices through it. A drop runs from `drag_payload` to
 * `decide_drop`, which validates the text and hands a movable source row to `reorder` or
 * `regroup`. For icons, `icon_fill` finds the box of opaque pixels, `box_fill` turns it into a
 * share, and `icon_side` enlarges the box by that share.
 */
#include "sidebar_rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vesk_toolkit_gtk::sidebar {

std::vector<MenuRow> menu_rows(std::size_t count,
                               const std::vector<std::optional<std::string>>& sections) {
  std::vector<MenuRow> rows;
  rows.reserve(count);
  // With three items and sections {"A", none, "B"} the rows are header A, item 0, item 1, header
  // B, item 2.
  for (std::size_t m = 0; m < count; ++m) {
    if (m < sections.size() && sections[m]) rows.push_back(MenuRow{std::nullopt, *sections[m]});
    rows.push_back(MenuRow{m, {}});
  }
  return rows;
}

std::optional<std::size_t> row_of_item(const std::vector<MenuRow>& rows, std::size_t item) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A header's empty optional never equals an index, so headers need no test of their own.
    if (rows[r].item == item) return r;
  }
  return std::nullopt;
}

vesk_geometry::Size menu_size(std::optional<double> width, std::optional<double> height) {
  return {width.value_or(220.0), height.value_or(kMenuFillHeight)};
}

bool flag_of(const std::vector<bool>& flags, std::size_t item) {
  return item < flags.size() && flags[item];
}

namespace {

bool movable_row(const std::vector<MenuRow>& rows, const std::vector<bool>& movable,
                 std::size_t row) {
  // The order matters: the bounds and header tests must pass before the row's item is
  // dereferenced.
  return row < rows.size() && !rows[row].header() && flag_of(movable, *rows[row].item);
}

// The first row of the section holding the gap or row `at`: the row after the nearest header
// above it, else 0 when row 0 is an item; none when only headers lie above (above the first
// header).
std::optional<std::size_t> section_start(const std::vector<MenuRow>& rows, std::size_t at) {
  // Looking at `r - 1` puts the gap right before a header into the section above it. `at` may
  // equal the row count but not exceed it.
  for (std::size_t r = at; r > 0; --r) {
    if (rows[r - 1].header()) return r;
  }
  if (!rows.empty() && !rows[0].header()) return 0;
  return std::nullopt;
}

DropDecision refused() {
  return DropDecision{};
}

// Keeps the item within the unbroken run of movable rows around it; headers and unmovable items
// end the run. `source` must itself be movable.
DropDecision reorder(const DropContext& menu, std::size_t source, std::size_t p, bool onto_row) {
  const auto& rows = menu.rows;
  std::size_t start = source;
  while (start > 0 && movable_row(rows, menu.movable, start - 1)) --start;
  std::size_t end = source + 1;
  while (end < rows.size() && movable_row(rows, menu.movable, end)) ++end;
  const std::size_t clamped = std::clamp(p, start, end);
  // Removing the source shifts later rows up by one. Among four movable items, dragging row 1 to
  // gap 3 lands on row 2, while gaps 1 and 2 both leave it at row 1.
  const std::size_t destination = source < clamped ? clamped - 1 : clamped;
  DropDecision d;
  d.gap = clamped;
  d.retarget = onto_row || clamped != p;
  if (destination == source) {
    d.kind = DropDecision::Kind::no_change;
    return d;
  }
  d.kind = DropDecision::Kind::reorder;
  d.from = *rows[source].item;
  d.to = *rows[destination].item;
  return d;
}

DropDecision regroup(const DropContext& menu, std::size_t source, std::size_t p, bool onto_row) {
  const auto& rows = menu.rows;
  const std::size_t n = rows.size();
  // A drop onto a header enters at the top of its section; onto an item it takes the gap before
  // that item.
  const std::size_t g = onto_row && p < n && rows[p].header() ? p + 1 : std::min(p, n);
  const std::optional<std::size_t> start = section_start(rows, g);
  if (!start) return refused();
  const std::size_t s = *start;
  // A section is named by its first item, so one without items cannot be a target.
  if (s >= n || rows[s].header()) return refused();
  std::size_t e = s;
  while (e < n && !rows[e].header()) ++e;
  // One unmovable item anywhere in the target section refuses the whole drop.
  for (std::size_t r = s; r < e; ++r) {
    if (!movable_row(rows, menu.movable, r)) return refused();
  }
  const std::size_t item = *rows[source].item;
  DropDecision d;
  d.gap = g;
  d.retarget = onto_row || g != p;
  // Within its own section an item that keeps order is refused even where the drop would change
  // nothing.
  if (section_start(rows, source) == s) {
    if (flag_of(menu.keeps_order, item)) return refused();
    if (g == source || g == source + 1) {
      d.kind = DropDecision::Kind::no_change;
      return d;
    }
  }
  d.kind = DropDecision::Kind::regroup;
  d.from = item;
  d.to = *rows[s].item;
  // With rows header, item 0, header, item 1, dropping item 0 onto the second header gives gap 3,
  // `to` 1 and `before` 1; gap 4 leaves `before` empty.
  if (g < n && !rows[g].header()) d.before = *rows[g].item;
  return d;
}

}  // namespace

std::optional<std::string> drag_payload(const std::vector<MenuRow>& rows,
                                        const std::vector<bool>& movable, std::size_t row) {
  if (!movable_row(rows, movable, row)) return std::nullopt;
  return std::to_string(row);
}

std::optional<std::uint64_t> parse_payload(std::string_view text) {
  // `from_chars` accepts no plus sign, so one is stripped here; a second one fails the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too large for 64 bits end here as no value.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

DropDecision decide_drop(const DropContext& menu, bool from_this_sidebar,
                         std::optional<std::string_view> payload, DropProposal proposal) {
  if (!from_this_sidebar || !payload) return refused();
  const std::optional<std::uint64_t> source = parse_payload(*payload);
  // The bound is tested on the 64-bit value, before it is narrowed to `std::size_t`.
  if (!source || *source >= menu.rows.size()) return refused();
  const auto row = static_cast<std::size_t>(*source);
  if (!movable_row(menu.rows, menu.movable, row)) return refused();
  const std::size_t p =
      proposal.value < 0 ? menu.rows.size() : static_cast<std::size_t>(proposal.value);
  return menu.regroup ? regroup(menu, row, p, proposal.onto_row)
                      : reorder(menu, row, p, proposal.onto_row);
}

double badge_point_size(double title_size) {
  return std::max(title_size - 2.0, 9.0);
}

std::optional<double> icon_side(double reference, double fill) {
  // Written as a negation so that NaN is turned away along with zero and negatives.
  if (!(reference > 0)) return std::nullopt;
  // `std::clamp` would let NaN through, so it counts as full artwork. A reference of 16 with fill
  // 0.8 gives a side of 20.
  const double kept = std::isnan(fill) ? 1.0 : std::clamp(fill, 0.25, 1.0);
  return std::round(reference / kept);
}

std::optional<vesk_geometry::Rect> fitted_icon_frame(const vesk_geometry::Rect& frame,
                                                     double side) {
  if (!(frame.size.width > side) && !(frame.size.height > side)) return std::nullopt;
  // Rounding keeps the origin on whole coordinates: a 24 by 16 frame at the origin with side 16
  // moves to x 4, y 0.
  const double x = std::round(frame.origin.x + (frame.size.width - side) / 2);
  const double y = std::round(frame.origin.y + (frame.size.height - side) / 2);
  return vesk_geometry::Rect{{x, y}, {side, side}};
}

double ring_extent(std::optional<double> fraction) {
  if (!fraction) return 0.25;
  if (std::isnan(*fraction)) return 0.0;
  return std::clamp(*fraction, 0.0, 1.0);
}

double icon_fill(const std::uint8_t* pixels, int width, int height, int stride,
                 vesk_geometry::Size points) {
  if (pixels == nullptr || width < 1 || height < 1 || stride < 4 * width) return 1.0;
  // The box starts inverted, so a bitmap without opaque pixels stays empty and `box_fill` answers
  // 1.
  int x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if (line[4 * x + 3] < kOpaqueAlpha) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y + 1);
    }
  }
  return box_fill(x0, y0, x1, y1, width, height, points);
}

double box_fill(int x0, int y0, int x1, int y1, int width, int height,
                vesk_geometry::Size points) {
  if (x1 <= x0 || y1 <= y0 || width < 1 || height < 1) return 1.0;
  const double w = std::max(points.width, 1.0);
  const double h = std::max(points.height, 1.0);
  // The bitmap is square whatever the image's shape, so spans are scaled back to points before
  // comparing. For a 40 by 20 image, 32 of 64 columns and all rows span 20 points each way, a fill
  // of 20 / 40 = 0.5.
  const double spans =
      std::max(static_cast<double>(x1 - x0) / width * w, static_cast<double>(y1 - y0) / height * h);
  return std::clamp(spans / std::max(w, h), 0.25, 1.0);
}

}  // namespace vesk_toolkit_gtk::sidebar
