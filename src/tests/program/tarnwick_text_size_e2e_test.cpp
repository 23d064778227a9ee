// The tarnwick program at a large desktop text size, as a person with it meets the planner: on an
// X server whose desktop settings the test publishes ("Xft/DPI" at 150, 200 and 300 % of the usual
// 96), in a window 1220, 640 or 320 points wide. A task with a step and a tag is planned in the
// inbox; where the text no longer fits columns side by side the window shows one column at a time
// (the editor, then the list, then the views, each alone), as a narrower window does; the editor's
// fields and the capture field keep room for a few characters of the large text, and the buttons
// and fields at the form's end stay inside the window. The window's
// pictures are kept in the folder VESK_TEST_PICTURES names, when set. A change of the desktop's
// text size while the planner runs changes the columns the same way.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_toolkit_gtk/desktop_settings.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using tarnwick_testing::Fields;
using tarnwick_testing::toolbar;
using vesk_script_protocol::JsonValue;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::op;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

// The element is at least `least` points wide.
Fields at_least_wide(std::string id, double least) {
  Fields fields = with_id("assert_frame", std::move(id));
  fields.emplace("width", JsonValue(least + 5000));
  fields.emplace("tolerance", JsonValue(5000));
  return fields;
}

// The element is at most `most` points wide.
Fields at_most_wide(std::string id, double most) {
  Fields fields = with_id("assert_frame", std::move(id));
  fields.emplace("width", JsonValue(most / 2));
  fields.emplace("tolerance", JsonValue(most / 2));
  return fields;
}

struct TextSize {
  int percent;
  int width;
};

class TarnwickLargeText : public ::testing::TestWithParam<TextSize> {};

TEST_P(TarnwickLargeText, TheWindowShowsAsManyColumnsAsTheTextLeavesRoomFor) {
  const TextSize size = GetParam();
  const double scale = size.percent / 100.0;
  // Beside each other the columns need the room of a window 600 points wide at the usual size.
  const bool one_column = size.width / scale < 600;
  const std::string at = fmt::format("{}-{}", size.percent, size.width);
  const tarnwick_testing::TempFolder home("tarnwick-large-text");
  ASSERT_FALSE(home.path().empty());
  const vesk_script_testing::XServer x("2400x1600x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  vesk_toolkit_gtk::testing::DesktopSettings desktop(96 * scale, x.display());
  ASSERT_TRUE(desktop.serving());
  tarnwick_testing::Tarnwick app(tarnwick_testing::tarnwick_launch(
      x.display(), home.path(), {fmt::format("VESK_WINDOW={}x860", size.width)}));
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";

  app.ok(navigate("inbox"));
  app.ok(waiting_for("item_list"));
  app.ok(toolbar("new_task"));
  app.ok(waiting_for("item_title"));
  app.ok(input("item_title", "Pay the electricity bill"));
  app.ok(input("step_input", "Find the invoice"));
  app.ok(with_id("tap", "add_step"));
  app.ok(text_is("step_title:0", "Find the invoice"));
  app.ok(input("tag_input", "home"));
  app.ok(with_id("tap", "add_tag"));
  app.ok(with_id(one_column ? "assert_hidden" : "assert_visible", "item_list"));
  // Four characters of the text at its size: about 30 points at the usual size.
  const double four = 30 * scale;
  for (const char* field : {"item_title", "step_input", "tag_input"}) {
    EXPECT_TRUE(app.eventually(at_least_wide(field, four))) << field;
  }
  app.picture("large-text-" + at + "-editor");
  // The end of the form: its buttons (their titles shortened where they must be) and fields lie
  // within the column, inside the window's edge (the form is inset 26 points at 320).
  app.ok(with_id("scroll_to", "item_trash"));
  for (const char* control : {"item_trash", "tag_input", "add_tag", "step_input", "add_step"}) {
    EXPECT_TRUE(app.eventually(at_most_wide(control, size.width - 26))) << control;
  }
  app.picture("large-text-" + at + "-editor-end");

  if (one_column) {
    // Back to the list alone, then to the views alone.
    app.ok(op("nav_back"));
    app.ok(waiting_for("quick_capture"));
    app.ok(with_id("assert_hidden", "item_title"));
    app.ok(with_id("assert_hidden", "nav_menu"));
    EXPECT_TRUE(app.eventually(at_least_wide("quick_capture", four)));
    app.picture("large-text-" + at + "-list");
    app.ok(op("nav_back"));
    app.ok(with_id("assert_visible", "nav_menu"));
    app.ok(with_id("assert_hidden", "item_list"));
    app.picture("large-text-" + at + "-views");
  } else {
    EXPECT_TRUE(app.eventually(at_least_wide("quick_capture", four)));
    app.ok(with_id("assert_visible", "nav_menu"));
  }
  app.stop();
}

// The desktop's text size changed while the planner runs, as a person changes it in the desktop's
// settings: at three times the usual size the window 1220 points wide goes to one column at a
// time, and back to columns at the usual size.
TEST(TarnwickTextSizeChange, ColumnsGiveWayToOneColumnAndComeBackWithTheDesktopsTextSize) {
  const tarnwick_testing::TempFolder home("tarnwick-text-size-change");
  ASSERT_FALSE(home.path().empty());
  const vesk_script_testing::XServer x("2400x1600x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  vesk_toolkit_gtk::testing::DesktopSettings desktop(96, x.display());
  ASSERT_TRUE(desktop.serving());
  tarnwick_testing::Tarnwick app(
      tarnwick_testing::tarnwick_launch(x.display(), home.path(), {"VESK_WINDOW=1220x860"}));
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(navigate("inbox"));
  app.ok(waiting_for("item_list"));
  app.ok(toolbar("new_task"));
  app.ok(waiting_for("item_title"));
  app.ok(with_id("assert_visible", "item_list"));

  const vesk_script_testing::Picture usual = app.picture("text-size-change-before");

  desktop.set_dpi(288);
  EXPECT_TRUE(app.eventually(with_id("assert_hidden", "item_list")));
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_title")));
  EXPECT_TRUE(app.eventually(at_least_wide("item_title", 90)));
  // What the X server shows once the program drew it: most of the window changed.
  vesk_script_testing::Picture large;
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    large = app.picture("text-size-change-large");
    return tarnwick_testing::differing(large, usual) > large.width * large.height / 10;
  }));

  desktop.set_dpi(96);
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_list")));
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "nav_menu")));
  EXPECT_TRUE(app.eventually(with_id("assert_visible", "item_title")));
  EXPECT_TRUE(tarnwick_testing::poll_until([&] {
    const vesk_script_testing::Picture back = app.picture("text-size-change-usual");
    return tarnwick_testing::differing(back, large) > back.width * back.height / 10;
  }));
  app.stop();
}

