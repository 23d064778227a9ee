// Text areas: they grow between their line limits, keep the caret under text set while editing,
// report edits and submit on Return, lay out only the lines an edit touches, and follow the caret
// inside a scroll view.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "scroll_internal.hpp"
#include "support.hpp"
#include "text_area_internal.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;

class TextAreaTest : public ShownWindowTest {};

TEST_F(TextAreaTest, GrowsBetweenItsLineLimitsAndMeasuresItsWidth) {
  props::TextAreaProps p;
  p.text = "one line";
  p.min_lines = 3;
  const View area = toolkit.realize("vesk.text_area", p, NodeId(80));
  const double line = text_area_line_height(widget(area));
  ASSERT_GT(line, 0);
  EXPECT_EQ(toolkit.measure(area, "vesk.text_area", {400.0, std::nullopt}),
            (vesk_geometry::Size{400, std::ceil(3 * line + 12)}));
  EXPECT_EQ(toolkit.measure(area, "vesk.text_area", {80.0, std::nullopt}).width, 120);
  EXPECT_EQ(toolkit.measure(area, "vesk.text_area", {}).width, 300);
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "line\n";
  fifty += "end";
  toolkit.update(area, "vesk.text_area", props::TextAreaPatch(props::TextAreaPatch::Text{fifty}),
                 std::nullopt);
  EXPECT_GT(toolkit.measure(area, "vesk.text_area", {400.0, std::nullopt}).height, 40 * line);

  p.text = fifty;
  p.max_lines = 5;
  const View capped = toolkit.realize("vesk.text_area", p, NodeId(81));
  EXPECT_EQ(toolkit.measure(capped, "vesk.text_area", {400.0, std::nullopt}).height,
            std::ceil(5 * line + 12));
  // A maximum below the minimum is raised to it.
  p.min_lines = 4;
  p.max_lines = 2;
  const View inverted = toolkit.realize("vesk.text_area", p, NodeId(82));
  EXPECT_EQ(toolkit.measure(inverted, "vesk.text_area", {400.0, std::nullopt}).height,
            std::ceil(4 * line + 12));
}

// Text the framework sets while the area is being edited (a refused key taken back out) leaves
// the caret where typing goes on, and the window's Select All (the text view's own action)
// selects all of the new text.
TEST_F(TextAreaTest, TextSetWhileEditingKeepsTheCaretAndSelectAll) {
  const TextReplacement cases[] = {
      {"one\ntwoy", 8, "one\ntwo", 7},  // a key at the end refused
      {"abXcd", 3, "abcd", 2},          // a key in the middle refused
      {"yabc", 1, "abc", 0},            // a key at the start refused
  };
  const View content = open();
  props::TextAreaProps p;
  const View area = toolkit.realize("vesk.text_area", p, NodeId(84));
  toolkit.insert(content, area, 0);
  toolkit.set_frame(area, {{0, 0}, {300, 100}}, std::nullopt);
  GtkWidget* text_view = text_area_view(widget(area));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(text_view); }));
  gtk_widget_grab_focus(text_view);
  ASSERT_TRUE(
      pump_until([&] { return gtk_root_get_focus(gtk_widget_get_root(text_view)) == text_view; }));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  for (const TextReplacement& c : cases) {
    SCOPED_TRACE(c.before);
    gtk_text_buffer_set_text(buffer, c.before, -1);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, c.caret);
    gtk_text_buffer_place_cursor(buffer, &at);
    toolkit.update(area, "vesk.text_area",
                   props::TextAreaPatch(props::TextAreaPatch::Text{c.after}), std::nullopt);
    pump();
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    EXPECT_EQ(gtk_text_iter_get_offset(&caret), c.expected);
    gtk_widget_activate_action(text_view, "selection.select-all", nullptr);
    GtkTextIter start, end;
    EXPECT_TRUE(pump_until([&] {
      gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
      return gtk_text_iter_is_start(&start) && gtk_text_iter_is_end(&end);
    }));
  }
}

