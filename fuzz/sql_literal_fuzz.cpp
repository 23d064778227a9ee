// Every value's SQL literal reads back as the same value through SELECT (NaN and the infinities
// are refused), and `quoted_name` undoes `ident` for any text.
#include <vesk_persistence/sql.hpp>
#include <vesk_persistence/sqlite_driver.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vp = vesk_persistence;

namespace {

// Text from any bytes. A NUL cannot stand inside an SQL text literal at all (SQLite ends the
// token there and refuses the statement), so NULs are dropped; other bytes stay, well-formed or
// not, and the literal must read back as the same text as the value bound as a parameter.
std::string text_of(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

std::uint64_t bits_of(std::string_view bytes) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) {
    bits |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return bits;
}

// SQLite before 3.43 does not always round text to the nearest double (some values come back one
// unit in the last place off). The literal itself must read back exactly by the C library's
// correctly rounded conversion; what SQLite makes of it may be one step away.
bool same_real(double expected, double read, const std::string& literal) {
  if (std::strtod(literal.c_str(), nullptr) != expected) return false;
  return read == expected || std::nextafter(expected, read) == read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto conn = vp::Sqlite{}.open();
  if (!conn) std::abort();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Identifiers: any bytes at all.
  if (vp::quoted_name(vp::ident(input)) != std::string(input)) std::abort();

  if (input.empty()) return 0;
  const std::string_view payload = input.substr(1);
  vp::Value value;
  switch (static_cast<unsigned char>(input[0]) % 5) {
    case 0:
      break;
    case 1:
      value = vp::Value(static_cast<std::int64_t>(bits_of(payload)));
      break;
    case 2: {
      const std::uint64_t bits = bits_of(payload);
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      value = vp::Value(real);
      break;
    }
    case 3:
      value = vp::Value(text_of(payload));
      break;
    case 4:
      value = vp::Value(vp::Value::Bytes(payload.begin(), payload.end()));
      break;
  }
  const auto literal = vp::sql_literal(value);
  if (const double* real = value.if_real(); real && !std::isfinite(*real)) {
    if (literal || literal.error().kind != vp::DbErrorKind::Schema) std::abort();
    return 0;
  }
  if (!literal) std::abort();
  vp::Value read;
  int rows = 0;
  const auto done = conn->query("SELECT " + *literal, {}, [&](const vp::Row& row) {
    read = row.get(0);
    ++rows;
  });
  if (!done || rows != 1) std::abort();
  if (const double* real = value.if_real()) {
    const double* back = read.if_real();
    if (!back || !same_real(*real, *back, *literal)) std::abort();
    return 0;
  }
  if (const std::string* text = value.if_text()) {
    const std::string* back = read.if_text();
    if (!back) std::abort();
    vp::Value bound;
    (void)conn->query("SELECT ?", {value}, [&](const vp::Row& row) { bound = row.get(0); });
    if (*back != *bound.if_text()) std::abort();
    return 0;
  }
  if (!(read == value)) std::abort();
  return 0;
}
