/*
 * Tests how stored rows move between the database file and the in-memory row store of a model, and
 * how a held key list is brought in line with a new one. The fixture opens a container over one
 * small table, writes rows behind the store's back and counts the SELECTs that load them, so a
 * test can tell a load from a cache hit. Pending edits and deletes made in the store must survive
 * loading, trimming and disposal. The last test uses a model that calls back in the middle of a
 * load, so that a second connection can commit between two rows.
 */
#include <vesk_persistence/adoption.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>

#include <vesk_model/change.hpp>

#include <gtest/gtest.h>

#include "named_model.hpp"
#include "test_support.hpp"

#include <functional>

namespace vp = vesk_persistence;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vp::Value;

namespace {

TEST(Adopt, StepsOrReset) {
  using Keys = std::vector<std::uint64_t>;
  // Deltas are applied in order, each index meaning the list as the previous delta left it. For
  // {1, 2, 3} to {4, 3, 1}: removing index 1 gives {1, 3}, moving 0 to 1 gives {3, 1}, inserting 4
  // at 0 gives {4, 3, 1}.
  struct Case {
    Keys old_keys;
    Keys new_keys;
    vp::Adoption expected;
  };
  // A single displaced key is expressed as a move, but {2, 1, 4, 3} would need two and becomes a
  // reset. Removals run from the back, so {5, 6} loses index 1 before index 0 and no index shifts
  // under a later removal.
  const std::vector<Case> cases = {
      {{1, 2, 3}, {1, 2, 3}, vp::AdoptUnchanged{}},
      {{1, 2, 3}, {1, 3}, std::vector<vp::Delta>{vp::DeltaRemove{1, 2}}},
      {{1, 2, 3}, {3, 1, 2}, std::vector<vp::Delta>{vp::DeltaMove{2, 0, 3}}},
      {{1, 2, 3}, {2, 3, 1}, std::vector<vp::Delta>{vp::DeltaMove{0, 2, 1}}},
      {{1, 2, 3, 4}, {2, 1, 4, 3}, vp::AdoptReset{}},
      {{1, 2}, {0, 1, 2, 5}, std::vector<vp::Delta>{vp::DeltaInsert{0, 0}, vp::DeltaInsert{3, 5}}},
      {{5, 6}, {}, std::vector<vp::Delta>{vp::DeltaRemove{1, 6}, vp::DeltaRemove{0, 5}}},
      {{1, 2, 3},
       {4, 3, 1},
       std::vector<vp::Delta>{vp::DeltaRemove{1, 2}, vp::DeltaMove{0, 1, 1},
                              vp::DeltaInsert{0, 4}}},
  };
  for (const Case& c : cases) {
    Keys held = c.old_keys;
    EXPECT_EQ(vp::adopt_keys(held, c.new_keys), c.expected);
    // Whatever the kind of result, a reset included, the held list must end up equal to the new
    // one.
    EXPECT_EQ(held, c.new_keys);
  }
}

// The name column is indexed here.
struct ItemsTable {
  static vp::ModelSchema schema() {
    return {"items", {{"id", "id", "INTEGER", true}, {"name", "name", "TEXT", false, false, true}}};
  }
};
using Item = persistence_test::NamedModel<ItemsTable>;

class RowCache : public ::testing::Test {
 protected:
  void SetUp() override {
    vp::Sqlite options;
    // The callback captures `this`, so the fixture must stay in place while the container lives;
    // the container is a member, which ensures it.
    options.trace = [this](std::string_view sql) {
      // Matching the quoted column list counts the row loads and leaves out the tests' own
      // queries, such as `SELECT count(*) FROM items`.
      if (sql.starts_with("SELECT \"id\", \"name\" FROM \"items\"")) ++selects_;
    };
    vp::Registrations registrations;
    registrations.setup_steps.push_back(vp::register_model<Item>());
    auto container = vp::ModelContainer::open_with(std::move(options), std::move(registrations));
    ASSERT_TRUE(container) << container.error().message;
    container_.emplace(std::move(*container));
  }

  // Writes rows 1..n straight into the table, bypassing the model store.
  void fill(int n) {
    // One transaction around the inserts avoids a commit per row. The rows go in by position, so
    // the values must follow the schema's column order, id and then name.
    auto conn = container_->conn();
    ASSERT_TRUE(conn->execute("BEGIN"));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(conn->execute("INSERT INTO items VALUES (?, ?)", {Value(i), Value("n")}));
    }
    ASSERT_TRUE(conn->execute("COMMIT"));
  }
  // Both ends are included; `from` greater than `to` gives an empty list.
  std::vector<std::uint64_t> range(int from, int to) {
    std::vector<std::uint64_t> keys;
    for (int i = from; i <= to; ++i) keys.push_back(static_cast<std::uint64_t>(i));
    return keys;
  }
  std::size_t resident() {
    return vp::cache<Item>(*container_).with_untracked([](const Keyed<Item>& rows) {
      return rows.len();
    });
  }
  std::uint64_t table() const { return vp::model_store_id("items"); }

