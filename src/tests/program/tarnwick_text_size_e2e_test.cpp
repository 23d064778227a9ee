// The tarnwick program at a large desktop text size, as a person with it meets the planner: on an
// X server whose desktop settings the test publishes ("Xft/DPI" at 150, 200 and 300 % of the usual
// 96), in a window 1220, 640 or 320 points wide. A task with a step and a tag is planned in the
// inbox; where the text no longer fits columns side by side the window shows one column at a time
// (the editor, then the list, then the views, each alone), as a narrower window does; the editor's
// fields and the capture field keep room for a few characters of the large text, and the buttons
// and fields at the form's end stay inside the window. The window's
// pictures are kept in the folder VESK_TEST_PICTURES names, when set. A change of the desktop's
// text size while the planner runs changes the columns the same way. At 200 and 300 %, in each of
// the three widths, every text the window shows (as automation lists it, with its ink) lies inside
// the button, field or row that carries it and does not run past the window's sides, over the
// list, the views, the editor and the servers page.
#include "tarnwick_driver.hpp"
#include "tarnwick_window.hpp"

#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_toolkit_gtk/desktop_settings.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The planner on an X server of its own whose desktop text is `percent` % of the usual size, in a
// window `width` points wide, over a fresh home named after `name`.
struct AtTextSize {
  AtTextSize(TextSize size, std::string_view name)
      : home(name),
        x("2400x1600x24"),
        desktop(96 * size.percent / 100.0, x.display()),
        app(tarnwick_testing::tarnwick_launch(x.display(), home.path(),
                                              {fmt::format("VESK_WINDOW={}x860", size.width)})) {}

  // Empty when all started, else what did not.
  std::string failed() {
    if (home.path().empty()) return "no home folder";
    if (x.display().empty()) return "Xvfb did not start";
    if (!desktop.serving()) return "the desktop settings are not served";
    if (!app.connected()) return "tarnwick never answered on its automation socket";
    return {};
  }

  const tarnwick_testing::TempFolder home;
  const vesk_script_testing::XServer x;
  vesk_toolkit_gtk::testing::DesktopSettings desktop;
  tarnwick_testing::Tarnwick app;
};

// A new task in the inbox with a title, a step and the tag "home"; its editor stays open.
void plan_a_task(tarnwick_testing::Tarnwick& app) {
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
}

class TarnwickLargeText : public ::testing::TestWithParam<TextSize> {};

TEST_P(TarnwickLargeText, TheWindowShowsAsManyColumnsAsTheTextLeavesRoomFor) {
  const TextSize size = GetParam();
  const double scale = size.percent / 100.0;
  // Beside each other the columns need the room of a window 600 points wide at the usual size.
  const bool one_column = size.width / scale < 600;
  const std::string at = fmt::format("{}-{}", size.percent, size.width);
  AtTextSize run(size, "tarnwick-large-text");
  ASSERT_EQ(run.failed(), "");
  tarnwick_testing::Tarnwick& app = run.app;

  plan_a_task(app);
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
  AtTextSize run(TextSize{100, 1220}, "tarnwick-text-size-change");
  ASSERT_EQ(run.failed(), "");
  tarnwick_testing::Tarnwick& app = run.app;
  vesk_toolkit_gtk::testing::DesktopSettings& desktop = run.desktop;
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
  AtTextSize run(TextSize{100, 320}, "tarnwick-text-size-back");
  ASSERT_EQ(run.failed(), "");
  tarnwick_testing::Tarnwick& app = run.app;
  vesk_toolkit_gtk::testing::DesktopSettings& desktop = run.desktop;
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

// A rectangle of a label_inks entry, `[x, y, width, height]`.
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
};

Box box_of(const std::optional<JsonValue>& value) {
  Box box;
  if (!value) return box;
  const std::vector<JsonValue> parts = value->elements();
  if (parts.size() != 4) return box;
  return Box{parts[0].as_double(), parts[1].as_double(), parts[2].as_double(),
             parts[3].as_double()};
}

