// Status items, held-back updates during an open menu, the keep-running answer and the Dock
// tile's progress and visibility.
#include <vesk_core/menu.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/tree/access.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace vesk_core::status {

namespace {

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Forgets the ids of `gone` that none of the `kept` lists uses.
void forget_unused(const std::vector<std::uint64_t>& gone,
                   std::initializer_list<const std::vector<std::uint64_t>*> kept) {
  for (const std::uint64_t id : gone) {
    const bool used = std::any_of(kept.begin(), kept.end(),
                                  [&](const auto* list) { return contains(*list, id); });
    if (!used) menu::forget_action(id);
  }
}

std::vector<std::uint64_t> item_ids(std::string_view id) {
  return ITEMS.with_shared([&](const std::vector<Entry>& items) {
    for (const Entry& entry : items) {
      if (entry.description.id == id) return entry.ids;
    }
    return std::vector<std::uint64_t>{};
  });
}

// Step 2 of sending: the keep-running answer, sent only when it changed and a tree exists.
void update_keep_running() {
  const bool keep = keeps_running();
  const std::optional<bool> told = TOLD_KEEP.get();
  if (told && *told == keep) return;
  TOLD_KEEP.set(std::optional(keep));
  if (!tree::has_tree()) return;
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_keep_running(keep); });
}

}  // namespace

std::vector<std::uint64_t> action_ids(const vesk_spec::StatusItemSpec& description) {
  std::vector<std::uint64_t> ids = menu::collect_ids(description.menu);
  if (description.action != 0) ids.push_back(description.action);
  return ids;
}

void set_status_item(vesk_spec::StatusItemSpec description) {
  std::optional<vesk_spec::StatusItemSpec> dropped;
  const bool tracking = TRACKING.with([&](auto& records) {
    auto it = records.find(description.id);
    if (it == records.end()) return false;
    dropped = std::exchange(it->second.held, description);
    return true;
  });
  if (tracking) {
    if (dropped) {
      const std::vector<std::uint64_t> current = item_ids(description.id);
      const std::vector<std::uint64_t> held = action_ids(description);
      forget_unused(action_ids(*dropped), {&current, &held});
    }
    return;
  }

  std::vector<std::uint64_t> ids = action_ids(description);
  std::vector<std::uint64_t> old;
  ITEMS.with([&](std::vector<Entry>& items) {
    for (Entry& entry : items) {
      if (entry.description.id == description.id) {
        old = std::exchange(entry.ids, ids);
        entry.description = std::move(description);
        return;
      }
    }
    items.push_back(Entry{std::move(description), ids});
  });
  forget_unused(old, {&ids});
  send_items();
}

void remove_status_item(std::string_view id) {
  std::optional<vesk_spec::StatusItemSpec> held;
  TRACKING.with([&](auto& records) {
    auto it = records.find(std::string(id));
    if (it == records.end()) return;
    held = std::move(it->second.held);
    records.erase(it);
  });
  if (held) menu::forget_actions(action_ids(*held));
  std::optional<Entry> removed;
  ITEMS.with([&](std::vector<Entry>& items) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const Entry& entry) { return entry.description.id == id; });
    if (it == items.end()) return;
    removed = std::move(*it);
    items.erase(it);
  });
  if (!removed) return;
  menu::forget_actions(removed->ids);
  send_items();
}

std::vector<vesk_spec::StatusItemSpec> status_items() {
  return ITEMS.with_shared([](const std::vector<Entry>& items) {
    std::vector<vesk_spec::StatusItemSpec> descriptions;
    for (const Entry& entry : items) descriptions.push_back(entry.description);
    return descriptions;
  });
}

void send_items() {
  const std::vector<vesk_spec::StatusItemSpec> descriptions = status_items();
  if (tree::has_tree()) {
    tree::with_tree([&](tree::TreeOps& tree) { tree.set_status_items(descriptions); });
  }
  update_keep_running();
}

std::uint64_t begin_menu_tracking(std::string_view id) {
  const std::uint64_t token = NEXT_TRACKING.get();
  const bool wraps = token == 0 || token == std::numeric_limits<std::uint64_t>::max();
  NEXT_TRACKING.set(wraps ? 1 : token + 1);
  TRACKING.with([&](auto& records) { records[std::string(id)].token = token; });
  return token;
}

void end_menu_tracking(std::string_view id, std::uint64_t token) {
  std::optional<vesk_spec::StatusItemSpec> held;
  const bool ended = TRACKING.with([&](auto& records) {
    auto it = records.find(std::string(id));
    if (it == records.end() || it->second.token != token) return false;
    held = std::move(it->second.held);
    records.erase(it);
    return true;
  });
  if (ended && held) set_status_item(std::move(*held));
}

bool keeps_running() {
  switch (POLICY.get()) {
    case KeepRunning::Always:
      return true;
    case KeepRunning::Never:
      return false;
    case KeepRunning::Auto:
      break;
  }
  return ITEMS.with_shared([](const std::vector<Entry>& items) { return !items.empty(); });
}

void set_keep_running(KeepRunning policy) {
  POLICY.set(policy);
  update_keep_running();
}

KeepRunning keep_running_policy() {
  return POLICY.get();
}

void boot_sync() {
  TOLD_KEEP.set(std::optional<bool>());
  const KeepRunning policy = POLICY.get();
  if (policy == KeepRunning::Never) return;
  if (policy == KeepRunning::Auto && !keeps_running()) return;
  update_keep_running();
}

void set_app_progress(std::optional<double> progress) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_app_progress(progress); });
}

void set_dock_visible(bool visible) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_dock_visible(visible); });
}

void reset_status() {
  auto tracking = TRACKING.with([](auto& records) { return std::exchange(records, {}); });
  auto items = ITEMS.with([](std::vector<Entry>& list) { return std::exchange(list, {}); });
  POLICY.set(KeepRunning::Auto);
  TOLD_KEEP.set(std::optional<bool>());
}

}  // namespace vesk_core::status
