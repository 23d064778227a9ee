/*
 * Checks the query layer without opening a database. Predicates are evaluated against rows held in
 * memory, while fetches are compiled against a hand-built schema index and their exact SQL text
 * and bound values are compared. The two halves describe the same predicates: what cannot be
 * decided for a row in memory shows up as Unknown, and what cannot be expressed in SQL shows up as
 * a compile error or a fallback plan. The last test covers how a result list reports the
 * difference between its old and new keys. Since the SQL is compared literally, a change in
 * spacing, alias numbers or parameter order fails these tests.
 */
#include <vesk_persistence/queries/fetch.hpp>
#include <vesk_persistence/queries/pred.hpp>
#include <vesk_persistence/queries/result_set.hpp>
#include <vesk_persistence/queries/snapshot.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace vp = vesk_persistence;
namespace q = vesk_persistence::queries;
using q::Pred;
using q::Truth;
using vp::Value;

namespace {

// A row held in memory, by column name.
class MapRow final : public q::RowView {
 public:
  explicit MapRow(std::map<std::string, Value> values) : values_(std::move(values)) {}
  // An absent column gives nullopt, while a stored null gives an engaged optional holding an empty
  // Value. The cases need the two kept apart at this level even though eq with a null literal
  // answers True for both.
  std::optional<Value> col(std::string_view name) const override {
    const auto found = values_.find(std::string(name));
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, Value> values_;
};

TEST(Predicates, ThreeValuedEvaluation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const MapRow integer({{"c", Value(1)}});
  const MapRow real({{"c", Value(1.0)}});
  const MapRow null({{"c", Value()}});
  const MapRow missing({});
  const MapRow text({{"c", Value("Straße ÄPFEL")}});
  const MapRow blob({{"c", Value(Value::Bytes{1})}});
  const MapRow nan_row({{"c", Value(nan)}});
  struct Case {
    const char* name;
    Pred pred;
    // The table keeps references, so the rows declared above must outlive it.
    const MapRow& row;
    Truth expected;
  };
  // Comparing with a null literal by eq or ne tests for null and is always decided here, whereas
  // other tests on a null column give Unknown. Equality also looks at the type: eq 1 on 1.0 is
  // False although le 1 is True, because ordering compares the numeric values. Null sorts below
  // the other values, which is why gt with a null literal holds for the integer 1. Folding lowers
  // umlauts but does not expand ß, so STRASSE does not match Straße and STRAßE does.
  const Case cases[] = {
      {"eq null on missing", Pred::eq("c", Value()), missing, Truth::True},
      {"eq null on null", Pred::eq("c", Value()), null, Truth::True},
      {"ne null on null", Pred::ne("c", Value()), null, Truth::False},
      {"eq int on real", Pred::eq("c", Value(1)), real, Truth::False},
      {"le int on real", Pred::le("c", Value(1)), real, Truth::True},
      {"ne int on real", Pred::ne("c", Value(1)), real, Truth::True},
      {"eq on null", Pred::eq("c", Value(1)), null, Truth::Unknown},
      {"gt null literal on int", Pred::gt("c", Value()), integer, Truth::True},
      {"gt null literal on null", Pred::gt("c", Value()), null, Truth::Unknown},
      {"nan above inf", Pred::gt("c", Value(inf)), nan_row, Truth::True},
      {"in nan only", Pred::in("c", {Value(nan)}), nan_row, Truth::False},
      {"contains empty", Pred::contains("c", ""), text, Truth::True},
      {"contains on blob", Pred::contains("c", ""), blob, Truth::Unknown},
      {"contains on int", Pred::contains("c", "1"), integer, Truth::Unknown},
      {"contains is case-sensitive", Pred::contains("c", "äpfel"), text, Truth::False},
      {"fold matches umlaut", Pred::contains_fold("c", "äPfEl"), text, Truth::True},
      {"starts with fold", Pred::starts_with_fold("c", "STRASSE"), text, Truth::False},
      {"starts with fold sharp s", Pred::starts_with_fold("c", "STRAßE"), text, Truth::True},
      {"starts with", Pred::starts_with("c", "Stra"), text, Truth::True},
      {"between reversed", Pred::between("c", Value(5), Value(1)), integer, Truth::False},
      {"between", Pred::between("c", Value(0), Value(1.0)), integer, Truth::True},
      {"in empty", Pred::in("c", {}), integer, Truth::False},
      {"in empty on null", Pred::in("c", {}), null, Truth::Unknown},
      {"not in empty", Pred::not_in("c", {}), integer, Truth::True},
      {"not in empty on null", Pred::not_in("c", {}), null, Truth::Unknown},
      {"in real does not hold int", Pred::in("c", {Value(1.0)}), integer, Truth::False},
      {"in unsorted input", Pred::in("c", {Value(9), Value("x"), Value(1)}), integer, Truth::True},
      {"keys empty", Pred::keys({}), integer, Truth::False},
      {"and false unknown", Pred::eq("c", Value(2)) & Pred::eq("d", Value(1)), integer,
       Truth::False},
      {"or true unknown", Pred::eq("c", Value(1)) | Pred::eq("d", Value(1)), integer, Truth::True},
      {"not unknown", !Pred::eq("d", Value(1)), integer, Truth::Unknown},
      {"sql is true in memory", Pred::sql("0"), integer, Truth::True},
  };
  for (const Case& c : cases) {
    // The first argument is the row key, which keys() is matched against; the other predicates
    // read the row. The case name is streamed so that a failure can be traced to its entry.
    EXPECT_EQ(c.pred.eval3(7, c.row), c.expected) << c.name;
  }
  // eval reduces the three answers to two, with Unknown counted as no match. Column d is absent,
  // so the negated test stays Unknown and must not select the row.
  EXPECT_FALSE((!Pred::eq("d", Value(1))).eval(7, integer));
  // Only the key matters here: 7 is in the list, so the predicate holds for a row without any
  // columns.
  EXPECT_TRUE(Pred::keys({9, 7, 3}).eval(7, missing));

  const MapRow text_lat({{"lat", Value("north")}});
  const MapRow lon_only({{"lon", Value(5)}});
  // A box is the conjunction of two range tests. Text sorts above numbers, so "north" fails the
  // upper bound 10 and False wins over the Unknown of the absent lon. With lon 5 in range and lat
  // absent, nothing is False and the result is Unknown.
  const Pred box = Pred::within("lat", "lon", 0, 10, 0, 10);
  EXPECT_EQ(box.eval3(1, text_lat), Truth::False);
  EXPECT_EQ(box.eval3(1, lon_only), Truth::Unknown);
}

TEST(Predicates, StructureQueries) {
  const Pred pred = Pred::eq("c", Value(1)) & (Pred::gt("c", Value(1)) | Pred::lt("d", Value(1)));
  std::vector<std::string_view> columns;
  pred.columns(columns);
  // Column c is used twice in the predicate, at different depths, but is reported once.
  EXPECT_EQ(columns, (std::vector<std::string_view>{"c", "d"}));

  const Pred nested = (Pred::eq("a", Value(1)) & Pred::eq("b", Value(1))) & Pred::eq("c", Value(1));
  std::vector<const Pred*> conjuncts;
  // Nested Ands are flattened down to their leaves, so (a & b) & c gives three conjuncts.
  q::split_and(nested, conjuncts);
  EXPECT_EQ(conjuncts.size(), 3u);
  conjuncts.clear();
  // An Or is kept whole even when it has an And inside, because its branches need not hold on
  // their own. The collected entries are pointers and the predicate is a temporary, so only their
  // number is looked at afterwards.
  q::split_and(Pred::eq("a", Value(1)) | (Pred::eq("b", Value(1)) & Pred::eq("c", Value(1))),
               conjuncts);
  EXPECT_EQ(conjuncts.size(), 1u);

  const Pred related = Pred::related(
      q::Quantifier::any(), "task", "tags", "tag",
      Pred::contains_fold("name", "x") & Pred::related(q::Quantifier::any(), "tag", "group",
                                                       "group", Pred::eq("title", Value(1))));
  std::vector<q::RelatedDep> deps;
  related.related_deps(deps);
  // Each level of nesting gives its own dependency, outer level first. The title column belongs to
  // the group reached from tag, so it must not appear among the columns of the outer entry.
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_EQ(deps[0], (q::RelatedDep{{"name"}, "task", "tags", "tag"}));
  EXPECT_EQ(deps[1], (q::RelatedDep{{"title"}, "tag", "group", "group"}));
  EXPECT_TRUE(related.contains_fold());
  EXPECT_TRUE(related.contains_related());
  // The structural queries look through Not and Or: raw SQL is found below both, and the same tree
  // holds no related predicate.
  EXPECT_FALSE(((!Pred::sql("x")) | Pred::all()).contains_related());
  EXPECT_TRUE(((!Pred::sql("x")) | Pred::all()).contains_raw());
  // The search for a match query descends through Or and Not as well, and returns the query text
  // as it was given. Without any match in the tree the result is empty.
  EXPECT_EQ(q::find_match_query(Pred::eq("a", Value(1)) | !q::Matches{"\"w\"", {"t"}}), "\"w\"");
  EXPECT_FALSE(q::find_match_query(related));

  // A copy is deep: changing the copy leaves the original.
  Pred copy = related;
  copy = Pred::all();
  EXPECT_TRUE(related.contains_related());

  const std::vector<std::string_view> names{"a", "b"};
  const std::vector<Value> values{Value("key"), Value("x")};
  // Names and values are offset by one, because the first value is the row key that a fallback
  // SELECT puts in front of its columns. So a reads values[1], which is "x", and b would read
  // values[2], which does not exist and gives nullopt.
  const q::FallbackRow row(names, values);
  EXPECT_EQ(row.col("a"), Value("x"));
  EXPECT_EQ(row.col("b"), std::nullopt);
  EXPECT_EQ(row.col("z"), std::nullopt);
}

TEST(Predicates, TotalOrderOfValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The order runs null, numbers, text, blobs. Integers and reals are ranked together by value,
  // negative zero comes before positive zero, and NaN sits above infinity but still below the
  // empty string. A prefix sorts before the longer text.
  const std::vector<Value> ascending{Value(),
                                     Value(-std::numeric_limits<double>::infinity()),
                                     Value(-1),
                                     Value(-0.0),
                                     Value(0.0),
                                     Value(1),
                                     Value(1.5),
                                     Value(std::numeric_limits<double>::infinity()),
                                     Value(nan),
                                     Value(""),
                                     Value("a"),
                                     Value("ab"),
                                     Value(Value::Bytes{}),
                                     Value(Value::Bytes{0})};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    // Each pair of neighbours is compared both ways, so a comparison that is not antisymmetric
    // fails too.
    EXPECT_TRUE(q::compare_values(ascending[i], ascending[i + 1]) < 0) << i;
    EXPECT_TRUE(q::compare_values(ascending[i + 1], ascending[i]) > 0) << i;
  }
  // The integer 1 and the real 1.0 tie in the order, yet membership tells them apart by type. An
  // entry that merely ties must therefore not count as a hit.
  EXPECT_TRUE(q::compare_values(Value(1), Value(1.0)) == 0);
  EXPECT_FALSE(q::in_set(std::vector<Value>{Value(1.0)}, Value(1)));
  // The entry that ties comes first and the real match second, so the lookup has to go on past a
  // tie of another type.
  EXPECT_TRUE(q::in_set(std::vector<Value>{Value(1.0), Value(1)}, Value(1)));
}

// A schema index built by hand: tasks with a to-one list, tags through a join table, a declared
// foreign key to projects, and full-text and spatial side tables.
vp::SqlSnapshot schema() {
  vp::SqlSnapshot s;
  // Only task has full-text and spatial side tables, which lets the tests use t for the cases
  // where they are lacking. The key of project is pid, so that a compiler that assumed id for
  // every table would be noticed.
  s.tables = {
      {"t", "\"t\"", "id", std::nullopt, std::nullopt, "id"},
      {"task", "\"task\"", "id",
       std::pair<std::string, std::string>{"\"task_fts\"", "\"task_fts\""},
       std::tuple<std::string, std::string, std::string>{"lat", "lon", "\"task_geo\""}, "id"},
      {"list", "\"list\"", "id", std::nullopt, std::nullopt, "id"},
      {"tag", "\"tag\"", "id", std::nullopt, std::nullopt, "id"},
      {"task_tag", "\"task_tag\"", "id", std::nullopt, std::nullopt, "id"},
      {"project", "\"project\"", "pid", std::nullopt, std::nullopt, "pid"},
  };
  // Read from list, the relation is called tasks and matches list_id of task with id of list; read
  // from task, the same entry answers to the name list.
  s.rels = {{"list", "tasks", "id", "task", "id", "list", "list_id"}};
  // One entry serves both directions: task reaches tag as tags through task_id and tag_id, and tag
  // reaches task as tasks with the two columns swapped.
  s.joins = {{"task_tag", "task", "tags", "id", "tag", "id", "task_id", "tag_id", "tasks"}};
  s.fks = {{"task", "project", "project_id", "project", "pid"}};
  return s;
}

TEST(Compile, FetchTexts) {
  const auto index = schema();
  const auto all = q::compile_fetch("t", q::Fetch{}, index);
  ASSERT_TRUE(all);
  // The key is the final sort column even when no sort was asked for, which makes the order of the
  // rows deterministic.
  EXPECT_EQ(all->first, "SELECT \"t\".\"id\" FROM \"t\" ORDER BY \"t\".\"id\" ASC");
  EXPECT_TRUE(all->second.empty());

  struct Case {
    Pred pred;
    std::string where;
    std::vector<Value> params;
  };
  // Prefix lengths are counted in characters: "crème" binds 5, although it takes six bytes in
  // UTF-8. Folded needles are folded while compiling, so "ÄB" is bound as "äb" and only the column
  // goes through vesk_fold. Lists are sorted before they are bound. An empty in() becomes the
  // constant 0, while an empty not_in() still excludes null, in line with the Unknown it gives in
  // memory.
  const std::vector<Case> cases{
      {Pred::eq("a", Value()), "\"t\".\"a\" IS NULL", {}},
      {Pred::lt("a", Value()), "\"t\".\"a\" < ?", {Value()}},
      {Pred::starts_with("a", "crème"),
       "substr(\"t\".\"a\", 1, ?) = ?",
       {Value(5), Value("crème")}},
      {Pred::starts_with_fold("a", "ÄB"),
       "substr(vesk_fold(\"t\".\"a\"), 1, ?) = ?",
       {Value(2), Value("äb")}},
      {Pred::contains_fold("a", "ÄB"), "instr(vesk_fold(\"t\".\"a\"), ?) > 0", {Value("äb")}},
      {Pred::in("a", {}), "0", {}},
      {Pred::not_in("a", {}), "\"t\".\"a\" IS NOT NULL", {}},
      {Pred::in("a", {Value(2), Value(1)}), "\"t\".\"a\" IN (?, ?)", {Value(1), Value(2)}},
      {Pred::keys({2, 1}), "\"t\".\"id\" IN (?, ?)", {Value(1), Value(2)}},
      {(!Pred::sql("length(x) > ?", {Value(3)})) | Pred::eq("b", Value(1)),
       "(NOT ((length(x) > ?)) OR \"t\".\"b\" = ?)",
       {Value(3), Value(1)}},
  };
  for (const Case& c : cases) {
    const auto compiled = q::compile_fetch("t", q::Fetch{std::nullopt, c.pred, {}}, index);
    ASSERT_TRUE(compiled) << c.where;
    EXPECT_EQ(compiled->first,
              "SELECT \"t\".\"id\" FROM \"t\" WHERE " + c.where + " ORDER BY \"t\".\"id\" ASC");
    EXPECT_EQ(compiled->second, c.params) << c.where;
  }

  const auto sorted = q::compile_fetch(
      "t", q::Fetch{}.sort(q::Sort::desc("a")).sort(q::Sort::asc("b")).take(5), index);
  // Sort columns keep the order in which they were added, with the key last to break ties. The
  // limit is written into the text and not bound as a parameter.
  EXPECT_EQ(sorted->first,
            "SELECT \"t\".\"id\" FROM \"t\" ORDER BY \"t\".\"a\" DESC, \"t\".\"b\" ASC, "
            "\"t\".\"id\" ASC LIMIT 5");
  const auto count = q::compile_count("t", q::Fetch{}.filter(Pred::eq("a", Value(1))), index);
  // Counting keeps the filter but drops the ordering.
  EXPECT_EQ(count->first, "SELECT COUNT(*) FROM \"t\" WHERE \"t\".\"a\" = ?");
  EXPECT_EQ(q::compile_fetch("nothing", q::Fetch{}, index).error().message(),
            "`.` is not a wired relation of this container");
}

TEST(Compile, RelatedSubqueriesTakeNumberedAliases) {
  const auto index = schema();
  const Pred two = Pred::related(q::Quantifier::any(), "task", "project", "project",
                                 Pred::eq("name", Value("x"))) &
                   Pred::related(q::Quantifier::empty(), "list", "tasks", "task", Pred::all());
  // Aliases are numbered over the whole statement, so the second subquery gets vesk_r1 even though
  // it is a sibling of the first. Reusing vesk_r0 would be harmless here but ambiguous once
  // subqueries are nested.
  auto compiled = q::compile_fetch("task", q::Fetch{std::nullopt, two, {}}, index);
  ASSERT_TRUE(compiled);
  EXPECT_NE(
      compiled->first.find("EXISTS (SELECT 1 FROM \"project\" AS vesk_r0 WHERE vesk_r0.\"pid\" = "
                           "\"task\".\"project_id\" AND (vesk_r0.\"name\" = ?))"),
      std::string::npos)
      << compiled->first;
  // The empty quantifier turns into NOT EXISTS, and Pred::all() adds no condition of its own. The
  // outer column is qualified with the table being fetched, task, whatever source the relation was
  // looked up on.
  EXPECT_NE(compiled->first.find("NOT EXISTS (SELECT 1 FROM \"task\" AS vesk_r1 WHERE "
                                 "vesk_r1.\"list_id\" = \"task\".\"id\")"),
            std::string::npos)
      << compiled->first;

  const Pred join = Pred::related(q::Quantifier::at_least(2), "task", "tags", "tag", Pred::all());
  compiled = q::compile_fetch("task", q::Fetch{std::nullopt, join, {}}, index);
  ASSERT_TRUE(compiled);
  // A count quantifier compares a COUNT subquery with a bound number, here 2. The target takes its
  // alias number before the join table does, hence vesk_r0 and vesk_j1.
  EXPECT_NE(compiled->first.find("(SELECT COUNT(*) FROM \"task_tag\" AS vesk_j1 JOIN \"tag\" AS "
                                 "vesk_r0 ON vesk_r0.\"id\" = vesk_j1.\"tag_id\" WHERE "
                                 "vesk_j1.\"task_id\" = \"task\".\"id\") >= ?"),
            std::string::npos)
      << compiled->first;
  EXPECT_EQ(compiled->second, (std::vector<Value>{Value(2)}));

  const Pred unwired = Pred::related(q::Quantifier::any(), "task", "nope", "tag", Pred::all());
  EXPECT_EQ(q::compile_fetch("task", q::Fetch{std::nullopt, unwired, {}}, index).error().message(),
            "`task.nope` is not a wired relation of this container");
}

TEST(Compile, RankingJoinsOnlyTheTopLevelMatch) {
  const auto index = schema();
  const q::FtsRef fts{{"title"}};
  // Sorting by rank needs a match to rank by, so a fetch without one is refused instead of falling
  // back to key order.
  const auto no_match = q::compile_fetch("task", q::Fetch{}.sort(q::Sort::rank()), index);
  ASSERT_FALSE(no_match);
  EXPECT_EQ(no_match.error().message(),
            "matches()/rank() needs a #[model(fts(\u2026))] declaration");
  // A match only under Not (or Or) is no top-level conjunct: nothing to rank by.
  EXPECT_FALSE(
      q::compile_fetch("task", q::Fetch{}.filter(!fts.search("a")).sort(q::Sort::rank()), index));

  const auto ranked = q::compile_fetch(
      "task", q::Fetch{}.filter(fts.search("a")).filter(!fts.search("b")).sort(q::Sort::rank()),
      index);
  ASSERT_TRUE(ranked);
  // The match used for ranking moves into the JOIN and leaves a 1 in its place in the WHERE
  // clause. The negated match cannot move and stays a subquery.
  EXPECT_EQ(ranked->first,
            "SELECT \"task\".\"id\" FROM \"task\" JOIN \"task_fts\" AS vesk_rank ON "
            "vesk_rank.\"id\" = \"task\".\"id\" AND vesk_rank.\"task_fts\" MATCH ? WHERE (1 AND "
            "NOT (\"task\".\"id\" IN (SELECT \"id\" FROM \"task_fts\" WHERE \"task_fts\" MATCH "
            "?))) ORDER BY vesk_rank.rank, \"task\".\"id\" ASC");
  // Parameters follow the order of the placeholders in the text: the JOIN comes before the WHERE,
  // so "a" is bound first.
  EXPECT_EQ(ranked->second, (std::vector<Value>{Value("\"a\""), Value("\"b\"")}));

  const auto within =
      q::compile_fetch("task", q::Fetch{}.filter(Pred::within("lat", "lon", 1, 2, 3, 4)), index);
  // The spatial table narrows the candidates by overlap, and the BETWEEN tests on the row's own
  // columns then decide. Both parts bind the four bounds, which gives eight parameters.
  EXPECT_EQ(within->first,
            "SELECT \"task\".\"id\" FROM \"task\" WHERE (\"task\".\"id\" IN (SELECT \"id\" FROM "
            "\"task_geo\" WHERE max_lat >= ? AND min_lat <= ? AND max_lon >= ? AND min_lon <= ?) "
            "AND (\"task\".\"lat\" BETWEEN ? AND ? AND \"task\".\"lon\" BETWEEN ? AND ?)) ORDER "
            "BY \"task\".\"id\" ASC");
  EXPECT_EQ(within->second.size(), 8u);
  // Table t has no full-text table, so a match on it does not compile even without ranking.
  EXPECT_FALSE(q::compile_fetch("t", q::Fetch{}.filter(fts.search("a")), index));
}

TEST(Compile, FallbackLeavesFoldConjunctsToMemory) {
  auto index = schema();
  // Without the fold function the normal compile must fail with its own error kind, NoFold, which
  // tells this case from the refusals checked below.
  index.has_fold = false;
  const q::Fetch fetch = q::Fetch{}
                             .filter(Pred::contains_fold("c", "x"))
                             .filter(Pred::eq("d", Value(1)))
                             .sort(q::Sort::desc("e"));
  const auto normal = q::compile_fetch("t", fetch, index);
  ASSERT_FALSE(normal);
  EXPECT_EQ(normal.error().kind, q::CompileErr::Kind::NoFold);
  const auto plan = q::compile_fallback("t", fetch, index);
  ASSERT_TRUE(plan);
  // The fold conjunct on c is missing from the WHERE clause, but c is selected so that it can be
  // tested in memory. The conjunct on d still filters in SQL.
  EXPECT_EQ(plan->sql,
            "SELECT \"t\".\"id\", \"t\".\"c\", \"t\".\"d\", \"t\".\"e\" FROM \"t\" WHERE "
            "\"t\".\"d\" = ? ORDER BY \"t\".\"e\" DESC, \"t\".\"id\" ASC");
  EXPECT_EQ(plan->columns, (std::vector<std::string_view>{"c", "d", "e"}));

  const auto related =
      q::compile_fallback("task",
                          q::Fetch{}.filter(Pred::related(q::Quantifier::any(), "task", "tags",
                                                          "tag", Pred::contains_fold("name", "x"))),
                          index);
  // The folded column lives in the related tag rows, which the fallback statement does not select,
  // so this predicate cannot be finished in memory.
  EXPECT_EQ(related.error().kind, q::CompileErr::Kind::FoldInRelated);
  EXPECT_EQ(related.error().message(),
            "case-insensitive predicate needs the driver's vesk_fold function");
  // A fold conjunct holding raw SQL or a full-text match cannot be decided in memory.
  for (const Pred& mixed : {Pred::contains_fold("c", "x") | Pred::sql("1 = 0"),
                            Pred::contains_fold("c", "x") | q::FtsRef{{"c"}}.search("w")}) {
    // The fetch is on task, which has a full-text table, so the refusal of the match is not due to
    // a lacking one.
    const auto refused = q::compile_fallback("task", q::Fetch{}.filter(mixed), index);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, q::CompileErr::Kind::FoldInRelated);
  }
}

