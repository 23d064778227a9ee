// The raw SQL interface of a model container: one statement at a time with positional
// parameters, rows handed to a callback, batches of statements without parameters. The SQLite
// driver's connection implements it, and so does the SQL recorder.
#pragma once

#include <vesk_persistence/value.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_persistence {

// Called once per result row, before the query returns; the row is valid only during the call.
using RowCallback = std::function<void(const Row&)>;
// The same, with the statement's result column names.
using NamedRowCallback = std::function<void(std::span<const std::string>, const Row&)>;

class SqliteConnection {
 public:
  virtual ~SqliteConnection() = default;

  // Runs one statement and gives the connection's changed-row count.
  virtual DbResult<std::uint64_t> execute(std::string_view sql,
                                          const std::vector<Value>& parameters = {}) = 0;
  // Runs one statement once per group of `width` parameters, in order, as that many `execute`
  // calls would, and stops at the first failure; gives the summed changed-row count. A width of
  // 0 runs it once without parameters.
  virtual DbResult<std::uint64_t> execute_each(std::string_view sql,
                                               std::span<const Value> parameters,
                                               std::size_t width) {
    if (width == 0) return execute(sql);
    std::uint64_t changed = 0;
    std::vector<Value> row;
    for (std::size_t start = 0; start < parameters.size(); start += width) {
      const auto group = parameters.subspan(start, std::min(width, parameters.size() - start));
      row.assign(group.begin(), group.end());
      auto done = execute(sql, row);
      if (!done) return done;
      changed += *done;
    }
    return changed;
  }
  // Runs one statement and calls `row` for every result row in order.
  virtual DbResult<void> query(std::string_view sql, const std::vector<Value>& parameters,
                               const RowCallback& row) = 0;
  // "BEGIN", "COMMIT" and "ROLLBACK" through `execute`.
  virtual DbResult<void> begin() { return drop_count(execute("BEGIN")); }
  virtual DbResult<void> commit() { return drop_count(execute("COMMIT")); }
  virtual DbResult<void> rollback() { return drop_count(execute("ROLLBACK")); }
  // Runs every statement of the text once, without parameters; rows are ignored.
  virtual DbResult<void> execute_batch(std::string_view sql) = 0;
  // As `query`, with the result column names passed along with each row.
  virtual DbResult<void> query_named(std::string_view sql, const std::vector<Value>& parameters,
                                     const NamedRowCallback& row) = 0;

 protected:
  static DbResult<void> drop_count(DbResult<std::uint64_t> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
  }
};

}  // namespace vesk_persistence
