// The rules for moving sidebar rows. Reorder: items form one run and a row moves only past free
// rows, never across a section header. Regroup: a row moves within its section or into another.
// The rules decide, translate display positions into keys and call the application's handler;
// they change no rows themselves and answer a refused move with a fixed text. They never log.
#pragma once

#include <vesk_pieces/nav/drag.hpp>
#include <vesk_pieces/nav/items.hpp>
#include <vesk_pieces/nav/rows.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::nav {

namespace denial {
inline constexpr std::string_view kReorderFixedOrRange =
    "reorder denied: the row is fixed or the target is out of range";
inline constexpr std::string_view kReorderInTheWay =
    "reorder denied: a fixed row or a section header is in the way";
inline constexpr std::string_view kRegroupHeaderOrRange =
    "regroup denied: the row is a section header or out of range";
inline constexpr std::string_view kRegroupTargetRange =
    "regroup denied: the target is out of range";
inline constexpr std::string_view kRegroupAboveFirstHeader =
    "regroup denied: no section above the first header";
inline constexpr std::string_view kRegroupFixedOrRange =
    "regroup denied: the row is fixed or out of range";
inline constexpr std::string_view kRegroupNoSection =
    "regroup denied: no section starts at that row";
inline constexpr std::string_view kRegroupBeforeOutside =
    "regroup denied: the row it lands before is not in that section";
inline constexpr std::string_view kRegroupFixedSection =
    "regroup denied: a fixed row holds that section";
inline constexpr std::string_view kRegroupSorted =
    "regroup denied: the row keeps its section's sorted order";
}  // namespace denial

// The move would leave everything where it is.
struct NothingToDo {
  bool operator==(const NothingToDo&) const = default;
};
// A refused move and its fixed text.
struct Denied {
  std::string_view message;
  bool operator==(const Denied&) const = default;
};
template <RouteKey K>
using RegroupResult = std::variant<NavDrop<K>, NothingToDo, Denied>;

// One entry of the display list: a header, or the item with this index.
struct DisplayEntry {
  std::optional<std::size_t> item;  // none: a header
};

// The display list of items whose flag says a header stands before them.
template <typename Flag>
std::vector<DisplayEntry> display_list(std::size_t items, Flag header_before) {
  std::vector<DisplayEntry> entries;
  entries.reserve(items * 2);
  for (std::size_t i = 0; i < items; ++i) {
    if (header_before(i)) entries.push_back(DisplayEntry{});
    entries.push_back(DisplayEntry{i});
  }
  return entries;
}

// The item-only model of a sidebar on which the regroup rules work; three lists of equal length.
template <RouteKey K>
struct RegroupRows {
  std::vector<K> keys;
  std::vector<bool> starts;  // a section header stands directly before the item
  std::vector<std::optional<std::string>> section_ids;

  static RegroupRows from_nav(NavRows<K> rows) {
    RegroupRows model;
    model.starts.reserve(rows.size());
    for (const auto& title : rows.section_titles) model.starts.push_back(title.has_value());
    model.keys = std::move(rows.keys);
    model.section_ids = std::move(rows.section_ids);
    model.starts.resize(model.keys.size(), false);
    model.section_ids.resize(model.keys.size());
    return model;
  }

  // Of several headers in a row only the last counts; a section without items leaves no trace.
  static RegroupRows from_sidebar(std::span<const SidebarRow<K>> rows) {
    RegroupRows model;
    std::optional<std::optional<std::string>> pending;
    for (const SidebarRow<K>& row : rows) {
      if (!row.key) {
        pending = row.section_id;
        continue;
      }
      model.keys.push_back(*row.key);
      model.starts.push_back(pending.has_value());
      model.section_ids.push_back(pending ? *pending : std::nullopt);
      pending.reset();
    }
    return model;
  }

  std::size_t size() const { return keys.size(); }

