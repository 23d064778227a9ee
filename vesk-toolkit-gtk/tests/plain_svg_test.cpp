// Plain vector files: drawn as the general SVG loader draws them, and every file that uses more
// than the plain reader knows left to that loader.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <cstdlib>
#include <string>
#include <string_view>

#include "plain_svg.hpp"

namespace vesk_toolkit_gtk {
namespace {

// The general loader's image of the text, at its own size or fitted to `pixels`.
GdkPixbuf* loaded(std::string_view text, int pixels) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return nullptr;
  if (pixels > 0) {
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, gpointer data) {
                       const int side = GPOINTER_TO_INT(data);
                       if (height > width) {
                         gdk_pixbuf_loader_set_size(
                             self, static_cast<int>(0.5 + static_cast<double>(width) * side / height),
                             side);
                       } else {
                         gdk_pixbuf_loader_set_size(
                             self, side,
                             static_cast<int>(0.5 + static_cast<double>(height) * side / width));
                       }
                     }),
                     GINT_TO_POINTER(pixels));
  }
  GdkPixbuf* pixbuf = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(text.data()), text.size(), nullptr);
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Compares two images: same size and layout, and every channel of every pixel within `slack`
// (edge pixels are covered by slightly different amounts); gives the first failure.
::testing::AssertionResult alike(GdkPixbuf* ours, GdkPixbuf* theirs, int slack) {
  if (ours == nullptr || theirs == nullptr) return ::testing::AssertionFailure() << "no image";
  const int width = gdk_pixbuf_get_width(ours);
  const int height = gdk_pixbuf_get_height(ours);
  if (width != gdk_pixbuf_get_width(theirs) || height != gdk_pixbuf_get_height(theirs)) {
    return ::testing::AssertionFailure() << width << "x" << height << " vs "
                                       << gdk_pixbuf_get_width(theirs) << "x"
                                       << gdk_pixbuf_get_height(theirs);
  }
  if (gdk_pixbuf_get_n_channels(ours) != 4 || gdk_pixbuf_get_n_channels(theirs) != 4) {
    return ::testing::AssertionFailure() << "not RGBA";
  }
  const guchar* a = gdk_pixbuf_read_pixels(ours);
  const guchar* b = gdk_pixbuf_read_pixels(theirs);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = a + y * gdk_pixbuf_get_rowstride(ours) + 4 * x;
      const guchar* q = b + y * gdk_pixbuf_get_rowstride(theirs) + 4 * x;
      // Colour only counts where the pixel is not (nearly) transparent.
      const int first = std::min<int>(p[3], q[3]) < 16 ? 3 : 0;
      for (int c = first; c < 4; ++c) {
        if (std::abs(p[c] - q[c]) > slack) {
          return ::testing::AssertionFailure()
                 << "pixel " << x << "," << y << " channel " << c << ": " << int{p[c]} << " vs "
                 << int{q[c]};
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

constexpr std::string_view kHeader =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)~";

TEST(PlainSvg, DrawsPlainFilesAsTheGeneralLoaderDoes) {
  struct Case {
    std::string text;
    int pixels;
  };
  const std::string header(kHeader);
  const Case cases[] = {
      // Arcs of every flag pair, even-odd holes, relative and absolute commands.
      {header +
           R"~(<path fill-rule="evenodd" d="M12 1a11 11 0 1 1 0 22 11 11 0 0 1 0-22zm0 2a9 9 0 1 0 0 18 9 9 0 0 0 0-18zm4.3 4.8l1.4 1.4-7.2 7.2-4.2-4.2 1.4-1.4 2.8 2.8 5.8-5.8z"/></svg>)~",
       0},
      {header +
           R"~(<path fill-rule="evenodd" d="M7 1h2v2h6V1h2v2h3a2 2 0 0 1 2 2v15a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3V1zM4 9v11h16V9H4zm2 3h3v3H6v-3z"/></svg>)~",
       48},
      // Implicit repeats, a rotated elliptical arc and a radius too small to reach the end.
      {header + R"~(<path d="M2 2 L10 2 14 6 10 10z M3 14a6 3 30 0 1 12 4 1 1 0 0 0 4 2z"/></svg>)~",
       0},
      // Curves: cubic, smooth cubic, quadratic, smooth quadratic; numbers without separators.
      {header +
           R"~(<path d="M2 12C2 4 10 4 12 12S22 20 22 12Q17 2 12 6T2 12zm1-9.5.5-.5 1e0 1E0-1.5.0z"/></svg>)~",
       32},
      // Circles, rects, opacity, colours, the XML declaration and comments.
      {R"~(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment -->
<svg height="16px" viewBox="0 0 16 16" width="16px" xmlns="http://www.w3.org/2000/svg">
    <path d="m 7 1 v 6 h -6 v 2 h 6 v 6 h 2 v -6 h 6 v -2 h -6 v -6 z m 0 0" fill="#2e3436"/>
    <circle cx="4" cy="12" r="3" opacity="0.5" fill="#f00"></circle>
    <rect x="10" y="10" width="5" height="4" fill-opacity=".7" fill="white"/><!-- end -->
</svg>
)~",
       0},
      // A size that is not square, a view box offset and of another shape (centred, one scale).
      {R"~(<svg xmlns="http://www.w3.org/2000/svg" width="105" height="64" viewBox="10 -4 50 50">
  <path opacity="0.45" d="M10 60V40c14-10 26-14 40-8s24 2 36-8 22-10 29-6v46z"/>
  <circle opacity="0.6" cx="42" cy="14" r="8"/></svg>)~",
       0},
      {R"~(<svg xmlns="http://www.w3.org/2000/svg" width="105" height="64" viewBox="0 0 105 64">
  <path opacity="0.8" d="M0 64V52c18-10 34-12 52-4s34 4 53-6v22z"/></svg>)~",
       20},
      // No view box, fitted to a square.
      {R"~(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"><rect x="3" y="2" width="20" height="9"/><circle cx="25" cy="15" r="4"/></svg>)~",
       16},
      // Only a view box gives the size.
      {R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 9 9"><circle cx="4.5" cy="4.5" r="4.5"/></svg>)~",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GdkPixbuf* ours = plain_svg_image(c.text, c.pixels);
    GdkPixbuf* theirs = loaded(c.text, c.pixels);
    VESK_NEEDS_INSTALLED(theirs != nullptr) << "no general SVG loader here";
    EXPECT_TRUE(alike(ours, theirs, 24));
    if (ours != nullptr) g_object_unref(ours);
    g_object_unref(theirs);
  }
}

