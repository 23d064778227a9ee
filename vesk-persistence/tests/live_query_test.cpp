#include <vesk_persistence/container.hpp>
#include <vesk_persistence/live_query.hpp>
#include <vesk_persistence/model.hpp>

#include "spy_conn.hpp"
#include "test_support.hpp"

#include <vesk_model/change.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>

#include <gtest/gtest.h>

namespace vp = vesk_persistence;
namespace q = vesk_persistence::queries;
using persistence_test::SpyConn;
using persistence_test::SpyLog;
using persistence_test::TempDir;
using q::Pred;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vesk_model::Op;
using vp::Value;

namespace {

// A task with a title, a body (both in a full-text index) and a priority.
struct Task {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::int64_t priority = 0;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    vp::ModelSchema schema{"tasks",
                           {{"id", "id", "INTEGER", true},
                            {"title", "title", "TEXT"},
                            {"body", "body", "TEXT"},
                            {"priority", "priority", "INTEGER"}}};
    schema.fts = {"title", "body"};
    return schema;
  }
  std::vector<Value> to_row() const {
    return {Value(id), Value(title), Value(body), Value(priority)};
  }
  static vp::DbResult<Task> from_row(const vp::Row& row) {
    Task t;
    t.id = row.get(0).as_int().value_or(0);
    if (const Value cell = row.get(1); const auto* text = cell.if_text()) t.title = *text;
    if (const Value cell = row.get(2); const auto* text = cell.if_text()) t.body = *text;
    t.priority = row.get(3).as_int().value_or(0);
    return t;
  }
};

const q::FtsRef kTaskText{{"title", "body"}};

struct Opened {
  vp::ModelContainer container;
  std::shared_ptr<SpyLog> log;
  vesk_model::Store<Keyed<Task>> store;
};

Opened open_tasks(const std::filesystem::path& path) {
  vp::Sqlite options;
  options.path = path;
  auto conn = std::move(options).open();
  if (!conn) throw std::runtime_error(conn.error().message);
  auto log = std::make_shared<SpyLog>();
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<Task>());
  auto container = vp::ModelContainer::open_connection(
      std::make_unique<SpyConn>(std::move(*conn), log), true, std::move(registrations), {});
  if (!container) throw std::runtime_error(container.error().message);
  auto store = vp::cache<Task>(*container);
  return {std::move(*container), log, store};
}

void put(vesk_model::Store<Keyed<Task>>& store, Task task) {
  const std::uint64_t handle = vesk_model::row_handle(task);
  store.restructure(handle, "create", Op::Insert,
                    [&](Keyed<Task>& rows) { rows.upsert(std::move(task)); });
}

void set_priority(vesk_model::Store<Keyed<Task>>& store, std::uint64_t id, std::int64_t value) {
  store.write_field(id, "priority", [&](Task& t) { t.priority = value; });
}

void set_title(vesk_model::Store<Keyed<Task>>& store, std::uint64_t id, std::string value) {
  store.write_field(id, "title", [&](Task& t) { t.title = std::move(value); });
}

std::size_t selects_of(const SpyLog& log) {
  return log.queries_starting("SELECT \"tasks\".\"id\" FROM");
}

