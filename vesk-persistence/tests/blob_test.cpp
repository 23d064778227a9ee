/*
 * Checks how blob columns are cached, sliced, streamed and saved. The first tests drive the memo,
 * slice and reader with plain bytes in memory. The later ones open a SQLite file through a
 * SpyConn, whose shared log tells whether a call queried the database or was answered from the
 * memo. Their model is Attachment, whose rows load without the blob's bytes, so each test fetches
 * these through the container and compares results, query counts and cache sizes.
 */
#include <vesk_persistence/blob.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>

#include "spy_conn.hpp"
#include "test_support.hpp"

#include <vesk_model/change.hpp>
#include <vesk_reactive/flush.hpp>

#include <gtest/gtest.h>

namespace vp = vesk_persistence;
namespace blob = vesk_persistence::blob;
using persistence_test::SpyConn;
using persistence_test::SpyLog;
using persistence_test::TempDir;
using vesk_model::AnyValue;
using vesk_model::Keyed;
using vesk_model::Op;
using vp::Value;

namespace {

// Counts up from the seed and wraps at 256, so bytes_of(5, 10) is 10 to 14 and a misplaced chunk
// shows up in a comparison.
std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t seed = 0) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i);
  return out;
}

// ----- The memo, slices and the reader on their own -----

TEST(BlobMemo, KeepsTheMostRecentlyUsedWithinItsLimit) {
  const blob::BlobKey a{1, 1, "data"};
  const blob::BlobKey b{1, 2, "data"};
  const blob::BlobKey c{1, 3, "data"};
  {
    blob::BlobMemo memo;
    memo.insert(a, blob::share(bytes_of(6)), 10);
    // 6 + 6 = 12 exceeds the limit of 10, so A, the older entry, is dropped and 6 bytes remain.
    memo.insert(b, blob::share(bytes_of(6)), 10);
    EXPECT_EQ(memo.len(), 1u);
    EXPECT_EQ(memo.total_bytes(), 6u);
    EXPECT_FALSE(memo.get(a));
    EXPECT_TRUE(memo.get(b));
  }
  {
    // A hit makes A the most recent: B is the one to go.
    blob::BlobMemo memo;
    memo.insert(a, blob::share(bytes_of(4)), 10);
    memo.insert(b, blob::share(bytes_of(4)), 10);
    ASSERT_TRUE(memo.get(a));
    // The third entry would bring the total to 12; dropping one entry of 4 gives 8, which fits.
    memo.insert(c, blob::share(bytes_of(4)), 10);
    EXPECT_TRUE(memo.get(a));
    EXPECT_FALSE(memo.get(b));
    EXPECT_TRUE(memo.get(c));
    EXPECT_EQ(memo.total_bytes(), 8u);
  }
  {
    // Too long for the limit: not cached, and the key's older bytes are gone too.
    blob::BlobMemo memo;
    memo.insert(a, blob::share(bytes_of(3)), 10);
    // The new bytes replace the old ones under the same key, so the total is 5 and not 3 + 5 = 8.
    memo.insert(a, blob::share(bytes_of(5)), 10);
    EXPECT_EQ(memo.total_bytes(), 5u);
    memo.insert(a, blob::share(bytes_of(11)), 10);
    EXPECT_EQ(memo.len(), 0u);
    EXPECT_EQ(memo.total_bytes(), 0u);
  }
  {
    blob::BlobMemo memo;
    memo.insert({7, 1, "x"}, blob::share(bytes_of(2)), 100);
    memo.insert({7, 1, "y"}, blob::share(bytes_of(3)), 100);
    memo.insert({7, 2, "x"}, blob::share(bytes_of(4)), 100);
    memo.insert({8, 1, "x"}, blob::share(bytes_of(5)), 100);
    // Keys are store, row and column. Forgetting row 1 of store 7 removes both its columns, 2 + 3
    // bytes, and leaves 4 + 5 = 9; forgetting store 7 then leaves the 5 bytes of store 8.
    memo.forget_row(7, 1);
    EXPECT_EQ(memo.len(), 2u);
    EXPECT_EQ(memo.total_bytes(), 9u);
    memo.forget_store(7);
    EXPECT_EQ(memo.total_bytes(), 5u);
    EXPECT_TRUE(memo.get({8, 1, "x"}));
  }
}

TEST(BlobMemo, SliceClampsToTheBytes) {
  const std::vector<std::uint8_t> five{0, 1, 2, 3, 4};
  struct Case {
    std::uint64_t start, end;
    std::vector<std::uint8_t> expected;
  };
  // The end is exclusive. A reversed range or one starting past the five bytes gives nothing, and
  // an end of 100 is cut to 5.
  for (const Case& c : std::vector<Case>{
           {3, 2, {}}, {7, 9, {}}, {1, 100, {1, 2, 3, 4}}, {0, 5, five}, {2, 3, {2}}}) {
    EXPECT_EQ(blob::slice(five, c.start, c.end), c.expected) << c.start << ".." << c.end;
  }
}

