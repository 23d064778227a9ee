// The container's record of one registered table: its names and columns, and the functions that
// reach the table's rows in memory. The SQL builders read only the names and columns.
#pragma once

#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

  bool is_deferred(std::size_t column) const {
    return column < deferred.size() && deferred[column];
  }
};

}  // namespace vesk_persistence
