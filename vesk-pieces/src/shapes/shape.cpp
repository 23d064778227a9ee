// Figures of shape pieces: their geometry and hit testing, the shape transform, recording a shape
// on its canvas, and the piece's build with its tap and drag handlers.
#include <vesk_pieces/shapes/shape.hpp>

#include <vesk_core/gesture.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/pointer.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk_pieces::shapes {

namespace {

using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_spec::Shape;

// Draws a figure on a canvas node and decides whether a tap falls on it. Both paths take the frame
// from the canvas size, inset it, fit the figure into it and turn, scale and move it about its
// centre. Drawing applies that transform to the canvas and reads the state with get, while hit
// testing undoes it on the point with untracked reads. The build moves the state into one shared
// constant object, which the draw callback and the event handlers keep alive.
bool inside_rect(const Rect& rect, Point point) {
  return point.x >= rect.origin.x && point.x <= rect.origin.x + rect.size.width &&
         point.y >= rect.origin.y && point.y <= rect.origin.y + rect.size.height;
}

Point at_unit(const Rect& rect, vesk_spec::UnitPoint unit) {
  return Point{rect.origin.x + unit.x * rect.size.width, rect.origin.y + unit.y * rect.size.height};
}

// The rectangle of the canvas the figure is drawn in, before any inset.
Rect frame_rect(const ShapeState& state, Size size) {
  if (!state.unit_frame) return Rect{{0, 0}, size};
  const UnitRect& unit = *state.unit_frame;
  return Rect{{size.width * unit.x, size.height * unit.y},
              {size.width * unit.width, size.height * unit.height}};
}

// The size stops at zero but the origin still moves: a width of 10 with an inset of 8 gives x
// moved by 8 and width 0.
Rect inset_rect(const Rect& rect, double inset) {
  return Rect{
      {rect.origin.x + inset, rect.origin.y + inset},
      {std::max(rect.size.width - 2 * inset, 0.0), std::max(rect.size.height - 2 * inset, 0.0)}};
}

bool is_line_like(const ShapeKind& kind) {
  return std::holds_alternative<ShapeKind::Line>(kind) ||
         std::holds_alternative<ShapeKind::Polygon>(kind);
}

// Even-odd test: counts the edges that cross the point's height to its right, an odd count meaning
// inside. For the square from (0,0) to (10,10) and the point (5,5), only the edge at x = 10
// counts, so the point is inside. The last point joins the first.
bool polygon_contains(const std::vector<Point>& points, Point p) {
  if (points.size() < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const Point& a = points[i];
    const Point& b = points[j];
    // The first test passes only when a.y and b.y differ, so it must come first: it keeps level
    // edges out of the division.
    if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x)) {
      inside = !inside;
    }
  }
  return inside;
}

}  // namespace

// The radius never exceeds half the shorter side. In a 100 by 40 box that limit is 20: a fixed 30
// gives 20, and any other kind is a share of the limit, so 0.5 gives 10. Negative and NaN values
// give 0.
double Corner::points(double width, double height) const {
  const double limit = std::max(std::min(width, height) / 2, 0.0);
  const double given = value > 0 ? value : 0.0;
  if (kind == Kind::Fixed) return std::min(given, limit);
  return std::min(given, 1.0) * limit;
}

