// Presentations on a private X server: alerts, prompts and file panels answer once, dismissed or
// closed ones answer cancelled, panels allow the filters' extensions, and cover sheets take their
// size from the first window.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app_support.hpp"
#include "dialogs_internal.hpp"
#include "vesk_spec/list_props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using ::testing::ElementsAre;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace present = vesk_spec::present;

// Puts the toolkit's presentations on screen, ends them as a user would and checks what comes
// back. A test hands `present` a request id, makes the dialog or panel respond, then collects the
// answers stored in `events` under that id, so a missing answer and a doubled one both fail. The
// cover sheet tests go through `realize`, `insert` and `update` instead and look at the GTK window
// made for the sheet. File filters, sheet sizes and alert responses out of range are checked by
// calling their functions directly.
class DialogsTest : public AppTest {
 protected:
  // Keeps the results for one id in order of arrival and skips other events and other requests. As
  // it returns a list and not the first match, `ElementsAre` with one element means exactly one
  // answer.
  std::vector<present::PresentResult> answers(std::uint64_t id) const {
    std::vector<present::PresentResult> found;
    for (const auto& [node, event] : events) {
      if (const auto* answered = std::get_if<vesk_spec::Event::PresentationAnswered>(&event)) {
        if (answered->request == id) found.push_back(answered->result);
      }
    }
    return found;
  }

