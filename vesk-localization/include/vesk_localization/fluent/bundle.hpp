// A Fluent bundle: the messages and terms of one locale, its functions and number formatter,
// and the resolver that turns a pattern and arguments into text.
#pragma once

#include <vesk_localization/fluent/syntax.hpp>
#include <vesk_localization/fluent/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk_localization::fluent {

using FluentFunction =
    std::function<FluentValue(std::span<const FluentValue> positional, const FluentArgs& named)>;
// Writes a value placed into a message; nothing lets the resolver write it itself.
using Formatter = std::function<std::optional<std::string>(const FluentValue&, IntlMemo&)>;

class FluentBundle {
 public:
  // `locale` is the bundle's language identifier written as text ("en", "zh-Hant-TW"); plural
  // rules and formatters follow it.
  explicit FluentBundle(std::string locale);
  ~FluentBundle();
  FluentBundle(const FluentBundle&) = delete;
  FluentBundle& operator=(const FluentBundle&) = delete;

  const std::string& locale() const { return locale_; }

  // Adds the messages and terms of a parsed resource. An id already present keeps its first
  // definition; each such clash is returned as one error text.
  std::vector<std::string> add_resource(Resource resource);
  // Adds a function under `name`; false (and nothing changed) when the name is taken.
  bool add_function(std::string name, FluentFunction function);
  void set_formatter(Formatter formatter);
  // Whether placed values are wrapped in U+2068 and U+2069 (on by default).
  void set_use_isolating(bool use_isolating) { use_isolating_ = use_isolating; }

  const Message* get_message(std::string_view id) const;
  bool has_message(std::string_view id) const { return get_message(id) != nullptr; }

  // Resolves a pattern of one of this bundle's messages. Problems (unknown variables,
  // references or functions, cycles) are appended to `errors` when given and leave their
  // placeholder ("{$name}", "{id}", "{NAME()}", "{???}") in the text. A pattern that expands
  // more than 100 placeables resolves to "{???}" as a whole.
  std::string format_pattern(const Pattern& pattern, const FluentArgs* args,
                             std::vector<std::string>* errors = nullptr) const;

  // Runs `f` with the bundle's memo of formatters. Using the memo from inside `f` is a fatal
  // programming error.
  template <typename F>
  decltype(auto) with_memo(F&& f) const {
    MemoLease lease(*this);
    return std::forward<F>(f)(lease.memo());
  }

  // Writes one value as the resolver places it into a message (formatter first).
  std::string write_value(const FluentValue& value) const;

 private:
  friend class Resolver;
  class MemoLease {
   public:
    explicit MemoLease(const FluentBundle& bundle);
    ~MemoLease();
    MemoLease(const MemoLease&) = delete;
    MemoLease& operator=(const MemoLease&) = delete;
    IntlMemo& memo() const;

   private:
    const FluentBundle& bundle_;
  };

  const Term* get_term(std::string_view id) const;

  std::string locale_;
  std::unordered_map<std::string, Message> messages_;
  std::unordered_map<std::string, Term> terms_;
  std::unordered_map<std::string, FluentFunction> functions_;
  Formatter formatter_;
  bool use_isolating_ = true;
  mutable std::unique_ptr<IntlMemo> memo_;
  mutable bool memo_in_use_ = false;
};

}  // namespace vesk_localization::fluent
