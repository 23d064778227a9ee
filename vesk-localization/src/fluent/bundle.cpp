// The Fluent resolver: message and term lookup, arguments, selectors with plural categories,
// function calls, cycle detection and the cap on expanded placeables.
#include <vesk_localization/fluent/bundle.hpp>

#include "../decimal/decimal_value.hpp"
#include "../lib/intl_memo.hpp"

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace vesk_localization::fluent {

// --- values ---

void FluentArgs::set(std::string name, FluentValue value) {
  // Names stay unique: setting a known name replaces the value in place and keeps its position, so
  // get() can stop at the first match.
  for (auto& [existing, stored] : entries_) {
    if (existing == name) {
      stored = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

// The result points into the stored entries, so it belongs to this object and a later set() may
// change what it refers to. A missing name gives null.
const FluentValue* FluentArgs::get(std::string_view name) const {
  for (const auto& [existing, stored] : entries_) {
    if (existing == name) return &stored;
  }
  return nullptr;
}

namespace {
std::uint32_t digit_count(double value) {
  if (!(value > 0)) return 0;  // negative and NaN
  if (value >= 1000) return 1000;
  return static_cast<std::uint32_t>(value);
}
}  // namespace

// Only options named in the call change; the others keep their current value. An option counts
// only when its value has the expected type, so a digit count given as text is ignored, as are
// unknown names.
void merge_number_options(NumberOptions& options, const FluentArgs& named) {
  for (const auto& [name, value] : named) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      if (name == "style") {
        // Text other than "percent" or "currency" selects the decimal style instead of leaving the
        // earlier one.
        options.style = *text == "percent"    ? NumberStyle::Percent
                        : *text == "currency" ? NumberStyle::Currency
                                              : NumberStyle::Decimal;
      } else if (name == "currency") {
        options.currency = *text;
      } else if (name == "currencyDisplay") {
        options.currency_display = *text;
      } else if (name == "useGrouping") {
        // Grouping is switched off only by the exact text "false"; other text switches it on.
        options.use_grouping = *text != "false";
      }
    } else if (const auto* number = std::get_if<FluentNumber>(&value)) {
      const std::uint32_t count = digit_count(number->value);
      if (name == "minimumIntegerDigits") {
        options.minimum_integer_digits = count;
      } else if (name == "minimumFractionDigits") {
        options.minimum_fraction_digits = count;
      } else if (name == "maximumFractionDigits") {
        options.maximum_fraction_digits = count;
      } else if (name == "minimumSignificantDigits") {
        options.minimum_significant_digits = count;
      } else if (name == "maximumSignificantDigits") {
        options.maximum_significant_digits = count;
      }
    }
  }
}

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// so 0.5 stays "0.5". That form is far shorter than 64 characters, so the error code is not looked
// at.
std::string plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// --- bundle ---

FluentBundle::FluentBundle(std::string locale) : locale_(std::move(locale)) {}
// Defined here, where intl_memo.hpp is included, because deleting the memo held by a smart pointer
// needs the complete IntlMemo type.
FluentBundle::~FluentBundle() = default;

// The first definition of an id wins. A duplicate adds an error and is skipped, while the
// remaining entries are still added. Messages and terms live in separate tables, so "brand" and
// "-brand" can exist side by side. Entries of other kinds are ignored.
std::vector<std::string> FluentBundle::add_resource(Resource resource) {
  std::vector<std::string> errors;
  for (auto& entry : resource.entries) {
    if (auto* message = std::get_if<Message>(&entry)) {
      if (messages_.contains(message->id)) {
        errors.push_back(
            fmt::format("Attempt to override an existing message: \"{}\"", message->id));
        continue;
      }
      // The id is copied before the message is moved, since the key must not be taken from an
      // object that has been moved from.
      std::string id = message->id;
      messages_.emplace(std::move(id), std::move(*message));
    } else if (auto* term = std::get_if<Term>(&entry)) {
      if (terms_.contains(term->id)) {
        errors.push_back(fmt::format("Attempt to override an existing term: \"-{}\"", term->id));
        continue;
      }
      std::string id = term->id;
      terms_.emplace(std::move(id), std::move(*term));
    }
  }
  return errors;
}

// An existing function is kept: emplace does not replace it, and the result is then false.
bool FluentBundle::add_function(std::string name, FluentFunction function) {
  return functions_.emplace(std::move(name), std::move(function)).second;
}

void FluentBundle::set_formatter(Formatter formatter) {
  formatter_ = std::move(formatter);
}

// The pointer refers to the entry inside the table, which stays owned by the bundle. Null means
// that the id is unknown.
const Message* FluentBundle::get_message(std::string_view id) const {
  const auto found = messages_.find(std::string(id));
  return found == messages_.end() ? nullptr : &found->second;
}

const Term* FluentBundle::get_term(std::string_view id) const {
  const auto found = terms_.find(std::string(id));
  return found == terms_.end() ? nullptr : &found->second;
}

// Marks the memo as taken for the lifetime of the lease. A second lease on the same bundle during
// that time is fatal, so code holding one must not start work that takes another. The memo is
// built on first use and kept for later leases, so what it holds can be reused.
FluentBundle::MemoLease::MemoLease(const FluentBundle& bundle) : bundle_(bundle) {
  if (bundle_.memo_in_use_) vesk::fatal("vesk-localization: bundle formatter memo already in use");
  bundle_.memo_in_use_ = true;
  if (!bundle_.memo_) bundle_.memo_ = std::make_unique<IntlMemo>(bundle_.locale_);
}
FluentBundle::MemoLease::~MemoLease() {
  bundle_.memo_in_use_ = false;
}
IntlMemo& FluentBundle::MemoLease::memo() const {
  return *bundle_.memo_;
}

// The custom formatter goes first and may decline by returning nothing; then the value's own type
// decides. Text is written as it is, numbers in their plain form without applying their options,
// and a FluentNone as its text in braces, such as "{$name}".
std::string FluentBundle::write_value(const FluentValue& value) const {
  if (formatter_) {
    if (auto text = with_memo([&](IntlMemo& memo) { return formatter_(value, memo); })) {
      return std::move(*text);
    }
  }
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, FluentNumber>) {
          return plain_number(v.value);
        } else if constexpr (std::is_same_v<T, CustomValue>) {
          return with_memo([&](IntlMemo& memo) { return v.get().as_string(memo); });
        } else if constexpr (std::is_same_v<T, FluentNone>) {
          return "{" + v.text + "}";
        } else {
          return std::string("{???}");
        }
      },
      value);
}

