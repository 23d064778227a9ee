// Extension renderers: date and time pickers reporting their texts, the stepper's reading,
// clamping and format, the colour well's and search field's reports, the combo box's width, props
// of another type, and one refresh per pull.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "extensions_internal.hpp"
#include "support.hpp"
#include "vesk_spec/controls/colorpicker.hpp"
#include "vesk_spec/controls/combobox.hpp"
#include "vesk_spec/controls/datetime.hpp"
#include "vesk_spec/controls/searchfield.hpp"
#include "vesk_spec/controls/stepper.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/search_patch.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;
namespace datetime = vesk_spec::controls::datetime;
namespace stepper = vesk_spec::controls::stepper;
namespace combobox = vesk_spec::controls::combobox;
namespace colorpicker = vesk_spec::controls::colorpicker;
namespace searchfield = vesk_spec::controls::searchfield;

// Changes the GTK widgets behind the extension controls as a user would and compares the reports
// that arrive in `events`. A view comes from `realize` with a kind, props and a node id, and
// `widget` gives the GTK widget behind it. The two directions are kept apart: a change on the
// widget must be reported, a patch through `update` must change the widget silently, and `events`
// is cleared between the two. Pickers, stepper, colour well and pull to refresh report custom
// events with a text; combo box and search field report TextChanged, which may need a turn of the
// main loop to arrive.
class ExtensionsTest : public ShownWindowTest {
 protected:
  // The texts of one kind of custom event, oldest first, so comparing the whole list checks
  // values, order and number of reports together. TextChanged events are not included.
  std::vector<std::string> reported(std::string_view kind) const {
    std::vector<std::string> texts;
    for (const auto& [node, event] : events) {
      if (const auto* custom = std::get_if<ev::Custom>(&event); custom && custom->kind == kind) {
        texts.push_back(custom->text);
      }
    }
    return texts;
  }

  // Selecting a day from code emits the same signal as a click on it. The time is in UTC because
  // midnight exists there on every date, while local clocks can skip it.
  static void select(GtkWidget* calendar, int year, int month, int day) {
    GDateTime* at = g_date_time_new_utc(year, month, day, 0, 0, 0);
    gtk_calendar_select_day(GTK_CALENDAR(calendar), at);
    g_date_time_unref(at);
  }

  // Setting the text alone leaves the spin button's value as it was. The update makes it read the
  // text and apply its bounds, as it does when the user presses Enter or leaves the field.
  static void type_into(GtkWidget* spin, const char* text) {
    gtk_editable_set_text(GTK_EDITABLE(spin), text);
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  }
};

TEST_F(ExtensionsTest, DatePickersReportLeapDaysAndDatesBeforeTheEpoch) {
  datetime::DateProps p;
  p.value = *datetime::VeskDate::make(2024, 1, 10);
  const View view = toolkit.realize(datetime::kDatePickerKind, p, NodeId(90));
  GtkWidget* button = widget(view);
  ASSERT_TRUE(GTK_IS_MENU_BUTTON(button));
  EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), "2024-01-10");
  // Showing the initial value is not a choice of the user and must not be reported.
  EXPECT_TRUE(events.empty());
  GtkWidget* calendar = date_picker_calendar(button);
  // 2024 is a leap year, so 29 February exists. The next date is the day before the Unix epoch,
  // where times counted from it turn negative.
  select(calendar, 2024, 2, 29);
  select(calendar, 1969, 12, 31);
  EXPECT_EQ(reported("datepicker:value"), (std::vector<std::string>{"2024-02-29", "1969-12-31"}));
  EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), "1969-12-31");
  events.clear();
  // The label has to follow the patch without a report, or the program would get its own value
  // back as if the user had chosen it.
  toolkit.update(view, datetime::kDatePickerKind,
                 datetime::DatePatch{*datetime::VeskDate::make(2025, 6, 1)}, std::nullopt);
  EXPECT_TRUE(events.empty());
  EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), "2025-06-01");
  // The graphical style is the calendar itself.
  p.style = 2;
  const View inline_view = toolkit.realize(datetime::kDatePickerKind, p, NodeId(91));
  EXPECT_TRUE(GTK_IS_CALENDAR(widget(inline_view))) << G_OBJECT_TYPE_NAME(widget(inline_view));
}

