// Offscreen rendering: drawings into ARGB32 rasters and into PDF documents, and PNG encoding
// with libpng's simplified interface.
#include <vesk_platform_drawing/engine.hpp>

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <string>

namespace vesk_platform_drawing {

namespace {

using vesk_spec::ExportError;

std::string status_text(cairo_status_t status) {
  return cairo_status_to_string(status);
}

// Cairo's stream callback: appends to a byte vector, never letting an exception out.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    // An exception must not cross Cairo's C frames, so a failed allocation turns into an error
    // status here. Cairo keeps that status on the surface, where render_pdf finds it after
    // finishing the document.
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

bool positive_finite(double value) {
  return std::isfinite(value) && value > 0;
}

}  // namespace

// Draws straight into the raster's own buffer, so the result needs no copy. On a Cairo error the
// half-drawn raster is dropped and only the status text goes back.
std::expected<std::shared_ptr<const Raster>, ExportError> render_bitmap(
    std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size, double scale,
    const BitmapStore& store, const vesk_spec::ink::Palette& palette) {
  if (!positive_finite(size.width) || !positive_finite(size.height) || !positive_finite(scale)) {
    return std::unexpected(ExportError::Empty{});
  }
  // The limits are checked before anything is allocated. The product is taken in 64 bits: 65536 x
  // 65536 would wrap to 0 in 32 bits and pass.
  const vesk_spec::PixelSize pixels = vesk_spec::export_pixels(size.width, size.height, scale);
  if (pixels.width > vesk_spec::kMaxBitmapSide || pixels.height > vesk_spec::kMaxBitmapSide ||
      std::uint64_t{pixels.width} * pixels.height > vesk_spec::kMaxBitmapPixels) {
    return std::unexpected(ExportError::TooLarge{pixels.width, pixels.height});
  }
  auto raster = std::make_shared<Raster>();
  raster->width = pixels.width;
  raster->height = pixels.height;
  raster->scale = scale;
  raster->stride = static_cast<std::uint32_t>(
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width)));
  // Zero in all four bytes is fully transparent, so whatever the list leaves undrawn stays clear.
  raster->data.assign(static_cast<std::size_t>(raster->stride) * pixels.height, 0);
  // The surface borrows the raster's buffer. The vector must not be resized or freed until the
  // surface is destroyed.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      raster->data.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width),
      static_cast<int>(pixels.height), static_cast<int>(raster->stride));
  cairo_t* cr = cairo_create(surface);
  // The scale has to be set before replay, which takes the matrix it finds as its starting space
  // and measures shadow offsets and blur in it.
  cairo_scale(cr, scale, scale);
  replay(cr, ops, store, palette);
  // Cairo errors stick to the context and turn later calls into no-ops, so one check after the
  // whole list is enough. It must be read before the context is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(ExportError::Failed{status_text(status)});
  }
  return raster;
}

// Every page size is checked before the surface exists, so one bad page refuses the whole document
// instead of leaving part of it written.
std::expected<std::vector<std::uint8_t>, ExportError> render_pdf(
    std::span<const vesk_spec::PdfPage> pages, const vesk_spec::PdfInfo& info,
    const BitmapStore& store, const vesk_spec::ink::Palette& palette) {
  if (pages.empty()) return std::unexpected(ExportError::Empty{});
  for (const vesk_spec::PdfPage& page : pages) {
    if (!positive_finite(page.size.width) || !positive_finite(page.size.height)) {
      return std::unexpected(ExportError::Empty{});
    }
  }
  std::vector<std::uint8_t> bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      append_bytes, &bytes, pages.front().size.width, pages.front().size.height);
  if (info.title)
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, info.title->c_str());
  if (info.author) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, info.author->c_str());
  }
  cairo_t* cr = cairo_create(surface);
  for (const vesk_spec::PdfPage& page : pages) {
    // Cairo wants the size set before anything is drawn on a page, so this comes ahead of replay.
    // The size given at creation only serves until the first pass.
    cairo_pdf_surface_set_size(surface, page.size.width, page.size.height);
    replay(cr, page.ops, store, palette);
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes the rest of the document through append_bytes, so `bytes` is complete only
  // after it. A failed write then shows on the surface and not on the context, hence the second
  // status.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(ExportError::Failed{status_text(status)});
  }
  return bytes;
}

std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode_png(const Raster& raster) {
  if (raster.width == 0 || raster.height == 0) {
    return std::unexpected(vesk_spec::ImageError::CannotEncode);
  }
  std::vector<std::uint8_t> straight(static_cast<std::size_t>(raster.width) * raster.height * 4);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const auto pixel = raster.rgba(x, y);
      std::memcpy(&straight[(static_cast<std::size_t>(y) * raster.width + x) * 4], pixel.data(), 4);
    }
  }
  png_image image;
  // libpng's simplified interface expects a zeroed structure with the version filled in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = raster.width;
  image.height = raster.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer this call only measures: it stores the needed byte count in `size`. The row
  // stride of 0 means tightly packed rows, which is how `straight` was filled.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::unexpected(vesk_spec::ImageError::CannotEncode);
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, straight.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::unexpected(vesk_spec::ImageError::CannotEncode);
  }
  // The second call sets `size` to the bytes it really wrote, so the vector is trimmed to that.
  bytes.resize(size);
  return bytes;
}

std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode(
    const Raster& raster, const vesk_spec::EncodeRequest& request) {
  if (request.format != vesk_spec::ImageFormat::Png) {
    return std::unexpected(vesk_spec::ImageError::CannotEncode);
  }
  return encode_png(raster);
}

}  // namespace vesk_platform_drawing
