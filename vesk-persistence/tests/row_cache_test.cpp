#include <vesk_persistence/adoption.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>

#include <vesk_model/change.hpp>

#include <gtest/gtest.h>

#include "named_model.hpp"

namespace vp = vesk_persistence;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vp::Value;

namespace {

TEST(Adopt, StepsOrReset) {
  using Keys = std::vector<std::uint64_t>;
  struct Case {
    Keys old_keys;
    Keys new_keys;
    vp::Adoption expected;
  };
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
    options.trace = [this](std::string_view sql) {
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
    auto conn = container_->conn();
    ASSERT_TRUE(conn->execute("BEGIN"));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(conn->execute("INSERT INTO items VALUES (?, ?)", {Value(i), Value("n")}));
    }
    ASSERT_TRUE(conn->execute("COMMIT"));
  }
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
  EXPECT_EQ(selects_, 3);
  EXPECT_EQ(resident(), 1000u);
  EXPECT_FALSE(container_->has_pending_changes());  // loads are not edits
  ASSERT_TRUE(container_->fault_into(table(), range(1, 1000)));
  EXPECT_EQ(selects_, 3);
  ASSERT_TRUE(container_->fault_into(12345, range(1, 3)));  // unknown table: nothing
}

TEST_F(RowCache, TrimsPastTheSlackAndSparesPendingRows) {
  fill(9217);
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
  ASSERT_TRUE(container_->worker_dispose_caches());
  EXPECT_EQ(resident(), 0u);
  EXPECT_FALSE(container_->has_pending_changes());
  EXPECT_EQ(*container_->select_ids_checked("SELECT id FROM items WHERE name = ?", {Value("kept")}),
            (std::vector<std::uint64_t>{2}));
}

TEST_F(RowCache, SelectHelpers) {
  fill(2);
  EXPECT_EQ(container_->select_real("SELECT count(*) FROM items", {}), 2.0);
  EXPECT_EQ(container_->select_real("SELECT 'text'", {}), std::nullopt);
  EXPECT_EQ(container_->select_real("SELECT 1 WHERE 0", {}), std::nullopt);
  EXPECT_TRUE(container_->select_id_column("SELECT id FROM nowhere", {}).empty());
  EXPECT_EQ(container_->last_error().get_untracked(),
            "Driver: no such table: nowhere in `SELECT id FROM nowhere`");
  EXPECT_EQ(container_->select_id_column("SELECT id FROM items ORDER BY id DESC", {}),
            (std::vector<std::uint64_t>{2, 1}));
}

}  // namespace
