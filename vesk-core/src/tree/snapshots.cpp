// The element tree's snapshots, image and rendering jobs and system queries: the snapshot
// operations tell the application window apart from any other node; everything else is handed
// to the toolkit and its answer back unchanged.
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/capture.hpp>
#include <vesk_spec/export.hpp>
#include <vesk_spec/image_jobs.hpp>
#include <vesk_spec/native_state.hpp>

namespace vesk_core::tree {

namespace {

// The error of a snapshot asked for a node that is gone or has no view of its own.
constexpr const char* kWindowIsGone = "window is gone";

}  // namespace

std::expected<vesk_spec::capture::Readiness, std::string> Tree::prepare_snapshot(
    std::optional<RNode> node, std::uint32_t step) {
  // The application window is captured as the key window, any other through its own view.
  if (!node || (!windows_.empty() && *node == windows_.front().root)) {
    return toolkit_->prepare_snapshot(std::nullopt, step);
  }
  if (auto view = window_view(*node)) return toolkit_->prepare_snapshot(*view, step);
  return std::unexpected(std::string(kWindowIsGone));
}

std::expected<vesk_spec::NativeSnapshot, std::string> Tree::snapshot_of(RNode node) {
  if (!windows_.empty() && node == windows_.front().root) return toolkit_->snapshot_window();
  if (auto view = window_view(node)) return toolkit_->snapshot_window_of(*view);
  return std::unexpected(std::string(kWindowIsGone));
}

std::expected<vesk_spec::NativeSnapshot, std::string> Tree::snapshot() {
  return toolkit_->snapshot_window();
}

std::expected<vesk_spec::NativeSnapshot, std::string> Tree::snapshot_chrome() {
  return toolkit_->snapshot_window_chrome();
}

std::optional<vesk_geometry::Point> Tree::snapshot_origin() const {
  return toolkit_->snapshot_origin();
}

std::vector<vesk_spec::LabelInk> Tree::label_inks() {
  return toolkit_->label_inks();
}

vesk_process::Support Tree::window_image_support() const {
  return toolkit_->window_image_support();
}

void Tree::decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                        std::span<const std::uint8_t> bytes) {
  toolkit_->decode_image(request, bitmap, bytes);
}

void Tree::encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                        const vesk_spec::EncodeRequest& encode) {
  toolkit_->encode_image(request, bitmap, encode);
}

std::optional<vesk_spec::BitmapInfo> Tree::image_info(vesk_spec::BitmapId bitmap) {
  return toolkit_->image_info(bitmap);
}

std::optional<vesk_spec::ImageProperties> Tree::image_properties(vesk_spec::BitmapId bitmap) {
  return toolkit_->image_properties(bitmap);
}

std::vector<vesk_spec::ImageFormat> Tree::image_encode_formats() {
  return toolkit_->encode_formats();
}

void Tree::release_image(vesk_spec::BitmapId bitmap) {
  toolkit_->release_image(bitmap);
}

void Tree::render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                         std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                         double scale) {
  toolkit_->render_bitmap(request, bitmap, ops, size, scale);
}

void Tree::render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                      const vesk_spec::PdfInfo& info) {
  toolkit_->render_pdf(request, pages, info);
}

bool Tree::ui_idle() {
  return toolkit_->ui_idle();
}

}  // namespace vesk_core::tree
