// The painted hosts of the modifiers: styled surfaces (fill, stroke, shadow, corner radius and
// rounded corners, clipping), section cards, backgrounds and opacity layers. Each is a
// "vesk.container" node around the decorated content, sized by it.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/operations.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/paint.hpp>
#include <vesk_spec/props.hpp>

#include <cstdint>
#include <optional>

namespace vesk_pieces::decorators {

struct SurfaceStroke {
  vesk_spec::ink::Ink ink;
  double width = 1;  // points
  bool operator==(const SurfaceStroke&) const = default;
};

struct SurfaceShadow {
  vesk_spec::ink::Ink ink;
  double blur = 0;  // points
  double offset_x = 0;
  double offset_y = 0;
  bool operator==(const SurfaceShadow&) const = default;
};

// A corner radius: a number of points, or a fraction of half the shorter side of the host.
struct SurfaceRadius {
  enum class Kind : std::uint8_t { Fixed, Relative };
  Kind kind = Kind::Fixed;
  double value = 0;

  static SurfaceRadius fixed(double points) { return {Kind::Fixed, points}; }
  static SurfaceRadius relative(double fraction) { return {Kind::Relative, fraction}; }

  // The radius in points for a host of the size: a fixed radius not below 0 (0 for NaN); a
  // relative one min(w, h) × 0.5 times the fraction clamped to 0..1.
  double points(vesk_geometry::Size size) const;
  bool operator==(const SurfaceRadius&) const = default;
};

// The look of a styled surface.
struct Surface {
  std::optional<vesk_spec::Paint> fill;
  std::optional<SurfaceStroke> stroke;
  std::optional<SurfaceShadow> shadow;
  SurfaceRadius radius;
  // Rounded corners: bit 0 top-left, bit 1 top-right, bit 2 bottom-right, bit 3 bottom-left.
  std::uint8_t corners = 15;

  // The container record at the host's size. Clipping is on when asked for, or when the corners
  // are rounded (a radius above 0, or any relative radius) and there is no shadow to cut off.
  vesk_spec::props::ContainerProps props(vesk_geometry::Size size, bool clip) const;
  bool operator==(const Surface&) const = default;
};

// The edge set of the container record for a corner mask: the edges of every rounded corner.
// A record rounds a corner when both its edges are in the set, so two opposite corners alone
// round all four.
vesk_spec::Edges corner_edges(std::uint8_t corners);

// A host painted from the surface; a computed surface and a relative radius follow changes
// (a relative radius through the host's frame).
Wrap op_styled_surface(canvas::Reactive<Surface> surface, bool clip);
// A host with the corner radius as given, the container role (0: section card) and clipping.
Wrap op_surface(double radius, std::uint8_t role);
// A host filled with the paint.
Wrap op_background(canvas::Reactive<vesk_spec::Paint> paint);
// A layer host whose opacity (0 transparent, 1 opaque, passed on unclamped) follows the value.
Wrap op_opacity(canvas::Reactive<double> opacity);
// The plain layer host: a container without any surface, sized by its content.
RNode layer_node(BuildCx& cx);

}  // namespace vesk_pieces::decorators
