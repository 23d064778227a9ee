/*
 * Checks that the full-text and spatial side tables of a model stay in step with its main table.
 * Each test opens a container on a file in its own temporary folder. The first two stage rows in
 * the model's cached store with `put`, call `save()`, and then read the side tables by plain SQL
 * through `ids_of`, so they see what is in the database and not what the store holds. The last one
 * covers a schema that is refused while opening.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>

#include "test_support.hpp"

#include <vesk_model/change.hpp>

#include <gtest/gtest.h>

namespace vp = vesk_persistence;
using persistence_test::TempDir;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vesk_model::Op;
using vp::Value;

namespace {

// A note with a full-text index over its title and body; `Plain` is the same table without it.
template <bool WithFts>
struct NoteOf {
  std::int64_t id = 0;
  std::string title;
  std::string body;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  // Rows change only as whole values through `put` here, so reading gives an empty value and
  // applying a field is refused.
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    // Both variants use the same table name and columns, so a file written as `Plain` can be
    // opened again as `Note`.
    vp::ModelSchema schema{
        "notes",
        {{"id", "id", "INTEGER", true}, {"title", "title", "TEXT"}, {"body", "body", "TEXT"}}};
    if (WithFts) schema.fts = {"title", "body"};
    return schema;
  }
  // The order must match the columns in `schema()` and the indexes that `from_row` reads: 0 id, 1
  // title, 2 body.
  std::vector<Value> to_row() const { return {Value(id), Value(title), Value(body)}; }
  static vp::DbResult<NoteOf> from_row(const vp::Row& row) {
    NoteOf n;
    n.id = row.get(0).as_int().value_or(0);
    // `cell` is named so that it outlives the pointer taken from it; a cell that is not text
    // leaves the string empty.
    if (const Value cell = row.get(1); const auto* text = cell.if_text()) n.title = *text;
    if (const Value cell = row.get(2); const auto* text = cell.if_text()) n.body = *text;
    return n;
  }
};
using Note = NoteOf<true>;
using Plain = NoteOf<false>;

// A place with a spatial index over its coordinates.
struct Place {
  std::int64_t id = 0;
  std::optional<double> lat;
  std::optional<double> lon;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    vp::ModelSchema schema{
        "places", {{"id", "id", "INTEGER", true}, {"lat", "lat", "REAL"}, {"lon", "lon", "REAL"}}};
    schema.geo = vp::GeoIndex{"lat", "lon"};
    return schema;
  }
  std::vector<Value> to_row() const {
    return {Value(id), lat ? Value(*lat) : Value(), lon ? Value(*lon) : Value()};
  }
  static vp::DbResult<Place> from_row(const vp::Row& row) {
    Place p;
    p.id = row.get(0).as_int().value_or(0);
    if (auto lat = row.get(1).as_real()) p.lat = *lat;
    if (auto lon = row.get(2).as_real()) p.lon = *lon;
    return p;
  }
};

template <typename M>
vp::DbResult<vp::ModelContainer> open_with_model(const std::filesystem::path& path) {
  vp::Sqlite options;
  options.path = path;
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<M>());
  return vp::ModelContainer::open_with(std::move(options), std::move(registrations));
}

template <typename M>
void put(vesk_model::Store<Keyed<M>>& store, M row) {
  // The handle is read first because the lambda below moves `row` away.
  const std::uint64_t handle = vesk_model::row_handle(row);
  // A handle already held is announced as Set and a new one as Insert: the first put of note 2
  // inserts, the second replaces.
  const bool held =
      store.with_untracked([&](const Keyed<M>& rows) { return rows.contains(handle); });
  store.restructure(handle, held ? "replace" : "create", held ? Op::Set : Op::Insert,
                    [&](Keyed<M>& rows) { rows.upsert(std::move(row)); });
}

// Collects the first column of each result row. A cell that is not an integer becomes -1, which no
// test expects. A failed query is reported as a test failure, and the rows read so far are still
// returned.
std::vector<std::int64_t> ids_of(const vp::ModelContainer& container, const std::string& sql,
                                 const std::vector<Value>& parameters = {}) {
  std::vector<std::int64_t> ids;
  auto done = container.conn()->query(sql, parameters, [&](const vp::Row& row) {
    ids.push_back(row.get(0).as_int().value_or(-1));
  });
  EXPECT_TRUE(done) << (done ? "" : done.error().message);
  return ids;
}

// The query is bound as a parameter and parsed by the full-text engine, so column filters such as
// `title:work` can be used too.
std::vector<std::int64_t> matching(const vp::ModelContainer& container, std::string_view query) {
  return ids_of(container, "SELECT id FROM notes_fts WHERE notes_fts MATCH ? ORDER BY id",
                {Value(query)});
}

TEST(SideTables, FullTextTableFollowsInsertsUpdatesAndDeletes) {
  TempDir dir;
  const auto path = dir / "n.sqlite";
  {
    // Rows written before the index is declared are indexed when it is.
    auto plain = open_with_model<Plain>(path);
    ASSERT_TRUE(plain) << plain.error().message;
    auto store = vp::cache<Plain>(*plain);
    put(store, Plain{1, "groceries", "buy apples"});
    ASSERT_TRUE(plain->save());
  }
  auto container = open_with_model<Note>(path);
  ASSERT_TRUE(container) << container.error().message;
  // Nothing has been saved through this container yet, so the match on row 1 comes from opening it
  // with the index declared.
  EXPECT_EQ(matching(*container, "apples"), (std::vector<std::int64_t>{1}));

  auto store = vp::cache<Note>(*container);
  put(store, Note{2, "travel", "pack apples and pears"});
  put(store, Note{3, "work", "report"});
  ASSERT_TRUE(container->save());
  EXPECT_EQ(matching(*container, "apples"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(matching(*container, "title:work"), (std::vector<std::int64_t>{3}));

  // Row 2 loses the word by an update and row 1 by a delete, so the empty result below needs both
  // to reach the index.
  put(store, Note{2, "travel", "pack pears"});
  store.restructure(1, "delete", Op::Delete, [](Keyed<Note>& rows) { rows.remove(1); });
  ASSERT_TRUE(container->save());
  EXPECT_TRUE(matching(*container, "apples").empty());
  EXPECT_EQ(matching(*container, "pears"), (std::vector<std::int64_t>{2}));

  // Opening again keeps one set of triggers and the same fingerprint.
  const auto fingerprint = container->stored_fingerprint("notes");
  // Assigning an error destroys the held container before the file is opened again.
  container = std::unexpected(vp::DbError());
  auto again = open_with_model<Note>(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stored_fingerprint("notes"), fingerprint);
  EXPECT_EQ(ids_of(*again, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"),
            (std::vector<std::int64_t>{3}));
  EXPECT_EQ(matching(*again, "pears"), (std::vector<std::int64_t>{2}));
}

TEST(SideTables, SpatialTableHoldsRowsWithBothCoordinates) {
  TempDir dir;
  auto container = open_with_model<Place>(dir / "p.sqlite");
  ASSERT_TRUE(container) << container.error().message;
  auto store = vp::cache<Place>(*container);
  put(store, Place{1, 52.5, 13.4});
  put(store, Place{2, 48.8, 2.3});
  put(store, Place{3, std::nullopt, 2.0});
  ASSERT_TRUE(container->save());
  // An overlap test: the largest value must reach the lower bound and the smallest must not pass
  // the upper one. The parameters are low and high latitude, then low and high longitude. With 40
  // to 60 and 0 to 20, place 1 at 52.5, 13.4 matches.
  const std::string box =
      "SELECT id FROM places_geo WHERE max_lat >= ? AND min_lat <= ? AND max_lon >= ? AND "
      "min_lon <= ? ORDER BY id";
  const std::vector<Value> europe{Value(40.0), Value(60.0), Value(0.0), Value(20.0)};
  EXPECT_EQ(ids_of(*container, box, europe), (std::vector<std::int64_t>{1, 2}));

  put(store, Place{2, -33.9, 151.2});  // moved out of the box
  put(store, Place{3, 50.0, 2.0});     // gets both coordinates
  ASSERT_TRUE(container->save());
  EXPECT_EQ(ids_of(*container, box, europe), (std::vector<std::int64_t>{1, 3}));
  // An entry left behind for place 1 would still match the box with its old coordinates.
  put(store, Place{1, std::nullopt, std::nullopt});
  ASSERT_TRUE(container->save());
  EXPECT_EQ(ids_of(*container, box, europe), (std::vector<std::int64_t>{3}));
}

// Like `Place` but with a TEXT key. Opening fails on the schema, so no row is converted and
// `from_row` can return an empty value.
struct TextKeyedPlace {
  std::string id;
  double lat = 0;
  double lon = 0;
  vesk_model::Key key() const { return vesk_model::Key::text(id); }
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  static vp::ModelSchema schema() {
    vp::ModelSchema schema{
        "tplaces", {{"id", "id", "TEXT", true}, {"lat", "lat", "REAL"}, {"lon", "lon", "REAL"}}};
    schema.geo = vp::GeoIndex{"lat", "lon"};
    return schema;
  }
  std::vector<Value> to_row() const { return {Value(id), Value(lat), Value(lon)}; }
  static vp::DbResult<TextKeyedPlace> from_row(const vp::Row&) { return TextKeyedPlace{}; }
};

TEST(SideTables, SpatialIndexNeedsAnIntegerKey) {
  TempDir dir;
  const auto opened = open_with_model<TextKeyedPlace>(dir / "t.sqlite");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            vp::DbError(vp::DbErrorKind::Schema,
                        "`tplaces` declares a spatial index but has no INTEGER key"));
}

}  // namespace