TEST_F(TextAreaTest, EditsReportTheTextReturnSubmitsAndShiftReturnBreaksTheLine) {
  const View content = open();
  props::TextAreaProps p;
  p.placeholder = "Notes";
  p.submit_on_return = true;
  const View area = toolkit.realize("vesk.text_area", p, NodeId(83));
  toolkit.insert(content, area, 0);
  toolkit.set_frame(area, {{0, 0}, {300, 100}}, std::nullopt);
  GtkWidget* text_view = text_area_view(widget(area));
  GtkWidget* placeholder = text_area_placeholder(widget(area));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(text_view); }));
  EXPECT_TRUE(gtk_widget_get_visible(placeholder));
  const auto at = testing::root_point(text_view, 20, 20);
  ASSERT_TRUE(at.has_value());
  // Keys go to the window under the pointer when no window manager sets the focus.
  testing::move_pointer(at->first, at->second);
  gtk_widget_grab_focus(text_view);
  ASSERT_TRUE(
      pump_until([&] { return gtk_root_get_focus(gtk_widget_get_root(text_view)) == text_view; }));
  pump();
  events.clear();
  testing::key(XK_a, true);
  testing::key(XK_a, false);
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  EXPECT_FALSE(gtk_widget_get_visible(placeholder));
  testing::key(XK_Return, true);
  testing::key(XK_Return, false);
  testing::key(XK_Shift_L, true);
  testing::key(XK_Return, true);
  testing::key(XK_Return, false);
  testing::key(XK_Shift_L, false);
  // The edits' reports only: the pointer resting over the area may report too, at any time.
  std::vector<vesk_spec::Event> seen;
  const auto edits = [&] {
    seen.clear();
    for (const auto& [node, event] : events) {
      if (node == NodeId(83) && (std::holds_alternative<ev::TextChanged>(event) ||
                                 std::holds_alternative<ev::Submitted>(event))) {
        seen.push_back(event);
      }
    }
    return seen.size() >= 3;
  };
  ASSERT_TRUE(pump_until(edits));
  EXPECT_EQ(seen, (std::vector<vesk_spec::Event>{ev::TextChanged{"a"}, ev::Submitted{},
                                                 ev::TextChanged{"a\n"}}));
  // A patch equal to the text changes nothing; another one reports no edit (only, at most, the
  // height its text wants).
  events.clear();
  toolkit.update(area, "vesk.text_area", props::TextAreaPatch(props::TextAreaPatch::Text{"a\n"}),
                 std::nullopt);
  EXPECT_TRUE(events.empty());
  toolkit.update(area, "vesk.text_area", props::TextAreaPatch(props::TextAreaPatch::Text{""}),
                 std::nullopt);
  edits();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(gtk_widget_get_visible(placeholder));
  // Right to left turns the text and the placeholder.
  toolkit.set_layout_direction(area, "vesk.text_area", vesk_geometry::LayoutDirection::RightToLeft);
  EXPECT_EQ(gtk_widget_get_direction(text_view), GTK_TEXT_DIR_RTL);
  EXPECT_EQ(gtk_widget_get_direction(placeholder), GTK_TEXT_DIR_RTL);
}

