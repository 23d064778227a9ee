// The demo program's launch on the GTK back end: its window, as drawn, and its end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vesk_core/lifecycle.hpp>

#include "demo_root.hpp"
#include "vesk/launch.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk {
namespace {

using vesk_spec::Lifecycle;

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
  if (content == nullptr || gtk_widget_get_width(content) != 480 ||
      gtk_widget_get_height(content) != 640 || gtk_widget_get_first_child(content) == nullptr ||
      gtk_widget_get_width(gtk_widget_get_first_child(content)) != 480) {
    return G_SOURCE_CONTINUE;
  }
  seen->content_width = gtk_widget_get_width(content);
  seen->content_height = gtk_widget_get_height(content);
  seen->title = gtk_window_get_title(window);
  seen->image = vesk_toolkit_gtk::testing::render(content);
  gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

TEST(Demo, OpensA480By640WindowNamedVeskAndEndsWhenItCloses) {
  ASSERT_TRUE(vesk_toolkit_gtk::testing::start_gtk()) << "run through scripts/with-display";
  int will_launch = 0, did_exit = 0;
  vesk_core::lifecycle::on_lifecycle(Lifecycle::WillLaunch, [&] { ++will_launch; });
  vesk_core::lifecycle::on_lifecycle(Lifecycle::DidExit, [&] { ++did_exit; });
  Seen seen;
  g_timeout_add(10, watch, &seen);
  vesk::main(demo::options(), demo::root());

  EXPECT_EQ(will_launch, 1);
  EXPECT_EQ(did_exit, 1);
  EXPECT_EQ(seen.title, "Vesk");
  EXPECT_EQ(seen.content_width, 480);
  EXPECT_EQ(seen.content_height, 640);
  ASSERT_TRUE(seen.image.has_value());
  EXPECT_EQ(seen.image->width, 480);
  EXPECT_EQ(seen.image->height, 640);
  // The demo's surface fills the window.
  EXPECT_EQ(seen.image->at(240, 320), 0x3366ccffu);
  EXPECT_EQ(seen.image->at(0, 0), 0x3366ccffu);
  EXPECT_EQ(seen.image->at(479, 639), 0x3366ccffu);
}

}  // namespace
}  // namespace vesk
