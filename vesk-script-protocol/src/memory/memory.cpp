// Size texts: a decimal number with an optional fraction, then an optional unit. The arithmetic
// runs in 128 bits so that a fraction times a large unit stays exact; any overflow refuses.
#include <array>
#include <cstdint>
#include <string_view>

#include "vesk_script_protocol/memory.hpp"

namespace vesk_script_protocol::memory {

namespace {

using U128 = unsigned __int128;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only, so the result doesn't depend on the locale.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Unit {
  std::string_view name;
  std::uint64_t bytes;
};

// One-letter units are decimal, so 1k is 1000, and only the forms with an i count in powers of
// 1024. The empty name makes a bare number a byte count.
constexpr std::array<Unit, 14> kUnits{{
    {"", 1},
    {"b", 1},
    {"k", 1000},
    {"kb", 1000},
    {"m", 1000000},
    {"mb", 1000000},
    {"g", 1000000000},
    {"gb", 1000000000},
    {"t", 1000000000000},
    {"tb", 1000000000000},
    {"kib", 1024},
    {"mib", 1048576},
    {"gib", 1073741824},
    {"tib", 1099511627776},
}};

// 10 to the 38th is the largest power of ten that fits in 128 bits, so the scale in parse can't
// overflow.
constexpr std::size_t kMaxFractionDigits = 38;

}  // namespace

// Reads the digits of both parts as one integer, multiplies by the unit, then divides by ten for
// each fraction digit: 1.5kb becomes 15, then 15000, then 1500.
std::optional<std::uint64_t> parse(std::string_view text) {
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  std::string_view number = text.substr(0, end);
  std::string_view unit_text = trim(text.substr(end));

  std::optional<std::uint64_t> unit;
  for (const auto& candidate : kUnits) {
    if (same_ignoring_case(candidate.name, unit_text)) {
      unit = candidate.bytes;
      break;
    }
  }
  if (!unit) return std::nullopt;

  std::size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  // A number needs digits before the point and, if there is a point, after it: .5kb, 5. and an
  // empty text are refused.
  if (whole.empty()) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  if (fraction.find('.') != std::string_view::npos) return std::nullopt;
  if (fraction.size() > kMaxFractionDigits) return std::nullopt;

  const U128 max = ~U128(0);
  U128 value = 0;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      auto digit = static_cast<unsigned>(c - '0');
      // Asks before multiplying whether value * 10 + digit still fits, since unsigned overflow
      // would wrap without a sign.
      if (value > (max - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  if (value > max / *unit) return std::nullopt;
  value *= *unit;
  U128 scale = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  // Only whole bytes are accepted: 0.5kb gives 5000 / 10 = 500, while 0.5b leaves a remainder of
  // 5.
  if (value % scale != 0) return std::nullopt;
  value /= scale;
  // 16777216tib is exactly 2^64 and is refused; 16777215tib passes.
  if (value > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace vesk_script_protocol::memory