// Typing changes no props: the area tells its node when the lines typed want another height,
// once per height, so that the layout measures it again while the text is typed; text set from
// outside asks for its height too.
TEST_F(TextAreaTest, TypedOrSetLinesReportTheHeightTheyWant) {
  const View content = open();
  props::TextAreaProps p;
  const View area = toolkit.realize("vesk.text_area", p, NodeId(84));
  toolkit.insert(content, area, 0);
  const double line = text_area_line_height(widget(area));
  const double one_line = toolkit.measure(area, "vesk.text_area", {300.0, std::nullopt}).height;
  EXPECT_LT(one_line, 2 * line + 12);
  toolkit.set_frame(area, {{0, 0}, {300, one_line}}, std::nullopt);
  GtkWidget* text_view = text_area_view(widget(area));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_height(widget(area)) == one_line; }));
  const auto at = testing::root_point(text_view, 20, 10);
  ASSERT_TRUE(at.has_value());
  testing::move_pointer(at->first, at->second);
  gtk_widget_grab_focus(text_view);
  ASSERT_TRUE(
      pump_until([&] { return gtk_root_get_focus(gtk_widget_get_root(text_view)) == text_view; }));
  pump();
  events.clear();
  const auto heights = [&] {
    std::vector<double> asked;
    for (const auto& [node, event] : events) {
      if (const auto* resized = std::get_if<ev::Resized>(&event); resized && node == NodeId(84)) {
        asked.push_back(resized->size.height);
      }
    }
    return asked;
  };
  // One line asks for nothing; each line more asks for its height.
  testing::key(XK_a, true);
  testing::key(XK_a, false);
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  pump();
  EXPECT_TRUE(heights().empty());
  for (const unsigned long key : {XK_Return, XK_b, XK_Return, XK_c}) {
    testing::key(key, true);
    testing::key(key, false);
  }
  ASSERT_TRUE(pump_until([&] { return heights().size() >= 2; })) << heights().size();
  pump();
  // Two lines more ask for two heights, each taller than the last (a height is asked for once).
  const std::vector<double> asked = heights();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_GT(asked.front(), one_line + line / 2);
  for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_GT(asked[i], asked[i - 1]) << i;
  EXPECT_EQ(asked.back(), toolkit.measure(area, "vesk.text_area", {300.0, std::nullopt}).height);
  EXPECT_GT(asked.back(), asked.front() + line / 2);

  // Six lines set from outside, with the area at the height it asked for last.
  toolkit.set_frame(area, {{0, 0}, {300, asked.back()}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_height(widget(area)) == asked.back(); }));
  events.clear();
  toolkit.update(area, "vesk.text_area",
                 props::TextAreaPatch(props::TextAreaPatch::Text{"1\n2\n3\n4\n5\n6"}),
                 std::nullopt);
  const double six = toolkit.measure(area, "vesk.text_area", {300.0, std::nullopt}).height;
  EXPECT_GT(six, asked.back() + 2 * line);
  EXPECT_EQ(heights(), std::vector<double>{six});

  // Set before the area is first laid out: it asks once it has its width.
  const View fresh = toolkit.realize("vesk.text_area", p, NodeId(85));
  toolkit.insert(content, fresh, 1);
  toolkit.set_frame(fresh, {{0, 200}, {300, one_line}}, std::nullopt);
  toolkit.update(fresh, "vesk.text_area",
                 props::TextAreaPatch(props::TextAreaPatch::Text{"1\n2\n3\n4\n5\n6"}),
                 std::nullopt);
  const auto asked_by_fresh = [&] {
    std::vector<double> asked_now;
    for (const auto& [node, event] : events) {
      if (const auto* resized = std::get_if<ev::Resized>(&event); resized && node == NodeId(85)) {
        asked_now.push_back(resized->size.height);
      }
    }
    return asked_now;
  };
  EXPECT_TRUE(pump_until([&] { return !asked_by_fresh().empty(); }));
  EXPECT_EQ(asked_by_fresh(), std::vector<double>{six});
}

