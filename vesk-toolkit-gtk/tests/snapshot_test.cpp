// Window and view snapshots: the X server's pixels of an uncovered window, a modal window shown
// over the window in its place, and the view drawing itself when its window is covered.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "snapshot_internal.hpp"
#include "support.hpp"
#include "vesk_spec/capture.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // 0xRRGGBBAA
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
  }
};

Decoded decode(const std::vector<std::uint8_t>& png) {
  Decoded out;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf != nullptr) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    out.width = gdk_pixbuf_get_width(rgba);
    out.height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_get_pixels(rgba);
    for (int y = 0; y < out.height; ++y) {
      out.rgba.insert(out.rgba.end(), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                      pixels + static_cast<std::ptrdiff_t>(y) * stride + out.width * 4);
    }
    g_object_unref(rgba);
  }
  g_object_unref(loader);
  return out;
}

std::uint32_t packed(const vesk_geometry::Color& c) {
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return (byte(c.r) << 24) | (byte(c.g) << 16) | (byte(c.b) << 8) | byte(c.a);
}

class SnapshotTest : public ShownWindowTest {
 protected:
  // The first window at the size given, made but not shown yet.
  View unshown_window(double width, double height) {
    vesk_spec::WindowOptions options;
    options.width = width;
    options.height = height;
    return toolkit.make_window(options, false, std::nullopt);
  }

  // The first window, shown and laid out at the size given.
  View first_window(double width, double height) {
    const View content = unshown_window(width, height);
    gtk_window_present(static_cast<GtkWindow*>(window_of(content)));
    EXPECT_TRUE(pump_until(
        [&] { return gtk_widget_get_width(widget(content)) == static_cast<int>(width); }));
    return content;
  }

  View coloured_box(const View& parent, vesk_geometry::Rect frame, vesk_geometry::Color colour,
                    NodeId node) {
    props::ContainerProps p;
    p.background = vesk_spec::Paint(vesk_spec::ink::Ink(colour));
    const View box = toolkit.realize("vesk.container", p, node);
    toolkit.insert(parent, box, 0);
    toolkit.set_frame(box, frame, std::nullopt);
    return box;
  }

  // Snapshots until the pixel shows `expected` (the window draws on a later frame).
  Decoded snapshot_showing(int x, int y, std::uint32_t expected) {
    Decoded last;
    pump_until([&] {
      const auto shot = toolkit.snapshot_window();
      if (!shot) return false;
      last = decode(shot->png);
      return last.width > x && last.height > y && last.at(x, y) == expected;
    });
    return last;
  }
};

TEST_F(SnapshotTest, WithoutAWindowThereIsNoContent) {
  const auto shot = toolkit.snapshot_window();
  ASSERT_FALSE(shot.has_value());
  EXPECT_EQ(shot.error(), "no window content");
  EXPECT_EQ(toolkit.snapshot_window_chrome().error(), "no window content");
}

TEST_F(SnapshotTest, TheWindowsContentIsReadFromTheServerAndTheChromeAddsTheTitleBar) {
  const View content = first_window(300, 150);
  coloured_box(content, {{0, 0}, {50, 50}}, {1, 0, 0, 1}, NodeId(30));
  const Decoded image = snapshot_showing(10, 10, 0xff0000ffu);
  EXPECT_EQ(image.width, 300);
  EXPECT_EQ(image.height, 150);
  EXPECT_EQ(image.at(10, 10), 0xff0000ffu);
  EXPECT_NE(image.at(120, 70), 0xff0000ffu);

  const auto from_server = snapshot_via_window_server(widget(content), false);
  ASSERT_TRUE(from_server.has_value()) << from_server.error();
  EXPECT_EQ(from_server->width, 300u);

  const auto chrome = toolkit.snapshot_window_chrome();
  ASSERT_TRUE(chrome.has_value()) << chrome.error();
  EXPECT_GE(chrome->width, 300u);
  EXPECT_GT(chrome->height, 150u) << "the header bar is in the image";
  const auto of_root = toolkit.snapshot_window_of(content);
  ASSERT_TRUE(of_root.has_value());
  EXPECT_EQ(of_root->height, 150u);
}