  std::optional<vp::ModelContainer> container_;
  int selects_ = 0;
};

TEST_F(RowCache, FaultIntoLoadsMissingRowsInBatchesOf450) {
  fill(1000);
  ASSERT_TRUE(container_->fault_into(table(), range(1, 1000)));
  // 1000 missing keys are read as 450, 450 and 100. The second call below finds every key resident
  // and adds no SELECT.
  EXPECT_EQ(selects_, 3);
  EXPECT_EQ(resident(), 1000u);
  EXPECT_FALSE(container_->has_pending_changes());  // loads are not edits
  ASSERT_TRUE(container_->fault_into(table(), range(1, 1000)));
  EXPECT_EQ(selects_, 3);
  ASSERT_TRUE(container_->fault_into(12345, range(1, 3)));  // unknown table: nothing
}

TEST_F(RowCache, FaultAllReadsTheTableOnceAndKeepsWhatMemoryHolds) {
  fill(1000);
  // With autosave off, the edit of row 5 and the delete of row 7 stay pending until the explicit
  // save, so the load has to merge around them.
  container_->set_autosave(false);
  auto store = vp::cache<Item>(*container_);
  const std::uint64_t five[] = {5};
  ASSERT_TRUE(container_->fault_into(table(), five));
  store.write_field(5, "name", [](Item& item) { item.name = "edited"; });
  ASSERT_TRUE(vp::delete_row<Item>(*container_, vesk_model::Key::integer(7)));
  // Faulting in row 5 already ran a SELECT, so the counter restarts to measure the whole-table
  // load alone.
  selects_ = 0;

  ASSERT_TRUE(container_->fault_all(table()));
  EXPECT_EQ(selects_, 1);
  EXPECT_EQ(resident(), 999u);  // the row deleted in memory stays deleted
  EXPECT_EQ(store.with_untracked([](const Keyed<Item>& rows) { return rows.get(5)->name; }),
            "edited");
  EXPECT_FALSE(store.with_untracked([](const Keyed<Item>& rows) { return rows.contains(7); }));
  // The two are the edited row 5 and the deleted row 7; the file still holds 1000 rows until the
  // save below removes one.
  EXPECT_EQ(container_->dirty_rows_of(table()).size(), 2u);  // loading is no edit
  ASSERT_TRUE(container_->fault_all(12345));                 // unknown table: nothing

  ASSERT_TRUE(container_->save());
  EXPECT_EQ(container_->select_real("SELECT count(*) FROM items", {}), 999.0);
  EXPECT_EQ(*container_->select_ids_checked("SELECT id FROM items WHERE name = ?",
                                            {Value("edited")}),
            (std::vector<std::uint64_t>{5}));
}

TEST_F(RowCache, FaultAllOfARowThatDoesNotDecodeLoadsNothing) {
  fill(10);
  // A blob is not converted by a TEXT column, so row 6 keeps a value that cannot be read as text.
  // Rows that decode do not become resident either: the load is all or nothing.
  ASSERT_TRUE(container_->conn()->execute("UPDATE items SET name = X'00' WHERE id = 6"));
  const auto loaded = container_->fault_all(table());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, vp::DbErrorKind::Decode);
  EXPECT_EQ(resident(), 0u);
}

TEST_F(RowCache, TrimsPastTheSlackAndSparesPendingRows) {
  fill(9217);
  // 9000 rows exceed the 8192 kept after a trim and still stay, because trimming waits for some
  // slack. Loading the other 217 brings the total to 9217, which does trigger it, down to 8192.
  ASSERT_TRUE(container_->fault_into(table(), range(1, 9000)));
  EXPECT_EQ(resident(), 9000u);
  // A pending edit on an early row: it is never a candidate.
  auto store = vp::cache<Item>(*container_);
  container_->set_autosave(false);
  store.write_field(1, "name", [](Item& item) { item.name = "edited"; });
  ASSERT_TRUE(container_->fault_into(table(), range(9001, 9217)));
  EXPECT_EQ(resident(), 8192u);
  EXPECT_TRUE(store.with_untracked([](const Keyed<Item>& rows) { return rows.contains(1); }));

  container_->set_cache_limit(0);
  // A limit of 0 is raised to 1.
  EXPECT_EQ(container_->cache_limit(), 1u);
  EXPECT_EQ(resident(), 1u);  // only the row with the pending edit is left
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(*container_->select_id_column_checked("SELECT id FROM items WHERE name = 'edited'"),
            (std::vector<std::uint64_t>{1}));
}

