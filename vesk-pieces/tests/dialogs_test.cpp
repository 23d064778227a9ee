// Dialogs awaited by main-thread tasks on the recording back end: the requests they send, how
// each kind maps its answer, safe file names, and the save panel's staging and copy.
#include "support/main_queue.hpp"
#include "support/tree_fixture.hpp"

#include <vesk_pieces/dialogs/dialogs.hpp>
#include <vesk_pieces/dialogs/files.hpp>

#include <vesk_core/present.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_localization/localization.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace present = vesk_spec::present;
namespace dialogs = vesk_pieces::dialogs;
using dialogs::FileUrl;
using present::Button;
using present::Cancelled;
using present::Paths;
using present::PresentResult;
using present::PresentSpec;
using present::Text;

// The dialog is taken by value, so it lives in the coroutine's frame while the task is suspended.
// The output is a reference and must outlive the task. It stays empty until the dialog resolves,
// which keeps "not finished" apart from a result that is itself none.
template <typename Dialog, typename Result>
vesk_async::Task<void> await_into(Dialog dialog, std::optional<Result>& out) {
  out = co_await std::move(dialog);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// A file that cannot be opened reads as an empty string, so a comparison with real contents then
// fails.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the dialogs in live mode against the recording toolkit, with the event routes plugged in so
// that an answer finds the waiting task. Each test has a fresh folder with a staging folder
// inside, so files left in either can be counted.
class Dialogs : public vesk_core::testing::TreeFixture {
 protected:
  void SetUp() override {
    ::unsetenv("VESK_TEST_DIALOGS");
    TreeFixture::SetUp();
    vesk_core::tree::EventRoutes routes;
    vesk_core::present::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    vesk_core::present::init_presentation_mode(vesk_core::present::PresentationMode::Live);
    // mkdtemp writes the chosen name over the X characters, so the template has to be a string
    // that can be changed.
    std::string templ = (fs::temp_directory_path() / "dialogs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    fs::create_directory(folder_ / "staging");
    present::set_app_temp_dir_override(folder_ / "staging");
  }
  void TearDown() override {
    // The override is global state and would otherwise point later tests at a deleted folder.
    present::set_app_temp_dir_override(std::nullopt);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
    TreeFixture::TearDown();
  }

  // Starts awaiting `dialog`; the request shown now, if any.
  template <typename Dialog, typename Result>
  std::optional<PresentSpec> start(Dialog dialog, std::optional<Result>& out) {
    // The presentations are read straight after the task is started, with no turn of the queue
    // between, so a dialog has to send its request before its first suspension.
    vesk_core::present::task(await_into(std::move(dialog), out));
    const auto& shown = toolkit_->presentations();
    if (shown.empty()) return std::nullopt;
    // The last entry of the map is taken as the newest request. answer() uses this id, so with
    // several dialogs open it replies to the one started last.
    last_id_ = shown.rbegin()->first;
    return shown.rbegin()->second;
  }
  // Answers the request shown last and lets the task finish.
  void answer(const PresentResult& result) {
    ASSERT_TRUE(toolkit_->answer_presentation(last_id_, result));
    // The answer alone does not finish the task; its remaining work runs from the main queue.
    queue_.run_until_idle();
  }
  // The dialog's result for `result`; a task that did not finish fails the test.
  template <typename Dialog, typename Result>
  Result answered(Dialog dialog, const PresentResult& result) {
    std::optional<Result> out;
    start(std::move(dialog), out);
    answer(result);
    // This check is what reports a stuck task. The fallback returned below is false, none or an
    // empty list, which is just what many callers expect, so their own comparison could pass.
    EXPECT_TRUE(out) << "the dialog did not resolve";
    return out ? std::move(*out) : Result{};
  }
  std::vector<fs::path> staged_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder_ / "staging")) found.push_back(entry);
    return found;
  }
  dialogs::SaveFile save(std::string name, std::string_view contents) const {
    return dialogs::SaveFile{"Save", std::move(name), {}, bytes_of(contents)};
  }

  vesk_core::testing::MainQueue queue_;
  fs::path folder_;
  std::uint64_t last_id_ = 0;
};

