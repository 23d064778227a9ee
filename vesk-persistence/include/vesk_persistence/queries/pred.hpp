// Query predicates: a tree of conditions on the columns of one model's table, evaluated here in
// memory with SQL's three-valued logic and compiled to SQL in fetch.hpp. Predicates are plain
// values: they own their texts and lists and are copied deeply.
//
// `Pred::sql` splices its text into the statement as written: it is for SQL that developers
// write. Text from users enters a predicate only as a parameter (the values of the other nodes)
// or through `FtsRef::search`.
#pragma once

#include <vesk_persistence/value.hpp>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_persistence::queries {

struct Pred;

// A deep-copying owner of one child predicate.
class PredBox {
 public:
  explicit PredBox(Pred pred);
  PredBox(const PredBox& other);
  PredBox(PredBox&&) noexcept = default;
  PredBox& operator=(const PredBox& other);
  PredBox& operator=(PredBox&&) noexcept = default;
  ~PredBox();
  const Pred& operator*() const { return *pred_; }
  const Pred* operator->() const { return pred_.get(); }

 private:
  std::unique_ptr<Pred> pred_;
};

enum class Truth : std::uint8_t { False = 0, True = 1, Unknown = 2 };

struct Quantifier {
  enum class Kind : std::uint8_t { Any, All, None, Empty, AtLeast };
  Kind kind = Kind::Any;
  std::uint64_t count = 0;  // AtLeast only
  static Quantifier any() { return {Kind::Any, 0}; }
  static Quantifier all() { return {Kind::All, 0}; }
  static Quantifier none() { return {Kind::None, 0}; }
  static Quantifier empty() { return {Kind::Empty, 0}; }
  static Quantifier at_least(std::uint64_t n) { return {Kind::AtLeast, n}; }
};

// The node shapes. Column, model and relation names are static texts.
struct All {};
template <int Tag>
struct Comparison {
  Value value;
  std::string_view column;
};
using Eq = Comparison<1>;
using Ne = Comparison<2>;
using Lt = Comparison<3>;
using Le = Comparison<4>;
using Gt = Comparison<5>;
using Ge = Comparison<6>;
template <int Tag>
struct TextTest {
  std::string pattern;
  std::string_view column;
};
using Contains = TextTest<7>;
using ContainsFold = TextTest<8>;
using StartsWith = TextTest<9>;
using StartsWithFold = TextTest<10>;
struct Between {
  Value low;
  Value high;
  std::string_view column;
};
template <int Tag>
struct Membership {
  std::vector<Value> values;  // sorted by compare_values
  std::string_view column;
};
using In = Membership<12>;
using NotIn = Membership<13>;
struct Keys {
  std::vector<std::uint64_t> keys;  // sorted ascending
};
struct Related {
  Quantifier quantifier;
  std::string_view model;
  std::string_view relation;
  std::string_view target;
  PredBox pred;
};
struct And {
  PredBox left;
  PredBox right;
};
struct Or {
  PredBox left;
  PredBox right;
};
struct Not {
  PredBox inner;
};
struct Sql {
  std::string sql;
  std::vector<Value> params;
};
struct Matches {
  std::string query;
  std::vector<std::string_view> columns;
};
struct Within {
  std::string_view lat;
  std::string_view lon;
  double lat_min = 0;
  double lat_max = 0;
  double lon_min = 0;
  double lon_max = 0;
};

// What a row held in memory gives for a column; none when it has no such column.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual std::optional<Value> col(std::string_view name) const = 0;
};

// A row of a fallback query: the key first, then one value per name of `columns`.
class FallbackRow final : public RowView {
 public:
  FallbackRow(std::span<const std::string_view> columns, std::span<const Value> values)
      : columns_(columns), values_(values) {}
  std::optional<Value> col(std::string_view name) const override;

 private:
  std::span<const std::string_view> columns_;
  std::span<const Value> values_;
};

