// Text fields and sliders driven through the X server: Return submits without a focus change,
// leaving a field reports the focus loss and drops its key claims, arrows reach only marked
// nodes; a dragged slider settles once at the release, a key step settles every time.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "field_history_internal.hpp"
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

// The back end's history of a single-line text, driven by random edits (typing one character at
// a time, pastes, typing over a selection, Backspace and Delete runs, deletions of ranges, undos
// and redos in between, text the program sets): every undo and redo lands on a text the field
// showed, undoing everything gives back the text the program set last and redoing everything
// the text the edits made. Seeded; the seed is printed on failure.
TEST_F(TextFieldsTest, AFieldsHistoryOnlyEverLandsOnTextsItShowed) {
  const unsigned first_seed = std::random_device{}();
  const char* pieces[] = {"a", "b", " ", "\u00e9", "\U0001F600", "xy", "hello world", "\u05d0"};
  int undone = 0;  // steps undone over all rounds
  for (unsigned round = 0; round < 60; ++round) {
    const unsigned seed = first_seed + round;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto below = [&](int n) { return n <= 0 ? 0 : static_cast<int>(random() % n); };
    GtkWidget* text = GTK_WIDGET(g_object_ref_sink(gtk_text_new()));
    field_history::attach(text);
    GtkEditable* editable = GTK_EDITABLE(text);
    const auto shown = [&] { return std::string(gtk_editable_get_text(editable)); };
    const auto length = [&] {
      return static_cast<int>(g_utf8_strlen(gtk_editable_get_text(editable), -1));
    };
    field_history::set_text_afresh(text, "start");
    std::string base = shown();
    std::set<std::string> seen = {base};
    for (int op = 0; op < 80; ++op) {
      switch (below(9)) {
        case 0:
        case 1: {  // typing one character, or a paste, at the caret
          const int at = below(length() + 1);
          gtk_editable_set_position(editable, at);
          int position = at;
          const char* piece = pieces[below(std::size(pieces))];
          gtk_editable_insert_text(editable, piece, -1, &position);
          break;
        }
        case 2: {  // typing over a selection
          const int a = below(length() + 1), b = below(length() + 1);
          if (a == b) break;
          gtk_editable_select_region(editable, std::min(a, b), std::max(a, b));
          gtk_editable_delete_selection(editable);
          int position = std::min(a, b);
          gtk_editable_insert_text(editable, pieces[below(std::size(pieces))], -1, &position);
          break;
        }
        case 3: {  // Backspace, or Delete, at the caret
          const int at = below(length() + 1);
          gtk_editable_set_position(editable, at);
          if (below(2) == 0 && at > 0) {
            gtk_editable_delete_text(editable, at - 1, at);
          } else if (at < length()) {
            gtk_editable_delete_text(editable, at, at + 1);
          }
          break;
        }
        case 4: {  // a range deleted
          const int a = below(length() + 1), b = below(length() + 1);
          gtk_editable_delete_text(editable, std::min(a, b), std::max(a, b));
          break;
        }
        case 5:
        case 6:
          field_history::undo(text);
          break;
        case 7:
          field_history::redo(text);
          break;
        case 8:
          if (below(8) == 0) {
            field_history::set_text_afresh(text, below(2) == 0 ? "" : "set by the program");
            base = shown();
            EXPECT_FALSE(field_history::can_undo(text));
            EXPECT_FALSE(field_history::can_redo(text));
          }
          break;
      }
      seen.insert(shown());
      // Most edits are input events of their own; some run together as one.
      if (below(4) != 0) pump();
    }
    for (int i = 0; i < 1000 && field_history::can_redo(text); ++i) field_history::redo(text);
    const std::string made = shown();
    int steps = 0;
    while (field_history::can_undo(text) && steps < 1000) {
      ASSERT_TRUE(field_history::undo(text));
      EXPECT_TRUE(seen.contains(shown())) << "undo showed \"" << shown() << "\"";
      ++steps;
    }
    EXPECT_EQ(shown(), base) << "everything undone";
    EXPECT_FALSE(field_history::undo(text)) << "an undo with nothing to undo";
    undone += steps;
    while (field_history::can_redo(text) && steps > 0) {
      ASSERT_TRUE(field_history::redo(text));
      EXPECT_TRUE(seen.contains(shown())) << "redo showed \"" << shown() << "\"";
      --steps;
    }
    EXPECT_EQ(shown(), made) << "everything redone";
    EXPECT_FALSE(field_history::can_redo(text));
    EXPECT_EQ(steps, 0);
    g_object_unref(text);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(undone, 200) << "the edits made hardly any steps";

  // A hidden text (a password) keeps no history, as GTK's keeps none.
  GtkWidget* secret = GTK_WIDGET(g_object_ref_sink(gtk_text_new()));
  field_history::attach(secret);
  gtk_text_set_visibility(GTK_TEXT(secret), FALSE);
  int position = 0;
  gtk_editable_insert_text(GTK_EDITABLE(secret), "hunter2", -1, &position);
  EXPECT_FALSE(field_history::can_undo(secret));
  g_object_unref(secret);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
