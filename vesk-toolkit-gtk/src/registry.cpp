// The image registry and its codecs, and offscreen exports. Decoding goes through the drawing
// engine (gdk-pixbuf), EXIF through libexif (loaded at the first JPEG image decoded); PNG is
// encoded by the engine, JPEG, TIFF and BMP by gdk-pixbuf, other formats not at all. Bitmaps are
// painted on the framework's painting threads with copies of the bitmaps they draw and delivered on
// a later turn of the main loop; PDF documents are painted on the spot.
#include <libexif/exif-data.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include <cairo.h>
#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "exif_library.hpp"
#include "fonts_internal.hpp"
#include "registry_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/offscreen.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

using vesk_platform_drawing::Raster;
using vesk_spec::ImageError;

constexpr const char* kRegistryTarget = "vesk_toolkit_gtk";

// One registered bitmap. The raster is shared and const, so whoever holds the pointer keeps the
// pixels while the entry is replaced or released. Rendered bitmaps leave `properties` at its
// defaults; decoded ones fill it.
struct Entry {
  std::shared_ptr<const Raster> raster;
  vesk_spec::BitmapInfo info;
  vesk_spec::ImageProperties properties;
};

// Both members hold the same raster under the same id: `entries` for queries and encoding, `store`
// for the drawing engine. put_entry and release_image change the two together, and any new code
// that adds or drops a bitmap has to do so too.
struct Registry {
  std::unordered_map<vesk_spec::BitmapId, Entry> entries;
  vesk_platform_drawing::BitmapStore store;
};

// Built at the first call and shared by everything below without a lock, so painting jobs must not
// call it; render_bitmap hands them a store of their own.
Registry& registry() {
  static Registry the_registry;
  return the_registry;
}

void put_entry(vesk_spec::BitmapId id, Entry entry) {
  Registry& r = registry();
  // The store gets the raster before the entry is moved from on the next line; the other way round
  // it would be given a null pointer. An id already in use has its entry replaced.
  r.store.put(id, entry.raster);
  r.entries.insert_or_assign(id, std::move(entry));
}

void emit_none(const vesk_spec::Event& event) {
  emit(vesk_spec::NodeId::invalid(), event);
}

// The raster redrawn at another pixel size.
std::shared_ptr<const Raster> scaled(const Raster& raster, std::uint32_t width,
                                     std::uint32_t height) {
  // Callers pass a raster with non-zero sides, since both are divisors in the scale factors below.
  // The result keeps the source's `scale` although its pixel count changes.
  auto out = std::make_shared<Raster>();
  out->width = width;
  out->height = height;
  out->scale = raster.scale;
  // Cairo accepts only strides that suit its own row alignment, so the stride is asked for and not
  // computed as width * 4.
  out->stride = static_cast<std::uint32_t>(
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width)));
  out->data.assign(static_cast<std::size_t>(out->stride) * height, 0);
  // Cairo takes a non-const pointer even for a surface that is only read. Neither surface copies
  // its pixels, so both buffers must outlive them.
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(raster.data.data()), CAIRO_FORMAT_ARGB32,
      static_cast<int>(raster.width), static_cast<int>(raster.height),
      static_cast<int>(raster.stride));
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      out->data.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height),
      static_cast<int>(out->stride));
  cairo_t* cr = cairo_create(target);
  // Set before the source, because cairo fixes a pattern to the user space in force when it is
  // set. Going from 400 to 100 pixels wide gives a factor of 0.25, and the whole source then
  // covers the whole target.
  cairo_scale(cr, static_cast<double>(width) / raster.width,
              static_cast<double>(height) / raster.height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Filtering at the border samples beyond the source. Padding repeats the edge pixels there;
  // without it they would blend with transparency and the edges would fade.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Pending drawing has to reach `out->data` before anyone reads it directly.
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
  return out;
}

// Returns a new reference that the caller must release, or null when the pixbuf cannot be
// allocated.
GdkPixbuf* to_pixbuf(const Raster& raster, bool alpha) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha ? TRUE : FALSE, 8, static_cast<int>(raster.width),
                     static_cast<int>(raster.height));
  if (pixbuf == nullptr) return nullptr;
  const int channels = alpha ? 4 : 3;
  // Rows may be padded beyond width * channels, so each row start is found through the stride.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const auto rgba = raster.rgba(x, y);
      // With three channels the copy stops before the alpha byte, which is how opaque formats lose
      // their transparency.
      std::memcpy(row + x * channels, rgba.data(), static_cast<std::size_t>(channels));
    }
  }
  return pixbuf;
}

