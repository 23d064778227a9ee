/*
 * Builds the SQL text and parameter values that move rows between tables and SQLite, and groups
 * row loads that can share one query. Every generated statement that names a column passes it
 * through ident, and row values travel as ? parameters; sql_literal covers column defaults, which
 * are written into the text itself. Handles become parameters through key_param and come back from
 * column values through value_to_handle. join_batch merges rows using parameter_hash and a
 * BatchIndex of positions in the batch vector, so the two containers must be changed together.
 */
#include <vesk_persistence/sql.hpp>

#include <vesk_model/key.hpp>

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace vesk_persistence {

// Quotes a name as an SQL identifier, doubling each inner quote so it cannot end the name early:
// a"b becomes "a""b". The reserve covers the two outer quotes.
std::string ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads one quoted identifier from the start of the text and undoes the doubling done by ident.
// Whatever follows the closing quote is ignored, so "a""b" INT gives a"b. Text that does not open
// with a quote, or whose quote is not closed, gives nullopt.
std::optional<std::string> quoted_name(std::string_view text) {
  if (text.size() < 2 || text.front() != '"') return std::nullopt;
  std::string name;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      name.push_back(text[i]);
      continue;
    }
    // Two quotes in a row stand for one inside the name; the extra increment skips the second so
    // it is not taken as the closing quote.
    if (i + 1 < text.size() && text[i + 1] == '"') {
      name.push_back('"');
      ++i;
      continue;
    }
    return name;
  }
  return std::nullopt;
}

// Renders a value as literal text for places where no parameter can be bound. Text doubles its
// single quotes, so it's becomes 'it''s', and a blob of bytes 10 and 255 becomes X'0aff'.
DbResult<std::string> sql_literal(const Value& value) {
  switch (value.tag()) {
    case Value::Tag::Null:
      return std::string("NULL");
    case Value::Tag::Int:
      return fmt::format("{}", *value.if_int());
    case Value::Tag::Real: {
      const double real = *value.if_real();
      // Infinity and NaN have no numeric literal in SQL, so they are returned as a schema error
      // rather than written as a word SQLite would read as a name.
      if (!std::isfinite(real)) {
        return db_error(
            DbErrorKind::Schema,
            fmt::format("{} has no SQL literal to use as a column default", debug_double(real)));
      }
      return debug_double(real);
    }
    case Value::Tag::Text: {
      std::string out = "'";
      for (const char c : *value.if_text()) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      out.push_back('\'');
      return out;
    }
    case Value::Tag::Blob: {
      std::string out = "X'";
      for (const std::uint8_t byte : *value.if_blob()) out += fmt::format("{:02x}", byte);
      out.push_back('\'');
      return out;
    }
  }
  return std::string("NULL");
}

namespace {
// Shared by both column_list overloads; an empty list gives an empty string.
template <typename Names>
std::string join_idents(const Names& names) {
  std::string out;
  bool first = true;
  for (const auto& name : names) {
    if (!first) out += ", ";
    first = false;
    out += ident(name);
  }
  return out;
}
}  // namespace

std::string column_list(std::span<const std::string> names) {
  return join_idents(names);
}
std::string column_list(std::span<const std::string_view> names) {
  return join_idents(names);
}

std::string table_sql(const std::optional<std::string>& schema, std::string_view name) {
  if (schema) return ident(*schema) + "." + ident(name);
  return ident(name);
}

// The suffix is joined before quoting, so the result is one identifier within the same schema as
// the table itself.
std::string TableName::shadow(std::string_view suffix) const {
  std::string shadowed = name;
  shadowed += suffix;
  return table_sql(schema, shadowed);
}

// A deferred column is selected as NULL instead of being dropped, so result positions still match
// the indexes of table.columns.
std::string select_list(const TableHooks& table) {
  std::string out;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += table.is_deferred(i) ? std::string("NULL") : ident(table.columns[i]);
  }
  return out;
}

