/*
 * Checks how dialog requests are flattened into delimited strings, how replies are decoded, and
 * where temporary files for them go. Lists in a request are joined with the unit separator \x1f,
 * and a reply with several paths is split at the same character. The temporary folder is found
 * anew under a scratch TMPDIR in each test, must belong to the user alone, and is replaced by
 * another one when the expected place cannot be used. Names for staged saves are cleaned and
 * shortened inside that folder.
 */
#include "vesk_spec/present.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "scratch_support.hpp"

using namespace vesk_spec::present;
using testing::ElementsAre;
using vesk_spec_testing::ScopedEnv;
using vesk_spec_testing::ScratchDir;

namespace {

const std::vector<FileFilter> kFilters = {{"Images", {"png", "jpg"}}, {"Text", {"txt"}}};

TEST(PresentSpecTest, AlertJoinsRolesAndTitles) {
  const PresentSpec alert =
      Alert{"Delete the list?",
            "It cannot be undone.",
            {{"Cancel", ButtonRole::Cancel}, {"Delete", ButtonRole::Destructive}},
            0};
  // Roles are sent as the numbers of the enumerators, in button order, so that the n-th role
  // belongs to the n-th title.
  EXPECT_EQ(alert.roles_joined(), "1,2");
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break, the D and e of Delete would become part of it.
  EXPECT_EQ(alert.buttons_joined(),
            "Cancel\x1f"
            "Delete");
  EXPECT_EQ(alert.filters_joined(), "");
  const PresentSpec empty = Alert{"Note", std::nullopt, {}, 0};
  EXPECT_EQ(empty.roles_joined(), "");
  EXPECT_EQ(empty.buttons_joined(), "");
}

TEST(PresentSpecTest, PromptJoinsItsTwoButtons) {
  const PresentSpec prompt = Prompt{"Rename", std::nullopt, "Name", "Old", "Rename", "Cancel"};
  // A prompt has no role list of its own: the confirming button reports 0 and the cancelling one
  // 1, in the order of their titles.
  EXPECT_EQ(prompt.roles_joined(), "0,1");
  EXPECT_EQ(prompt.buttons_joined(),
            "Rename\x1f"
            "Cancel");
  EXPECT_EQ(prompt.filters_joined(), "");
}

TEST(PresentSpecTest, PanelsJoinFiltersOnly) {
  const PresentSpec open = OpenFile{"Choose", kFilters, true};
  const PresentSpec save = SaveFile{"Save", "notes.txt", "/tmp/x", kFilters};
  for (const auto& panel : {open, save}) {
    // \x1f separates filters, a bar ends the name and commas separate extensions.
    EXPECT_EQ(panel.filters_joined(), "Images|png,jpg\x1fText|txt");
    EXPECT_EQ(panel.roles_joined(), "");
    EXPECT_EQ(panel.buttons_joined(), "");
  }
  EXPECT_EQ(PresentSpec(OpenFile{"Choose", {}, false}).filters_joined(), "");
  // A filter without extensions keeps its bar, so the name can still be split off the same way.
  EXPECT_EQ(PresentSpec(OpenFile{"Choose", {{"Any", {}}}, false}).filters_joined(), "Any|");
  EXPECT_EQ(PresentSpec(OpenFolder{"Pick"}).filters_joined(), "");
}

TEST(PresentSpecTest, RecordsCompareFieldByField) {
  const PresentSpec a = SaveFile{"Save", "a.txt", "/s", kFilters};
  PresentSpec b = a;
  EXPECT_EQ(a, b);
  // The change lies two lists deep, so it shows both that the copy owns its filters and that
  // equality looks inside them.
  std::get<SaveFile>(b.value).filters[1].extensions.push_back("md");
  EXPECT_NE(a, b);
  EXPECT_NE(PresentSpec(OpenFolder{"x"}), PresentSpec(OpenFile{"x", {}, false}));
}

TEST(PresentResultTest, DecodeByKind) {
  // The first number picks the kind: 1 is a button index, 2 is text and 3 is paths. The argument a
  // kind does not use is ignored.
  EXPECT_EQ(PresentResult::decode(1, 5, "ignored"), PresentResult(Button{5}));
  EXPECT_EQ(PresentResult::decode(2, 0, "typed"), PresentResult(Text{"typed"}));
  // Empty pieces between or after separators are dropped, so doubled and trailing separators add
  // no empty paths.
  EXPECT_EQ(PresentResult::decode(3, 0, "/a\x1f\x1f/b\x1f"), PresentResult(Paths{{"/a", "/b"}}));
  EXPECT_EQ(PresentResult::decode(3, 0, ""), PresentResult(Paths{}));
  EXPECT_EQ(PresentResult::decode(3, 0, "\x1f"), PresentResult(Paths{}));
  // An unknown kind counts as cancelled, so an unexpected reply never turns into a choice.
  EXPECT_EQ(PresentResult::decode(7, 5, "x"), PresentResult(Cancelled{}));
  EXPECT_EQ(PresentResult::decode(0, 0, ""), PresentResult(Cancelled{}));
  EXPECT_EQ(PresentResult(), PresentResult(Cancelled{}));
}

// A scratch system temporary folder for one test.
class TempDirTest : public testing::Test {
 protected:
  // Declaration order matters: the two members below are initialised from this folder's path, and
  // they are destroyed before it.
  ScratchDir scratch_;
  ScopedEnv env_{{"TMPDIR", scratch_.path().string()}};
  std::filesystem::path user_dir_ = scratch_.path() / ("vesk-" + std::to_string(::geteuid()));

