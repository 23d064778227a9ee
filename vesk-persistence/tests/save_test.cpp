/*
 * Tests how edits made in model stores are tracked and written to SQLite by a save pass. Helpers
 * edit a store through named changes, the container merges them into one state per row, and a pass
 * turns those states into upserts, shared updates and deletes inside one transaction. Some tests
 * compare the SQL on a recorder, others reopen a real file and read what was committed. Failures
 * are forced through participants, wrapping connections, killed child processes, file-size limits
 * and a custom SQLite file system, and after each the edits must still be pending or the file must
 * hold whole passes.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/participant.hpp>
#include <vesk_persistence/recorder.hpp>

#include "spy_conn.hpp"
#include "test_support.hpp"

#include <vesk_log/capture.hpp>
#include <vesk_model/change.hpp>
#include <vesk_reactive/flush.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

namespace vp = vesk_persistence;
using persistence_test::TempDir;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vesk_model::Op;
using vp::Value;

namespace {

// A bookmark-shaped model: a text key and two text fields.
struct Bookmark {
  std::string id;
  std::string url;
  std::string title;

  vesk_model::Key key() const { return vesk_model::Key::text(id); }
  // The key is not offered as a field; asking for it, or for an unknown name, gives an empty
  // value.
  AnyValue read_field(std::string_view name) const {
    if (name == "url") return AnyValue::of(url);
    if (name == "title") return AnyValue::of(title);
    return {};
  }
  // A value that is not a string, or a name that is not a field, leaves the row untouched and
  // returns false. The comma expressions assign first and then yield true.
  bool apply_field(std::string_view name, const AnyValue& value) {
    const auto* text = value.get<std::string>();
    if (!text) return false;
    if (name == "url") return url = *text, true;
    if (name == "title") return title = *text, true;
    return false;
  }
  static vp::ModelSchema schema() {
    return {"bookmarks",
            {{"id", "id", "TEXT", true, true}, {"url", "url", "TEXT"}, {"title", "title", "TEXT"}}};
  }
  // The values must stand in the order of the schema's columns, because upserts bind them by
  // position.
  std::vector<Value> to_row() const { return {Value(id), Value(url), Value(title)}; }
  static vp::DbResult<Bookmark> from_row(const vp::Row& row) {
    Bookmark b;
    for (auto [index, field] : {std::pair{0, &b.id}, {1, &b.url}, {2, &b.title}}) {
      const Value value = row.get(static_cast<std::size_t>(index));
      // NULL leaves the field as an empty string, while a value of another type that is not text
      // fails the whole row.
      if (value.is_null()) continue;
      auto text = value.as_text();
      if (!text) return std::unexpected(text.error());
      *field = std::string(*text);
    }
    return b;
  }
};

// A model of ten integer columns with an integer key.
struct Wide {
  std::int64_t id = 0;
  // The nine cells map by index to columns c1 to c9. With the key that makes ten values a row, so
  // 90 rows fill a statement of 900 values.
  std::array<std::int64_t, 9> cells{};

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    vp::ModelSchema schema{"wide", {{"id", "id", "INTEGER", true}}};
    static const char* names[] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
    for (const char* name : names) schema.columns.push_back({name, name, "INTEGER"});
    return schema;
  }
  std::vector<Value> to_row() const {
    std::vector<Value> row{Value(id)};
    for (const auto cell : cells) row.emplace_back(cell);
    return row;
  }
  static vp::DbResult<Wide> from_row(const vp::Row& row) {
    Wide w;
    w.id = row.get(0).as_int().value_or(0);
    // A cell that cannot be read as an integer becomes 0 instead of failing the row.
    for (std::size_t i = 0; i < 9; ++i) w.cells[i] = row.get(i + 1).as_int().value_or(0);
    return w;
  }
};

template <typename M>
void insert(vesk_model::Store<Keyed<M>>& store, M row) {
  // The handle is derived from the row's key, so the announced change and the stored row share one
  // identity.
  const std::uint64_t handle = vesk_model::row_handle(row);
  store.restructure(handle, "create", Op::Insert, [&](Keyed<M>& rows) { rows.upsert(row); });
}

template <typename M>
void remove(vesk_model::Store<Keyed<M>>& store, std::uint64_t handle) {
  store.restructure(handle, "delete", Op::Delete, [&](Keyed<M>& rows) { rows.remove(handle); });
}

void set_title(vesk_model::Store<Keyed<Bookmark>>& store, const std::string& id,
               std::string title) {
  // The name passed here is what change tracking records as the edited column, so it must match
  // the member that the callback changes.
  store.write_field(vesk_model::Key::text(id).handle(), "title",
                    [&](Bookmark& b) { b.title = std::move(title); });
}

void set_url(vesk_model::Store<Keyed<Bookmark>>& store, const std::string& id, std::string url) {
  store.write_field(vesk_model::Key::text(id).handle(), "url",
                    [&](Bookmark& b) { b.url = std::move(url); });
}

vp::Registrations with_models() {
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<Bookmark>());
  registrations.setup_steps.push_back(vp::register_model<Wide>());
  return registrations;
}

std::size_t count_of(std::string_view text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

struct Recorded {
  vp::ModelContainer container;
  // A copy of the log still sees statements run later through the recorder, which is how the tests
  // read SQL after the container has taken the recorder over.
  vp::RecorderLog log;
};

Recorded on_recorder() {
  auto [recorder, log] = vp::Recorder::create();
  auto container = vp::ModelContainer::open_with(std::move(recorder), with_models());
  if (!container) throw std::runtime_error(container.error().message);
  // Opening the container may run statements of its own; clearing here leaves the log with just
  // those caused by the test.
  log.clear();
  return {std::move(*container), log};
}

TEST(ChangeTracking, RowStatesMergeAsEditsArrive) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Bookmark>(container);
  const std::uint64_t store_id = vp::model_store_id("bookmarks");
  const auto handle = [](const char* id) { return vesk_model::Key::text(id).handle(); };

  // Populating is loading, so neither row becomes dirty by it.
  store.populate({Bookmark{"a", "u", "t"}, Bookmark{"b", "u", "t"}});
  set_title(store, "a", "one");
  set_url(store, "a", "two");
  // The second title edit adds no second entry: the state lists each changed column once, without
  // its value.
  set_title(store, "a", "three");
  EXPECT_EQ(container.dirty_state_of(store_id, handle("a")),
            vp::DirtyRow(vp::DirtyUpdated{{"title", "url"}}));

  insert(store, Bookmark{"c", "u", "t"});
  // Editing a row that is still unsaved leaves it inserted, since its upsert will carry the newest
  // values anyway.
  set_title(store, "c", "x");
  EXPECT_EQ(container.dirty_state_of(store_id, handle("c")), vp::DirtyRow(vp::DirtyInserted{}));
  remove(store, handle("c"));
  // Removing an unsaved row leaves a deletion, not a clean row. Inserting it again turns the state
  // back to inserted.
  EXPECT_EQ(container.dirty_state_of(store_id, handle("c")), vp::DirtyRow(vp::DirtyDeleted{}));
  insert(store, Bookmark{"c", "u", "t"});
  EXPECT_EQ(container.dirty_state_of(store_id, handle("c")), vp::DirtyRow(vp::DirtyInserted{}));

  // The container's own loads are never unsaved work.
  vesk_model::with_author("database", [&] { set_title(store, "b", "loaded"); });
  EXPECT_EQ(container.dirty_state_of(store_id, handle("b")), std::nullopt);
  // The structure path (row key all ones) and unknown stores are ignored.
  vesk_model::announce({store_id, vesk_model::kStructureKey}, "x");
  vesk_model::announce({12345, 1, 2}, "x");
  const auto rows = container.dirty_rows_of(store_id);
  ASSERT_EQ(rows.size(), 2u);
  // Rows come in the order they were first noted. Row c keeps its place after being deleted and
  // inserted again.
  EXPECT_EQ(rows[0].first, handle("a"));
  EXPECT_EQ(rows[1].first, handle("c"));
  EXPECT_TRUE(container.dirty_rows_of(12345).empty());
  EXPECT_TRUE(log.sql().empty());  // nothing is written before a save

  container.note_engine_cascade("bookmarks");
  // Noting a table twice must leave one entry, so that it is reread once.
  container.note_engine_cascade("bookmarks");
  EXPECT_EQ(container.engine_cascaded_tables(), (std::vector<std::string>{"bookmarks"}));
  EXPECT_TRUE(container.engine_cascade_allowed());
  // While old and new values are wanted, a cascade run by the engine itself is refused.
  vesk_model::with_values_wanted([&] { EXPECT_FALSE(container.engine_cascade_allowed()); });
}

// The record's row table: every row found again after the index grew many times, ids that mirror
// each other kept apart, an existing row neither added twice nor changed, and the rows walked in
// the order they were first noted.
TEST(ChangeTracking, DirtyRowsFindEveryRowAfterGrowingAndKeepTheirOrder) {
  vp::DirtyRows rows;
  std::vector<vp::RowId> order;
  for (std::uint64_t i = 1; i <= 3000; ++i) {
    // For i = 5 the ids are (2, 5) and (5, 2), which differ only in the order of their halves. The
    // values 1 and 2 give equal halves and are skipped, leaving 2 × 2998 = 5996 rows.
    for (const vp::RowId& id : {vp::RowId{i % 3, i}, vp::RowId{i, i % 3}}) {
      if (id.first == id.second) continue;
      const auto [entry, added] = rows.emplace(
          id, i % 2 ? vp::DirtyRow(vp::DirtyInserted{}) : vp::DirtyRow(vp::DirtyDeleted{}));
      if (!added) continue;
      EXPECT_EQ(entry->first, id);
      order.push_back(id);
    }
  }
  ASSERT_EQ(rows.size(), order.size());
  std::size_t at = 0;
  // The walk must follow insertion order even though the index has been rebuilt while growing.
  for (const auto& [id, state] : rows) {
    ASSERT_EQ(id, order[at]) << at;
    ++at;
  }
  for (const vp::RowId& id : order) {
    const auto found = rows.find(id);
    ASSERT_NE(found, rows.end()) << id.first << "," << id.second;
    EXPECT_EQ(found->first, id);
  }
  // 1000 leaves remainder 1 when divided by 3, so this id was added at i = 1000, an even number,
  // as deleted. The emplace must return that entry and drop the new state.
  const auto [again, added] = rows.emplace(vp::RowId{1, 1000}, vp::DirtyUpdated{{"title"}});
  EXPECT_FALSE(added);
  EXPECT_EQ(again->second, vp::DirtyRow(vp::DirtyDeleted{}));
  EXPECT_EQ(rows.size(), order.size());
  EXPECT_FALSE(rows.contains(vp::RowId{3, 9000}));
  // An id of two zeros was never added and must not be reported as held, nor may a lookup in a
  // table without any rows find something.
  EXPECT_FALSE(rows.contains(vp::RowId{0, 0}));
  EXPECT_FALSE(vp::DirtyRows().contains(vp::RowId{1, 1}));
}

TEST(SavePass, NothingPendingRunsNoSql) {
  auto [container, log] = on_recorder();
  ASSERT_TRUE(container.save());
  // The end-of-turn autosave has to be as quiet as the explicit save: not even an empty
  // transaction.
  vesk_reactive::flush_sync();
  EXPECT_TRUE(log.sql().empty());
  // Edits of a store the container does not know are not its business either.
  vesk_model::Store<Keyed<Bookmark>> other(777);
  insert(other, Bookmark{"x", "", ""});
  ASSERT_TRUE(container.save());
  EXPECT_TRUE(log.sql().empty());
}

TEST(SavePass, InsertsAreChunkedToNineHundredValues) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Wide>(container);
  for (int i = 1; i <= 200; ++i) insert(store, Wide{i, {}});
  const auto statements = container.save_now();
  ASSERT_TRUE(statements) << statements.error().message;
  // 200 rows of ten values make 2000 values, split as 900, 900 and 200.
  ASSERT_EQ(statements->size(), 3u);
  EXPECT_EQ((*statements)[0].second.size(), 900u);
  EXPECT_EQ((*statements)[1].second.size(), 900u);
  EXPECT_EQ((*statements)[2].second.size(), 200u);
  EXPECT_TRUE((*statements)[2].first.starts_with("INSERT INTO \"wide\" "));
  const auto sql = log.sql();
  // The log adds BEGIN and COMMIT to the three statements; the list returned by the pass holds row
  // statements without them.
  ASSERT_EQ(sql.size(), 5u);
  EXPECT_EQ(sql.front(), "BEGIN IMMEDIATE");
  EXPECT_EQ(sql.back(), "COMMIT");
  EXPECT_FALSE(container.has_pending_changes());
}

TEST(SavePass, DeletesShareInListsOfNineHundred) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Wide>(container);
  std::vector<Wide> rows;
  for (int i = 1; i <= 1000; ++i) rows.push_back(Wide{i, {}});
  // Populated rows count as already stored, so the removals below are the only pending work.
  store.populate(rows);
  for (int i = 1; i <= 1000; ++i) remove(store, static_cast<std::uint64_t>(i));
  const auto statements = container.save_now();
  ASSERT_TRUE(statements);
  ASSERT_EQ(statements->size(), 2u);
  EXPECT_TRUE((*statements)[0].first.starts_with("DELETE FROM \"wide\" WHERE \"id\" IN (?, "));
  EXPECT_EQ(count_of((*statements)[0].first, '?'), 900u);
  EXPECT_EQ(count_of((*statements)[1].first, '?'), 100u);
  // 1000 keys split into 900 and 100 and keep the order of removal, so the last value bound is the
  // last key removed.
  EXPECT_EQ((*statements)[1].second.back(), Value(1000));
}

TEST(SavePass, EqualAssignmentsShareOneUpdate) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Bookmark>(container);
  store.populate(
      {Bookmark{"a", "", ""}, Bookmark{"b", "", ""}, Bookmark{"c", "", ""}, Bookmark{"d", "", ""}});
  // Rows a and b get the same value in the same column and can share a statement; c differs, and d
  // is never edited and must not appear.
  set_title(store, "a", "same");
  set_title(store, "b", "same");
  set_title(store, "c", "other");
  insert(store, Bookmark{"e", "u", "t"});
  remove(store, vesk_model::Key::text("e").handle());
  const auto statements = container.save_now();
  ASSERT_TRUE(statements);
  EXPECT_EQ(
      *statements,
      (std::vector<vp::Statement>{
          {"UPDATE \"bookmarks\" SET \"title\" = ? WHERE \"id\" IN (?, ?)",
           {Value("same"), Value("a"), Value("b")}},
          {"UPDATE \"bookmarks\" SET \"title\" = ? WHERE \"id\" = ?", {Value("other"), Value("c")}},
          // Inserted and removed again before the save: a DELETE, never an insert.
          {"DELETE FROM \"bookmarks\" WHERE \"id\" = ?", {Value("e")}},
      }));
}

TEST(SavePass, DistinctAssignmentsAreOneUpdatePerRowInOrder) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Bookmark>(container);
  store.populate(
      {Bookmark{"a", "", ""}, Bookmark{"b", "", ""}, Bookmark{"c", "", ""}, Bookmark{"d", "", ""}});
  set_title(store, "a", "1");
  set_title(store, "b", "2");
  set_url(store, "c", "u");
  set_title(store, "d", "4");
  const std::string title = "UPDATE \"bookmarks\" SET \"title\" = ? WHERE \"id\" = ?";
  const std::string url = "UPDATE \"bookmarks\" SET \"url\" = ? WHERE \"id\" = ?";
  const auto statements = container.save_now();
  ASSERT_TRUE(statements);
  // Three of the updates have the same SQL text but different values, so they are not merged, and
  // the url update keeps its place between them.
  EXPECT_EQ(*statements, (std::vector<vp::Statement>{{title, {Value("1"), Value("a")}},
                                                     {title, {Value("2"), Value("b")}},
                                                     {url, {Value("u"), Value("c")}},
                                                     {title, {Value("4"), Value("d")}}}));
  EXPECT_EQ(log.sql(),
            (std::vector<std::string>{"BEGIN IMMEDIATE", title, title, url, title, "COMMIT"}));
}

// Many updated rows: rows given equal values in the same columns share UPDATEs (in lists of at
// most 900 bound values), placed where their first row was noted; the others are one UPDATE per
// row in order, their values read from the store as their statement runs. The statements are
// checked against a plain model of that rule, and the file against the values set.
TEST(SavePass, UpdatesOfManyRowsShareStatementsByValuesPlacedAtTheirFirstRow) {
  TempDir dir;
  vp::Sqlite options;
  options.path = dir / "many.sqlite";
  auto container = vp::ModelContainer::open_with(std::move(options), with_models());
  ASSERT_TRUE(container) << container.error().message;
  container->set_autosave(false);
  // Without a limit no row can be trimmed from the store while the test runs.
  container->set_cache_limit(std::numeric_limits<std::size_t>::max());
  auto store = vp::cache<Wide>(*container);
  constexpr std::int64_t kRows = 3000;
  for (std::int64_t i = 1; i <= kRows; ++i) insert(store, Wide{i, {}});
  // Saving the inserts first makes the later edits updates; otherwise they would be absorbed into
  // pending inserts.
  ASSERT_TRUE(container->save());

  // (columns, values) of each row, in the order the rows are edited.
  struct Edit {
    // `columns` and `values` run in parallel: the value at an index belongs to the column at that
    // index.
    std::int64_t row;
    std::vector<std::string> columns;
    std::vector<std::int64_t> values;
  };
  std::vector<Edit> edits;
  for (std::int64_t i = 1; i <= kRows; ++i) {
    // 1,500 rows share one value, 500 another; every tenth row sets a second column too.
    const std::int64_t c1 = i % 2 == 0 ? 7 : i % 6 == 3 ? 8 : 100000 + i;
    // Even rows get 7; rows such as 3 and 9 get 8; the rest get a value of their own, row 5 for
    // example 100005.
    Edit edit{i, {"c1"}, {c1}};
    // Row 21 falls under both rules, giving 8 and 5, so it must not share a statement with row 3,
    // which has 8 alone.
    if (i % 10 == 1) {
      edit.columns.push_back("c2");
      edit.values.push_back(5);
    }
    for (std::size_t c = 0; c < edit.columns.size(); ++c) {
      // Index 0 is c1 and index 1 is c2 both in the column list and in `cells`, so the name
      // announced matches the cell written.
      store.write_field(static_cast<std::uint64_t>(i), edit.columns[c],
                        [&](Wide& w) { w.cells[c] = edit.values[c]; });
    }
    edits.push_back(std::move(edit));
  }

  // The rule, plainly: groups by (columns, values) in the order of their first rows.
  std::vector<std::pair<const Edit*, std::vector<std::int64_t>>> groups;
  // The groups keep pointers into `edits`, so that vector must not grow from here on.
  for (const Edit& edit : edits) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& held) {
      return held.first->columns == edit.columns && held.first->values == edit.values;
    });
    if (group == groups.end()) {
      groups.push_back({&edit, {edit.row}});
    } else {
      group->second.push_back(edit.row);
    }
  }
  std::vector<vp::Statement> expected;
  for (const auto& [first, rows] : groups) {
    std::string set;
    std::vector<Value> values;
    for (std::size_t c = 0; c < first->columns.size(); ++c) {
      set += (c > 0 ? ", \"" : "\"") + first->columns[c] + "\" = ?";
      values.emplace_back(first->values[c]);
    }
    // A group of one uses `= ?`, which is different text from an IN list holding one key.
    if (rows.size() == 1) {
      values.emplace_back(rows.front());
      expected.push_back({"UPDATE \"wide\" SET " + set + " WHERE \"id\" = ?", values});
      continue;
    }
    // The SET values count toward the 900. The group with value 7 binds one, leaving 899 keys a
    // statement, so its 1500 rows become 899 and 601.
    const std::size_t chunk = 900 - values.size();
    for (std::size_t start = 0; start < rows.size(); start += chunk) {
      const std::size_t end = std::min(rows.size(), start + chunk);
      std::vector<Value> parameters = values;
      std::string marks;
      for (std::size_t r = start; r < end; ++r) {
        marks += r > start ? ", ?" : "?";
        parameters.emplace_back(rows[r]);
      }
      expected.push_back(
          {"UPDATE \"wide\" SET " + set + " WHERE \"id\" IN (" + marks + ")", parameters});
    }
  }
  // Three shared groups (7; 8; 8 and 5), the other 1,000 odd rows one each.
  ASSERT_EQ(groups.size(), 3u + 1000u);

  const auto statements = container->save_now();
  ASSERT_TRUE(statements) << statements.error().message;
  ASSERT_EQ(statements->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A fatal check stops at the first difference, since one misplaced statement would shift all
    // that follow.
    ASSERT_EQ((*statements)[i], expected[i]) << "statement " << i;
  }
  EXPECT_FALSE(container->has_pending_changes());

  std::int64_t checked = 0;
  ASSERT_TRUE(container->conn()->query(
      "SELECT id, c1, c2 FROM wide ORDER BY id", {}, [&](const vp::Row& row) {
        // Ids start at 1 and come sorted, so the n-th row read belongs to the n-th edit.
        const Edit& edit = edits[static_cast<std::size_t>(checked++)];
        EXPECT_EQ(row.get(0), Value(edit.row));
        EXPECT_EQ(row.get(1), Value(edit.values[0]));
        // Rows whose second column was not edited must still hold the 0 they were inserted with.
        EXPECT_EQ(row.get(2), Value(edit.values.size() > 1 ? edit.values[1] : 0));
      }));
  // The count proves that the callback ran for each row; an empty result would otherwise pass
  // unnoticed.
  EXPECT_EQ(checked, kRows);
}

// A participant that runs `run` once, when the next transaction begins.
class OnBegin final : public vp::TransactionParticipant {
 public:
  explicit OnBegin(std::function<void()> run) : run_(std::move(run)) {}
  vp::DbResult<void> begin(vp::SqliteConnection&, std::uint8_t) override {
    // The function is taken out before it is called, so the pass that retries after the failure
    // begins without running it again.
    if (run_) std::exchange(run_, nullptr)();
    return {};
  }
  // Asks for no reread, so the participant affects the pass only through its begin step.
  vp::DbResult<vp::CommitRefresh> before_commit(vp::SqliteConnection&, std::uint8_t,
                                                std::vector<vp::RowChange>) override {
    return vp::RefreshNothing{};
  }

 private:
  std::function<void()> run_;
};

// Inserted rows are read from their store as their upsert runs: one removed after the pass
// began fails the pass (nothing half written), and the next pass deletes it.
TEST(SavePass, RowRemovedWhileItsPassRunsFailsThePassAndIsDeletedNext) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Bookmark>(container);
  for (const char* id : {"a", "b", "c"}) insert(store, Bookmark{id, "u", "t"});
  // The removal happens once the pass has begun, when b is already due to be inserted but its
  // values have not been read yet.
  container.set_participant(
      std::make_shared<OnBegin>([&] { remove(store, vesk_model::Key::text("b").handle()); }));
  const auto failed = container.save_now();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("left its store"), std::string::npos)
      << failed.error().message;
  EXPECT_TRUE(container.has_pending_changes());
  EXPECT_EQ(log.sql().back(), "ROLLBACK");
  const auto saved = container.save_now();
  ASSERT_TRUE(saved) << saved.error().message;
  // The rows left over, a and c, share one upsert. Row b was never stored but still gets a DELETE,
  // as an inserted row that was removed does.
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_TRUE((*saved)[0].first.starts_with("INSERT INTO \"bookmarks\""));
  EXPECT_EQ((*saved)[0].second, (std::vector<Value>{Value("a"), Value("u"), Value("t"), Value("c"),
                                                    Value("u"), Value("t")}));
  EXPECT_TRUE((*saved)[1].first.starts_with("DELETE FROM \"bookmarks\""));
  EXPECT_FALSE(container.has_pending_changes());
}

// Updated rows too are read from their store as their statement runs: one removed after the
// pass began fails the pass (nothing half written, every edit still pending), and the next pass
// writes the others and deletes it.
TEST(SavePass, RowRemovedWhileItsUpdateRunsFailsThePassAndIsDeletedNext) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Bookmark>(container);
  for (const char* id : {"a", "b", "c"}) insert(store, Bookmark{id, "u", "t"});
  // This save runs before the participant is set, so its one-time action is kept for the pass that
  // writes the updates.
  ASSERT_TRUE(container.save());
  // Each title is different, so every row has an UPDATE of its own and the one for a comes before
  // the failing one for b.
  for (const char* id : {"a", "b", "c"}) set_title(store, id, std::string("new ") + id);
  container.set_participant(
      std::make_shared<OnBegin>([&] { remove(store, vesk_model::Key::text("b").handle()); }));
  const auto failed = container.save_now();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("a row to update left its store"), std::string::npos)
      << failed.error().message;
  EXPECT_TRUE(container.has_pending_changes());
  // Rolling back undoes any update that ran before b was found missing, so the next pass must
  // write a and c from the start.
  EXPECT_EQ(log.sql().back(), "ROLLBACK");
  const auto saved = container.save_now();
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string title = "UPDATE \"bookmarks\" SET \"title\" = ? WHERE \"id\" = ?";
  EXPECT_EQ(*saved, (std::vector<vp::Statement>{
                        {title, {Value("new a"), Value("a")}},
                        {title, {Value("new c"), Value("c")}},
                        {"DELETE FROM \"bookmarks\" WHERE \"id\" = ?", {Value("b")}},
                    }));
  EXPECT_FALSE(container.has_pending_changes());
}

TEST(SavePass, StoreChangedAsAWholeStillDeletesItsRemovedRows) {
  auto [container, log] = on_recorder();
  auto store = vp::cache<Bookmark>(container);
  store.populate({Bookmark{"a", "", ""}, Bookmark{"b", "", ""}});
  remove(store, vesk_model::Key::text("b").handle());
  // Announcing the store without a row means that anything in it may have changed, so the rows it
  // holds are written whole. Row b is no longer there to be found, so its recorded deletion must
  // survive this.
  vesk_model::announce({vp::model_store_id("bookmarks")}, "reset");
  const auto statements = container.save_now();
  ASSERT_TRUE(statements);
  EXPECT_EQ(*statements,
            (std::vector<vp::Statement>{
                {vp::upsert_sql(vp::TableHooks{{"id"}, {"id", "url", "title"}, {}, "bookmarks"}, 1),
                 {Value("a"), Value(""), Value("")}},
                {"DELETE FROM \"bookmarks\" WHERE \"id\" = ?", {Value("b")}},
            }));
}

// A connection that fails the statements whose numbers are listed (counting every execute).
class FailingConn final : public vp::SqliteConnection {
 public:
  // The list is shared with the test, which goes on changing it after the connection has been
  // handed to the container.
  FailingConn(vp::SqliteConn inner, std::shared_ptr<std::vector<int>> fail)
      : inner_(std::move(inner)), fail_(std::move(fail)) {}
  vp::DbResult<std::uint64_t> execute(std::string_view sql,
                                      const std::vector<Value>& parameters) override {
    // The count starts at 1 and includes failed statements and transaction commands; queries and
    // batches do not pass through here. The n-th statement is therefore `executed[n - 1]`.
    ++count_;
    executed.emplace_back(sql);
    if (std::find(fail_->begin(), fail_->end(), count_) != fail_->end()) {
      // The inner connection never sees the failed statement, so whatever the transaction did
      // before it is still open and needs the rollback.
      return vp::db_error(vp::DbErrorKind::Driver, "database or disk is full");
    }
    return inner_.execute(sql, parameters);
  }
  vp::DbResult<void> query(std::string_view sql, const std::vector<Value>& parameters,
                           const vp::RowCallback& row) override {
    return inner_.query(sql, parameters, row);
  }
  vp::DbResult<void> execute_batch(std::string_view sql) override {
    return inner_.execute_batch(sql);
  }
  vp::DbResult<void> query_named(std::string_view sql, const std::vector<Value>& parameters,
                                 const vp::NamedRowCallback& row) override {
    return inner_.query_named(sql, parameters, row);
  }
  int count_ = 0;
  std::vector<std::string> executed;

 private:
  vp::SqliteConn inner_;
  std::shared_ptr<std::vector<int>> fail_;
};

TEST(SavePass, FailedStatementKeepsEveryEditPendingUntilTheNextPass) {
  TempDir dir;
  vp::Sqlite options;
  options.path = dir / "f.sqlite";
  auto opened = std::move(options).open();
  ASSERT_TRUE(opened);
  auto fail = std::make_shared<std::vector<int>>();
  auto failing = std::make_unique<FailingConn>(std::move(*opened), fail);
  // The container owns the connection from here on; this pointer is for reading its counters while
  // the container lives.
  FailingConn* conn = failing.get();
  auto container = vp::ModelContainer::open_connection(std::move(failing), true, with_models(), {});
  ASSERT_TRUE(container) << container.error().message;
  auto store = vp::cache<Bookmark>(*container);
  insert(store, Bookmark{"a", "u1", "t1"});
  insert(store, Bookmark{"b", "u2", "t2"});
  ASSERT_TRUE(container->save());
  set_title(store, "a", "edited");
  remove(store, vesk_model::Key::text("b").handle());
  insert(store, Bookmark{"c", "u3", "t3"});

  // BEGIN, the update, the insert, the delete: the delete fails, in both passes.
  const int before = conn->count_;
  *fail = {before + 4, before + 9};
  vesk_log::Capture capture;
  vesk_reactive::flush_sync();  // the end-of-turn autosave
  vesk_reactive::flush_sync();  // fails the same way: logged once

  EXPECT_TRUE(container->has_pending_changes());
  EXPECT_EQ(container->last_error().get_untracked(), "Driver: database or disk is full");
  // Index `before + 4` is statement number `before + 5`, the one right after the failed delete.
  EXPECT_EQ(conn->executed[static_cast<std::size_t>(before + 4)], "ROLLBACK");
  EXPECT_EQ(conn->executed[static_cast<std::size_t>(before + 9)], "ROLLBACK");
  std::size_t logged = 0;
  for (const auto& record : capture.records()) {
    logged += record.message.find("database or disk is full") != std::string::npos;
  }
  // Both turns fail with the same message, but a repeated error is logged once so that a lasting
  // fault does not fill the log.
  EXPECT_EQ(logged, 1u);

  // An edit made after the failure joins the pending ones; the next pass writes them all.
  *fail = {};
  set_url(store, "a", "later");
  ASSERT_TRUE(container->save());
  // A pass that succeeds clears the error left by the failed ones.
  EXPECT_FALSE(container->last_error().get_untracked().has_value());
  std::vector<std::vector<Value>> rows;
  ASSERT_TRUE(container->conn()->query("SELECT id, url, title FROM bookmarks ORDER BY id", {},
                                       [&](const vp::Row& row) {
                                         rows.push_back({row.get(0), row.get(1), row.get(2)});
                                       }));
  // Row a holds the edits made before and after the failure, b is gone and c was inserted once.
  EXPECT_EQ(rows, (std::vector<std::vector<Value>>{{Value("a"), Value("later"), Value("edited")},
                                                   {Value("c"), Value("u3"), Value("t3")}}));
}

TEST(SavePass, EndOfTurnAndLastHandleWriteToTheFile) {
  TempDir dir;
  const auto path = dir / "b.sqlite";
  const auto open = [&] {
    vp::Sqlite options;
    options.path = path;
    return vp::ModelContainer::open_with(std::move(options), with_models());
  };
  {
    auto container = open();
    ASSERT_TRUE(container);
    auto store = vp::cache<Bookmark>(*container);
    insert(store, Bookmark{"a", "u", "t"});
    // Runs the end of the turn, where autosave writes the first row without an explicit save.
    vesk_reactive::flush_sync();
    EXPECT_FALSE(container->has_pending_changes());
    // Pending when the last handle goes: written then.
    insert(store, Bookmark{"b", "u", "t"});
  }
  auto container = open();
  ASSERT_TRUE(container);
  int rows = 0;
  ASSERT_TRUE(
      container->conn()->query("SELECT id FROM bookmarks", {}, [&](const vp::Row&) { ++rows; }));
  // One row came from the autosave and one from closing the container with an edit pending.
  EXPECT_EQ(rows, 2);
  // A dead container's sink and hook do nothing.
  vesk_model::Store<Keyed<Bookmark>> orphan(vp::model_store_id("bookmarks"));
  // Assigning an error destroys the container while a store with the same id lives on. The insert
  // and flush below must not reach the destroyed state.
  container = std::unexpected(vp::DbError());
  insert(orphan, Bookmark{"z", "", ""});
  vesk_reactive::flush_sync();
}

TEST(SavePass, AutosaveOffKeepsEditsPendingAcrossTurns) {
  auto [container, log] = on_recorder();
  container.set_autosave(false);
  auto store = vp::cache<Bookmark>(container);
  insert(store, Bookmark{"a", "", ""});
  vesk_reactive::flush_sync();
  EXPECT_TRUE(log.sql().empty());
  EXPECT_TRUE(container.has_pending_changes());
  ASSERT_TRUE(container.save());
  // BEGIN, one upsert and COMMIT.
  EXPECT_EQ(log.sql().size(), 3u);
}

}  // namespace

namespace {

// Reopens the file through a new container and returns its bookmarks as "id=title", sorted by id.
// Opening also registers the models' tables, so some tests call it first to prepare an empty file.
std::vector<std::string> ids_in(const std::filesystem::path& path) {
  vp::Sqlite options;
  options.path = path;
  auto container = vp::ModelContainer::open_with(std::move(options), with_models());
  if (!container) throw std::runtime_error(container.error().message);
  std::vector<std::string> ids;
  auto conn = container->conn();
  (void)conn->query("SELECT id, title FROM bookmarks ORDER BY id", {}, [&](const vp::Row& row) {
    ids.push_back(std::string(*row.get(0).as_text()) + "=" + std::string(*row.get(1).as_text()));
  });
  std::vector<std::vector<Value>> check;
  (void)conn->query("PRAGMA integrity_check", {},
                    [&](const vp::Row& row) { check.push_back({row.get(0)}); });
  // A failed integrity check adds an extra entry, so a caller's comparison of contents or count
  // fails as well.
  if (check != std::vector<std::vector<Value>>{{Value("ok")}}) ids.push_back("integrity failed");
  return ids;
}

TEST(SavePassFiles, ChildKilledInsideItsPassKeepsAllOrNothingOfIt) {
  TempDir dir;
  const auto path = dir / "k.sqlite";
  // The work runs in a child process because the kill signal ends the whole process; the parent
  // then inspects the file that is left.
  const int status = persistence_test::run_child([&] {
    bool armed = false;
    int seen = 0;
    vp::Sqlite options;
    options.path = path;
    options.trace = [&](std::string_view sql) {
      // Killed at the second statement of the third pass: after its first row statement ran.
      if (armed && !sql.starts_with("BEGIN") && ++seen == 2) raise(SIGKILL);
    };
    auto container = vp::ModelContainer::open_with(std::move(options), with_models());
    if (!container) return 2;
    auto store = vp::cache<Bookmark>(*container);
    for (const char* id : {"a", "b", "c"}) insert(store, Bookmark{id, "u", "first"});
    vesk_reactive::flush_sync();
    set_title(store, "b", "second");
    vesk_reactive::flush_sync();
    set_title(store, "a", "third");
    insert(store, Bookmark{"d", "u", "third"});
    remove(store, vesk_model::Key::text("c").handle());
    // Armed just before the third flush, so the statements of opening and of the first two passes
    // are not counted.
    armed = true;
    vesk_reactive::flush_sync();
    // Reached only when the signal did not fire; the parent then sees an ordinary exit and fails.
    return 3;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The first two passes are complete, including the second title of b. Nothing of the third
  // shows: a is unchanged, d is absent and c still exists.
  EXPECT_EQ(ids_in(path), (std::vector<std::string>{"a=first", "b=second", "c=first"}));
}

// A model whose row can come out a value short (as a faulty `to_row` would give it).
struct Uneven {
  std::int64_t id = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
  bool short_row = false;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    return {"uneven",
            {{"id", "id", "INTEGER", true}, {"a", "a", "INTEGER"}, {"b", "b", "INTEGER"}}};
  }
  std::vector<Value> to_row() const {
    // Two values for a table of three columns. Appended to a flat list of parameters, such a row
    // would move every later value one place forward.
    if (short_row) return {Value(id), Value(a)};
    return {Value(id), Value(a), Value(b)};
  }
  static vp::DbResult<Uneven> from_row(const vp::Row& row) {
    return Uneven{row.get(0).as_int().value_or(0), row.get(1).as_int().value_or(0),
                  row.get(2).as_int().value_or(0)};
  }
};

// Inserted rows are written from lists the thread keeps between passes: rows of tables inserted
// in turn each land in their own table with their own values, a later and smaller pass writes
// only its own rows, and a row of the wrong width fails its pass without shifting its
// neighbours' values.
TEST(SavePassFiles, InsertsOfTablesInTurnAreWrittenWholeOnEveryPass) {
  TempDir dir;
  vp::Sqlite options;
  options.path = dir / "inserts.sqlite";
  vp::Registrations registrations = with_models();
  registrations.setup_steps.push_back(vp::register_model<Uneven>());
  auto container = vp::ModelContainer::open_with(std::move(options), std::move(registrations));
  ASSERT_TRUE(container) << container.error().message;
  container->set_autosave(false);
  auto wide = vp::cache<Wide>(*container);
  auto bookmarks = vp::cache<Bookmark>(*container);
  const auto wide_row = [](std::int64_t id) {
    Wide row{id, {}};
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      // Cells follow from the id, so row 7 holds 70 to 78 and the expected total can be computed
      // without keeping the rows.
      row.cells[c] = id * 10 + static_cast<std::int64_t>(c);
    }
    return row;
  };
  // The sum over every cell of every row, and the rows' texts.
  const auto wide_sum = [&] {
    // Adds up id and cells of every stored row. A row that is lost, or left over from an earlier
    // pass with other values, changes the total.
    std::int64_t sum = 0;
    (void)container->conn()->query(
        "SELECT id + c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9 FROM wide", {},
        [&](const vp::Row& row) { sum += *row.get(0).as_int(); });
    return sum;
  };
  // Uses the same row builder as the inserts. Row 1 contributes 1 plus 10 to 18, which is 127.
  const auto expected_sum = [&](std::int64_t first, std::int64_t last) {
    std::int64_t sum = 0;
    for (std::int64_t id = first; id <= last; ++id) {
      sum += id;
      for (const auto cell : wide_row(id).cells) sum += cell;
    }
    return sum;
  };
  const auto bookmark_texts = [&] {
    std::vector<std::string> texts;
    (void)container->conn()->query(
        "SELECT id || ' ' || url || ' ' || title FROM bookmarks ORDER BY id", {},
        [&](const vp::Row& row) { texts.emplace_back(*row.get(0).as_text()); });
    return texts;
  };
  // 700 wide rows (seven full upserts of 90 rows and one of 70) and 450 bookmarks (one of 300
  // and one of 150), inserted in turn.
  std::vector<std::string> texts;
  for (std::int64_t i = 1; i <= 700; ++i) {
    insert(wide, wide_row(i));
    if (i <= 450) {
      // Padding to four digits makes text order equal to insertion order, so the query's ORDER BY
      // matches the order of `texts`.
      const std::string id = fmt::format("b{:04}", i);
      insert(bookmarks, Bookmark{id, fmt::format("u{}", i), fmt::format("t{}", i)});
      texts.push_back(fmt::format("{} u{} t{}", id, i, i));
    }
  }
  ASSERT_TRUE(container->save()) << container->last_error().get_untracked().value_or("");
  EXPECT_EQ(wide_sum(), expected_sum(1, 700));
  EXPECT_EQ(bookmark_texts(), texts);

  // Five rows after a pass of 700: lists kept from the larger pass must not bring their old rows
  // along.
  for (std::int64_t i = 701; i <= 705; ++i) insert(wide, wide_row(i));
  insert(bookmarks, Bookmark{"c", "u", "t"});
  texts.push_back("c u t");
  ASSERT_TRUE(container->save());
  EXPECT_EQ(wide_sum(), expected_sum(1, 705));
  EXPECT_EQ(bookmark_texts(), texts);

  auto uneven = vp::cache<Uneven>(*container);
  // Column a holds the id and b its negative, so a value that slipped into another row or column
  // is visible. Row 200 comes out short, in the middle of an upsert of 300 rows.
  for (std::int64_t i = 1; i <= 400; ++i) insert(uneven, Uneven{i, i, -i, i == 200});
  EXPECT_FALSE(container->save());
  EXPECT_TRUE(container->has_pending_changes());
  EXPECT_TRUE(container->last_error().get_untracked().has_value());
  // Replaces the short row under the same handle. The other 399 are still pending from the failed
  // pass and go out with it.
  uneven.restructure(200, "fix", Op::Insert, [](Keyed<Uneven>& rows) {
    rows.upsert(Uneven{200, 200, -200, false});
  });
  ASSERT_TRUE(container->save()) << container->last_error().get_untracked().value_or("");
  std::int64_t rows = 0;
  std::int64_t mismatched = 0;
  (void)container->conn()->query("SELECT id, a, b FROM uneven", {}, [&](const vp::Row& row) {
    ++rows;
    const std::int64_t id = *row.get(0).as_int();
    // Adds 1 for a row in which either column does not fit its id.
    mismatched += *row.get(1).as_int() != id || *row.get(2).as_int() != -id;
  });
  EXPECT_EQ(rows, 400);
  EXPECT_EQ(mismatched, 0);
}

TEST(SavePassFiles, TwoProcessesSavingToOneFileLoseNothing) {
  TempDir dir;
  const auto path = dir / "two.sqlite";
  // Creates the file and its tables before the fork, so the children do not compete to set them
  // up, and closes the container again, since a SQLite connection must not be carried across a
  // fork.
  ASSERT_EQ(ids_in(path).size(), 0u);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const auto writer = [&](char prefix) {
    // Each child closes its own copy of the write end. Otherwise the pipe would never reach end of
    // file and the read below would block for good.
    close(gate[1]);
    char byte;
    (void)read(gate[0], &byte, 1);
    vp::Sqlite options;
    options.path = path;
    auto container = vp::ModelContainer::open_with(std::move(options), with_models());
    if (!container) return 2;
    container->set_autosave(false);
    auto store = vp::cache<Bookmark>(*container);
    for (int pass = 0; pass < 20; ++pass) {
      for (int i = 0; i < 5; ++i) {
        // 20 passes of 5 rows number the ids 000 to 099 for each prefix, so the two processes
        // never write the same key.
        insert(store, Bookmark{fmt::format("{}{:03}", prefix, pass * 5 + i), "u", "t"});
      }
      // A pass that meets the other process's write lock fails and keeps its edits pending; the
      // next one writes them.
      for (int attempt = 0; attempt < 50 && container->has_pending_changes(); ++attempt) {
        (void)container->save();
      }
      // After 50 failed attempts the child gives up with a status of its own instead of looping
      // for ever.
      if (container->has_pending_changes()) return 4;
    }
    return 0;
  };
  std::vector<pid_t> children;
  for (const char prefix : {'p', 'q'}) {
    const pid_t pid = fork();
    // Leaves at once, so the child does not run exit handlers copied from the test process or
    // carry on with the parent's code.
    if (pid == 0) _exit(writer(prefix));
    children.push_back(pid);
  }
  close(gate[0]);
  // Nothing is ever written to the pipe: closing the last write end is the signal, and it releases
  // both children together.
  close(gate[1]);
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(persistence_test::exited_with(status, 0)) << status;
  }
  const auto ids = ids_in(path);
  // 100 rows from each process; a lost pass would make the count smaller.
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(ids.front(), "p000=t");
  EXPECT_EQ(ids.back(), "q099=t");
}

// A participant that reads inside the transaction at its begin, as a journal reads its head.
class ReadingParticipant final : public vp::TransactionParticipant {
 public:
  vp::DbResult<void> begin(vp::SqliteConnection& connection, std::uint8_t) override {
    // A transaction that starts with a read and wants to write later can be refused by SQLite
    // without waiting. Taking the write lock at BEGIN puts the wait before this read.
    return connection.query("SELECT count(*) FROM bookmarks", {}, [](const vp::Row&) {});
  }
  vp::DbResult<vp::CommitRefresh> before_commit(vp::SqliteConnection&, std::uint8_t,
                                                std::vector<vp::RowChange>) override {
    return vp::RefreshNothing{};
  }
};

// A pass that meets another connection's write lock waits for it within the busy time-out,
// also when something reads inside the transaction before the first write.
TEST(SavePassFiles, ASaveWaitsForAnotherWritersLock) {
  TempDir dir;
  const auto path = dir / "wait.sqlite";
  vp::Sqlite options;
  options.path = path;
  auto container = vp::ModelContainer::open_with(std::move(options), with_models());
  ASSERT_TRUE(container) << container.error().message;
  container->set_autosave(false);
  container->set_participant(std::make_shared<ReadingParticipant>());
  auto store = vp::cache<Bookmark>(*container);
  insert(store, Bookmark{"mine", "u", "t"});

  // Another connection, on a thread of its own, holds the write lock for a moment.
  std::promise<bool> locked;
  std::thread other_writer([&] {
    vp::Sqlite other_options;
    other_options.path = path;
    auto other = std::move(other_options).open();
    // Taking the lock and inserting go in one batch, so `holding` is true only when the
    // transaction is open with its row written.
    const bool holding =
        other && other->execute_batch("BEGIN IMMEDIATE; INSERT INTO bookmarks (id, url, title) "
                                      "VALUES ('theirs', 'u', 't');");
    // The result is reported on failure too, because the main thread waits for it either way.
    locked.set_value(holding);
    if (!holding) return;
    // Holds the lock long enough for the save on the main thread to run into it, and ends within
    // the time-out that the save is prepared to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(other->execute_batch("COMMIT;"));
  });
  // The save must not start before the lock is held, or there would be nothing to wait for.
  ASSERT_TRUE(locked.get_future().get());
  const auto saved = container->save();
  // Joined before the result is asserted: a fatal assertion returns from the test, and destroying
  // a thread that is still joinable ends the program.
  other_writer.join();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_FALSE(container->has_pending_changes());
  EXPECT_EQ(ids_in(path), (std::vector<std::string>{"mine=t", "theirs=t"}));
}

}  // namespace

namespace {

TEST(Refresh, CheckExternalSeesOtherConnectionsCommitsOnce) {
  TempDir dir;
  const auto path = dir / "x.sqlite";
  std::vector<std::string> traced;
  vp::Sqlite options;
  options.path = path;
  // The trace writes into a local declared before the container, so it is still there when closing
  // the container runs statements.
  options.trace = [&](std::string_view sql) { traced.emplace_back(sql); };
  auto container = vp::ModelContainer::open_with(std::move(options), with_models());
  ASSERT_TRUE(container) << container.error().message;
  auto store = vp::cache<Bookmark>(*container);
  std::vector<Bookmark> held;
  for (int i = 0; i < 1000; ++i) held.push_back(Bookmark{fmt::format("k{:04}", i), "u", "t"});
  for (const Bookmark& b : held) insert(store, b);
  ASSERT_TRUE(container->save());
  // The container's own commit does not count as an outside change.
  EXPECT_FALSE(*container->check_external());

  // Another connection changes one held row and deletes another.
  {
    vp::Sqlite other;
    other.path = path;
    auto conn = std::move(other).open();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(
        conn->execute_batch("UPDATE bookmarks SET title = 'outside' WHERE id = 'k0001';"
                            "DELETE FROM bookmarks WHERE id = 'k0002';"));
  }
  // Drops the statements so far, so that the count below covers the reread alone.
  traced.clear();
  EXPECT_TRUE(*container->check_external());
  std::size_t selects = 0;
  for (const auto& sql : traced) selects += sql.starts_with("SELECT \"id\", \"url\", \"title\"");
  EXPECT_EQ(selects, 3u);  // 450, 450 and 100 keys
  // The first check took note of the outside commit, so the same one is not reported again.
  EXPECT_FALSE(*container->check_external());
  store.with_untracked([](const Keyed<Bookmark>& rows) {
    EXPECT_EQ(rows.len(), 999u);
    EXPECT_EQ(rows.get(vesk_model::Key::text("k0001").handle())->title, "outside");
    EXPECT_FALSE(rows.contains(vesk_model::Key::text("k0002").handle()));
  });
  // What the container read back is not unsaved work.
  EXPECT_FALSE(container->has_pending_changes());

  set_title(store, "k0003", "mine");
  // Rereading now would overwrite the unsaved title, so it is refused until the edit has been
  // saved.
  EXPECT_EQ(container->refresh_committed_in(std::nullopt).error(),
            vp::DbError(vp::DbErrorKind::Deny,
                        "refresh committed state before making further model edits"));
  ASSERT_TRUE(container->save());
  EXPECT_TRUE(container->refresh_committed_in(std::vector<std::string>{"bookmarks"}));
}

TEST(Refresh, NoHeldRowsRunsNoSql) {
  auto [container, log] = on_recorder();
  // There is no resident row to reread, so the result is false and no query is built.
  EXPECT_FALSE(*container.refresh_resident_in(std::nullopt));
  EXPECT_FALSE(*container.check_external());  // no file: nothing to watch
  EXPECT_TRUE(log.sql().empty());
}

}  // namespace

namespace {

// The disk fills up under a save: the pass fails, every edit stays pending with `last_error`
// set, and once there is room again the next pass writes them all.
TEST(SavePassFiles, DiskFullKeepsEditsPendingUntilThereIsRoom) {
  TempDir dir;
  const auto path = dir / "full.sqlite";
  // Prepares the tables while there is still room, so the failure comes from the save and not from
  // opening.
  ASSERT_EQ(ids_in(path).size(), 0u);
  // The signal setting and the file-size limit apply to the whole process, so they are changed in
  // a child and cannot affect other tests.
  const int status = persistence_test::run_child([&] {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that SQLite can report.
    signal(SIGXFSZ, SIG_IGN);
    vp::Sqlite options;
    options.path = path;
    auto container = vp::ModelContainer::open_with(std::move(options), with_models());
    if (!container) return 2;
    container->set_autosave(false);
    auto store = vp::cache<Bookmark>(*container);
    for (int i = 0; i < 400; ++i) {
      // 400 rows of 2000 characters are about 800,000 bytes, far more than the 65,536 allowed
      // below.
      insert(store, Bookmark{fmt::format("r{:03}", i), std::string(2000, 'x'), "t"});
    }
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered. The hard limit stays as it was, because an ordinary process
    // could not raise it again.
    const rlimit small{64 * 1024, limit.rlim_max};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
    const auto failed = container->save();
    // Each step returns a number of its own, so the exit status tells the parent which one went
    // wrong; 0 means that everything held.
    if (failed) return 4;
    if (!container->has_pending_changes()) return 5;
    const auto error = container->last_error().get_untracked();
    // Past the file-size limit the write fails with EFBIG, which SQLite reports as an I/O error.
    if (!error || !error->starts_with("Driver: ")) return 6;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 7;
    if (!container->save()) return 8;
    return container->has_pending_changes() ? 9 : 0;
  });
  ASSERT_TRUE(persistence_test::exited_with(status, 0)) << status;
  const auto ids = ids_in(path);
  ASSERT_EQ(ids.size(), 400u);
  EXPECT_EQ(ids.back(), "r399=t");
}

}  // namespace

namespace {

// A pass whose reread of engine-cascaded tables fails still commits, but says so in
// `last_error` and keeps the tables owed; the next pass rereads them, even with nothing to write.
TEST(SavePass, FailedRereadOfCascadedTablesIsReportedAndRetried) {
  TempDir dir;
  vp::Sqlite options;
  options.path = dir / "c.sqlite";
  auto conn = std::move(options).open();
  ASSERT_TRUE(conn);
  // The log is shared with the connection inside the container, so the test can switch failures on
  // and off and read the statements.
  auto log = std::make_shared<persistence_test::SpyLog>();
  auto container = vp::ModelContainer::open_connection(
      std::make_unique<persistence_test::SpyConn>(std::move(*conn), log), true, with_models(), {});
  ASSERT_TRUE(container);
  auto store = vp::cache<Bookmark>(*container);
  insert(store, Bookmark{"a", "u", "t"});
  insert(store, Bookmark{"b", "u", "t"});
  ASSERT_TRUE(container->save());

  // SQLite's own foreign-key action changed a held row behind the model's back.
  ASSERT_TRUE(container->conn()->execute("UPDATE bookmarks SET title = 'cascaded' WHERE id = 'b'"));
  // Tells the container that the table was changed by the engine, so a later save has to reread
  // the rows held from it.
  container->note_engine_cascade("bookmarks");
  // Makes the reread of held bookmarks fail while statements that write still work, so the commit
  // and the reread have different outcomes.
  log->fail_queries = "SELECT \"id\", \"url\", \"title\" FROM \"bookmarks\"";
  set_url(store, "a", "new");
  ASSERT_TRUE(container->save());  // the edit is committed
  EXPECT_EQ(container->last_error().get_untracked(), "Driver: disk I/O error");
  // The table stays on the list because its held rows are still out of date.
  EXPECT_EQ(container->engine_cascaded_tables(), (std::vector<std::string>{"bookmarks"}));
  EXPECT_FALSE(container->has_pending_changes());

  log->fail_queries.clear();
  log->executed.clear();
  ASSERT_TRUE(container->save());
  // The reread is a query and does not show among the executed statements.
  EXPECT_TRUE(log->executed.empty());  // nothing to write: no transaction
  EXPECT_EQ(container->last_error().get_untracked(), std::nullopt);
  EXPECT_TRUE(container->engine_cascaded_tables().empty());
  store.with_untracked([](const Keyed<Bookmark>& rows) {
    // The value written directly to the file has now reached the store, and the edit saved earlier
    // has not been undone by the reread.
    EXPECT_EQ(rows.get(vesk_model::Key::text("b").handle())->title, "cascaded");
    EXPECT_EQ(rows.get(vesk_model::Key::text("a").handle())->url, "new");
  });
  EXPECT_FALSE(container->has_pending_changes());
}

// A file system that runs out of space while asked to: every write fails with SQLITE_FULL.
struct FullFs {
  // The state is static because SQLite's callbacks are plain function pointers, which a lambda can
  // become only without captures. `real` also tells whether the file system has been installed.
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_io_methods methods{};
  static inline bool full = false;

  struct File {
    // Must stay the first member: SQLite passes a pointer to it, which is cast back to the
    // wrapper. The real file system's own file object lies directly behind the wrapper.
    sqlite3_file base;
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<File*>(file)->inner(); }

  static void install() {
    // A second call would register the same object again and overwrite methods that are in use.
    if (real) return;
    real = sqlite3_vfs_find(nullptr);
    // Starts as a copy of the default file system, so the operations not replaced here, such as
    // deleting a file, stay those of the default one.
    vfs = *real;
    vfs.zName = "vesk_full_test";
    // SQLite allocates this many bytes for each file, so the size must cover the wrapper and the
    // real file object behind it.
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
      auto* wrapper = reinterpret_cast<File*>(file);
      // SQLite calls close after a failed open if this pointer is set, so it stays null until the
      // real open has succeeded.
      wrapper->base.pMethods = nullptr;
      const int rc = real->xOpen(real, name, wrapper->inner(), flags, out);
      if (rc != SQLITE_OK) return rc;
      const sqlite3_io_methods* own = wrapper->inner()->pMethods;
      // SQLite uses the version to decide which later methods it may call, so the wrapper must not
      // claim more than the real file offers.
      methods.iVersion = own->iVersion;
      wrapper->base.pMethods = &methods;
      return rc;
    };
    methods.xClose = [](sqlite3_file* f) {
      const int rc = inner(f)->pMethods->xClose(inner(f));
      return rc;
    };
    methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return inner(f)->pMethods->xRead(inner(f), b, n, o);
    };
    methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      // The one place where behaviour changes. The test is on writes alone, so reading, locking
      // and the rollback's other calls go on to the real file.
      if (full) return SQLITE_FULL;
      return inner(f)->pMethods->xWrite(inner(f), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
      return inner(f)->pMethods->xTruncate(inner(f), s);
    };
    methods.xSync = [](sqlite3_file* f, int g) { return inner(f)->pMethods->xSync(inner(f), g); };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
      return inner(f)->pMethods->xFileSize(inner(f), s);
    };
    methods.xLock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); };
    methods.xUnlock = [](sqlite3_file* f, int l) {
      return inner(f)->pMethods->xUnlock(inner(f), l);
    };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return inner(f)->pMethods->xCheckReservedLock(inner(f), r);
    };
    methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return inner(f)->pMethods->xFileControl(inner(f), op, a);
    };
    methods.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
    };
    // The shared-memory calls are what write-ahead logging relies on, so they have to be forwarded
    // with the rest.
    methods.xShmMap = [](sqlite3_file* f, int p, int s, int e, void volatile** m) {
      return inner(f)->pMethods->xShmMap(inner(f), p, s, e, m);
    };
    methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
      return inner(f)->pMethods->xShmLock(inner(f), o, n, fl);
    };
    methods.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
    methods.xShmUnmap = [](sqlite3_file* f, int d) {
      return inner(f)->pMethods->xShmUnmap(inner(f), d);
    };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return inner(f)->pMethods->xFetch(inner(f), o, n, p);
    };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return inner(f)->pMethods->xUnfetch(inner(f), o, p);
    };
    // Registered with 0, it does not become the default, so connections that do not name it are
    // unaffected.
    sqlite3_vfs_register(&vfs, 0);
  }
};

TEST(SavePassFiles, FullDiskFromTheFileSystemKeepsEditsPending) {
  FullFs::install();
  TempDir dir;
  const auto path = dir / "vfs.sqlite";
  {
    vp::Sqlite options;
    // The URI form selects the wrapping file system by name for this container alone.
    options.path = std::filesystem::path("file:" + path.string() + "?vfs=vesk_full_test");
    auto container = vp::ModelContainer::open_with(std::move(options), with_models());
    ASSERT_TRUE(container) << container.error().message;
    container->set_autosave(false);
    auto store = vp::cache<Bookmark>(*container);
    insert(store, Bookmark{"first", "u", "t"});
    ASSERT_TRUE(container->save());
    for (int i = 0; i < 300; ++i) {
      insert(store, Bookmark{fmt::format("r{:03}", i), std::string(500, 'x'), "t"});
    }
    FullFs::full = true;
    const auto failed = container->save();
    // Switched off before the first assertion, because a failing one leaves the test early and the
    // static flag would otherwise stay set for closing the container and for later tests.
    FullFs::full = false;
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("database or disk is full"))
        << failed.error().message;
    EXPECT_EQ(container->last_error().get_untracked(), vp::to_string(failed.error()));
    // The row saved before the disk filled up is not pending; the 300 after it are, with none lost
    // to the failed pass.
    EXPECT_EQ(container->dirty_rows_of(vp::model_store_id("bookmarks")).size(), 300u);
    ASSERT_TRUE(container->save());
    EXPECT_FALSE(container->has_pending_changes());
    EXPECT_EQ(container->last_error().get_untracked(), std::nullopt);
  }
  const auto ids = ids_in(path);
  // The container above is closed by now, and the file is read back through the default file
  // system: 1 row from the first save and 300 from the repeated one.
  ASSERT_EQ(ids.size(), 301u);
  EXPECT_EQ(ids.front(), "first=t");
}

}  // namespace
