// Toolbar contributions: registering, replacing, relabelling and removing item lists, value
// handlers of toolbar controls, forgetting the handlers no contribution carries any more, and the
// clean-up of a closed window and of all windows.
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/toolbar.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <unordered_set>
#include <utility>

namespace vesk_core::toolbar {

namespace {

using vesk_spec::MenuItem;
using vesk_spec::ToolbarItem;
using IdSet = std::unordered_set<std::uint64_t>;

// Submenus are followed to any depth, and entries that are neither an item nor a submenu are
// passed over. An action of 0 stands for no action, so 0 is never collected.
void collect_entry_ids(const std::vector<MenuItem>& entries, IdSet& ids) {
  for (const MenuItem& entry : entries) {
    if (const auto* item = std::get_if<MenuItem::Item>(&entry)) {
      if (item->action != 0) ids.insert(item->action);
    } else if (const auto* submenu = std::get_if<MenuItem::Submenu>(&entry)) {
      collect_entry_ids(submenu->items, ids);
    }
  }
}

// One set serves value handlers and menu actions alike, because register_toolbar_value takes its
// ids from menu::next_action_id too.
void collect_ids(const ToolbarItem& item, IdSet& ids) {
  if (item.action != 0) ids.insert(item.action);
  if (const auto* menu = std::get_if<vesk_spec::ToolbarItemKind::Menu>(&item.kind)) {
    collect_entry_ids(menu->items, ids);
  }
}

// The ids of the items to forget, at any depth: value handler ids and menu action ids.
struct Forgotten {
  IdSet values;
  IdSet menu_actions;
};

// Walks the entries as collect_entry_ids does, but keeps just the ids missing from live. Each goes
// into both sets; an id without a value handler is simply not found when the handlers are erased.
void collect_entry_forgotten(const std::vector<MenuItem>& entries, const IdSet& live,
                             Forgotten& out) {
  for (const MenuItem& entry : entries) {
    if (const auto* item = std::get_if<MenuItem::Item>(&entry)) {
      if (item->action != 0 && !live.contains(item->action)) {
        out.values.insert(item->action);
        out.menu_actions.insert(item->action);
      }
    } else if (const auto* submenu = std::get_if<MenuItem::Submenu>(&entry)) {
      collect_entry_forgotten(submenu->items, live, out);
    }
  }
}

}  // namespace

// The node sits behind a shared pointer, so a handle that a contribution took from its scope's
// context sees a later set.
DocumentWindow DocumentWindow::make(RNode node) {
  return DocumentWindow(std::make_shared<RNode>(node));
}

void DocumentWindow::set(RNode node) const {
  // Setting the node it already holds costs no recompose.
  if (*node_ == node) return;
  *node_ = node;
  schedule_recompose();
}

std::uint64_t register_contribution_gated(const Chrome& chrome, Items items, Gate gate) {
  const std::uint64_t token = NEXT_TOKEN.get();
  NEXT_TOKEN.set(token + 1);
  const RNode window = current_page_window();
  // The window and the document handle are read from the current page and scope, so registration
  // must run where that context is in place.
  std::optional<DocumentWindow> document =
      vesk_reactive::Scope::current().use_context<DocumentWindow>();
  Contribution made{std::move(items), window, token, std::move(document), std::move(gate), chrome};
  CONTRIBUTIONS.with(
      [&](auto& contributions) { contributions.insert_or_assign(token, std::move(made)); });
  schedule_recompose();
  return token;
}

std::uint64_t register_contribution(const Chrome& chrome, Items items) {
  return register_contribution_gated(chrome, std::move(items), nullptr);
}

// The token stays valid across updates. An unknown token, such as one already unregistered,
// changes nothing and schedules nothing.
void update_contribution(std::uint64_t token, Items items) {
  std::optional<Items> previous;
  CONTRIBUTIONS.with([&](auto& contributions) {
    auto it = contributions.find(token);
    if (it == contributions.end()) return;
    previous = std::exchange(it->second.items, std::move(items));
  });
  if (!previous) return;
  // Must follow the exchange: forget_closures reads the live ids from the store, so the new items
  // have to be there already. Going from actions {5, 6} to {6, 7} leaves 6 and 7 live, and only 5
  // is forgotten.
  forget_closures(*previous);
  schedule_recompose();
}

void relabel_contribution(
    std::uint64_t token,
    std::span<const std::pair<std::string, std::optional<std::string>>> labels) {
  // Works on a copy taken under shared access, as update_contribution needs the store for itself
  // afterwards.
  std::optional<Items> relabelled =
      CONTRIBUTIONS.with_shared([&](const auto& contributions) -> std::optional<Items> {
        auto it = contributions.find(token);
        if (it == contributions.end()) return std::nullopt;
        return it->second.items;
      });
  if (!relabelled) return;
  // Labels match items by position and the shorter list ends the loop: with three items and two
  // labels, the third item keeps its texts. An empty tooltip clears the one the item had.
  for (std::size_t i = 0; i < relabelled->size() && i < labels.size(); ++i) {
    (*relabelled)[i].label = labels[i].first;
    (*relabelled)[i].tooltip = labels[i].second;
  }
  // The copy carries the same action ids as the stored items, so this update finds them all live
  // and drops no handler.
  update_contribution(token, std::move(*relabelled));
}

void unregister_contribution(std::uint64_t token) {
  std::optional<Contribution> removed;
  CONTRIBUTIONS.with([&](auto& contributions) {
    auto it = contributions.find(token);
    if (it == contributions.end()) return;
    // Moved out before the erase, so the items are still at hand for forget_closures and the
    // contribution itself is destroyed after the store access has ended.
    removed = std::move(it->second);
    contributions.erase(it);
  });
  if (!removed) return;
  forget_closures(removed->items);
  schedule_recompose();
}

std::uint64_t register_toolbar_value(std::function<void(const vesk_spec::ToolbarValue&)> handler) {
  const std::uint64_t id = menu::next_action_id();
  auto shared = std::make_shared<const std::function<void(const vesk_spec::ToolbarValue&)>>(
      std::move(handler));
  // Declared outside the access, so that a handler displaced from the table would be destroyed
  // when the store is no longer in use.
  ValueHandler replaced;
  VALUE_ACTIONS.with([&](auto& handlers) { replaced = std::exchange(handlers[id], shared); });
  return id;
}

void chrome_changed() {
  schedule_recompose();
}

// Callers take the old items out of CONTRIBUTIONS first; anything still stored there counts as
// live and keeps its handlers. An id shared with another contribution therefore survives until the
// last one carrying it goes.
void forget_closures(std::span<const ToolbarItem> items) {
  // Menu entries count at every depth: toolbar menus register their entries' actions too, and
  // those would otherwise outlive every update of the contribution.
  const IdSet live = CONTRIBUTIONS.with_shared([](const auto& contributions) {
    IdSet ids;
    for (const auto& [token, contribution] : contributions) {
      for (const ToolbarItem& item : contribution.items) collect_ids(item, ids);
    }
    return ids;
  });
  Forgotten forgotten;
  for (const ToolbarItem& item : items) {
    if (item.action != 0 && !live.contains(item.action)) {
      forgotten.values.insert(item.action);
      // Buttons and menus may have their id registered as a menu action as well; other kinds lose
      // only their value handler.
      if (std::holds_alternative<vesk_spec::ToolbarItemKind::Button>(item.kind) ||
          std::holds_alternative<vesk_spec::ToolbarItemKind::Menu>(item.kind)) {
        forgotten.menu_actions.insert(item.action);
      }
    }
    if (const auto* menu = std::get_if<vesk_spec::ToolbarItemKind::Menu>(&item.kind)) {
      collect_entry_forgotten(menu->items, live, forgotten);
    }
  }
  // Keeps the erased handlers alive until the function returns. Destroying one can run destructors
  // of whatever it captured, and those must not meet VALUE_ACTIONS while it is being changed.
  std::vector<ValueHandler> dropped;
  if (!forgotten.values.empty()) {
    VALUE_ACTIONS.with([&](auto& handlers) {
      for (const std::uint64_t id : forgotten.values) {
        if (auto it = handlers.find(id); it != handlers.end()) {
          dropped.push_back(std::move(it->second));
          handlers.erase(it);
        }
      }
    });
  }
  for (const std::uint64_t id : forgotten.menu_actions) menu::forget_action(id);
}

// The window's contributions go first, then the records derived from them: its model, its
// delivered list and its slots.
void forget_window(RNode window) {
  Items items;
  CONTRIBUTIONS.with([&](auto& contributions) {
    std::erase_if(contributions, [&](auto& entry) {
      if (entry.second.window_root() != window) return false;
      // The items are moved out just before their entry is erased, and forget_closures gets them
      // in one list once every contribution of the window is gone.
      for (auto& item : entry.second.items) items.push_back(std::move(item));
      return true;
    });
  });
  forget_closures(items);
  MODELS.with([&](auto& models) {
    std::erase_if(models, [&](const auto& entry) { return entry.first == Chrome::window(window); });
  });
  DELIVERED.with([&](auto& delivered) { delivered.erase(window); });
  // SLOT_TARGETS is keyed by slot id alone and cannot be searched by window, so the ids are
  // gathered while the SLOT_IDS entries go.
  std::vector<std::uint64_t> slots;
  SLOT_IDS.with([&](auto& slot_ids) {
    std::erase_if(slot_ids, [&](const auto& entry) {
      if (entry.first.window != window) return false;
      slots.push_back(entry.second);
      return true;
    });
  });
  SLOT_TARGETS.with([&](auto& targets) {
    for (const std::uint64_t slot : slots) targets.erase(slot);
  });
}

// NEXT_TOKEN is not rewound here, so a token from before the reset does not come to name a newer
// contribution.
void reset_toolbars() {
  // Everything is moved out first and dropped once the stores are free again.
  auto models = MODELS.with([](auto& stored) { return std::exchange(stored, {}); });
  auto contributions = CONTRIBUTIONS.with([](auto& stored) { return std::exchange(stored, {}); });
  auto handlers = VALUE_ACTIONS.with([](auto& stored) { return std::exchange(stored, {}); });
  auto slot_ids = SLOT_IDS.with([](auto& stored) { return std::exchange(stored, {}); });
  auto targets = SLOT_TARGETS.with([](auto& stored) { return std::exchange(stored, {}); });
  auto delivered = DELIVERED.with([](auto& stored) { return std::exchange(stored, {}); });
  RECOMPOSE_PENDING.set(false);
  auto pages = PAGE_STACK.with([](auto& stored) { return std::exchange(stored, {}); });
  BUILDING.set(std::optional<RNode>());
}

}  // namespace vesk_core::toolbar
