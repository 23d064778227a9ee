/*
 * Builds predicate trees over row values and evaluates them in memory with three-valued logic.
 * Leaves test row columns through read, compare_values and exactly_equal, while And, Or and Not
 * hold their children in PredBox and combine the Truth results. The factories sort the lists of
 * In, NotIn and Keys because evaluation searches them by bisection, so a node built any other way
 * has to keep that order. The remaining walks need no row: they report node kinds, gather columns
 * and related dependencies, split conjunctions and pick out a match query.
 */
#include <vesk_persistence/queries/pred.hpp>

#include "../lib/unicode_lower.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vesk_persistence::queries {

PredBox::PredBox(Pred pred) : pred_(std::make_unique<Pred>(std::move(pred))) {}
// Copies the whole subtree, so two boxes never share a Pred. The source has to hold one, since it
// is dereferenced here.
PredBox::PredBox(const PredBox& other) : pred_(std::make_unique<Pred>(*other.pred_)) {}
PredBox& PredBox::operator=(const PredBox& other) {
  // The copy is complete before the old tree is destroyed, so assigning from a box nested inside
  // this one's own tree works.
  if (this != &other) pred_ = std::make_unique<Pred>(*other.pred_);
  return *this;
}
// Defaulted here rather than inline because unique_ptr needs Pred to be a complete type when it
// deletes it.
PredBox::~PredBox() = default;

namespace {

// Merges several lambdas into one callable whose overloads std::visit picks by node type; a
// generic lambda among them catches the types without an exact match.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Ranks values for compare_values: NULL, then numbers, then text, then blobs. Int and Real share a
// class, so 2 and 2.5 are ordered by amount and not by type.
int value_class(const Value& value) {
  switch (value.tag()) {
    case Value::Tag::Null:
      return 0;
    case Value::Tag::Int:
    case Value::Tag::Real:
      return 1;
    case Value::Tag::Text:
      return 2;
    case Value::Tag::Blob:
      return 3;
  }
  return 0;
}

// The IEEE total order of doubles as a signed integer key.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  // Raw bits of negative doubles grow as the number moves away from zero, so flipping all but the
  // sign bit reverses their order. For -0.0 only the sign bit is set, which gives -1, just below
  // the 0 of +0.0.
  if (bits < 0) bits ^= 0x7FFFFFFFFFFFFFFF;
  return bits;
}

// The value must be an Int or a Real, since whatever is not an Int is dereferenced as a Real.
// Integers beyond 2^53 may be rounded.
double as_double(const Value& value) {
  if (const auto* integer = value.if_int()) return static_cast<double>(*integer);
  return *value.if_real();
}

template <typename Bytes>
std::strong_ordering compare_bytes(const Bytes& a, const Bytes& b) {
  const std::size_t n = std::min(a.size(), b.size());
  // With nothing to compare memcmp is skipped, because an empty buffer may have a null data
  // pointer, which memcmp does not accept.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  // On a shared prefix the shorter one sorts first, so "ab" comes before "abc".
  return a.size() <=> b.size();
}

// Stricter than compare_values: Int 1 and Real 1.0 tie in the ordering but are unequal here
// because their tags differ.
bool exactly_equal(const Value& a, const Value& b) {
  if (a.tag() != b.tag()) return false;
  return a == b;
}

Truth negate(Truth t) {
  if (t == Truth::Unknown) return t;
  return t == Truth::True ? Truth::False : Truth::True;
}

Truth truth(bool b) {
  return b ? Truth::True : Truth::False;
}

// False outranks Unknown, since no value of the other side could make the conjunction true.
Truth and3(Truth a, Truth b) {
  if (a == Truth::False || b == Truth::False) return Truth::False;
  if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
  return Truth::True;
}

// Mirror of and3: one True settles the result even when the other side is Unknown.
Truth or3(Truth a, Truth b) {
  if (a == Truth::True || b == Truth::True) return Truth::True;
  if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
  return Truth::False;
}

// The column's value, none for a missing column or NULL.
std::optional<Value> read(const RowView& row, std::string_view column) {
  auto value = row.col(column);
  if (!value || value->is_null()) return std::nullopt;
  return value;
}

// Falls back to the text unchanged when unicode_lower gives no result, so a caller always has a
// string to compare.
std::string lower(std::string_view text) {
  auto out = detail::unicode_lower(text);
  return out ? std::move(*out) : std::string(text);
}

