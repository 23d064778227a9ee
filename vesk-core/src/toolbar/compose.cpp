// Toolbar composition: the serial, batched recomposition of every window's bar, the merge of one
// window's contributions, slot ids per window and item key, and the diff that keeps the longest
// in-order run of items in place.
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/renderer.hpp>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace vesk_core::toolbar {

namespace {

using vesk_spec::MenuItem;
using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarPatch;
using SlotSet = std::unordered_set<std::uint64_t>;

// The order of placements in a bar: placement 1 first, then 2, then 0, then the trailing ones.
int placement_rank(vesk_spec::ToolbarPlacement placement) {
  static constexpr int kRanks[] = {2, 0, 1, 3, 4, 4};
  const auto value = static_cast<std::uint8_t>(placement);
  return value < std::size(kRanks) ? kRanks[value] : 4;
}

std::uint64_t slot_for(RNode window, const std::string& key) {
  SlotKey slot_key{window, key};
  const std::optional<std::uint64_t> known =
      SLOT_IDS.with_shared([&](const auto& slots) -> std::optional<std::uint64_t> {
        auto it = slots.find(slot_key);
        if (it == slots.end()) return std::nullopt;
        return it->second;
      });
  if (known) return *known;
  const std::uint64_t slot = menu::next_action_id();
  SLOT_IDS.with([&](auto& slots) { slots.insert_or_assign(std::move(slot_key), slot); });
  return slot;
}

void assign_slot(RNode window, const std::string& key, std::uint64_t& action, SlotSet& live) {
  if (action == 0) return;
  const std::uint64_t slot = slot_for(window, key);
  SLOT_TARGETS.with([&](auto& targets) { targets.insert_or_assign(slot, action); });
  live.insert(slot);
  action = slot;
}

void slot_menu(RNode window, const std::string& key, std::vector<MenuItem>& entries,
               SlotSet& live) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string entry_key = key + "/" + std::to_string(i);
    if (auto* item = std::get_if<MenuItem::Item>(&entries[i])) {
      assign_slot(window, entry_key, item->action, live);
    } else if (auto* submenu = std::get_if<MenuItem::Submenu>(&entries[i])) {
      slot_menu(window, entry_key, submenu->items, live);
    }
  }
}

// Replaces each action id by the item's slot in the window and drops the targets of the
// window's slots that are not on the bar now (their ids stay reserved for the items).
void assign_slots(RNode window, Items& items) {
  SlotSet live;
  for (ToolbarItem& item : items) {
    assign_slot(window, item.id, item.action, live);
    if (auto* menu = std::get_if<vesk_spec::ToolbarItemKind::Menu>(&item.kind)) {
      slot_menu(window, item.id, menu->items, live);
    }
  }
  std::vector<std::uint64_t> stale = SLOT_IDS.with_shared([&](const auto& slots) {
    std::vector<std::uint64_t> found;
    for (const auto& [key, slot] : slots) {
      if (key.window == window && !live.contains(slot)) found.push_back(slot);
    }
    return found;
  });
  if (stale.empty()) return;
  SLOT_TARGETS.with([&](auto& targets) {
    for (const std::uint64_t slot : stale) targets.erase(slot);
  });
}

void store_model(RNode window, const Items& items) {
  MODELS.with([&](auto& models) {
    const Chrome chrome = Chrome::window(window);
    for (auto& [model_chrome, model_items] : models) {
      if (model_chrome == chrome) {
        model_items = items;
        return;
      }
    }
    models.emplace_back(chrome, items);
  });
}

void compose_window(RNode window) {
  Items items = merged_window(window);
  assign_slots(window, items);
  store_model(window, items);
  const Items old = DELIVERED.with_shared([&](const auto& delivered) {
    auto it = delivered.find(window);
    return it != delivered.end() ? it->second : Items{};
  });
  BarDiff diff = diff_bar(old, items);
  if (!diff.edits.empty()) {
    const bool accepted = tree::with_tree(
        [&](tree::TreeOps& tree) { return tree.edit_window_toolbar(window, diff.edits); });
    // Not shown yet: the next pass diffs against the same delivered list again.
    if (!accepted) return;
  }
  if (diff.edits.empty() && diff.patches.empty()) return;
  for (const ToolbarPatch& patch : diff.patches) {
    static_cast<void>(tree::with_tree(
        [&](tree::TreeOps& tree) { return tree.patch_window_toolbar(window, patch); }));
  }
  DELIVERED.with([&](auto& delivered) { delivered.insert_or_assign(window, std::move(items)); });
}

