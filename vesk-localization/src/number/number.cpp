// Number entry: writing through the decimal and percent formatting, reading with conventions
// learnt from formatting known numbers in the locale.
#include <vesk_localization/decimal.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/number.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vesk_localization::number {
namespace {

// Writes numbers in a locale's form and reads typed ones back. parse_in learns the locale's digits
// and separators by formatting known numbers, rewrites the input as plain ASCII decimal text and
// converts that. For grouped input it also formats the integer part again and compares where the
// separators sit. Text is handled as code points, so a digit or separator outside ASCII is still
// one element.
std::u32string decode(std::string_view text) {
  std::u32string out;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Ill-formed bytes become U+FFFD, which is neither digit nor separator, so parse_in refuses
    // the input instead of skipping them.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// Directional marks can surround signs and digits in right-to-left text; they carry no numeric
// meaning, so reading ignores them.
bool is_bidi_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x2066 && c <= 0x2069);
}

bool is_white(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::u32string without_marks(std::string_view text) {
  std::u32string out = decode(text);
  std::erase_if(out, is_bidi_mark);
  return out;
}

void trim(std::u32string& text) {
  while (!text.empty() && is_white(text.back())) text.pop_back();
  const auto first = std::find_if_not(text.begin(), text.end(), is_white);
  text.erase(text.begin(), first);
}

struct Conventions {
  std::array<char32_t, 10> digits{};
  std::optional<char32_t> decimal;
  std::optional<char32_t> grouping;

  std::optional<int> digit_value(char32_t c) const {
    // ASCII digits are accepted in each locale beside its own digits.
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    for (int i = 0; i < 10; ++i) {
      if (digits[static_cast<std::size_t>(i)] == c) return i;
    }
    return std::nullopt;
  }
};

// Returns the first character that is neither a directional mark nor a known digit, which in a
// formatted number is the separator: "1,1" gives ','. The digits must already be filled in.
std::optional<char32_t> first_other(const std::u32string& text, const Conventions& known) {
  for (char32_t c : text) {
    if (is_bidi_mark(c)) continue;
    if (std::find(known.digits.begin(), known.digits.end(), c) != known.digits.end()) continue;
    return c;
  }
  return std::nullopt;
}

Conventions learn(std::string_view locale) {
  Conventions conventions;
  // The digits come first because first_other relies on them to tell a separator from a digit.
  for (int i = 0; i < 10; ++i) {
    const std::u32string text = decode(decimal::format_decimal_in(locale, 0, i));
    const auto found = std::find_if_not(text.begin(), text.end(), is_bidi_mark);
    conventions.digits[static_cast<std::size_t>(i)] = found == text.end() ? U'0' : *found;
  }
  conventions.decimal =
      first_other(decode(decimal::format_decimal_in(locale, 1, 1.1)), conventions);
  // Nine digits are long enough to bring out grouping, as in "123.456.789". A locale that writes
  // them without a separator leaves grouping empty.
  conventions.grouping =
      first_other(decode(decimal::format_decimal_in(locale, 0, 123456789)), conventions);
  return conventions;
}

std::optional<double> to_double(const std::string& normalized) {
  // The text must not be empty, since front() is read; callers check this. A leading point gets a
  // zero, so ".5" is read as "0.5".
  const std::string text = normalized.front() == '.' ? "0" + normalized : normalized;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, and a value beyond the range of a double counts as a failure.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string NumberFormat::format_in(std::string_view locale, double number) const {
  return percent ? decimal::format_percent_in(locale, fraction_digits, number)
                 : decimal::format_decimal_in(locale, fraction_digits, number);
}

std::string NumberFormat::format(double number) const {
  return format_in(locale().get(), number);
}

std::optional<double> NumberFormat::parse(std::string_view text) const {
  return parse_in(locale().get(), text);
}

std::optional<double> NumberFormat::parse_in(std::string_view locale,
                                             std::string_view input) const {
  const Conventions conventions = learn(locale);
  if (!conventions.decimal) return std::nullopt;
  std::u32string text = without_marks(input);
  trim(text);
  if (percent) {
    if (text.empty()) return std::nullopt;
    const auto is_percent = [](char32_t c) { return c == U'%' || c == U'\u066A'; };
    // One percent sign is taken from either end and may be absent. The second trim then removes
    // the space left by "12 %".
    if (is_percent(text.front())) {
      text.erase(text.begin());
    } else if (is_percent(text.back())) {
      text.pop_back();
    }
    trim(text);
  }
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::size_t i = 0;
  // The typographic minus U+2212 counts as well as the hyphen. The percent sign has gone by now,
  // so "%-5" is read but "-%5" is refused.
  if (text[0] == U'-' || text[0] == U'\u2212') {
    negative = true;
    i = 1;
  } else if (text[0] == U'+') {
    i = 1;
  }
  if (i == text.size()) return std::nullopt;

  // Where the locale groups with a kind of space, such as a no-break space, the ordinary space a
  // user types is accepted too.
  const bool white_grouping = conventions.grouping && is_white(*conventions.grouping);
  std::string normalized;
  // Holds the integer digits with a comma for each separator, while normalized has digits and
  // point alone: English "1,234.5" gives "1,234" here and "1234.5" there.
  std::string pattern;
  bool in_fraction = false;
  bool grouped = false;
  for (; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (const auto digit = conventions.digit_value(c)) {
      normalized += static_cast<char>('0' + *digit);
      if (!in_fraction) pattern += static_cast<char>('0' + *digit);
      continue;
    }
    if (c == *conventions.decimal && !in_fraction) {
      normalized += '.';
      in_fraction = true;
      continue;
    }
    const bool is_grouping =
        conventions.grouping && (c == *conventions.grouping || (white_grouping && is_white(c)));
    if (is_grouping && !in_fraction) {
      pattern += ',';
      grouped = true;
      continue;
    }
    return std::nullopt;
  }
  // Refuses input without digits and input that ends in the decimal separator, such as "5."; ".5"
  // passes.
  if (normalized.empty() || normalized.back() == '.') return std::nullopt;
  auto value = to_double(normalized);
  if (!value) return std::nullopt;

  if (grouped) {
    const std::string integer_part = normalized.substr(0, normalized.find('.'));
    const auto integer = integer_part.empty() ? std::optional<double>(0) : to_double(integer_part);
    if (!integer) return std::nullopt;
    // Compare where the separators sit (digits as "0"), so that integers beyond a double's
    // precision are checked as exactly as short ones.
    std::string expected;
    for (char32_t c : without_marks(decimal::format_decimal_in(locale, 0, *integer))) {
      // Reduces the locale's own grouping to a shape: 1234 in English gives "0,000". Typed "12,34"
      // has the shape "00,00" and is refused, as is "01,234" for its extra leading zero.
      expected += conventions.digit_value(c) ? '0' : ',';
    }
    std::string typed = pattern;
    std::replace_if(
        typed.begin(), typed.end(), [](char c) { return c != ','; }, '0');
    if (expected != typed) return std::nullopt;
  }
  double result = negative ? -*value : *value;
  // A typed "12.5%" yields 0.125.
  if (percent) result /= 100;
  return result;
}

}  // namespace vesk_localization::number
