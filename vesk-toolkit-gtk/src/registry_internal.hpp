// The back end's image registry: bitmaps by id (decoded images and rendered drawings) with what
// is reported of them. Main thread; painting jobs take their own copies of the bitmaps they draw.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vesk_platform_drawing/engine.hpp"
#include "vesk_spec/export.hpp"
#include "vesk_spec/image_jobs.hpp"

namespace vesk_toolkit_gtk {

// The store canvases replay from: every registered bitmap.
const vesk_platform_drawing::BitmapStore& bitmap_store();
// The bitmap as a pixbuf (a new reference), or null when the id is not registered.
GdkPixbuf* pixbuf_of_bitmap(vesk_spec::BitmapId id);

// The EXIF fields of JPEG bytes (libexif): entries in the image's order, the capture date and
// the orientation. Nothing but empty entries for other bytes.
vesk_spec::ImageProperties exif_properties(std::span<const std::uint8_t> bytes);
// An EXIF orientation text as a number: an optional "+", then decimal digits only, at most
// 65535.
std::optional<std::uint16_t> parse_orientation(std::string_view text);

}  // namespace vesk_toolkit_gtk