// The buttons are sent as Cancel at 0 and the confirming one at 1, and the answer is compared with
// that position. Changing the order in the request would therefore change what a confirmation
// means.
TEST_F(Dialogs, AConfirmationIsTrueOnlyForTheConfirmingButton) {
  std::optional<bool> out;
  const auto request =
      start(dialogs::confirm("Delete all?").message("It cannot be undone").destructive(true), out);
  ASSERT_TRUE(request);
  const auto& alert = std::get<present::Alert>(request->value);
  EXPECT_EQ(alert.title, "Delete all?");
  EXPECT_EQ(alert.message, "It cannot be undone");
  ASSERT_EQ(alert.buttons.size(), 2u);
  EXPECT_EQ(alert.buttons[0], (present::PresentButton{"Cancel", present::ButtonRole::Cancel}));
  EXPECT_EQ(alert.buttons[1], (present::PresentButton{"OK", present::ButtonRole::Destructive}));
  answer(Button{1});
  EXPECT_EQ(out, true);

  // request() gives the specification without showing anything, so the label and the plain role
  // can be checked without a task.
  const auto plain = dialogs::confirm(std::string("Go?")).confirm_label("Go").request();
  EXPECT_EQ(std::get<present::Alert>(plain.value).buttons[1],
            (present::PresentButton{"Go", present::ButtonRole::Plain}));

  // A button past the end, the text "1", a path and a dismissal all count as no. The text is not
  // read as a button number.
  const PresentResult others[] = {Button{0}, Button{2}, Text{"1"}, Paths{{"/x"}}, Cancelled{}};
  for (const PresentResult& other : others) {
    // The extra brackets keep the comma between the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((answered<dialogs::Confirm, bool>(dialogs::confirm("Sure?"), other)), false);
  }
}

// Each dialog accepts one kind of answer and treats the others as nothing chosen. A prompt needs
// text, so even Button{1} gives none.
TEST_F(Dialogs, PromptsAndOpenPanelsMapTheirAnswers) {
  EXPECT_EQ((answered<dialogs::Prompt, std::optional<std::string>>(
                dialogs::Prompt{"Name", "", "", "OK", "Cancel", {}}, Text{"Inbox"})),
            std::optional<std::string>("Inbox"));
  EXPECT_EQ((answered<dialogs::Prompt, std::optional<std::string>>(
                dialogs::Prompt{"Name", "", "", "OK", "Cancel", {}}, Button{1})),
            std::optional<std::string>());

  std::optional<std::optional<FileUrl>> one;
  const auto request = start(dialogs::open_file(), one);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->value, PresentSpec(present::OpenFile{"Open", {}, false}).value);
  // Two paths answer a request for a single file; the first one is kept.
  answer(Paths{{"/a/one.txt", "/a/two.txt"}});
  EXPECT_EQ(one, std::optional<FileUrl>(FileUrl("/a/one.txt")));
  EXPECT_EQ((answered<dialogs::OpenFile, std::optional<FileUrl>>(dialogs::open_file(), Paths{})),
            std::optional<FileUrl>());

  using Files = std::vector<FileUrl>;
  // Several files keep their order, and each is handed on as it was written, whether a URL or a
  // bare path.
  EXPECT_EQ((answered<dialogs::OpenFiles, Files>(dialogs::OpenFiles{"Pick", {}},
                                                 Paths{{"file:///b", "/c"}})),
            (Files{FileUrl("file:///b"), FileUrl("/c")}));
  EXPECT_EQ((answered<dialogs::OpenFiles, Files>(dialogs::OpenFiles{"Pick", {}}, Paths{})),
            Files{});
  EXPECT_EQ((answered<dialogs::OpenFiles, Files>(dialogs::OpenFiles{"Pick", {}}, Button{0})),
            Files{});

  std::optional<std::optional<FileUrl>> folder;
  const auto folder_request = start(dialogs::open_folder(), folder);
  ASSERT_TRUE(folder_request);
  EXPECT_EQ(std::get<present::OpenFolder>(folder_request->value).message, "Choose Folder");
  answer(Text{"/d"});
  ASSERT_TRUE(folder);
  // The outer optional is checked and opened first. Comparing it directly with nullopt would also
  // succeed for a dialog that had not resolved.
  EXPECT_EQ(*folder, std::nullopt);
}