TEST(Compile, SearchTextBecomesQuotedPhrases) {
  const q::FtsRef fts{{"title", "body"}};
  // Text made only of white space, including the Unicode em space, leaves no words and gives a
  // predicate that accepts everything.
  EXPECT_TRUE(std::holds_alternative<q::All>(fts.search(" \t\u2003 ").node));
  const Pred pred = fts.search("  say \"hi\"\u00a0there ");
  const auto& matches = std::get<q::Matches>(pred.node);
  // Each word becomes a quoted phrase with its inner quotes doubled, so "hi" with its quotes is
  // searched as text and not read as query syntax. The no-break space separates words like an
  // ordinary one.
  EXPECT_EQ(matches.query, "\"say\" AND \"\"\"hi\"\"\" AND \"there\"");
  EXPECT_EQ(matches.columns, fts.columns);
  // A NUL would end the query for the full-text parser: it separates words.
  EXPECT_EQ(std::get<q::Matches>(fts.search(std::string_view("a\0b", 3)).node).query,
            "\"a\" AND \"b\"");
}

TEST(Compile, SnapshotAnswers) {
  auto index = schema();
  // Unknown names degrade differently: the table name is simply quoted and the full-text key
  // becomes rowid, but there is no key column to report.
  EXPECT_EQ(index.table_sql("unknown"), "\"unknown\"");
  EXPECT_FALSE(index.key_of("unknown"));
  EXPECT_EQ(index.fts_key_of("unknown"), "rowid");
  EXPECT_EQ(index.geo_of("task", "lat", "lon"), "\"task_geo\"");
  // The column pair is matched in its declared order, so swapping lat and lon finds no spatial
  // table.
  EXPECT_FALSE(index.geo_of("task", "lon", "lat"));
  EXPECT_TRUE(std::holds_alternative<q::ToOneForward>(*index.relation("list", "tasks")));
  EXPECT_TRUE(std::holds_alternative<q::ToOneInverse>(*index.relation("task", "list")));
  const auto inverse_join = index.relation("tag", "tasks");
  ASSERT_TRUE(inverse_join);
  EXPECT_EQ(std::get<q::ViaJoin>(*inverse_join).join_outer, "tag_id");
  // An earlier entry reached through its inverse wins over a later forward one.
  index.rels.push_back({"task", "list", "x", "list", "id", "", "y"});
  EXPECT_TRUE(std::holds_alternative<q::ToOneInverse>(*index.relation("task", "list")));
  // A foreign key to a model without a table reaches nothing, even with a later match.
  index.fks.insert(index.fks.begin(), vp::FkSpec{"task", "project", "p", "ghost", "id"});
  EXPECT_FALSE(index.relation("task", "project"));
}