// Any format other than JPEG or TIFF is written as BMP here, so the caller must send PNG and GIF
// elsewhere first. Only TIFF keeps an alpha channel.
std::expected<std::vector<std::uint8_t>, ImageError> encode_with_pixbuf(
    const Raster& raster, vesk_spec::ImageFormat format, std::optional<double> quality) {
  const bool jpeg = format == vesk_spec::ImageFormat::Jpeg;
  const char* type = jpeg ? "jpeg" : format == vesk_spec::ImageFormat::Tiff ? "tiff" : "bmp";
  GdkPixbuf* pixbuf = to_pixbuf(raster, format == vesk_spec::ImageFormat::Tiff);
  if (pixbuf == nullptr) return std::unexpected(ImageError::CannotEncode);
  std::vector<char*> keys, values;
  std::string level;
  if (jpeg && quality) {
    // Quality runs from 0 to 1 and becomes a whole percentage: 0.85 gives "85", 1.7 is clamped to
    // "100". NaN and infinities count as 1, as rounding them to an integer has no defined result.
    const double q = std::isfinite(*quality) ? std::clamp(*quality, 0.0, 1.0) : 1.0;
    level = std::to_string(static_cast<int>(std::lround(q * 100)));
    keys.push_back(const_cast<char*>("quality"));
    // Points into `level`, which must stay alive and unchanged until the save is done.
    values.push_back(level.data());
  }
  // The option arrays end with a null, also when there are no options.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved =
      gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, type, keys.data(), values.data(), nullptr);
  // Released before the outcome is looked at, so the failure path does not leak it.
  g_object_unref(pixbuf);
  if (!saved || buffer == nullptr) return std::unexpected(ImageError::CannotEncode);
  std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(buffer),
                                  reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

std::string properties_text(const vesk_spec::ImageProperties& p) {
  std::string text;
  if (p.dpi) text += "dpi: " + std::to_string(*p.dpi) + "\n";
  for (const auto& [name, value] : p.entries) text += name + ": " + value + "\n";
  return text;
}

}  // namespace

const vesk_platform_drawing::BitmapStore& bitmap_store() {
  return registry().store;
}

// The pixbuf is a copy with its own reference for the caller, and stays usable after the bitmap is
// released. Null for an unknown id.
GdkPixbuf* pixbuf_of_bitmap(vesk_spec::BitmapId id) {
  const auto found = registry().entries.find(id);
  if (found == registry().entries.end() || !found->second.raster) return nullptr;
  return to_pixbuf(*found->second.raster, true);
}

// Accepts digits with at most one leading plus, up to 65535: "6" and "+6" give 6, while "", "+",
// "-1", "6 " and "65536" give nothing.
std::optional<std::uint16_t> parse_orientation(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value is at most 65535 before the next multiplication and
    // cannot overflow 32 bits, however long the text.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

vesk_spec::ImageProperties exif_properties(std::span<const std::uint8_t> bytes) {
  vesk_spec::ImageProperties out;
  // Only data beginning with the JPEG start marker goes on; for anything else libexif is not even
  // asked for.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return out;
  // Without libexif an image reports no fields.
  const ExifFunctions* exif = exif_library();
  if (exif == nullptr) return out;
  ExifData* data = exif->data_new_from_data(bytes.data(), static_cast<unsigned>(bytes.size()));
  if (data == nullptr) return out;
  // Entry data stays in the byte order of the file, so the numeric reads below need this order to
  // come out right.
  const ExifByteOrder order = exif->data_get_byte_order(data);
  for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
    ExifContent* content = data->ifd[ifd];
    if (content == nullptr) continue;
    for (unsigned i = 0; i < content->count; ++i) {
      ExifEntry* entry = content->entries[i];
      if (entry == nullptr) continue;
      // The name depends on the directory as well as the tag, since the GPS and interoperability
      // directories reuse low tag numbers. Tags without a name are skipped.
      const char* name = exif->tag_get_name_in_ifd(entry->tag, static_cast<ExifIfd>(ifd));
      if (name == nullptr) continue;
      std::string value;
      // Single numbers as numbers (the library's own text spells some out, such as
      // orientations), everything else as the library writes it.
      if (entry->components == 1 && entry->data != nullptr && entry->format == EXIF_FORMAT_SHORT) {
        value = std::to_string(exif->get_short(entry->data, order));
      } else if (entry->components == 1 && entry->data != nullptr &&
                 entry->format == EXIF_FORMAT_LONG) {
        value = std::to_string(exif->get_long(entry->data, order));
      } else {
        char buffer[1024];
        const char* text = exif->entry_get_value(entry, buffer, sizeof buffer);
        if (text == nullptr) continue;
        value = text;
      }
      const std::string key = name;
      // Both fields are filled before the value is moved into the list below. An orientation
      // stored as the short 6 arrives as "6", which parse_orientation can read; the library's
      // wording for it would give nothing.
      if (key == "DateTimeOriginal") out.capture_date = value;
      if (key == "Orientation") out.orientation = parse_orientation(value);
      out.entries.emplace_back(key, std::move(value));
    }
  }
  // Frees the directories and entries too; `out` holds its own strings by now.
  exif->data_unref(data);
  return out;
}

