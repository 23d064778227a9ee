/*
 * Checks how environment variables choose the app id and the data, config and cache folders, how
 * free text becomes one folder name, and how folders are created on disk. The lookup tests run in
 * a fixture that empties the relevant variables first, so each result follows only from what the
 * test sets. The creation tests work on real directories below a fresh temporary root. Both
 * fixtures change process-wide state, the environment or the umask, and put it back afterwards, so
 * these tests must not share a process with threads that depend on either.
 */
#include <vesk_process/env.hpp>
#include <vesk_process/storage.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using vesk_process::storage::Kind;

// Clears every variable the folder rules read and restores them afterwards.
class StorageEnv : public ::testing::Test {
 protected:
  // Drives both clearing and restoring: a variable that a test sets but that is absent here would
  // leak into later tests.
  static constexpr const char* kVariables[] = {"VESK_APP_ID",    "VESK_DATA_DIR", "VESK_CACHE_DIR",
                                               "HOME",           "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                               "XDG_CONFIG_HOME"};
  void SetUp() override {
    for (const char* name : kVariables) {
      // The value is copied before unsetenv, which may invalidate getenv's pointer. An unset
      // variable gets no entry, which keeps it distinct from one set to empty.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      ::unsetenv(name);
      if (auto it = saved_.find(name); it != saved_.end()) ::setenv(name, it->second.c_str(), 1);
    }
  }
  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(FolderName, MakesAnyTextSafeAsOneFolderName) {
  // Each replaced character gives one underscore, not each byte: U+0085 takes two bytes in UTF-8
  // yet becomes a single "_". Some literals are split because a hex escape swallows every hex
  // digit after it, so "\x7f" directly followed by "b" would be read as one number.
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a/b:c", "a_b_c"},
      {"\"*/:<>?\\|", "_________"},
      {"com.example.App", "com.example.App"},
      {"", "vesk-app"},
      {"   ", "vesk-app"},
      {".", "vesk-app"},
      {"..", "vesk-app"},
      {"  ..  ", "vesk-app"},
      {"...", "..."},
      {"\tapp", "_app"},  // a control character becomes "_" before trimming
      {"app\n", "app_"},
      {"a\x7f"
       "b",
       "a_b"},
      {"a\u0085b\u009fc", "a_b_c"},  // C1 controls, U+0085 included
      {"\u00a0app\u3000", "app"},    // no-break and ideographic spaces are trimmed
      {" \u2003 x y \u202f", "x y"},
      {"Ünïcödé 名前", "Ünïcödé 名前"},
      {"bad\xff"
       "byte",
       "bad_byte"},  // ill-formed UTF-8 is not kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vesk_process::storage::folder_name(c.input), c.expected) << "input: " << c.input;
  }
}

TEST_F(StorageEnv, AppIdComesFromTheVariableMadeSafe) {
  set("VESK_APP_ID", "a/b:c");
  EXPECT_EQ(vesk_process::storage::app_id(), "a_b_c");
  set("VESK_APP_ID", " .. ");
  // A value that is set but trims to ".." still counts as given: it ends at the fixed fallback
  // name, not at the bundle identifier.
  EXPECT_EQ(vesk_process::storage::app_id(), "vesk-app");
}

TEST_F(StorageEnv, AppIdFallsBackToTheBundleIdentifier) {
  const std::string bundle =
      vesk_process::storage::folder_name(vesk_process::storage::bundle_identifier());
  EXPECT_FALSE(vesk_process::storage::bundle_identifier().empty());
  EXPECT_EQ(vesk_process::storage::app_id(), bundle);  // unset
  set("VESK_APP_ID", "");
  // Empty and ill-formed values count as unset here, although folder_name alone would turn "" into
  // "vesk-app" and bad bytes into underscores.
  EXPECT_EQ(vesk_process::storage::app_id(), bundle);
  set("VESK_APP_ID", "bad\xff\xfe");
  EXPECT_EQ(vesk_process::storage::app_id(), bundle);
}

TEST_F(StorageEnv, DataDirOverrideDecidesAllThreeFolders) {
  set("HOME", "/home/someone");
  set("VESK_APP_ID", "ignored");
  set("VESK_DATA_DIR", "/tmp/x");
  // The override is the final folder: no app id is appended, and the name passed to data_dir_for
  // below has no effect either.
  EXPECT_EQ(vesk_process::storage::data_dir(), fs::path("/tmp/x"));
  EXPECT_EQ(vesk_process::storage::config_dir(), fs::path("/tmp/x/config"));
  EXPECT_EQ(vesk_process::storage::cache_dir(), fs::path("/tmp/x/cache"));
  EXPECT_EQ(vesk_process::storage::data_dir_for("other/name"), fs::path("/tmp/x"));

  set("VESK_CACHE_DIR", "/var/cache/c");
  // The cache variable beats the folder derived from the data override and leaves the data folder
  // alone.
  EXPECT_EQ(vesk_process::storage::cache_dir(), fs::path("/var/cache/c"));
  EXPECT_EQ(vesk_process::storage::data_dir(), fs::path("/tmp/x"));
}

TEST_F(StorageEnv, HomeGivesTheXdgDefaults) {
  set("HOME", "/home/someone");
  set("VESK_APP_ID", "my:app");
  EXPECT_EQ(vesk_process::storage::data_dir(), fs::path("/home/someone/.local/share/my_app"));
  EXPECT_EQ(vesk_process::storage::config_dir(), fs::path("/home/someone/.config/my_app"));
  EXPECT_EQ(vesk_process::storage::cache_dir(), fs::path("/home/someone/.cache/my_app"));
  EXPECT_EQ(vesk_process::storage::data_dir_for("x/y"), fs::path("/home/someone/.local/share/x_y"));
}

TEST_F(StorageEnv, XdgVariablesWinOverHomeWhenAbsolute) {
  set("HOME", "/home/someone");
  set("XDG_DATA_HOME", "/xdg/data");
  set("XDG_CACHE_HOME", "/xdg/cache");
  set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Data, "f"), fs::path("/xdg/data/f"));
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Cache, "f"), fs::path("/xdg/cache/f"));
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Config, "f"), fs::path("/home/someone/.config/f"));

  ::unsetenv("HOME");
  // An absolute XDG path needs no home. Config has only a relative value left, so it resolves to
  // nothing.
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Data, "f"), fs::path("/xdg/data/f"));
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Config, "f"), std::nullopt);
}