// --- resolver ---

namespace {
// Counts over one whole format call, including the patterns of referenced messages and terms, not
// per pattern.
constexpr int kMaxPlaceables = 100;
// These two Unicode characters enclose an inserted value, so that its writing direction does not
// reorder the text around it.
constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";

// Carries no data: it only unwinds from complex_pattern, however deep, to top(), which reads the
// count from placeables_.
struct TooManyPlaceables {};
}  // namespace

// Holds the state of a single format call: the placeable count, the patterns being expanded and
// the arguments of the current term. format_pattern makes a new object each time, so none of it
// carries over. Resolution recurses from complex_pattern through expression to a resolve overload,
// which may enter complex_pattern again.
class Resolver {
 public:
  Resolver(const FluentBundle& bundle, const FluentArgs* args, std::vector<std::string>* errors)
      : bundle_(bundle), args_(args), errors_(errors) {}

  std::string top(const Pattern& pattern) {
    try {
      FluentValue value = complex_pattern(pattern);
      if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
      return bundle_.write_value(value);
    } catch (const TooManyPlaceables&) {
      report(fmt::format("Too many placeables expanded: {}, max allowed is {}", placeables_,
                         kMaxPlaceables));
      return "{???}";
    }
  }

 private:
  void report(std::string message) {
    if (errors_) errors_->push_back(std::move(message));
  }

  FluentValue complex_pattern(const Pattern& pattern) {
    // dirty_ holds the patterns on the current path, not those seen earlier. A message may thus be
    // used twice in a row, but a pattern that reaches itself again gives a FluentNone.
    if (dirty_.contains(&pattern)) {
      report("Cyclic reference");
      return FluentNone{};
    }
    dirty_.insert(&pattern);
    std::string result;
    // A pattern made of one lone placeable gets no isolation marks, because there is no
    // neighbouring text to protect.
    const bool isolate = bundle_.use_isolating_ && pattern.elements.size() > 1;
    for (const auto& element : pattern.elements) {
      if (const auto* text = std::get_if<std::string>(&element)) {
        result += *text;
        continue;
      }
      // Counted before the expression is resolved, so the 101st placeable throws without being
      // evaluated.
      if (++placeables_ > kMaxPlaceables) {
        dirty_.erase(&pattern);
        throw TooManyPlaceables{};
      }
      if (isolate) result += kFirstStrongIsolate;
      FluentValue value = expression(*std::get<ExpressionBox>(element));
      if (auto* text = std::get_if<std::string>(&value)) {
        result += *text;
      } else {
        result += bundle_.write_value(value);
      }
      if (isolate) result += kPopDirectionalIsolate;
    }
    dirty_.erase(&pattern);
    return result;
  }

