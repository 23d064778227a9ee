#include <vesk_persistence/dirty.hpp>

#include <algorithm>

namespace vesk_persistence {

namespace {
void add_once(std::vector<std::string_view>& list, std::string_view name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}
}  // namespace

void merge_dirty_row(DirtyRow& held, const DirtyRow& incoming) {
  if (std::holds_alternative<DirtyInserted>(incoming) ||
      std::holds_alternative<DirtyDeleted>(incoming)) {
    held = incoming;
    return;
  }
  auto* held_fields = std::get_if<DirtyUpdated>(&held);
  if (!held_fields) return;
  for (const std::string_view field : std::get<DirtyUpdated>(incoming).fields) {
    add_once(held_fields->fields, field);
  }
}

void DirtyState::note(const vesk_model::Change& change, const TableRegistry& tables) {
  const auto& path = change.components;
  if (path.empty() || tables.empty()) return;
  const std::uint64_t store = path[0];
  if (!tables.contains(store)) return;
  if (path.size() == 1) {
    if (std::find(whole_stores.begin(), whole_stores.end(), store) == whole_stores.end()) {
      whole_stores.push_back(store);
    }
    auto& authors = store_authors[store];
    if (change.author) add_once(authors, *change.author);
    return;
  }
  const std::uint64_t row = path[1];
  if (row == vesk_model::kStructureKey) return;
  const RowId id{store, row};
  auto found = rows.find(id);
  if (found == rows.end()) {
    row_order.push_back(id);
    rows_by_store[store].push_back(row);
    found = rows.emplace(id, DirtyUpdated{}).first;
  }
  // Rows changed without a named author get no entry: a missing list reads as an empty one.
  if (change.author) add_once(row_authors[id], *change.author);
  DirtyRow& state = found->second;
  switch (change.op) {
    case vesk_model::Op::Set:
      if (path.size() >= 3) {
        if (auto* updated = std::get_if<DirtyUpdated>(&state))
          add_once(updated->fields, change.label);
      }
      break;
    case vesk_model::Op::Insert:
      state = DirtyInserted{};
      break;
    case vesk_model::Op::Delete:
      state = DirtyDeleted{};
      break;
    case vesk_model::Op::Move:
      break;
  }
}

void DirtyState::merge_from(DirtyState&& newer) {
  for (const std::uint64_t store : newer.whole_stores) {
    if (std::find(whole_stores.begin(), whole_stores.end(), store) == whole_stores.end()) {
      whole_stores.push_back(store);
    }
  }
  for (auto& [store, authors] : newer.store_authors) {
    auto& held = store_authors[store];
    for (const std::string_view author : authors) add_once(held, author);
  }
  for (auto& [id, authors] : newer.row_authors) {
    auto& held = row_authors[id];
    for (const std::string_view author : authors) add_once(held, author);
  }
  for (const RowId& id : newer.row_order) {
    const auto incoming = newer.rows.find(id);
    if (incoming == newer.rows.end()) continue;
    auto held = rows.find(id);
    if (held == rows.end()) {
      row_order.push_back(id);
      rows_by_store[id.first].push_back(id.second);
      rows.emplace(id, incoming->second);
      continue;
    }
    merge_dirty_row(held->second, incoming->second);
  }
}

}  // namespace vesk_persistence
