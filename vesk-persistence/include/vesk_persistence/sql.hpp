// The texts of the statements the store writes. Every name that comes from a model description
// goes through `ident`; every value from outside is a positional "?" parameter. All functions
// are pure: they touch no connection.
#pragma once

#include <vesk_persistence/table_hooks.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_persistence {

// The name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string ident(std::string_view name);

// The name a text begins with, the inverse of `ident`: none unless the text starts with a
// double quote and holds the closing one; anything after the closing quote is ignored.
std::optional<std::string> quoted_name(std::string_view text);

// The value as an SQL literal (column defaults). NaN and the infinities have none: a Schema
// error "{} has no SQL literal to use as a column default".
DbResult<std::string> sql_literal(const Value& value);

// The names through `ident`, joined with ", ".
std::string column_list(std::span<const std::string> names);
std::string column_list(std::span<const std::string_view> names);

// `ident(name)`, or `ident(schema).ident(name)`.
std::string table_sql(const std::optional<std::string>& schema, std::string_view name);

// A table named in SQL, with the database that holds it.
struct TableName {
  std::string name;
  std::optional<std::string> schema;

  std::string sql() const { return table_sql(schema, name); }
  // A side table of this one in the same database: the name followed directly by `suffix`.
  std::string shadow(std::string_view suffix) const;
};

// The columns to select: `ident` of each, "NULL" for a deferred column.
std::string select_list(const TableHooks& table);

// The insert of `rows` rows (at least 1) that overwrites rows with the same key; deferred
// columns keep their stored value when written as Null.
std::string upsert_sql(const TableHooks& table, std::size_t rows);

// The condition selecting rows by their handles.
using KeysWhere = std::function<Condition(std::span<const std::uint64_t>)>;
KeysWhere keys_where_of(const TableHooks& table);

// A statement text with its parameters.
using Statement = std::pair<std::string, std::vector<Value>>;

// The save pass's work list entries. A keyed batch holds rows written by one shared statement
// (absent for deletes); an insert group the values of one table's inserted rows, one row after
// another, with the position where each row's values end.
struct FinishedStatement {
  std::string sql;
  std::vector<Value> parameters;
};
struct InsertGroup {
  std::vector<Value> values;
  std::vector<std::size_t> row_ends;
  std::uint64_t table = 0;
};
struct KeyedBatch {
  std::vector<std::uint64_t> rows;
  std::optional<Statement> statement;
  std::uint64_t table = 0;
};
using Batch = std::variant<FinishedStatement, InsertGroup, KeyedBatch>;

// The batch index: (table id, statement text, parameter hash) to positions in the work list.
struct BatchKey {
  std::uint64_t table = 0;
  std::string text;
  std::uint64_t hash = 0;
  friend bool operator==(const BatchKey&, const BatchKey&) = default;
};
struct BatchKeyHash {
  std::size_t operator()(const BatchKey& key) const noexcept;
};
using BatchIndex = std::unordered_multimap<BatchKey, std::size_t, BatchKeyHash>;

// The hash of a parameter list that narrows the batch search.
std::uint64_t parameter_hash(std::span<const Value> parameters);

// Adds `row` to the keyed batch of the same table with an equal statement, or starts one.
void join_batch(std::vector<Batch>& batches, BatchIndex& index, std::uint64_t table,
                std::optional<Statement> statement, std::uint64_t row);

// "PRAGMA {pragma}({ident(argument)})", qualified by `ident(schema)` when given.
std::string pragma_sql(const std::optional<std::string>& schema, std::string_view pragma,
                       std::string_view argument);

// The column list and change condition of a full-text side table's update trigger.
std::pair<std::string, std::string> fts_update_guard(std::string_view key,
                                                     std::span<const std::string> columns);

// ON DELETE actions of declared foreign keys.
enum class FkAction : std::uint8_t { SetNull, Cascade, Restrict };

// A foreign key declared by a model column.
struct DeclaredFk {
  // The referenced table as SQL text, already quoted (with its schema where it has one).
  std::string table;
  // The referenced column, unquoted.
  std::string column;
  FkAction on_delete = FkAction::SetNull;

  // " REFERENCES {table}({column}) ON DELETE {action} DEFERRABLE INITIALLY DEFERRED".
  std::string clause() const;
};

// True for the store's own plain and unique indexes of `table`.
bool is_vesk_index(std::string_view index, std::string_view table);

// The value that stores a row handle's key: Int, a 16-byte Blob for a UUID, Text; Null for a
// pair key or a handle that names no key.
Value key_param(std::uint64_t handle);
std::vector<Value> key_params(std::span<const std::uint64_t> handles);

// The handle a stored key value names, the inverse of `key_param`.
std::optional<std::uint64_t> value_to_handle(const Value& value);

}  // namespace vesk_persistence
