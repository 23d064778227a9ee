// The container's record of unsaved work: for every touched row whether it was inserted, updated
// (in which fields) or deleted since the last successful save, the stores changed as a whole,
// and who made the changes. The change sink fills it; the save pass takes it and writes it.
#pragma once

#include <vesk_persistence/table_hooks.hpp>

#include <vesk_model/change.hpp>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_persistence {

struct DirtyInserted {
  friend bool operator==(const DirtyInserted&, const DirtyInserted&) = default;
};
struct DirtyUpdated {
  // Each changed field once, in the order first changed; empty: changed without a known field.
  std::vector<std::string_view> fields;
  friend bool operator==(const DirtyUpdated&, const DirtyUpdated&) = default;
};
struct DirtyDeleted {
  friend bool operator==(const DirtyDeleted&, const DirtyDeleted&) = default;
};
using DirtyRow = std::variant<DirtyInserted, DirtyUpdated, DirtyDeleted>;

// (store id, row key).
using RowId = std::pair<std::uint64_t, std::uint64_t>;
struct RowIdHash {
  std::size_t operator()(const RowId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
  }
};

using TableRegistry = std::unordered_map<std::uint64_t, TableHooks>;

// The states of rows by row id, in the order the rows were first noted: one array of entries
// found through an open-addressing index, so that noting a row allocates nothing of its own and
// walking them all reads one array. Entries are never removed one by one.
class DirtyRows {
 public:
  struct Entry {
    RowId first;
    DirtyRow second;
  };
  using iterator = Entry*;
  using const_iterator = const Entry*;

  iterator begin() { return entries_.data(); }
  iterator end() { return entries_.data() + entries_.size(); }
  const_iterator begin() const { return entries_.data(); }
  const_iterator end() const { return entries_.data() + entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // The row's entry, or end().
  iterator find(const RowId& id);
  const_iterator find(const RowId& id) const;
  bool contains(const RowId& id) const { return find(id) != end(); }

  // Adds the row in `state` unless it is held: its entry, and whether it was added. Earlier
  // iterators are invalid once a row was added.
  std::pair<iterator, bool> emplace(const RowId& id, DirtyRow state);

  // Hands over the table that finds rows by id (its memory, for another use while the rows are
  // only walked in order). Until `reindex`, or a row is added, `find` walks the rows.
  std::vector<std::uint32_t> lend_lookup() { return std::exchange(slots_, {}); }
  // Whether rows are found through a table (always, unless it was lent).
  bool indexed() const { return !slots_.empty() || entries_.empty(); }
  // Builds the table that finds rows by id again, in `storage` when that has room.
  void reindex(std::vector<std::uint32_t> storage = {});

 private:
  // The slot holding the row, or the empty slot where it would go.
  std::size_t slot_of(const RowId& id) const;
  void grow();

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry position + 1; 0 is empty
};

struct DirtyState {
  std::vector<RowId> row_order;
  std::vector<std::uint64_t> whole_stores;
  DirtyRows rows;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> rows_by_store;
  std::unordered_map<RowId, std::vector<std::string_view>, RowIdHash> row_authors;
  std::unordered_map<std::uint64_t, std::vector<std::string_view>> store_authors;

  // True when nothing is pending.
  bool empty() const { return whole_stores.empty() && rows.empty(); }

  // Records one change of a registered table; changes of other stores are ignored.
  void note(const vesk_model::Change& change, const TableRegistry& tables);

  // Puts changes noted while a failed save ran back on top of this (the taken) record.
  void merge_from(DirtyState&& newer);
};

// An incoming Inserted or Deleted replaces the held state; an incoming Updated adds its missing
// fields to a held Updated and leaves Inserted or Deleted alone.
void merge_dirty_row(DirtyRow& held, const DirtyRow& incoming);

}  // namespace vesk_persistence
