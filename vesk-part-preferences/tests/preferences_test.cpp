// The plain preferences over the defaults file of the configuration folder.
#include <vesk_part_preferences/preferences.hpp>

#include "env_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

namespace prefs = vesk_part_preferences;
using Preferences = vesk_part_preferences::testing::PrivateConfig;

TEST_F(Preferences, StoreReadAndRemoveTextsInAPrivateConfigurationFolder) {
  EXPECT_FALSE(prefs::get("vesk.locale").has_value());
  EXPECT_FALSE(std::filesystem::exists(config()));  // reading creates nothing

  EXPECT_TRUE(prefs::set("vesk.locale", "de-CH"));
  // The tab and the line break must survive storage in the file, as the read below checks.
  EXPECT_TRUE(prefs::set("vesk.nav.main", "/lists/1\tand more\n"));
  EXPECT_EQ(prefs::get("vesk.locale"), "de-CH");
  EXPECT_EQ(prefs::get("vesk.nav.main"), "/lists/1\tand more\n");
  EXPECT_TRUE(prefs::contains("vesk.locale"));

  struct stat info {};
  ASSERT_EQ(::stat(config().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the folder is open to its owner
  // alone, as is the file below with 0600.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((config() / "vesk-preferences.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_TRUE(prefs::remove("vesk.locale"));
  EXPECT_FALSE(prefs::contains("vesk.locale"));
  // A second removal finds nothing and answers false.
  EXPECT_FALSE(prefs::remove("vesk.locale"));
}

TEST_F(Preferences, RemovingAKeyWithoutValueLeavesTheDefaultsUnchanged) {
  ASSERT_TRUE(prefs::set("kept", "1"));
  struct stat before {};
  ASSERT_EQ(::stat((config() / "vesk-preferences.txt").c_str(), &before), 0);
  EXPECT_FALSE(prefs::remove("never-set"));
  struct stat after {};
  ASSERT_EQ(::stat((config() / "vesk-preferences.txt").c_str(), &after), 0);
  // An unchanged inode number shows that the file was not replaced by a new one: remove looks for
  // the key first and returns before it writes.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(prefs::get("kept"), "1");
}

TEST_F(Preferences, FollowTheConfigurationFolderOfTheEnvironment) {
  ASSERT_TRUE(prefs::set("k", "first"));
  ::setenv("VESK_DATA_DIR", (root_ / "other").c_str(), 1);
  // The folder is looked up on each call, so the changed variable takes effect at once and the new
  // folder has no value yet.
  EXPECT_FALSE(prefs::get("k").has_value());
  ASSERT_TRUE(prefs::set("k", "second"));
  ::setenv("VESK_DATA_DIR", (root_ / "data").c_str(), 1);
  // Going back finds the first value again; the two folders do not mix.
  EXPECT_EQ(prefs::get("k"), "first");
}

TEST_F(Preferences, WithoutAnyConfigurationFolderWritesAreRefused) {
  ::unsetenv("VESK_DATA_DIR");
  // The fixture has already cleared XDG_CONFIG_HOME and HOME, so with this variable gone none of
  // the folder variables it manages is left.
  EXPECT_FALSE(prefs::set("k", "v"));
  EXPECT_FALSE(prefs::get("k").has_value());
  EXPECT_FALSE(prefs::contains("k"));
  EXPECT_FALSE(prefs::remove("k"));
}

TEST_F(Preferences, AnyThreadMayWrite) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(prefs::set("t" + std::to_string(t) + "." + std::to_string(i), "v"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The threads write 40 different keys to the same file; the last key of each must still be
  // there, not lost to another thread's write.
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(prefs::contains("t" + std::to_string(t) + ".9"));
}

}  // namespace
