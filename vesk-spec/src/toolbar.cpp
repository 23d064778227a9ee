/*
 * Applies changes to lists of toolbar items and looks items up by id or action. An op adds or
 * removes whole items, while a patch edits one existing item in place and reports whether the
 * change fitted it. Both work on a vector passed in by the caller, whereas the mirror searches and
 * edits its own list. Single-item lookups scan from the front, so among items with the same id the
 * first one wins.
 */
#include "vesk_spec/toolbar.hpp"

#include <algorithm>

namespace vesk_spec {

namespace {

// Merges several lambdas into one callable, from which std::visit picks the overload for the
// active alternative. No lambda here is a catch-all, so an alternative that none of them accepts
// fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

void ToolbarOp::apply_to(std::vector<ToolbarItem>& items) const {
  std::visit(Overloaded{
                 [&](const Remove& remove) {
                   // Drops every item with this id, where ToolbarMirror::remove takes only the
                   // first. An unknown id changes nothing.
                   std::erase_if(items,
                                 [&](const ToolbarItem& item) { return item.id == remove.id; });
                 },
                 [&](const Insert& insert) {
                   // A position past the end appends: 9 in a list of three becomes 3.
                   const std::size_t at = std::min(insert.at, items.size());
                   items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), insert.item);
                 },
             },
             static_cast<const variant&>(*this));
}

bool ToolbarPatch::apply_to(std::vector<ToolbarItem>& items) const {
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&](const ToolbarItem& item) { return item.id == id; });
  if (found == items.end()) return false;
  ToolbarItem& item = *found;
  // Null unless the item is a search field. The search-only changes below test it before writing,
  // and Probe reports just this test.
  auto* search = std::get_if<toolbar::Search>(&item.kind);
  return std::visit(Overloaded{
                        [&](const toolbar::Probe&) { return search != nullptr; },
                        [&](const toolbar::SetText& change) {
                          if (search == nullptr) return false;
                          search->text = change.text;
                          return true;
                        },
                        [&](const toolbar::SetToggle& change) {
                          auto* toggle = std::get_if<toolbar::Toggle>(&item.kind);
                          if (toggle == nullptr) return false;
                          toggle->on = change.on;
                          return true;
                        },
                        [&](const toolbar::SetSelected& change) {
                          auto* segmented = std::get_if<toolbar::Segmented>(&item.kind);
                          // The kind is tested before the index. With three segments, 0 to 2 are
                          // accepted and 3 is refused, which leaves the old selection in place.
                          if (segmented == nullptr || change.index >= segmented->segments.size())
                            return false;
                          segmented->selected = change.index;
                          return true;
                        },
                        [&](const toolbar::SetEnabled& change) {
                          // Needs no kind test, because this field belongs to the item itself; the
                          // same holds for SetLabel.
                          item.enabled = change.enabled;
                          return true;
                        },
                        [&](const toolbar::SetChoices& change) {
                          if (search == nullptr) return false;
                          search->choices = change.choices;
                          return true;
                        },
                        [&](const toolbar::SetLabel& change) {
                          item.label = change.label;
                          item.tooltip = change.tooltip;
                          return true;
                        },
                        [&](const toolbar::SetPlaceholder& change) {
                          if (search == nullptr) return false;
                          search->placeholder = change.placeholder;
                          return true;
                        },
                    },
                    change);
}

// The pointer refers into the mirror's own vector, so a later insert or remove can invalidate it.
const ToolbarItem* ToolbarMirror::get(std::string_view id) const {
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [&](const ToolbarItem& item) { return item.id == id; });
  return found == items_.end() ? nullptr : &*found;
}

void ToolbarMirror::insert(std::size_t at, ToolbarItem item) {
  at = std::min(at, items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

std::optional<ToolbarItem> ToolbarMirror::remove(std::string_view id) {
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [&](const ToolbarItem& item) { return item.id == id; });
  if (found == items_.end()) return std::nullopt;
  // Moved out first, because erase overwrites or destroys this slot.
  ToolbarItem item = std::move(*found);
  items_.erase(found);
  return item;
}

const ToolbarItem* ToolbarMirror::by_action(std::uint64_t action) const {
  // Zero is refused before the search, so an item whose action is 0 is never returned.
  if (action == 0) return nullptr;
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [&](const ToolbarItem& item) { return item.action == action; });
  return found == items_.end() ? nullptr : &*found;
}

}  // namespace vesk_spec
