// Image views: sources, fits, template images in their tint and in the theme's variant.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "support.hpp"
#include "vesk_spec/props.hpp"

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

}  // namespace
}  // namespace vesk_toolkit_gtk
