// The demo program's launch on the GTK back end: its window, as drawn, its end, and its menu in
// the header bar.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vesk_core/lifecycle.hpp>

#include <string>
#include <string_view>

#include "demo_root.hpp"
#include "vesk/launch.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk {
namespace {

using vesk_spec::Lifecycle;

// What watch carries out of the run loop to the test, which reads it after vesk::main has
// returned. The image stays empty until the content has been seen at full size.
struct Seen {
  std::optional<vesk_toolkit_gtk::testing::Image> image;
  std::string title;
  int content_width = 0;
  int content_height = 0;
};

// Once the first window shows its content at full size: takes its picture, then closes it.
gboolean watch(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return G_SOURCE_CONTINUE;
  GtkWidget* overlay = gtk_window_get_child(window);
  GtkWidget* content = overlay != nullptr ? gtk_overlay_get_child(GTK_OVERLAY(overlay)) : nullptr;
  // A mapped window may not be laid out yet, so the content must measure 480 by 640 and its first
  // child 480 across before anything is read. Until then the source stays installed and looks
  // again at the next tick.
  if (content == nullptr || gtk_widget_get_width(content) != 480 ||
      gtk_widget_get_height(content) != 640 || gtk_widget_get_first_child(content) == nullptr ||
      gtk_widget_get_width(gtk_widget_get_first_child(content)) != 480) {
    return G_SOURCE_CONTINUE;
  }
  // Everything is read before the close, since the window's widgets can't be counted on
  // afterwards.
  seen->content_width = gtk_widget_get_width(content);
  seen->content_height = gtk_widget_get_height(content);
  seen->title = gtk_window_get_title(window);
  seen->image = vesk_toolkit_gtk::testing::render(content);
  gtk_window_close(window);
  // Taking the source out here keeps it from running again with a pointer to the test's local
  // Seen.
  return G_SOURCE_REMOVE;
}

TEST(Demo, OpensA480By640WindowNamedVeskAndEndsWhenItCloses) {
  ASSERT_TRUE(vesk_toolkit_gtk::testing::start_gtk()) << "run through scripts/with-display";
  int will_launch = 0, did_exit = 0;
  // Registered before the launch, because WillLaunch is delivered inside vesk::main. Counting the
  // calls, instead of setting a flag, also catches an event delivered twice.
  vesk_core::lifecycle::on_lifecycle(Lifecycle::WillLaunch, [&] { ++will_launch; });
  vesk_core::lifecycle::on_lifecycle(Lifecycle::DidExit, [&] { ++did_exit; });
  Seen seen;
  // vesk::main returns only once the application has ended, so the test acts on the window from a
  // timeout added beforehand. It first fires when the run loop turns.
  g_timeout_add(10, watch, &seen);
  vesk::main(demo::options(), demo::root());

  EXPECT_EQ(will_launch, 1);
  EXPECT_EQ(did_exit, 1);
  EXPECT_EQ(seen.title, "Vesk");
  EXPECT_EQ(seen.content_width, 480);
  EXPECT_EQ(seen.content_height, 640);
  // Stops the test here when there is no picture, as the lines below dereference it.
  ASSERT_TRUE(seen.image.has_value());
  EXPECT_EQ(seen.image->width, 480);
  EXPECT_EQ(seen.image->height, 640);
  // The demo's surface fills the window.
  EXPECT_EQ(seen.image->at(240, 320), 0x3366ccffu);
  // Opposite corners, (479, 639) being the last pixel of a 480 by 640 image, show that no margin
  // is left around the surface. The expected value is kSurface in bytes, red first and alpha last:
  // 0.2, 0.4, 0.8 and 1 times 255 give 33, 66, cc and ff.
  EXPECT_EQ(seen.image->at(0, 0), 0x3366ccffu);
  EXPECT_EQ(seen.image->at(479, 639), 0x3366ccffu);
}

// The menu button of the demo's header bar, once shown.
GtkWidget* shown_menu_button(GtkWidget* widget) {
  // Matched by widget name too, so that another menu button in the window is not taken for this
  // one. A match that is not laid out yet gives null, and the caller tries again later.
  if (GTK_IS_MENU_BUTTON(widget) && std::string_view(gtk_widget_get_name(widget)) == "vesk-main-menu") {
    // Laid out too: it is clicked where it shows.
    return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0 ? widget : nullptr;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = shown_menu_button(child)) return found;
  }
  return nullptr;
}

// Searches depth first for a label whose whole text equals `text`. It also finds labels that are
// not on screen, so the caller checks the mapping itself.
GtkWidget* label_below(GtkWidget* widget, std::string_view text) {
  if (GTK_IS_LABEL(widget)) {
    // Without the isolation marks around the inserted name.
    std::string shown = gtk_label_get_text(GTK_LABEL(widget));
    for (const std::string_view mark : {"\u2068", "\u2069"}) {
      for (auto at = shown.find(mark); at != std::string::npos; at = shown.find(mark)) {
        shown.erase(at, mark.size());
      }
    }
    if (shown == text) return widget;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = label_below(child, text)) return found;
  }
  return nullptr;
}

// State that open_menu keeps between ticks: phase is 0 until the button has been clicked and 1
// after it, and ticks counts the calls.
struct MenuSeen {
  int phase = 0;
  int ticks = 0;
  bool about_shown = false;
};

// Clicks the header bar's menu button, then waits for the menu to show About.
gboolean open_menu(gpointer data) {
  auto* seen = static_cast<MenuSeen*>(data);
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  // The window is closed on the tick after About was seen, or after 1000 ticks, about 20 seconds
  // at 20 ms each. A menu that never opens thus fails the expectation instead of keeping the run
  // loop going.
  if (++seen->ticks > 1000 || seen->about_shown) {
    if (window != nullptr) gtk_window_close(window);
    return G_SOURCE_REMOVE;
  }
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return G_SOURCE_CONTINUE;
  GtkWidget* button = shown_menu_button(GTK_WIDGET(window));
  if (button == nullptr) return G_SOURCE_CONTINUE;
  if (seen->phase == 0) {
    // Aims at the middle of the button. While no point can be given the phase stays 0, so the next
    // tick tries again.
    const auto at = vesk_toolkit_gtk::testing::root_point(button, gtk_widget_get_width(button) / 2.0,
                                                          gtk_widget_get_height(button) / 2.0);
    if (!at) return G_SOURCE_CONTINUE;
    vesk_toolkit_gtk::testing::click_at(at->first, at->second);
    // One click only: another would toggle the menu shut while later ticks wait for its label.
    seen->phase = 1;
    return G_SOURCE_CONTINUE;
  }
  GtkWidget* popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
  GtkWidget* about = popover != nullptr ? label_below(popover, "About Vesk") : nullptr;
  // The label can exist before the popover is on screen, so it counts only when mapped.
  seen->about_shown = about != nullptr && gtk_widget_get_mapped(about);
  return G_SOURCE_CONTINUE;
}

TEST(Demo, ItsHeaderBarsMenuButtonOpensTheMenuWithAbout) {
  ASSERT_TRUE(vesk_toolkit_gtk::testing::start_gtk()) << "run through scripts/with-display";
  MenuSeen seen;
  g_timeout_add(20, open_menu, &seen);
  vesk::main(demo::options(), demo::root());
  EXPECT_TRUE(seen.about_shown) << "the demo's menu (a click on its header bar's button) shows no About Vesk";
}

}  // namespace
}  // namespace vesk