TEST(PlainSvg, LeavesEveryOtherFileToTheGeneralLoader) {
  const std::string header(kHeader);
  const std::string refused[] = {
      "",
      "<svg>",
      header,                                                  // no end
      header + "</svg>trailing",                               // text after the root
      header + R"~(<g><path d="M0 0h4v4z"/></g></svg>)~",        // groups
      header + R"~(<path d="M0 0h4v4z" transform="scale(2)"/></svg>)~",
      header + R"~(<path d="M0 0h4v4z" stroke="#000"/></svg>)~",
      header + R"~(<path d="M0 0h4v4z" style="fill:red"/></svg>)~",
      header + R"~(<path d="M0 0h4v4z" fill="red"/></svg>)~",    // named colours beyond black/white
      header + R"~(<path d="M0 0h4v4z" fill="url(#g)"/></svg>)~",
      header + R"~(<path d="M0 0h4v4z" d="M1 1h2v2z"/></svg>)~", // a repeated attribute
      header + R"~(<path d="M0 0h4v4z" id="a&amp;b"/></svg>)~",  // entities
      header + R"~(<path d="L0 0h4v4z"/></svg>)~",               // no move first
      header + R"~(<path d="M0 0h4v"/></svg>)~",                 // a missing number
      header + R"~(<path d="M0 0h4v4z 3 3"/></svg>)~",           // numbers after a close
      header + R"~(<path d="M0 0a2 2 0 2 1 4 4z"/></svg>)~",     // a flag that is not 0 or 1
      header + R"~(<path d=""/></svg>)~",
      header + R"~(<circle cx="4" cy="4" r="-1"/></svg>)~",
      header + R"~(<rect x="0" y="0" width="4" height="4" rx="1"/></svg>)~",
      header + R"~(<text>a</text></svg>)~",
      header + R"~(<path d="M0 0h4v4z"></circle></svg>)~",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="24"><path d="M0 0h4v4z"/></svg>)~",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="24.5" height="24"><path d="M0 0h4v4z"/></svg>)~",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="50%" height="24"><path d="M0 0h4v4z"/></svg>)~",
      R"~(<svg xmlns="http://example.com/other" width="24" height="24"><path d="M0 0h4v4z"/></svg>)~",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 24"><path d="M0 0h4v4z"/></svg>)~",
      R"~(<!DOCTYPE svg><svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"></svg>)~",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    GdkPixbuf* ours = plain_svg_image(text, 0);
    EXPECT_EQ(ours, nullptr);
    if (ours != nullptr) g_object_unref(ours);
  }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
