// The split container's native and composed builds, its panes, the composed layout and the
// divider with its drag handling.
#include <vesk_pieces/split/split.hpp>

#include <vesk_pieces/canvas/draw.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/shapes/shape.hpp>

#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cursor.hpp>
#include <vesk_spec/event.hpp>

#include <cmath>
#include <utility>
#include <variant>

namespace vesk_pieces::split {

namespace tree = vesk_core::tree;
using tree::TreeOps;
using vesk_core::layout::LayoutFlex;
using vesk_process::Support;
using vesk_spec::props::clamp_fraction;
using vesk_spec::props::SplitPatch;

namespace {

// Builds two panes with a movable divider, as a native control where the platform has one and
// otherwise from a layout, two pieces and a drawn divider. In both forms the share binding is the
// source of truth: a drag writes the binding, and a bound callback carries the new share back into
// the layout. Small shared cells connect the layout object, the event handlers and those
// callbacks, so a cell must be updated before the layout pass that reads it. Shares within a
// threshold of each other count as equal, which stops a drag from echoing.
LayoutFlex growing() {
  LayoutFlex facts;
  facts.grow_x = true;
  facts.grow_y = true;
  return facts;
}

// The binding the split was given, or one over a new signal holding the default share.
vesk_reactive::AnyBinding<double> share_binding(
    std::optional<vesk_reactive::AnyBinding<double>>& given) {
  if (given) return *given;
  return vesk_reactive::AnyBinding<double>(vesk_reactive::Signal<double>(kDefaultShare));
}

vesk_spec::Cursor divider_cursor(SplitAxis axis) {
  return vesk_spec::Cursor(axis == SplitAxis::Stacked ? vesk_spec::CursorShape::RowResize
                                                      : vesk_spec::CursorShape::ColumnResize);
}

}  // namespace

// Keeps both panes at least minimum long where they fit: with total 400 and minimum 100 the share
// stays within 0.25 and 0.75, so 0.1 becomes 0.25. With minimum 200 there is no room to move, and
// only the range 0 to 1 applies. A NaN share becomes the default and a non-finite minimum becomes
// 0.
double clamp_share(double share, double total, double minimum) {
  if (std::isnan(share)) share = kDefaultShare;
  if (!std::isfinite(minimum)) minimum = 0;
  if (total > 0 && 2 * minimum < total) {
    const double low = minimum / total;
    const double high = 1 - low;
    if (share < low) return low;
    if (share > high) return high;
    return share;
  }
  if (share < 0) return 0;
  if (share > 1) return 1;
  return share;
}

// ---- Panes ----

void watch_pane_size(BuildCx& cx, RNode pane, PaneSizes sizes) {
  cx.on(pane, [pane, sizes = std::move(sizes)](const vesk_spec::Event& event) {
    const auto* resized = std::get_if<vesk_spec::Event::Resized>(&event);
    if (resized == nullptr) return;
    // A report of the size already known stops here; otherwise each repeat would force another
    // layout pass, which may itself report sizes.
    const auto known = sizes->find(pane);
    if (known != sizes->end() && known->second.width == resized->size.width &&
        known->second.height == resized->size.height) {
      return;
    }
    (*sizes)[pane] = resized->size;
    // The new size is already in the shared map when this layout pass runs.
    tree::with_tree([&](TreeOps& ops) {
      ops.mark_needs_measure(pane);
      ops.mark_layout_dirty();
      ops.layout_if_needed();
    });
  });
}

RNode pane(BuildCx& cx, std::uint8_t index, PaneSizes sizes) {
  vesk_spec::props::SplitPaneProps props;
  props.second = index == 1;
  const RNode node =
      cx.native(vesk_spec::kind::kSplitPane, props,
                std::make_shared<vesk_core::layout::PassThrough>(), LayoutFlex{}, true);
  watch_pane_size(cx, node, std::move(sizes));
  return node;
}

// ---- Composed layout ----

vesk_geometry::Size ComposedLayout::measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                            const vesk_core::layout::SizeProposal& proposal) {
  return {proposal.width.value_or(kComposedWidth), proposal.height.value_or(kComposedHeight)};
}