  FluentValue expression(const Expression& expr) {
    return std::visit([&](const auto& e) { return resolve(e); }, expr.kind);
  }

  FluentValue resolve(const StringLiteral& literal) { return literal.value; }

  static FluentNumber number_of(const NumberLiteral& literal) {
    FluentNumber number{literal.value, {}};
    // Keeps the fraction digits as written in the source: 1.0 has precision 1, which later counts
    // when its plural category is chosen.
    number.options.minimum_fraction_digits = literal.precision;
    return number;
  }
  FluentValue resolve(const NumberLiteral& literal) { return number_of(literal); }

  FluentValue resolve(const VariableReference& variable) {
    const FluentValue* value = nullptr;
    // Inside a term only the term's own arguments are visible. A missing one there is normal and
    // is not reported; outside a term it is an error.
    if (params_) {
      value = params_->get(variable.name);
      if (!value) return FluentNone{"$" + variable.name};
    } else {
      if (args_) value = args_->get(variable.name);
      if (!value) {
        report("Unknown variable: $" + variable.name);
        return FluentNone{"$" + variable.name};
      }
    }
    return *value;
  }

  FluentValue resolve(const MessageReference& reference) {
    const Message* message = bundle_.get_message(reference.id);
    if (!message) {
      report("Unknown message: " + reference.id);
      return FluentNone{reference.id};
    }
    if (reference.attribute) {
      for (const auto& attribute : message->attributes) {
        if (attribute.id == *reference.attribute) return complex_pattern(attribute.value);
      }
      report("Unknown attribute: " + *reference.attribute);
      return FluentNone{reference.id + "." + *reference.attribute};
    }
    if (message->value) return complex_pattern(*message->value);
    report("No value: " + reference.id);
    return FluentNone{reference.id};
  }

  FluentValue resolve(const TermReference& reference) {
    const std::string id = "-" + reference.id;
    const Term* term = bundle_.get_term(reference.id);
    if (!term) {
      report("Unknown term: " + id);
      return FluentNone{id};
    }
    const Pattern* pattern = &term->value;
    if (reference.attribute) {
      pattern = nullptr;
      for (const auto& attribute : term->attributes) {
        if (attribute.id == *reference.attribute) pattern = &attribute.value;
      }
      if (!pattern) {
        report("Unknown attribute: " + *reference.attribute);
        return FluentNone{id + "." + *reference.attribute};
      }
    }
    FluentArgs named;
    // A term takes only named arguments; positional ones are not evaluated. Without arguments,
    // params_ is still set, to an empty list, which hides the caller's variables.
    if (reference.arguments) named = named_arguments(*reference.arguments);
    // Terms see only their own named arguments; afterwards no local arguments remain set.
    params_ = std::move(named);
    FluentValue value = complex_pattern(*pattern);
    params_.reset();
    return value;
  }

  // Named arguments are literals by grammar, so building them needs neither variables nor error
  // reports.
  FluentArgs named_arguments(const CallArguments& arguments) {
    FluentArgs named;
    for (const auto& argument : arguments.named) {
      named.set(argument.name, std::visit(
                                   [](const auto& literal) -> FluentValue {
                                     using T = std::decay_t<decltype(literal)>;
                                     if constexpr (std::is_same_v<T, StringLiteral>) {
                                       return literal.value;
                                     } else {
                                       return number_of(literal);
                                     }
                                   },
                                   argument.value));
    }
    return named;
  }