TEST_F(ExtensionsTest, PropsOfAnotherTypeGiveThePlaceholder) {
  for (const std::string_view kind :
       {datetime::kDatePickerKind, datetime::kTimePickerKind, stepper::kKind, colorpicker::kKind,
        searchfield::kKind, combobox::kKind}) {
    // ButtonProps belongs to none of these kinds, so each renderer gets a record it can't use and
    // falls back to a label with the kind in angle brackets.
    const View view = toolkit.realize(kind, props::ButtonProps{}, NodeId(92));
    ASSERT_TRUE(GTK_IS_LABEL(widget(view))) << kind;
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(widget(view))), "\u27e8" + std::string(kind) + "\u27e9");
    // A patch of any type leaves it alone.
    toolkit.update(view, kind, datetime::DatePatch{}, std::nullopt);
  }
}

TEST_F(ExtensionsTest, TimePickersReportMinutesAndSecondsWhenNotZero) {
  datetime::TimeProps p;
  p.seconds = true;
  p.hour = 8;
  const View view = toolkit.realize(datetime::kTimePickerKind, p, NodeId(93));
  GtkWidget* picker = widget(view);
  // Part 0 is the hour, 1 the minute and 2 the second, each a spin button of its own. Numbers are
  // padded to two digits, so 8 reads "08".
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(time_picker_part(picker, 0))), "08");
  // Each part that changes reports the whole time, so three changes give three reports. The
  // seconds are left out while they are 0, even in a picker that shows them: hour 9 gives "09:00",
  // minute 5 "09:05", and only second 7 gives "09:05:07".
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(time_picker_part(picker, 0)), 9);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(time_picker_part(picker, 1)), 5);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(time_picker_part(picker, 2)), 7);
  EXPECT_EQ(reported("timepicker:value"), (std::vector<std::string>{"09:00", "09:05", "09:05:07"}));
  events.clear();
  // This patch changes all three parts, from 9, 5 and 7 to 10, 0 and 0, and none of them may
  // report.
  toolkit.update(view, datetime::kTimePickerKind, datetime::TimePatch{10, 0, 0}, std::nullopt);
  EXPECT_TRUE(events.empty());
  // Without seconds there is no second part.
  p.seconds = false;
  EXPECT_EQ(time_picker_part(widget(toolkit.realize(datetime::kTimePickerKind, p, NodeId(94))), 2),
            nullptr);
}

TEST_F(ExtensionsTest, TheStepperReadsClampsAndFormatsItsValue) {
  stepper::StepperProps p;
  p.value = 5;
  p.min = 1;
  p.max = 99;
  const View view = toolkit.realize(stepper::kKind, p, NodeId(95));
  GtkWidget* spin = widget(view);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin)), "5");
  // Text that is no number ends at the minimum, 1; the earlier 5 is not restored.
  type_into(spin, "letters");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin)), "1");
  // 1000 is above the maximum of 99. The report carries the value after clamping and not the typed
  // text, so the list reads 1, then 99.
  type_into(spin, "1000");
  EXPECT_EQ(reported("stepper:value"), (std::vector<std::string>{"1", "99"}));
  events.clear();
  toolkit.update(view, stepper::kKind, stepper::StepperPatch{42}, std::nullopt);
  EXPECT_TRUE(events.empty());
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin)), "42");

  stepper::StepperProps two;
  two.decimals = 2;
  two.step = 0.5;
  const View fine_view = toolkit.realize(stepper::kKind, two, NodeId(96));
  GtkWidget* fine = widget(fine_view);
  events.clear();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(fine), 2.5);
  // The field pads to the two decimals asked for, while the report drops the trailing zero: "2.50"
  // is shown and "2.5" reported.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(fine)), "2.50");
  EXPECT_EQ(reported("stepper:value"), (std::vector<std::string>{"2.5"}));

  // A minimum above the maximum raises the maximum; bounds that are not numbers bound nothing.
  stepper::StepperProps odd;
  odd.min = 10;
  odd.max = 3;
  odd.value = 7;
  const View inverted_view = toolkit.realize(stepper::kKind, odd, NodeId(97));
  GtkWidget* inverted = widget(inverted_view);
  // With a minimum of 10 and a maximum of 3 the maximum becomes 10. Only 10 is left in the range,
  // so the value 7 is lifted to it.
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(inverted)), 10);
  // Every ordered comparison with NaN is false, so such a bound can't take part in clamping as a
  // number would.
  odd.min = std::numeric_limits<double>::quiet_NaN();
  odd.max = std::numeric_limits<double>::quiet_NaN();
  const View open_view = toolkit.realize(stepper::kKind, odd, NodeId(98));
  GtkWidget* open_ended = widget(open_view);
  type_into(open_ended, "-12345");
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(open_ended)), -12345);
}

