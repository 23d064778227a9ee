// Overlays on a private X server: popovers report only a close by the user, toasts sit at the
// bottom of their window and let clicks through, a newer toast is not disturbed by an older one's
// timer, announcements reach the alert label, and the share menu runs the application's actions.
#include <X11/keysym.h>
#include <gmock/gmock.h>

#include "app_support.hpp"
#include "overlays_internal.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/share.hpp"

namespace vesk_toolkit_gtk {
namespace {

using ::testing::ElementsAre;
using vesk_spec::NodeId;
using vesk_spec::View;

// Drives the toolkit through realized views and checks the outcome from two sides: the GTK widgets
// behind the views and the record of events they sent. A popover is looked up from its body's
// widget and a toast from the overlay around the window's content, so the checks follow one object
// from showing to removal. Mapping, sizes and input arrive through the main loop, which is why the
// tests pump between an action and the check that depends on it. Nothing here clears the event
// record, so counts add up over a whole test.
class OverlaysTest : public AppTest {
 protected:
  std::size_t dismissals(NodeId node) const {
    std::size_t n = 0;
    for (const auto& [to, event] : events) {
      if (to == node && std::holds_alternative<vesk_spec::Event::PopoverDismissed>(event)) ++n;
    }
    return n;
  }

  // The frame is in the parent's coordinates and reaches the widget at GTK's next allocation, so
  // callers pump before they rely on the position.
  View child_of(const View& parent, vesk_geometry::Rect frame, NodeId node) {
    const View child = toolkit.realize("vesk.container", {}, node);
    toolkit.insert(parent, child, 0);
    toolkit.set_frame(child, frame, std::nullopt);
    return child;
  }

  // A first window of that content size, shown.
  View first_window(double width, double height) {
    vesk_spec::WindowOptions options;
    options.width = width;
    options.height = height;
    const View content = toolkit.make_window(options, false, std::nullopt);
    gtk_window_present(static_cast<GtkWindow*>(window_of(content)));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper has to
    // return a view; a window that never gets its size is still recorded as a failure.
    EXPECT_TRUE(testing::pump_until(
        [&] { return gtk_widget_get_width(widget(content)) == static_cast<int>(width); }));
    return content;
  }
};

TEST_F(OverlaysTest, APopoverReportsACloseByTheUserOnly) {
  const View loose = toolkit.realize("vesk.container", {}, NodeId(20));
  const View body = toolkit.realize("vesk.container", {}, NodeId(21));
  // The anchor was never put into a window, so the opening is refused. The same body is opened for
  // real below, so the refusal must leave it usable.
  EXPECT_FALSE(toolkit.open_popover(loose, body, NodeId(21), 100, 50));

  const View content = open();
  const View anchor = child_of(content, {{20, 20}, {80, 30}}, NodeId(22));
  testing::pump();
  ASSERT_TRUE(toolkit.open_popover(anchor, body, NodeId(21), 100, 50));
  GtkWidget* popover = popover_of(widget(body));
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(popover), widget(anchor));
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  // The new size is read back as the body's size request, which is set without waiting for an
  // allocation; hence no pump before the check.
  toolkit.resize_popover(body, 120, 60);
  int asked_w = 0, asked_h = 0;
  gtk_widget_get_size_request(widget(body), &asked_w, &asked_h);
  EXPECT_EQ(asked_w, 120);
  EXPECT_EQ(asked_h, 60);
  toolkit.close_popover(body);
  testing::pump();
  EXPECT_EQ(popover_of(widget(body)), nullptr);
  // The body has to come out of the popover without a parent, since the same widget goes into a
  // new popover next.
  EXPECT_EQ(gtk_widget_get_parent(widget(body)), nullptr);
  EXPECT_EQ(dismissals(NodeId(21)), 0u);

  ASSERT_TRUE(toolkit.open_popover(anchor, body, NodeId(21), 100, 50));
  popover = popover_of(widget(body));
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  const auto frame = toolkit.window_frame(content);
  ASSERT_TRUE(frame);
  // The anchor ends at (100, 50) and the body asks for 100 by 50, so a point 400 right and 500
  // down from the window's corner lies well outside both and the click dismisses the popover.
  testing::click_at(static_cast<int>(frame->origin.x + 400),
                    static_cast<int>(frame->origin.y + 500));
  ASSERT_TRUE(testing::pump_until([&] { return dismissals(NodeId(21)) > 0; }));
  testing::pump();
  // Closing after the user already did must not report again: the count stays at 1.
  toolkit.close_popover(body);
  testing::pump();
  EXPECT_EQ(dismissals(NodeId(21)), 1u);
}

TEST_F(OverlaysTest, ToastsSitAtTheBottomLetClicksThroughAndReplaceEachOther) {
  const View content = first_window(300, 200);
  toolkit.show_toast(content,
                     "A rather long message that surely needs more than one line in so narrow a "
                     "window as this one");
  auto* overlay = GTK_OVERLAY(gtk_widget_get_parent(widget(content)));
  GtkWidget* first = current_toast(overlay);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_width(first) > 0; }));
  graphene_rect_t bounds{};
  ASSERT_TRUE(gtk_widget_compute_bounds(first, GTK_WIDGET(overlay), &bounds));
  // The bound leaves 24 of the window's 300 points free. The lower bound below catches a wrapping
  // label squeezed to a narrow column.
  EXPECT_LE(bounds.size.width, 276);
  EXPECT_GT(bounds.size.width, 100);
  // The bottom edge keeps 16 points from the overlay's: in an overlay 200 high it lies at 184.
  EXPECT_FLOAT_EQ(bounds.origin.y + bounds.size.height,
                  static_cast<float>(gtk_widget_get_height(GTK_WIDGET(overlay)) - 16));
  // Picking at the toast's centre asks GTK which widget a click there would reach. Nothing at all
  // is accepted too, but not the toast or a widget inside it.
  GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(overlay), bounds.origin.x + bounds.size.width / 2,
                                      bounds.origin.y + bounds.size.height / 2, GTK_PICK_DEFAULT);
  EXPECT_TRUE(picked != first && (picked == nullptr || !gtk_widget_is_ancestor(picked, first)));
  // Announced as well.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(announcer())),
               "A rather long message that surely needs more than one line in so narrow a window "
               "as this one");

  toolkit.show_toast(content, "Second");
  GtkWidget* second = current_toast(overlay);
  ASSERT_NE(second, first);
  EXPECT_EQ(gtk_widget_get_parent(first), nullptr);
  // The first toast's timer leaves the second alone.
  expire_toast(overlay, first);
  EXPECT_EQ(current_toast(overlay), second);
  EXPECT_EQ(gtk_widget_get_parent(second), GTK_WIDGET(overlay));
  // The expiry names the toast it is for; given the current one, it empties the overlay.
  expire_toast(overlay, second);
  EXPECT_EQ(current_toast(overlay), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(second), nullptr);
}