void compose_pass() {
  std::vector<RNode> windows = CONTRIBUTIONS.with_shared([](const auto& contributions) {
    std::vector<RNode> found;
    for (const auto& [token, contribution] : contributions) {
      found.push_back(contribution.window_root());
    }
    return found;
  });
  MODELS.with_shared([&](const auto& models) {
    for (const auto& [chrome, items] : models) {
      if (chrome.is_window()) windows.push_back(chrome.node);
    }
  });
  std::sort(windows.begin(), windows.end(), NodeLess{});
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  for (const RNode window : windows) compose_window(window);
}

}  // namespace

void schedule_recompose() {
  if (RECOMPOSE_PENDING.get()) return;
  RECOMPOSE_PENDING.set(true);
  vesk_reactive::at_turn_end(recompose_windows);
}

void recompose_windows() {
  if (RECOMPOSING.get()) {
    RECOMPOSE_AGAIN.set(true);
    return;
  }
  RECOMPOSING.set(true);
  struct Finish {
    ~Finish() {
      RECOMPOSING.set(false);
      RECOMPOSE_AGAIN.set(false);
    }
  } finish;
  do {
    RECOMPOSE_AGAIN.set(false);
    RECOMPOSE_PENDING.set(false);
    compose_pass();
  } while (RECOMPOSE_AGAIN.get());
}

Items merged_window(RNode window) {
  struct Shown {
    std::uint64_t order;
    Items items;
  };
  std::vector<Shown> shown = CONTRIBUTIONS.with_shared([&](const auto& contributions) {
    std::vector<Shown> kept;
    for (const auto& [token, contribution] : contributions) {
      if (contribution.window_root() != window) continue;
      if (contribution.gate && !vesk_reactive::untrack([&] { return (*contribution.gate)(); })) {
        continue;
      }
      kept.push_back({contribution.order, contribution.items});
    }
    return kept;
  });
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Shown& a, const Shown& b) { return a.order < b.order; });
  Items merged;
  for (Shown& entry : shown) {
    for (ToolbarItem& item : entry.items) merged.push_back(std::move(item));
  }
  std::stable_sort(merged.begin(), merged.end(), [](const ToolbarItem& a, const ToolbarItem& b) {
    return placement_rank(a.placement) < placement_rank(b.placement);
  });
  Items unique;
  unique.reserve(merged.size());
  std::unordered_set<std::string> seen;
  for (ToolbarItem& item : merged) {
    if (!seen.insert(item.id).second) {
      vesk_log::warn("vesk_core::toolbar",
                     "toolbar item id {} appears twice in one window's bar; only the first is "
                     "shown (docs/toolbars.md: ids are unique within a bar)",
                     vesk_spec::debug_quoted(item.id));
      continue;
    }
    unique.push_back(std::move(item));
  }
  return unique;
}

ToolbarItem shape_of(const ToolbarItem& item) {
  ToolbarItem shape = item;
  shape.enabled = true;
  shape.label.clear();
  shape.tooltip.reset();
  if (auto* toggle = std::get_if<vesk_spec::ToolbarItemKind::Toggle>(&shape.kind)) {
    toggle->on = false;
  } else if (auto* search = std::get_if<vesk_spec::ToolbarItemKind::Search>(&shape.kind)) {
    search->text.clear();
    search->placeholder.clear();
    search->choices.clear();
  } else if (auto* segmented = std::get_if<vesk_spec::ToolbarItemKind::Segmented>(&shape.kind)) {
    segmented->selected = 0;
  }
  return shape;
}

