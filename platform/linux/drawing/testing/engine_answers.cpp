// The recording back end's image jobs answered by the drawing engine.
#include <vesk_platform_drawing/engine_answers.hpp>

namespace vesk_platform_drawing {

namespace {

// Answers image jobs with the drawing engine, all against one store and one palette. Rendering and
// decoding fill the store under the caller's id, later bitmaps and PDF pages can draw from it,
// encoding looks the raster up again, and release drops it.
class EngineAnswers final : public vesk_testing::ImageEngine {
 public:
  explicit EngineAnswers(vesk_spec::ink::Palette palette) : palette_(palette) {}

  std::expected<vesk_spec::BitmapInfo, vesk_spec::ExportError> render_bitmap(
      vesk_spec::BitmapId bitmap, std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
      double scale) override {
    // The new raster enters the store only after rendering succeeds, so a failed render leaves
    // whatever the id held before.
    auto raster = vesk_platform_drawing::render_bitmap(ops, size, scale, store_, palette_);
    if (!raster) return std::unexpected(raster.error());
    vesk_spec::BitmapInfo info;
    // Sizes are read here because the move into the store below empties the pointer.
    info.pixels = {static_cast<double>((*raster)->width), static_cast<double>((*raster)->height)};
    info.scale = scale;
    info.has_alpha = true;
    store_.put(bitmap, std::move(*raster));
    return info;
  }

  std::expected<std::vector<std::uint8_t>, vesk_spec::ExportError> render_pdf(
      std::span<const vesk_spec::PdfPage> pages, const vesk_spec::PdfInfo& info) override {
    return vesk_platform_drawing::render_pdf(pages, info, store_, palette_);
  }

  std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode(
      vesk_spec::BitmapId bitmap, const vesk_spec::EncodeRequest& request) override {
    // Holding the shared pointer keeps the raster alive through encoding, even if the id is
    // released meanwhile.
    const std::shared_ptr<const Raster> raster = store_.get(bitmap);
    // An id that was never stored gets the same answer as a released one.
    if (!raster) return std::unexpected(vesk_spec::ImageError::Released);
    return vesk_platform_drawing::encode(*raster, request);
  }

  std::expected<vesk_spec::BitmapInfo, vesk_spec::ImageError> decode(
      vesk_spec::BitmapId bitmap, std::span<const std::uint8_t> bytes) override {
    return vesk_platform_drawing::decode_into(store_, bitmap, bytes);
  }

  void release(vesk_spec::BitmapId bitmap) override { store_.remove(bitmap); }

 private:
  BitmapStore store_;
  vesk_spec::ink::Palette palette_;
};

}  // namespace

std::shared_ptr<vesk_testing::ImageEngine> engine_answers(vesk_spec::ink::Palette palette) {
  return std::make_shared<EngineAnswers>(palette);
}

}  // namespace vesk_platform_drawing