  GtkDialog* dialog(std::uint64_t id) {
    // GtkDialog is deprecated in GTK 4 and its cast macro alone raises the warning, which these
    // guards silence for the one statement.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return GTK_DIALOG(shown_dialog(id));
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // Emits the response signal as a click on the button would. The handlers run before this
  // returns, so a test can read the answers right after it without turning the main loop.
  void respond(std::uint64_t id, int response) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_dialog_response(dialog(id), response);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
};

// Labels count from B0, so a label names the index its button should answer. Zero leaves the list
// empty, for the case of the standard button.
present::Alert alert_with(std::size_t buttons) {
  present::Alert alert{.title = "Delete?"};
  for (std::size_t i = 0; i < buttons; ++i) {
    alert.buttons.push_back({"B" + std::to_string(i), present::ButtonRole::Plain});
  }
  return alert;
}

TEST_F(DialogsTest, WithoutAWindowTheAnswerIsCancelledAtOnce) {
  // The answer has to be there when `present` returns: nothing turns the main loop before the
  // check.
  toolkit.present(4, present::Alert{.title = "Nobody"});
  EXPECT_THAT(answers(4), ElementsAre(present::PresentResult(present::Cancelled{})));
  EXPECT_EQ(shown_dialog(4), nullptr);
}

TEST_F(DialogsTest, AlertButtonsAnswerTheirIndexAndOtherEndsCancel) {
  const View content = open();
  auto* window = static_cast<GtkWindow*>(window_of(content));
  // Responses are button indices from 0: id 2, for example, responds 1 and must be answered with
  // Button{1}.
  for (std::uint64_t id = 1; id <= 3; ++id) {
    toolkit.present(id, alert_with(3));
    ASSERT_NE(dialog(id), nullptr);
    respond(id, static_cast<int>(id - 1));
  }
  // Read only after all three have ended, so an answer that a later dialog added to an earlier id
  // would be caught too.
  for (std::uint64_t id = 1; id <= 3; ++id) {
    EXPECT_THAT(answers(id), ElementsAre(present::PresentResult(present::Button{id - 1})));
  }
  // No buttons: the standard one answers 0.
  toolkit.present(5, alert_with(0));
  // `present` is given no window, so the toolkit has to find the open one itself as the parent.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog(5))), window);
  respond(5, 0);
  EXPECT_THAT(answers(5), ElementsAre(present::PresentResult(present::Button{0})));

  // Closed without a button, or dismissed (twice): cancelled, once.
  toolkit.present(6, alert_with(2));
  // GTK sends this response when a dialog is closed from its title bar. It is negative, so it
  // can't be taken for a button index.
  respond(6, GTK_RESPONSE_DELETE_EVENT);
  toolkit.present(7, alert_with(2));
  toolkit.dismiss(7);
  toolkit.dismiss(7);
  // The dialog must be forgotten by the time `dismiss` returns, as the main loop has not turned in
  // between.
  EXPECT_EQ(shown_dialog(7), nullptr);
  EXPECT_THAT(answers(6), ElementsAre(present::PresentResult(present::Cancelled{})));
  EXPECT_THAT(answers(7), ElementsAre(present::PresentResult(present::Cancelled{})));
  // With three buttons the responses 0 to 2 are valid: -2000 lies below them and 3 is one past the
  // end.
  EXPECT_EQ(alert_result(-2000, 3), present::PresentResult(present::Cancelled{}));
  EXPECT_EQ(alert_result(3, 3), present::PresentResult(present::Cancelled{}));
}

TEST_F(DialogsTest, ASecondPresentationStacksOnTheFirst) {
  open();
  toolkit.present(1, alert_with(1));
  toolkit.present(2, alert_with(1));
  // The second dialog hangs on the first, not on the application window, so that it is kept above
  // the dialog it was opened over.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog(2))), GTK_WINDOW(dialog(1)));
}

TEST_F(DialogsTest, PromptsAnswerTheirTextEvenEmptyOrCancelled) {
  open();
  toolkit.present(1, present::Prompt{.title = "Name", .text = "", .ok = "OK", .cancel = "Cancel"});
  // In a prompt 0 is OK and 1 is cancel. Confirming an empty entry answers Text{""}, which a
  // caller can tell from Cancelled.
  respond(1, 0);
  toolkit.present(2, present::Prompt{.title = "Name", .text = "Ada", .ok = "OK", .cancel = "No"});
  respond(2, 0);
  toolkit.present(3, present::Prompt{.title = "Name", .text = "Ada", .ok = "OK", .cancel = "No"});
  respond(3, 1);
  EXPECT_THAT(answers(1), ElementsAre(present::PresentResult(present::Text{""})));
  EXPECT_THAT(answers(2), ElementsAre(present::PresentResult(present::Text{"Ada"})));
  EXPECT_THAT(answers(3), ElementsAre(present::PresentResult(present::Cancelled{})));
}

TEST_F(DialogsTest, FiltersAllowExactlyTheirExtensions) {
  const std::vector<present::FileFilter> filters = {{"Pictures", {"png", "jpg"}},
                                                    {"Animations", {"gif"}}};
  // Both groups go into one filter, so a gif passes beside a png.
  GtkFileFilter* filter = make_file_filter(filters);
  ASSERT_NE(filter, nullptr);
  // A GtkFileFilter matches GFileInfo objects and not strings. One that carries just the names is
  // enough, and no such file has to exist.
  const auto allows = [&](const char* name) {
    GFileInfo* info = g_file_info_new();
    g_file_info_set_name(info, name);
    g_file_info_set_display_name(info, name);
    const bool match = gtk_filter_match(GTK_FILTER(filter), info);
    g_object_unref(info);
    return match;
  };
  for (const char* name : {"a.png", "b.jpg", "c.gif"}) EXPECT_TRUE(allows(name)) << name;
  // Near misses: `jpg` does not cover `jpeg`, and `png` is a bare name with no extension, which a
  // plain comparison of endings would let through.
  for (const char* name : {"d.txt", "e.jpeg", "png"}) EXPECT_FALSE(allows(name)) << name;
  g_object_unref(filter);
  EXPECT_EQ(make_file_filter(std::vector<present::FileFilter>{{"All", {}}}), nullptr);
}

TEST_F(DialogsTest, OpenPanelsAnswerTheChosenPathsOrCancelled) {
  open();
  // `mkdtemp` writes the real name over the X characters, so this must be a writable array and
  // `folder` can only be built after the call.
  char folder_template[] = "/tmp/vesk-dialogs-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder(folder_template);
  const std::filesystem::path file = folder / "notes.txt";
  std::ofstream(file) << "x";

  toolkit.present(1, present::OpenFile{.message = "Pick"});
  GtkFileChooserNative* chooser = shown_chooser(1);
  ASSERT_NE(chooser, nullptr);
  GFile* chosen = g_file_new_for_path(file.c_str());
  ASSERT_TRUE(gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), chosen, nullptr));
  g_object_unref(chosen);
  // The chooser takes up the selection asynchronously, so accepting at once could answer without
  // the file. Each call to `gtk_file_chooser_get_files` returns a list the caller owns, hence the
  // unref in every round.
  ASSERT_TRUE(testing::pump_until([&] {
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser));
    const bool ready = g_list_model_get_n_items(files) == 1;
    g_object_unref(files);
    return ready;
  }));
  // GtkFileChooserNative is not a GtkDialog, so `respond` can't end it and the signal is emitted
  // directly.
  g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_ACCEPT);
  EXPECT_THAT(answers(1), ElementsAre(present::PresentResult(present::Paths{{file.string()}})));

  toolkit.present(2, present::SaveFile{.message = "Save", .name = "a.txt"});
  ASSERT_NE(shown_chooser(2), nullptr);
  g_signal_emit_by_name(shown_chooser(2), "response", GTK_RESPONSE_CANCEL);
  EXPECT_THAT(answers(2), ElementsAre(present::PresentResult(present::Cancelled{})));
  std::filesystem::remove_all(folder);
}