BarDiff diff_bar(std::span<const ToolbarItem> old_bar, std::span<const ToolbarItem> new_bar) {
  namespace tb = vesk_spec::toolbar;
  // The old position each new item keeps, when an old item of the same id has the same shape.
  std::vector<std::optional<std::size_t>> matched(new_bar.size());
  for (std::size_t j = 0; j < new_bar.size(); ++j) {
    for (std::size_t i = 0; i < old_bar.size(); ++i) {
      if (old_bar[i].id != new_bar[j].id) continue;
      if (shape_of(old_bar[i]) == shape_of(new_bar[j])) matched[j] = i;
      break;
    }
  }

  // The longest run of matched items whose old positions increase (patience sorting).
  std::vector<std::size_t> tails;
  std::vector<std::optional<std::size_t>> predecessor(new_bar.size());
  for (std::size_t j = 0; j < new_bar.size(); ++j) {
    if (!matched[j]) continue;
    const std::size_t p = *matched[j];
    const auto at = std::partition_point(tails.begin(), tails.end(),
                                         [&](std::size_t tail) { return *matched[tail] < p; });
    const auto pos = static_cast<std::size_t>(at - tails.begin());
    if (pos > 0) predecessor[j] = tails[pos - 1];
    if (pos == tails.size()) {
      tails.push_back(j);
    } else {
      tails[pos] = j;
    }
  }
  std::vector<std::size_t> kept;
  if (!tails.empty()) {
    std::optional<std::size_t> at = tails.back();
    while (at) {
      kept.push_back(*at);
      at = predecessor[*at];
    }
    std::reverse(kept.begin(), kept.end());
  }

  BarDiff diff;
  std::vector<bool> old_kept(old_bar.size(), false);
  std::vector<bool> new_kept(new_bar.size(), false);
  for (const std::size_t j : kept) {
    new_kept[j] = true;
    old_kept[*matched[j]] = true;
  }
  for (std::size_t i = 0; i < old_bar.size(); ++i) {
    if (!old_kept[i]) diff.edits.emplace_back(tb::Remove{old_bar[i].id});
  }
  for (std::size_t j = 0; j < new_bar.size(); ++j) {
    if (!new_kept[j]) diff.edits.emplace_back(tb::Insert{new_bar[j], j});
  }

  for (const std::size_t j : kept) {
    const ToolbarItem& o = old_bar[*matched[j]];
    const ToolbarItem& n = new_bar[j];
    auto patch = [&](ToolbarPatch::Change change) {
      diff.patches.push_back(ToolbarPatch{n.id, std::move(change)});
    };
    const auto* old_toggle = std::get_if<vesk_spec::ToolbarItemKind::Toggle>(&o.kind);
    const auto* new_toggle = std::get_if<vesk_spec::ToolbarItemKind::Toggle>(&n.kind);
    if (old_toggle && new_toggle && old_toggle->on != new_toggle->on) {
      patch(tb::SetToggle{new_toggle->on});
    }
    const auto* old_search = std::get_if<vesk_spec::ToolbarItemKind::Search>(&o.kind);
    const auto* new_search = std::get_if<vesk_spec::ToolbarItemKind::Search>(&n.kind);
    if (old_search && new_search) {
      if (old_search->text != new_search->text) patch(tb::SetText{new_search->text});
      if (old_search->choices != new_search->choices) patch(tb::SetChoices{new_search->choices});
      if (old_search->placeholder != new_search->placeholder) {
        patch(tb::SetPlaceholder{new_search->placeholder});
      }
    }
    const auto* old_segments = std::get_if<vesk_spec::ToolbarItemKind::Segmented>(&o.kind);
    const auto* new_segments = std::get_if<vesk_spec::ToolbarItemKind::Segmented>(&n.kind);
    if (old_segments && new_segments && old_segments->selected != new_segments->selected) {
      patch(tb::SetSelected{new_segments->selected});
    }
    if (o.label != n.label || o.tooltip != n.tooltip) patch(tb::SetLabel{n.label, n.tooltip});
    if (o.enabled != n.enabled) patch(tb::SetEnabled{n.enabled});
  }
  return diff;
}

}  // namespace vesk_core::toolbar
