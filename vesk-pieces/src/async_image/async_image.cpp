// The asynchronously loaded image: the decode task, its restart on every change of the bytes,
// and the drawing of the placeholder and the fitted bitmap inside the clip.
#include <vesk_pieces/async_image/async_image.hpp>

#include <vesk_pieces/canvas/draw.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_async/task.hpp>
#include <vesk_core/image/futures.hpp>
#include <vesk_core/present.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <memory>

namespace vesk_pieces::async_image {

namespace {

using vesk_core::image::Bitmap;
using vesk_core::present::TaskHandle;
using BitmapSignal = vesk_reactive::Signal<std::optional<Bitmap>>;
using TaskCell = std::shared_ptr<std::optional<TaskHandle>>;

// Both parameters are taken by value, so the bytes and the signal handle live in the coroutine's
// own frame while it is suspended, whatever the caller does meanwhile.
vesk_async::Task<void> decode_into(SharedBytes bytes, BitmapSignal bitmap) {
  auto decoded = co_await vesk_core::image::decode(std::move(bytes));
  // A failure leaves the placeholder; it is not reported.
  if (decoded) {
    bitmap.set(std::move(*decoded));
  } else {
    bitmap.set(std::nullopt);
  }
}

// The cell is emptied before the abort, so a second call finds nothing and does nothing; restart
// and the scope cleanup can both call this in either order.
void abort_running(const TaskCell& cell) {
  if (std::optional<TaskHandle> running = std::exchange(*cell, std::nullopt)) running->abort();
}

// Aborts the running decode, empties the bitmap and starts decoding the new bytes.
void restart(const TaskCell& cell, const BitmapSignal& bitmap,
             const std::optional<SharedBytes>& bytes) {
  // The abort has to come first: the old decode holds the same signal, and left running it could
  // put the old picture back after the emptying below.
  abort_running(cell);
  bitmap.set(std::nullopt);
  // With no bytes, or a null pointer to them, nothing is started and the cell stays empty, so the
  // placeholder remains.
  if (bytes && *bytes) *cell = vesk_core::present::task(decode_into(*bytes, bitmap));
}

}  // namespace

// The circle takes the shorter side as its diameter and is centred: a size of 200 by 100 gives a
// side of 100 and an ellipse at (50, 0).
vesk_spec::Shape clip_outline(const ImageClip& clip, vesk_geometry::Size size) {
  const vesk_geometry::Rect whole{{0, 0}, size};
  if (std::holds_alternative<ImageClip::Circle>(clip)) {
    const double side = std::min(size.width, size.height);
    return vesk_spec::Shape::Ellipse{
        {{(size.width - side) * 0.5, (size.height - side) * 0.5}, {side, side}}};
  }
  if (const auto* rounded = std::get_if<ImageClip::Rounded>(&clip)) {
    return vesk_spec::Shape::RoundedRect{rounded->radius, whole};
  }
  return vesk_spec::Shape::Rect{whole};
}

std::optional<vesk_geometry::Rect> fitted_rect(vesk_geometry::Size pixels, vesk_geometry::Size size,
                                               ImageFit fit) {
  // Written as negated comparisons so that NaN is turned away along with zero and negative sizes,
  // before the divisions below.
  if (!(pixels.width > 0) || !(pixels.height > 0)) return std::nullopt;
  if (fit == ImageFit::Stretch) return vesk_geometry::Rect{{0, 0}, size};
  const double across = size.width / pixels.width;
  const double down = size.height / pixels.height;
  const double scale = fit == ImageFit::Fill ? std::max(across, down) : std::min(across, down);
  const vesk_geometry::Size drawn{pixels.width * scale, pixels.height * scale};
  return vesk_geometry::Rect{{(size.width - drawn.width) * 0.5, (size.height - drawn.height) * 0.5},
                             drawn};
}

RNode AsyncImage::build(BuildCx& cx) && {
  BitmapSignal bitmap(std::optional<Bitmap>{});
  auto cell = std::make_shared<std::optional<TaskHandle>>();
  vesk_reactive::Scope::current().on_cleanup([cell] { abort_running(cell); });

  // The first decode starts from an untracked read, so building does not subscribe a surrounding
  // reaction to the bytes; later changes come through the watch.
  restart(cell, bitmap, bytes_.get_untracked());
  vesk_reactive::watch(
      [bytes = bytes_] { return bytes.get(); },
      [cell, bitmap](const std::optional<SharedBytes>& now, const std::optional<SharedBytes>&) {
        restart(cell, bitmap, now);
      });

  auto draw = [clip = clip_, placeholder = placeholder_, fit = fit_, bitmap](
                  canvas::Draw& draw, vesk_geometry::Size size) {
    draw.clipped(clip_outline(clip, size), [&](canvas::Draw& inside) {
      inside.fill(vesk_spec::Shape::Rect{{{0, 0}, size}}, placeholder);
      // This read happens while the drawing is recorded, so a recording reaction such as the one
      // in canvas_leaf runs again when the decode sets the bitmap.
      const std::optional<Bitmap> shown = bitmap.get();
      if (!shown) return;
      if (const auto dest = fitted_rect(shown->info().pixels, size, fit)) {
        inside.image(*shown, *dest);
      }
    });
  };
  return vesk_core::build::build_piece(decorators::decorate(canvas::canvas(std::move(draw)))
                                           .grow(vesk_core::layout::Dimension::Both),
                                       cx);
}

}  // namespace vesk_pieces::async_image