// Gives Unknown for a missing or NULL column and also for a value that is not text, so negating
// the test does not select such rows. An empty pattern matches any text.
Truth text_test(const RowView& row, std::string_view column, const std::string& pattern, bool fold,
                bool prefix) {
  const auto value = read(row, column);
  if (!value) return Truth::Unknown;
  const auto* text = value->if_text();
  if (!text) return Truth::Unknown;
  if (!fold) {
    return truth(prefix ? text->starts_with(pattern) : text->find(pattern) != std::string::npos);
  }
  // Both sides go through the same lowering, and the pattern is lowered again on each call.
  const std::string haystack = lower(*text);
  const std::string needle = lower(pattern);
  return truth(prefix ? haystack.starts_with(needle) : haystack.find(needle) != std::string::npos);
}

Truth coordinate(const RowView& row, std::string_view column, double low, double high) {
  const auto value = read(row, column);
  if (!value) return Truth::Unknown;
  // A value that is present but not a number is False, not Unknown, so a Not around the test turns
  // it True.
  if (!value->if_int() && !value->if_real()) return Truth::False;
  const double v = as_double(*value);
  return truth(low <= v && v <= high);
}

std::vector<Value> sorted(std::vector<Value> values) {
  std::stable_sort(values.begin(), values.end(),
                   [](const Value& a, const Value& b) { return compare_values(a, b) < 0; });
  return values;
}

// Keeps first-seen order and drops repeats. Only the view is stored, so the text behind it must
// outlive the list.
void add_column(std::vector<std::string_view>& out, std::string_view column) {
  if (std::find(out.begin(), out.end(), column) == out.end()) out.push_back(column);
}

}  // namespace

// Total ordering used by the range tests and the sorted lists: the class decides first, the
// content only within a class.
std::strong_ordering compare_values(const Value& a, const Value& b) {
  const int ca = value_class(a);
  const int cb = value_class(b);
  if (ca != cb) return ca <=> cb;
  switch (ca) {
    case 0:
      return std::strong_ordering::equal;
    case 1:
      // Two integers are compared as integers, because 9007199254740993 and 9007199254740992 would
      // become the same double.
      if (a.if_int() && b.if_int()) return *a.if_int() <=> *b.if_int();
      return total_order_key(as_double(a)) <=> total_order_key(as_double(b));
    case 2:
      return compare_bytes(*a.if_text(), *b.if_text());
    default:
      return compare_bytes(*a.if_blob(), *b.if_blob());
  }
}

// Expects values sorted by compare_values; on other input the bisection may miss a member. An
// empty span yields false.
bool in_set(std::span<const Value> values, const Value& value) {
  auto at = std::partition_point(values.begin(), values.end(), [&](const Value& element) {
    return compare_values(element, value) < 0;
  });
  // Several elements can tie with the value yet differ in type. Looking for Int 1 in [Real 1.0,
  // Int 1], the bisection lands on the Real, which is not exactly equal, and the next step finds
  // the Int.
  for (; at != values.end() && compare_values(*at, value) == 0; ++at) {
    if (exactly_equal(*at, value)) return true;
  }
  return false;
}

std::optional<Value> FallbackRow::col(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] != name) continue;
    // Values are offset by one against the column names: column 0 reads values_[1]. With three
    // columns and three values the last column has no entry and reads as absent.
    if (i + 1 >= values_.size()) return std::nullopt;
    return values_[i + 1];
  }
  return std::nullopt;
}

Pred Pred::in(std::string_view column, std::vector<Value> values) {
  return In{sorted(std::move(values)), column};
}

Pred Pred::not_in(std::string_view column, std::vector<Value> values) {
  return NotIn{sorted(std::move(values)), column};
}

// Sorted numerically for the binary search in eval3.
Pred Pred::keys(std::vector<std::uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  return Keys{std::move(keys)};
}