// A long note is measured line by line, and an edit has only the lines it touched laid out again:
// typing, breaking and joining lines, pasting lines, deleting across lines, edits beside the
// two-character line break "\r\n" and text set anew all leave the note as tall as its whole text
// laid out at once, at each of the widths it is measured at.
TEST_F(TextAreaTest, EditsLayOutOnlyTheLinesTheyTouchAndMeasureAsTheWholeText) {
  std::string note;
  for (int i = 0; i < 80; ++i) {
    if (i % 7 != 3) note += "A line of the note, long enough to wrap at the narrower width. ";
    if (i % 5 == 0) note += "Some lines have more words, so that they wrap twice over or more. ";
    note += i == 6 ? "\r\n" : (i == 8 ? "\r" : "\n");
  }
  note += "the last line";
  props::TextAreaProps p;
  p.text = note;
  const View area = toolkit.realize("vesk.text_area", p, NodeId(86));
  GtkWidget* w = widget(area);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_area_view(w)));
  ASSERT_EQ(gtk_text_buffer_get_line_count(buffer), 81);
  const auto at = [&](int line, int offset) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, line, offset);
    return iter;
  };
  const auto line_end = [&](int line) {
    GtkTextIter iter = at(line, 0);
    if (!gtk_text_iter_ends_line(&iter)) gtk_text_iter_forward_to_line_end(&iter);
    return iter;
  };
  const auto insert = [&](GtkTextIter iter, const char* text) {
    gtk_text_buffer_insert(buffer, &iter, text, -1);
  };
  const auto erase = [&](GtkTextIter from, GtkTextIter to) {
    gtk_text_buffer_delete(buffer, &from, &to);
  };
  // Measured at the area's width and a narrower one: as tall as the text laid out at once, after
  // laying out `lines` lines at the first.
  const auto measures = [&](const char* edit, std::size_t lines) {
    SCOPED_TRACE(edit);
    for (const double width : {400.0, 220.0}) {
      const double height = toolkit.measure(area, "vesk.text_area", {width, std::nullopt}).height;
      if (width == 400.0) {
        EXPECT_EQ(text_area_lines_laid_out(w), lines);
      }
      EXPECT_EQ(height, std::ceil(text_area_height_at_once(w, width))) << width;
      EXPECT_GT(height, 81 * text_area_line_height(w)) << width;
    }
  };
  measures("first", 81);
  EXPECT_EQ(toolkit.measure(area, "vesk.text_area", {400.0, std::nullopt}).height,
            toolkit.measure(area, "vesk.text_area", {400.0, std::nullopt}).height);
  EXPECT_EQ(text_area_lines_laid_out(w), 0u) << "measured again without an edit";

  // Beside the break of line 6 ("\r\n"): a letter typed between "\r" and "\n" (GTK keeps it
  // on the line, which Pango lays out as two), and taken out again; a lone "\r" typed into line 8
  // breaks it in two.
  GtkTextIter inside = line_end(6);
  gtk_text_iter_forward_char(&inside);
  insert(inside, "y");
  measures("a letter inside \"\\r\\n\"", 1);
  inside = line_end(6);
  GtkTextIter letter = inside;
  gtk_text_iter_backward_char(&letter);
  erase(letter, inside);
  measures("the letter out again", 1);
  insert(at(8, 12), "\r");
  ASSERT_EQ(gtk_text_buffer_get_line_count(buffer), 82);
  measures("a lone \"\\r\"", 2);

  insert(at(40, 10), "x");
  measures("a letter typed", 1);
  insert(at(40, 5), "\n");
  measures("a line broken", 2);
  erase(line_end(40), at(41, 0));
  measures("the lines joined again", 1);
  insert(at(10, 3), "one\ntwo\n\nthree");
  measures("lines pasted", 4);
  erase(at(20, 4), at(25, 2));
  measures("a deletion across lines", 1);
  erase(at(0, 0), at(1, 0));
  measures("the first line deleted", 1);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  insert(end, "\n");
  measures("a line added at the end", 2);

  toolkit.update(area, "vesk.text_area",
                 props::TextAreaPatch(props::TextAreaPatch::Text{note + "\nand one more"}),
                 std::nullopt);
  measures("the text set anew", 82);
}