// ---- Toolkit operations ----

void GtkToolkit::decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                              std::span<const std::uint8_t> bytes) {
  // Every path ends in one ImageDecoded event carrying the request number. A failed decode leaves
  // the registry as it was.
  auto decoded = vesk_platform_drawing::decode(bytes);
  if (!decoded) {
    emit_none(vesk_spec::event::ImageDecoded{request, std::unexpected(decoded.error())});
    return;
  }
  Entry entry;
  entry.raster = std::move(decoded->raster);
  entry.info = decoded->info;
  entry.properties = exif_properties(bytes);
  // Only a resolution other than the usual 72 pixels per inch is worth reporting.
  if (decoded->dpi && std::fabs(*decoded->dpi - 72) > 0.5) entry.properties.dpi = decoded->dpi;
  // Made last, because the text is put together from the resolution and the entries set above.
  entry.properties.text = properties_text(entry.properties);
  // Copied out since the entry is moved away next. The bitmap is registered before the event goes
  // out, so a handler can already query or draw it.
  const vesk_spec::BitmapInfo info = entry.info;
  put_entry(bitmap, std::move(entry));
  emit_none(vesk_spec::event::ImageDecoded{request, info});
}

std::optional<vesk_spec::BitmapInfo> GtkToolkit::image_info(vesk_spec::BitmapId bitmap) {
  const auto found = registry().entries.find(bitmap);
  if (found == registry().entries.end()) return std::nullopt;
  return found->second.info;
}

std::optional<vesk_spec::ImageProperties> GtkToolkit::image_properties(vesk_spec::BitmapId bitmap) {
  const auto found = registry().entries.find(bitmap);
  if (found == registry().entries.end()) return std::nullopt;
  return found->second.properties;
}

std::vector<vesk_spec::ImageFormat> GtkToolkit::encode_formats() {
  using F = vesk_spec::ImageFormat;
  // The same formats that encode_image lets through; the two lists have to change together.
  return {F::Png, F::Jpeg, F::Tiff, F::Bmp, F::Gif};
}

void GtkToolkit::encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                              const vesk_spec::EncodeRequest& encode) {
  auto answer = [&](std::expected<std::vector<std::uint8_t>, ImageError> result) {
    emit_none(vesk_spec::event::ImageEncoded{request, std::move(result)});
  };
  using F = vesk_spec::ImageFormat;
  // Tested before the lookup, so an unsupported format answers CannotEncode even when the bitmap
  // is gone.
  if (encode.format != F::Png && encode.format != F::Jpeg && encode.format != F::Tiff &&
      encode.format != F::Bmp && encode.format != F::Gif) {
    answer(std::unexpected(ImageError::CannotEncode));
    return;
  }
  const auto found = registry().entries.find(bitmap);
  if (found == registry().entries.end()) {
    answer(std::unexpected(ImageError::Released));
    return;
  }
  // A reference of its own: pointing it at a scaled copy below leaves the registered raster
  // untouched.
  std::shared_ptr<const Raster> raster = found->second.raster;
  // Also keeps zero sides out of the divisions below and in `scaled`.
  if (!raster || raster->width == 0 || raster->height == 0) {
    answer(std::unexpected(ImageError::CannotEncode));
    return;
  }
  if (encode.max_size) {
    // Scaled down to fit, never up.
    const double side = *encode.max_size;
    // A 4000x3000 bitmap with a limit of 1000 gives min(0.25, 0.333, 1) = 0.25, hence 1000x750.
    // The 1.0 stops small bitmaps from growing.
    const double f = std::min({side / raster->width, side / raster->height, 1.0});
    if (f < 1) {
      // Each side keeps at least one pixel: 1000x2 limited to 100 has a factor of 0.1, and the
      // height of 0.2 would otherwise round to 0.
      const auto w = static_cast<std::uint32_t>(std::max(std::lround(raster->width * f), 1L));
      const auto h = static_cast<std::uint32_t>(std::max(std::lround(raster->height * f), 1L));
      raster = scaled(*raster, w, h);
    }
  }
  if (encode.format == F::Png) {
    answer(vesk_platform_drawing::encode_png(*raster));
  } else if (encode.format == F::Gif) {
    answer(vesk_platform_drawing::encode_gif(*raster));
  } else {
    answer(encode_with_pixbuf(*raster, encode.format, encode.quality));
  }
}