TEST_F(ExtensionsTest, TheComboBoxReportsItsTextAndIsAtLeast120Wide) {
  combobox::ComboProps p;
  p.items = {"Work", "Home"};
  p.text = "Wo";
  const View view = toolkit.realize(combobox::kKind, p, NodeId(99));
  // A proposed width below 120 is raised to it and a larger one is taken as it is: 80 gives 120,
  // 300 stays 300.
  EXPECT_EQ(toolkit.measure(view, combobox::kKind, {80.0, std::nullopt}).width, 120);
  EXPECT_EQ(toolkit.measure(view, combobox::kKind, {300.0, std::nullopt}).width, 300);
  EXPECT_GE(toolkit.measure(view, combobox::kKind, {}).height, 22);
  GtkWidget* entry = combo_entry(widget(view));
  // One report per change, with the text it ends with.
  gtk_editable_set_text(GTK_EDITABLE(entry), "Work");
  // Replacing the text of an entry is a deletion and then an insertion, and GTK can signal a
  // change for each. The wait allows for a report that comes after the call has returned.
  ASSERT_TRUE(pump_until([&] { return events.size() == 1; }));
  // Row 1 is "Home". Choosing it puts its text into the entry, so it is reported as TextChanged
  // just like typing.
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget(view)), 1);
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  // One more run of the loop lets a surplus report arrive before the exact list is compared.
  pump();
  EXPECT_EQ(events, (decltype(events){{NodeId(99), ev::TextChanged{"Work"}},
                                      {NodeId(99), ev::TextChanged{"Home"}}}));
  events.clear();
  toolkit.update(view, combobox::kKind, combobox::ComboPatch(combobox::ComboPatch::Text{"Gym"}),
                 std::nullopt);
  toolkit.update(view, combobox::kKind,
                 combobox::ComboPatch(combobox::ComboPatch::Items{{"A", "B", "C"}}), std::nullopt);
  // Reports may come late, so silence proves something only after the loop has run.
  pump();
  EXPECT_TRUE(events.empty());
  // The text is free and not tied to the list: new items leave "Gym" in place although it is none
  // of A, B and C.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Gym");
}

TEST_F(ExtensionsTest, TheColorWellReportsChosenColorsAsFourNumbers) {
  colorpicker::ColorProps p;
  p.title = "Tag colour";
  p.color = {1, 0.5, 0, 1};
  p.alpha = true;
  const View view = toolkit.realize(colorpicker::kKind, p, NodeId(101));
  GtkWidget* well = widget(view);
  ASSERT_TRUE(GTK_IS_COLOR_BUTTON(well)) << G_OBJECT_TYPE_NAME(well);
  // GtkColorButton and the GtkColorChooser interface are deprecated in GTK 4; the guards cover the
  // whole stretch that uses them.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_TRUE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(well)));
  EXPECT_STREQ(gtk_color_button_get_title(GTK_COLOR_BUTTON(well)), "Tag colour");
  // 1, 0.5 and 0 are exact in single precision, so they can be compared with `gdk_rgba_equal`,
  // which allows no tolerance.
  const GdkRGBA orange{1, 0.5, 0, 1};
  GdkRGBA shown;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(well), &shown);
  EXPECT_TRUE(gdk_rgba_equal(&shown, &orange));
  // GTK emits this signal when the user picks a colour, not when code sets one, so the test has to
  // emit it by hand. Here it reports the initial colour.
  g_signal_emit_by_name(well, "color-set");
  // The button holds single-precision components; they are reported as the decimals they name.
  const GdkRGBA chosen{0.1F, 0.2F, 0.3F, 0.4F};
  // 0.1F widened to double is about 0.1000000015, yet the report must say 0.1. The numbers come in
  // the order red, green, blue, alpha.
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(well), &chosen);
  g_signal_emit_by_name(well, "color-set");
  EXPECT_EQ(reported("colorpicker:value"),
            (std::vector<std::string>{"1 0.5 0 1", "0.1 0.2 0.3 0.4"}));
  events.clear();
  toolkit.update(view, colorpicker::kKind, colorpicker::ColorPatch{{0, 0, 1, 1}}, std::nullopt);
  EXPECT_TRUE(events.empty());
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(well), &shown);
  const GdkRGBA blue{0, 0, 1, 1};
  EXPECT_TRUE(gdk_rgba_equal(&shown, &blue));
  G_GNUC_END_IGNORE_DEPRECATIONS
  const vesk_geometry::Size size = toolkit.measure(view, colorpicker::kKind, {});
  EXPECT_GE(size.width, 44);
  EXPECT_GE(size.height, 24);
}

