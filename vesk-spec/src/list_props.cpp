/*
 * Turns drops, scroll positions and patches for lists and trees into row numbers and yes-or-no
 * answers, calling out through callbacks that may be unset. A list drop goes from proposed_row to
 * the target callback and then to perform; indicator covers the first two steps, and drop reuses
 * it, so both work out the destination the same way. The props half works on plain values: it
 * shifts and checks row deltas and applies item patches.
 */
#include "vesk_spec/list_props.hpp"

#include <algorithm>
#include <cmath>

namespace vesk_spec {

std::uint64_t ListReorder::proposed_row(std::uint64_t from, std::int64_t drop_row,
                                        std::uint64_t count) {
  // drop_row names a gap between rows, from 0 to count. Taking the dragged row out first moves the
  // gaps after it up by one: with five rows and from 1, gap 4 gives row 3, while gaps 1 and 2 both
  // give row 1, where it already is.
  std::uint64_t row = drop_row < 0 ? 0 : std::min(static_cast<std::uint64_t>(drop_row), count);
  if (from < row) --row;
  if (count > 0) row = std::min(row, count - 1);
  return row;
}

std::optional<std::uint64_t> ListReorder::indicator(std::uint64_t from, std::int64_t drop_row,
                                                    std::uint64_t count) const {
  if (count == 0 || !target) return std::nullopt;
  // The target callback has the last word: a negative answer refuses the drop, and one past the
  // end becomes the last row.
  const std::int64_t answer = target(from, proposed_row(from, drop_row, count));
  if (answer < 0) return std::nullopt;
  return std::min(static_cast<std::uint64_t>(answer), count - 1);
}

ReorderDrop ListReorder::drop(std::uint64_t from, std::int64_t drop_row,
                              std::uint64_t count) const {
  const auto to = indicator(from, drop_row, count);
  if (!to) return {ReorderDrop::Refused, 0};
  // Landing on its own row is reported without calling perform.
  if (*to == from) return {ReorderDrop::Unmoved, from};
  if (perform) perform(from, *to);
  return {ReorderDrop::Moved, *to};
}

bool ListSource::is_complete() const {
  return row_count && row_key && bind && bind_marked && recycle && release && layout && height;
}

bool ListSource::notify_visible(const ListViewport& viewport, std::uint64_t shown_rows) const {
  if (on_viewport) {
    // A viewport is delivered only when the source's row count equals the rows shown, since its
    // indices refer to those rows. A false result does not fall back to on_first_row.
    if (shown_rows == 0 || !row_count || row_count() != shown_rows) return false;
    on_viewport(viewport);
    return true;
  }
  if (on_first_row && shown_rows > 0) {
    on_first_row(std::min(viewport.first, shown_rows - 1));
    return true;
  }
  return false;
}

bool TreeMoves::drop(std::uint64_t item, std::optional<std::uint64_t> parent,
                     std::optional<std::uint64_t> index) const {
  // A missing verdict refuses the move, while a missing perform still reports it as accepted.
  if (!verdict || verdict(item, parent, index) != MoveVerdict::Allow) return false;
  if (perform) perform(item, parent, index);
  return true;
}

bool TreeSource::is_complete() const {
  return child_count && child && is_expandable && is_group && item_flag && bind && recycle &&
         layout && layout_size && height && type_select;
}

ListViewport ListViewport::measure(std::span<const double> row_heights, double offset,
                                   double visible_height) {
  // The slack keeps rows that merely touch an edge, give or take rounding in the summed heights,
  // out of the range. Three rows of 20 with offset 20 and visible height 20 give first 1, last 1
  // and to_end 20.
  constexpr double kSlack = 0.001;
  if (row_heights.empty()) return {};
  const double top = offset;
  const double bottom = offset + visible_height;
  const std::uint64_t count = row_heights.size();
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  double y = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const double row_top = y;
    y += row_heights[i];
    if (!first && y > top + kSlack) first = i;
    if (row_top < bottom - kSlack) last = i;
  }
  ListViewport viewport;
  // Scrolled beyond the content, no row ends below the top, so first falls back to the last row;
  // last is then kept from being smaller than first.
  viewport.first = first.value_or(count - 1);
  viewport.last = std::max(last.value_or(viewport.first), viewport.first);
  viewport.to_end = std::max(0.0, y - bottom);
  return viewport;
}

}  // namespace vesk_spec

