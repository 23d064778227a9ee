// Asset references, file-name components, asset folders and the upload journal.
#include <vesk_sync/assets.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vesk_sync::assets {
namespace {

// Two well-formed hashes of 64 lowercase hex digits that differ from each other, so a manifest
// hash cannot be mistaken for the content hash.
const std::string kHash(64, 'a');
const std::string kOther(64, '0');

// Checks the size limits from both sides. Up to 4194304 bytes (4 MiB) an asset has no manifest;
// above that it needs a manifest or a file; and 274877906944 bytes (256 GiB) is the most in either
// form.
TEST(AssetRef, SizesManifestHashesAndFiles) {
  const AssetFile file{"photos", "cat.jpg"};
  // `valid` covers the reference as a whole: a correct hash does not help if the size, the
  // manifest or the file name is wrong.
  struct Case {
    std::string hash;
    std::uint64_t size;
    std::optional<std::string> manifest;
    std::optional<AssetFile> file;
    bool valid;
  };
  const Case cases[] = {
      {kHash, 0, std::nullopt, std::nullopt, true},
      {kHash, 4194304, std::nullopt, std::nullopt, true},
      {kHash, 4194304, kOther, std::nullopt, false},
      {kHash, 4194305, std::nullopt, std::nullopt, false},
      {kHash, 4194305, kOther, std::nullopt, true},
      {kHash, 274877906944ULL, kOther, std::nullopt, true},
      {kHash, 274877906945ULL, kOther, std::nullopt, false},
      {kHash, 274877906944ULL, std::nullopt, file, true},
      {kHash, 274877906945ULL, std::nullopt, file, false},
      {kHash, 10, kOther, file, false},
      {kHash, 10, std::nullopt, AssetFile{"photos", "con.jpg"}, false},
      {kHash, 4194305, std::string(63, '0'), std::nullopt, false},
      {std::string(63, 'a'), 1, std::nullopt, std::nullopt, false},
      {std::string(63, 'a') + "A", 1, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const AssetRef asset{c.hash, c.size, c.manifest, c.file};
    const auto checked = asset.validate();
    EXPECT_EQ(checked.has_value(), c.valid) << c.hash << " " << c.size;
    // Each refusal gives the same error, so a caller cannot tell from it which rule was broken.
    if (!checked) {
      EXPECT_EQ(checked.error().display(), "sync.invalid_wire");
    }
  }
}

TEST(FileComponent, RefusedAndAcceptedNames) {
  // The list covers empty names, Windows device names in any case and with an extension,
  // separators and reserved characters, control characters, dots and spaces at the edges, invalid
  // UTF-8 and excess length. One literal is split in two because a following "b" would be read as
  // part of the hex escape.
  const std::string refused[] = {
      "",
      "con",
      "CoN",
      "con.txt",
      "CON .x",
      "lpt1.txt",
      "COM\u00b9",
      "com\u00b2.a",
      "a:b",
      "a.",
      " a",
      ".a",
      "a ",
      "a\x01z",
      "a\xc2\x85z",
      "a\x7fz",
      "a|b",
      "a\"b",
      "a*b",
      "a/b",
      "a\\b",
      "a<b",
      "a>b",
      "a?b",
      "CONOUT$.log",
      "nul",
      "CON\xc2\xa0.x",
      "\xff",
      "a\xc0\xaf" "b",
      std::string(241, 'x'),
  };
  for (const std::string& name : refused) EXPECT_FALSE(valid_file_component(name)) << name;
  // These sit just outside the rules: COM0 and COM10 are not device names, a device name counts
  // only before the first dot and not as an extension, and 240 characters is the longest name
  // accepted.
  const std::string accepted[] = {
      "COM0", "COM10", "CONSOLE", "LPT", "notes.txt", "caf\u00e9", "x.con", std::string(240, 'x'),
  };
  for (const std::string& name : accepted) EXPECT_TRUE(valid_file_component(name)) << name;
  // Both components are checked, so a good file name does not make up for a reserved folder name.
  EXPECT_TRUE((AssetFile{"a", "b.txt"}.valid()));
  EXPECT_FALSE((AssetFile{"aux", "b.txt"}.valid()));
}

TEST(AssetFolder, ComponentsAndChecks) {
  const std::string space = "8c3e5f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6";
  // The last folder is the first two characters of the hash, here "ab", which spreads the assets
  // over many folders.
  auto folder = directory(space, "images", "ab" + std::string(62, '0'));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, (std::vector<std::string>{"vesk-assets-v1-" + space, "images", "ab"}));
  // The kind is the caller's to check.
  for (const std::string kind : {"a/b", "CON", ""}) {
    auto kept = directory(space, kind, kHash);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[1], kind);
  }
  // The space and the hash are checked before a folder is built, unlike the kind: a malformed id,
  // an uppercase digit and a hash of 63 characters each give no result.
  EXPECT_FALSE(directory("not-an-id", "images", kHash));
  EXPECT_FALSE(directory(space, "images", std::string(63, 'a') + "A"));
  EXPECT_FALSE(directory(space, "images", std::string(63, 'a')));
}

