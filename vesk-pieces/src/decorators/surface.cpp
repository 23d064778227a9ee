// Painted hosts: the container record of a surface, and the wraps that create styled surfaces,
// section cards, backgrounds and opacity layers and keep them current.
#include <vesk_pieces/decorators/surface.hpp>

#include <vesk_core/layout.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace vesk_pieces::decorators {

namespace {

using vesk_core::layout::LayoutFlex;
using vesk_core::tree::TreeOps;
using vesk_geometry::Size;
using vesk_spec::props::ContainerPatch;
using vesk_spec::props::ContainerProps;

// Half the size is at most the change a frame may make before a relative radius follows it.
constexpr double kFrameSlack = 0.25;

// What a styled surface's frame observer and reaction share.
struct SurfaceState {
  Size last;             // the last size seen, 0 × 0 at first
  Surface current;       // the surface shown
  bool writing = false;  // set while `current` is being replaced
  bool clip = false;
};

// FillThrough is the layout of all painted hosts here; what sets them apart is the container
// record. The host is not declared fixed in size.
RNode surface_host(BuildCx& cx, const ContainerProps& props) {
  return cx.native("vesk.container", props, std::make_shared<vesk_core::layout::FillThrough>(),
                   LayoutFlex{}, false);
}

void surface_build_inside(BuildStep& inside, RNode host) {
  BuildCx inner{host};
  run_step(inside, inner);
}

}  // namespace

// A fixed radius is in points and ignores the size. A relative one is a fraction of half the
// shorter side, limited to 0 to 1: on 80 × 40, half is 20, so 0.5 gives 10 and 3 gives 20. Before
// the first frame the size is 0 × 0 and the result is 0.
double SurfaceRadius::points(Size size) const {
  if (kind == Kind::Fixed) return value >= 0 ? value : 0;  // NaN fails the test and gives 0
  const double half = std::max(std::min(size.width, size.height) * 0.5, 0.0);
  const double fraction = value >= 0 ? std::min(value, 1.0) : 0.0;
  return half * fraction;
}

// An edge is set when at least one of its two corners is. Top left alone (1) gives Top and
// Leading; both top corners (3) give Top, Trailing and Leading.
vesk_spec::Edges corner_edges(std::uint8_t corners) {
  constexpr std::uint8_t kTopLeft = 1, kTopRight = 2, kBottomRight = 4, kBottomLeft = 8;
  std::uint8_t bits = 0;
  if (corners & (kTopLeft | kTopRight)) bits |= vesk_spec::Edges::Top;
  if (corners & (kTopRight | kBottomRight)) bits |= vesk_spec::Edges::Trailing;
  if (corners & (kBottomRight | kBottomLeft)) bits |= vesk_spec::Edges::Bottom;
  if (corners & (kBottomLeft | kTopLeft)) bits |= vesk_spec::Edges::Leading;
  return vesk_spec::Edges::of(bits);
}

ContainerProps Surface::props(Size size, bool clip) const {
  ContainerProps props;
  props.background = fill;
  if (stroke) props.border = vesk_spec::props::Border{stroke->ink, stroke->width};
  if (shadow) {
    props.shadow =
        vesk_spec::props::Shadow{shadow->ink, shadow->blur, shadow->offset_x, shadow->offset_y};
  }
  props.corner_radius = radius.points(size);
  props.corners = corner_edges(corners);
  // A relative radius counts as rounded even while it is 0, as it is at build time when no size is
  // known, so clipping does not switch on later with the first frame.
  const bool rounded = props.corner_radius > 0 || radius.kind == SurfaceRadius::Kind::Relative;
  // With a shadow, rounding does not turn clipping on by itself; the `clip` argument still does.
  props.clip = clip || (rounded && !shadow);
  return props;
}

