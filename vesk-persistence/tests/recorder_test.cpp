#include <vesk_persistence/recorder.hpp>

#include <gtest/gtest.h>

namespace vp = vesk_persistence;
using vp::Value;

namespace {

// Collects only the first column of each delivered row, in order.
std::vector<Value> delivered(vp::SqliteConnection& conn, std::string_view sql,
                             const std::vector<Value>& parameters = {}) {
  std::vector<Value> firsts;
  EXPECT_TRUE(
      conn.query(sql, parameters, [&](const vp::Row& row) { firsts.push_back(row.get(0)); }));
  return firsts;
}

TEST(Recorder, RecordsStatementsAndAnswersFromCannedTables) {
  auto [recorder, log] = vp::Recorder::create();
  auto conn = std::move(recorder)
                  .with_table("t", {{Value(1)}, {Value(2)}})
                  .with_table("odd name", {{Value("q")}})
                  .conn();
  // Writes report zero changed rows and leave the canned rows alone: the later reads of t still
  // deliver both.
  EXPECT_EQ(*conn.execute("INSERT INTO t VALUES (?)", {Value(5)}), 0u);
  EXPECT_EQ(*conn.execute("DELETE FROM t"), 0u);
  EXPECT_EQ(log.sql(), (std::vector<std::string>{"INSERT INTO t VALUES (?)", "DELETE FROM t"}));
  EXPECT_EQ(log.entries()[0].second, (std::vector<Value>{Value(5)}));

  // The WHERE clause and parameters are not evaluated.
  EXPECT_EQ(delivered(conn, "SELECT x FROM t WHERE x = ?", {Value(9)}),
            (std::vector<Value>{Value(1), Value(2)}));
  EXPECT_EQ(delivered(conn, "SELECT x FROM \"odd name\" WHERE 1"),
            (std::vector<Value>{Value("q")}));
  // White space after FROM may be repeated and may be Unicode, here an ideographic space.
  EXPECT_EQ(delivered(conn, "SELECT x FROM  \u3000t"), (std::vector<Value>{Value(1), Value(2)}));
  // Only an upper-case FROM is recognised; without it no table is found and no rows come back.
  EXPECT_TRUE(delivered(conn, "SELECT x from t").empty());
  EXPECT_TRUE(delivered(conn, "SELECT 1").empty());
  // Two writes and five reads, including those that delivered nothing.
  EXPECT_EQ(log.sql().size(), 7u);

  log.clear();
  EXPECT_TRUE(log.sql().empty());
  EXPECT_EQ(delivered(conn, "SELECT * FROM t").size(), 2u);
  ASSERT_TRUE(conn.rollback());
  ASSERT_TRUE(conn.execute_batch("A; B"));
  // A batch is logged as one entry and not split at the semicolon.
  EXPECT_EQ(log.sql(), (std::vector<std::string>{"SELECT * FROM t", "ROLLBACK", "A; B"}));
}

TEST(Recorder, ReplacingATableKeepsOnlyTheSecondRows) {
  auto [recorder, log] = vp::Recorder::create();
  auto conn =
      std::move(recorder).with_table("t", {{Value(1)}}).with_table("t", {{Value(3)}}).conn();
  EXPECT_EQ(delivered(conn, "SELECT * FROM t"), (std::vector<Value>{Value(3)}));
  // A FROM with nothing behind it names an empty table, which differs from having no FROM at all.
  EXPECT_EQ(vp::recorder_table_of("SELECT * FROM "), "");
  EXPECT_EQ(vp::recorder_table_of("SELECT 1"), std::nullopt);
}

}  // namespace
