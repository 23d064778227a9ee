// The drawing recorder and the canvas leaf: recording inside a reaction, comparing with the last
// list sent, and replaying only a list that changed.
#include <vesk_pieces/canvas/draw.hpp>

#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/trigger.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vesk_pieces::canvas {

namespace {

using vesk_spec::DrawOp;

// A fixed colour is answered before the palette is read, so a drawing made only of fixed colours
// does not call palette() at all.
vesk_geometry::Color resolve_ink(const vesk_spec::ink::Ink& ink) {
  if (const auto* fixed = std::get_if<vesk_spec::ink::Fixed>(&ink)) return fixed->color;
  return ink.resolve(vesk_core::palette());
}

double clamp_opacity(double opacity) {
  if (!(opacity >= 0)) return 0;  // NaN too
  return std::min(opacity, 1.0);
}

}  // namespace

// A dynamic paint is resolved while recording, so the list holds real colours. Left unresolved, it
// would compare equal after a palette change and canvas_leaf would skip the replay.
void Draw::fill(vesk_spec::Shape shape, vesk_spec::Paint paint) {
  if (paint.is_dynamic()) paint = paint.resolve(vesk_core::palette());
  ops_.push_back(DrawOp::Fill{std::move(shape), std::move(paint)});
}

void Draw::stroke(vesk_spec::Shape shape, vesk_spec::ink::Ink ink, double width) {
  vesk_spec::StrokeStyle style;
  style.width = width;
  ops_.push_back(DrawOp::Stroke{std::move(shape), std::move(style),
                                vesk_spec::Paint(vesk_spec::ink::Ink(resolve_ink(ink)))});
}

void Draw::text(std::string_view text, vesk_geometry::Point origin, CanvasTextStyle style) {
  vesk_spec::TextAnchor anchor;
  // Numbers above the last accepted one are lowered to it before the cast: an align of 7 becomes
  // 2, and a baseline of 7 becomes 3.
  anchor.horizontal =
      static_cast<vesk_spec::TextAnchor::Horizontal>(std::min<std::uint8_t>(style.align, 2));
  anchor.vertical =
      static_cast<vesk_spec::TextAnchor::Vertical>(std::min<std::uint8_t>(style.baseline, 3));
  ops_.push_back(DrawOp::Text{std::string(text), std::move(style.font), origin, style.size,
                              resolve_ink(style.ink), anchor});
}

// The operation carries the bitmap's id and not its pixels, so comparing two lists compares ids.
// The empty first field means that no source region was given.
void Draw::image(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect dest) {
  ops_.push_back(DrawOp::Image{std::nullopt, bitmap.id(), dest, 1.0});
}

void Draw::image_region(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect source,
                        vesk_geometry::Rect dest) {
  ops_.push_back(DrawOp::Image{source, bitmap.id(), dest, 1.0});
}

void Draw::image_with_opacity(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect dest,
                              double opacity) {
  ops_.push_back(DrawOp::Image{std::nullopt, bitmap.id(), dest, clamp_opacity(opacity)});
}

void Draw::image_region_with_opacity(const vesk_core::image::Bitmap& bitmap,
                                     vesk_geometry::Rect source, vesk_geometry::Rect dest,
                                     double opacity) {
  ops_.push_back(DrawOp::Image{source, bitmap.id(), dest, clamp_opacity(opacity)});
}

void Draw::clip(vesk_spec::Shape shape) {
  ops_.push_back(DrawOp::Clip{std::move(shape)});
}
void Draw::save() {
  ops_.push_back(DrawOp::Save{});
}
void Draw::restore() {
  ops_.push_back(DrawOp::Restore{});
}
void Draw::concat(const Affine& transform) {
  ops_.push_back(transform);
}
void Draw::blend(vesk_spec::BlendMode mode) {
  ops_.push_back(DrawOp::Blend{mode});
}