// Builds an insert of several rows that updates on a key conflict. Parameters are bound row by row
// in table.columns order, and rows must be at least 1. For table t with columns id and name, key
// id and two rows, it ends in VALUES (?, ?), (?, ?) ON CONFLICT("id") DO UPDATE SET "name" =
// excluded."name".
std::string upsert_sql(const TableHooks& table, std::size_t rows) {
  std::string group = "(";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) group += ", ";
    group += "?";
  }
  group += ")";
  std::string values;
  values.reserve(rows * (group.size() + 2));
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) values += ", ";
    values += group;
  }
  std::string updates;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::string& column = table.columns[i];
    bool is_key = false;
    for (const auto& key : table.key_columns) is_key = is_key || key == column;
    if (is_key) continue;
    if (!updates.empty()) updates += ", ";
    const std::string c = ident(column);
    // A NULL bound for a deferred column keeps the stored value, so a row whose deferred value was
    // not loaded does not erase it. As a result, this statement cannot set such a column to NULL
    // on an existing row.
    if (table.is_deferred(i)) {
      updates += fmt::format("{} = COALESCE(excluded.{}, {})", c, c, c);
    } else {
      updates += fmt::format("{} = excluded.{}", c, c);
    }
  }
  // With only key columns there is nothing to update, and an empty SET list would not parse.
  const std::string action = updates.empty() ? "DO NOTHING" : "DO UPDATE SET " + updates;
  return fmt::format("INSERT INTO {} ({}) VALUES {} ON CONFLICT({}) {}",
                     table_sql(table.schema, table.name), column_list(table.columns), values,
                     column_list(table.key_columns), action);
}

// Returns a function that turns handles into a WHERE condition and its parameters. Both forms
// capture copies, so the function does not depend on the table hooks staying alive. A single key
// column uses one IN list.
KeysWhere keys_where_of(const TableHooks& table) {
  if (table.key_columns.size() == 1) {
    return [key = ident(table.key_columns.front())](std::span<const std::uint64_t> handles) {
      std::string placeholders;
      for (std::size_t i = 0; i < handles.size(); ++i) {
        if (i > 0) placeholders += ", ";
        placeholders += "?";
      }
      return Condition(fmt::format("{} IN ({})", key, placeholders), key_params(handles));
    };
  }
  // Other keys join one condition per handle with OR. Parameters are appended in the same order as
  // the text, which keeps each ? paired with its value. The joined text has no outer parentheses,
  // so a caller adding AND must wrap it.
  return [key_where = table.key_where](std::span<const std::uint64_t> handles) {
    Condition result;
    for (const std::uint64_t handle : handles) {
      Condition one = key_where ? key_where(handle) : Condition();
      if (!result.first.empty()) result.first += " OR ";
      result.first += "(" + one.first + ")";
      for (auto& value : one.second) result.second.push_back(std::move(value));
    }
    return result;
  };
}

std::size_t BatchKeyHash::operator()(const BatchKey& key) const noexcept {
  return std::hash<std::string>()(key.text) ^ (key.table * 0x9E3779B97F4A7C15ull) ^ key.hash;
}

// Folds each value's tag and then its content into one number. The tag keeps values of different
// types with the same bytes apart, such as text and a blob. Equal hashes do not prove equal
// parameters; join_batch compares the values themselves.
std::uint64_t parameter_hash(std::span<const Value> parameters) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto feed = [&](std::uint8_t byte) {
    hash ^= byte;
    hash *= 17592186044851ull;
  };
  const auto feed64 = [&](std::uint64_t bits) {
    for (int i = 0; i < 8; ++i) feed(static_cast<std::uint8_t>(bits >> (8 * i)));
  };
  for (const Value& value : parameters) {
    feed(static_cast<std::uint8_t>(value.tag()));
    switch (value.tag()) {
      case Value::Tag::Null:
        break;
      case Value::Tag::Int:
        feed64(static_cast<std::uint64_t>(*value.if_int()));
        break;
      case Value::Tag::Real: {
        std::uint64_t bits = 0;
        const double real = *value.if_real();
        static_assert(sizeof bits == sizeof real);
        std::memcpy(&bits, &real, sizeof bits);
        feed64(bits);
        break;
      }
      case Value::Tag::Text:
        for (const char c : *value.if_text()) feed(static_cast<std::uint8_t>(c));
        break;
      case Value::Tag::Blob:
        for (const std::uint8_t byte : *value.if_blob()) feed(byte);
        break;
    }
  }
  return hash;
}