Shape ShapeKind::geometry(const Rect& rect) const {
  const double w = rect.size.width;
  const double h = rect.size.height;
  return std::visit(
      [&](const auto& figure) -> Shape {
        using F = std::decay_t<decltype(figure)>;
        if constexpr (std::same_as<F, Rectangle>) {
          return Shape::Rect{rect};
        } else if constexpr (std::same_as<F, RoundedRectangle>) {
          return Shape::RoundedRect{figure.corner.points(w, h), rect};
        } else if constexpr (std::same_as<F, Circle>) {
          // The circle takes the shorter side and is centred: a 100 by 40 rectangle at the origin
          // gives a diameter of 40 starting at x = 30.
          const double d = std::min(w, h);
          return Shape::Ellipse{
              Rect{{rect.origin.x + w / 2 - d / 2, rect.origin.y + h / 2 - d / 2}, {d, d}}};
        } else if constexpr (std::same_as<F, Ellipse>) {
          return Shape::Ellipse{rect};
        } else if constexpr (std::same_as<F, Capsule>) {
          return Shape::RoundedRect{std::min(w, h) / 2, rect};
        } else if constexpr (std::same_as<F, Arc>) {
          return Shape::Arc{figure.start, figure.sweep, rect};
        } else if constexpr (std::same_as<F, Line>) {
          return Shape::Line{at_unit(rect, figure.from), at_unit(rect, figure.to)};
        } else {
          // Polygon is the fallback branch, so a new figure kind needs its own branch above.
          Shape::Polygon polygon;
          polygon.points.reserve(figure.points->size());
          for (const vesk_spec::UnitPoint& unit : *figure.points) {
            polygon.points.push_back(at_unit(rect, unit));
          }
          return polygon;
        }
      },
      static_cast<const variant&>(*this));
}

bool ShapeKind::contains(const Rect& rect, Point point) const {
  const Shape shape = geometry(rect);
  if (const auto* ellipse = std::get_if<Shape::Ellipse>(&shape)) {
    const Rect& box = ellipse->rect;
    // Rejects empty boxes, and NaN sizes through the negated tests, before the divisions by half
    // the size.
    if (!(box.size.width > 0) || !(box.size.height > 0)) return false;
    const double dx = (point.x - (box.origin.x + box.size.width / 2)) / (box.size.width / 2);
    const double dy = (point.y - (box.origin.y + box.size.height / 2)) / (box.size.height / 2);
    return dx * dx + dy * dy <= 1;
  }
  if (const auto* polygon = std::get_if<Shape::Polygon>(&shape)) {
    return polygon_contains(polygon->points, point);
  }
  if (const auto* plain = std::get_if<Shape::Rect>(&shape)) return inside_rect(plain->rect, point);
  if (const auto* rounded = std::get_if<Shape::RoundedRect>(&shape)) {
    // Corners are not cut out here: the whole rectangle counts.
    return inside_rect(rounded->rect, point);
  }
  return inside_rect(rect, point);  // arcs and lines
}

double Drag::speed() const {
  return std::hypot(velocity.x, velocity.y);
}

// Rotation is in degrees, and the rectangle's centre lands on itself plus the offset. With a 100
// by 100 rectangle at the origin, scale 2 and no rotation or offset, tx is 50 - 2 * 50 = -50, so x
// runs from -50 to 150 and 50 stays put.
canvas::Affine shape_transform(const Rect& rect, double rotation, double scale, double offset_x,
                               double offset_y) {
  const double theta = rotation * std::numbers::pi / 180;
  const double cos_t = std::cos(theta);
  const double sin_t = std::sin(theta);
  const double cx = rect.origin.x + rect.size.width / 2;
  const double cy = rect.origin.y + rect.size.height / 2;
  canvas::Affine transform;
  transform.a = scale * cos_t;
  transform.b = scale * sin_t;
  transform.c = -scale * sin_t;
  transform.d = scale * cos_t;
  transform.tx = cx + offset_x - scale * (cx * cos_t - cy * sin_t);
  transform.ty = cy + offset_y - scale * (cx * sin_t + cy * cos_t);
  return transform;
}