TEST(BlobMemo, ReaderStreamsInChunksAndKeepsItsPlaceOnFailure) {
  const auto bytes = bytes_of(600000);
  int length_calls = 0;
  bool fail_next = true;
  blob::BlobReader reader(
      [&](std::uint64_t start, std::uint64_t end) -> vp::DbResult<std::vector<std::uint8_t>> {
        // The first read fails once. The position must stay at 0, or the retry would skip bytes
        // and the joined result would differ from the source.
        if (fail_next) {
          fail_next = false;
          return vp::db_error(vp::DbErrorKind::Busy, "busy");
        }
        return blob::slice(bytes, start, end);
      },
      [&]() -> vp::DbResult<std::uint64_t> {
        ++length_calls;
        return bytes.size();
      });
  // The buffer of 1 MiB is larger than a chunk, so the sizes below show the reader's own limit of
  // 262144 bytes.
  std::vector<std::uint8_t> buffer(1 << 20);
  const auto failed = reader.read(buffer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().source.kind, vp::DbErrorKind::Busy);
  EXPECT_EQ(reader.position(), 0u);
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 4; ++i) {
    const auto n = reader.read(buffer);
    ASSERT_TRUE(n);
    sizes.push_back(*n);
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  // 600000 is 2 * 262144 + 75712; the closing 0 marks the end.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{262144, 262144, 75712, 0}));
  EXPECT_EQ(all, bytes);
  // One length call serves all five reads, so the reader remembers it.
  EXPECT_EQ(length_calls, 1);
}

TEST(BlobMemo, ColumnValueWritesOnlyPendingBytes) {
  // A stored blob carries no bytes and converts to an empty Value, so writing it to its column
  // would erase the contents. The save test further down checks that this does not happen.
  EXPECT_EQ(vp::ColumnValue<blob::Blob>::to_sqlite_value(blob::Blob::stored()), Value());
  EXPECT_EQ(vp::ColumnValue<blob::Blob>::to_sqlite_value(blob::Blob::pending({1, 2})),
            Value(Value::Bytes{1, 2}));
  // The bytes found in the row are discarded on loading; what is left is the mark that they are in
  // the file.
  EXPECT_EQ(*vp::ColumnValue<blob::Blob>::from_sqlite_value(Value(Value::Bytes{1, 2})),
            blob::Blob::stored());
  EXPECT_EQ(blob::debug_string(blob::Blob::stored()), "Blob(stored)");
  EXPECT_EQ(blob::debug_string(blob::Blob::pending({1, 2, 3})), "Blob(pending 3 bytes)");
}

// ----- Blob fields of a model in a container -----

// A model with a blob column whose bytes are read on demand.
struct Attachment {
  std::int64_t id = 0;
  std::string name;
  blob::Blob data;

  vesk_model::Key key() const { return vesk_model::Key::integer(static_cast<std::uint64_t>(id)); }
  // Left as stubs: these tests change rows through the store's restructure instead of by field
  // name.
  AnyValue read_field(std::string_view) const { return {}; }
  bool apply_field(std::string_view, const AnyValue&) { return false; }
  // The order of columns here is a contract: to_row lists its values in the same order, and
  // from_row reads them by positions 0, 1 and 2.
  static vp::ModelSchema schema() {
    return {"attachments",
            {{"id", "id", "INTEGER", true},
             {"name", "name", "TEXT"},
             {"data", "data", "BLOB", false, false, false, false, std::nullopt, true}}};
  }
  std::vector<Value> to_row() const {
    return {Value(id), Value(name), vp::ColumnValue<blob::Blob>::to_sqlite_value(data)};
  }
  static vp::DbResult<Attachment> from_row(const vp::Row& row) {
    Attachment a;
    a.id = row.get(0).as_int().value_or(0);
    // The cell is a named variable because text points into it and must stay valid while the name
    // is copied.
    if (const Value cell = row.get(1); const auto* text = cell.if_text()) a.name = *text;
    a.data = *vp::ColumnValue<blob::Blob>::from_sqlite_value(row.get(2));
    return a;
  }
};

// The container addresses a model's table by this id; 999 in the tests is an id that no model
// registered.
const std::uint64_t kAttachments = vp::model_store_id("attachments");

struct Spied {
  vp::ModelContainer container;
  std::shared_ptr<SpyLog> log;
};

