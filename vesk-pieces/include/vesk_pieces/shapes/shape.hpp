// Shape pieces: a canvas that draws one figure (rectangle, rounded rectangle, circle, ellipse,
// capsule, arc, line or polygon) with an optional fill and stroke, rotated, scaled and moved
// about its centre, with an optional tap handler that hit-tests the figure and a drag handler.
#pragma once

#include <vesk_pieces/canvas/draw.hpp>
#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/tokens.hpp>

#include <vesk_core/build.hpp>
#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/paint.hpp>
#include <vesk_spec/shape.hpp>
#include <vesk_spec/unit_point.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::shapes {

using canvas::Reactive;
using vesk_core::tree::RNode;

// A corner radius: points, or a fraction of half the shorter side of the figure.
struct Corner {
  enum class Kind : std::uint8_t { Fixed, Relative };
  Kind kind = Kind::Fixed;
  double value = 0;

  static Corner fixed(double points) { return {Kind::Fixed, points}; }
  static Corner relative(double fraction) { return {Kind::Relative, fraction}; }

  // The radius for a figure of the size: at most half its shorter side, never below 0.
  double points(double width, double height) const;
  bool operator==(const Corner&) const = default;
};

namespace shape_kind {
struct Rectangle {
  bool operator==(const Rectangle&) const = default;
};
struct RoundedRectangle {
  Corner corner;
  bool operator==(const RoundedRectangle&) const = default;
};
struct Circle {
  bool operator==(const Circle&) const = default;
};
struct Ellipse {
  bool operator==(const Ellipse&) const = default;
};
struct Capsule {
  bool operator==(const Capsule&) const = default;
};
struct Arc {
  double start = 0;  // degrees
  double sweep = 0;  // degrees
  bool operator==(const Arc&) const = default;
};
struct Line {
  vesk_spec::UnitPoint from;
  vesk_spec::UnitPoint to;
  bool operator==(const Line&) const = default;
};
// Copies share the point list.
struct Polygon {
  std::shared_ptr<const std::vector<vesk_spec::UnitPoint>> points =
      std::make_shared<const std::vector<vesk_spec::UnitPoint>>();
  bool operator==(const Polygon& other) const { return *points == *other.points; }
};
}  // namespace shape_kind

