// Fetches and their compilation to SQL: what a live query asks for (a predicate, sort keys and a
// limit), what it depends on, the schema questions compilation asks (`SqlIndex`), and the
// statement builders. Compilation is pure: it never touches a connection.
#pragma once

#include <vesk_persistence/queries/pred.hpp>
#include <vesk_persistence/value.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_persistence::queries {

struct Sort {
  std::string_view column;
  bool ascending = true;
  // Order by full-text relevance; column and direction are then ignored.
  bool by_rank = false;

  static Sort asc(std::string_view column) { return {column, true, false}; }
  static Sort desc(std::string_view column) { return {column, false, false}; }
  static Sort rank() { return {{}, true, true}; }
};

struct Deps {
  std::vector<std::string_view> columns;
  std::vector<RelatedDep> related;

  bool touches_local(std::string_view column) const;
  std::vector<std::string_view> related_tables() const;
  bool touches_related(std::string_view target, std::string_view column) const;
};

struct Fetch {
  std::optional<std::size_t> limit;
  Pred pred;
  std::vector<Sort> sorts;

  // The predicate and-ed with `p` (replacing `All`).
  Fetch filter(Pred p) &&;
  Fetch sort(Sort s) &&;
  Fetch take(std::size_t n) && {
    limit = n;
    return std::move(*this);
  }
  Deps dependencies() const;
};

// How the rows of a relation are reached; all names are unquoted.
struct ToOneForward {
  std::string inner_key;
  std::string target_col;
  std::string outer_col;
};
struct ToOneInverse {
  std::string inner_key;
  std::string outer_col;
};
struct ViaJoin {
  std::string join_model;
  std::string join_outer;
  std::string join_inner;
  std::string outer_key;
  std::string inner_key;
};
struct ForeignKey {
  std::string outer_col;
  std::string target_col;
  std::string inner_key;
};
using RelSql = std::variant<ToOneForward, ToOneInverse, ViaJoin, ForeignKey>;

// The schema questions compilation asks.
class SqlIndex {
 public:
  virtual ~SqlIndex() = default;
  virtual std::optional<RelSql> relation(std::string_view model,
                                         std::string_view relation) const = 0;
  virtual std::optional<std::string> key_of(std::string_view model) const = 0;
  virtual std::string table_sql(std::string_view model) const = 0;
  // The full-text table's SQL name and its quoted bare name.
  virtual std::optional<std::pair<std::string, std::string>> fts_of(
      std::string_view model) const = 0;
  virtual std::string fts_key_of(std::string_view model) const = 0;
  virtual std::optional<std::string> geo_of(std::string_view model, std::string_view lat,
                                            std::string_view lon) const = 0;
  virtual bool unicode_fold() const = 0;
};

struct CompileErr {
  enum class Kind : std::uint8_t { NoFold, FoldInRelated, NotWired, NoFts };
  Kind kind = Kind::NoFold;
  std::string_view model;     // NotWired
  std::string_view relation;  // NotWired
  std::string message() const;
  friend bool operator==(const CompileErr&, const CompileErr&) = default;
};

template <typename T>
using CompileResult = std::expected<T, CompileErr>;

struct SqlCx {
  const SqlIndex& index;
  // The Matches node the ranked FROM clause already joins; it compiles to "1".
  const Pred* joined_match = nullptr;
};

// The condition of one predicate with every column qualified by `alias`.
CompileResult<std::string> pred_sql(const Pred& pred, std::string_view model,
                                    std::string_view alias, std::string_view key, const SqlCx& cx,
                                    std::vector<Value>& params, std::size_t& counter);

using CompiledSql = std::pair<std::string, std::vector<Value>>;

CompileResult<CompiledSql> compile_fetch(std::string_view model, const Fetch& fetch,
                                         const SqlIndex& index);
CompileResult<CompiledSql> compile_count(std::string_view model, const Fetch& fetch,
                                         const SqlIndex& index);

// A broader statement whose rows (the key, then `columns`) are filtered in memory.
struct FallbackPlan {
  std::string sql;
  std::vector<Value> params;
  std::vector<std::string_view> columns;
};
CompileResult<FallbackPlan> compile_fallback(std::string_view model, const Fetch& fetch,
                                             const SqlIndex& index);

// A model's full-text declaration: the columns its index covers.
struct FtsRef {
  std::vector<std::string_view> columns;
  // The search text as a full-text query: every blank-separated word a quoted phrase, all of
  // them required; no words match every row. Any text is safe to pass.
  Pred search(std::string_view text) const;
};

}  // namespace vesk_persistence::queries
