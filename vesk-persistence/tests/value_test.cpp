/*
 * Pins the exact texts and conversion rules of stored values without opening a database. A Value
 * carries a tag (null, integer, real, text or blob); rows hand such values out, and ColumnValue
 * turns them into C++ types or gives a Decode error naming what it found. Messages are compared
 * word for word, so a change to the debug form of a value also breaks the reader and column tests.
 * The last tests do the same for errors, foreign key reports and secrets.
 */
#include <vesk_persistence/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vp = vesk_persistence;
using vp::Value;

namespace {

TEST(Value, DebugFormsOfEveryVariant) {
  // Reals always show that they are reals: 3.0 keeps its ".0" and so cannot be taken for Int(3).
  // The switch to an exponent lies between 1e15, written out in full, and 1e16; at the small end
  // 0.0001 is written out and 1e-7 is not.
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value(), "Null"},
      {Value(42), "Int(42)"},
      {Value(-7), "Int(-7)"},
      {Value(1.5), "Real(1.5)"},
      {Value(3.0), "Real(3.0)"},
      {Value(0.1), "Real(0.1)"},
      {Value(1e16), "Real(1e16)"},
      {Value(1.5e16), "Real(1.5e16)"},
      {Value(1e15), "Real(1000000000000000.0)"},
      {Value(1e-7), "Real(1e-7)"},
      {Value(0.0001), "Real(0.0001)"},
      {Value(-0.0), "Real(-0.0)"},
      {Value(std::nan("")), "Real(NaN)"},
      {Value(-std::numeric_limits<double>::infinity()), "Real(-inf)"},
      {Value("abc"), "Text(\"abc\")"},
      {Value("a\"b\\c\n"), "Text(\"a\\\"b\\\\c\\n\")"},
      {Value(Value::Bytes{1, 2, 3}), "Blob([1, 2, 3])"},
      {Value(Value::Bytes{}), "Blob([])"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(vp::debug_string(value), expected);
}

TEST(Value, StrictReadersNameTheExpectedTypeAndTheValue) {
  // Widening an integer to a real is accepted; the reverse fails even for a whole number such as
  // 3.0.
  EXPECT_EQ(*Value(3).as_real(), 3.0);
  EXPECT_EQ(Value(3.0).as_int().error(),
            vp::DbError(vp::DbErrorKind::Decode, "expected INTEGER, found Real(3.0)"));
  EXPECT_EQ(Value().as_text().error().message, "expected TEXT, found Null");
  EXPECT_EQ(Value("a").as_blob().error().message, "expected BLOB, found Text(\"a\")");
  // Byte 97 is the letter a, yet a blob is not read as text, just as the text "5" below is not
  // parsed as a number.
  EXPECT_EQ(Value(Value::Bytes{97}).as_text().error().message, "expected TEXT, found Blob([97])");
  EXPECT_EQ(Value("5").as_int().error().message, "expected INTEGER, found Text(\"5\")");
  EXPECT_EQ(*Value("x").as_text(), "x");
}

TEST(Value, EqualityFollowsTagsAndIeee) {
  // NaN is unequal to itself under IEEE rules, so a row holding one differs even from itself. Code
  // that compares rows to detect changes will see such a row as changed.
  const std::vector<Value> nan_row{Value(std::nan(""))};
  EXPECT_NE(nan_row, nan_row);
  EXPECT_EQ(std::vector<Value>{Value()}, std::vector<Value>{Value()});
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(0.0), Value(-0.0));
  EXPECT_NE(Value("a"), Value(Value::Bytes{97}));
  EXPECT_NE((std::vector<Value>{Value(1)}), (std::vector<Value>{Value(1), Value(2)}));
}

TEST(Row, OutOfRangeReadsNull) {
  const std::vector<Value> values{Value(1), Value("x")};
  const vp::ValuesRow row(values);
  EXPECT_EQ(row.len(), 2u);
  EXPECT_EQ(row.get(1), Value("x"));
  // The row has two values, so index 2 is the first one past the end; it reads as null instead of
  // failing.
  EXPECT_TRUE(row.get(2).is_null());
  EXPECT_FALSE(row.is_empty());
  EXPECT_TRUE(vp::ValuesRow({}).is_empty());
}