// One relation a predicate reaches through, with the target columns its inner predicate reads.
struct RelatedDep {
  std::vector<std::string_view> columns;
  std::string_view model;
  std::string_view relation;
  std::string_view target;
  friend bool operator==(const RelatedDep&, const RelatedDep&) = default;
};

struct Pred {
  using Node =
      std::variant<All, Eq, Ne, Lt, Le, Gt, Ge, Contains, ContainsFold, StartsWith, StartsWithFold,
                   Between, In, NotIn, Keys, Related, And, Or, Not, Sql, Matches, Within>;
  Node node;

  Pred() : node(All{}) {}
  template <typename N>
  requires std::constructible_from<Node, N> Pred(N n) : node(std::move(n)) {}

  // Builders. `in` and `not_in` sort their values, `keys` its keys.
  static Pred all() { return Pred(All{}); }
  static Pred eq(std::string_view column, Value value) { return Eq{std::move(value), column}; }
  static Pred ne(std::string_view column, Value value) { return Ne{std::move(value), column}; }
  static Pred lt(std::string_view column, Value value) { return Lt{std::move(value), column}; }
  static Pred le(std::string_view column, Value value) { return Le{std::move(value), column}; }
  static Pred gt(std::string_view column, Value value) { return Gt{std::move(value), column}; }
  static Pred ge(std::string_view column, Value value) { return Ge{std::move(value), column}; }
  static Pred contains(std::string_view column, std::string pattern) {
    return Contains{std::move(pattern), column};
  }
  static Pred contains_fold(std::string_view column, std::string pattern) {
    return ContainsFold{std::move(pattern), column};
  }
  static Pred starts_with(std::string_view column, std::string pattern) {
    return StartsWith{std::move(pattern), column};
  }
  static Pred starts_with_fold(std::string_view column, std::string pattern) {
    return StartsWithFold{std::move(pattern), column};
  }
  static Pred between(std::string_view column, Value low, Value high) {
    return Between{std::move(low), std::move(high), column};
  }
  static Pred in(std::string_view column, std::vector<Value> values);
  static Pred not_in(std::string_view column, std::vector<Value> values);
  static Pred keys(std::vector<std::uint64_t> keys);
  static Pred related(Quantifier quantifier, std::string_view model, std::string_view relation,
                      std::string_view target, Pred inner) {
    return Related{quantifier, model, relation, target, PredBox(std::move(inner))};
  }
  // SQL written by developers, spliced as is; values go in `params`.
  static Pred sql(std::string text, std::vector<Value> params = {}) {
    return Sql{std::move(text), std::move(params)};
  }
  static Pred within(std::string_view lat, std::string_view lon, double lat_min, double lat_max,
                     double lon_min, double lon_max) {
    return Within{lat, lon, lat_min, lat_max, lon_min, lon_max};
  }

  Truth eval3(std::uint64_t key, const RowView& row) const;
  bool eval(std::uint64_t key, const RowView& row) const { return eval3(key, row) == Truth::True; }

  bool contains_raw() const;
  bool contains_fold() const;
  bool contains_related() const;
  // A Matches node reachable through And, Or and Not (not inside Related).
  bool contains_matches() const;
  void columns(std::vector<std::string_view>& out) const;
  void related_deps(std::vector<RelatedDep>& out) const;
};

Pred operator&(Pred a, Pred b);
Pred operator|(Pred a, Pred b);
Pred operator!(Pred a);

// Appends the conjuncts of the tree.
void split_and(const Pred& pred, std::vector<const Pred*>& out);
// The query of the first Matches node through And, Or and Not.
std::optional<std::string> find_match_query(const Pred& pred);

// The total order of values: NULL < numbers < text < blobs; numbers by the IEEE total order.
std::strong_ordering compare_values(const Value& a, const Value& b);
// Exact membership in a list sorted by compare_values (Int 1 is not in [1.0]).
bool in_set(std::span<const Value> values, const Value& value);

}  // namespace vesk_persistence::queries