TEST(ResultSets, AdoptReportsSmallEdits) {
  q::ResultSet set(q::Fetch{});
  using vp::DeltaInsert;
  using vp::DeltaMove;
  using vp::DeltaRemove;
  set.reset({1, 2, 3});
  // Key 3 moves from index 2 to index 0, which puts the other two in place, so a single move
  // describes the edit.
  EXPECT_EQ(set.adopt({3, 1, 2}), vp::Adoption(std::vector<vp::Delta>{DeltaMove{2, 0, 3}}));
  EXPECT_EQ(set.adopt({3, 1, 2}), vp::Adoption(vp::AdoptUnchanged{}));
  set.reset({1, 2, 3, 4});
  // Swapping both pairs takes more than one move and is reported as a reset. The new keys are
  // adopted all the same, as the next check shows.
  EXPECT_EQ(set.adopt({2, 1, 4, 3}), vp::Adoption(vp::AdoptReset{}));
  EXPECT_EQ(set.keys, (std::vector<std::uint64_t>{2, 1, 4, 3}));
  set.reset({1, 2});
  // Positions refer to the list as it stands when the step is applied: 0 goes in at index 0, and 5
  // then lands at index 3 behind 0, 1, 2.
  EXPECT_EQ(set.adopt({0, 1, 2, 5}),
            vp::Adoption(std::vector<vp::Delta>{DeltaInsert{0, 0}, DeltaInsert{3, 5}}));
  set.reset({5, 6});
  // Removals run from the back, so that removing index 1 leaves index 0 valid for the next step.
  EXPECT_EQ(set.adopt({}),
            vp::Adoption(std::vector<vp::Delta>{DeltaRemove{1, 6}, DeltaRemove{0, 5}}));
  const q::ResultSet with_deps(q::Fetch{}.filter(Pred::eq("a", Value(1))).sort(q::Sort::asc("b")));
  // Both the filtered and the sorted columns count as dependencies, since a change in either can
  // alter the result.
  EXPECT_EQ(with_deps.deps.columns, (std::vector<std::string_view>{"a", "b"}));
}

}  // namespace