TEST(ColumnValue, NarrowTypesKeepTheLowBits) {
  EXPECT_EQ(*vp::ColumnValue<std::uint8_t>::from_sqlite_value(Value(256)), 0);
  // 300 - 256 = 44: the high bits are dropped without an error. In the same way 65535 has its low
  // sixteen bits all set, which is -1 as a signed 16-bit number.
  EXPECT_EQ(*vp::ColumnValue<std::uint8_t>::from_sqlite_value(Value(300)), 44);
  EXPECT_EQ(*vp::ColumnValue<std::uint32_t>::from_sqlite_value(Value(-1)), 4294967295u);
  EXPECT_EQ(*vp::ColumnValue<std::int16_t>::from_sqlite_value(Value(65535)), -1);
  EXPECT_EQ(*vp::ColumnValue<std::uint64_t>::from_sqlite_value(Value(-1)),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(*vp::ColumnValue<bool>::from_sqlite_value(Value(-7)));
  EXPECT_EQ(vp::ColumnValue<bool>::from_sqlite_value(Value(1.0)).error().message,
            "expected INTEGER, found Real(1.0)");
  // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to the even neighbour 16777216.
  EXPECT_EQ(*vp::ColumnValue<float>::from_sqlite_value(Value(16777217)), 16777216.0f);
  EXPECT_EQ(*vp::ColumnValue<double>::from_sqlite_value(Value(2)), 2.0);
  EXPECT_EQ(vp::ColumnValue<double>::from_sqlite_value(Value("2")).error().message,
            "expected REAL, found Text(\"2\")");
  EXPECT_EQ(vp::ColumnValue<std::int64_t>::from_sqlite_value(Value()).error().kind,
            vp::DbErrorKind::Decode);
  EXPECT_EQ(vp::ColumnValue<std::vector<std::uint8_t>>::to_sqlite_value({1, 2}),
            Value(Value::Bytes{1, 2}));
}

TEST(ColumnValue, TextAndUuid) {
  EXPECT_EQ(vp::ColumnValue<std::string>::from_sqlite_value(Value(5)).error().message,
            "expected TEXT, found Int(5)");
  // The two halves are stored high half first and each from its highest byte, so the bytes count
  // up from 1 to 16.
  const vesk_model::Uuid uuid{0x0102030405060708ull, 0x090a0b0c0d0e0f10ull};
  const Value stored = vp::ColumnValue<vesk_model::Uuid>::to_sqlite_value(uuid);
  EXPECT_EQ(stored, Value(Value::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(*vp::ColumnValue<vesk_model::Uuid>::from_sqlite_value(stored), uuid);
  const auto short_blob =
      vp::ColumnValue<vesk_model::Uuid>::from_sqlite_value(Value(Value::Bytes(15, 0)));
  EXPECT_EQ(short_blob.error(), vp::DbError(vp::DbErrorKind::Decode,
                                            "uuid: invalid length: expected 16 bytes, found 15"));
  EXPECT_EQ(vp::ColumnValue<vesk_model::Uuid>::from_sqlite_value(Value("x")).error().message,
            "expected BLOB, found Text(\"x\")");
}

TEST(DbError, DisplayAndDebugForms) {
  EXPECT_EQ(vp::to_string(vp::DbError::driver("x")), "Driver: x");
  EXPECT_EQ(vp::debug_string(vp::DbError(vp::DbErrorKind::Schema, "say \"no\"")),
            "DbError { kind: Schema, message: \"say \\\"no\\\"\" }");
  // Pins the numeric value, so inserting or reordering kinds before this one fails here.
  EXPECT_EQ(static_cast<int>(vp::DbErrorKind::Deny), 10);
  EXPECT_EQ(vp::to_string(vp::DbErrorKind::CommittedRefreshFailed), "CommittedRefreshFailed");
}

TEST(ForeignKeyViolation, DisplayWithAndWithoutRowid) {
  EXPECT_EQ(vp::to_string(vp::ForeignKeyViolation{"child", 4, "parent", 0}),
            "foreign key: child row 4 references missing parent");
  EXPECT_EQ(vp::to_string(vp::ForeignKeyViolation{"child", std::nullopt, "parent", 0}),
            "foreign key: child row references missing parent");
}

TEST(Secret, NeverShowsItsBytes) {
  vp::Secret secret("hunter2");
  EXPECT_EQ(vp::debug_string(secret), "Secret(\u2026)");
  EXPECT_EQ(secret.bytes().size(), 7u);
  vp::Secret moved(std::move(secret));
  EXPECT_EQ(moved.bytes().size(), 7u);
  // Reading the moved-from secret is deliberate: a move has to leave the source without bytes.
  EXPECT_TRUE(secret.bytes().empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