// A full disk and an exhausted quota share one kind, so a caller can treat both as lack of space.
// Other system errors and journal errors fall under `other`.
TEST(AssetErrors, LocalFailures) {
  EXPECT_EQ(file_error(std::error_code(ENOSPC, std::system_category())).error().kind,
            store::StoreErrorKind::insufficient_storage);
  EXPECT_EQ(file_error(std::error_code(EDQUOT, std::system_category())).error().kind,
            store::StoreErrorKind::insufficient_storage);
  EXPECT_EQ(file_error(std::error_code(EACCES, std::system_category())).error().kind,
            store::StoreErrorKind::other);
  const auto journal = journal_error(SqliteError{14, "unable to open database file"});
  EXPECT_EQ(journal.error().kind, store::StoreErrorKind::other);
  // The SQLite error travels along as the source, so its code can still be read although the kind
  // is only `other`.
  ASSERT_NE(journal.error().source_as<SqliteError>(), nullptr);
  EXPECT_EQ(journal.error().source_as<SqliteError>()->code, 14);
}

class UploadJournalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer; the string then
    // holds the real name of the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-assets-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

int receipt_tables(const UploadJournal& journal) {
  // Starts at -1 so that a query that never ran its callback cannot be confused with a count of
  // zero tables.
  int count = -1;
  // The callback captures nothing, because SQLite takes a plain function pointer; the count
  // reaches it through the void pointer instead.
  sqlite3_exec(
      journal.connection(),
      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='receipts'",
      [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = std::atoi(values[0]);
        // Any value other than 0 would make sqlite3_exec stop and report an abort.
        return 0;
      },
      &count, nullptr);
  return count;
}

TEST_F(UploadJournalFile, OpensTwiceWithOneTableAtTheExactPath) {
  // URI syntax in the path stays part of the file name.
  const std::filesystem::path path = dir_ / "up?mode=ro&vfs=x#frag %41.db";
  {
    // The first journal is closed at the end of this block, so the second open finds a finished
    // file that already has its table and one row.
    auto first = UploadJournal::open(path);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(receipt_tables(*first), 1);
    ASSERT_EQ(sqlite3_exec(first->connection(), "INSERT INTO receipts VALUES('e','s','k','h','t')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  auto second = UploadJournal::open(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(receipt_tables(*second), 1);
  EXPECT_TRUE(std::filesystem::exists(path));
  std::size_t files = 0;
  // Counts each name that begins with "up". If the path were cut at the "?", the data would land
  // in a file called "up" and not at the full name checked above.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    files += entry.path().filename().string().starts_with("up") ? 1 : 0;
  }
  EXPECT_EQ(files, 1u);
  // Spaces and question marks are percent-encoded while slashes stay. An absolute path gets an
  // empty authority, hence the three slashes, and a relative one only the scheme.
  EXPECT_EQ(file_uri("/a b/c?d"), "file:///a%20b/c%3Fd");
  EXPECT_EQ(file_uri("rel/x.db"), "file:rel/x.db");
}

TEST_F(UploadJournalFile, FailuresAreStoreErrorsOfKindOther) {
  // Opening creates the file but not the folders above it, so the missing parent makes SQLite
  // itself fail, and its error is kept as the source.
  auto missing = UploadJournal::open(dir_ / "no-such-folder" / "up.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, store::StoreErrorKind::other);
  EXPECT_NE(missing.error().source_as<SqliteError>(), nullptr);
  // The length is given so that the string keeps its NUL byte. Passed on as a C string, the path
  // would end after "a" and name another file, so it has to be refused.
  auto nul = UploadJournal::open(std::filesystem::path(std::string("a\0b", 3)));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, store::StoreErrorKind::other);
}

}  // namespace
}  // namespace vesk_sync::assets
