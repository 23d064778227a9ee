/*
 * Checks `insert`, `try_get` and `delete_row` on a container with one registered model, looking at
 * three places apart: the cached rows, the rows in the database and the SQL that ran. The fixture
 * turns autosave off, so changes stay in memory until a test calls `save()`. `held()` reads the
 * cache, `file_rows()` queries the table on the container's connection, and `statements_` collects
 * the traced SQL, which tests clear before the step they measure. One test works without the
 * fixture, on a container that has no models registered.
 */
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_model/change.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vp = vesk_persistence;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vp::Value;

namespace {

// A bookmark-shaped model keyed by its id text.
struct Mark {
  std::string id;
  std::string title;

  vesk_model::Key key() const { return vesk_model::Key::text(id); }
  AnyValue read_field(std::string_view field) const {
    return field == "title" ? AnyValue::of(title) : AnyValue();
  }
  // Only `title` can be changed, and only by a string; anything else gives false and leaves the
  // row as it was.
  bool apply_field(std::string_view field, const AnyValue& value) {
    const auto* text = value.get<std::string>();
    if (field != "title" || !text) return false;
    title = *text;
    return true;
  }
  static vp::ModelSchema schema() {
    return {"sync_bookmarks", {{"id", "id", "TEXT", true}, {"title", "title", "TEXT"}}};
  }
  std::vector<Value> to_row() const { return {Value(id), Value(title)}; }
  static vp::DbResult<Mark> from_row(const vp::Row& row) {
    // The cells stay in locals because their text is copied into the result only in the last line.
    const Value id = row.get(0);
    const Value title = row.get(1);
    auto id_text = id.as_text();
    if (!id_text) return std::unexpected(id_text.error());
    auto title_text = title.as_text();
    if (!title_text) return std::unexpected(title_text.error());
    return Mark{std::string(*id_text), std::string(*title_text)};
  }
};

class TypedOps : public ::testing::Test {
 protected:
  void SetUp() override {
    vp::Sqlite options;
    options.trace = [this](std::string_view sql) { statements_.emplace_back(sql); };
    vp::Registrations registrations;
    registrations.setup_steps.push_back(vp::register_model<Mark>());
    auto container = vp::ModelContainer::open_with(std::move(options), std::move(registrations));
    // A fatal failure here makes GoogleTest skip the test body, so tests may use `container_`
    // without checking it.
    ASSERT_TRUE(container) << container.error().message;
    container_.emplace(std::move(*container));
    container_->set_autosave(false);
    // Drops the statements that opening ran.
    statements_.clear();
  }

  std::vector<Mark> held() {
    return vp::cache<Mark>(*container_).with_untracked([](const Keyed<Mark>& rows) {
      return rows.rows;
    });
  }
  std::vector<std::pair<std::string, std::string>> file_rows() {
    std::vector<std::pair<std::string, std::string>> out;
    auto conn = container_->conn();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_TRUE(conn->query(
        "SELECT id, title FROM sync_bookmarks ORDER BY id", {}, [&](const vp::Row& row) {
          const Value id = row.get(0);
          const Value title = row.get(1);
          out.emplace_back(std::string(*id.as_text()), std::string(*title.as_text()));
        }));
    return out;
  }
  std::uint64_t store() const { return vp::model_store_id("sync_bookmarks"); }

