/*
 * Compiles a predicate tree with its sorts and limit into SQLite text plus the values to bind.
 * pred_sql walks the tree and calls related_sql for relations, which calls back for the nested
 * predicate; both append to one params vector, so values must be pushed in the order in which
 * their "?" appear in the finished statement. compile_fetch selects keys and compile_count counts
 * rows. When either fails with NoFold, a caller can turn to compile_fallback, whose statement
 * leaves the case-insensitive conjuncts to be evaluated in memory.
 */
#include <vesk_persistence/queries/fetch.hpp>
#include <vesk_persistence/sql.hpp>

#include "../lib/unicode_lower.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace vesk_persistence::queries {

namespace {

// Merges several lambdas into one visitor for std::visit, one per variant alternative; an
// alternative that no lambda accepts is a compile error.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The alias is inserted as it stands, so it must already be SQL text, such as a table_sql result
// or a generated vesk_r name; only the column is quoted here.
std::string qualified(std::string_view alias, std::string_view column) {
  return fmt::format("{}.{}", alias, ident(column));
}

// Text that cannot be lowered is used unchanged instead of failing the query.
std::string lower(std::string_view text) {
  auto out = detail::unicode_lower(text);
  return out ? std::move(*out) : std::string(text);
}

// Three gives "?, ?, ?" and zero gives an empty string, so the callers deal with empty lists
// beforehand.
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

// Keeps the first position of each name. That order matters to the fallback plan, whose select
// list follows it.
void add_column(std::vector<std::string_view>& out, std::string_view column) {
  if (std::find(out.begin(), out.end(), column) == out.end()) out.push_back(column);
}

std::unexpected<CompileErr> fail(CompileErr::Kind kind, std::string_view model = {},
                                 std::string_view relation = {}) {
  return std::unexpected(CompileErr{kind, model, relation});
}

// The first top-level conjunct that is a Matches node.
const Pred* top_level_match(const Pred& pred) {
  std::vector<const Pred*> conjuncts;
  split_and(pred, conjuncts);
  for (const Pred* conjunct : conjuncts) {
    if (std::holds_alternative<Matches>(conjunct->node)) return conjunct;
  }
  return nullptr;
}

// Turns a relation condition into a correlated subquery on the target table. The shared counter
// gives each subquery its own aliases, so a relation that leads back to the same table does not
// hide the outer row: a relation through a join table takes vesk_r0 and vesk_j1, and the next
// relation takes vesk_r2.
CompileResult<std::string> related_sql(const Related& node, std::string_view alias, const SqlCx& cx,
                                       std::vector<Value>& params, std::size_t& counter) {
  const auto relation = cx.index.relation(node.model, node.relation);
  if (!relation) return fail(CompileErr::Kind::NotWired, node.model, node.relation);
  const std::string reached = fmt::format("vesk_r{}", counter++);
  const std::string target = cx.index.table_sql(node.target);
  std::string from;
  std::string correlation;
  std::string inner_key;
  // Every branch fills the same three strings: the tables to read, the condition that ties them to
  // the outer row, and the target's key column, which the nested predicate needs for its key
  // tests.
  std::visit(Overload{
                 [&](const ToOneForward& r) {
                   from = fmt::format("{} AS {}", target, reached);
                   correlation = fmt::format("{}.{} = {}", reached, ident(r.target_col),
                                             qualified(alias, r.outer_col));
                   inner_key = r.inner_key;
                 },
                 [&](const ToOneInverse& r) {
                   from = fmt::format("{} AS {}", target, reached);
                   correlation = fmt::format("{}.{} = {}", reached, ident(r.inner_key),
                                             qualified(alias, r.outer_col));
                   inner_key = r.inner_key;
                 },
                 [&](const ForeignKey& r) {
                   from = fmt::format("{} AS {}", target, reached);
                   correlation = fmt::format("{}.{} = {}", reached, ident(r.target_col),
                                             qualified(alias, r.outer_col));
                   inner_key = r.inner_key;
                 },
                 [&](const ViaJoin& r) {
                   // Here the outer row is tied to the join table's row, and the target is reached
                   // from there through the ON clause.
                   const std::string join = fmt::format("vesk_j{}", counter++);
                   from = fmt::format("{0} AS {1} JOIN {2} AS {3} ON {3}.{4} = {1}.{5}",
                                      cx.index.table_sql(r.join_model), join, target, reached,
                                      ident(r.inner_key), ident(r.join_inner));
                   correlation = fmt::format("{}.{} = {}", join, ident(r.join_outer),
                                             qualified(alias, r.outer_key));
                   inner_key = r.inner_key;
                 },
             },
             *relation);
  // Kept as a lambda so that the nested predicate is compiled only where its text is used.
  // Compiling it for Empty or AtLeast would push values that have no "?" in the statement.
  const auto inner = [&]() {
    return pred_sql(*node.pred, node.target, reached, ident(inner_key), cx, params, counter);
  };
  switch (node.quantifier.kind) {
    case Quantifier::Kind::Any: {
      auto condition = inner();
      if (!condition) return condition;
      return fmt::format("EXISTS (SELECT 1 FROM {} WHERE {} AND ({}))", from, correlation,
                         *condition);
    }
    case Quantifier::Kind::All: {
      // All means that no related row fails. IS NOT TRUE also counts a NULL condition as a
      // failure, and an outer row without related rows passes, since there is nothing to fail.
      auto condition = inner();
      if (!condition) return condition;
      return fmt::format("NOT EXISTS (SELECT 1 FROM {} WHERE {} AND ({}) IS NOT TRUE)", from,
                         correlation, *condition);
    }
    // A related row whose condition is NULL does not count as a match here, so it does not break
    // None, whereas the same row would break All.
    case Quantifier::Kind::None: {
      auto condition = inner();
      if (!condition) return condition;
      return fmt::format("NOT EXISTS (SELECT 1 FROM {} WHERE {} AND ({}))", from, correlation,
                         *condition);
    }
    case Quantifier::Kind::Empty:
      return fmt::format("NOT EXISTS (SELECT 1 FROM {} WHERE {})", from, correlation);
    // The correlation holds no placeholder, so the count is the only value pushed here. A count of
    // 0 is met by every outer row.
    case Quantifier::Kind::AtLeast:
      params.emplace_back(static_cast<std::int64_t>(node.quantifier.count));
      return fmt::format("(SELECT COUNT(*) FROM {} WHERE {}) >= ?", from, correlation);
  }
  return std::string("0");
}

// Pushes one value and writes one "?", which keeps the two in step for all the comparison
// operators.
template <typename Node>
std::string comparison(const Node& p, std::string_view alias, std::string_view op,
                       std::vector<Value>& params) {
  params.push_back(p.value);
  return fmt::format("{} {} ?", qualified(alias, p.column), op);
}

}  // namespace