TEST_F(SnapshotTest, AWindowIsReadyToCaptureOnlyOnceItHasDrawnAFrameAtItsSize) {
  using vesk_spec::capture::Readiness;
  const View content = unshown_window(300, 150);
  coloured_box(content, {{0, 0}, {300, 150}}, {1, 0, 0, 1}, NodeId(30));
  // Not shown yet: nothing to wait for, the capture itself says what it can take.
  EXPECT_EQ(toolkit.prepare_snapshot(std::nullopt, 1), Readiness::NoCheckpoints);
  gtk_window_present(static_cast<GtkWindow*>(window_of(content)));
  // Shown but not drawn: a capture now would not be the window's picture.
  EXPECT_EQ(toolkit.prepare_snapshot(std::nullopt, 2), Readiness::NotReady);
  EXPECT_EQ(toolkit.prepare_snapshot(content, 2), Readiness::NotReady);
  ASSERT_TRUE(
      pump_until([&] { return toolkit.prepare_snapshot(std::nullopt, 3) == Readiness::Ready; }));
  // Ready means ready: the very next capture is the whole window as drawn.
  const auto shot = toolkit.snapshot_window();
  ASSERT_TRUE(shot.has_value()) << shot.error();
  const Decoded image = decode(shot->png);
  EXPECT_EQ(image.width, 300);
  EXPECT_EQ(image.height, 150);
  EXPECT_EQ(image.at(0, 0), 0xff0000ffu);
  EXPECT_EQ(image.at(299, 149), 0xff0000ffu);
  // A step asks for a frame of its own at its first attempt: what changed since the last frame
  // is in the picture it waits for, never the picture on screen from before.
  coloured_box(content, {{0, 0}, {300, 150}}, {0, 0, 1, 1}, NodeId(31));
  EXPECT_EQ(toolkit.prepare_snapshot(content, 4), Readiness::NotReady);
  ASSERT_TRUE(pump_until([&] { return toolkit.prepare_snapshot(content, 4) == Readiness::Ready; }));
  const auto changed = toolkit.snapshot_window();
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_EQ(decode(changed->png).at(150, 75), 0x0000ffffu);
  // Leaves no job of the window's layout behind for the next test in this process.
  for (int i = 0; i < 100 && testing::pump() > 0; ++i) {
  }
}

TEST_F(SnapshotTest, AModalWindowOverTheWindowIsCapturedInItsPlace) {
  const View content = first_window(300, 150);
  coloured_box(content, {{0, 0}, {300, 150}}, {1, 0, 0, 1}, NodeId(30));
  ASSERT_EQ(snapshot_showing(10, 10, 0xff0000ffu).at(10, 10), 0xff0000ffu);

  GtkWidget* dialog = gtk_window_new();
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), static_cast<GtkWindow*>(window_of(content)));
  gtk_window_set_default_size(GTK_WINDOW(dialog), 120, 80);
  props::ContainerProps p;
  p.background = vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 1, 1}));
  const View body = toolkit.realize("vesk.container", p, NodeId(31));
  gtk_window_set_child(GTK_WINDOW(dialog), widget(body));
  gtk_window_present(GTK_WINDOW(dialog));

  const Decoded image = snapshot_showing(5, 5, 0x0000ffffu);
  EXPECT_EQ(image.at(5, 5), 0x0000ffffu);
  EXPECT_EQ(image.width, gtk_widget_get_width(widget(body)));
  EXPECT_EQ(image.height, gtk_widget_get_height(widget(body)));
  gtk_window_destroy(GTK_WINDOW(dialog));
}

TEST_F(SnapshotTest, ACoveredWindowDrawsItselfOverTheWindowBackground) {
  const View content = first_window(300, 150);
  coloured_box(content, {{0, 0}, {50, 50}}, {0, 1, 0, 1}, NodeId(30));
  ASSERT_EQ(snapshot_showing(10, 10, 0x00ff00ffu).at(10, 10), 0x00ff00ffu);

  // Without a window manager both windows sit at the origin: the second covers the first.
  open();
  const auto from_server = snapshot_via_window_server(widget(content), false);
  ASSERT_FALSE(from_server.has_value());
  EXPECT_NE(from_server.error().find("covered"), std::string::npos) << from_server.error();

  const auto shot = toolkit.snapshot_window_of(content);
  ASSERT_TRUE(shot.has_value()) << shot.error();
  const Decoded image = decode(shot->png);
  ASSERT_EQ(image.width, 300);
  EXPECT_EQ(image.at(10, 10), 0x00ff00ffu);
  EXPECT_EQ(image.at(150, 80),
            packed(role_colour(vesk_spec::ink::SystemColor::Background)) | 0xffu);
}

// A window manager that maximizes the window as it first appears decides its size: the window
// is ready to capture at the size it has, and the capture is that size, not the one asked for.
class ManagedSnapshotTest : public UnderWindowManager<SnapshotTest> {};

TEST_F(ManagedSnapshotTest, AWindowMaximizedAsItAppearsIsCapturedAtTheSizeItHas) {
  using vesk_spec::capture::Readiness;
  const View content = unshown_window(300, 150);
  coloured_box(content, {{0, 0}, {40, 40}}, {1, 0, 0, 1}, NodeId(30));
  auto* window = static_cast<GtkWindow*>(window_of(content));
  gtk_window_present(window);
  gtk_window_maximize(window);
  ASSERT_TRUE(focused(window));
  ASSERT_TRUE(pump_until([&] {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface != nullptr &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MAXIMIZED) != 0 &&
           gtk_widget_get_width(widget(content)) > 300;
  })) << gtk_widget_get_width(widget(content));
  // Well within a step's time-out of five seconds.
  ASSERT_TRUE(pump_until(
      [&] { return toolkit.prepare_snapshot(std::nullopt, 1) == Readiness::Ready; },
      std::chrono::seconds(4)));
  const auto shot = toolkit.snapshot_window();
  ASSERT_TRUE(shot.has_value()) << shot.error();
  EXPECT_EQ(static_cast<int>(shot->width), gtk_widget_get_width(widget(content)));
  EXPECT_EQ(static_cast<int>(shot->height), gtk_widget_get_height(widget(content)));
  EXPECT_EQ(decode(shot->png).at(10, 10), 0xff0000ffu);
  for (int i = 0; i < 100 && testing::pump() > 0; ++i) {
  }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