TEST_F(RowCache, DisposingCachesWritesPendingEditsFirst) {
  fill(3);
  ASSERT_TRUE(container_->fault_into(table(), range(1, 3)));
  container_->set_autosave(false);
  vp::cache<Item>(*container_).write_field(2, "name", [](Item& item) { item.name = "kept"; });
  // The file must receive the edit before the store is emptied, since the store holds the only
  // copy of the new name.
  ASSERT_TRUE(container_->worker_dispose_caches());
  EXPECT_EQ(resident(), 0u);
  EXPECT_FALSE(container_->has_pending_changes());
  EXPECT_EQ(*container_->select_ids_checked("SELECT id FROM items WHERE name = ?", {Value("kept")}),
            (std::vector<std::uint64_t>{2}));
}

TEST_F(RowCache, SelectHelpers) {
  fill(2);
  EXPECT_EQ(container_->select_real("SELECT count(*) FROM items", {}), 2.0);
  // A value that is not a number and a result without rows both give nullopt rather than 0.
  EXPECT_EQ(container_->select_real("SELECT 'text'", {}), std::nullopt);
  EXPECT_EQ(container_->select_real("SELECT 1 WHERE 0", {}), std::nullopt);
  // This variant turns a failure into an empty list, so the error can be told from an empty result
  // only through `last_error`.
  EXPECT_TRUE(container_->select_id_column("SELECT id FROM nowhere", {}).empty());
  EXPECT_EQ(container_->last_error().get_untracked(),
            "Driver: no such table: nowhere in `SELECT id FROM nowhere`");
  EXPECT_EQ(container_->select_id_column("SELECT id FROM items ORDER BY id DESC", {}),
            (std::vector<std::uint64_t>{2, 1}));
}

// A model whose reading of rows can run a step in between (the table "snap").
struct SnapTable {
  static vp::ModelSchema schema() { return persistence_test::named_schema("snap"); }
};
struct SnapItem : persistence_test::NamedModel<SnapTable> {
  static inline std::function<void()> on_second_read;
  static inline int reads = 0;
  static vp::DbResult<SnapItem> from_row(const vp::Row& row) {
    // The hook fires before the second row is decoded, when the first has been read and the SELECT
    // is still open.
    if (++reads == 2 && on_second_read) on_second_read();
    auto read = persistence_test::NamedModel<SnapTable>::from_row(row);
    if (!read) return std::unexpected(read.error());
    // The base decoder returns its own type, so its fields are carried over into a `SnapItem`.
    SnapItem item;
    item.id = read->id;
    item.name = std::move(read->name);
    return item;
  }
};

// Another connection commits while the whole-table load is between rows: the load sees the
// table as it was when it began, every row once.
TEST(RowCacheSnapshot, FaultAllReadsOneStateOfTheFileWhileAnotherConnectionWrites) {
  persistence_test::TempDir dir;
  const auto options = [&] {
    vp::Sqlite sqlite;
    sqlite.path = dir / "snap.sqlite";
    return sqlite;
  };
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<SnapItem>());
  auto container = vp::ModelContainer::open_with(options(), std::move(registrations));
  ASSERT_TRUE(container) << container.error().message;
  {
    auto conn = container->conn();
    ASSERT_TRUE(conn->execute("BEGIN"));
    for (int i = 1; i <= 1000; ++i) {
      ASSERT_TRUE(conn->execute("INSERT INTO snap VALUES (?, ?)", {Value(i), Value("n")}));
    }
    ASSERT_TRUE(conn->execute("COMMIT"));
  }
  auto other = options().open();
  ASSERT_TRUE(other) << other.error().message;
  bool written = false;
  // The counter is static and outlives a test, so it has to restart for the hook to meet the
  // second row of this load.
  SnapItem::reads = 0;
  SnapItem::on_second_read = [&] {
    written = other->execute("BEGIN IMMEDIATE") &&
              other->execute("UPDATE snap SET name = 'changed' WHERE id = 900") &&
              other->execute("DELETE FROM snap WHERE id = 950") &&
              other->execute("INSERT INTO snap VALUES (2000, 'new')") && other->execute("COMMIT");
  };
  const auto loaded = container->fault_all(vp::model_store_id("snap"));
  // The hook refers to locals of this test and must not outlive them.
  SnapItem::on_second_read = nullptr;
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Without this check, a writer that was locked out would leave the table unchanged and the
  // expectations below would hold for the wrong reason.
  ASSERT_TRUE(written);
  const auto [count, name_900, has_950, has_2000] =
      vp::cache<SnapItem>(*container).with_untracked([](const Keyed<SnapItem>& rows) {
        return std::tuple(rows.len(), rows.get(900) ? rows.get(900)->name : "",
                          rows.contains(950), rows.contains(2000));
      });
  EXPECT_EQ(count, 1000u);
  EXPECT_EQ(name_900, "n");
  EXPECT_TRUE(has_950);
  EXPECT_FALSE(has_2000);
  EXPECT_EQ(SnapItem::reads, 1000);
}

}  // namespace