void ComposedLayout::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                           const vesk_geometry::Rect& bounds) {
  const double width = bounds.size.width;
  const double height = bounds.size.height;
  const bool stacked = state_->axis == SplitAxis::Stacked;
  const double main = stacked ? height : width;
  // Kept for the divider's drag handler, which needs the length to turn a distance into a share.
  state_->main_extent = main;
  const double available = std::max(main - kDividerThickness, 0.0);
  // The clamped share stays local. The state keeps the wanted share, so a pane held at its minimum
  // in a small container gets its share back when the container grows.
  const double share = clamp_share(state_->share, available, state_->minimum);
  // Rounding the first pane and giving the second the rest leaves no gap: 301 at 0.5 gives 151 and
  // 150.
  const double first = std::round(available * share);
  const double second = std::max(available - first, 0.0);
  const vesk_geometry::Rect rects[3] = {
      stacked ? vesk_geometry::Rect{{0, 0}, {width, first}}
              : vesk_geometry::Rect{{0, 0}, {first, height}},
      stacked ? vesk_geometry::Rect{{0, first}, {width, kDividerThickness}}
              : vesk_geometry::Rect{{first, 0}, {kDividerThickness, height}},
      stacked ? vesk_geometry::Rect{{0, first + kDividerThickness}, {width, second}}
              : vesk_geometry::Rect{{first + kDividerThickness, 0}, {second, height}},
  };
  // Children are matched by position, so they must be built as first pane, divider, second pane.
  for (std::size_t index = 0; index < children.size() && index < 3; ++index) {
    ops.place_child(children[index], rects[index]);
  }
}

// ---- Builds ----

RNode Split::build(BuildCx& cx) && {
  // Any answer other than Native, Emulated included, takes the composed form.
  if (tree::capability(vesk_spec::Cap::Split) == Support::Native) {
    return build_native(cx, std::move(parts_));
  }
  return build_composed(cx, std::move(parts_));
}

RNode build_native(BuildCx& cx, SplitParts parts) {
  const vesk_reactive::AnyBinding<double> binding = share_binding(parts.share);
  const SplitAxis initial_axis = parts.axis.get_untracked();
  const double initial_share = clamp_fraction(binding.get_untracked());

  // The layout object holds these same cells, so what the callbacks below write is what it reads
  // on its next pass.
  auto sizes = std::make_shared<std::unordered_map<RNode, vesk_geometry::Size>>();
  auto stacked = std::make_shared<bool>(initial_axis == SplitAxis::Stacked);
  auto fraction = std::make_shared<double>(initial_share);
  // The share the view shows: the one it was created with, the one it reported last, or the one
  // sent to it last, whichever came latest.
  auto shown = std::make_shared<double>(initial_share);

  vesk_spec::props::SplitProps props;
  props.fraction = initial_share;
  props.min_extent = parts.minimum;
  props.axis = initial_axis;
  const RNode node = cx.native(
      vesk_spec::kind::kSplit, props,
      std::make_shared<vesk_core::layout::SplitLayout>(sizes, stacked, fraction), growing(), true);

  BuildCx split_cx{node};
  BuildCx first_cx{pane(split_cx, 0, sizes)};
  vesk_core::build::build_piece(std::move(parts.first), first_cx);
  BuildCx second_cx{pane(split_cx, 1, sizes)};
  vesk_core::build::build_piece(std::move(parts.second), second_cx);

  vesk_reactive::bind_seeded(
      initial_axis, [axis = parts.axis] { return axis.get(); },
      [stacked](TreeOps& ops, RNode target, const SplitAxis& next) {
        *stacked = next == SplitAxis::Stacked;
        // The cell above is set before the patch and the layout pass, so the layout works along
        // the new axis.
        ops.patch(target, SplitPatch(SplitPatch::Axis{next}), false);
        ops.mark_needs_measure(target);
        ops.mark_layout_dirty();
        ops.layout_if_needed();
      },
      node);

  vesk_reactive::bind_seeded(
      initial_share, [binding] { return binding.get(); },
      [fraction, shown](TreeOps& ops, RNode target, const double& next) {
        const double share = clamp_fraction(next);
        *fraction = share;
        // After a drag the handler below has already stored the reported share in shown, so the
        // binding's own change ends here and is not sent back to the view. The layout's fraction
        // is updated either way.
        if (std::abs(*shown - share) < kShareThreshold) return;
        *shown = share;
        ops.patch(target, SplitPatch(SplitPatch::Fraction{share}), false);
        ops.mark_needs_measure(target);
        ops.mark_layout_dirty();
        ops.layout_if_needed();
      },
      node);

  cx.on(node, [binding, shown](const vesk_spec::Event& event) {
    const auto* reported = std::get_if<vesk_spec::Event::ValueChanged>(&event);
    if (reported == nullptr) return;
    const double share = clamp_fraction(reported->value);
    *shown = share;
    // shown is set before this write, because the write can run the callback above, which compares
    // against it.
    if (std::abs(binding.get_untracked() - share) > kShareThreshold) binding.set(share);
  });
  return node;
}

