// Progress, divider and spacer builds.
#include <vesk_pieces/leaves/leaves.hpp>

#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <memory>

namespace vesk_pieces::leaves {

namespace {
using vesk_spec::props::ProgressPatch;
using vesk_spec::props::ProgressProps;
}  // namespace

// A present `value_` decides the shape: it gives a bar and leaves `animating_` without effect,
// while its absence gives a spinner.
RNode Progress::build(BuildCx& cx) && {
  std::optional<double> fraction;
  if (value_) fraction = value_->initial();
  // Read untracked, so building does not subscribe the surrounding reaction to the flag.
  const bool animating = animating_.get_untracked();
  vesk_core::layout::LayoutFlex flex;
  // Tests presence, not amount: a fraction of 0.0 still makes a bar that grows in width.
  flex.grow_x = fraction.has_value();
  const ProgressProps props = fraction ? ProgressProps(ProgressProps::Bar{*fraction})
                                       : ProgressProps(ProgressProps::Spinner{animating, large_});
  const RNode node = cx.leaf(vesk_spec::kind::kProgress, props, flex);
  if (value_) {
    std::move(*value_).bind_to(node);
  } else if (animating_.is_computed()) {
    // Seeded with the state the leaf was built with; later values patch the same node. A flag that
    // is not computed gets no binding.
    vesk_reactive::bind_seeded(
        animating, [flag = animating_] { return flag.get(); },
        [](vesk_core::tree::TreeOps& tree, RNode target, const bool& spinning) {
          tree.patch(target, ProgressPatch(ProgressPatch::Spinning{spinning}), false);
        },
        node);
  }
  return node;
}

RNode Divider::build(BuildCx& cx) && {
  vesk_core::layout::LayoutFlex flex;
  if (!vertical_) {
    flex.grow_x = true;
    return cx.leaf(vesk_spec::kind::kDivider, vesk_spec::props::DividerProps{false}, flex);
  }
  // One instance serves every vertical divider, so the layout must hold no per-node state.
  static const std::shared_ptr<VerticalLeaf> kLayout = std::make_shared<VerticalLeaf>();
  flex.grow_y = true;
  return cx.native(vesk_spec::kind::kDivider, vesk_spec::props::DividerProps{true}, kLayout, flex,
                   false);
}

// Measures with the axes swapped, then swaps the answer back: a proposal 200 wide by 40 high is
// asked as 40 by 200, and an answer of 40 by 1 becomes 1 wide by 40 high.
vesk_geometry::Size VerticalLeaf::measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode>,
                                          const vesk_core::layout::SizeProposal& proposal) {
  const vesk_geometry::Size across = ops.measure_leaf({proposal.height, proposal.width});
  return {across.height, across.width};
}

RNode Spacer::build(BuildCx& cx) && {
  static const std::shared_ptr<vesk_core::layout::PassThrough> kLayout =
      std::make_shared<vesk_core::layout::PassThrough>();
  vesk_core::layout::LayoutFlex flex;
  flex.spacer = true;
  return cx.layout_only(kLayout, flex, false);
}

}  // namespace vesk_pieces::leaves