// Each character that is not allowed becomes one underscore, whatever its length in bytes: the
// space and the four-byte emoji give two. Ill-formed input is replaced byte by byte, so C0 AF also
// gives two. An empty name becomes "untitled".
TEST_F(Dialogs, NamesAreMadeFileNameSafe) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"My file/2024?.txt", "My_file_2024_.txt"},
      {"???", "___"},
      {"", "untitled"},
      {"Привет-世界_٣.md", "Привет-世界_٣.md"},  // letters and digits of every script
      {"tab\there\x7f", "tab_here_"},
      {"a\xC0\xAF"
       "b",
       "a__b"},  // an overlong slash is two ill-formed bytes
      {"..", ".."},
      {"emoji \xF0\x9F\x98\x80", "emoji__"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(dialogs::sanitize_name(name), expected) << name;
  }
  const std::string staged = dialogs::files::staged_name(std::string(400, 'x') + "é", 0);
  // The name is cut so that it fits, prefix included, in 255 bytes, the usual limit for one file
  // name on Linux. The input alone has 402 bytes, as the last letter takes two.
  EXPECT_EQ(staged.size(), 255u);
  EXPECT_TRUE(staged.starts_with("vesk-save-" + std::to_string(::getpid()) + "-x"));
}

// The contents are first written to a staged file that just its owner can read and write, and are
// copied once the answer names a place. The target's own permissions survive the overwrite, and
// the staged file is removed afterwards.
TEST_F(Dialogs, ASaveStagesPrivatelyAndCopiesToTheChosenFile) {
  const fs::path target = folder_ / "out.txt";
  {
    std::ofstream old(target);
    old << "old";
  }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::optional<std::optional<FileUrl>> out;
  const auto request = start(save("Plan 1/2", "new contents"), out);
  ASSERT_TRUE(request);
  const auto& panel = std::get<present::SaveFile>(request->value);
  // The panel offers the name as the caller gave it. The cleaned form, Plan_1_2, is used for the
  // staged file alone.
  EXPECT_EQ(panel.name, "Plan 1/2");
  const fs::path staged = panel.source;
  EXPECT_EQ(staged.parent_path(), folder_ / "staging");
  EXPECT_EQ(staged.filename(), "vesk-save-" + std::to_string(::getpid()) + "-Plan_1_2");
  EXPECT_EQ(read_text(staged), "new contents");
  EXPECT_EQ(fs::status(staged).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The answer is a URL: it is turned into a path for the copy, but the caller gets it back in the
  // form in which it came.
  answer(Paths{{"file://" + target.string()}});
  EXPECT_EQ(out, std::optional<FileUrl>(FileUrl("file://" + target.string())));
  EXPECT_EQ(read_text(target), "new contents");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(fs::directory_iterator(folder_ / "staging"), fs::directory_iterator());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path());
  // The two entries are the target and the staging folder.
  EXPECT_EQ(left.size(), 2u) << "no temporary file stays beside the target";

  // Dismissed: nothing is written and the staged file goes.
  EXPECT_EQ((answered<dialogs::SaveFile, std::optional<FileUrl>>(save("x", "y"), Cancelled{})),
            std::optional<FileUrl>());
  EXPECT_TRUE(staged_files().empty());
}