TEST_F(StorageEnv, VariablesThatAreNotAbsoluteAreIgnored) {
  set("HOME", "/home/someone");
  set("VESK_CACHE_DIR", "relative/cache");
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Cache, "f"), fs::path("/home/someone/.cache/f"));
  set("VESK_DATA_DIR", "");
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Data, "f"),
            fs::path("/home/someone/.local/share/f"));
  set("VESK_DATA_DIR", "/d");
  // The relative VESK_CACHE_DIR is still set; being ignored, it lets the search go on to the data
  // override, which drops the name "f".
  EXPECT_EQ(vesk_process::storage::resolve(Kind::Cache, "f"), fs::path("/d/cache"));
}

TEST_F(StorageEnv, WithoutHomeOrOverridesNoFolderIsKnown) {
  EXPECT_EQ(vesk_process::storage::data_dir(), std::nullopt);
  EXPECT_EQ(vesk_process::storage::config_dir(), std::nullopt);
  EXPECT_EQ(vesk_process::storage::cache_dir(), std::nullopt);
  set("HOME", "home/relative");
  // A relative HOME is as good as none.
  EXPECT_EQ(vesk_process::storage::data_dir(), std::nullopt);
  EXPECT_EQ(vesk_process::storage::data_dir_for("x"), std::nullopt);
}