// A note that grows to its text inside a scroll view shorter than it, as the planner's editor
// holds its notes: the caret moved to the end and typed there stays in the scroll view's sight,
// and the wheel over the note, which has nothing to scroll itself, scrolls the scroll view. A
// note of a fixed height above it keeps the wheel for itself.
TEST_F(TextAreaTest, ANoteTallerThanItsScrollViewFollowsTheCaretAndPassesTheWheelOn) {
  const View content = open();
  const View scroller = toolkit.realize("vesk.scroll", props::ScrollProps{}, NodeId(90));
  toolkit.insert(content, scroller, 0);
  toolkit.set_frame(scroller, {{0, 0}, {320, 240}}, std::nullopt);
  GtkWidget* viewport = widget(scroller);
  const auto offset = [&] { return toolkit.scroll_offset(scroller).y; };
  const auto top_in_view = [&](GtkWidget* inside) {
    graphene_point_t corner = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t seen;
    return gtk_widget_compute_point(inside, viewport, &corner, &seen) ? seen.y : -1.0f;
  };
  const auto wheel_down = [](GtkWidget* over, double x, double y) {
    const auto at = testing::root_point(over, x, y);
    ASSERT_TRUE(at.has_value());
    testing::move_pointer(at->first, at->second);
    pump();
    for (int notch = 0; notch < 3; ++notch) {
      testing::button(5, true);
      testing::button(5, false);
    }
  };
  std::string note;
  for (int i = 1; i <= 300; ++i) note += "line " + std::to_string(i) + "\n";
  note += "last";
  props::TextAreaProps p;
  p.text = note;

  // Five lines at most, 20 points down the document: the note scrolls itself under the wheel and
  // the scroll view stays.
  p.max_lines = 5;
  const View capped = toolkit.realize("vesk.text_area", p, NodeId(92));
  toolkit.insert(scroller, capped, 0);
  const double capped_height =
      toolkit.measure(capped, "vesk.text_area", {300.0, std::nullopt}).height;
  toolkit.set_frame(capped, {{10, 20}, {300, capped_height}}, std::nullopt);

  // Below it a note as tall as its text, laid out again each time it asks for another height,
  // as the layout does.
  p.max_lines = 0;
  const View area = toolkit.realize("vesk.text_area", p, NodeId(91));
  toolkit.insert(scroller, area, 1);
  const auto lay_out = [&](double height) {
    toolkit.set_frame(area, {{10, 140}, {300, height}}, std::nullopt);
    toolkit.set_scroll_content(scroller, 320, height + 160);
  };
  lay_out(toolkit.measure(area, "vesk.text_area", {300.0, std::nullopt}).height);
  std::size_t followed = 0;
  const auto follow = [&] {
    for (; followed < events.size(); ++followed) {
      const auto& [node, event] = events[followed];
      if (const auto* resized = std::get_if<ev::Resized>(&event); resized && node == NodeId(91)) {
        lay_out(resized->size.height);
      }
    }
  };
  GtkWidget* text_view = text_area_view(widget(area));
  GtkAdjustment* own = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget(capped)));
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_height(widget(area)) > 1000 && gtk_adjustment_get_upper(own) > 1000;
  }));
  pump();
  wheel_down(widget(capped), 150, capped_height / 2);
  EXPECT_TRUE(pump_until([&] { return gtk_adjustment_get_value(own) > 20; }));
  pump();
  EXPECT_EQ(offset(), 0) << "the wheel over a note that scrolls itself moved the view";

  // The caret to the end (Control+End) and " end" typed there.
  const auto at = testing::root_point(text_view, 40, 40);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second);
  ASSERT_TRUE(
      pump_until([&] { return gtk_root_get_focus(gtk_widget_get_root(text_view)) == text_view; }));
  testing::key(XK_Control_L, true);
  testing::key(XK_End, true);
  testing::key(XK_End, false);
  testing::key(XK_Control_L, false);
  for (const unsigned key : {XK_space, XK_e, XK_n, XK_d}) {
    testing::key(key, true);
    testing::key(key, false);
  }
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  const auto text = [&] {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string owned = chars;
    g_free(chars);
    return owned;
  };
  ASSERT_TRUE(pump_until([&] {
    follow();
    return text() == note + " end";
  })) << text().substr(text().size() - 20);
  // The caret's rectangle, in the scroll view's visible rectangle.
  const auto caret_in_sight = [&] {
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    GdkRectangle location;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(text_view), &caret, &location);
    int x = 0, y = 0;
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(text_view), GTK_TEXT_WINDOW_WIDGET,
                                          location.x, location.y, &x, &y);
    graphene_point_t top = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t seen;
    if (!gtk_widget_compute_point(text_view, viewport, &top, &seen)) return false;
    return seen.y >= 0 && seen.y + location.height <= gtk_widget_get_height(viewport);
  };
  EXPECT_TRUE(pump_until([&] {
    follow();
    return caret_in_sight();
  })) << "the caret is out of sight at "
      << offset();
  EXPECT_GT(offset(), 4000);

  // Back at the top, three notches of the wheel over the note scroll the scroll view.
  scroll::settle_clip_at(viewport, 0, 0);
  ASSERT_EQ(offset(), 0);
  ASSERT_TRUE(pump_until([&] { return top_in_view(widget(area)) == 140; }));
  wheel_down(text_view, 150, 50);
  EXPECT_TRUE(pump_until([&] { return offset() > 20; })) << "the wheel did not reach the view";
}

}  // namespace
}  // namespace vesk_toolkit_gtk