// Each call starts with an empty recorder, so a list holds the operations of one run only and can
// be compared with the list of another run.
std::vector<DrawOp> record(const DrawFn& draw, vesk_geometry::Size size) {
  Draw recorder;
  draw(recorder, size);
  return std::move(recorder).take();
}

// Creates the node, then a reaction that records the drawing at the node's size and replays it
// when the list differs from the last one sent. The reaction runs again on a resize or when a
// signal read by the draw function changes.
RNode canvas_leaf(vesk_core::build::BuildCx& cx, vesk_core::layout::LayoutFlex flex, DrawFn draw) {
  const RNode node = cx.leaf(vesk_spec::kind::kCanvas, vesk_spec::props::CanvasProps{}, flex);
  vesk_reactive::Trigger resized;
  // The handler only wakes the reaction; the new size is read from the tree there and not taken
  // from the event.
  cx.on(node, [resized](const vesk_spec::Event& event) {
    if (std::holds_alternative<vesk_spec::Event::Resized>(event)) resized.notify();
  });
  auto shared = std::make_shared<const DrawFn>(std::move(draw));
  vesk_reactive::create_reaction(
      [node, resized, shared, last = std::optional<std::vector<DrawOp>>()]() mutable {
        // Tracked ahead of the early return below, so a run that replays nothing still hears the
        // next resize.
        resized.track();
        const std::optional<vesk_geometry::Rect> frame = vesk_core::tree::with_tree(
            [&](vesk_core::tree::TreeOps& tree) { return tree.node_frame(node); });
        // While the node has no frame the drawing is recorded at size zero, so a draw function
        // must cope with a width and height of 0.
        const vesk_geometry::Size size = frame ? frame->size : vesk_geometry::Size{};
        std::vector<DrawOp> ops = record(*shared, size);
        // The draw function has already run and its signal reads are tracked, so leaving here
        // saves the replay without losing a dependency.
        if (last && *last == ops) return;
        // Untracked, so that nothing read during the replay becomes a reason to run this reaction
        // again.
        vesk_reactive::untrack([&] {
          vesk_core::tree::with_tree(
              [&](vesk_core::tree::TreeOps& tree) { tree.replay(node, ops); });
        });
        // Moved only now because the replay above still reads the list; the next run compares
        // against it.
        last.emplace(std::move(ops));
      },
      vesk_reactive::kBindPriority);
  return node;
}

// The line is one point thick and starts on a whole point: a stacked split 9 high puts it at y =
// 4.
void draw_split_divider(Draw& draw, vesk_geometry::Size size, vesk_spec::props::SplitAxis axis) {
  const vesk_geometry::Color grey{0.5, 0.5, 0.5, 0.45};
  const vesk_geometry::Rect line =
      axis == vesk_spec::props::SplitAxis::Stacked
          ? vesk_geometry::Rect{{0, std::floor(size.height / 2)}, {size.width, 1}}
          : vesk_geometry::Rect{{std::floor(size.width / 2), 0}, {1, size.height}};
  draw.fill(vesk_spec::Shape::Rect{line}, grey);
}

// The arc starts at -90 degrees and sweeps a share of 360: a progress of 0.25 gives 90 degrees.
// The rectangle is inset by 1, half the stroke width of 2, so the stroke stays within the size;
// the lower bound of 0 keeps sizes under 2 from turning negative.
void draw_progress_ring(Draw& draw, vesk_geometry::Size size, double progress,
                        vesk_spec::ink::Ink ink) {
  // The comparison fails for NaN as well as for negative progress, and both draw an empty arc.
  const double clamped = progress >= 0 ? std::min(progress, 1.0) : 0.0;
  const vesk_geometry::Rect rect{{1, 1},
                                 {std::max(size.width - 2, 0.0), std::max(size.height - 2, 0.0)}};
  draw.stroke(vesk_spec::Shape::Arc{-90, clamped * 360, rect}, std::move(ink), 2);
}

}  // namespace vesk_pieces::canvas