  FluentValue resolve(const FunctionReference& reference) {
    const auto found = bundle_.functions_.find(reference.id);
    if (found == bundle_.functions_.end()) {
      report("Unknown function: " + reference.id + "()");
      return FluentNone{reference.id + "()"};
    }
    std::vector<FluentValue> positional;
    positional.reserve(reference.arguments.positional.size());
    for (const auto& argument : reference.arguments.positional) {
      // An argument that fails to resolve is still passed on, as a FluentNone, so the function has
      // to cope with that type.
      positional.push_back(expression(argument));
    }
    const FluentArgs named = named_arguments(reference.arguments);
    FluentValue result = found->second(positional, named);
    // A function signals bad input by returning FluentError. It is turned into a reported fallback
    // here and goes no further.
    if (std::holds_alternative<FluentError>(result)) {
      report("Invalid argument to " + reference.id + "()");
      return FluentNone{reference.id + "()"};
    }
    return result;
  }

  FluentValue resolve(const SelectExpression& select) {
    const FluentValue selector = expression(*select.selector);
    // An unresolved selector skips matching and goes directly to the default variant. Otherwise
    // the first matching variant in source order wins, so an exact number key placed after a
    // matching category is not reached.
    if (!std::holds_alternative<FluentNone>(selector)) {
      for (const auto& variant : select.variants) {
        if (matches(selector, variant.key)) return complex_pattern(variant.value);
      }
    }
    for (const auto& variant : select.variants) {
      if (variant.is_default) return complex_pattern(variant.value);
    }
    report("No default");
    return FluentNone{};
  }

  FluentValue resolve(const NestedPlaceable& placeable) {
    return expression(*placeable.expression);
  }

  // A named key equals a text selector literally, or a number's plural category. A numeric key
  // compares by value only, so [1] also matches 1.0, and it never matches the text "1".
  bool matches(const FluentValue& selector, const VariantKey& key) {
    if (const auto* name = std::get_if<std::string>(&key)) {
      if (const auto* text = std::get_if<std::string>(&selector)) return *text == *name;
      if (const auto* number = std::get_if<FluentNumber>(&selector)) {
        return plural_category(*number) == *name;
      }
      return false;
    }
    const auto& literal = std::get<NumberLiteral>(key);
    if (const auto* number = std::get_if<FluentNumber>(&selector)) {
      return number->value == literal.value;
    }
    return false;
  }

  // Plural rules depend on the visible digits, so the number is first brought to the form its
  // options ask for. For 1 with a minimum of one fraction digit, rounding at position -3, trimming
  // and padding give "1.0" with one fraction digit, which English treats as "other", not "one".
  std::string plural_category(const FluentNumber& number) {
    auto decimal = detail::DecimalValue::from_double(number.value);
    if (!decimal) return "other";
    const NumberOptions& o = number.options;
    if (o.minimum_significant_digits || o.maximum_significant_digits) {
      const int m = decimal->most_significant_position();
      if (o.maximum_significant_digits) {
        // Position of the last digit kept: 1234.5 has m = 3, so a maximum of two digits rounds at
        // position 2 and gives 1200. A count of 0 is taken as 1.
        decimal->round_at(m - std::max<int>(static_cast<int>(*o.maximum_significant_digits), 1) +
                          1);
      }
      if (o.minimum_significant_digits) {
        decimal->pad_to_position(
            m - std::max<int>(static_cast<int>(*o.minimum_significant_digits), 1) + 1);
      }
    } else {
      const int n = static_cast<int>(o.minimum_fraction_digits.value_or(0));
      const int x =
          o.maximum_fraction_digits ? static_cast<int>(*o.maximum_fraction_digits) : std::max(3, n);
      // Rounding comes before trimming, since it may leave zeros, and padding comes last, since
      // trimming would remove the zeros it adds.
      decimal->round_at(-std::min(x, 20));
      decimal->trim_fraction_zeros();
      decimal->pad_fraction(std::min(n, 20));
    }
    return bundle_.with_memo([&](IntlMemo& memo) {
      return memo.plural_category(decimal->to_string(), decimal->fraction_digits());
    });
  }

  const FluentBundle& bundle_;
  const FluentArgs* args_;
  std::vector<std::string>* errors_;
  std::optional<FluentArgs> params_;
  std::unordered_set<const Pattern*> dirty_;
  int placeables_ = 0;
};

std::string FluentBundle::format_pattern(const Pattern& pattern, const FluentArgs* args,
                                         std::vector<std::string>* errors) const {
  return Resolver(*this, args, errors).top(pattern);
}

}  // namespace vesk_localization::fluent
