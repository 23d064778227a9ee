/*
 * Records which rows and stores changed since the last save, and folds one such record into
 * another. DirtyState::note sorts each change by its path: one component marks a whole store, two
 * or more mark a row. DirtyState::merge_from adds a newer record to this one under the rules of
 * merge_dirty_row. The rows sit in DirtyRows, a vector in order of first note with a hash index
 * beside it, so walking them gives that order while a lookup rarely needs more than a few steps.
 */
#include <vesk_persistence/dirty.hpp>

#include <algorithm>
#include <utility>

namespace vesk_persistence {

namespace {
// Keeps the view and not a copy, so the text behind each name must outlive the list.
void add_once(std::vector<std::string_view>& list, std::string_view name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}
}  // namespace

std::size_t DirtyRows::slot_of(const RowId& id) const {
  // Mixes the id so that its low bits, which pick the slot, depend on all of it.
  std::uint64_t hash = RowIdHash()(id);
  hash ^= hash >> 31;
  hash *= 0x7FB5D329728EA185ull;
  hash ^= hash >> 27;
  const std::size_t mask = slots_.size() - 1;
  // Linear probing: a slot holds the entry's position plus one, and 0 means free. The mask needs a
  // power-of-two size, and the loop ends for an absent id only because some slot is always free.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0 || entries_[held - 1].first == id) return slot;
  }
}

DirtyRows::iterator DirtyRows::find(const RowId& id) {
  const auto found = std::as_const(*this).find(id);
  // Turns the const result into a mutable pointer through its offset, so that the lookup exists
  // once.
  return entries_.data() + (found - entries_.data());
}

DirtyRows::const_iterator DirtyRows::find(const RowId& id) const {
  if (entries_.empty()) return end();
  if (slots_.empty()) {
    // The table is lent: walk the rows.
    return std::find_if(begin(), end(), [&](const Entry& entry) { return entry.first == id; });
  }
  const std::uint32_t held = slots_[slot_of(id)];
  return held == 0 ? end() : entries_.data() + (held - 1);
}

// Rebuilds the index from the entries. With 8 rows in 16 slots, a ninth needs 18, so the size
// becomes 32.
void DirtyRows::grow() {
  // At most half the slots are taken.
  std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
  while (size < 2 * (entries_.size() + 1)) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    slots_[slot_of(entries_[i].first)] = static_cast<std::uint32_t>(i + 1);
  }
}

// Takes over the storage for its capacity only: clearing it makes grow start again from 16 slots
// and number each entry anew.
void DirtyRows::reindex(std::vector<std::uint32_t> storage) {
  slots_ = std::move(storage);
  slots_.clear();
  grow();
}

std::pair<DirtyRows::iterator, bool> DirtyRows::emplace(const RowId& id, DirtyRow state) {
  if (!indexed()) grow();
  if (const auto found = find(id); found != end()) return {found, false};
  // Growing must come before slot_of, because a rebuild moves the slots. The push_back below may
  // also move the entries, which ends earlier iterators.
  if (2 * (entries_.size() + 1) > slots_.size()) grow();
  const std::size_t slot = slot_of(id);
  entries_.push_back(Entry{id, std::move(state)});
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
  return {entries_.data() + (entries_.size() - 1), true};
}

void merge_dirty_row(DirtyRow& held, const DirtyRow& incoming) {
  if (std::holds_alternative<DirtyInserted>(incoming) ||
      std::holds_alternative<DirtyDeleted>(incoming)) {
    held = incoming;
    return;
  }
  auto* held_fields = std::get_if<DirtyUpdated>(&held);
  // A field update on top of an insert or a delete adds nothing, so the held state stays.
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
  // A change under the structure key concerns no single row and is not recorded.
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
      // Only a path that reaches below the row names a field. An inserted or deleted row keeps its
      // state, whatever field is set.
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
  // Follows the newer record's own order, so rows new to this one are appended in the order they
  // were noted.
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