// The element is between `least` and `most` points high.
Fields height_between(std::string id, double least, double most) {
  Fields fields = with_id("assert_frame", std::move(id));
  fields.emplace("height", JsonValue((least + most) / 2));
  fields.emplace("tolerance", JsonValue((most - least) / 2));
  return fields;
}

// In a window 320 points wide the capture field and the list's header grow with three times the
// usual text size and, once the desktop's text size is back to the usual, are as high as at the
// start again, with no change of the window's width to make them measure again.
TEST(TarnwickTextSizeChange, TheCompactCaptureFieldTakesItsUsualHeightAgainAtOnce) {
  const tarnwick_testing::TempFolder home("tarnwick-text-size-back");
  ASSERT_FALSE(home.path().empty());
  const vesk_script_testing::XServer x("2400x1600x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  vesk_toolkit_gtk::testing::DesktopSettings desktop(96, x.display());
  ASSERT_TRUE(desktop.serving());
  tarnwick_testing::Tarnwick app(
      tarnwick_testing::tarnwick_launch(x.display(), home.path(), {"VESK_WINDOW=320x860"}));
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(navigate("inbox"));
  app.ok(waiting_for("quick_capture"));
  // The field and its button are a usual control's height, about 34 points.
  app.ok(height_between("quick_capture", 24, 40));
  app.ok(height_between("capture", 24, 40));
  // The list's header above them: the view's title and count beside the picture, 64 points.
  app.ok(height_between("list_header", 58, 70));
  app.picture("text-size-back-before");

  desktop.set_dpi(288);
  EXPECT_TRUE(app.eventually(height_between("quick_capture", 44, 200)));
  EXPECT_TRUE(app.eventually(height_between("list_header", 90, 400)));
  app.picture("text-size-back-large");

  desktop.set_dpi(96);
  EXPECT_TRUE(app.eventually(height_between("capture", 24, 40)));
  EXPECT_TRUE(app.eventually(height_between("quick_capture", 24, 40)));
  EXPECT_TRUE(app.eventually(height_between("list_header", 58, 70)));
  app.picture("text-size-back-usual");
  app.stop();
}

INSTANTIATE_TEST_SUITE_P(AtEveryWidth, TarnwickLargeText,
                         ::testing::Values(TextSize{150, 640}, TextSize{200, 1220},
                                           TextSize{200, 640}, TextSize{300, 1220},
                                           TextSize{300, 640}, TextSize{300, 320}),
                         [](const ::testing::TestParamInfo<TextSize>& info) {
                           return fmt::format("At{}PercentAnd{}Wide", info.param.percent,
                                              info.param.width);
                         });

}  // namespace
