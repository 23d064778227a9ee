// Plain vector files drawn with cairo: an svg root giving its size (width and height, a view
// box, or both) and filled shapes in it (path, circle, rect) with a fill colour, a fill rule and
// an opacity, as applications and icon themes ship their icons. Files that use anything else
// (groups, strokes, transforms, styles, gradients, text, entities …) are left to the general
// image loader; these icons then cost no SVG library in the process.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace vesk_toolkit_gtk {

// The image of the text (a new reference), or null when it is not such a plain file. With
// `pixels` > 0 the image fits that square keeping its aspect ratio, sized as the general loader
// sizes it; else it has the file's own size (whole pixels only).
GdkPixbuf* plain_svg_image(std::string_view text, int pixels);

}  // namespace vesk_toolkit_gtk