// FoldInRelated shares the NoFold text because in both cases the database would have to do the
// folding itself.
std::string CompileErr::message() const {
  switch (kind) {
    case Kind::NoFold:
    case Kind::FoldInRelated:
      return "case-insensitive predicate needs the driver's vesk_fold function";
    case Kind::NotWired:
      return fmt::format("`{}.{}` is not a wired relation of this container", model, relation);
    case Kind::NoFts:
      return "matches()/rank() needs a #[model(fts(\u2026))] declaration";
  }
  return {};
}

bool Deps::touches_local(std::string_view column) const {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

std::vector<std::string_view> Deps::related_tables() const {
  std::vector<std::string_view> out;
  for (const RelatedDep& dep : related) add_column(out, dep.target);
  return out;
}

// Target and column must match within the same dependency; a column read from one related table
// says nothing about a column of that name in another.
bool Deps::touches_related(std::string_view target, std::string_view column) const {
  return std::any_of(related.begin(), related.end(), [&](const RelatedDep& dep) {
    return dep.target == target &&
           std::find(dep.columns.begin(), dep.columns.end(), column) != dep.columns.end();
  });
}

// The first filter replaces the initial All instead of being joined to it, so a single filter
// stays a bare predicate. Later ones are combined with And.
Fetch Fetch::filter(Pred p) && {
  if (std::holds_alternative<All>(pred.node)) {
    pred = std::move(p);
  } else {
    pred = std::move(pred) & std::move(p);
  }
  return std::move(*this);
}

// Sorts accumulate, and the earlier ones take precedence in ORDER BY.
Fetch Fetch::sort(Sort s) && {
  sorts.push_back(s);
  return std::move(*this);
}

// Collects what an edit has to touch to alter the answer. A rank sort names no column and is
// skipped.
Deps Fetch::dependencies() const {
  Deps deps;
  pred.columns(deps.columns);
  for (const Sort& s : sorts) {
    if (!s.by_rank) add_column(deps.columns, s.column);
  }
  pred.related_deps(deps.related);
  return deps;
}

// Writes the condition for one node with columns read through alias; key must already be quoted,
// and model selects the full-text and geo tables. After a failure params may hold values from the
// parts compiled before it, so the caller has to drop the vector.
CompileResult<std::string> pred_sql(const Pred& pred, std::string_view model,
                                    std::string_view alias, std::string_view key, const SqlCx& cx,
                                    std::vector<Value>& params, std::size_t& counter) {
  // All compiles to exactly "1", a text the compile functions compare against to leave out a WHERE
  // clause that tests nothing.
  return std::visit(
      Overload{
          [&](const All&) -> CompileResult<std::string> { return "1"; },
          [&](const Eq& p) -> CompileResult<std::string> {
            // In SQL "= NULL" is not true for any row, so a null value needs IS NULL and takes no
            // parameter.
            if (p.value.is_null()) return fmt::format("{} IS NULL", qualified(alias, p.column));
            return comparison(p, alias, "=", params);
          },
          [&](const Ne& p) -> CompileResult<std::string> {
            // Only a null value gets this form. For other values "<>" gives NULL on a null column,
            // so rows without a value are dropped.
            if (p.value.is_null()) return fmt::format("{} IS NOT NULL", qualified(alias, p.column));
            return comparison(p, alias, "<>", params);
          },
          [&](const Lt& p) -> CompileResult<std::string> {
            return comparison(p, alias, "<", params);
          },
          [&](const Le& p) -> CompileResult<std::string> {
            return comparison(p, alias, "<=", params);
          },
          [&](const Gt& p) -> CompileResult<std::string> {
            return comparison(p, alias, ">", params);
          },
          [&](const Ge& p) -> CompileResult<std::string> {
            return comparison(p, alias, ">=", params);
          },
          [&](const Contains& p) -> CompileResult<std::string> {
            // instr compares case-sensitively and knows no wildcards, so "%" and "_" in the
            // pattern stand for themselves, unlike with LIKE.
            params.emplace_back(p.pattern);
            return fmt::format("instr({}, ?) > 0", qualified(alias, p.column));
          },
          [&](const ContainsFold& p) -> CompileResult<std::string> {
            // The column is folded by the SQL function vesk_fold and the pattern by lower() here,
            // so both have to fold alike for a match. Without that function the NoFold error lets
            // the caller choose the fallback.
            if (!cx.index.unicode_fold()) return fail(CompileErr::Kind::NoFold);
            params.emplace_back(lower(p.pattern));
            return fmt::format("instr(vesk_fold({}), ?) > 0", qualified(alias, p.column));
          },
          [&](const StartsWith& p) -> CompileResult<std::string> {
            // substr counts characters of text, not bytes. "é" is two bytes in UTF-8 but one
            // character; with a length of 2 the result would hold two characters and fail to equal
            // the pattern.
            params.emplace_back(static_cast<std::int64_t>(detail::scalar_count(p.pattern)));
            params.emplace_back(p.pattern);
            return fmt::format("substr({}, 1, ?) = ?", qualified(alias, p.column));
          },
          [&](const StartsWithFold& p) -> CompileResult<std::string> {
            if (!cx.index.unicode_fold()) return fail(CompileErr::Kind::NoFold);
            // Lowering comes before counting, because it can change the number of characters.
            std::string pattern = lower(p.pattern);
            params.emplace_back(static_cast<std::int64_t>(detail::scalar_count(pattern)));
            params.emplace_back(std::move(pattern));
            return fmt::format("substr(vesk_fold({}), 1, ?) = ?", qualified(alias, p.column));
          },
          [&](const Between& p) -> CompileResult<std::string> {
            // Both ends are included, and a low above the high matches no row.
            params.push_back(p.low);
            params.push_back(p.high);
            return fmt::format("{} BETWEEN ? AND ?", qualified(alias, p.column));
          },
          [&](const In& p) -> CompileResult<std::string> {
            // Nothing is a member of an empty list, so the condition is plain false.
            if (p.values.empty()) return "0";
            params.insert(params.end(), p.values.begin(), p.values.end());
            return fmt::format("{} IN ({})", qualified(alias, p.column),
                               placeholders(p.values.size()));
          },
          [&](const NotIn& p) -> CompileResult<std::string> {
            // An empty exclusion list keeps every row that has a value. Null columns still drop
            // out, just as they do with a non-empty list, where NOT IN yields NULL for them.
            if (p.values.empty()) return fmt::format("{} IS NOT NULL", qualified(alias, p.column));
            params.insert(params.end(), p.values.begin(), p.values.end());
            return fmt::format("{} NOT IN ({})", qualified(alias, p.column),
                               placeholders(p.values.size()));
          },
          [&](const Keys& p) -> CompileResult<std::string> {
            if (p.keys.empty()) return "0";
            // Keys are unsigned 64-bit numbers while SQLite integers are signed, so they are bound
            // through key_param.
            for (const std::uint64_t k : p.keys) params.push_back(key_param(k));
            return fmt::format("{}.{} IN ({})", alias, key, placeholders(p.keys.size()));
          },
          [&](const And& p) -> CompileResult<std::string> {
            // Left must be compiled before right, because its placeholders come first in the text.
            // The outer brackets keep the grouping when the result is nested in an Or.
            auto left = pred_sql(*p.left, model, alias, key, cx, params, counter);
            if (!left) return left;
            auto right = pred_sql(*p.right, model, alias, key, cx, params, counter);
            if (!right) return right;
            return fmt::format("({} AND {})", *left, *right);
          },
          [&](const Or& p) -> CompileResult<std::string> {
            auto left = pred_sql(*p.left, model, alias, key, cx, params, counter);
            if (!left) return left;
            auto right = pred_sql(*p.right, model, alias, key, cx, params, counter);
            if (!right) return right;
            return fmt::format("({} OR {})", *left, *right);
          },
          [&](const Not& p) -> CompileResult<std::string> {
            // NOT of NULL is still NULL: for a null age, both "age < ?" and its negation drop the
            // row.
            auto inner = pred_sql(*p.inner, model, alias, key, cx, params, counter);
            if (!inner) return inner;
            return fmt::format("NOT ({})", *inner);
          },
          [&](const Sql& p) -> CompileResult<std::string> {
            // The brackets keep an OR inside the raw text from mixing with an AND around it. Its
            // values are appended as given, so they must match its own placeholders.
            params.insert(params.end(), p.params.begin(), p.params.end());
            return fmt::format("({})", p.sql);
          },
          [&](const Matches& p) -> CompileResult<std::string> {
            // Only the conjunct that the ranked FROM clause joins is already applied; every
            // other Matches (under Not, Or, Related, or a second one) is a condition of its own.
            if (cx.joined_match == &pred) return "1";
            // Looked up by the current model, which inside a relation is the target and not the
            // model being fetched.
            const auto fts = cx.index.fts_of(model);
            if (!fts) return fail(CompileErr::Kind::NoFts);
            params.emplace_back(p.query);
            return fmt::format("{}.{} IN (SELECT {} FROM {} WHERE {} MATCH ?)", alias, key,
                               ident(cx.index.fts_key_of(model)), fts->first, fts->second);
          },
          [&](const Within& p) -> CompileResult<std::string> {
            // These four values belong to the exact test, the four pushed further down to the
            // index test, although the index test stands first in the text. That works because
            // both tests take lat_min, lat_max, lon_min, lon_max in the same order; changing one
            // order means changing the other.
            for (const double v : {p.lat_min, p.lat_max, p.lon_min, p.lon_max}) {
              params.emplace_back(v);
            }
            const std::string exact = fmt::format("({} BETWEEN ? AND ? AND {} BETWEEN ? AND ?)",
                                                  qualified(alias, p.lat), qualified(alias, p.lon));
            const auto geo = cx.index.geo_of(model, p.lat, p.lon);
            if (!geo) return exact;
            for (const double v : {p.lat_min, p.lat_max, p.lon_min, p.lon_max}) {
              params.emplace_back(v);
            }
            // The index part keeps entries whose box overlaps the wanted one, and the exact part
            // then checks the row's own columns. The index table is expected to name its key
            // column like the model's, as key is used on both sides of IN.
            return fmt::format(
                "({}.{} IN (SELECT {} FROM {} WHERE max_lat >= ? AND min_lat <= ? AND max_lon >= "
                "? AND min_lon <= ?) AND {})",
                alias, key, key, *geo, exact);
          },
          [&](const Related& p) -> CompileResult<std::string> {
            return related_sql(p, alias, cx, params, counter);
          },
      },
      pred.node);
}

// Selects only keys, in the order asked for. With one condition, a descending sort and a limit of
// 10 the shape is: SELECT t.k FROM t WHERE t.c = ? ORDER BY t.d DESC, t.k ASC LIMIT 10.
CompileResult<CompiledSql> compile_fetch(std::string_view model, const Fetch& fetch,
                                         const SqlIndex& index) {
  const auto key_column = index.key_of(model);
  if (!key_column) return fail(CompileErr::Kind::NotWired);
  const std::string k = ident(*key_column);
  const std::string t = index.table_sql(model);
  std::vector<Value> params;
  std::string from = t;
  SqlCx cx{index, nullptr};
  const bool ranked =
      std::any_of(fetch.sorts.begin(), fetch.sorts.end(), [](const Sort& s) { return s.by_rank; });
  if (ranked) {
    const auto fts = index.fts_of(model);
    const Pred* joined = top_level_match(fetch.pred);
    // A rank exists only for a full-text table joined with its MATCH, so sorting by it needs both
    // the declaration and a Matches that every row must satisfy.
    if (!fts || !joined) return fail(CompileErr::Kind::NoFts);
    // Pushed before the predicate is compiled, because the placeholder in FROM precedes those in
    // WHERE.
    params.emplace_back(std::get<Matches>(joined->node).query);
    from = fmt::format(
        "{0} JOIN {1} AS vesk_rank ON vesk_rank.{2} = {0}.{3} AND vesk_rank.{4} MATCH ?", t,
        fts->first, ident(index.fts_key_of(model)), k, fts->second);
    // pred_sql recognises the joined node by its address and writes "1" for it, so the match is
    // not tested twice. The predicate must therefore not be copied between these two steps.
    cx.joined_match = joined;
  }
  std::size_t counter = 0;
  auto where = pred_sql(fetch.pred, model, t, k, cx, params, counter);
  if (!where) return std::unexpected(where.error());
  std::string sql = fmt::format("SELECT {}.{} FROM {}", t, k, from);
  if (*where != "1") sql += " WHERE " + *where;
  std::string order;
  for (const Sort& s : fetch.sorts) {
    // No direction is written for the rank: in SQLite's full-text search a smaller rank is a
    // better match, so the default ascending order puts the best first.
    order += s.by_rank ? std::string("vesk_rank.rank")
                       : fmt::format("{}.{} {}", t, ident(s.column), s.ascending ? "ASC" : "DESC");
    order += ", ";
  }
  // Ending on the key settles ties, so equal rows keep one order between runs and LIMIT cuts at a
  // definite place.
  order += fmt::format("{}.{} ASC", t, k);
  sql += " ORDER BY " + order;
  if (fetch.limit) sql += fmt::format(" LIMIT {}", *fetch.limit);
  return CompiledSql{std::move(sql), std::move(params)};
}

// Sorts and limit play no part here: the count covers all matching rows, and a caller that honours
// a limit has to cap it. No match is joined, so each Matches becomes an ordinary condition.
CompileResult<CompiledSql> compile_count(std::string_view model, const Fetch& fetch,
                                         const SqlIndex& index) {
  const auto key_column = index.key_of(model);
  if (!key_column) return fail(CompileErr::Kind::NotWired);
  const std::string k = ident(*key_column);
  const std::string t = index.table_sql(model);
  std::vector<Value> params;
  std::size_t counter = 0;
  auto where = pred_sql(fetch.pred, model, t, k, SqlCx{index, nullptr}, params, counter);
  if (!where) return std::unexpected(where.error());
  std::string sql = fmt::format("SELECT COUNT(*) FROM {}", t);
  if (*where != "1") sql += " WHERE " + *where;
  return CompiledSql{std::move(sql), std::move(params)};
}

// Builds a statement that returns at least the wanted rows: conjuncts that need folding are left
// out, which can only widen the result. The caller must evaluate the whole predicate on each row
// and apply the limit itself, since a LIMIT in the SQL would cut before the unwanted rows are
// dropped.
CompileResult<FallbackPlan> compile_fallback(std::string_view model, const Fetch& fetch,
                                             const SqlIndex& index) {
  // Refused even when the two sit in separate conjuncts, because the in-memory pass evaluates the
  // whole predicate on the columns of a single row.
  if (fetch.pred.contains_related() && fetch.pred.contains_fold()) {
    return fail(CompileErr::Kind::FoldInRelated);
  }
  const auto key_column = index.key_of(model);
  if (!key_column) return fail(CompileErr::Kind::NotWired);
  const std::string k = ident(*key_column);
  const std::string t = index.table_sql(model);
  std::vector<const Pred*> conjuncts;
  split_and(fetch.pred, conjuncts);
  std::vector<Value> params;
  std::size_t counter = 0;
  std::vector<std::string> conditions;
  for (const Pred* conjunct : conjuncts) {
    if (conjunct->contains_fold()) {
      // Evaluated in memory, where raw SQL and full-text matches would count as true and keep
      // rows they should drop.
      if (conjunct->contains_raw() || conjunct->contains_matches()) {
        return fail(CompileErr::Kind::FoldInRelated);
      }
      continue;
    }
    // Skipped conjuncts have not pushed any values, so params still lines up with the conditions
    // kept.
    auto condition = pred_sql(*conjunct, model, t, k, SqlCx{index, nullptr}, params, counter);
    if (!condition) return std::unexpected(condition.error());
    if (*condition != "1") conditions.push_back(std::move(*condition));
  }
  FallbackPlan plan;
  fetch.pred.columns(plan.columns);
  for (const Sort& s : fetch.sorts) {
    if (!s.by_rank) add_column(plan.columns, s.column);
  }
  // The key comes first and plan.columns follow in order; the code that reads the rows relies on
  // this layout.
  std::string select = fmt::format("{}.{}", t, k);
  for (const auto column : plan.columns) select += ", " + qualified(t, column);
  plan.sql = fmt::format("SELECT {} FROM {}", select, t);
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // Joining with a bare AND works because Or and raw SQL conditions arrive in their own
    // brackets.
    plan.sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  }
  std::string order;
  for (const Sort& s : fetch.sorts) {
    // This statement joins no full-text table, so there is no rank to sort by.
    if (s.by_rank) continue;
    order += fmt::format("{}.{} {}, ", t, ident(s.column), s.ascending ? "ASC" : "DESC");
  }
  order += fmt::format("{}.{} ASC", t, k);
  plan.sql += " ORDER BY " + order;
  plan.params = std::move(params);
  return plan;
}