  // lstat does not follow links, so a link to a private folder fails the directory test. The mask
  // 077 rejects every permission for group and others.
  static bool is_private(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
  }
};

TEST_F(TempDirTest, DefaultIsThisUsersPrivateFolder) {
  const auto folder = app_temp_dir();
  EXPECT_EQ(folder, user_dir_);
  EXPECT_TRUE(is_private(folder));
  // The folder now exists from the first call and must be accepted again instead of being taken
  // for a planted one.
  EXPECT_EQ(app_temp_dir(), folder);
}

TEST_F(TempDirTest, OverrideIsPerThread) {
  set_app_temp_dir_override(scratch_.path() / "mine");
  EXPECT_EQ(app_temp_dir(), scratch_.path() / "mine");
  std::filesystem::path seen_elsewhere;
  // Joining before the read below makes the other thread's write to seen_elsewhere visible and
  // free of races.
  std::thread([&] { seen_elsewhere = app_temp_dir(); }).join();
  EXPECT_EQ(seen_elsewhere, user_dir_);
  // Clearing the override restores the default and keeps this test's path from reaching later
  // calls on the same thread.
  set_app_temp_dir_override(std::nullopt);
  EXPECT_EQ(app_temp_dir(), user_dir_);
}

TEST_F(TempDirTest, FolderPlantedByOthersIsNotUsed) {
  // A link to a folder someone else controls, then a folder open to everyone.
  const auto planted = scratch_.mkdir("elsewhere");
  std::filesystem::create_directory_symlink(planted, user_dir_);
  auto folder = app_temp_dir();
  EXPECT_NE(folder, user_dir_);
  EXPECT_TRUE(is_private(folder));
  EXPECT_NE(folder.parent_path(), planted);

  // Removing a symbolic link deletes the link itself, not the folder it points to, which frees the
  // name for the second case.
  std::filesystem::remove(user_dir_);
  std::filesystem::create_directory(user_dir_);
  // Permissions are set separately because the mode of a new folder is narrowed by the process
  // umask.
  std::filesystem::permissions(user_dir_, std::filesystem::perms::all);
  folder = app_temp_dir();
  EXPECT_NE(folder, user_dir_);
  EXPECT_TRUE(is_private(folder));
}

TEST_F(TempDirTest, StagedSaveNameIsOneSafeComponent) {
  const std::string prefix = "vesk-save-" + std::to_string(::getpid()) + "-";
  // Each unsuitable character becomes one underscore. U+0085 takes two bytes but gives one
  // underscore, while each invalid UTF-8 byte gives its own. The name \"..\" may stay, because the
  // prefix in front makes it an ordinary file name.
  const std::pair<std::string, std::string> cases[] = {
      {"My file/2024?.txt", "My_file_2024_.txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", ".."},
      {"", "untitled"},
      {"Grüße 日本.md", "Grüße_日本.md"},
      {std::string("a\0b\n\x01\x7f", 6), "a_b___"},
      {"bad\xff\xc0utf8", "bad__utf8"},
      {"c1\xc2\x85x", "c1_x"},
      {"back\\slash", "back_slash"},
  };
  for (const auto& [name, safe] : cases) {
    const auto staged = staged_save_path(name);
    EXPECT_EQ(staged.parent_path(), app_temp_dir()) << name;
    EXPECT_EQ(staged.filename().string(), prefix + safe) << name;
  }
}

TEST_F(TempDirTest, LongStagedNamesAreCutAtACharacterBoundary) {
  // The units take one, two and three bytes, so 300 of them exceed 255 bytes each time and the
  // limit falls at different places within a character.
  for (const std::string unit : {"a", "\xc3\xa9", "\xe6\x97\xa5"}) {
    std::string name;
    for (int i = 0; i < 300; ++i) name += unit;
    const std::string file = staged_save_path(name).filename().string();
    EXPECT_LE(file.size(), 255u);
    EXPECT_GT(file.size(), 250u);
    // What follows the prefix must be a whole number of units; a remainder would mean a character
    // cut in half.
    EXPECT_EQ((file.size() - std::string("vesk-save-" + std::to_string(::getpid()) + "-").size()) %
                  unit.size(),
              0u);
  }
}

}  // namespace