TEST(LiveQueries, EditsOfATurnReRunAMarkedQueryOnce) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "t.sqlite");
  for (int i = 1; i <= 4; ++i) put(store, Task{i, "t", "b", i});
  ASSERT_TRUE(container.save());

  auto urgent = vp::live::keys_of<Task>(
      container, q::Fetch{}.filter(Pred::ge("priority", Value(3))).sort(q::Sort::desc("priority")));
  auto by_title =
      vp::live::count_of<Task>(container, q::Fetch{}.filter(Pred::eq("title", Value("x"))));
  EXPECT_EQ(urgent.keys(), (std::vector<std::uint64_t>{4, 3}));
  EXPECT_EQ(by_title.count(), 0u);
  EXPECT_EQ(urgent.version(), 0u);

  // Several edits in one turn: one re-run at the end of the turn, one bump, two events.
  log->queries.clear();
  set_priority(store, 1, 9);
  set_priority(store, 2, 8);
  set_priority(store, 4, 0);
  EXPECT_EQ(selects_of(*log), 0u);  // marking runs no SQL
  vesk_reactive::flush_sync();
  EXPECT_EQ(selects_of(*log), 1u);
  EXPECT_EQ(urgent.version(), 1u);
  EXPECT_EQ(urgent.keys(), (std::vector<std::uint64_t>{1, 2, 3}));
  const auto events = urgent.take_events();
  ASSERT_TRUE(std::holds_alternative<std::vector<vp::Delta>>(events));
  EXPECT_EQ(std::get<std::vector<vp::Delta>>(events),
            (std::vector<vp::Delta>{vp::DeltaRemove{0, 4}, vp::DeltaInsert{0, 1},
                                    vp::DeltaInsert{1, 2}}));
  EXPECT_TRUE(std::holds_alternative<vp::QueryEvents::Idle>(urgent.take_events()));
  // The count query reads only the title: priorities did not mark it.
  EXPECT_EQ(log->queries_starting("SELECT COUNT(*)"), 0u);
  EXPECT_EQ(by_title.version(), 0u);

  // An edit that leaves the answer as it was bumps nothing.
  set_priority(store, 3, 7);
  vesk_reactive::flush_sync();
  EXPECT_EQ(urgent.version(), 1u);

  set_title(store, 2, "x");
  vesk_reactive::flush_sync();
  EXPECT_EQ(by_title.count(), 1u);
  EXPECT_EQ(by_title.version(), 1u);

  // Dropping the owner's handle ends the query: the next marking forgets it.
  const std::weak_ptr<vp::QueryState> gone = urgent.state();
  urgent = vp::LiveQuery(nullptr);
  EXPECT_TRUE(gone.expired());
  set_priority(store, 3, 1);
  vesk_reactive::flush_sync();
}

TEST(LiveQueries, ReadersWakeWhenTheAnswerChanges) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "w.sqlite");
  auto query = vp::live::keys_of<Task>(container, q::Fetch{});
  std::vector<std::size_t> seen;
  auto scope = vesk_reactive::Scope::detached();
  scope.enter([&] { vesk_reactive::Effect([&] { seen.push_back(query.keys().size()); }); });
  vesk_reactive::flush_sync();
  put(store, Task{1, "a", "", 0});
  vesk_reactive::flush_sync();
  vesk_reactive::flush_sync();
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
  scope.dispose();
}

TEST(LiveQueries, MarkingFollowsTheChangedPath) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "m.sqlite");
  auto query =
      vp::live::keys_of<Task>(container, q::Fetch{}.filter(Pred::eq("priority", Value(1))));
  auto& state = *query.state();
  const std::uint64_t tasks = vp::model_store_id("tasks");
  const auto marks = [&](std::vector<std::uint64_t> path, std::string_view label, Op op) {
    state.stale = state.touched = false;
    container.mark_queries_stale(vesk_model::Change{std::move(path), label, op, {}, {}, {}});
    return state.stale;
  };
  EXPECT_FALSE(marks({}, "", Op::Set));
  EXPECT_FALSE(marks({tasks, vesk_model::kStructureKey}, "x", Op::Insert));
  EXPECT_TRUE(marks({tasks}, "", Op::Set));
  EXPECT_TRUE(marks({tasks, 5}, "", Op::Set));  // no field: the whole row
  EXPECT_TRUE(marks({tasks, 5}, "create", Op::Insert));
  EXPECT_TRUE(marks({tasks, 5, vesk_model::field_key("priority")}, "priority", Op::Set));
  EXPECT_FALSE(marks({tasks, 5, vesk_model::field_key("title")}, "title", Op::Set));
  EXPECT_FALSE(marks({tasks, 5, vesk_model::field_key("nope")}, "nope", Op::Set));
  EXPECT_FALSE(marks({tasks, 5}, "move", Op::Move));
  // A move marks only through a watch that reaches rows through the moved table.
  const std::uint64_t links = vp::model_store_id("links");
  state.watches.borrow_mut()->push_back(vp::RelWatch{links, {}, {"name"}, 777});
  EXPECT_TRUE(marks({links, 5}, "move", Op::Move));
  EXPECT_FALSE(marks({777, 5}, "move", Op::Move));
  EXPECT_TRUE(marks({777, 5}, "create", Op::Insert));
  EXPECT_TRUE(marks({tasks, 5}, "move", Op::Move) == false);
  // A stale query is not looked at again.
  state.stale = true;
  state.touched = false;
  container.mark_queries_stale(vesk_model::Change{{tasks}, "", Op::Set, {}, {}, {}});
  EXPECT_FALSE(state.touched);
}