// Opens the file, wraps the connection in the spy and registers Attachment, which creates its
// table. Failures throw because ASSERT macros work only in functions returning void.
Spied open_spied(const std::filesystem::path& path) {
  vp::Sqlite options;
  options.path = path;
  auto conn = std::move(options).open();
  if (!conn) throw std::runtime_error(conn.error().message);
  auto log = std::make_shared<SpyLog>();
  vp::Registrations registrations;
  registrations.setup_steps.push_back(vp::register_model<Attachment>());
  auto container = vp::ModelContainer::open_connection(
      std::make_unique<SpyConn>(std::move(*conn), log), true, std::move(registrations), {});
  if (!container) throw std::runtime_error(container.error().message);
  return {std::move(*container), log};
}

void insert(vesk_model::Store<Keyed<Attachment>>& store, Attachment row) {
  // Taken before the callback runs, since the callback moves the row away.
  const std::uint64_t handle = vesk_model::row_handle(row);
  store.restructure(handle, "create", Op::Insert,
                    [&](Keyed<Attachment>& rows) { rows.upsert(std::move(row)); });
}

TEST(BlobAccess, LargeBlobsAreReadEachTimeSmallOnesOnce) {
  TempDir dir;
  auto [container, log] = open_spied(dir / "b.sqlite");
  // zeroblob lets SQLite build the 40 MiB and 1 MiB values itself. Row 3 keeps its text, because a
  // BLOB column converts nothing. Writing through the connection bypasses the store, so nothing is
  // cached yet.
  ASSERT_TRUE(container.conn()->execute(
      "INSERT INTO attachments VALUES (1, 'big', zeroblob(41943040)), (2, 'small', "
      "zeroblob(1048576)), (3, 'text', 'not bytes'), (4, 'none', NULL)"));
  const std::string select = "SELECT \"data\" FROM \"attachments\" WHERE \"id\" = ?";
  for (int i = 0; i < 2; ++i) {
    auto big = container.blob_bytes(kAttachments, 1, "data");
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)->size(), 41943040u);
    auto small = container.blob_bytes(kAttachments, 2, "data");
    ASSERT_TRUE(small);
    EXPECT_EQ((*small)->size(), 1048576u);
  }
  EXPECT_EQ(log->queries_starting(select), 3u);  // the 40 MiB blob twice, the 1 MiB one once
  EXPECT_EQ(container.blob_cache_len(), 1u);
  EXPECT_EQ(container.blob_cache_bytes(), 1048576u);

  // A column without bytes reads as empty, a NULL as length 0; an unknown store as nothing.
  EXPECT_TRUE((*container.blob_bytes(kAttachments, 3, "data"))->empty());
  EXPECT_EQ(*container.blob_len(kAttachments, 4, "data"), 0u);
  EXPECT_EQ(*container.blob_len(kAttachments, 1, "data"), 41943040u);
  EXPECT_TRUE((*container.blob_bytes(999, 1, "data"))->empty());
  EXPECT_FALSE(container.blob_target(999, 1, "data"));
  // The second part is a query without its SELECT, and the row id travels as a bound value.
  EXPECT_EQ(container.blob_target(kAttachments, 2, "data"),
            (vp::BlobTarget{
                "\"attachments\"", "\"data\" FROM \"attachments\" WHERE \"id\" = ?", {Value(2)}}));

  // Ranges of an uncached blob are read by SQL that moves only the range.
  log->queries.clear();
  const auto range = container.blob_range(kAttachments, 1, "data", 8, 20);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->size(), 12u);
  ASSERT_EQ(log->queries.size(), 1u);
  EXPECT_EQ(log->queries[0].first,
            "SELECT substr(\"data\", ?, ?) FROM \"attachments\" WHERE \"id\" = ?");
  // SQL substr counts from 1, so start 8 becomes 9, and the length is 20 - 8 = 12.
  EXPECT_EQ(log->queries[0].second, (std::vector<Value>{Value(9), Value(12), Value(1)}));
  EXPECT_TRUE(container.blob_range(kAttachments, 1, "data", 5, 3)->empty());
  EXPECT_EQ(log->queries.size(), 1u);  // an empty range costs nothing
}

