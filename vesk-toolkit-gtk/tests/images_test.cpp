// Image views: sources, fits, template images in their tint and in the theme's variant, vector
// images drawn sharp at the size they are shown, on a screen of scale 1 and of scale 2.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resource_roots.hpp"
#include "support.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_testing/skips.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

// A 2 × 1 PNG: an opaque white pixel and a half-transparent green one.
std::vector<std::uint8_t> two_pixels() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const guchar values[] = {255, 255, 255, 255, 0, 255, 0, 128};
  std::copy(std::begin(values), std::end(values), pixels);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// The shown image's pixels as straight RGBA bytes.
std::vector<std::uint8_t> shown_pixels(GtkWidget* picture) {
  GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(picture));
  if (paintable == nullptr || !GDK_IS_TEXTURE(paintable)) return {};
  GdkTexture* texture = GDK_TEXTURE(paintable);
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  std::vector<std::uint8_t> premultiplied(static_cast<std::size_t>(width * height * 4));
  gdk_texture_download(texture, premultiplied.data(), static_cast<gsize>(width * 4));
  // Cairo's ARGB32 order in memory on little-endian machines: B, G, R, A, premultiplied.
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
    const int a = premultiplied[i + 3];
    auto straight = [&](int v) { return a == 0 ? 0 : (v * 255 + a / 2) / a; };
    out.push_back(static_cast<std::uint8_t>(straight(premultiplied[i + 2])));
    out.push_back(static_cast<std::uint8_t>(straight(premultiplied[i + 1])));
    out.push_back(static_cast<std::uint8_t>(straight(premultiplied[i])));
    out.push_back(static_cast<std::uint8_t>(a));
  }
  return out;
}

class ImagesTest : public ShownWindowTest {};

TEST_F(ImagesTest, BytesShowTheImageAndATintDrawsItsShapeInOneColour) {
  props::ImageProps p;
  p.source = vesk_spec::ImageSource(two_pixels());
  p.fit = props::ImageFit::Fill;
  const View image = toolkit.realize("vesk.image", p, NodeId(1));
  GtkWidget* picture = widget(image);
  ASSERT_TRUE(GTK_IS_PICTURE(picture));
  EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(picture)), GTK_CONTENT_FIT_COVER);
  EXPECT_EQ(shown_pixels(picture), (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 255, 0, 128}));

  toolkit.update(image, "vesk.image",
                 props::ImagePatch(props::ImagePatch::Tint{
                     vesk_spec::ink::Ink(vesk_geometry::Color{1, 0, 0, 1})}),
                 std::nullopt);
  EXPECT_EQ(shown_pixels(picture), (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 128}));
  toolkit.update(image, "vesk.image", props::ImagePatch(props::ImagePatch::Tint{}), std::nullopt);
  EXPECT_EQ(shown_pixels(picture)[0], 255);
  EXPECT_EQ(shown_pixels(picture)[5], 255) << "the untinted image again";

  // A source that gives no image leaves the shown one; a view without a source shows nothing.
  toolkit.update(image, "vesk.image",
                 props::ImagePatch(props::ImagePatch::Source{
                     vesk_spec::ImageSource(std::vector<std::uint8_t>{})}),
                 std::nullopt);
  EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);
  props::ImageProps missing;
  missing.source = vesk_spec::ImageSource::Named{"no-such-image"};
  const View empty = toolkit.realize("vesk.image", missing, NodeId(2));
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(widget(empty))), nullptr);
}

TEST_F(ImagesTest, APairTintFollowsTheThemeVariant) {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  props::ImageProps p;
  p.source = vesk_spec::ImageSource(two_pixels());
  p.tint = vesk_spec::ink::Ink(vesk_spec::ink::LightDark{{1, 0, 0, 1}, {0, 0, 1, 1}});
  const View image = toolkit.realize("vesk.image", p, NodeId(1));
  EXPECT_EQ(shown_pixels(widget(image))[0], 255);
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  testing::pump();
  const auto dark = shown_pixels(widget(image));
  EXPECT_EQ(dark[0], 0);
  EXPECT_EQ(dark[2], 255);
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// The planner's mark: a rounded square's outline with a tick, 24 units square. Drawn at 84
// points, the outline's left side runs from x = 7 to 14 (points) down the middle rows.
constexpr std::string_view kMark =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path fill-rule="evenodd" d="M6 2h12a4 4 0 0 1 4 4v12a4 4 0 0 1-4 4H6a4 4 0 0 1-4-4V6a4 4 0 0 1 4-4zm0 2a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V6a2 2 0 0 0-2-2H6zm10.3 4.3l1.4 1.4-7.2 7.2-4.2-4.2 1.4-1.4 2.8 2.8 5.8-5.8z"/>
</svg>)";