// Whether `inner` lies within `outer`, give or take a point for rounding.
bool inside(const Box& inner, const Box& outer) {
  constexpr double kSlack = 1;
  return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
         inner.right() <= outer.right() + kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

// What the window's text shows wrong now: each text (where it can be seen) whose ink lies outside
// the control carrying it or past the window's sides, one line each; empty when all fits. `cut`
// gets the texts shortened with an ellipsis.
std::vector<std::string> spilled_text(tarnwick_testing::Tarnwick& app,
                                      std::vector<std::string>* cut = nullptr) {
  const JsonValue reply = app.ok(op("label_inks"));
  const std::optional<JsonValue> data = vesk_script_testing::member(reply, "data");
  if (!data) return {"label_inks answered no data"};
  std::vector<std::string> found;
  for (const JsonValue& entry : data->elements()) {
    const std::string text = vesk_script_testing::member_text(entry, "text");
    const std::string id = vesk_script_testing::member_text(entry, "id");
    const std::string control = vesk_script_testing::member_text(entry, "control");
    const Box ink = box_of(vesk_script_testing::member(entry, "ink"));
    const Box frame = box_of(vesk_script_testing::member(entry, "control_frame"));
    const Box visible = box_of(vesk_script_testing::member(entry, "visible"));
    const std::optional<JsonValue> size = vesk_script_testing::member(entry, "window");
    const std::vector<JsonValue> sides = size ? size->elements() : std::vector<JsonValue>{};
    if (sides.size() != 2) return {"label_inks answered no window size"};
    const Box window{0, 0, sides[0].as_double(), sides[1].as_double()};
    // Text scrolled out of sight, or in a part of the window nothing shows, is not seen: a
    // control wholly above or below the visible part, or text outside any control there.
    const Box& seen = control == "window" ? ink : frame;
    if (visible.width <= 0 || visible.height <= 0 || seen.bottom() <= visible.y ||
        seen.y >= visible.bottom()) {
      continue;
    }
    const std::string where = fmt::format("\"{}\" ({}, in {}): ink {:.0f},{:.0f} {:.0f}x{:.0f}",
                                          text, id, control, ink.x, ink.y, ink.width, ink.height);
    // Text may run on above or below the window's edges, as a page scrolls; sideways it stays
    // within the window.
    const Box across{ink.x, window.y, ink.width, window.height};
    if (!inside(across, window)) {
      found.push_back(
          fmt::format("{} past the window {:.0f}x{:.0f}", where, window.width, window.height));
    } else if (control != "window" && !inside(ink, frame)) {
      found.push_back(fmt::format("{} outside its {} {:.0f},{:.0f} {:.0f}x{:.0f}", where, control,
                                  frame.x, frame.y, frame.width, frame.height));
    }
    const std::optional<JsonValue> ellipsized = vesk_script_testing::member(entry, "ellipsized");
    if (cut != nullptr && ellipsized && ellipsized->as_boolean()) {
      cut->push_back(fmt::format("\"{}\" ({}, in {}) shortened to {:.0f} points", text, id, control,
                                 ink.width));
    }
  }
  return found;
}

// Waits until what the window's text shows wrong has held for a second (the layout settled, up to
// 20 seconds), then fails the test naming each text that still spills; an answer seen only for a
// moment, while the page moves, decides nothing. Texts shortened are told on the output.
void expect_all_text_inside(tarnwick_testing::Tarnwick& app, const std::string& page) {
  app.ok(op("wait_idle"));
  std::vector<std::string> found = spilled_text(app);
  auto since = std::chrono::steady_clock::now();
  tarnwick_testing::poll_until(
      [&] {
        std::vector<std::string> now = spilled_text(app);
        if (now != found) {
          found = std::move(now);
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= std::chrono::seconds(1);
      },
      std::chrono::seconds(20));
  std::string lines;
  for (const std::string& line : found) lines += "\n  " + line;
  EXPECT_TRUE(found.empty()) << page << ": text outside its control or the window:" << lines;
  std::vector<std::string> cut;
  spilled_text(app, &cut);
  for (const std::string& line : cut) std::cout << page << ": " << line << "\n";
}

class TarnwickEveryLabel : public ::testing::TestWithParam<TextSize> {};

// Every text the window shows, over the list with its header and capture, the sidebar, the editor
// with a step and a tag, the end of the editor and the sync page, at the text size and width.
TEST_P(TarnwickEveryLabel, StaysInsideItsControlAndTheWindow) {
  const TextSize size = GetParam();
  const double scale = size.percent / 100.0;
  const bool one_column = size.width / scale < 600;
  const std::string at = fmt::format("{}-{}", size.percent, size.width);
  AtTextSize run(size, "tarnwick-every-label");
  ASSERT_EQ(run.failed(), "");
  tarnwick_testing::Tarnwick& app = run.app;

  app.ok(navigate("inbox"));
  app.ok(waiting_for("quick_capture"));
  app.ok(input("quick_capture", "Water the plants"));
  app.ok(with_id("submit", "quick_capture"));
  expect_all_text_inside(app, at + " list");
  app.picture("every-label-" + at + "-list");
  if (one_column) {
    app.ok(op("nav_back"));
    app.ok(waiting_for("nav_menu"));
    expect_all_text_inside(app, at + " views");
    app.picture("every-label-" + at + "-views");
  }

  plan_a_task(app);
  expect_all_text_inside(app, at + " editor");
  app.picture("every-label-" + at + "-editor");
  app.ok(with_id("scroll_to", "item_trash"));
  expect_all_text_inside(app, at + " editor end");
  app.picture("every-label-" + at + "-editor-end");

  app.ok(navigate("servers"));
  app.ok(op("wait_idle"));
  expect_all_text_inside(app, at + " servers");
  app.picture("every-label-" + at + "-servers");
  app.stop();
}

INSTANTIATE_TEST_SUITE_P(AtEveryWidth, TarnwickEveryLabel,
                         ::testing::Values(TextSize{200, 1220}, TextSize{200, 640},
                                           TextSize{200, 320}, TextSize{300, 1220},
                                           TextSize{300, 640}, TextSize{300, 320}),
                         [](const ::testing::TestParamInfo<TextSize>& info) {
                           return fmt::format("At{}PercentAnd{}Wide", info.param.percent,
                                              info.param.width);
                         });

INSTANTIATE_TEST_SUITE_P(AtEveryWidth, TarnwickLargeText,
                         ::testing::Values(TextSize{150, 640}, TextSize{200, 1220},
                                           TextSize{200, 640}, TextSize{300, 1220},
                                           TextSize{300, 640}, TextSize{300, 320}),
                         [](const ::testing::TestParamInfo<TextSize>& info) {
                           return fmt::format("At{}PercentAnd{}Wide", info.param.percent,
                                              info.param.width);
                         });

}  // namespace
