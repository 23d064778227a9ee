// The drawing engine on Cairo: replays drawing lists onto a Cairo context, renders them into
// offscreen bitmaps kept in a thread-safe store by id, renders pages into PDF documents, encodes
// bitmaps as PNG and GIF and decodes PNG, JPEG, GIF, BMP, TIFF and WebP bytes (gdk-pixbuf). No
// display is needed; any thread may render or decode.
#pragma once

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/export.hpp>
#include <vesk_spec/image.hpp>
#include <vesk_spec/image_jobs.hpp>
#include <vesk_spec/ink.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _cairo cairo_t;  // the same declaration as Cairo's own

namespace vesk_platform_drawing {

// Pixels in Cairo's ARGB32 layout: one native-endian 32-bit word per pixel, alpha in the high
// byte, colours premultiplied by alpha, rows `stride` bytes apart.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  double scale = 1;  // pixels per point
  std::vector<unsigned char> data;

  // The pixel as straight (not premultiplied) red, green, blue and alpha, 0 to 255.
  std::array<std::uint8_t, 4> rgba(std::uint32_t x, std::uint32_t y) const;
};

// Bitmaps by id. Safe to use from any thread.
class BitmapStore {
 public:
  void put(vesk_spec::BitmapId id, std::shared_ptr<const Raster> raster);
  std::shared_ptr<const Raster> get(vesk_spec::BitmapId id) const;
  bool remove(vesk_spec::BitmapId id);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<vesk_spec::BitmapId, std::shared_ptr<const Raster>> bitmaps_;
};

// What one replay did beyond drawing.
struct ReplayReport {
  // The list blends other than normally, so it was drawn into a group of its own first and the
  // group composited onto the context, keeping the blending away from what lay beneath.
  bool group = false;
  // Saves the list left open, closed at its end.
  std::size_t closed_saves = 0;
};

// Replays the operations onto the context in its current user space (points, the origin at the
// top left). Inks are resolved against the palette; images come from the store (an unknown id
// draws nothing). Shadow offsets and blurs are measured in that starting user space, so a
// context scaled to device pixels scales them too. Saves and restores pair within the list: a
// restore without a save is ignored, saves left open are closed. The context's state is the same
// after the call as before.
ReplayReport replay(cairo_t* context, std::span<const vesk_spec::DrawOp> ops,
                    const BitmapStore& store, const vesk_spec::ink::Palette& palette);

// Appends the shape's outline to the context's current path (a quadratic segment becomes the
// cubic with the same curve); an arc is left open. Answers false for a shape without an outline
// (a polygon of fewer than two points, a path without segments).
bool add_shape_path(cairo_t* context, const vesk_spec::Shape& shape);

// The raster a conic gradient is painted through, for an area of `width` × `height` user units
// on a context of `device_scale` device pixels per unit: `per_unit` pixels per unit (the device
// scale held within 2 to 16, lowered so the raster stays within about four million pixels).
struct ConicRaster {
  double per_unit = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
ConicRaster conic_raster(double width, double height, double device_scale);

// How canvas text finds its face: the family to draw a canvas font with, and whether its italic
// and weight still apply (a family that is not installed falls back to the interface font of the
// weight, upright). Any thread.
struct CanvasFace {
  std::string family;
  bool italic = false;
  unsigned css_weight = 400;
};
using FaceResolver = CanvasFace (*)(const vesk_spec::CanvasFont& font);
// Installs the process's resolver (a back end does at start); without one a family is used as
// given and "Sans" stands for none.
void set_face_resolver(FaceResolver resolver);
CanvasFace canvas_face(const vesk_spec::CanvasFont& font);

// Renders the drawing of `size` points at `scale` pixels per point into a raster of
// `export_pixels` size (transparent where nothing is drawn).
std::expected<std::shared_ptr<const Raster>, vesk_spec::ExportError> render_bitmap(
    std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size, double scale,
    const BitmapStore& store, const vesk_spec::ink::Palette& palette);

// A PDF document with one page per entry at its size; title and author go into its metadata.
std::expected<std::vector<std::uint8_t>, vesk_spec::ExportError> render_pdf(
    std::span<const vesk_spec::PdfPage> pages, const vesk_spec::PdfInfo& info,
    const BitmapStore& store, const vesk_spec::ink::Palette& palette);

// PNG bytes of the raster (straight alpha); the formats the engine encodes are PNG alone.
std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode(
    const Raster& raster, const vesk_spec::EncodeRequest& request);
std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode_png(const Raster& raster);
// GIF bytes of the raster: one frame with a palette chosen from its colours (its own when it has
// at most 256, or 255 beside transparency; otherwise a median cut), and the pixels less than half
// opaque transparent. CannotEncode for an empty raster or one wider or taller than 65535 pixels.
std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode_gif(const Raster& raster);

// Whether a bitmap of that many pixels may be made: both sides above 0 and at most
// kMaxBitmapSide, and at most kMaxBitmapPixels in all.
bool within_render_limits(std::int64_t width, std::int64_t height);

// A decoded image: its pixels (scale 1) and what the back end reports of it.
struct DecodedImage {
  std::shared_ptr<const Raster> raster;
  vesk_spec::BitmapInfo info;  // pixel size, scale 1, the format, whether it has alpha
  std::optional<double> dpi;   // pixels per inch, when the image records it
};

// Decodes PNG, JPEG, GIF (its first frame), BMP, TIFF or WebP bytes, the format recognised from
// the first bytes. Any other format, damaged or truncated bytes, and an image whose declared size
// is past the render limits (refused before its pixels are allocated) give Undecodable.
std::expected<DecodedImage, vesk_spec::ImageError> decode(std::span<const std::uint8_t> bytes);
// Decodes the bytes and keeps the raster in the store under `id`.
std::expected<vesk_spec::BitmapInfo, vesk_spec::ImageError> decode_into(
    BitmapStore& store, vesk_spec::BitmapId id, std::span<const std::uint8_t> bytes);

}  // namespace vesk_platform_drawing
