// Store errors, the in-memory store and the operations the interface provides.
#include <vesk_sync/memory_store.hpp>

#include "run_task.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace vesk_sync::store {
namespace {

using testing::run;

// Copies the characters without a terminator, so an empty text gives an empty object.
Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(StoreError, KeysAndLocalIo) {
  // The rows stand in the order of the enum's values, which the loop checks as 0 to 9. A kind
  // added in the middle shifts the later values and fails here.
  const std::pair<StoreErrorKind, std::string_view> keys[] = {
      {StoreErrorKind::unauthorized, "store.unauthorized"},
      {StoreErrorKind::forbidden, "store.forbidden"},
      {StoreErrorKind::insufficient_storage, "store.insufficient_storage"},
      {StoreErrorKind::unavailable, "store.unavailable"},
      {StoreErrorKind::limit, "store.limit"},
      {StoreErrorKind::invalid, "store.invalid"},
      {StoreErrorKind::incomplete_listing, "store.incomplete_listing"},
      {StoreErrorKind::not_found, "store.not_found"},
      {StoreErrorKind::protocol, "store.protocol"},
      {StoreErrorKind::other, "store.other"},
  };
  int order = 0;
  for (auto [kind, text] : keys) {
    EXPECT_EQ(StoreError::of(kind).display(), text);
    EXPECT_EQ(static_cast<int>(kind), order++);
  }
  // The source never shows in the display text.
  const StoreError listing = StoreError::with_source(StoreErrorKind::incomplete_listing,
                                                     std::make_error_code(std::errc::io_error));
  EXPECT_EQ(listing.display(), "store.incomplete_listing");

  const StoreError full = StoreError::local_io(std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(full.kind, StoreErrorKind::insufficient_storage);
  // source_as gives a pointer that is null when the source has another type, so it is checked
  // before it is read.
  ASSERT_NE(full.source_as<std::error_code>(), nullptr);
  EXPECT_EQ(full.source_as<std::error_code>()->value(), ENOSPC);
  EXPECT_FALSE(full.retry_after);
  // A used-up quota counts as full storage just like ENOSPC, and the code is recognised in the
  // system category as well as the generic one.
  EXPECT_EQ(StoreError::local_io(std::error_code(EDQUOT, std::system_category())).kind,
            StoreErrorKind::insufficient_storage);
  // A local permission error becomes `other`, not `forbidden`.
  EXPECT_EQ(StoreError::local_io(std::error_code(EACCES, std::generic_category())).kind,
            StoreErrorKind::other);
}

TEST(MemoryStore, FoldersMustExistForWrites) {
  MemoryStore store;
  const FolderPath a{"a"};
  EXPECT_EQ(run(store.put(a, "x", bytes("1"))).error().kind, StoreErrorKind::not_found);
  EXPECT_EQ(run(store.create(a, "x", bytes("1"))).error().kind, StoreErrorKind::not_found);
  EXPECT_EQ(run(store.list(a)).error().kind, StoreErrorKind::not_found);
  // The root is never a folder.
  EXPECT_EQ(run(store.put({}, "x", bytes("1"))).error().kind, StoreErrorKind::not_found);
  EXPECT_EQ(run(store.list({})).error().kind, StoreErrorKind::not_found);
  // Reading or deleting at the root is no error, unlike writing and listing: get answers with
  // nothing and delete with false.
  EXPECT_EQ(run(store.get({}, "x")).value(), std::nullopt);
  EXPECT_FALSE(run(store.delete_object({}, "x")).value());
  ASSERT_TRUE(run(store.ensure_directory({})));

  // Makes the parent as well, so the put into "a" below works although "a" was never ensured by
  // itself.
  ASSERT_TRUE(run(store.ensure_directory({"a", "b"})));
  ASSERT_TRUE(run(store.put(a, "x", bytes("1"))));
  EXPECT_EQ(run(store.list(a)).value(), (std::vector<std::string>{"x", "b"}));
  EXPECT_EQ(run(store.list({"a", "b"})).value(), std::vector<std::string>{});
  // Ensuring again leaves what is there.
  ASSERT_TRUE(run(store.ensure_directory({"a"})));
  EXPECT_EQ(run(store.get(a, "x")).value(), bytes("1"));
}

TEST(MemoryStore, ListsObjectsThenDirectSubFoldersInOrder) {
  MemoryStore store;
  // "ra" begins with the same letter as "r" but is no child of it, and the deeper paths must show
  // only their first step, "b" and "m".
  for (const FolderPath& path : std::vector<FolderPath>{
           {"r", "z"}, {"r", "b", "deep"}, {"r", "a"}, {"ra"}, {"r", "m", "n", "o"}}) {
    ASSERT_TRUE(run(store.ensure_directory(path)));
  }
  ASSERT_TRUE(run(store.put({"r"}, "q", bytes(""))));
  ASSERT_TRUE(run(store.put({"r"}, "c", bytes(""))));
  // Two sorted groups, objects before folders; a single sort would give a, b, c, m, q, z. The
  // objects were put in the order q, c, so the order of writing does not count.
  EXPECT_EQ(run(store.list({"r"})).value(),
            (std::vector<std::string>{"c", "q", "a", "b", "m", "z"}));
}

TEST(MemoryStore, CreateDeleteLoseCorrupt) {
  MemoryStore store;
  const FolderPath f{"f"};
  ASSERT_TRUE(run(store.ensure_directory(f)));
  // The result tells whether the name was already taken: false means created, true means the
  // object there was left as it was, which the get below confirms.
  EXPECT_FALSE(run(store.create(f, "n", bytes("first"))).value());
  EXPECT_TRUE(run(store.create(f, "n", bytes("second"))).value());
  EXPECT_EQ(run(store.get(f, "n")).value(), bytes("first"));
  EXPECT_TRUE(run(store.delete_object(f, "n")).value());
  EXPECT_FALSE(run(store.delete_object(f, "n")).value());
  EXPECT_FALSE(run(store.create(f, "n", bytes("third"))).value());

  // Removes the object by a direct call instead of a task, and answers whether there was one to
  // remove.
  EXPECT_TRUE(store.lose(f, "n"));
  EXPECT_EQ(run(store.get(f, "n")).value(), std::nullopt);
  EXPECT_FALSE(store.lose(f, "n"));

  // The result tells whether an object was replaced, not whether the bytes were stored. In a
  // missing folder nothing is stored and the answer is false too.
  EXPECT_FALSE(store.corrupt(f, "n", bytes("new")));  // stored, nothing replaced
  EXPECT_TRUE(store.corrupt(f, "n", bytes("bad")));
  EXPECT_EQ(run(store.get(f, "n")).value(), bytes("bad"));
  EXPECT_FALSE(store.corrupt({"missing"}, "n", bytes("x")));
  EXPECT_TRUE(store.objects({"missing"}).empty());
  EXPECT_EQ(store.objects(f), (std::map<std::string, Bytes>{{"n", bytes("bad")}}));

  MemoryStore other;
  EXPECT_NE(store.endpoint(), other.endpoint());
  EXPECT_EQ(store.endpoint().rfind("memory:", 0), 0u);
  // The prefix "memory:" takes 7 characters, which leaves 36 for the part that differs between
  // stores.
  EXPECT_EQ(store.endpoint().size(), 7u + 36u);
}

// Appends each write to `bytes`, so several reads into one sink add up. With `fail` set it reports
// a full disk and keeps nothing of that write.
class Collect final : public ByteSink {
 public:
  std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> b) override {
    if (fail) return std::unexpected(std::error_code(ENOSPC, std::generic_category()));
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  Bytes bytes;
  bool fail = false;
};

std::filesystem::path write_temp(std::string_view content) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-sync-XXXXXX").string();
  // mkstemp creates the file and writes its real name over the X's, so `pattern` must be writable
  // and holds the final path afterwards. The stream then opens the file by that name. The caller
  // removes it.
  const int fd = ::mkstemp(pattern.data());
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::ofstream(pattern, std::ios::binary) << content;
  return pattern;
}

TEST(ProvidedOperations, FilesAndObjectReadsThroughTheBasicOperations) {
  MemoryStore store;
  const FolderPath f{"f"};
  ASSERT_TRUE(run(store.ensure_directory(f)));
  const auto file = write_temp("hello");
  std::vector<std::uint64_t> reports;
  auto created = run(store.create_file_with_progress(
      f, "h", file, 5, [&](std::uint64_t sent) { reports.push_back(sent); }));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->value, (FileCreation{FileCreation::Created{5, sha256(bytes("hello"))}}.value));
  // Progress is the running total and starts with a report of 0 before any byte is sent.
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{0, 5}));
  EXPECT_EQ(run(store.create_file(f, "h", file, 5)).value(), FileCreation{FileCreation::Exists{}});
  // The last argument is an inclusive limit: the 5 bytes of "hello" pass with 5 and fail with 4.
  EXPECT_EQ(run(store.create_file(f, "big", file, 4)).error().kind, StoreErrorKind::limit);
  // A missing local file is `other`; not_found is what the store answers for its own missing
  // folders.
  EXPECT_EQ(run(store.create_file(f, "none", file.string() + ".missing", 4)).error().kind,
            StoreErrorKind::other);

  Collect sink;
  EXPECT_TRUE(run(store.read_file(f, "h", sink, 5)).value());
  EXPECT_EQ(sink.bytes, bytes("hello"));
  // An absent object is a plain false, not an error.
  EXPECT_FALSE(run(store.read_file(f, "absent", sink, 5)).value());
  EXPECT_EQ(run(store.read_file(f, "h", sink, 4)).error().kind, StoreErrorKind::limit);
  sink.fail = true;
  // The sink's ENOSPC comes back as the same kind that a full local disk gives in
  // StoreError::local_io.
  EXPECT_EQ(run(store.read_file(f, "h", sink, 5)).error().kind,
            StoreErrorKind::insufficient_storage);

  // Passing a third argument changes nothing here: the whole object is returned, with nullopt
  // beside its bytes.
  EXPECT_EQ(run(store.read_object(f, "h", "\"t\"")).value(),
            (ObjectRead{ObjectRead::Found{bytes("hello"), std::nullopt}}));
  EXPECT_EQ(run(store.read_object(f, "absent", std::nullopt)).value(),
            ObjectRead{ObjectRead::Missing{}});
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace vesk_sync::store
