// Image views on GtkPicture: sources (named files, encoded bytes), the fit, and template images
// drawn in their tint (or the text colour), re-drawn when the theme's variant changes.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "vesk_geometry/color.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {

GtkWidget* make_image(const vesk_spec::props::ImageProps& props);
// Applies an image patch to a picture made by `make_image`; other widgets are left alone.
void update_image(GtkWidget* picture, const vesk_spec::props::ImagePatch& patch);
// The image's shape in one colour: every pixel takes the colour, its opacity scaled by the
// pixel's own. A new reference, or null when the image cannot take an alpha channel.
GdkPixbuf* template_of(GdkPixbuf* original, const vesk_geometry::Color& colour);
// A texture of the image (a new reference): drawn in the colour as `template_of` does when one
// is given (the image itself when it cannot be), else as it is. Textures of the same image and
// colour are made once and shared while the image lives in the process's image cache.
GdkTexture* texture_of(GdkPixbuf* image, const std::optional<vesk_geometry::Color>& colour);

}  // namespace vesk_toolkit_gtk
