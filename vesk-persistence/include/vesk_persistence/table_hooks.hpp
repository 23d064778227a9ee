// The container's record of one registered table: its names and columns, and the functions that
// reach the table's rows in memory. The SQL builders read only the names and columns.
#pragma once

#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk_model {
class UndoStack;
}

namespace vesk_persistence {

// A condition text with its positional parameters.
using Condition = std::pair<std::string, std::vector<Value>>;

struct TableHooks {
  // The columns of the row key, in key order.
  std::vector<std::string> key_columns;
  // Every stored column, in the order of the model's rows.
  std::vector<std::string> columns;
  // One flag per column (missing entries count as false): a blob-handle column whose bytes are
  // read on demand and written as Null while they are not loaded.
  std::vector<bool> deferred;
  // The table's name, unquoted.
  std::string name;
  // The attached database holding the table; none for the main database.
  std::optional<std::string> schema;
  // The condition that selects one row by its handle, for keys of no or several columns.
  std::function<Condition(std::uint64_t)> key_where;

  // The columns a full-text side table "{name}_fts" indexes (none: the table has none), and the
  // column of that side table that holds the row key.
  std::vector<std::string> fts_columns;
  std::string fts_key;
  // The latitude and longitude columns indexed by the spatial side table "{name}_geo".
  std::optional<std::pair<std::string, std::string>> geo;

  // The column names again as the model knows them, and the model field of each column.
  std::vector<std::string> column_names;
  std::vector<std::string> fields;
  // The table's name as the model and callers know it.
  std::string model_table;

  // Hooks over the model's keyed store. Each is set by the registration.
  // The current column values of one held row; none when the row is not held.
  std::function<std::optional<std::vector<Value>>(std::uint64_t)> row_values;
  // Every held row with its values, in store order.
  std::function<std::vector<std::pair<std::uint64_t, std::vector<Value>>>()> all_rows;
  // The handles of the held rows, in store order, and their number.
  std::function<std::vector<std::uint64_t>()> resident_keys;
  std::function<std::size_t()> resident_count;
  std::function<bool(std::uint64_t)> holds;
  // Makes rows read from SQLite (full value lists in column order) resident; gives their keys.
  std::function<DbResult<std::vector<std::uint64_t>>(std::vector<std::vector<Value>>)> load_rows;
  // The same straight from a query: `source` runs it, handing each result row (in column order)
  // to its callback, and each row becomes a model as it arrives. Rows whose key the store holds
  // already, or for which `skip` answers true, are left out. Gives the keys it loaded. A row
  // that does not decode loads nothing of the query and gives its error. `expected` is the
  // number of rows the query is likely to give (room is made for them first). Optional: without
  // it the rows go through `load_rows`.
  std::function<DbResult<std::vector<std::uint64_t>>(
      const std::function<DbResult<void>(const std::function<void(const Row&)>&)>& source,
      const std::function<bool(std::uint64_t)>& skip, std::size_t expected)>
      load_from;
  // Drops up to `count` of the candidate rows from memory; gives how many it dropped.
  std::function<std::size_t(std::span<const std::uint64_t>, std::size_t)> evict;
  // Replaces the held rows with fresh rows read from SQLite for them (rows not read back are
  // dropped); true when a held row changed.
  std::function<DbResult<bool>(std::vector<std::vector<Value>>)> replace_rows;
  std::function<void()> dispose;
  // Makes the store's edits undoable on the stack.
  std::function<void(vesk_model::UndoStack&)> watch_undo;
  // The loaded values of deferred columns of the given rows: (row, column, bytes); the column
  // name is a static text.
  std::function<std::vector<std::tuple<std::uint64_t, std::string_view, std::vector<std::uint8_t>>>(
      std::span<const std::uint64_t>)>
      deferred_values;

  bool has_fts() const { return !fts_columns.empty(); }

  bool is_deferred(std::size_t column) const {
    return column < deferred.size() && deferred[column];
  }
};

}  // namespace vesk_persistence