// Keeps a surface current from two sides: the frame observer follows the size for a relative
// radius, the reaction follows new surface values. Both work on one SurfaceState, so each uses the
// latest value left by the other.
Wrap op_styled_surface(canvas::Reactive<Surface> surface, bool clip) {
  return [surface = std::move(surface), clip](BuildStep inside) mutable -> BuildStep {
    return [surface = std::move(surface), clip,
            inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const Surface start = surface.get_untracked();
      const RNode host = surface_host(cx, start.props(Size{}, clip));
      surface_build_inside(inside, host);
      // A constant surface with a fixed radius depends on neither size nor signals, so it needs no
      // observer and no reaction.
      if (!surface.is_computed() && start.radius.kind == SurfaceRadius::Kind::Fixed) return host;

      auto state = std::make_shared<SurfaceState>();
      state->current = start;
      state->clip = clip;
      vesk_core::layout::patch_on_frame(
          host, std::make_shared<const vesk_core::layout::FramePatchFn>(
                    [state](Size size) -> std::optional<vesk_spec::AnyRecord> {
                      // An ignored size is not stored, so small changes add up against the last
                      // accepted one. From a width of 100, 100.2 is skipped but 100.4 is taken,
                      // even if it is reached in steps of 0.2.
                      if (std::abs(size.width - state->last.width) <= kFrameSlack &&
                          std::abs(size.height - state->last.height) <= kFrameSlack) {
                        return std::nullopt;
                      }
                      // Stored before the exits below: a surface that is fixed now may become
                      // relative later, and the reaction then needs the size seen last.
                      state->last = size;
                      // No patch is made from a surface that is being replaced; the reaction sends
                      // its own patch right afterwards.
                      if (state->writing) return std::nullopt;
                      if (state->current.radius.kind == SurfaceRadius::Kind::Fixed) {
                        return std::nullopt;
                      }
                      return vesk_spec::AnyRecord(ContainerPatch(
                          ContainerPatch::Surface{state->current.props(size, state->clip)}));
                    }));
      // Ties the observer to the scope of the build, so that frame patches for this host stop when
      // the scope is disposed.
      vesk_reactive::Scope::current().on_cleanup(
          [host] { vesk_core::layout::stop_frame_patches(host); });

      if (surface.is_computed()) {
        vesk_reactive::bind_seeded(
            start, [surface] { return surface.get(); },
            [state](TreeOps& tree, RNode node, const Surface& next) {
              state->writing = true;
              state->current = next;
              state->writing = false;
              // Sends the whole surface part computed with the last known size, so a relative
              // radius is right at once and need not wait for another frame change.
              tree.patch(
                  node,
                  ContainerPatch(ContainerPatch::Surface{next.props(state->last, state->clip)}),
                  false);
            },
            host);
      }
      return host;
    };
  };
}

Wrap op_surface(double radius, std::uint8_t role) {
  return [radius, role](BuildStep inside) mutable -> BuildStep {
    return [radius, role, inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      ContainerProps props;
      props.corner_radius = radius;
      props.role = static_cast<vesk_spec::props::SurfaceRole>(role);
      props.clip = true;
      const RNode host = surface_host(cx, props);
      surface_build_inside(inside, host);
      return host;
    };
  };
}

// The patch on a change carries the background alone. A constant paint is written once, with the
// host, and gets no reaction.
Wrap op_background(canvas::Reactive<vesk_spec::Paint> paint) {
  return [paint = std::move(paint)](BuildStep inside) mutable -> BuildStep {
    return [paint = std::move(paint), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      vesk_spec::Paint start = paint.get_untracked();
      ContainerProps props;
      props.background = start;
      const RNode host = surface_host(cx, props);
      surface_build_inside(inside, host);
      if (paint.is_computed()) {
        // `start` may be moved here because the record of the host was given its own copy above.
        vesk_reactive::bind_seeded(
            std::move(start), [paint] { return paint.get(); },
            [](TreeOps& tree, RNode node, const vesk_spec::Paint& next) {
              tree.patch(node, ContainerPatch(ContainerPatch::Background{next}), false);
            },
            host);
      }
      return host;
    };
  };
}

// A container with default properties, used by op_opacity so that the opacity is set on a host of
// its own and the node of the content keeps its own value.
RNode layer_node(BuildCx& cx) {
  return surface_host(cx, ContainerProps{});
}

Wrap op_opacity(canvas::Reactive<double> opacity) {
  return [opacity = std::move(opacity)](BuildStep inside) mutable -> BuildStep {
    return
        [opacity = std::move(opacity), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
          const RNode host = layer_node(cx);
          surface_build_inside(inside, host);
          if (const double* fixed = opacity.constant_value()) {
            const double value = *fixed;
            vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_node_opacity(host, value); });
          } else {
            // Unseeded, unlike the other reactions here: nothing has set the opacity yet, so the
            // first run has to do it.
            vesk_reactive::bind([opacity] { return opacity.get(); },
                                [](TreeOps& tree, RNode node, const double& next) {
                                  tree.set_node_opacity(node, next);
                                },
                                host);
          }
          return host;
        };
  };
}

}  // namespace vesk_pieces::decorators
