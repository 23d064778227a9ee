// The canvas: a leaf whose content is one drawing list, recorded by running a draw callable
// against the recorder `Draw` inside a reaction. The canvas records again when what the callable
// read changes, when the appearance changes a colour it resolved, and when the node is resized;
// only a list that differs from the last one is handed to the back end.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/image/bitmap.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/paint.hpp>
#include <vesk_spec/shape.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::canvas {

using vesk_core::tree::RNode;

// The style of a text operation. `align`: 0 the origin is the text's left edge, 1 its centre,
// 2 its right edge. `baseline`: 0 the origin is the text's top, 1 its middle, 2 its baseline,
// 3 its bottom.
struct CanvasTextStyle {
  vesk_spec::CanvasFont font;
  double size = 13;
  vesk_spec::ink::Ink ink;
  std::uint8_t align = 0;
  std::uint8_t baseline = 0;
};

// An affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
using Affine = vesk_spec::draw_op::Concat;

// The recorder handed to draw callables: each call appends one operation (`clipped` several).
// Colours that depend on the appearance are resolved against the current palette, read tracked.
class Draw {
 public:
  void fill(vesk_spec::Shape shape, vesk_spec::Paint paint);
  template <typename X>
  requires(ConvertsInto<X, vesk_spec::Paint> &&
           !std::same_as<X, vesk_spec::Paint>) void fill(vesk_spec::Shape shape, const X& paint) {
    fill(std::move(shape), ValueInto<X, vesk_spec::Paint>::convert(paint));
  }
  // A plain stroke of the width: miter limit 10, no dashes, butt caps, mitred joins.
  void stroke(vesk_spec::Shape shape, vesk_spec::ink::Ink ink, double width);
  template <typename X>
  requires(ConvertsInto<X, vesk_spec::ink::Ink> &&
           !std::same_as<X, vesk_spec::ink::Ink>) void stroke(vesk_spec::Shape shape, const X& ink,
                                                              double width) {
    stroke(std::move(shape), ValueInto<X, vesk_spec::ink::Ink>::convert(ink), width);
  }
  // Copies the text.
  void text(std::string_view text, vesk_geometry::Point origin, CanvasTextStyle style);
  // Names the bitmap by id only: its owner keeps it alive while a list naming it may show.
  void image(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect dest);
  void image_region(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect source,
                    vesk_geometry::Rect dest);
  // The opacity clamped to 0..1.
  void image_with_opacity(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect dest,
                          double opacity);
  void image_region_with_opacity(const vesk_core::image::Bitmap& bitmap, vesk_geometry::Rect source,
                                 vesk_geometry::Rect dest, double opacity);
  void clip(vesk_spec::Shape shape);
  // Save, clip, what the body draws, restore.
  template <typename F>
  requires std::invocable<F&, Draw&>
  void clipped(vesk_spec::Shape shape, F body) {
    save();
    clip(std::move(shape));
    body(*this);
    restore();
  }
  void save();
  void restore();
  void concat(const Affine& transform);
  void blend(vesk_spec::BlendMode mode);

  // Appends an operation as it is (nothing resolved).
  void push(vesk_spec::DrawOp op) { ops_.push_back(std::move(op)); }

  const std::vector<vesk_spec::DrawOp>& ops() const { return ops_; }
  std::vector<vesk_spec::DrawOp> take() && { return std::move(ops_); }

 private:
  std::vector<vesk_spec::DrawOp> ops_;
};

// What a canvas draws: called with a fresh recorder and the canvas size (0 × 0 before layout).
using DrawFn = std::function<void(Draw&, vesk_geometry::Size)>;

// Builds a "vesk.canvas" leaf with the flex settings and records it with `draw` (at once, and
// again after every change of what it read, of a palette colour it resolved, and every resize).
RNode canvas_leaf(vesk_core::build::BuildCx& cx, vesk_core::layout::LayoutFlex flex, DrawFn draw);

// The canvas piece of a draw callable, with a leaf's default flex settings.
inline auto canvas(DrawFn draw) {
  return vesk_core::build::PieceFn{[draw = std::move(draw)](vesk_core::build::BuildCx& cx) mutable {
    return canvas_leaf(cx, {}, std::move(draw));
  }};
}

// Records the draw callable once for a size, outside any canvas.
std::vector<vesk_spec::DrawOp> record(const DrawFn& draw, vesk_geometry::Size size);

// The divider line of a split view: a 1-point line across the middle, horizontal when the
// split stacks its panes, vertical otherwise, in translucent grey.
void draw_split_divider(Draw& draw, vesk_geometry::Size size, vesk_spec::props::SplitAxis axis);
// A progress ring: a 2-point arc from the top clockwise over progress × 360 degrees (progress
// clamped to 0..1) inside the canvas less 1 point on every side.
void draw_progress_ring(Draw& draw, vesk_geometry::Size size, double progress,
                        vesk_spec::ink::Ink ink);

}  // namespace vesk_pieces::canvas
