// The vocabulary in which model persistence talks to SQLite: one column value, the result row a
// query hands to its callback, the errors of the whole store, and two small display types (a
// foreign-key finding and a database key that never shows what it holds).
#pragma once

#include <vesk_model/key.hpp>

#include <fmt/core.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_persistence {

// The kinds of database error, in declaration order.
enum class DbErrorKind : std::uint8_t {
  Closed,
  Busy,
  Cancelled,
  Panicked,
  CommittedRefreshFailed,
  Driver,
  Schema,
  BadKey,
  Decode,
  Unsupported,
  Deny,
};

// The kind's name ("Driver", "Decode", …); also its debug form.
std::string_view to_string(DbErrorKind kind);

struct DbError {
  std::string message;
  DbErrorKind kind = DbErrorKind::Driver;

  DbError() = default;
  DbError(DbErrorKind kind_, std::string message_) : message(std::move(message_)), kind(kind_) {}

  // An error of kind Driver holding a copy of `message`.
  static DbError driver(std::string_view message) {
    return DbError(DbErrorKind::Driver, std::string(message));
  }

  friend bool operator==(const DbError&, const DbError&) = default;
};

// The display text: the kind's name, ": " and the message.
std::string to_string(const DbError& error);
// The debug form: DbError { kind: Driver, message: "…" }.
std::string debug_string(const DbError& error);

// A text in double quotes with quotes, backslashes and control characters escaped (the debug
// form of a text in every message of this library).
std::string debug_quote(std::string_view text);

template <typename T>
using DbResult = std::expected<T, DbError>;

inline std::unexpected<DbError> db_error(DbErrorKind kind, std::string message) {
  return std::unexpected(DbError(kind, std::move(message)));
}

// One SQLite value. The variant order is the tag order: Null 0, Int 1, Real 2, Text 3, Blob 4.
class Value {
 public:
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  using Bytes = std::vector<std::uint8_t>;
  enum class Tag : std::uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

  Value() = default;
  Value(Null) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I integer)
      : data_(static_cast<std::int64_t>(integer)) {}
  template <std::floating_point F>
  Value(F real) : data_(static_cast<double>(real)) {}
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(Bytes bytes) : data_(std::move(bytes)) {}

  static Value null() { return Value(); }
  static Value integer(std::int64_t value) { return Value(value); }
  static Value real(double value) { return Value(value); }
  static Value text(std::string_view value) { return Value(std::string(value)); }
  static Value blob(std::span<const std::uint8_t> bytes) {
    return Value(Bytes(bytes.begin(), bytes.end()));
  }

  Tag tag() const { return static_cast<Tag>(data_.index()); }
  bool is_null() const { return tag() == Tag::Null; }

  // The payload when the value has that variant, else null.
  const std::int64_t* if_int() const { return std::get_if<std::int64_t>(&data_); }
  const double* if_real() const { return std::get_if<double>(&data_); }
  const std::string* if_text() const { return std::get_if<std::string>(&data_); }
  const Bytes* if_blob() const { return std::get_if<Bytes>(&data_); }

  // Strict readers: any other variant is a Decode error naming the expected SQLite type; as_real
  // also takes an Int. No reader converts between text and bytes or parses text.
  DbResult<std::int64_t> as_int() const;
  DbResult<double> as_real() const;
  DbResult<std::string_view> as_text() const;
  DbResult<std::span<const std::uint8_t>> as_blob() const;

  // Same tag and equal payload; Reals compare as IEEE doubles (NaN never equal, 0.0 == -0.0).
  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

  const std::variant<Null, std::int64_t, double, std::string, Bytes>& data() const { return data_; }

 private:
  std::variant<Null, std::int64_t, double, std::string, Bytes> data_;
};

// The debug form: Null, Int(42), Real(1.5), Text("abc"), Blob([1, 2, 3]).
std::string debug_string(const Value& value);
// The debug form of a double: the shortest text that reads back as the same double, with a
// fractional part or an exponent (1.0, 0.1, 1e16, 1e-7), NaN, inf or -inf.
std::string debug_double(double value);

// The Decode error "expected {TYPE}, found {debug form}".
DbError decode_error(std::string_view expected, const Value& found);