namespace vesk_spec::props {

RowDelta RowDelta::offset(std::uint64_t first_row) const {
  return std::visit(
      [first_row](const auto& delta) -> RowDelta {
        using T = std::decay_t<decltype(delta)>;
        if constexpr (std::is_same_v<T, Move>) {
          return Move{delta.from + first_row, delta.to + first_row};
        } else {
          return T{delta.row + first_row};
        }
      },
      static_cast<const variant&>(*this));
}

// Deltas apply in order, so each index is checked against the count left by those before it. With
// 3 rows shown, an insert at 3 and then a remove at 0 fit a source of 3 rows. An insert may name
// the end; a remove or move must name an existing row.
bool splice_fits(std::span<const RowDelta> deltas, std::uint64_t shown_rows,
                 std::uint64_t source_rows) {
  std::uint64_t count = shown_rows;
  for (const RowDelta& delta : deltas) {
    if (const auto* insert = std::get_if<RowDelta::Insert>(&delta)) {
      if (insert->row > count) return false;
      ++count;
    } else if (const auto* remove = std::get_if<RowDelta::Remove>(&delta)) {
      if (remove->row >= count) return false;
      --count;
    } else {
      const auto& move = std::get<RowDelta::Move>(delta);
      if (move.from >= count || move.to >= count) return false;
    }
  }
  return count == source_rows;
}

double RowHeight::resolve(double automatic) const {
  if (const auto* fixed = std::get_if<Fixed>(this)) return fixed->points;
  return automatic;
}

std::string ListItemProps::accessibility_label() const {
  std::string label;
  for (const std::string* part : {&title, &subtitle, &detail}) {
    // Skipping empty parts avoids stray separators: a title and a detail alone read "title,
    // detail".
    if (part->empty()) continue;
    if (!label.empty()) label += ", ";
    label += *part;
  }
  return label;
}

bool ListPatch::realises_rows() const {
  return !std::holds_alternative<RowResized>(*this) && !std::holds_alternative<Select>(*this) &&
         !std::holds_alternative<Editing>(*this);
}

std::optional<std::uint64_t> ListPatch::scroll_row(std::uint64_t row, std::uint64_t count) {
  if (count == 0) return std::nullopt;
  return std::min(row, count - 1);
}

void ListItemPatch::apply(ListItemProps& props) const {
  std::visit(
      [&props](const auto& patch) {
        using T = std::decay_t<decltype(patch)>;
        if constexpr (std::is_same_v<T, Title>) {
          props.title = patch.text;
        } else if constexpr (std::is_same_v<T, Subtitle>) {
          props.subtitle = patch.text;
        } else if constexpr (std::is_same_v<T, Detail>) {
          props.detail = patch.text;
        } else if constexpr (std::is_same_v<T, Icon>) {
          props.icon = patch.icon;
        } else if constexpr (std::is_same_v<T, Tint>) {
          props.tint = patch.tint;
        } else {
          // This branch takes whatever alternative is left, so a new one without a checked member
          // will not compile here.
          props.checked = patch.checked;
        }
      },
      static_cast<const variant&>(*this));
}

bool TreePatch::realises_rows() const {
  return !std::holds_alternative<Select>(*this);
}

double clamp_fraction(double fraction) {
  // NaN compares false with both bounds and would pass through the clamp, so it becomes the
  // middle.
  if (std::isnan(fraction)) return 0.5;
  return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace vesk_spec::props
