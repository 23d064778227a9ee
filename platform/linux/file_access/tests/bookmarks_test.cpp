// Bookmarks on Linux: the record's round trip, malformed records refused, and staleness when
// another file stands at the bookmarked path.
#include <vesk_platform_file_access/bookmarks.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vesk_platform_file_access;

fs::path fresh_folder() {
  // mkdtemp overwrites the six X characters in place, hence a mutable string whose data is
  // returned as the path.
  std::string templ = (fs::temp_directory_path() / "bookmarks-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  return templ;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(Bookmarks, RecordsRoundTripAndMalformedOnesAreRefused) {
  // Eight different inode bytes make a swapped byte order show up in the round trip.
  const Bookmark original{"/tmp/a file", 7, 0x1122334455667788u, true};
  const std::vector<std::uint8_t> bytes = encode_bookmark(original);
  EXPECT_EQ(decode_bookmark(bytes), original);

  const auto changed = [&](auto edit) {
    std::vector<std::uint8_t> copy = bytes;
    edit(copy);
    return copy;
  };
  // encode_bookmark does not check the path, so these records are well formed up to the path and
  // reach the decoder's own checks.
  const auto with_path = [](std::string path) {
    return encode_bookmark(Bookmark{std::move(path), 1, 2, false});
  };
  // Byte 4 is the version, 5 the flags and 25 the top byte of the path length: 0xFF there turns 11
  // into 0xFF00000B. The explicit length 4 keeps the NUL inside the string, and the last path is
  // 4097 bytes, one over the limit.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10),
      changed([](auto& b) { b[0] = 'X'; }),
      changed([](auto& b) { b[4] = 2; }),
      changed([](auto& b) { b[5] = 0x80; }),
      changed([](auto& b) { b.push_back('x'); }),
      changed([](auto& b) { b.pop_back(); }),
      changed([](auto& b) { b[25] = 0xFF; }),  // a length near 4 GiB
      with_path(""),
      with_path("relative/file"),
      with_path(std::string("/a\0b", 4)),
      with_path("/bad\xC0\xAF"),
      with_path("/" + std::string(kMaxBookmarkPath, 'a')),
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(decode_bookmark(bad[i])) << "case " << i;
  }
}

TEST(Bookmarks, AFileReplacedAtItsPathIsStaleAndAMissingOneIsRefused) {
  const fs::path folder = fresh_folder();
  const fs::path file = folder / "notes.txt";
  write_file(file, "one");
  // The relative path fails valid_path before any stat; the missing file passes it and fails in
  // stat.
  EXPECT_FALSE(make_bookmark("relative.txt", false));
  EXPECT_FALSE(make_bookmark((folder / "missing").string(), false));

  const auto made = make_bookmark(file.string(), false);
  ASSERT_TRUE(made);
  const auto fresh = resolve_bookmark(*made);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->path, file.string());
  EXPECT_FALSE(fresh->stale);

  // Write the replacement beside the file first, so it cannot get the old inode back.
  write_file(folder / "next.txt", "two");
  // The rename replaces the old file while both exist, so the path now leads to a different inode
  // and the bookmark resolves as stale rather than failing.
  fs::rename(folder / "next.txt", file);
  const auto replaced = resolve_bookmark(*made);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->stale);

  fs::remove(file);
  const auto gone = resolve_bookmark(*made);
  // Asserted, not expected, because error() below may only be read when there is no value.
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("not found"), std::string::npos);
  EXPECT_FALSE(start_access(file.string()));
  fs::remove_all(folder);
}

}  // namespace