TEST(BlobAccess, CachedBlobsAnswerRangesAndLimitsApplyAtOnce) {
  TempDir dir;
  auto [container, log] = open_spied(dir / "c.sqlite");
  ASSERT_TRUE(container.conn()->execute(
      "INSERT INTO attachments VALUES (1, 'a', ?), (2, 'b', zeroblob(400)), (3, 'c', "
      "zeroblob(300))",
      {Value(Value::Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})}));
  ASSERT_TRUE(container.blob_bytes(kAttachments, 1, "data"));
  // The read above filled the memo. From here an entry in the log would mean that a range or
  // length went to the database.
  log->queries.clear();
  struct Case {
    std::uint64_t start, end;
    std::vector<std::uint8_t> expected;
  };
  // With 10 bytes cached, 8 to 20 is cut to the last two; a start at 12 lies past the end.
  for (const Case& c : std::vector<Case>{{8, 20, {8, 9}}, {12, 20, {}}, {5, 3, {}}}) {
    EXPECT_EQ(*container.blob_range(kAttachments, 1, "data", c.start, c.end), c.expected);
  }
  EXPECT_EQ(*container.blob_len(kAttachments, 1, "data"), 10u);
  EXPECT_TRUE(log->queries.empty());

  ASSERT_TRUE(container.blob_bytes(kAttachments, 2, "data"));
  ASSERT_TRUE(container.blob_bytes(kAttachments, 3, "data"));
  // 10 + 400 + 300.
  EXPECT_EQ(container.blob_cache_bytes(), 710u);
  // Lowering the limit drops the least recently used at once: blob 1, then blob 2.
  container.set_blob_cache_limit(350);
  // Without blob 1 the total is 700, still above 350; without blob 2 it is 300, which fits.
  EXPECT_EQ(container.blob_cache_len(), 1u);
  EXPECT_EQ(container.blob_cache_bytes(), 300u);
  container.blob_forget_field(kAttachments, 3, "data");
  EXPECT_EQ(container.blob_cache_len(), 0u);
  container.set_blob_cache_limit(0);
  // A limit of 0 keeps nothing, yet the read itself still succeeds.
  ASSERT_TRUE(container.blob_bytes(kAttachments, 1, "data"));
  EXPECT_EQ(container.blob_cache_len(), 0u);
  EXPECT_EQ(container.blob_cache_bytes(), 0u);
}

TEST(BlobAccess, PendingBytesAreWrittenBeforeAReadAndKeptAfterTheSave) {
  TempDir dir;
  auto [container, log] = open_spied(dir / "p.sqlite");
  auto store = vp::cache<Attachment>(container);
  insert(store, Attachment{1, "a", blob::Blob::pending(bytes_of(5, 10))});
  // Reading with autosave on writes the pending row first; the save keeps its bytes in the
  // memo, so the read itself runs no SELECT.
  const auto read = container.blob_bytes(kAttachments, 1, "data");
  ASSERT_TRUE(read);
  EXPECT_EQ(**read, bytes_of(5, 10));
  EXPECT_FALSE(container.has_pending_changes());
  EXPECT_EQ(log->queries_starting("SELECT \"data\""), 0u);

  // The row as loaded holds a stored blob; editing another field leaves the bytes alone.
  store.dispose_contents();
  // Loads row 1 from the file again, this time with a stored blob in place of the pending one.
  ASSERT_TRUE(container.fault_into(kAttachments, std::vector<std::uint64_t>{1}));
  store.with_untracked(
      [](const Keyed<Attachment>& rows) { EXPECT_FALSE(rows.get(1)->data.is_pending()); });
  store.restructure(1, "name", Op::Set, [](Keyed<Attachment>& rows) { rows.get(1)->name = "b"; });
  ASSERT_TRUE(container.save());
  container.set_blob_cache_limit(0);
  // The limit of 0 has emptied the memo, so these bytes come from the file and prove that saving
  // the new name did not overwrite the data column.
  EXPECT_EQ(**container.blob_bytes(kAttachments, 1, "data"), bytes_of(5, 10));

  // A deleted row's blob leaves the memo.
  container.set_blob_cache_limit(1000);
  // The limit is up again, so this read puts the 5 bytes back into the memo and the deletion has
  // an entry to remove.
  ASSERT_TRUE(container.blob_bytes(kAttachments, 1, "data"));
  EXPECT_EQ(container.blob_cache_len(), 1u);
  store.restructure(1, "delete", Op::Delete, [](Keyed<Attachment>& rows) { rows.remove(1); });
  ASSERT_TRUE(container.save());
  EXPECT_EQ(container.blob_cache_len(), 0u);
}

TEST(BlobAccess, ReaderOverAContainerField) {
  TempDir dir;
  auto [container, log] = open_spied(dir / "r.sqlite");
  const auto bytes = bytes_of(600000, 3);
  ASSERT_TRUE(container.conn()->execute("INSERT INTO attachments VALUES (1, 'a', ?)",
                                        {Value(Value::Bytes(bytes))}));
  auto reader = container.blob_reader(kAttachments, 1, "data");
  std::vector<std::uint8_t> buffer(1 << 20);
  std::vector<std::uint8_t> all;
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) {
    const auto n = reader.read(buffer);
    ASSERT_TRUE(n);
    sizes.push_back(*n);
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{262144, 262144, 75712, 0}));
  EXPECT_EQ(all, bytes);
  // One ranged query per chunk; the fourth read, already at the end, sends none.
  EXPECT_EQ(log->queries_starting("SELECT substr("), 3u);
}

}  // namespace
