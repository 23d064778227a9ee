// Text fields and sliders driven through the X server: Return submits without a focus change,
// leaving a field reports the focus loss and drops its key claims, arrows reach only marked
// nodes; a dragged slider settles once at the release, a key step settles every time.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support.hpp"
#include "vesk_spec/input_traits.hpp"
#include "vesk_spec/keys.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;

class TextFieldsTest : public ShownWindowTest {
 protected:
  View place(std::string_view kind, const vesk_spec::AnyRecord& record, std::uint64_t node,
             vesk_geometry::Rect frame) {
    View view = toolkit.realize(kind, record, NodeId(node));
    toolkit.insert(content, view, 0);
    toolkit.set_frame(view, frame, std::nullopt);
    return view;
  }

  void laid_out(const View& view, int width) {
    // The allocation includes the theme's padding and border.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_width(widget(view)) == width; }))
        << gtk_widget_get_allocated_width(widget(view));
    pump();
  }

  // Keys go to the window under the pointer when no window manager sets the focus.
  void pointer_over(const View& view) {
    const auto at = testing::root_point(widget(view), 5, 5);
    ASSERT_TRUE(at.has_value());
    testing::move_pointer(at->first, at->second);
    pump_past(20);
  }

  void press(unsigned keysym) {
    testing::key(keysym, true);
    testing::key(keysym, false);
  }

  static void pump_past(unsigned ms) {
    bool fired = false;
    g_timeout_add_full(
        G_PRIORITY_LOW, ms,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &fired, nullptr);
    ASSERT_TRUE(pump_until([&] { return fired; }));
  }

  void SetUp() override {
    ShownWindowTest::SetUp();
    content = open();
  }

  View content;
};

TEST_F(TextFieldsTest, ReturnSubmitsOnceAndTabbingOutReportsTheFocusLossAndDropsClaims) {
  props::TextFieldProps p;
  const View first = place("vesk.text_field", p, 51, {{0, 0}, {160, 30}});
  const View second = place("vesk.text_field", p, 52, {{0, 40}, {160, 30}});
  laid_out(second, 160);
  pointer_over(first);
  toolkit.focus(first, NodeId(51), true);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::FocusChanged>(51) == 1; }));
  EXPECT_EQ(events_for(51).back(), vesk_spec::Event(ev::FocusChanged{true}));
  events.clear();

  press(XK_Return);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Submitted>(51) == 1; }));
  pump_past(30);
  EXPECT_EQ(events_for(51), (std::vector<vesk_spec::Event>{ev::Submitted{}}));

  // A claimed arrow of a marked node, then Tab: the focus loss drops the claim, so the arrow's
  // release is not reported.
  vesk_spec::keys::mark(NodeId(51));
  events.clear();
  testing::key(XK_Down, true);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Key>(51) == 1; }));
  press(XK_Tab);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::FocusChanged>(52) == 1; }));
  testing::key(XK_Down, false);
  pump_past(30);
  const auto seen = events_for(51);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<ev::Key>(seen[0]).event.key.name(), "ArrowDown");
  EXPECT_EQ(std::get<ev::Key>(seen[0]).event.phase, vesk_spec::KeyPhase::Down);
  EXPECT_EQ(seen[1], vesk_spec::Event(ev::FocusChanged{false}));
  EXPECT_EQ(events_for(52), (std::vector<vesk_spec::Event>{ev::FocusChanged{true}}));
  vesk_spec::keys::forget(NodeId(51));
}

TEST_F(TextFieldsTest, AnUnmarkedFieldLeavesArrowsAndEscapeToGtk) {
  props::TextFieldProps p;
  p.text = "abc";
  const View field = place("vesk.text_field", p, 53, {{0, 0}, {160, 30}});
  const View below = place("vesk.text_field", p, 56, {{0, 40}, {160, 30}});
  laid_out(below, 160);
  pointer_over(field);
  toolkit.focus(field, NodeId(53), true);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::FocusChanged>(53) == 1; }));
  events.clear();
  press(XK_Escape);
  press(XK_Down);  // GTK's own key navigation moves the focus to the field below
  ASSERT_TRUE(pump_until([&] { return count_for<ev::FocusChanged>(56) == 1; }));
  EXPECT_EQ(count_for<ev::Key>(53), 0u);
  // Marked: the arrow is the node's and GTK does not see it.
  vesk_spec::keys::mark(NodeId(56));
  events.clear();
  press(XK_Up);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::Key>(56) >= 1; }));
  EXPECT_EQ(std::get<ev::Key>(events_for(56).front()).event.key.name(), "ArrowUp");
  pump_past(30);
  EXPECT_EQ(count_for<ev::FocusChanged>(56), 0u);
  vesk_spec::keys::forget(NodeId(56));
}