TEST_F(StorageEnv, PathVariablesAreTakenAsBytes) {
  set("VESK_DATA_DIR", "/tmp/\xff-data");
  // The byte 0xFF never occurs in UTF-8, so this fails if paths go through the text check that the
  // app id gets.
  EXPECT_EQ(vesk_process::storage::data_dir(), fs::path("/tmp/\xff-data"));
}

TEST(Env, TextRequiresValidUtf8) {
  ::setenv("VESK_PROCESS_TEST_VALUE", "caf\xc3\xa9", 1);
  EXPECT_EQ(vesk_process::env_text("VESK_PROCESS_TEST_VALUE"), "café");
  ::setenv("VESK_PROCESS_TEST_VALUE", "caf\xe9", 1);
  // In UTF-8, 0xE9 opens a three-byte sequence, so at the end of the text it is cut off. The bytes
  // reader returns the same value unchecked.
  EXPECT_EQ(vesk_process::env_text("VESK_PROCESS_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(vesk_process::env_bytes("VESK_PROCESS_TEST_VALUE"), "caf\xe9");
  ::unsetenv("VESK_PROCESS_TEST_VALUE");
  EXPECT_EQ(vesk_process::env_bytes("VESK_PROCESS_TEST_VALUE"), std::nullopt);
  EXPECT_FALSE(vesk_process::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(vesk_process::is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_TRUE(vesk_process::is_valid_utf8("\xf0\x9f\x98\x80"));
}

class CreateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs a writable buffer that outlives the call.
    std::string pattern = (fs::path(::testing::TempDir()) / "vesk-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Under a mask of 077, even a folder requested with 0777 would come out as 0700 and hide a
    // wrong mode.
    old_mask_ = ::umask(0);  // the created bits must not depend on the caller's mask
  }
  void TearDown() override {
    ::umask(old_mask_);
    fs::remove_all(root_);
  }
  static unsigned mode_of(const fs::path& path) {
    struct stat status {};
    // An ASSERT cannot be used in a function that returns a value. If stat fails, the zeroed
    // status yields mode 0.
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // Drops the file type bits: 040700 becomes 0700.
    return status.st_mode & 07777;
  }
  fs::path root_;
  mode_t old_mask_ = 0;
};

TEST_F(CreateFolder, MakesMissingFoldersPrivateToTheUser) {
  const fs::path leaf = root_ / "a" / "b" / "c";
  // The result is an error code, which is false on success.
  EXPECT_FALSE(vesk_process::storage::create_folder(leaf));
  EXPECT_EQ(mode_of(root_ / "a"), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(leaf), 0700u);
  EXPECT_FALSE(vesk_process::storage::create_folder(leaf));  // already there: success
  // Appending "" leaves a trailing slash, and so an empty last component.
  EXPECT_FALSE(vesk_process::storage::create_folder(root_ / "trailing" / ""));
  EXPECT_TRUE(fs::is_directory(root_ / "trailing"));
}

TEST_F(CreateFolder, LeavesExistingFoldersAsTheyAre) {
  ASSERT_EQ(::mkdir((root_ / "shared").c_str(), 0755), 0);
  EXPECT_FALSE(vesk_process::storage::create_folder(root_ / "shared" / "mine"));
  // Only folders the call itself makes become 0700; a parent that was already there keeps its
  // mode.
  EXPECT_EQ(mode_of(root_ / "shared"), 0755u);
  EXPECT_EQ(mode_of(root_ / "shared" / "mine"), 0700u);
}

TEST_F(CreateFolder, ReportsAFileInTheWay) {
  std::ofstream(root_ / "file") << "x";
  // Something already at the path is a success only when it is a directory.
  EXPECT_EQ(vesk_process::storage::create_folder(root_ / "file"),
            std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(vesk_process::storage::create_folder(root_ / "file" / "below"),
            std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(vesk_process::storage::create_folder(""),
            std::make_error_code(std::errc::invalid_argument));
}

}  // namespace
