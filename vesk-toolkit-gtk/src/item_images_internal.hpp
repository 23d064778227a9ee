// Item images: the one way this back end turns an icon (a built-in symbol or a named image
// resource) into pixels for buttons, toolbar items and list rows. Symbols become the icon
// theme's symbolic icons by a fixed table, else their own outline; named images load from their
// vector or image file. Main thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "vesk_spec/icon.hpp"
#include "vesk_spec/symbol.hpp"

namespace vesk_toolkit_gtk {

// The symbolic icon name of the desktop's theme standing for the symbol ("list-add-symbolic"),
// or empty when the table has none.
std::string_view symbol_icon_name(vesk_spec::Symbol symbol);
// The symbol's icon name when the display's icon theme has that icon, else empty.
std::string themed_symbol_name(vesk_spec::Symbol symbol);

// The icon's image (a new reference) or null: a symbol at `symbol_pixels` square (its themed
// icon, else its outline), a named resource at its own size (its SVG first, then its image
// file). Every image is a shape meant to be drawn in one colour (`template_of`).
GdkPixbuf* image_for(const vesk_spec::Icon& icon, int symbol_pixels = 16);
// The icon's image (a new reference) or null, sized into `pixels` square: a symbol as `image_for`
// gives it, a named resource scaled to fit (keeping its aspect).
GdkPixbuf* image_at(const vesk_spec::Icon& icon, int pixels);

// The icon as a symbolic image (a new reference, or null): drawn `pixels` points square (a named
// image keeps its aspect) in the colour of the image widget showing it, with the pixels of the
// display's scale. The way to show an item image that follows the appearance.
GdkPaintable* symbolic_icon(const vesk_spec::Icon& icon, int pixels);
// A GtkImage of `symbolic_icon` at `pixels` (a floating reference), or null.
GtkWidget* symbolic_icon_image(const vesk_spec::Icon& icon, int pixels);

// The image file at the path decoded (a new reference) or null; `pixels` > 0 scales it to that
// square, else it keeps its own size. Each file and size is decoded once and the image shared:
// nobody writes into these images (tinting makes a copy).
GdkPixbuf* file_image(const std::filesystem::path& path, int pixels = 0);

}  // namespace vesk_toolkit_gtk
