// Paintables of the back end's images. A symbolic image is a shape that an image widget draws in
// its own foreground colour, so it follows the appearance, the hover and the disabled look by
// itself. A vector image is drawn from its file at the size it is shown, in the screen's pixels.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "vesk_geometry/color.hpp"

namespace vesk_toolkit_gtk {

// A new paintable (the caller owns it) of the shape's alpha, `width` × `height` points. GtkImage
// draws it in the widget's colour; drawn elsewhere it shows the shape as it is. The shape may have
// more pixels than points (a sharper image on a scaled screen).
GdkPaintable* symbolic_image_new(GdkPixbuf* shape, int width, int height);
// Whether the paintable is a symbolic image.
bool is_symbolic_image(GdkPaintable* paintable);

// The largest scale factor of the display's monitors (1 without a display): images made before
// they are shown are made for it.
int display_scale();

// A new paintable (the caller owns it) of the vector file, of the file's own size: drawn at any
// size, it draws the file again at that size times its scale. With a colour it shows the file's
// shape in that colour. Null when the file cannot be drawn.
GdkPaintable* vector_image_new(const std::filesystem::path& file,
                               std::optional<vesk_geometry::Color> colour);
// The scale factor of the widget that shows it (1 until told).
void vector_image_set_scale(GdkPaintable* paintable, int scale);
bool is_vector_image(GdkPaintable* paintable);

}  // namespace vesk_toolkit_gtk