// The figure of a shape piece.
struct ShapeKind : std::variant<shape_kind::Rectangle, shape_kind::RoundedRectangle,
                                shape_kind::Circle, shape_kind::Ellipse, shape_kind::Capsule,
                                shape_kind::Arc, shape_kind::Line, shape_kind::Polygon> {
  using Rectangle = shape_kind::Rectangle;
  using RoundedRectangle = shape_kind::RoundedRectangle;
  using Circle = shape_kind::Circle;
  using Ellipse = shape_kind::Ellipse;
  using Capsule = shape_kind::Capsule;
  using Arc = shape_kind::Arc;
  using Line = shape_kind::Line;
  using Polygon = shape_kind::Polygon;
  using variant::variant;

  static ShapeKind polygon(std::vector<vesk_spec::UnitPoint> points) {
    return Polygon{std::make_shared<const std::vector<vesk_spec::UnitPoint>>(std::move(points))};
  }

  // The figure drawn in the rectangle.
  vesk_spec::Shape geometry(const vesk_geometry::Rect& rect) const;
  // Whether the point lies in the figure drawn in the rectangle (rounded corners, arcs and lines
  // count their whole rectangle).
  bool contains(const vesk_geometry::Rect& rect, vesk_geometry::Point point) const;

  bool operator==(const ShapeKind& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

// One step of a drag as a drag handler receives it.
struct Drag {
  vesk_geometry::Point location;     // in the node's coordinates
  vesk_geometry::Point translation;  // since the drag began
  vesk_geometry::Point velocity;     // points per second
  std::uint8_t phase = 0;            // 0 began, 1 changed, 2 ended

  double speed() const;
};

// A part of the canvas in unit coordinates: fractions of its width and height.
struct UnitRect {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
};

// Scales by `scale` and rotates by `rotation` degrees about the rectangle's centre, then moves
// by the offsets.
canvas::Affine shape_transform(const vesk_geometry::Rect& rect, double rotation, double scale,
                               double offset_x, double offset_y);

// The properties of a shape piece.
struct ShapeState {
  Reactive<ShapeKind> kind = ShapeKind(ShapeKind::Rectangle{});
  std::optional<Reactive<vesk_spec::Paint>> fill;
  std::optional<std::pair<Reactive<vesk_spec::ink::Ink>, Reactive<double>>> stroke;
  Reactive<double> inset = 0.0;
  Reactive<double> rotation = 0.0;  // degrees
  Reactive<double> scale = 1.0;
  Reactive<double> offset_x = 0.0;
  Reactive<double> offset_y = 0.0;
  std::optional<UnitRect> unit_frame;
  std::shared_ptr<const std::function<void()>> on_tap;
  std::shared_ptr<const std::function<void(const Drag&)>> on_drag;
};

// Records the shape for the canvas bounds, reading its properties tracked.
void record_shape(const ShapeState& state, canvas::Draw& draw, const vesk_geometry::Rect& bounds);
// Whether a tap at the point (node coordinates) of a canvas of the size hits the figure; reads
// the properties untracked.
bool hit_test(const ShapeState& state, vesk_geometry::Size size, vesk_geometry::Point point);

// A canvas drawing one figure; it takes the space it is offered.
class ShapePiece {
 public:
  explicit ShapePiece(Reactive<ShapeKind> kind) { state_.kind = std::move(kind); }

  template <canvas::IntoReactiveValue<vesk_spec::Paint> S>
  ShapePiece fill(S&& paint) && {
    state_.fill = canvas::into_reactive<vesk_spec::Paint>(std::forward<S>(paint));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<vesk_spec::ink::Ink> S, canvas::IntoReactiveValue<double> W>
  ShapePiece stroke(S&& ink, W&& width) && {
    state_.stroke.emplace(canvas::into_reactive<vesk_spec::ink::Ink>(std::forward<S>(ink)),
                          canvas::into_reactive<double>(std::forward<W>(width)));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<double> S>
  ShapePiece inset(S&& points) && {
    state_.inset = canvas::into_reactive<double>(std::forward<S>(points));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<double> S>
  ShapePiece rotation(S&& degrees) && {
    state_.rotation = canvas::into_reactive<double>(std::forward<S>(degrees));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<double> S>
  ShapePiece scale(S&& factor) && {
    state_.scale = canvas::into_reactive<double>(std::forward<S>(factor));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<double> X, canvas::IntoReactiveValue<double> Y>
  ShapePiece offset(X&& x, Y&& y) && {
    state_.offset_x = canvas::into_reactive<double>(std::forward<X>(x));
    state_.offset_y = canvas::into_reactive<double>(std::forward<Y>(y));
    return std::move(*this);
  }
  ShapePiece unit_frame(UnitRect frame) && {
    state_.unit_frame = frame;
    return std::move(*this);
  }
  ShapePiece on_tap(std::function<void()> action) && {
    state_.on_tap = std::make_shared<const std::function<void()>>(std::move(action));
    return std::move(*this);
  }
  ShapePiece on_drag(std::function<void(const Drag&)> action) && {
    state_.on_drag = std::make_shared<const std::function<void(const Drag&)>>(std::move(action));
    return std::move(*this);
  }

  const ShapeState& state() const { return state_; }
  RNode build(vesk_core::build::BuildCx& cx) &&;

 private:
  ShapeState state_;
};

// A shape piece of the kind (a kind, a signal of one or a closure computing one).
template <canvas::IntoReactiveValue<ShapeKind> S>
ShapePiece shape(S&& kind) {
  return ShapePiece(canvas::into_reactive<ShapeKind>(std::forward<S>(kind)));
}

}  // namespace vesk_pieces::shapes

namespace vesk_pieces::canvas {

template <>
struct ValueInto<double, shapes::Corner> {
  static shapes::Corner convert(double points) { return shapes::Corner::fixed(points); }
};
template <>
struct ValueInto<tokens::Radius, shapes::Corner> {
  static shapes::Corner convert(tokens::Radius radius) {
    return shapes::Corner::fixed(tokens::points(radius));
  }
};

// Each figure alternative converts into its kind.
template <typename A>
requires(
    !std::same_as<A, shapes::ShapeKind> && std::is_class_v<A> &&
    std::constructible_from<shapes::ShapeKind, const A&>) struct ValueInto<A, shapes::ShapeKind> {
  static shapes::ShapeKind convert(const A& figure) { return shapes::ShapeKind(figure); }
};

}  // namespace vesk_pieces::canvas
