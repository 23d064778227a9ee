// Pickers: the pop-up's sections and choices, option refills in each presentation, what
// automation reads.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app_support.hpp"
#include "pickers_internal.hpp"
#include "support.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;
using props::PickerStyle;

// Builds pickers in the menu, segmented and radio styles, changes them by patches as the framework
// would, and compares the GTK widgets, the state automation reads and the events sent. A choice
// made through choose_picker_option must come back as a Selected event with the option's index,
// while patches must stay silent. The helpers realize pickers under node 70, the node whose events
// the tests read. A picker is realized outside any window, so tests that need a real layout insert
// it and set its frame first.
class PickersTest : public ShownWindowTest {
 protected:
  // The selected index is passed on unchecked, so a test can start from one past the end, such as
  // 5 with three options.
  View picker(std::vector<std::string> options, std::uint64_t selected, PickerStyle style,
              std::vector<std::uint64_t> separators = {}) {
    props::PickerProps p;
    p.options = std::move(options);
    p.selected = selected;
    p.style = style;
    p.separators = std::move(separators);
    return toolkit.realize("vesk.picker", p, NodeId(70));
  }

  // A patch carries one changed property, so the order of calls matters: Selected{3} followed by
  // two Options makes the refill deal with an index that no longer fits.
  void patch(const View& view, props::PickerPatch patch) {
    toolkit.update(view, "vesk.picker", patch, std::nullopt);
  }

  // Searches depth first, the widget itself included, and gives null when there is no label. Tests
  // look the title up again after a change instead of keeping the old pointer.
  static GtkWidget* find_label(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (GtkWidget* label = find_label(child)) return label;
    }
    return nullptr;
  }

  // A snapshot of the direct children in order; take it again after a refill, which may add or
  // remove buttons.
  static std::vector<GtkWidget*> children(GtkWidget* box) {
    std::vector<GtkWidget*> list;
    for (GtkWidget* child = gtk_widget_get_first_child(box); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      list.push_back(child);
    }
    return list;
  }
};

// The pop-up is made when the picker first opens, from the items of the time; once made, new
// items reach it at once.
TEST_F(PickersTest, APopUpIsMadeAtTheFirstOpeningWithTheCurrentItems) {
  const View content = open();
  const View view = picker({"A", "B"}, 0, PickerStyle::Menu);
  toolkit.insert(content, view, 0);
  toolkit.set_frame(view, {{10, 10}, {120, 30}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(widget(view)); }));
  auto* button = GTK_MENU_BUTTON(widget(view));
  EXPECT_EQ(gtk_menu_button_get_popover(button), nullptr);
  // GTK makes a menu button with nothing to pop up insensitive, which would keep the user from
  // ever opening this one, so the picker has to stay sensitive before its menu exists.
  EXPECT_TRUE(gtk_widget_is_sensitive(widget(view)));
  patch(view, props::PickerPatch::Options{{"X", "Y", "Z"}});
  EXPECT_EQ(gtk_menu_button_get_popover(button), nullptr);
  gtk_menu_button_popup(button);
  ASSERT_NE(gtk_menu_button_get_popover(button), nullptr);
  EXPECT_EQ(gtk_menu_button_get_menu_model(button), picker_menu(widget(view)));
  // Three entries show that the menu was built from X, Y, Z and not from the two options given at
  // the start.
  EXPECT_EQ(outline(gtk_menu_button_get_menu_model(button)).size(), 3u);
  // The pop-up is open during this refill. The button must keep showing the picker's own model,
  // with indexes counted from 0 again.
  patch(view, props::PickerPatch::Options{{"P"}});
  EXPECT_EQ(gtk_menu_button_get_menu_model(button), picker_menu(widget(view)));
  EXPECT_EQ(outline(gtk_menu_button_get_menu_model(button)),
            (std::vector<std::string>{"P | picker.choose | uint64 0 | "}));
  gtk_menu_button_popdown(button);
}

// A pop-up picker given less than its title's width (as a labelled row gives it beside a wide
// label column) stays inside its frame, its title cut with an ellipsis, and shows it whole again
// when given room.
TEST_F(PickersTest, APopUpPickerNarrowerThanItsTitleCutsTheTitleInsideItsFrame) {
  const View content = open();
  const View view = picker({"Groceries for the weekend", "Inbox"}, 0, PickerStyle::Menu);
  toolkit.insert(content, view, 0);
  const vesk_geometry::Size natural = toolkit.measure(view, "vesk.picker", {});
  // A precondition: unless the whole title needs clearly more than 80 points, the narrow frame
  // below would cut nothing.
  ASSERT_GT(natural.width, 120);
  toolkit.set_frame(view, {{10, 10}, {80, natural.height}}, std::nullopt);
  GtkWidget* button = widget(view);
  GtkWidget* title = nullptr;
  ASSERT_TRUE(pump_until([&] {
    title = find_label(button);
    return gtk_widget_get_mapped(button) && title != nullptr && gtk_widget_get_width(button) == 80;
  }));
  int least = 0, wanted = 0;
  // GTK does not allocate a widget less than its minimum width, so the minimum itself has to fit
  // into 80, not just the width seen now.
  gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, &least, &wanted, nullptr, nullptr);
  EXPECT_LE(least, 80) << "GTK draws the button past the 80 points it is given";
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(title, button, &bounds));
  // The half point allows for rounding.
  EXPECT_LE(bounds.origin.x + bounds.size.width, 80.5);
  EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(title))));
  // A new choice keeps the rule; with room the title shows whole.
  patch(view, props::PickerPatch::Selected{1});
  toolkit.set_frame(view, {{10, 10}, {natural.width, natural.height}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] {
    title = find_label(button);
    return title != nullptr && gtk_widget_get_width(button) == static_cast<int>(natural.width);
  }));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Inbox");
  EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(title))));
}