// Only the size of bounds is used; its origin is ignored.
void record_shape(const ShapeState& state, canvas::Draw& draw, const Rect& bounds) {
  const Rect rect = frame_rect(state, bounds.size);
  const ShapeKind kind = state.kind.get();
  const bool line_like = is_line_like(kind);
  // A closed figure shrinks by half the stroke so that the stroke stays in the frame: a width of 4
  // insets by 2. Lines and polygons keep their full extent.
  const double stroke_inset = state.stroke && !line_like ? state.stroke->second.get() / 2 : 0.0;
  const Rect figure = inset_rect(rect, stroke_inset + state.inset.get());
  // Lines and polygons are exempt because a level line may well have a frame with no height.
  if (!line_like && !(figure.size.width > 0 && figure.size.height > 0)) return;
  const Shape geometry = kind.geometry(figure);
  const canvas::Affine transform = shape_transform(figure, state.rotation.get(), state.scale.get(),
                                                   state.offset_x.get(), state.offset_y.get());
  // An unturned, unscaled, unmoved shape skips the save and restore, which must stay paired under
  // this same condition.
  const bool moved = !(transform == canvas::Affine{});
  if (moved) {
    draw.save();
    draw.concat(transform);
  }
  if (state.fill && !std::holds_alternative<Shape::Line>(geometry)) {
    draw.fill(geometry, state.fill->get());
  }
  if (state.stroke) draw.stroke(geometry, state.stroke->first.get(), state.stroke->second.get());
  if (moved) draw.restore();
}

bool hit_test(const ShapeState& state, Size size, Point point) {
  // Half the stroke is not taken off as it is in record_shape, so a closed figure is tested out to
  // the stroke's outer edge.
  const Rect figure = inset_rect(frame_rect(state, size), state.inset.get_untracked());
  const canvas::Affine t =
      shape_transform(figure, state.rotation.get_untracked(), state.scale.get_untracked(),
                      state.offset_x.get_untracked(), state.offset_y.get_untracked());
  const double determinant = t.a * t.d - t.b * t.c;
  Point local = point;
  // The determinant equals the scale squared. Below this bound, a scale under about one millionth,
  // the inverse is not computed and the point is tested as it came.
  if (std::abs(determinant) >= 1e-12) {
    const double x = point.x - t.tx;
    const double y = point.y - t.ty;
    local = Point{(t.d * x - t.c * y) / determinant, (-t.b * x + t.a * y) / determinant};
  }
  return state.kind.get_untracked().contains(figure, local);
}

RNode ShapePiece::build(vesk_core::build::BuildCx& cx) && {
  vesk_core::layout::LayoutFlex flex;
  flex.grow_x = true;
  flex.grow_y = true;
  // Moving empties state_, so everything after this line must read the state through shared.
  auto shared = std::make_shared<const ShapeState>(std::move(state_));
  const RNode node = canvas::canvas_leaf(cx, flex, [shared](canvas::Draw& draw, Size size) {
    record_shape(*shared, draw, Rect{{0, 0}, size});
  });
  if (shared->on_tap) {
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
      tree.enable_gesture(node, vesk_spec::GestureKind::Tap);
    });
    cx.on(node, [shared, node](const vesk_spec::Event& event) {
      const auto* tap = std::get_if<vesk_spec::Event::Tap>(&event);
      if (tap == nullptr) return;
      // The frame is looked up at each tap, since the figure's place depends on the node's current
      // size; with no frame the tap is dropped.
      const std::optional<Rect> frame = vesk_core::tree::with_tree(
          [&](vesk_core::tree::TreeOps& tree) { return tree.node_frame(node); });
      if (!frame) return;
      if (hit_test(*shared, frame->size, tap->point)) (*shared->on_tap)();
    });
  }
  if (shared->on_drag) {
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
      tree.enable_gesture(node, vesk_spec::GestureKind::Drag);
    });
    // Unlike a tap, a drag is not tested against the figure, so one that starts beside it in the
    // node is reported too.
    cx.on(node, [shared, node](const vesk_spec::Event& event) {
      const auto* drag = std::get_if<vesk_spec::Event::Drag>(&event);
      if (drag == nullptr) return;
      const Drag step{drag->location, drag->translation,
                      vesk_core::gesture::velocity(vesk_core::tree::to_node_id(node),
                                                   vesk_spec::GestureKind::Drag),
                      static_cast<std::uint8_t>(drag->phase)};
      (*shared->on_drag)(step);
    });
  }
  return node;
}

}  // namespace vesk_pieces::shapes