TEST(LiveQueries, RawQueriesFollowTheirTables) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "r.sqlite");
  put(store, Task{1, "a", "", 5});
  ASSERT_TRUE(container.save());
  auto raw =
      vp::live::raw(container, "tasks",
                    vp::RawQuery{"SELECT id FROM tasks WHERE priority > ?", {Value(1)}, {"tasks"}});
  EXPECT_EQ(raw.keys(), (std::vector<std::uint64_t>{1}));
  // Written behind the model's back; the statement list of a pass decides.
  ASSERT_TRUE(container.conn()->execute("UPDATE tasks SET priority = 0"));
  container.run_deferred_requeries({{"update \"tasks\" SET x = 1", {}}});
  EXPECT_EQ(raw.version(), 0u);
  container.run_deferred_requeries({{"UPDATE tasks SET x = 1", {}}});
  EXPECT_EQ(raw.version(), 0u);
  container.run_deferred_requeries({{"UPDATE \"tasks\" SET x = 1", {}}});
  EXPECT_EQ(raw.version(), 1u);
  EXPECT_TRUE(raw.keys().empty());
  // Any change of a listed table marks it.
  put(store, Task{2, "b", "", 9});
  vesk_reactive::flush_sync();
  EXPECT_EQ(raw.keys(), (std::vector<std::uint64_t>{2}));
}

TEST(LiveQueries, FallbackEvaluatesFoldingInMemory) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "f.sqlite");
  for (int i = 1; i <= 10; ++i) {
    put(store, Task{i, i <= 8 ? "ÄPFEL und mehr" : "Birnen", "", i});
  }
  ASSERT_TRUE(container.save());
  container.set_has_fold(false);
  const q::Fetch fetch =
      q::Fetch{}.filter(Pred::contains_fold("title", "äpfel")).sort(q::Sort::desc("priority"));
  auto limited = vp::live::keys_of<Task>(container, q::Fetch(fetch).take(5));
  EXPECT_EQ(limited.keys(), (std::vector<std::uint64_t>{8, 7, 6, 5, 4}));
  auto counted = vp::live::count_of<Task>(container, q::Fetch(fetch).take(100));
  EXPECT_EQ(counted.count(), 8u);
  EXPECT_EQ(log->queries_starting("SELECT \"tasks\".\"id\", \"tasks\".\"title\""), 2u);

  // What cannot be evaluated in memory fails as unsupported and keeps the old answer.
  auto refused = vp::live::keys_of<Task>(
      container, q::Fetch{}.filter(Pred::contains_fold("title", "x") | Pred::sql("1")));
  EXPECT_TRUE(refused.keys().empty());
  ASSERT_TRUE(refused.error());
  EXPECT_EQ(*refused.error(),
            vp::DbError(vp::DbErrorKind::Unsupported,
                        "case-insensitive predicate needs the driver's vesk_fold function"));
  EXPECT_EQ(container.last_error().get_untracked(),
            "Unsupported: case-insensitive predicate needs the driver's vesk_fold function");
}