TEST_F(PickersTest, APopUpSplitsSectionsAtSeparatorsAndReportsTheChoice) {
  // A separator index names the option it stands before: 2 puts the break between B and C, while 0
  // has nothing above it and adds no empty section.
  const View view = picker({"A", "B", "C", "D"}, 0, PickerStyle::Menu, {0, 2});
  EXPECT_EQ(outline(picker_menu(widget(view))),
            (std::vector<std::string>{
                "A | picker.choose | uint64 0 | ", "B | picker.choose | uint64 1 | ", "--",
                "C | picker.choose | uint64 2 | ", "D | picker.choose | uint64 3 | "}));
  EXPECT_EQ(toolkit.read_native(view).text, "A");
  choose_picker_option(widget(view), 2);
  EXPECT_EQ(events_for(70), (std::vector<vesk_spec::Event>{ev::Selected{2}}));
  EXPECT_EQ(toolkit.read_native(view).text, "C");
  // Two titles with option 3 selected: option 1; the framework's changes report nothing.
  events.clear();
  patch(view, props::PickerPatch::Selected{3});
  patch(view, props::PickerPatch::Options{{"X", "Y"}});
  EXPECT_EQ(toolkit.read_native(view).text, "Y");
  // An index past the end is not moved to the last option as the refill above did; the picker then
  // reads as having no choice.
  patch(view, props::PickerPatch::Selected{7});
  EXPECT_FALSE(toolkit.read_native(view).text.has_value());
  patch(view, props::PickerPatch::Enabled{false});
  EXPECT_FALSE(toolkit.read_native(view).enabled);
  // None of the four patches since the record was cleared may look like a choice by the user.
  EXPECT_TRUE(events.empty());
  // An empty pop-up still measures at least 60 × 22.
  const View empty = picker({}, 0, PickerStyle::Menu);
  const vesk_geometry::Size size = toolkit.measure(empty, "vesk.picker", {});
  EXPECT_GE(size.width, 60);
  EXPECT_GE(size.height, 22);
}

TEST_F(PickersTest, ASegmentedPickerSelectsNothingOutOfRangeThenItsFirstAfterARefill) {
  const View view = picker({"A", "B", "C"}, 5, PickerStyle::Segmented);
  GtkWidget* box = widget(view);
  EXPECT_TRUE(gtk_widget_has_css_class(box, "linked"));
  EXPECT_FALSE(toolkit.read_native(view).text.has_value());
  // With nothing selected, the refill settles on the first option, X. The old index 5 is not cut
  // down to the last one, as the pop-up does with 3.
  patch(view, props::PickerPatch::Options{{"X", "Y"}});
  EXPECT_EQ(children(box).size(), 2u);
  EXPECT_EQ(toolkit.read_native(view).text, "X");
  EXPECT_TRUE(events.empty());
  choose_picker_option(box, 1);
  EXPECT_EQ(events_for(70), (std::vector<vesk_spec::Event>{ev::Selected{1}}));
}

TEST_F(PickersTest, RadioButtonsGrowLikeTheFirstAndShrink) {
  const View view = picker({"A", "B", "C"}, 1, PickerStyle::Radio);
  GtkWidget* box = widget(view);
  EXPECT_EQ(toolkit.read_native(view).text, "B");
  // Disabled before the refill, so that the two buttons added by it have to take over the disabled
  // state.
  patch(view, props::PickerPatch::Enabled{false});
  EXPECT_FALSE(toolkit.read_native(view).enabled);
  patch(view, props::PickerPatch::Options{{"1", "2", "3", "4", "5"}});
  const auto buttons = children(box);
  ASSERT_EQ(buttons.size(), 5u);
  // This reads the button's own flag, not the state inherited from its parents, so disabling just
  // the box would fail here.
  for (GtkWidget* button : buttons) EXPECT_FALSE(gtk_widget_get_sensitive(button));
  // Option 1 stays selected through the refill, now under the title "2".
  EXPECT_EQ(toolkit.read_native(view).text, "2");
  patch(view, props::PickerPatch::Enabled{true});
  // Index 4 is one of the added buttons, so the event shows that it reports choices like those
  // made at the start.
  choose_picker_option(box, 4);
  EXPECT_EQ(events_for(70), (std::vector<vesk_spec::Event>{ev::Selected{4}}));
  patch(view, props::PickerPatch::Options{{"only"}});
  EXPECT_EQ(children(box).size(), 1u);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
