// Layout hosts of the modifiers: each creates its host, builds the content inside it and, for a
// computed value, binds a reaction that writes new values into the host's layout object and asks
// for the host to be measured again.
#include <vesk_pieces/decorators/layout_ops.hpp>

#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/props.hpp>

#include <cmath>
#include <memory>
#include <utility>

namespace vesk_pieces::decorators {

namespace {

using vesk_core::layout::LayoutFlex;
using vesk_core::tree::TreeOps;
using vesk_geometry::Insets;
using vesk_geometry::Rect;
using vesk_geometry::Size;

using Frame = std::pair<std::optional<double>, std::optional<double>>;

// Builds the content of a wrap as the only child of `host`.
void build_inside(BuildStep& inside, RNode host) {
  BuildCx inner{host};
  run_step(inside, inner);
}

// Reads both sides as one value, so that one reaction covers width and height. With `tracked` the
// reads subscribe the running reaction; the build passes false. A side that was not given stays
// nullopt, which differs from 0: a width of -20 and no height give {0, nullopt}.
Frame frame_of(const std::optional<Reactive<double>>& width,
               const std::optional<Reactive<double>>& height, bool tracked) {
  auto length = [&](const std::optional<Reactive<double>>& value) -> std::optional<double> {
    if (!value) return std::nullopt;
    return clean_frame_length(tracked ? value->get() : value->get_untracked());
  };
  return Frame{length(width), length(height)};
}

// NaN fails the comparison and becomes 0 as well. Infinity passes unchanged, unlike in
// clean_frame_length.
double clean_maximum(double maximum) {
  return maximum >= 0 ? maximum : 0;
}

}  // namespace

// Maps NaN, both infinities and negative lengths to 0; 120 stays 120. The finite test comes first
// because std::max does not reliably filter out NaN.
double clean_frame_length(double length) {
  if (!std::isfinite(length)) return 0;
  return std::max(length, 0.0);
}

// ---- ReactiveFrameLayout ----

Size ReactiveFrameLayout::measure(vesk_core::layout::LayoutOps& ops,
                                  std::span<const RNode> children,
                                  const vesk_core::layout::SizeProposal& proposal) {
  // A FrameLayout is made from the current sides on each call, here and in the two methods below.
  // Values written later by the reaction of op_frame thus take effect without replacing the layout
  // object of the host.
  return vesk_core::layout::FrameLayout(width_, height_).measure(ops, children, proposal);
}

void ReactiveFrameLayout::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                const Rect& bounds) {
  vesk_core::layout::FrameLayout(width_, height_).place(ops, children, bounds);
}

std::optional<double> ReactiveFrameLayout::baseline(vesk_core::layout::LayoutOps& ops,
                                                    std::span<const RNode> children, Size size) {
  return vesk_core::layout::FrameLayout(width_, height_).baseline(ops, children, size);
}

// ---- OverlayHost ----

Size OverlayHost::measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                          const vesk_core::layout::SizeProposal& proposal) {
  // The first child alone decides the size and the baseline; without children the size is empty
  // and there is no baseline.
  if (children.empty()) return Size{};
  return ops.measure_child(children.front(), proposal);
}

void OverlayHost::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                        const Rect& bounds) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Child rectangles are relative to the host, so the origin of `bounds` is dropped: bounds at
    // 10, 20 of size 200 × 50 put the first child at 0, 0 with 200 × 50. Later children get an
    // empty rectangle and take no space here.
    ops.place_child(children[i], i == 0 ? Rect{{0, 0}, bounds.size} : Rect{});
  }
}

std::optional<double> OverlayHost::baseline(vesk_core::layout::LayoutOps& ops,
                                            std::span<const RNode> children, Size size) {
  if (children.empty()) return std::nullopt;
  return ops.baseline_of(children.front(), size);
}

// ---- Wraps ----

Wrap op_padding(Reactive<Insets> insets) {
  return [insets = std::move(insets)](BuildStep inside) mutable -> BuildStep {
    return [insets = std::move(insets), inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const Insets start = insets.get_untracked();
      // Shared by the host and the reaction below, which changes the insets in place.
      auto layout = std::make_shared<vesk_core::layout::PaddingLayout>(start);
      const RNode host = cx.layout_only(layout, LayoutFlex{}, false);
      build_inside(inside, host);
      if (insets.is_computed()) {
        vesk_reactive::bind_seeded(
            start, [insets] { return insets.get(); },
            [layout](TreeOps& tree, RNode node, const Insets& next) {
              layout->set_insets(next);
              // Changing the layout object does not by itself tell the tree anything; without this
              // request the host could keep the size measured with the old insets.
              tree.mark_needs_measure(node);
            },
            host);
      }
      return host;
    };
  };
}

