/*
 * Turns a window's mirrored toolbar items into an ordered identifier list and brings the shown bar
 * to that list step by step. WindowBar applies edits to the mirror and derives the wanted list
 * from it, and reconcile then changes a ShownItems to match. Covers counts what lies over each
 * window, and a count above zero makes the wanted list empty while the mirror stays intact. Settle
 * answers whether the edit deadline has passed.
 */
#include "toolbar_rules.hpp"

#include <algorithm>
#include <variant>

namespace vesk_toolkit_gtk::toolbar {

namespace {

enum class Group { leading, middle, trailing };

// Works on the enumerators' numeric values: 0 and 1 lead, 2 is the middle, the rest trail.
// Reordering the enum would regroup items.
Group group_of(vesk_spec::ToolbarPlacement placement) {
  const auto value = static_cast<std::uint8_t>(placement);
  if (value <= 1) return Group::leading;
  if (value == 2) return Group::middle;
  return Group::trailing;
}

bool has_column(const std::vector<vesk_spec::ToolbarItem>& items, std::uint8_t column) {
  return std::any_of(items.begin(), items.end(),
                     [&](const auto& item) { return item.column == column; });
}

bool is_standard(std::string_view identifier) {
  return identifier.starts_with(kStandardPrefix);
}

}  // namespace

std::string bar_name(std::uint64_t number) {
  return "vesk.toolbar." + std::to_string(number);
}

std::string identifier_of(const vesk_spec::ToolbarItem& item) {
  if (item.id == vesk_spec::kSidebarToggleId) return std::string(kSidebarToggle);
  if (std::holds_alternative<vesk_spec::toolbar::Space>(item.kind)) return std::string(kSpace);
  return item.id;
}

// Appends one column's items by group, keeping their order within a group. With trailing_space,
// one flexible space pushes the trailing group away: L, M, T gives L, space, M, T, while M, T
// gives M, space, T. Without trailing items no space is added.
void column_items(std::vector<std::string>& out, const std::vector<vesk_spec::ToolbarItem>& items,
                  std::uint8_t column, bool trailing_space) {
  bool leading = false;
  bool trailing = false;
  for (const auto& item : items) {
    if (item.column != column) continue;
    leading = leading || group_of(item.placement) == Group::leading;
    trailing = trailing || group_of(item.placement) == Group::trailing;
  }
  auto append = [&](Group group) {
    for (const auto& item : items) {
      if (item.column == column && group_of(item.placement) == group) {
        out.push_back(identifier_of(item));
      }
    }
  };
  append(Group::leading);
  if (trailing_space && leading && trailing) out.emplace_back(kFlexibleSpace);
  append(Group::middle);
  if (trailing_space && trailing && !leading) out.emplace_back(kFlexibleSpace);
  append(Group::trailing);
}

std::vector<std::string> identifiers(const std::vector<vesk_spec::ToolbarItem>& items) {
  std::vector<std::string> out;
  if (has_column(items, 1)) {
    out.emplace_back(kFlexibleSpace);
    column_items(out, items, 1, false);
  }
  out.emplace_back(kSidebarTracking);
  if (has_column(items, 2)) {
    column_items(out, items, 2, true);
    out.emplace_back(kListSeparator);
  }
  column_items(out, items, 3, true);
  // Items of column 0 come last, after those of the numbered columns.
  column_items(out, items, 0, true);
  return out;
}

// Inserts at index and moves it past the new item. An identifier other than the two spaces stands
// in the bar once, so an earlier showing is removed first: in a, b, c, putting a at 2 leaves b, c
// with index 1, then b, a, c with index 2.
void insert_at(ShownItems& shown, std::string_view identifier, std::size_t& index) {
  if (identifier != kFlexibleSpace && identifier != kSpace) {
    for (std::size_t k = 0; k < shown.count(); ++k) {
      if (shown.identifier_at(k) != identifier) continue;
      shown.remove_at(k);
      if (k < index) --index;
      break;
    }
  }
  const std::size_t before = shown.count();
  shown.insert_at(index, identifier);
  // The index advances only if the bar really grew, as insert_at may add nothing.
  if (shown.count() > before) ++index;
}

// Items before i are already dealt with; each wanted identifier is matched, inserted or moved
// there. From a, b, c to a, c, b, only c moves: b is wanted later, so it stays and c goes in
// before it.
void reconcile(ShownItems& shown, const std::vector<std::string>& wanted) {
  std::size_t i = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    const std::string& want = wanted[w];
    for (;;) {
      if (i >= shown.count()) {
        insert_at(shown, want, i);
        break;
      }
      const std::string current = shown.identifier_at(i);
      if (current == want) {
        ++i;
        break;
      }
      const bool wanted_later = std::find(wanted.begin() + static_cast<std::ptrdiff_t>(w) + 1,
                                          wanted.end(), current) != wanted.end();
      // Standard items and the list separator are taken out even if wanted later, and inserted
      // anew when their turn comes.
      if (!is_standard(current) && current != kListSeparator && wanted_later) {
        insert_at(shown, want, i);
        break;
      }
      shown.remove_at(i);
    }
  }
  while (shown.count() > i) shown.remove_at(i);
}

WindowBar::Outcome WindowBar::apply(const std::vector<vesk_spec::ToolbarOp>& ops,
                                    std::uint64_t& next_number) {
  Outcome outcome;
  const bool existed = exists();
  // The number is used up even if these edits leave the bar empty and the name is dropped again
  // below.
  if (!existed) name_ = bar_name(next_number++);
  for (const auto& op : ops) {
    if (const auto* remove = std::get_if<vesk_spec::toolbar::Remove>(&op)) {
      mirror_.remove(remove->id);
      outcome.removed_ids.push_back(remove->id);
    } else if (const auto* insert = std::get_if<vesk_spec::toolbar::Insert>(&op)) {
      mirror_.insert(insert->at, insert->item);
    }
  }
  if (mirror_.items().empty()) {
    name_.reset();
    // Edits that leave a bar empty which never existed report neither created nor removed.
    outcome.removed = existed;
  } else {
    outcome.created = !existed;
  }
  return outcome;
}

std::vector<std::string> WindowBar::shown_identifiers(unsigned covers) const {
  if (!exists() || covers > 0) return {};
  return identifiers(mirror_.items());
}

bool Covers::presented(std::uintptr_t cover, std::uintptr_t window) {
  // A cover presented twice counts once, so a single dismissal balances it.
  if (windows_.contains(cover)) return false;
  windows_.emplace(cover, window);
  ++counts_[window];
  return true;
}

std::optional<std::uintptr_t> Covers::dismissed(std::uintptr_t cover) {
  const auto found = windows_.find(cover);
  if (found == windows_.end()) return std::nullopt;
  const std::uintptr_t window = found->second;
  windows_.erase(found);
  // The count may be gone if the window was forgotten while covered; the check also keeps the
  // unsigned count from wrapping below zero.
  if (const auto count = counts_.find(window); count != counts_.end() && count->second > 0) {
    --count->second;
  }
  return window;
}

unsigned Covers::count(std::uintptr_t window) const {
  const auto found = counts_.find(window);
  return found == counts_.end() ? 0 : found->second;
}

void Covers::forget_window(std::uintptr_t window) {
  counts_.erase(window);
}

// A time equal to the deadline counts as settled. Clearing it makes later calls true until a new
// deadline is set.
bool Settle::settled(Clock::time_point now) {
  if (!deadline_) return true;
  if (now < *deadline_) return false;
  deadline_.reset();
  return true;
}

}  // namespace vesk_toolkit_gtk::toolbar