TEST_F(DialogsTest, CoverSheetsTakeTheirSizeFromTheFirstWindow) {
  struct Case {
    vesk_geometry::Size window;
    bool half, large;
    vesk_geometry::Size sheet;
  };
  // A half sheet is half as high as the window: 800 gives 400 and 1200 gives 600, but 300 gives
  // 160, not 150. A window 300 wide still gets a sheet 320 wide. With both flags set, the height
  // is the half one and the width the large one.
  const Case cases[] = {
      {{1000, 800}, false, false, {640, 620}}, {{1000, 800}, true, false, {640, 400}},
      {{1000, 800}, false, true, {960, 720}},  {{300, 300}, false, false, {320, 300}},
      {{300, 300}, true, false, {320, 160}},   {{2000, 1200}, true, true, {1040, 600}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cover_sheet_size(c.window, c.half, c.large), c.sheet)
        << c.window.width << "×" << c.window.height << " half " << c.half << " large " << c.large;
  }

  vesk_spec::WindowOptions options;
  options.width = 1000;
  options.height = 800;
  const View first = toolkit.make_window(options, false, std::nullopt);
  gtk_window_present(static_cast<GtkWindow*>(window_of(first)));
  // The width is 0 until GTK has laid the window out. The sheet is sized from this window, so its
  // size must be settled before the cover is presented.
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_width(widget(first)) == 1000; }));
  const View cover =
      toolkit.realize("vesk.cover", vesk_spec::props::CoverProps{.sheet = true}, NodeId(30));
  toolkit.insert(first, cover, 0);
  toolkit.update(
      cover, "vesk.cover",
      vesk_spec::AnyRecord(vesk_spec::props::CoverPatch(vesk_spec::props::CoverPatch::Present{})),
      std::nullopt);
  GtkWindow* sheet = cover_sheet_of(widget(cover));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(sheet), static_cast<GtkWindow*>(window_of(first)));
  // The cover was inserted under the first window, but while presented its widget is the content
  // of the sheet.
  EXPECT_EQ(gtk_window_get_child(sheet), widget(cover));
  // `events` may hold other entries, so one Resized for node 30 with the right size is enough. 640
  // by 620 is the plain case of a 1000 by 800 window in the table above.
  bool resized = false;
  for (const auto& [node, event] : events) {
    resized = resized || (node == NodeId(30) &&
                          event == vesk_spec::Event(vesk_spec::Event::Resized{{640, 620}}));
  }
  EXPECT_TRUE(resized);
  toolkit.update(
      cover, "vesk.cover",
      vesk_spec::AnyRecord(vesk_spec::props::CoverPatch(vesk_spec::props::CoverPatch::Dismiss{})),
      std::nullopt);
  // Dismissing ends the window but not the view: the widget has no parent now and stays valid
  // until `release`.
  EXPECT_EQ(cover_sheet_of(widget(cover)), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(widget(cover)), nullptr);
  toolkit.release(cover);
}

// A sheet dismissed in the turn that presented it never shows: shown on the next turn, the
// destroyed modal window took the input of every other window of the application.
TEST_F(DialogsTest, ASheetDismissedBeforeItShowsStaysHidden) {
  vesk_spec::WindowOptions options;
  options.width = 400;
  options.height = 300;
  const View first = toolkit.make_window(options, false, std::nullopt);
  gtk_window_present(static_cast<GtkWindow*>(window_of(first)));
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_width(widget(first)) == 400; }));
  const View cover =
      toolkit.realize("vesk.cover", vesk_spec::props::CoverProps{.sheet = true}, NodeId(30));
  toolkit.insert(first, cover, 0);
  toolkit.update(
      cover, "vesk.cover",
      vesk_spec::AnyRecord(vesk_spec::props::CoverPatch(vesk_spec::props::CoverPatch::Present{})),
      std::nullopt);
  GtkWindow* sheet = cover_sheet_of(widget(cover));
  ASSERT_NE(sheet, nullptr);
  // The sheet is destroyed by the dismissal below. This reference keeps the object valid for the
  // checks after it.
  g_object_ref(sheet);
  toolkit.update(
      cover, "vesk.cover",
      vesk_spec::AnyRecord(vesk_spec::props::CoverPatch(vesk_spec::props::CoverPatch::Dismiss{})),
      std::nullopt);
  // Gives a show still queued by Present its chance to run; without this turn the checks would
  // pass while it was pending.
  testing::pump();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(sheet)));
  EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(sheet)));
  g_object_unref(sheet);
  toolkit.release(cover);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