TEST_F(TextFieldsTest, ASecureFieldReportsItsRealText) {
  props::TextFieldProps p;
  const View field = place("vesk.text_field", p, 54, {{0, 0}, {160, 30}});
  vesk_spec::InputTraits traits;
  traits.secure = true;
  toolkit.set_input_traits(field, traits);
  laid_out(field, 160);
  pointer_over(field);
  toolkit.focus(field, NodeId(54), true);
  pump_past(20);
  events.clear();
  press(XK_x);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::TextChanged>(54) == 1; }));
  for (const auto& event : events_for(54)) {
    if (const auto* text = std::get_if<ev::TextChanged>(&event)) {
      EXPECT_EQ(text->text, "x");
    }
  }
}

// Text the framework sets while the field is being edited (a refused key taken back out, an edit
// from elsewhere) leaves the caret where typing goes on, and the window's Select All (Ctrl+A,
// which runs the focused text's own select-all action) selects all of the new text.
TEST_F(TextFieldsTest, TextSetWhileEditingKeepsTheCaretAndSelectAll) {
  const TextReplacement cases[] = {
      {"abcy", 4, "abc", 3},               // a key at the end refused
      {"abXcd", 3, "abcd", 2},             // a key in the middle refused
      {"yabc", 1, "abc", 0},               // a key at the start refused
      {"h\u00e9llo", 2, "w\u00f6rld", 5},  // all replaced
      {"one", 3, "", 0},                   // emptied
  };
  props::TextFieldProps p;
  const View field = place("vesk.text_field", p, 57, {{0, 0}, {200, 30}});
  laid_out(field, 200);
  pointer_over(field);
  toolkit.focus(field, NodeId(57), true);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::FocusChanged>(57) == 1; }));
  GtkEditable* editable = GTK_EDITABLE(widget(field));
  for (const TextReplacement& c : cases) {
    SCOPED_TRACE(c.before);
    gtk_editable_set_text(editable, c.before);
    gtk_editable_set_position(editable, c.caret);
    toolkit.update(field, "vesk.text_field",
                   props::TextFieldPatch(props::TextFieldPatch::Text{c.after, false}),
                   std::nullopt);
    pump();
    EXPECT_STREQ(gtk_editable_get_text(editable), c.after);
    EXPECT_EQ(gtk_editable_get_position(editable), c.expected);
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(widget(field)));
    ASSERT_NE(focus, nullptr);
    gtk_widget_activate_action(focus, "selection.select-all", nullptr);
    const int length = static_cast<int>(g_utf8_strlen(c.after, -1));
    int start = -1, end = -1;
    EXPECT_TRUE(pump_until([&] {
                  gtk_editable_get_selection_bounds(editable, &start, &end);
                  return start == 0 && end == length;
                }) ||
                length == 0)
        << start << ".." << end;
  }
}

TEST_F(TextFieldsTest, ADraggedSliderSettlesOnceAtTheReleaseAndKeyStepsSettleEachTime) {
  props::SliderProps p;
  p.min = 0;
  p.max = 100;
  p.value = 0;
  const View slider = place("vesk.slider", p, 55, {{10, 10}, {200, 30}});
  laid_out(slider, 200);
  GtkWidget* w = widget(slider);
  const auto start = testing::root_point(w, 4, 15);
  ASSERT_TRUE(start.has_value());
  testing::move_pointer(start->first, start->second);
  pump_past(20);
  events.clear();
  testing::button(1, true);
  pump_past(20);
  for (int x = 30; x <= 150; x += 40) {
    testing::move_pointer(start->first + x, start->second);
    pump_past(20);
  }
  const std::size_t changes_before_release = count_for<ev::ValueChanged>(55);
  EXPECT_GE(changes_before_release, 2u);
  EXPECT_EQ(count_for<ev::ValueCommitted>(55), 0u);
  testing::button(1, false);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::ValueCommitted>(55) == 1; }));
  pump_past(30);
  EXPECT_EQ(count_for<ev::ValueCommitted>(55), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::ValueCommitted>(events_for(55).back()));
  const double released = gtk_range_get_value(GTK_RANGE(w));
  EXPECT_EQ(std::get<ev::ValueCommitted>(events_for(55).back()).value, released);

  // Keyboard steps: each press sends both.
  gtk_widget_grab_focus(w);
  pump_past(20);
  events.clear();
  press(XK_Left);
  press(XK_Left);
  ASSERT_TRUE(pump_until([&] { return count_for<ev::ValueCommitted>(55) == 2; }));
  const auto seen = events_for(55);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<ev::ValueChanged>(seen[0]));
  EXPECT_TRUE(std::holds_alternative<ev::ValueCommitted>(seen[1]));
  EXPECT_TRUE(std::holds_alternative<ev::ValueChanged>(seen[2]));
  EXPECT_TRUE(std::holds_alternative<ev::ValueCommitted>(seen[3]));
  // A change the framework makes settles nothing.
  events.clear();
  toolkit.update(slider, "vesk.slider", props::SliderPatch(props::SliderPatch::Value{50}),
                 std::nullopt);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace vesk_toolkit_gtk