// One result row as a query callback sees it.
class Row {
 public:
  virtual ~Row() = default;
  virtual std::size_t len() const = 0;
  // A copy of column `index`; Null past the last column.
  virtual Value get(std::size_t index) const = 0;
  bool is_empty() const { return len() == 0; }
};

// A list of values seen as a row.
class ValuesRow final : public Row {
 public:
  explicit ValuesRow(std::span<const Value> values) : values_(values) {}
  std::size_t len() const override { return values_.size(); }
  Value get(std::size_t index) const override {
    return index < values_.size() ? values_[index] : Value();
  }
  std::span<const Value> values() const { return values_; }

 private:
  std::span<const Value> values_;
};

// The conversion between a model field type and a Value. Specialised below for the integer,
// float, boolean, byte-vector and text types, and for UUIDs (uuid.hpp).
template <typename T>
struct ColumnValue;

template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, char>) struct ColumnValue<I> {
  static Value to_sqlite_value(const I& value) { return Value(static_cast<std::int64_t>(value)); }
  // Keeps the low bits of the stored integer: no range check.
  static DbResult<I> from_sqlite_value(Value value) {
    if (const auto* integer = value.if_int()) {
      return static_cast<I>(static_cast<std::make_unsigned_t<I>>(*integer));
    }
    return std::unexpected(decode_error("INTEGER", value));
  }
};

template <>
struct ColumnValue<bool> {
  static Value to_sqlite_value(const bool& value) { return Value(std::int64_t{value ? 1 : 0}); }
  static DbResult<bool> from_sqlite_value(Value value) {
    if (const auto* integer = value.if_int()) return *integer != 0;
    return std::unexpected(decode_error("INTEGER", value));
  }
};

template <std::floating_point F>
struct ColumnValue<F> {
  static Value to_sqlite_value(const F& value) { return Value(static_cast<double>(value)); }
  static DbResult<F> from_sqlite_value(Value value) {
    if (const auto* integer = value.if_int()) {
      return static_cast<F>(static_cast<double>(*integer));
    }
    if (const auto* real = value.if_real()) return static_cast<F>(*real);
    return std::unexpected(decode_error("REAL", value));
  }
};

template <>
struct ColumnValue<std::vector<std::uint8_t>> {
  static Value to_sqlite_value(const std::vector<std::uint8_t>& value) { return Value(value); }
  static DbResult<std::vector<std::uint8_t>> from_sqlite_value(Value value) {
    if (const auto* bytes = value.if_blob()) return *bytes;
    return std::unexpected(decode_error("BLOB", value));
  }
};

template <>
struct ColumnValue<std::string> {
  static Value to_sqlite_value(const std::string& value) { return Value(value); }
  static DbResult<std::string> from_sqlite_value(Value value) {
    if (const auto* text = value.if_text()) return *text;
    return std::unexpected(decode_error("TEXT", value));
  }
};

// A UUID is stored as a Blob of its 16 bytes, most significant first.
template <>
struct ColumnValue<vesk_model::Uuid> {
  static Value to_sqlite_value(const vesk_model::Uuid& value);
  static DbResult<vesk_model::Uuid> from_sqlite_value(Value value);
};

// One finding of the foreign-key check, in the order SQLite reports its fields.
struct ForeignKeyViolation {
  std::string table;
  std::optional<std::int64_t> rowid;
  std::string parent;
  std::int64_t fkid = 0;
  friend bool operator==(const ForeignKeyViolation&, const ForeignKeyViolation&) = default;
};

// "foreign key: {table} row {rowid} references missing {parent}", without the rowid when there
// is none.
std::string to_string(const ForeignKeyViolation& violation);

// A database key. Its bytes are overwritten with zeros whenever they are replaced or released,
// and its debug form never shows them.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { wipe(); }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  void wipe() noexcept;
  std::vector<std::uint8_t> bytes_;
};

// Always "Secret(…)".
std::string debug_string(const Secret& secret);

}  // namespace vesk_persistence

template <>
struct fmt::formatter<vesk_persistence::DbErrorKind> : fmt::formatter<std::string_view> {
  auto format(vesk_persistence::DbErrorKind kind, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesk_persistence::to_string(kind), ctx);
  }
};

template <>
struct fmt::formatter<vesk_persistence::DbError> : fmt::formatter<std::string_view> {
  auto format(const vesk_persistence::DbError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesk_persistence::to_string(error), ctx);
  }
};