// A failed copy resolves to none and still removes the staged file, so the caller cannot tell it
// from a dismissal.
TEST_F(Dialogs, AFailedCopyGivesNoneAndLeavesTheTargetAlone) {
  // A folder the process cannot write into (even with every privilege), a missing folder and a
  // target that is a folder.
  fs::create_directory(folder_ / "taken");
  const std::vector<std::string> targets = {"/proc/vesk-dialogs-test.txt",
                                            (folder_ / "missing" / "f.txt").string(),
                                            (folder_ / "taken").string()};
  for (const std::string& target : targets) {
    EXPECT_EQ(
        (answered<dialogs::SaveFile, std::optional<FileUrl>>(save("f", "data"), Paths{{target}})),
        std::optional<FileUrl>())
        << target;
    EXPECT_TRUE(staged_files().empty());
  }
  // The folder must be neither replaced by the file nor have the file placed inside it.
  EXPECT_TRUE(fs::is_directory(folder_ / "taken"));
  EXPECT_TRUE(fs::is_empty(folder_ / "taken"));

  // Root is not held back by permission bits, so the case with the locked folder means something
  // for other users only.
  if (::geteuid() != 0) {
    fs::create_directory(folder_ / "locked");
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ((answered<dialogs::SaveFile, std::optional<FileUrl>>(
                  save("f", "data"), Paths{{(folder_ / "locked" / "f").string()}})),
              std::optional<FileUrl>());
  }
}

// An occupied name, be it a link or a file, makes the save go on to another one. Opening the
// planted link for writing would have overwritten the file it points to.
TEST_F(Dialogs, StagingNeverFollowsALinkOrReusesAFile) {
  // A link planted at the name the save would stage under.
  const fs::path victim = folder_ / "victim.txt";
  {
    std::ofstream out(victim);
    out << "keep me";
  }
  fs::create_symlink(victim, folder_ / "staging" / dialogs::files::staged_name("doc", 0));

  std::optional<std::optional<FileUrl>> first;
  std::optional<std::optional<FileUrl>> second;
  const auto one = start(save("doc", "first"), first);
  // The first save is still unanswered, so its staged file exists while the second one looks for a
  // name. Both have the same cleaned name and must still end up in different files.
  const auto two = start(save("doc", "second"), second);
  ASSERT_TRUE(one && two);
  const fs::path staged_one = std::get<present::SaveFile>(one->value).source;
  const fs::path staged_two = std::get<present::SaveFile>(two->value).source;
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_NE(staged_one, staged_two);
  EXPECT_FALSE(fs::is_symlink(staged_one));
  EXPECT_EQ(read_text(staged_one), "first");
  EXPECT_EQ(read_text(staged_two), "second");

  // A staging folder that cannot be written: no dialog at all.
  present::set_app_temp_dir_override(folder_ / "no-such-folder");
  std::optional<std::optional<FileUrl>> refused;
  const std::size_t shown = toolkit_->presentations().size();
  // The task is started without the helper, because the two earlier requests are still open and
  // the helper would return one of them as if it were new.
  vesk_core::present::task(await_into(save("doc", "x"), refused));
  EXPECT_EQ(toolkit_->presentations().size(), shown);
  // No turn of the queue has run since the start, so the refusal comes without any suspension.
  ASSERT_TRUE(refused) << "resolved at once";
  EXPECT_EQ(*refused, std::nullopt);
}

// If the chosen place is the staged file itself, copying it and then removing the staged file
// would lose the contents. The file is therefore left in place and counts as saved.
TEST_F(Dialogs, AnAnswerNamingTheStagedFileKeepsIt) {
  std::optional<std::optional<FileUrl>> out;
  const auto request = start(save("self", "mine"), out);
  ASSERT_TRUE(request);
  const fs::path staged = std::get<present::SaveFile>(request->value).source;
  // Through another spelling of the same file.
  const fs::path other = folder_ / "staging" / "." / staged.filename();
  answer(Paths{{other.string()}});
  EXPECT_EQ(out, std::optional<FileUrl>(FileUrl(other.string())));
  EXPECT_EQ(read_text(staged), "mine");

  // A chosen place that is no local file is handed back without a copy.
  EXPECT_EQ((answered<dialogs::SaveFile, std::optional<FileUrl>>(save("r", "z"),
                                                                 Paths{{"content://doc/1"}})),
            std::optional<FileUrl>(FileUrl("content://doc/1")));
  // The file left is the one kept above. The second save removed its own staged file, although no
  // copy was made.
  EXPECT_EQ(staged_files().size(), 1u);
}

}  // namespace