// Walks the tree recursively and evaluates both sides of And and Or. Related, Sql and Matches give
// True whatever the row holds, so a Not directly around one gives False; the contains_ methods
// tell whether a tree has such nodes.
Truth Pred::eval3(std::uint64_t key, const RowView& row) const {
  return std::visit(
      Overload{
          [](const All&) { return Truth::True; },
          [](const Related&) { return Truth::True; },
          [](const Sql&) { return Truth::True; },
          [](const Matches&) { return Truth::True; },
          [&](const Eq& p) {
            const auto value = read(row, p.column);
            // Comparing with NULL acts as an "is null" test and never yields Unknown; a missing
            // column counts as NULL too.
            if (p.value.is_null()) return truth(!value);
            if (!value) return Truth::Unknown;
            return truth(exactly_equal(*value, p.value));
          },
          [&](const Ne& p) {
            const auto value = read(row, p.column);
            // The counterpart of Eq: against NULL it is True exactly when the column holds
            // something.
            if (p.value.is_null()) return truth(value.has_value());
            if (!value) return Truth::Unknown;
            return truth(!exactly_equal(*value, p.value));
          },
          [&](const Lt& p) {
            const auto value = read(row, p.column);
            return value ? truth(compare_values(*value, p.value) < 0) : Truth::Unknown;
          },
          [&](const Le& p) {
            const auto value = read(row, p.column);
            return value ? truth(compare_values(*value, p.value) <= 0) : Truth::Unknown;
          },
          [&](const Gt& p) {
            const auto value = read(row, p.column);
            return value ? truth(compare_values(*value, p.value) > 0) : Truth::Unknown;
          },
          [&](const Ge& p) {
            const auto value = read(row, p.column);
            return value ? truth(compare_values(*value, p.value) >= 0) : Truth::Unknown;
          },
          [&](const Contains& p) { return text_test(row, p.column, p.pattern, false, false); },
          [&](const ContainsFold& p) { return text_test(row, p.column, p.pattern, true, false); },
          [&](const StartsWith& p) { return text_test(row, p.column, p.pattern, false, true); },
          [&](const StartsWithFold& p) { return text_test(row, p.column, p.pattern, true, true); },
          [&](const Between& p) {
            const auto value = read(row, p.column);
            if (!value) return Truth::Unknown;
            // Both ends are included, and low greater than high matches nothing. The comparison
            // goes by order, so Int 1 lies between Real 1.0 and Real 1.0.
            return truth(compare_values(*value, p.low) >= 0 && compare_values(*value, p.high) <= 0);
          },
          [&](const In& p) {
            const auto value = read(row, p.column);
            return value ? truth(in_set(p.values, *value)) : Truth::Unknown;
          },
          [&](const NotIn& p) {
            const auto value = read(row, p.column);
            return value ? truth(!in_set(p.values, *value)) : Truth::Unknown;
          },
          [&](const Keys& p) {
            return truth(!p.keys.empty() && std::binary_search(p.keys.begin(), p.keys.end(), key));
          },
          [&](const Within& p) {
            // A latitude outside its range gives False even when the longitude is NULL, because
            // and3 lets False win over Unknown.
            return and3(coordinate(row, p.lat, p.lat_min, p.lat_max),
                        coordinate(row, p.lon, p.lon_min, p.lon_max));
          },
          [&](const And& p) { return and3(p.left->eval3(key, row), p.right->eval3(key, row)); },
          [&](const Or& p) { return or3(p.left->eval3(key, row), p.right->eval3(key, row)); },
          [&](const Not& p) { return negate(p.inner->eval3(key, row)); },
      },
      node);
}

// Searches this tree through And, Or and Not, but does not enter the inner predicate of a Related
// node.
bool Pred::contains_raw() const {
  if (std::holds_alternative<Sql>(node)) return true;
  if (const auto* p = std::get_if<And>(&node))
    return p->left->contains_raw() || p->right->contains_raw();
  if (const auto* p = std::get_if<Or>(&node))
    return p->left->contains_raw() || p->right->contains_raw();
  if (const auto* p = std::get_if<Not>(&node)) return p->inner->contains_raw();
  return false;
}

bool Pred::contains_matches() const {
  if (std::holds_alternative<Matches>(node)) return true;
  if (const auto* p = std::get_if<And>(&node)) {
    return p->left->contains_matches() || p->right->contains_matches();
  }
  if (const auto* p = std::get_if<Or>(&node)) {
    return p->left->contains_matches() || p->right->contains_matches();
  }
  if (const auto* p = std::get_if<Not>(&node)) return p->inner->contains_matches();
  return false;
}

bool Pred::contains_related() const {
  if (std::holds_alternative<Related>(node)) return true;
  if (const auto* p = std::get_if<And>(&node)) {
    return p->left->contains_related() || p->right->contains_related();
  }
  if (const auto* p = std::get_if<Or>(&node)) {
    return p->left->contains_related() || p->right->contains_related();
  }
  if (const auto* p = std::get_if<Not>(&node)) return p->inner->contains_related();
  return false;
}