void GtkToolkit::release_image(vesk_spec::BitmapId bitmap) {
  Registry& r = registry();
  r.entries.erase(bitmap);
  r.store.remove(bitmap);
}

void GtkToolkit::render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                               std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                               double scale) {
  install_canvas_fonts();
  // The job takes the bitmaps it draws with it: the painting thread reads nothing of ours.
  auto store = std::make_shared<vesk_platform_drawing::BitmapStore>();
  for (const vesk_spec::DrawOp& op : ops) {
    const auto* image = std::get_if<vesk_spec::DrawOp::Image>(&op);
    // Operations that are not images, and images already taken, are passed over. An id the
    // registry does not know is left out of the job's store.
    if (image == nullptr || store->get(image->image)) continue;
    if (auto raster = registry().store.get(image->image)) store->put(image->image, raster);
  }
  // The span only borrows the caller's operations, and the painting may run after this call has
  // returned.
  std::vector<vesk_spec::DrawOp> copied(ops.begin(), ops.end());
  // Read here and captured by value, so the whole bitmap is painted with the palette current at
  // the time of the request.
  const vesk_spec::ink::Palette palette = vesk_spec::ink::Palette::current();
  vesk_spec::offscreen::spawn([request, bitmap, size, scale, palette, store,
                               copied = std::move(copied)]() mutable {
    using Result = std::expected<std::shared_ptr<const Raster>, vesk_spec::ExportError>;
    const auto started = std::chrono::steady_clock::now();
    // An exception while painting turns into this Failed result, so the request is still answered.
    Result result = vesk_process::ffi_guard::contain(
        Result(std::unexpected(vesk_spec::ExportError::Failed{"the offscreen painter panicked"})),
        [&] { return vesk_platform_drawing::render_bitmap(copied, size, scale, *store, palette); });
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    vesk_log::debug(kRegistryTarget, "vesk-toolkit-gtk: bitmap {}x{} painted in {:.1} ms ({} ops)",
                    size.width * scale, size.height * scale, ms, copied.size());
    copied.clear();
    // Back to the main loop: the registry is changed and the event emitted there, not on the
    // painting thread.
    post_job([request, bitmap, scale, result = std::move(result)]() mutable {
      if (!result) {
        emit_none(vesk_spec::event::BitmapRendered{request, std::unexpected(result.error())});
        return;
      }
      Entry entry;
      entry.raster = *result;
      // The size comes from the raster actually painted, as size times scale need not be a whole
      // number.
      entry.info.pixels = {static_cast<double>(entry.raster->width),
                           static_cast<double>(entry.raster->height)};
      entry.info.scale = scale;
      entry.info.has_alpha = true;
      const vesk_spec::BitmapInfo info = entry.info;
      put_entry(bitmap, std::move(entry));
      emit_none(vesk_spec::event::BitmapRendered{request, info});
    });
  });
}

void GtkToolkit::render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                            const vesk_spec::PdfInfo& info) {
  install_canvas_fonts();
  // Painted before this returns, so the borrowed pages and the live store can be used without
  // copies. The caller is blocked for as long as the painting takes.
  emit_none(vesk_spec::event::PdfRendered{
      request, vesk_platform_drawing::render_pdf(pages, info, registry().store,
                                                 vesk_spec::ink::Palette::current())});
}

}  // namespace vesk_toolkit_gtk