// Adds the row to a keyed batch with the same table and statement, or starts a new one. Rows
// without a statement are grouped together per table.
void join_batch(std::vector<Batch>& batches, BatchIndex& index, std::uint64_t table,
                std::optional<Statement> statement, std::uint64_t row) {
  BatchKey key{table, statement ? statement->first : std::string(),
               statement ? parameter_hash(statement->second) : 0};
  const auto [begin, end] = index.equal_range(key);
  for (auto it = begin; it != end; ++it) {
    // Entries of batches that are not keyed are passed over, as they have no row list to join
    // here.
    auto* batch = std::get_if<KeyedBatch>(&batches[it->second]);
    if (!batch) continue;
    const bool both_none = !batch->statement && !statement;
    const bool both_equal = batch->statement && statement &&
                            batch->statement->first == statement->first &&
                            batch->statement->second == statement->second;
    if (both_none || both_equal) {
      batch->rows.push_back(row);
      return;
    }
  }
  // The index entry takes the current size as its position, so it must be added before the batch
  // is appended. The key holds its own copy of the text, which leaves the statement free to be
  // moved.
  index.emplace(std::move(key), batches.size());
  batches.emplace_back(KeyedBatch{{row}, std::move(statement), table});
}

std::string pragma_sql(const std::optional<std::string>& schema, std::string_view pragma,
                       std::string_view argument) {
  if (schema) return fmt::format("PRAGMA {}.{}({})", ident(*schema), pragma, ident(argument));
  return fmt::format("PRAGMA {}({})", pragma, ident(argument));
}

// Returns the column list and the condition for an update trigger, with the key first and not
// repeated. IS NOT is used because <> yields NULL when either side is NULL and would miss a change
// to or from NULL. Key id and column title give new."id" IS NOT old."id" OR new."title" IS NOT
// old."title".
std::pair<std::string, std::string> fts_update_guard(std::string_view key,
                                                     std::span<const std::string> columns) {
  std::vector<std::string> names{std::string(key)};
  for (const auto& column : columns) {
    if (column != key) names.push_back(column);
  }
  std::string guard;
  for (const auto& name : names) {
    if (!guard.empty()) guard += " OR ";
    const std::string c = ident(name);
    guard += fmt::format("new.{} IS NOT old.{}", c, c);
  }
  return {column_list(names), guard};
}

// The leading space lets the clause follow a column definition directly. Deferred checking lets
// rows be written in any order within a transaction, as missing parents are checked at commit;
// RESTRICT still acts at once.
std::string DeclaredFk::clause() const {
  std::string_view action = "SET NULL";
  if (on_delete == FkAction::Cascade) action = "CASCADE";
  if (on_delete == FkAction::Restrict) action = "RESTRICT";
  return fmt::format(" REFERENCES {}({}) ON DELETE {} DEFERRABLE INITIALLY DEFERRED", table,
                     ident(column), action);
}

bool is_vesk_index(std::string_view index, std::string_view table) {
  for (const std::string_view prefix :
       {std::string_view("vesk_idx_"), std::string_view("vesk_uidx_")}) {
    // The underscore after the table name keeps an index of table users from matching table user.
    const std::string head = std::string(prefix) + std::string(table) + "_";
    if (index.starts_with(head)) return true;
  }
  return false;
}

// Gives the value to bind for a handle. A handle with no key, or a pair key, which does not fit in
// one parameter, becomes NULL.
Value key_param(std::uint64_t handle) {
  const auto key = vesk_model::Key::of_handle(handle);
  if (!key) return Value();
  switch (key->kind()) {
    case vesk_model::Key::Kind::Int:
      return Value(static_cast<std::int64_t>(key->int_value()));
    case vesk_model::Key::Kind::Uuid:
      return ColumnValue<vesk_model::Uuid>::to_sqlite_value(key->uuid_value());
    case vesk_model::Key::Kind::Text:
      return Value(std::string(key->text_value()));
    case vesk_model::Key::Kind::Pair:
      return Value();
  }
  return Value();
}

std::vector<Value> key_params(std::span<const std::uint64_t> handles) {
  std::vector<Value> values;
  values.reserve(handles.size());
  for (const std::uint64_t handle : handles) values.push_back(key_param(handle));
  return values;
}

// Maps a key column's value back to a handle. Negative integers, reals, NULL and blobs that are
// not 16 bytes long have no handle and give nullopt.
std::optional<std::uint64_t> value_to_handle(const Value& value) {
  if (const auto* integer = value.if_int()) {
    if (*integer < 0) return std::nullopt;
    return vesk_model::Key::integer(static_cast<std::uint64_t>(*integer)).handle();
  }
  if (const auto* text = value.if_text()) return vesk_model::Key::text(*text).handle();
  if (const auto* bytes = value.if_blob()) {
    if (bytes->size() != 16) return std::nullopt;
    const auto uuid = ColumnValue<vesk_model::Uuid>::from_sqlite_value(value);
    if (!uuid) return std::nullopt;
    return vesk_model::Key::uuid(*uuid).handle();
  }
  return std::nullopt;
}

}  // namespace vesk_persistence