// Unlike the other contains_ walks, this one also enters a Related node's inner predicate, so a
// folded test on the related model counts.
bool Pred::contains_fold() const {
  if (std::holds_alternative<ContainsFold>(node) || std::holds_alternative<StartsWithFold>(node)) {
    return true;
  }
  if (const auto* p = std::get_if<And>(&node))
    return p->left->contains_fold() || p->right->contains_fold();
  if (const auto* p = std::get_if<Or>(&node))
    return p->left->contains_fold() || p->right->contains_fold();
  if (const auto* p = std::get_if<Not>(&node)) return p->inner->contains_fold();
  if (const auto* p = std::get_if<Related>(&node)) return p->pred->contains_fold();
  return false;
}

// Appends to out without clearing it. Related adds nothing because its inner columns belong to the
// target model and are gathered by related_deps; Sql and Keys name no column here. The generic
// lambda covers the nodes with a single column member.
void Pred::columns(std::vector<std::string_view>& out) const {
  std::visit(Overload{
                 [](const All&) {},
                 [](const Keys&) {},
                 [](const Related&) {},
                 [](const Sql&) {},
                 [&](const Within& p) {
                   add_column(out, p.lat);
                   add_column(out, p.lon);
                 },
                 [&](const Matches& p) {
                   for (const auto column : p.columns) add_column(out, column);
                 },
                 [&](const And& p) {
                   p.left->columns(out);
                   p.right->columns(out);
                 },
                 [&](const Or& p) {
                   p.left->columns(out);
                   p.right->columns(out);
                 },
                 [&](const Not& p) { p.inner->columns(out); },
                 [&](const auto& p) { add_column(out, p.column); },
             },
             node);
}

void Pred::related_deps(std::vector<RelatedDep>& out) const {
  if (const auto* p = std::get_if<Related>(&node)) {
    RelatedDep dep{{}, p->model, p->relation, p->target};
    p->pred->columns(dep.columns);
    out.push_back(std::move(dep));
    // Relations nested in the inner predicate get their own entries after the outer one, since
    // columns skips Related nodes.
    p->pred->related_deps(out);
  } else if (const auto* p = std::get_if<And>(&node)) {
    p->left->related_deps(out);
    p->right->related_deps(out);
  } else if (const auto* p = std::get_if<Or>(&node)) {
    p->left->related_deps(out);
    p->right->related_deps(out);
  } else if (const auto* p = std::get_if<Not>(&node)) {
    p->inner->related_deps(out);
  }
}

Pred operator&(Pred a, Pred b) {
  return And{PredBox(std::move(a)), PredBox(std::move(b))};
}

Pred operator|(Pred a, Pred b) {
  return Or{PredBox(std::move(a)), PredBox(std::move(b))};
}

Pred operator!(Pred a) {
  return Not{PredBox(std::move(a))};
}

// Lists the conjuncts from left to right as pointers into pred, which must therefore outlive out.
// A predicate that is no And yields itself as the one entry.
void split_and(const Pred& pred, std::vector<const Pred*>& out) {
  const Pred* at = &pred;
  while (const auto* p = std::get_if<And>(&at->node)) {
    split_and(*p->left, out);
    // The right side is followed by the loop and only the left by recursion. For a & b & c, parsed
    // as (a & b) & c, the call on the left emits a and b, then the loop ends on c.
    at = &*p->right;
  }
  out.push_back(at);
}

// Returns the query of the first Matches node, depth first and left before right, even one under
// Not. Further matches are ignored, and Related nodes are not entered.
std::optional<std::string> find_match_query(const Pred& pred) {
  if (const auto* p = std::get_if<Matches>(&pred.node)) return p->query;
  if (const auto* p = std::get_if<Not>(&pred.node)) return find_match_query(*p->inner);
  if (const auto* p = std::get_if<And>(&pred.node)) {
    if (auto found = find_match_query(*p->left)) return found;
    return find_match_query(*p->right);
  }
  if (const auto* p = std::get_if<Or>(&pred.node)) {
    if (auto found = find_match_query(*p->left)) return found;
    return find_match_query(*p->right);
  }
  return std::nullopt;
}

}  // namespace vesk_persistence::queries