TEST_F(OverlaysTest, SharingNeedsAWindowAndALinkAndRunsTheChosenAction) {
  const vesk_spec::share::ShareSpec spec{.item = "https://example.org/a",
                                         .actions = {{"First", 5, {}}, {"Second", 6, {}}}};
  // No window is open yet, so a valid link is refused as well. After open() the same spec with the
  // same empty view is accepted.
  EXPECT_FALSE(toolkit.share(spec, View()));
  open();
  EXPECT_FALSE(toolkit.share({.item = "not a link"}, View()));
  ASSERT_TRUE(toolkit.share(spec, View()));
  // The actions fire their ids as menu items do (their rows and symbols: the menus tests).
  EXPECT_THAT(outline(shown_share_menu()), ElementsAre("Copy Link | vesk-share.copy |  | ", "--",
                                                       "First | app.vesk-menu | uint64 5 | ",
                                                       "Second | app.vesk-menu | uint64 6 | "));

  g_action_group_activate_action(shown_share_actions(), "copy", nullptr);
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  std::string copied;
  bool read = false;
  // Carries both results through the callback's single pointer, since a lambda with captures
  // cannot become a C function pointer.
  struct Reading {
    std::string* text;
    bool* done;
  } reading{&copied, &read};
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reading*>(data);
        // The finish call gives a string the caller frees, or null on failure. The done flag is
        // set either way, so a failed read shows as an empty text in the comparison and not as a
        // timeout.
        if (gchar* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
          *r->text = text;
          g_free(text);
        }
        *r->done = true;
      },
      &reading);
  ASSERT_TRUE(testing::pump_until([&] { return read; }));
  EXPECT_EQ(copied, "https://example.org/a");
}

// A window released while its share menu and a popover are up takes them along; left up, the
// popups kept their grab of the keyboard and no other window of the application got keys.
TEST_F(OverlaysTest, ReleasingAWindowTakesItsPopupsAndKeysStillReachTheOtherWindows) {
  const View going = open({}, false, NodeId(7));
  const View anchor = child_of(going, {{20, 20}, {80, 30}}, NodeId(22));
  const View body = toolkit.realize("vesk.container", {}, NodeId(21));
  testing::pump();
  ASSERT_TRUE(toolkit.open_popover(anchor, body, NodeId(21), 100, 50));
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover_of(widget(body))); }));
  ASSERT_TRUE(toolkit.share({.item = "https://example.org/a"}, View()));
  testing::pump();
  // Both popups are still up here, and the checks follow without a pump, so the release itself has
  // to take them down.
  toolkit.release(going);
  EXPECT_EQ(popover_of(widget(body)), nullptr);
  EXPECT_EQ(shown_share_menu(), nullptr);
  EXPECT_EQ(dismissals(NodeId(21)), 0u) << "the user closed nothing";

  const View staying = open({}, false, NodeId(8));
  const View field =
      toolkit.realize("vesk.text_field", vesk_spec::props::TextFieldProps{}, NodeId(9));
  toolkit.insert(staying, field, 0);
  toolkit.set_frame(field, {{0, 0}, {200, 30}}, std::nullopt);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(widget(field)); }));
  const auto at = testing::root_point(widget(field), 20, 15);
  ASSERT_TRUE(at.has_value());
  testing::move_pointer(at->first, at->second);
  // This sets the focus inside the window; the key below enters through the display, so a grab
  // left by the released window's popups would keep it from the field and no TextChanged would
  // come.
  gtk_widget_grab_focus(widget(field));
  testing::pump();
  testing::key(XK_a, true);
  testing::key(XK_a, false);
  EXPECT_TRUE(testing::pump_until([&] { return count_for<vesk_spec::event::TextChanged>(9) > 0; }))
      << "the key reached no window";
}

}  // namespace
}  // namespace vesk_toolkit_gtk
