// File URLs: local paths, whole and bounded reads with their errors, file names, and bookmarks
// over the Linux file-access layer.
#include <vesk_pieces/file_access/file_url.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vesk_pieces::file_access::FileUrl;
using vesk_pieces::file_access::IoErrorKind;

class FileUrls : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string; templ then holds the real
    // name. If it fails, the assertion leaves SetUp with folder_ still empty and the test body
    // does not run.
    std::string templ = (fs::temp_directory_path() / "file-url-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Binary mode keeps the bytes as given, and the stream closes on return, so the contents are on
  // file before a test reads them.
  fs::path write(std::string_view name, std::string_view contents) {
    const fs::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out << contents;
    return path;
  }
  fs::path folder_;
};

TEST_F(FileUrls, LocalPathsAndFileNames) {
  // nullopt means the URL names no local path. A file URL has its escapes decoded, may name
  // localhost but no other host, ends at the first line break and must be valid UTF-8. Text
  // without "://" passes through as a plain path, even when relative or empty.
  const std::pair<std::string_view, std::optional<fs::path>> paths[] = {
      {"file:///tmp/my%20notes.txt", fs::path("/tmp/my notes.txt")},
      {"file://localhost/a/b", fs::path("/a/b")},
      {"file:///a\nfile:///b", fs::path("/a")},
      {"file://server/x", std::nullopt},
      {"file:///x\xFF", std::nullopt},
      {"content://media/1", std::nullopt},
      {"://", std::nullopt},
      {"/plain/path", fs::path("/plain/path")},
      {"relative/p", fs::path("relative/p")},
      {"file://", std::nullopt},  // too short to be a file URL, and it holds "://"
      {"", fs::path()},
  };
  for (const auto& [text, expected] : paths) {
    EXPECT_EQ(FileUrl(std::string(text)).local_path(), expected) << text;
  }

  // Trailing separators are skipped, and both slash and backslash split names. Unlike local_path,
  // file_name leaves %20 undecoded.
  const std::pair<std::string_view, std::optional<std::string>> names[] = {
      {"/a/b/", "b"},          {"C:\\docs\\f.txt", "f.txt"}, {"///", std::nullopt},
      {"", std::nullopt},      {"file:///x/a%20b", "a%20b"}, {"name", "name"},
      {"/mixed\\sep/", "sep"},
  };
  for (const auto& [text, expected] : names) {
    EXPECT_EQ(FileUrl(std::string(text)).file_name(), expected) << text;
  }
  EXPECT_EQ(to_string(FileUrl("file:///a%20b")), "file:///a%20b");
}

TEST_F(FileUrls, ReadsReportTheirErrors) {
  const fs::path file = write("data.bin", "12345");
  const FileUrl url("file://" + file.string());
  EXPECT_EQ(url.read(), (std::vector<std::uint8_t>{'1', '2', '3', '4', '5'}));
  EXPECT_EQ(url.read_to_string(), "12345");

  const FileUrl content("content://x");
  ASSERT_FALSE(content.read());
  EXPECT_EQ(content.read().error().kind, IoErrorKind::Unsupported);
  EXPECT_EQ(content.read().error().message, "content:// URIs are not directly readable");
  EXPECT_EQ(content.read_to_string().error().message, "content:// URIs are not directly readable");
  EXPECT_EQ(content.read_bounded(10).error().kind, IoErrorKind::Unsupported);
  // The bounded read gives the same error kind as the others but no message, so callers cannot
  // count on one.
  EXPECT_EQ(content.read_bounded(10).error().message, std::nullopt);

  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it.
  EXPECT_EQ(FileUrl(write("bad.txt", "\xC3\x28").string()).read_to_string().error().kind,
            IoErrorKind::InvalidData);
  EXPECT_EQ(FileUrl((folder_ / "missing").string()).read().error().kind, IoErrorKind::NotFound);

  // The limit is inclusive: five bytes pass at 5 and fail at 4. The largest 64-bit limit must pass
  // as well, which it would not if adding one to it wrapped to zero.
  EXPECT_TRUE(url.read_bounded(5));
  EXPECT_TRUE(url.read_bounded(std::numeric_limits<std::uint64_t>::max()));
  ASSERT_FALSE(url.read_bounded(4));
  EXPECT_EQ(url.read_bounded(4).error().kind, IoErrorKind::InvalidData);
  // The path itself is refused as input, not reported as a missing file.
  EXPECT_EQ(FileUrl("/tmp/\xFF").read_bounded(4).error().kind, IoErrorKind::InvalidInput);
}

TEST_F(FileUrls, BookmarksResolveToThePathAndCheckTheirInput) {
  const fs::path file = write("keep.txt", "k");
  EXPECT_EQ(FileUrl("relative.txt").bookmark(false).error().kind, IoErrorKind::InvalidInput);
  EXPECT_EQ(FileUrl("content://x").bookmark(false).error().kind, IoErrorKind::InvalidInput);
  // A missing file is Other here, whereas read reports NotFound.
  EXPECT_EQ(FileUrl((folder_ / "missing").string()).bookmark(true).error().kind,
            IoErrorKind::Other);

  const auto data = FileUrl("file://" + file.string()).bookmark(true);
  ASSERT_TRUE(data);
  auto resolved = FileUrl::resolve_bookmark(*data);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->file, FileUrl(file.string()));
  EXPECT_FALSE(resolved->stale);
  // Resolving succeeds without granted access, even though the bookmark was made with true.
  EXPECT_FALSE(resolved->access.granted());

  EXPECT_EQ(FileUrl::resolve_bookmark({}).error().kind, IoErrorKind::InvalidData);
  // One byte more than 1 MiB (1,048,576). It gets InvalidData, like empty input.
  const std::vector<std::uint8_t> huge(1'048'577, 0);
  EXPECT_EQ(FileUrl::resolve_bookmark(huge).error().kind, IoErrorKind::InvalidData);
  std::vector<std::uint8_t> broken = *data;
  // Real bookmark data short of its last byte has a plausible size, so it fails later, as Other
  // with a message.
  broken.resize(broken.size() - 1);
  const auto refused = FileUrl::resolve_bookmark(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, IoErrorKind::Other);
  EXPECT_TRUE(refused.error().message);
}

}  // namespace