RNode build_composed(BuildCx& cx, SplitParts parts) {
  const vesk_reactive::AnyBinding<double> binding = share_binding(parts.share);
  const SplitAxis initial_axis = parts.axis.get_untracked();
  const double initial_share = clamp_fraction(binding.get_untracked());

  // One state object serves the layout, the drag handler and both bindings. The minimum is copied
  // once and does not change later.
  auto state = std::make_shared<ComposedState>();
  state->share = initial_share;
  state->minimum = parts.minimum;
  state->axis = initial_axis;
  const RNode host = cx.layout_only(std::make_shared<ComposedLayout>(state), growing(), false);

  const canvas::Reactive<SplitAxis> axis = parts.axis;
  canvas::Reactive<vesk_spec::Cursor> cursor = divider_cursor(initial_axis);
  // A fixed axis keeps the one cursor chosen above; only a computed axis needs a cursor that
  // follows it.
  if (axis.is_computed()) {
    cursor = canvas::Reactive<vesk_spec::Cursor>::computed(
        [axis] { return divider_cursor(axis.get()); });
  }
  auto drag_start = std::make_shared<double>(0);
  auto divider =
      decorators::decorate(canvas::canvas([axis](canvas::Draw& draw, vesk_geometry::Size size) {
        canvas::draw_split_divider(draw, size, axis.get());
      }))
          .cursor(std::move(cursor))
          .on_drag([state, drag_start, binding](const shapes::Drag& drag) {
            // Phase 0 only records the starting share. Later steps add the translation to that
            // start and not to the current share, so movement is not counted twice.
            if (drag.phase == 0) {
              *drag_start = state->share;
              return;
            }
            const bool stacked = state->axis == SplitAxis::Stacked;
            const double moved = stacked ? drag.translation.y : drag.translation.x;
            // At least 1, so the division below is never by zero, even before the first layout has
            // set the length.
            const double extent = std::max(state->main_extent - kDividerThickness, 1.0);
            // With an extent of 400, a start of 0.5 and 40 moved, the next share is 0.5 + 0.1 =
            // 0.6, then held to the minimum.
            const double next = clamp_share(*drag_start + moved / extent, extent, state->minimum);
            // Only the binding is written; the last binding below copies the value into the state
            // and marks the layout.
            if (std::abs(binding.get_untracked() - next) > kShareThreshold) binding.set(next);
          })
          .id(kSplitDivider);

  BuildCx inner{host};
  // This build order is the one ComposedLayout::place relies on when it hands out its three
  // rectangles.
  vesk_core::build::build_piece(std::move(parts.first), inner);
  vesk_core::build::build_piece(std::move(divider), inner);
  vesk_core::build::build_piece(std::move(parts.second), inner);

  vesk_reactive::bind_seeded(
      initial_axis, [axis] { return axis.get(); },
      [state](TreeOps& ops, RNode target, const SplitAxis& next) {
        state->axis = next;
        ops.mark_needs_measure(target);
        ops.mark_layout_dirty();
      },
      host);
  vesk_reactive::bind_seeded(
      initial_share, [binding] { return binding.get(); },
      [state](TreeOps& ops, RNode target, const double& next) {
        // Clamped to a fraction only; the minimum is applied in place, where the length is known.
        state->share = clamp_fraction(next);
        ops.mark_needs_measure(target);
        ops.mark_layout_dirty();
      },
      host);
  return host;
}

}  // namespace vesk_pieces::split
