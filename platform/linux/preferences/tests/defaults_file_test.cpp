// The defaults file: round trips, the text form, durability rules and writers that share it.
#include <vesk_platform_preferences/defaults_file.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vesk_platform_preferences::decode_values;
using vesk_platform_preferences::DefaultsFile;
using vesk_platform_preferences::encode_values;

// Gives each test a new directory, so files and locks are not shared between tests.
class DefaultsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vesk-defaults-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST(DefaultsText, RoundTripsAwkwardKeysAndValuesAndSkipsMalformedLines) {
  // The last value is a backslash followed by the letter t. It must come back as those two
  // characters, which works only if the backslash itself is escaped.
  const std::map<std::string, std::string, std::less<>> values = {{"", "empty key"},
                                                                  {"tab\there", "line\nbreak\r\\"},
                                                                  {"vesk.locale", ""},
                                                                  {"ümlaut ✓", "\\t is not a tab"}};
  EXPECT_EQ(decode_values(encode_values(values)), values);
  // Besides the comment, the dropped lines have no tab, an unknown escape, and a key ending in a
  // lone backslash.
  EXPECT_EQ(decode_values("# comment\nno tab\nbad\\q\tx\nok\tvalue\ndangling\\\tv\n"),
            (std::map<std::string, std::string, std::less<>>{{"ok", "value"}}));
}

TEST_F(DefaultsFileTest, SetGetRemoveAndAFreshInstanceSeesWhatWasWritten) {
  DefaultsFile file(folder_);
  EXPECT_FALSE(file.get("a").has_value());
  EXPECT_TRUE(file.set("a", "1"));
  EXPECT_TRUE(file.set("b", "two\nlines"));
  EXPECT_EQ(file.get("a"), "1");
  EXPECT_TRUE(file.contains("b"));

  DefaultsFile relaunched(folder_);
  EXPECT_EQ(relaunched.get("b"), "two\nlines");
  const DefaultsFile::Removal removal = relaunched.remove("a");
  EXPECT_TRUE(removal.was_present);
  EXPECT_TRUE(removal.written);
  EXPECT_FALSE(file.contains("a"));  // the other instance reads the changed file

  struct stat info {};
  ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
  // The mode is that of the temporary file, which the rename carries over.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file.path().string() + ".tmp"));
}

TEST_F(DefaultsFileTest, RemovingAnAbsentKeyLeavesTheFileUntouched) {
  DefaultsFile file(folder_);
  ASSERT_TRUE(file.set("kept", "x"));
  struct stat before {};
  ASSERT_EQ(::stat(file.path().c_str(), &before), 0);
  const DefaultsFile::Removal removal = file.remove("absent");
  EXPECT_FALSE(removal.was_present);
  EXPECT_TRUE(removal.written);
  struct stat after {};
  ASSERT_EQ(::stat(file.path().c_str(), &after), 0);
  // A rewrite would have renamed a new file into place, so the unchanged inode shows that none
  // happened.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  DefaultsFile nothing_yet(folder_ / "sub");
  // The lock file cannot be opened in a missing folder, so the answer comes from the empty cache.
  EXPECT_FALSE(nothing_yet.remove("x").was_present);
  EXPECT_FALSE(fs::exists(folder_ / "sub"));
}

TEST_F(DefaultsFileTest, AFailedWriteKeepsTheOldFileAndValue) {
  DefaultsFile file(folder_);
  ASSERT_TRUE(file.set("k", "old"));
  // A directory where the temporary file must go makes the write fail, also for root.
  fs::create_directory(file.path().string() + ".tmp");
  // Opening a directory for writing fails, so the write stops before the rename.
  EXPECT_FALSE(file.set("k", "new"));
  EXPECT_EQ(file.get("k"), "old");
  const DefaultsFile::Removal removal = file.remove("k");
  // The key was found before the write failed, hence present but not written.
  EXPECT_TRUE(removal.was_present);
  EXPECT_FALSE(removal.written);
  EXPECT_EQ(DefaultsFile(folder_).get("k"), "old");

  DefaultsFile missing(folder_ / "no-such-folder");
  EXPECT_FALSE(missing.set("k", "v"));
  EXPECT_FALSE(missing.get("k").has_value());
}

// flock belongs to the open file description, so instances within one process exclude each other
// as separate processes do.
TEST_F(DefaultsFileTest, WritersWithTheirOwnInstancesNeverLoseEachOthersKeys) {
  // Each thread stands for a process of its own: its own instance, its own lock descriptor.
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([this, w] {
      DefaultsFile file(folder_);
      for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(file.set("w" + std::to_string(w) + "." + std::to_string(i), "v"));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // 4 writers times 20 distinct keys; an update lost between reading and renaming would leave
  // fewer.
  EXPECT_EQ(DefaultsFile(folder_).values().size(), 80u);
}

}  // namespace