Wrap op_frame(std::optional<Reactive<double>> width, std::optional<Reactive<double>> height) {
  return [width = std::move(width),
          height = std::move(height)](BuildStep inside) mutable -> BuildStep {
    return [width = std::move(width), height = std::move(height),
            inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const Frame start = frame_of(width, height, false);
      // One computed side is enough to need the reaction, which then reads both sides again.
      const bool computed = (width && width->is_computed()) || (height && height->is_computed());
      auto layout = std::make_shared<ReactiveFrameLayout>(start.first, start.second);
      // The host is declared fixed in size when both sides are given and constant. Width 100 with
      // no height, or with a computed height, does not qualify, because the size can then depend
      // on the content or change later.
      const bool fixed_size = width && height && !computed;
      const RNode host = cx.layout_only(layout, LayoutFlex{}, fixed_size);
      build_inside(inside, host);
      if (computed) {
        // The seed is the pair the layout was made with, so an unchanged first result needs no
        // second measure.
        vesk_reactive::bind_seeded(
            start, [width, height] { return frame_of(width, height, true); },
            [layout](TreeOps& tree, RNode node, const Frame& next) {
              layout->set(next.first, next.second);
              tree.mark_needs_measure(node);
            },
            host);
      }
      return host;
    };
  };
}

// Shared by the minimum and maximum wraps. `set` writes the new length into the layout object, and
// the host is then marked for measuring, in that order, so that the next measure reads the new
// value. A constant length gets no reaction.
void bind_length(const Reactive<double>& length, RNode host, std::function<void(double)> set) {
  if (!length.is_computed()) return;
  vesk_reactive::bind_seeded(
      length.get_untracked(), [length] { return length.get(); },
      [set = std::move(set)](TreeOps& tree, RNode node, const double& next) {
        set(next);
        tree.mark_needs_measure(node);
      },
      host);
}

Wrap op_min_width(Reactive<double> minimum) {
  return [minimum = std::move(minimum)](BuildStep inside) mutable -> BuildStep {
    return [minimum = std::move(minimum),
            inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      auto layout = std::make_shared<vesk_core::layout::MinWidthLayout>(minimum.get_untracked());
      const RNode host = cx.layout_only(layout, LayoutFlex{}, false);
      build_inside(inside, host);
      bind_length(minimum, host, [layout](double next) { layout->set_limit(next); });
      return host;
    };
  };
}

Wrap op_max_width(Reactive<double> maximum) {
  // A negative maximum would propose and report a negative width: it is kept as 0.
  if (const double* fixed = maximum.constant_value()) {
    // Stays a constant, so bind_length later sees nothing to follow. A maximum of -40 is stored as
    // 0, and 300 stays 300.
    maximum = Reactive<double>::constant(clean_maximum(*fixed));
  } else {
    // The capture copies the original value before `maximum` is replaced, so the new computation
    // reads the given one and not itself. The cleaning is applied again on each evaluation.
    maximum = Reactive<double>::computed([given = maximum] { return clean_maximum(given.get()); });
  }
  return [maximum = std::move(maximum)](BuildStep inside) mutable -> BuildStep {
    return [maximum = std::move(maximum),
            inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      auto layout = std::make_shared<vesk_core::layout::MaxWidthLayout>(maximum.get_untracked());
      const RNode host = cx.layout_only(layout, LayoutFlex{}, false);
      build_inside(inside, host);
      bind_length(maximum, host, [layout](double next) { layout->set_limit(next); });
      return host;
    };
  };
}

// The two fill flags go both to the flex record, which describes the host to the layout around it,
// and to GrowLayout, which lays out the content. They must agree, or the host could be given room
// that its content does not fill.
Wrap op_grow(double weight, bool fill_width, bool fill_height) {
  return [=](BuildStep inside) mutable -> BuildStep {
    return [=, inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      LayoutFlex flex;
      flex.weight = weight;
      flex.grow_x = fill_width;
      flex.grow_y = fill_height;
      const RNode host = cx.layout_only(
          std::make_shared<vesk_core::layout::GrowLayout>(fill_width, fill_height), flex, false);
      build_inside(inside, host);
      return host;
    };
  };
}

// `position` is handed on to AlignmentLayout unchanged and is fixed for the life of the host.
Wrap op_aligned(std::uint8_t position) {
  return [position](BuildStep inside) mutable -> BuildStep {
    return [position, inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode host = cx.layout_only(
          std::make_shared<vesk_core::layout::AlignmentLayout>(position), LayoutFlex{}, false);
      build_inside(inside, host);
      return host;
    };
  };
}

Wrap op_overlay_aligned(vesk_core::build::AnyPiece overlay, std::uint8_t position) {
  return [overlay = std::move(overlay), position](BuildStep inside) mutable -> BuildStep {
    return [overlay = std::move(overlay), position,
            inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      const RNode host = cx.native(
          "vesk.container", vesk_spec::props::ContainerProps{},
          std::make_shared<vesk_core::layout::OverlayLayout>(true, position), LayoutFlex{}, false);
      // Content and overlay are built through the same context, content first, so the content is
      // the first child and the overlay the second. The layout tells them apart by that order.
      BuildCx inner{host};
      run_step(inside, inner);
      // Building consumes the piece, so this step can run once.
      std::move(overlay).build(inner);
      return host;
    };
  };
}

}  // namespace vesk_pieces::decorators
