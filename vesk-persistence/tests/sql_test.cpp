/*
 * Checks the helpers that turn table descriptions, values and keys into SQL text and parameters,
 * and those that group rows into batches. No database is opened: the tests mostly compare whole
 * strings, so quoting, spacing and column order are part of what they fix. Several tests share the
 * description from `note_table`, whose last column is deferred, and one changes a copy to get
 * another shape.
 */
#include <vesk_persistence/sql.hpp>

#include <vesk_model/key.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vp = vesk_persistence;
using vp::Value;

namespace {

vp::TableHooks note_table() {
  vp::TableHooks table;
  table.name = "note";
  table.key_columns = {"id"};
  table.columns = {"id", "title", "body"};
  table.deferred = {false, false, true};
  return table;
}

TEST(Ident, QuotesAndDoublesInnerQuotes) {
  EXPECT_EQ(vp::ident(""), "\"\"");
  EXPECT_EQ(vp::ident("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(vp::ident("x; DROP TABLE t"), "\"x; DROP TABLE t\"");
}

TEST(QuotedName, InverseOfIdent) {
  // Only a quoted name at the start counts, and text after its closing quote is ignored. In `"a""`
  // the last two quotes are an escaped pair, so the name is not closed and there is no result,
  // while `""` is a valid empty name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::nullopt},         {"abc", std::nullopt},     {"\"", std::nullopt},
      {"\"abc", std::nullopt},    {"\"a\"\"", std::nullopt}, {"\"\"", ""},
      {"\"abc\" WHERE x", "abc"}, {"\"a\"\"b\"", "a\"b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(vp::quoted_name(text), expected) << text;
}

TEST(SqlLiteral, EveryVariant) {
  EXPECT_EQ(*vp::sql_literal(Value()), "NULL");
  EXPECT_EQ(*vp::sql_literal(Value(-5)), "-5");
  // The `.0` stays so that SQLite reads the literal as a real number and not an integer.
  EXPECT_EQ(*vp::sql_literal(Value(2.0)), "2.0");
  EXPECT_EQ(*vp::sql_literal(Value(1e-7)), "1e-7");
  EXPECT_EQ(*vp::sql_literal(Value("it's")), "'it''s'");
  EXPECT_EQ(*vp::sql_literal(Value(Value::Bytes{})), "X''");
  EXPECT_EQ(*vp::sql_literal(Value(Value::Bytes{0, 171, 255})), "X'00abff'");
  const auto nan = vp::sql_literal(Value(std::nan("")));
  EXPECT_EQ(nan.error(), vp::DbError(vp::DbErrorKind::Schema,
                                     "NaN has no SQL literal to use as a column default"));
  EXPECT_EQ(vp::sql_literal(Value(-std::numeric_limits<double>::infinity())).error().message,
            "-inf has no SQL literal to use as a column default");
}

TEST(Lists, ColumnSelectAndTableNames) {
  const std::vector<std::string> names{"a", "b\"c"};
  EXPECT_EQ(vp::column_list(names), "\"a\", \"b\"\"c\"");
  // A deferred column is selected as NULL and keeps its place, so the positions of the other
  // columns do not shift.
  EXPECT_EQ(vp::select_list(note_table()), "\"id\", \"title\", NULL");
  vp::TableHooks plain = note_table();
  plain.deferred = {false};  // a short list: the rest count as not deferred
  EXPECT_EQ(vp::select_list(plain), vp::column_list(plain.columns));
  EXPECT_EQ(vp::table_sql(std::nullopt, "t"), "\"t\"");
  EXPECT_EQ(vp::table_sql(std::string("aux"), "t"), "\"aux\".\"t\"");
  EXPECT_EQ((vp::TableName{"note", std::string("aux")}.shadow("_fts")), "\"aux\".\"note_fts\"");
  EXPECT_EQ(vp::pragma_sql(std::nullopt, "table_info", "no\"te"),
            "PRAGMA table_info(\"no\"\"te\")");
  EXPECT_EQ(vp::pragma_sql(std::string("aux"), "index_list", "t"),
            "PRAGMA \"aux\".index_list(\"t\")");
}

TEST(UpsertSql, NoteTableWithADeferredColumn) {
  // A NULL for the deferred `body` keeps the stored text, since COALESCE falls back to the row's
  // own column; `title` is overwritten even with NULL. The key is the conflict target and is not
  // set.
  EXPECT_EQ(vp::upsert_sql(note_table(), 2),
            "INSERT INTO \"note\" (\"id\", \"title\", \"body\") VALUES (?, ?, ?), (?, ?, ?) ON "
            "CONFLICT(\"id\") DO UPDATE SET \"title\" = excluded.\"title\", \"body\" = "
            "COALESCE(excluded.\"body\", \"body\")");
  vp::TableHooks only_key;
  only_key.name = "tag";
  only_key.schema = "aux";
  only_key.key_columns = {"id"};
  only_key.columns = {"id"};
  // With only key columns there is nothing to set, and an empty SET list would not parse.
  EXPECT_EQ(vp::upsert_sql(only_key, 1),
            "INSERT INTO \"aux\".\"tag\" (\"id\") VALUES (?) ON CONFLICT(\"id\") DO NOTHING");
}

TEST(KeysWhere, OneKeyColumnAndComposite) {
  const auto one = vp::keys_where_of(note_table());
  const std::vector<std::uint64_t> handles{1, 2};
  const auto [condition, parameters] = one(handles);
  EXPECT_EQ(condition, "\"id\" IN (?, ?)");
  EXPECT_EQ(parameters, (std::vector<Value>{Value(1), Value(2)}));
  // SQLite accepts an empty list, and it matches no row.
  EXPECT_EQ(one({}).first, "\"id\" IN ()");

  vp::TableHooks pair;
  pair.key_columns = {"a", "b"};
  // Adding 10 makes the two key parts differ, so the expected 1, 11, 2, 12 shows that parameters
  // are grouped by handle.
  pair.key_where = [](std::uint64_t handle) {
    return vp::Condition("\"a\" = ? AND \"b\" = ?", {Value(handle), Value(handle + 10)});
  };
  const auto composite = vp::keys_where_of(pair);
  const auto [text, values] = composite(handles);
  EXPECT_EQ(text, "(\"a\" = ? AND \"b\" = ?) OR (\"a\" = ? AND \"b\" = ?)");
  EXPECT_EQ(values, (std::vector<Value>{Value(1), Value(11), Value(2), Value(12)}));
  // Without handles the composite form gives no condition at all, unlike the empty IN list, so it
  // cannot stand after WHERE.
  EXPECT_EQ(composite({}).first, "");
}

TEST(JoinBatch, JoinsOnlyEqualStatementsOfOneTable) {
  std::vector<vp::Batch> batches;
  vp::BatchIndex index;
  const vp::Statement set_a{"\"title\" = ?", {Value("a")}};
  const vp::Statement set_b{"\"title\" = ?", {Value("b")}};
  vp::join_batch(batches, index, 1, set_a, 10);
  vp::join_batch(batches, index, 1, set_a, 11);
  // The SQL text is the same as in `set_a`, but the parameter differs, so handle 12 gets its own
  // batch.
  vp::join_batch(batches, index, 1, set_b, 12);
  vp::join_batch(batches, index, 2, set_a, 13);
  vp::join_batch(batches, index, 1, std::nullopt, 14);
  vp::join_batch(batches, index, 1, std::nullopt, 15);
  ASSERT_EQ(batches.size(), 4u);
  const auto rows = [&](std::size_t i) { return std::get<vp::KeyedBatch>(batches[i]).rows; };
  EXPECT_EQ(rows(0), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(rows(1), (std::vector<std::uint64_t>{12}));
  EXPECT_EQ(rows(2), (std::vector<std::uint64_t>{13}));
  EXPECT_EQ(rows(3), (std::vector<std::uint64_t>{14, 15}));
  EXPECT_FALSE(std::get<vp::KeyedBatch>(batches[3]).statement.has_value());
  // A NaN parameter never equals itself: no two such rows share a statement.
  vp::join_batch(batches, index, 3, vp::Statement{"x = ?", {Value(std::nan(""))}}, 1);
  vp::join_batch(batches, index, 3, vp::Statement{"x = ?", {Value(std::nan(""))}}, 2);
  EXPECT_EQ(batches.size(), 6u);
}

TEST(ParameterHash, FeedsTagsAndLittleEndianPayloads) {
  // Reference: the offset basis, then the tag byte 1 and the eight bytes of 1.
  std::uint64_t expected = 14695981039346656037ull;
  for (const std::uint8_t byte : {1, 1, 0, 0, 0, 0, 0, 0, 0}) {
    expected ^= byte;
    expected *= 17592186044851ull;
  }
  EXPECT_EQ(vp::parameter_hash(std::vector<Value>{Value(1)}), expected);
  // Both values hold the single byte 97, so the type tag has to tell them apart.
  EXPECT_NE(vp::parameter_hash(std::vector<Value>{Value("a")}),
            vp::parameter_hash(std::vector<Value>{Value(Value::Bytes{97})}));
}

TEST(FtsAndForeignKeys, GuardClauseAndIndexNames) {
  const std::vector<std::string> columns{"title", "id", "body"};
  // The key moves to the front although it stood second, and it is not repeated.
  const auto [list, guard] = vp::fts_update_guard("id", columns);
  EXPECT_EQ(list, "\"id\", \"title\", \"body\"");
  // IS NOT treats NULL as an ordinary value, so a change to or from NULL counts, where `<>` would
  // give NULL.
  EXPECT_EQ(guard,
            "new.\"id\" IS NOT old.\"id\" OR new.\"title\" IS NOT old.\"title\" OR new.\"body\" "
            "IS NOT old.\"body\"");
  // The table name is given already quoted, the column name is not. A deferred constraint is
  // checked at commit, so parent and child rows can be written in either order within a
  // transaction.
  EXPECT_EQ((vp::DeclaredFk{"\"list\"", "id", vp::FkAction::Cascade}.clause()),
            " REFERENCES \"list\"(\"id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED");
  EXPECT_TRUE(vp::is_vesk_index("vesk_idx_note_title", "note"));
  EXPECT_TRUE(vp::is_vesk_index("vesk_uidx_note_slug", "note"));
  // The table name must be followed by an underscore, or `note` would claim the indexes of
  // `notes`.
  EXPECT_FALSE(vp::is_vesk_index("vesk_idx_notes_title", "note"));
  EXPECT_FALSE(vp::is_vesk_index("sqlite_autoindex_note_1", "note"));
}

TEST(Keys, ParamsAndHandlesRoundTrip) {
  using vesk_model::Key;
  EXPECT_EQ(vp::key_param(Key::integer(7).handle()), Value(7));
  EXPECT_EQ(vp::key_param(Key::text("abc").handle()), Value("abc"));
  const vesk_model::Uuid uuid{0x0102030405060708ull, 0x1112131415161718ull};
  const Value uuid_value = vp::key_param(Key::uuid(uuid).handle());
  ASSERT_NE(uuid_value.if_blob(), nullptr);
  // The blob starts with the top byte of the first half, 0x01, and not with its low byte 0x08.
  EXPECT_EQ(uuid_value.if_blob()->front(), 1);
  EXPECT_TRUE(vp::key_param(Key::pair(1, 2).handle()).is_null());
  EXPECT_TRUE(vp::key_param(vesk_model::kWideBit | 0x7FFFFFFFFFFFull).is_null());

  EXPECT_EQ(vp::value_to_handle(Value(7)), Key::integer(7).handle());
  EXPECT_EQ(vp::value_to_handle(Value("abc")), Key::text("abc").handle());
  EXPECT_EQ(vp::value_to_handle(uuid_value), Key::uuid(uuid).handle());
  EXPECT_EQ(vp::value_to_handle(Value(-1)), std::nullopt);
  // One byte short of the 16 a UUID takes.
  EXPECT_EQ(vp::value_to_handle(Value(Value::Bytes(15, 0))), std::nullopt);
  EXPECT_EQ(vp::value_to_handle(Value(1.0)), std::nullopt);
  EXPECT_EQ(vp::value_to_handle(Value()), std::nullopt);
}

}  // namespace
