// Values that Fluent messages are resolved with: texts, numbers with their formatting options,
// custom values (such as dates), and the placeholder of something that could not be resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_localization::fluent {

// The per-bundle memo of locale formatters; defined by the library, used only by reference.
class IntlMemo;

enum class NumberStyle : std::uint8_t { Decimal, Currency, Percent };

// The published options of a Fluent number.
struct NumberOptions {
  NumberStyle style = NumberStyle::Decimal;
  std::optional<std::string> currency;          // carried, not used by the formatter
  std::optional<std::string> currency_display;  // carried, not used by the formatter
  bool use_grouping = true;
  std::optional<std::uint32_t> minimum_integer_digits;
  std::optional<std::uint32_t> minimum_fraction_digits;
  std::optional<std::uint32_t> maximum_fraction_digits;
  std::optional<std::uint32_t> minimum_significant_digits;
  std::optional<std::uint32_t> maximum_significant_digits;

  friend bool operator==(const NumberOptions&, const NumberOptions&) = default;
};

struct FluentNumber {
  double value = 0;
  NumberOptions options;

  friend bool operator==(const FluentNumber&, const FluentNumber&) = default;
};

// A value of a kind the resolver does not know, written through its own functions.
class FluentType {
 public:
  virtual ~FluentType() = default;
  // The localised form, using the bundle's formatters.
  virtual std::string as_string(IntlMemo& memo) const = 0;
  // A form that needs no bundle.
  virtual std::string as_string_threadsafe() const = 0;
  virtual std::unique_ptr<FluentType> duplicate() const = 0;
  virtual bool equals(const FluentType& other) const = 0;
  // The debugging form.
  virtual std::string debug_string() const = 0;
};

// A copyable holder of a custom value (copies through `duplicate`).
class CustomValue {
 public:
  explicit CustomValue(std::unique_ptr<FluentType> value) : value_(std::move(value)) {}
  CustomValue(const CustomValue& other) : value_(other.value_->duplicate()) {}
  CustomValue(CustomValue&&) noexcept = default;
  CustomValue& operator=(const CustomValue& other) {
    if (this != &other) value_ = other.value_->duplicate();
    return *this;
  }
  CustomValue& operator=(CustomValue&&) noexcept = default;

  const FluentType& get() const { return *value_; }
  friend bool operator==(const CustomValue& a, const CustomValue& b) {
    return a.value_->equals(*b.value_);
  }

 private:
  std::unique_ptr<FluentType> value_;
};

// What could not be resolved; written as its text between "{" and "}".
struct FluentNone {
  std::string text = "???";
  friend bool operator==(const FluentNone&, const FluentNone&) = default;
};

// The error value a function returns for arguments it cannot use.
struct FluentError {
  friend bool operator==(const FluentError&, const FluentError&) = default;
};

using FluentValue = std::variant<std::string, FluentNumber, CustomValue, FluentNone, FluentError>;

// Named values: the arguments of a message or the named arguments of a call. Setting a name
// that is present replaces its value in place.
class FluentArgs {
 public:
  void set(std::string name, FluentValue value);
  const FluentValue* get(std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<std::string, FluentValue>> entries_;
};

// Merges named call arguments into number options by the published NUMBER rules: "style",
// "currency", "currencyDisplay" and "useGrouping" from texts, the digit counts from numbers
// (negative counts become 0, counts are capped at 1000); other names and kinds are ignored.
void merge_number_options(NumberOptions& options, const FluentArgs& named);

// The resolver's own writing of a number: the shortest decimal form that reads back as the same
// double ("1234.5", "1e+300"), or "NaN", "inf", "-inf".
std::string plain_number(double value);

}  // namespace vesk_localization::fluent