  std::optional<vp::ModelContainer> container_;
  std::vector<std::string> statements_;
};

TEST(TypedOpsSchema, ModelOutsideTheSchemaStopsTheProgram) {
  auto container = vp::ModelContainer::open_with(vp::Sqlite{});
  ASSERT_TRUE(container);
  // Caught by hand rather than with EXPECT_THROW so that the end of the message can be compared
  // too.
  try {
    vp::insert(*container, Mark{"a", "A"});
    ADD_FAILURE() << "the insert went through";
  } catch (const vesk::FatalError& error) {
    EXPECT_TRUE(std::string(error.what())
                    .ends_with("model `sync_bookmarks` is not in this container's schema!"))
        << error.what();
  }
  EXPECT_THROW((void)vp::try_get<Mark>(*container, "a"), vesk::FatalError);
  EXPECT_THROW((void)vp::delete_row<Mark>(*container, "a"), vesk::FatalError);
}

TEST_F(TypedOps, SecondInsertOfAKeyReplacesTheHeldValue) {
  vp::insert(*container_, Mark{"a", "first"});
  vp::insert(*container_, Mark{"b", "B"});
  vp::insert(*container_, Mark{"a", "second"});
  auto rows = held();
  ASSERT_EQ(rows.size(), 2u);
  // The replaced row keeps its first position, ahead of `b`.
  EXPECT_EQ(rows[0].title, "second");
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(file_rows(),
            (std::vector<std::pair<std::string, std::string>>{{"a", "second"}, {"b", "B"}}));
  // Deleting the key removes it; no older value comes back, in memory or in the file.
  ASSERT_TRUE(vp::delete_row<Mark>(*container_, "a"));
  rows = held();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "b");
  ASSERT_TRUE(container_->save());
  EXPECT_EQ(file_rows(), (std::vector<std::pair<std::string, std::string>>{{"b", "B"}}));
}

TEST_F(TypedOps, DeletingTheFirstOfThreeKeepsTheIndexCurrent) {
  for (const char* id : {"a", "b", "c"}) vp::insert(*container_, Mark{id, id});
  ASSERT_TRUE(vp::delete_row<Mark>(*container_, "a"));
  vp::cache<Mark>(*container_).with_untracked([](const Keyed<Mark>& rows) {
    // Removing position 0 moves `b` from 1 to 0 and `c` from 2 to 1. A position left at 2 would
    // point past the end of the two remaining rows.
    EXPECT_EQ(rows.position_of(vesk_model::Key::text("b").handle()), 0u);
    EXPECT_EQ(rows.position_of(vesk_model::Key::text("c").handle()), 1u);
    EXPECT_FALSE(rows.contains(vesk_model::Key::text("a").handle()));
  });
}

TEST_F(TypedOps, DeletingAKeyThatIsNotHeldDeletesItFromTheFile) {
  {
    auto conn = container_->conn();
    // Written by SQL directly, so the cache does not hold these rows. The block ends the use of
    // `conn` before the container is called again.
    ASSERT_TRUE(conn->execute("INSERT INTO sync_bookmarks VALUES ('x', 'X'), ('y', 'Y')"));
  }
  EXPECT_TRUE(held().empty());
  ASSERT_TRUE(vp::delete_row<Mark>(*container_, "x"));
  // No row is held, yet the delete is recorded under the key, and `save()` turns this record into
  // a DELETE statement.
  const auto state = container_->dirty_state_of(store(), vesk_model::Key::text("x").handle());
  ASSERT_TRUE(state);
  EXPECT_TRUE(std::holds_alternative<vp::DirtyDeleted>(*state));
  statements_.clear();
  ASSERT_TRUE(container_->save());
  bool deleted = false;
  for (const std::string& sql : statements_) deleted = deleted || sql.starts_with("DELETE");
  EXPECT_TRUE(deleted);
  EXPECT_EQ(file_rows(), (std::vector<std::pair<std::string, std::string>>{{"y", "Y"}}));
}

TEST_F(TypedOps, TryGetLoadsMissingRowsAndRunsNoSqlForHeldOnes) {
  {
    auto conn = container_->conn();
    ASSERT_TRUE(conn->execute("INSERT INTO sync_bookmarks VALUES ('x', 'X')"));
  }
  statements_.clear();
  auto absent = vp::try_get<Mark>(*container_, "nope");
  // A missing row is not an error: the outer result succeeds and the optional inside is empty.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  auto loaded = vp::try_get<Mark>(*container_, "x");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->key, vesk_model::Key::text("x").handle());
  EXPECT_EQ((*loaded)->node, vesk_model::intern((*loaded)->store.node(), (*loaded)->key));
  // Only the row that was found joins the cache, and loading it does not count as a change to
  // save.
  EXPECT_EQ(held().size(), 1u);
  EXPECT_FALSE(container_->has_pending_changes());
  statements_.clear();
  auto again = vp::try_get<Mark>(*container_, "x");
  ASSERT_TRUE(again && again->has_value());
  // The row loaded above is answered from the cache.
  EXPECT_TRUE(statements_.empty());
}

}  // namespace