TEST_F(ExtensionsTest, TheSearchFieldReportsEditsButNotPatches) {
  searchfield::SearchProps p;
  p.text = "mi";
  p.placeholder = "Search tasks";
  const View view = toolkit.realize(searchfield::kKind, p, NodeId(102));
  GtkWidget* field = widget(view);
  ASSERT_TRUE(GTK_IS_SEARCH_ENTRY(field)) << G_OBJECT_TYPE_NAME(field);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "mi");
  // `g_object_get` returns a copy of the string, which the caller frees.
  gchar* placeholder = nullptr;
  g_object_get(field, "placeholder-text", &placeholder, nullptr);
  EXPECT_STREQ(placeholder, "Search tasks");
  g_free(placeholder);
  EXPECT_EQ(toolkit.measure(view, searchfield::kKind, {80.0, std::nullopt}).width, 120);
  // Replacing the whole text reports only the text it ends with, once.
  gtk_editable_set_text(GTK_EDITABLE(field), "milk");
  // Waits for the first report only; the pump after it brings in a second one, if there is one,
  // before the comparison.
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  pump();
  EXPECT_EQ(events, (decltype(events){{NodeId(102), ev::TextChanged{"milk"}}}));
  events.clear();
  // Patches, of either record and whether or not they change the text, report nothing.
  toolkit.update(view, searchfield::kKind, searchfield::SearchTextPatch{"milk"}, std::nullopt);
  toolkit.update(view, searchfield::kKind, searchfield::SearchTextPatch{"bread"}, std::nullopt);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "bread");
  toolkit.update(view, searchfield::kKind, props::SearchPatch(props::SearchPatch::Text{"eggs"}),
                 std::nullopt);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "eggs");
  // A combo box patch is no record of the search field, so it is ignored and "eggs" stays.
  toolkit.update(view, searchfield::kKind, combobox::ComboPatch(combobox::ComboPatch::Text{"x"}),
                 std::nullopt);
  pump();
  EXPECT_TRUE(events.empty());
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "eggs");
}

TEST_F(ExtensionsTest, OnePullPastTheTopReportsOneRefresh) {
  const View content = open();
  const View scroll = toolkit.realize("vesk.scroll", props::ScrollProps{}, NodeId(100));
  toolkit.insert(content, scroll, 0);
  toolkit.set_frame(scroll, {{0, 0}, {200, 200}}, std::nullopt);
  // Content 1000 high in a frame 200 high leaves a scroll range of 0 to 800. Without it the move
  // to 50 below would be clamped to 0 and the view would never leave the top.
  toolkit.set_scroll_content(scroll, 200, 1000);
  toolkit.attach_refresh(scroll, NodeId(100));
  GtkWidget* w = widget(scroll);
  // The adjustment gets its range when the widget is laid out, so the view has to be on screen
  // before it can be scrolled.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w); }));
  pump();
  // Two overshoots with no scrolling between them count as one pull, so the second adds no report.
  // The one at the bottom edge is not a refresh at all.
  g_signal_emit_by_name(w, "edge-overshot", GTK_POS_TOP);
  g_signal_emit_by_name(w, "edge-overshot", GTK_POS_TOP);
  g_signal_emit_by_name(w, "edge-overshot", GTK_POS_BOTTOM);
  EXPECT_EQ(reported("pullrefresh:begin"), (std::vector<std::string>{""}));
  // Scrolled away from the top, the next pull reports again.
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w)), 50);
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w)), 0);
  g_signal_emit_by_name(w, "edge-overshot", GTK_POS_TOP);
  // One report for each pull. Scrolling back to 0 adds none by itself, or there would be three.
  EXPECT_EQ(reported("pullrefresh:begin").size(), 2u);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
