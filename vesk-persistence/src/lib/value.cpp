/*
 * Renders database errors, column values, violations and secrets as text, and moves values between
 * SQLite's storage classes and C++ types. The typed accessors and the Uuid codec report a wrong
 * storage class through decode_error, which embeds the debug form of the value found, so a change
 * to debug_string also changes error messages. Secret overwrites its bytes before it lets go of
 * them.
 */
#include <vesk_persistence/value.hpp>

#include <vesk_log/debug_text.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace vesk_persistence {

// "Unknown" is reached only by a value that none of the cases names; with no default label,
// compilers can warn here when a kind is added.
std::string_view to_string(DbErrorKind kind) {
  switch (kind) {
    case DbErrorKind::Closed:
      return "Closed";
    case DbErrorKind::Busy:
      return "Busy";
    case DbErrorKind::Cancelled:
      return "Cancelled";
    case DbErrorKind::Panicked:
      return "Panicked";
    case DbErrorKind::CommittedRefreshFailed:
      return "CommittedRefreshFailed";
    case DbErrorKind::Driver:
      return "Driver";
    case DbErrorKind::Schema:
      return "Schema";
    case DbErrorKind::BadKey:
      return "BadKey";
    case DbErrorKind::Decode:
      return "Decode";
    case DbErrorKind::Unsupported:
      return "Unsupported";
    case DbErrorKind::Deny:
      return "Deny";
  }
  return "Unknown";
}

std::string to_string(const DbError& error) {
  return fmt::format("{}: {}", to_string(error.kind), error.message);
}

// Unlike to_string, this quotes the message, so its limits stay visible in a log. The doubled
// braces are fmt escapes for single ones.
std::string debug_string(const DbError& error) {
  return fmt::format("DbError {{ kind: {}, message: {} }}", to_string(error.kind),
                     debug_quote(error.message));
}

std::string debug_quote(std::string_view text) {
  return vesk_log::debug_quoted(text);
}

std::string debug_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero must leave here: it is below the 1e-4 limit further down and would come out as "0e0".
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // The shortest round-tripping digits, in scientific form: [-]d[.ddd]e[+-]xx.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  // stoi accepts the explicit plus sign and the leading zero, so "+03" gives 3.
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const double magnitude = std::fabs(value);
  // Exponent form starts at 1e16 and below 1e-4: 1e16 prints as "1e16" and 0.00000015 as "1.5e-7",
  // while 0.0001 itself stays plain.
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exponent);
  }
  // Plain decimal: the point goes after digit number exponent + 1.
  std::string out = sign;
  // 0.0025 has digits "25" and exponent -3, so two zeros go between the point and the digits.
  if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // 1500 has digits "15" and exponent 3, so whole is 4 and two zeros pad it to "1500.0"; the
    // ".0" tells a real from an integer.
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      // 12.75 has digits "1275" and exponent 1, so the point goes after two digits.
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return out;
}

// Each case dereferences the accessor's pointer without a test, which relies on the tag just
// checked. Blob bytes print as decimal numbers, such as Blob([1, 255]).
std::string debug_string(const Value& value) {
  switch (value.tag()) {
    case Value::Tag::Null:
      return "Null";
    case Value::Tag::Int:
      return fmt::format("Int({})", *value.if_int());
    case Value::Tag::Real:
      return fmt::format("Real({})", debug_double(*value.if_real()));
    case Value::Tag::Text:
      return fmt::format("Text({})", debug_quote(*value.if_text()));
    case Value::Tag::Blob:
      return fmt::format("Blob([{}])", fmt::join(*value.if_blob(), ", "));
  }
  return "Null";
}

DbError decode_error(std::string_view expected, const Value& found) {
  return DbError(DbErrorKind::Decode,
                 fmt::format("expected {}, found {}", expected, debug_string(found)));
}

DbResult<std::int64_t> Value::as_int() const {
  if (const auto* integer = if_int()) return *integer;
  return std::unexpected(decode_error("INTEGER", *this));
}

// Integers are accepted too and widened, so those beyond 2^53 may be rounded. as_int does not
// accept a real in return.
DbResult<double> Value::as_real() const {
  if (const auto* real = if_real()) return *real;
  if (const auto* integer = if_int()) return static_cast<double>(*integer);
  return std::unexpected(decode_error("REAL", *this));
}

// The view points into this Value and must not outlive it; the same holds for the span from
// as_blob.
DbResult<std::string_view> Value::as_text() const {
  if (const auto* text = if_text()) return std::string_view(*text);
  return std::unexpected(decode_error("TEXT", *this));
}

DbResult<std::span<const std::uint8_t>> Value::as_blob() const {
  if (const auto* bytes = if_blob()) return std::span<const std::uint8_t>(*bytes);
  return std::unexpected(decode_error("BLOB", *this));
}

// Writes the high half first, each half from its top byte down, so SQLite's bytewise blob
// comparison orders ids by high and then low.
Value ColumnValue<vesk_model::Uuid>::to_sqlite_value(const vesk_model::Uuid& value) {
  Value::Bytes bytes(16);
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value.high >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(value.low >> (56 - 8 * i));
  }
  return Value(std::move(bytes));
}

DbResult<vesk_model::Uuid> ColumnValue<vesk_model::Uuid>::from_sqlite_value(Value value) {
  const auto* bytes = value.if_blob();
  if (!bytes) return std::unexpected(decode_error("BLOB", value));
  // The loop below reads indexes 0 to 15, so any other length has to be refused first.
  if (bytes->size() != 16) {
    return db_error(
        DbErrorKind::Decode,
        fmt::format("uuid: invalid length: expected 16 bytes, found {}", bytes->size()));
  }
  vesk_model::Uuid uuid;
  for (std::size_t i = 0; i < 8; ++i) {
    uuid.high = (uuid.high << 8) | (*bytes)[i];
    uuid.low = (uuid.low << 8) | (*bytes)[8 + i];
  }
  return uuid;
}

std::string to_string(const ForeignKeyViolation& violation) {
  if (violation.rowid) {
    return fmt::format("foreign key: {} row {} references missing {}", violation.table,
                       *violation.rowid, violation.parent);
  }
  return fmt::format("foreign key: {} row references missing {}", violation.table,
                     violation.parent);
}

// The old bytes are zeroed before the move replaces them, and the self-check keeps an object from
// wiping the bytes it is about to keep.
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

// Zeroing comes before clear(), which would set the size to 0 and leave the loop nothing to cover.
// Calling it again on an empty secret does nothing.
void Secret::wipe() noexcept {
  if (!bytes_.empty()) {
    // Through a volatile pointer so that the zeroing is not dropped as a dead store.
    volatile std::uint8_t* bytes = bytes_.data();
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes[i] = 0;
  }
  bytes_.clear();
}

// The parameter is unnamed because neither the bytes nor their count may reach the text.
std::string debug_string(const Secret&) {
  return "Secret(\u2026)";
}

}  // namespace vesk_persistence