TEST(LiveQueries, FullTextMatchesUnderNotAndOr) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "s.sqlite");
  put(store, Task{1, "buy apples", "", 1});
  put(store, Task{2, "pears", "apples pie", 2});
  put(store, Task{3, "report", "", 3});
  ASSERT_TRUE(container.save());
  const auto keys = [&](q::Fetch fetch) {
    return vp::live::keys_of<Task>(container, fetch).keys();
  };
  EXPECT_EQ(keys(q::Fetch{}.filter(kTaskText.search("apples"))),
            (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(keys(q::Fetch{}.filter(!kTaskText.search("apples"))), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(keys(q::Fetch{}.filter(Pred::eq("priority", Value(3)) | kTaskText.search("pie"))),
            (std::vector<std::uint64_t>{2, 3}));
  // Ranked: the joined match orders; a second match under Not still filters.
  EXPECT_EQ(keys(q::Fetch{}
                     .filter(kTaskText.search("apples"))
                     .filter(!kTaskText.search("pie"))
                     .sort(q::Sort::rank())),
            (std::vector<std::uint64_t>{1}));
  // Search text the user typed never breaks the query.
  EXPECT_TRUE(keys(q::Fetch{}.filter(kTaskText.search("\"AND OR NOT ( * ^"))).empty());
}

TEST(LiveQueries, EventsAccumulateUntilTaken) {
  vp::QueryEvents events;
  events.add({vp::DeltaInsert{0, 1}});
  events.add({vp::DeltaRemove{0, 1}});
  EXPECT_EQ(std::get<std::vector<vp::Delta>>(events.state()),
            (std::vector<vp::Delta>{vp::DeltaInsert{0, 1}, vp::DeltaRemove{0, 1}}));
  events.reload();
  events.add({vp::DeltaInsert{0, 2}});
  EXPECT_TRUE(std::holds_alternative<vp::QueryEvents::Reload>(events.take()));
  EXPECT_TRUE(std::holds_alternative<vp::QueryEvents::Idle>(events.state()));
}

// Commits of another connection, and tables SQLite's own actions wrote, re-run queries at once.
TEST(LiveQueries, RefreshesReRunQueriesAtOnce) {
  TempDir dir;
  const auto path = dir / "x.sqlite";
  auto [container, log, store] = open_tasks(path);
  put(store, Task{1, "a", "", 1});
  ASSERT_TRUE(container.save());
  auto all = vp::live::keys_of<Task>(container, q::Fetch{});
  auto raw = vp::live::raw(container, "tasks", vp::RawQuery{"SELECT id FROM tasks", {}, {"tasks"}});
  {
    vp::Sqlite other;
    other.path = path;
    auto conn = std::move(other).open();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(
        conn->execute("INSERT INTO tasks (id, title, body, priority) VALUES (2, 'b', '', 0)"));
  }
  EXPECT_TRUE(*container.check_external());
  EXPECT_EQ(all.keys(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(raw.keys(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(all.version(), 1u);

  ASSERT_TRUE(container.conn()->execute("DELETE FROM tasks WHERE id = 2"));
  container.note_engine_cascade("tasks");
  ASSERT_TRUE(container.save());  // nothing to write, but the owed reread runs
  EXPECT_EQ(all.keys(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(raw.keys(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(all.version(), 2u);
}

TEST(Maintenance, ChecksBackupAndAttachedDatabases) {
  TempDir dir;
  auto [container, log, store] = open_tasks(dir / "main.sqlite");
  EXPECT_EQ(*container.integrity_check(), std::vector<std::string>{});
  EXPECT_TRUE(*container.foreign_keys_enabled());
  ASSERT_TRUE(container.conn()->execute_batch(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (id INTEGER PRIMARY KEY, "
      "p INTEGER REFERENCES parent(id)); PRAGMA foreign_keys = OFF; INSERT INTO child VALUES (7, "
      "42); PRAGMA foreign_keys = ON;"));
  EXPECT_EQ(*container.integrity_check(),
            std::vector<std::string>{"foreign key: child row 7 references missing parent"});
  EXPECT_GT(*container.size_bytes(), 0);
  EXPECT_FALSE(container.checkpoint()->busy);

  // A backup holds edits made just before it.
  put(store, Task{1, "kept", "", 1});
  const auto backup = dir / "backup.sqlite";
  ASSERT_TRUE(container.backup_to(backup));
  {
    vp::Sqlite options;
    options.path = backup;
    auto copy = std::move(options).open();
    ASSERT_TRUE(copy);
    int rows = 0;
    ASSERT_TRUE(copy->query("SELECT title FROM tasks", {}, [&](const vp::Row&) { ++rows; }));
    EXPECT_EQ(rows, 1);
  }

  EXPECT_EQ(container.attach_database("my-db", backup.string()).error(),
            vp::DbError(vp::DbErrorKind::Unsupported,
                        "attach_database: \"my-db\" is not a plain SQL schema name"));
  // A file that is not there is not made up: the read-only attach fails and stays failed.
  const auto missing = dir / "missing.sqlite";
  EXPECT_FALSE(container.attach_database("gone", missing.string()));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(container.attached_databases().empty());

  // A "?" in the path is part of the file name.
  const auto odd = dir / "a?b.sqlite";
  std::filesystem::copy_file(backup, odd);
  log->executed.clear();
  vp::Registrations archive;
  archive.setup_steps.push_back(vp::register_model<Task>("archive"));
  ASSERT_TRUE(container.attach_database("archive", odd.string(), std::move(archive)));
  EXPECT_EQ(container.attached_databases(), std::vector<std::string>{"archive"});
  EXPECT_FALSE(container.table_detached("tasks"));
  // The model now lives in the archive: its queries read it there.
  auto archived = vp::live::keys_of<Task>(container, q::Fetch{});
  EXPECT_EQ(archived.keys(), (std::vector<std::uint64_t>{1}));
  ASSERT_TRUE(container.detach_database("archive"));
  EXPECT_TRUE(container.table_detached("tasks"));
  EXPECT_FALSE(container.table_detached("unknown"));
  EXPECT_TRUE(archived.keys().empty());
  EXPECT_EQ(archived.error(), std::nullopt);
  EXPECT_TRUE(container.detach_database("never"));
}

}  // namespace