  // A move from display position `from` to display position `to`.
  RegroupResult<K> display_drop(const DragOf<K>& drag, std::size_t from, std::size_t to) const {
    const std::vector<DisplayEntry> display =
        display_list(size(), [&](std::size_t i) { return static_cast<bool>(starts[i]); });
    if (display.empty() || from >= display.size() || !display[from].item) {
      return Denied{denial::kRegroupHeaderOrRange};
    }
    if (to >= display.size()) return Denied{denial::kRegroupTargetRange};
    const std::size_t row = *display[from].item;
    std::vector<std::size_t> order;
    order.reserve(display.size());
    for (std::size_t p = 0; p < display.size(); ++p) {
      if (p != from) order.push_back(p);
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), from);
    // The section the row lands in: the one of the nearest header above it, else the first.
    std::optional<DisplayEntry> anchor;
    for (std::size_t index = to; index-- > 0;) {
      const std::size_t position = order[index];
      if (!display[position].item) {
        anchor = display[position + 1];
        break;
      }
    }
    if (!anchor) anchor = display.front();
    if (!anchor->item) return Denied{denial::kRegroupAboveFirstHeader};
    bool before_is_item = false;
    std::size_t before_index = 0;
    if (to + 1 < display.size()) {
      const DisplayEntry& next = display[order[to + 1]];
      if (next.item) {
        before_is_item = true;
        before_index = *next.item;
      }
    }
    return drop_at(drag, row, *anchor->item, before_is_item, before_index);
  }

  // A move of item `row` into the section starting at item `start`, before item `before_index`
  // when `before_is_item`, else last.
  RegroupResult<K> drop_at(const DragOf<K>& drag, std::size_t row, std::size_t start,
                           bool before_is_item, std::size_t before_index) const {
    const std::size_t n = size();
    const auto answer = [&](std::size_t i) { return (*drag)(keys[i]); };
    if (row >= n || answer(row) == NavDrag::Fixed) return Denied{denial::kRegroupFixedOrRange};
    if (start >= n || (start != 0 && !starts[start])) return Denied{denial::kRegroupNoSection};
    std::size_t end = start + 1;
    while (end < n && !starts[end]) ++end;
    if (before_is_item && (before_index >= end || before_index < start || before_index == row)) {
      return Denied{denial::kRegroupBeforeOutside};
    }
    for (std::size_t i = start; i < end; ++i) {
      if (answer(i) == NavDrag::Fixed) return Denied{denial::kRegroupFixedSection};
    }
    std::size_t own = row;
    while (own > 0 && !starts[own]) --own;
    if (own == start) {
      if (answer(row) == NavDrag::Sorted) return Denied{denial::kRegroupSorted};
      if (row + 1 < end) {
        if (before_is_item && before_index == row + 1) return NothingToDo{};
      } else if (!before_is_item) {
        return NothingToDo{};
      }
    }
    return NavDrop<K>{keys[row], starts[start] ? section_ids[start] : std::nullopt,
                      before_is_item ? std::optional<K>(keys[before_index]) : std::nullopt};
  }
};

// A scripted move of a flat sidebar's row from display position `from` to `to`: the target
// position, or the refusal. Calls `on_move` for an allowed move of two different rows.
template <RouteKey K>
std::expected<std::size_t, std::string_view> script_nav_reorder(
    std::span<const K> keys, std::span<const std::optional<std::string>> section_titles,
    const NavReorder<K>& reorder, std::size_t from, std::size_t to) {
  const std::vector<DisplayEntry> display = display_list(keys.size(), [&](std::size_t i) {
    return i < section_titles.size() && section_titles[i].has_value();
  });
  const auto answer = [&](const DisplayEntry& entry) { return (*reorder.drag)(keys[*entry.item]); };
  if (display.empty() || from >= display.size() || !display[from].item ||
      answer(display[from]) == NavDrag::Fixed || to >= display.size()) {
    return std::unexpected(denial::kReorderFixedOrRange);
  }
  const std::size_t lo = std::min(from, to);
  const std::size_t hi = std::max(from, to);
  for (std::size_t p = lo; p < hi; ++p) {
    if (!display[p].item || answer(display[p]) != NavDrag::Free) {
      return std::unexpected(denial::kReorderInTheWay);
    }
  }
  if (!display[hi].item || answer(display[hi]) == NavDrag::Fixed) {
    return std::unexpected(denial::kReorderInTheWay);
  }
  const std::size_t moved = *display[from].item;
  const std::size_t target = *display[to].item;
  if (moved != target && reorder.on_move) (*reorder.on_move)(keys[moved], keys[target]);
  return to;
}

}  // namespace vesk_pieces::nav