// Turns typed text into a full-text query that requires every word. Quoting makes operators such
// as OR or * ordinary text, and a quote inside a word is doubled: the input red "car becomes "red"
// AND """car".
Pred FtsRef::search(std::string_view text) const {
  std::vector<std::string> tokens;
  std::string token;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    // Advances at past one code point and sets c negative for an ill-formed sequence, so start to
    // at is the range of bytes just read.
    U8_NEXT(bytes, at, length, c);
    // A NUL ends the query text for the full-text parser: it separates words like a blank.
    if (c == 0 || (c > 0 && u_isUWhiteSpace(c))) {
      if (!token.empty()) tokens.push_back(std::exchange(token, {}));
      continue;
    }
    if (c < 0) {
      token += "\xEF\xBF\xBD";  // an ill-formed sequence stands as U+FFFD
      continue;
    }
    // Copies the code point's original bytes. A quote byte cannot occur inside a longer UTF-8
    // sequence, so testing single bytes is enough.
    for (int32_t i = start; i < at; ++i) {
      token += text[static_cast<std::size_t>(i)];
      if (text[static_cast<std::size_t>(i)] == '"') token += '"';
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  // Blank input places no restriction, instead of giving the full-text parser an empty query.
  if (tokens.empty()) return Pred::all();
  std::string query;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) query += " AND ";
    query += '"' + tokens[i] + '"';
  }
  return Matches{std::move(query), columns};
}

}  // namespace vesk_persistence::queries