// The pixels of the rows (of a picture `scale` pixels to the point) across the outline's left
// side that are neither clear nor solid: a sharp edge has at most one per edge and row.
int soft_pixels(const testing::Image& image, int scale) {
  int soft = 0;
  for (int y = 40 * scale; y < 44 * scale; ++y) {
    for (int x = 0; x < 20 * scale; ++x) {
      const std::uint32_t alpha = image.at(x, y) & 0xffu;
      if (alpha > 25 && alpha < 230) ++soft;
    }
  }
  return soft;
}

// Shows the mark at 84 × 84 points in a window; answers its picture at the scale.
std::optional<testing::Image> shown_mark(GtkToolkit& toolkit, const View& content, int scale) {
  const std::filesystem::path file = testing::kResourceRoots.svg() / "shown_mark.svg";
  if (!g_file_set_contents(file.c_str(), kMark.data(), static_cast<gssize>(kMark.size()),
                           nullptr)) {
    return std::nullopt;
  }
  props::ImageProps p;
  p.source = vesk_spec::ImageSource::Named{"shown_mark"};
  const View image = toolkit.realize("vesk.image", p, NodeId(3));
  toolkit.insert(content, image, 0);
  toolkit.set_frame(image, {{0, 0}, {84, 84}}, std::nullopt);
  GtkWidget* picture = widget_from(image);
  if (!testing::pump_until([&] {
        return gtk_widget_get_mapped(picture) && gtk_widget_get_width(picture) == 84 &&
               gtk_widget_get_scale_factor(picture) == scale;
      })) {
    return std::nullopt;
  }
  testing::pump();
  return testing::render(picture, scale);
}

TEST_F(ImagesTest, AVectorImageIsDrawnAtTheSizeItIsShown) {
  const auto image = shown_mark(toolkit, open(), 1);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 84);
  // Clear beside the outline, solid on it, clear inside it.
  EXPECT_EQ(image->at(5, 42) & 0xffu, 0u);
  EXPECT_EQ(image->at(10, 42) & 0xffu, 255u);
  EXPECT_EQ(image->at(17, 42) & 0xffu, 0u);
  EXPECT_LE(soft_pixels(*image, 1), 8) << "blurred edges";
}

// Run by the test below in a process of its own on a screen of scale 2 (GDK reads the scale when
// it starts); skipped in any other process.
TEST_F(ImagesTest, VectorImageAtScaleTwoChild) {
  const char* child = std::getenv("VESK_TEST_SCALE_CHILD");
  VESK_CHILD_TEST(child != nullptr && std::string_view(child) == "1");
  const auto image = shown_mark(toolkit, open(), 2);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 168);
  EXPECT_EQ(image->at(10, 84) & 0xffu, 0u);
  EXPECT_EQ(image->at(20, 84) & 0xffu, 255u);
  EXPECT_LE(soft_pixels(*image, 2), 8) << "blurred edges";
}

TEST(VectorImagesScaled, AVectorImageIsSharpOnAScreenOfScaleTwo) {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  gchar* argv[] = {self, const_cast<gchar*>("--gtest_filter=ImagesTest.VectorImageAtScaleTwoChild"),
                   nullptr};
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "GDK_SCALE", "2", TRUE);
  env = g_environ_setenv(env, "VESK_TEST_SCALE_CHILD", "1", TRUE);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                    nullptr, &status, &error);
  g_strfreev(env);
  g_free(self);
  ASSERT_TRUE(ran) << (error != nullptr ? error->message : "");
  const std::string output = out != nullptr ? out : "";
  g_free(out);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace vesk_toolkit_gtk
