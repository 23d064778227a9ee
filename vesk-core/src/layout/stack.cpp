// The stack layout: negotiation of child sizes along the axis, placement with cross-axis
// alignment (first baselines for rows), and the stack's own first baseline.
#include <vesk_core/layout/stack.hpp>

#include <algorithm>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

// Puts the children of a transparent node in its place, in order and at any depth. A transparent
// node without children simply disappears.
void flatten_into(LayoutOps& ops, std::span<const RNode> children, std::vector<RNode>& out) {
  for (const RNode child : children) {
    if (ops.flex_of(child).transparent) {
      const std::vector<RNode> inner = ops.children_of(child);
      flatten_into(ops, inner, out);
    } else {
      out.push_back(child);
    }
  }
}

// Along and across values of sizes and proposals for one axis.
struct Axis {
  bool vertical;

  double along(Size size) const { return vertical ? size.height : size.width; }
  double cross(Size size) const { return vertical ? size.width : size.height; }
  std::optional<double> along(const SizeProposal& p) const { return vertical ? p.height : p.width; }
  std::optional<double> cross(const SizeProposal& p) const { return vertical ? p.width : p.height; }
  // Proposals and sizes are built width first, so a vertical stack has to pass the cross value
  // before the along value.
  SizeProposal proposal(std::optional<double> along, std::optional<double> cross) const {
    return vertical ? SizeProposal{cross, along} : SizeProposal{along, cross};
  }
  Size size(double along, double cross) const {
    return vertical ? Size{cross, along} : Size{along, cross};
  }
  bool grows_along(const LayoutFlex& flex) const { return vertical ? flex.grow_y : flex.grow_x; }
  bool grows_across(const LayoutFlex& flex) const { return vertical ? flex.grow_x : flex.grow_y; }
};

// Zero and negative weights count as 1, which keeps the weight total in negotiate above zero
// whenever there is a flexible child.
double effective_weight(const LayoutFlex& flex) {
  return flex.weight > 0 ? flex.weight : 1.0;
}

// The check for zero stops count - 1 from wrapping to a huge unsigned value.
double gaps_for(double spacing, std::size_t count) {
  return count > 0 ? spacing * static_cast<double>(count - 1) : 0.0;
}

}  // namespace

std::vector<RNode> flatten_transparent(LayoutOps& ops, std::span<const RNode> children) {
  std::vector<RNode> flat;
  flat.reserve(children.size());
  flatten_into(ops, children, flat);
  return flat;
}

// Sizes children in three rounds: fixed, then after-fixed, then flexible from what is left. The
// result has the same indexes as flat. With 300 along, spacing 10, fixed children of 50 and 80 and
// one flexible child, the gaps take 20 and the flexible child is offered 150.
std::vector<Size> StackLayout::negotiate(LayoutOps& ops, std::span<const RNode> flat,
                                         const SizeProposal& proposal) const {
  const Axis axis{vertical()};
  const std::size_t count = flat.size();
  std::vector<Size> sizes(count);
  const double gaps = gaps_for(spacing_, count);
  const std::optional<double> along = axis.along(proposal);
  const std::optional<double> cross = axis.cross(proposal);

  std::vector<std::size_t> fixed;
  std::vector<std::size_t> after_fixed;
  std::vector<std::pair<std::size_t, LayoutFlex>> flexible;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const LayoutFlex flex = ops.flex_of(flat[i]);
    // Flexibility is tested first, so a growing child is flexible even if it is also marked
    // after_fixed. In a row that mark has no effect and the child counts as fixed.
    if (flex.spacer || axis.grows_along(flex)) {
      flexible.emplace_back(i, flex);
    } else if (axis.vertical && flex.after_fixed) {
      after_fixed.push_back(i);
    } else {
      fixed.push_back(i);
      sizes[i] = ops.measure_child(flat[i], axis.proposal(std::nullopt, cross));
      sum += axis.along(sizes[i]);
    }
  }

  // Fixed children that overflow: later ones get what the earlier ones left.
  if (along) {
    const double room = std::max(*along - gaps, 0.0);
    // With room for 100 and children of 60, 70 and 20, the first keeps 60, the second is measured
    // again with 40 and, if it accepts that, the third is offered 0. The sum is rebuilt because
    // the sizes change.
    if (sum > room) {
      double remainder = room;
      sum = 0;
      for (const std::size_t i : fixed) {
        if (axis.along(sizes[i]) > remainder) {
          sizes[i] = ops.measure_child(flat[i], axis.proposal(remainder, cross));
        }
        sum += axis.along(sizes[i]);
        // A child may answer with more than it was offered; the clamp keeps the next offer from
        // going negative.
        remainder = std::max(remainder - axis.along(sizes[i]), 0.0);
      }
    }
  }

  // These children see the room left by the fixed ones and by each other, and are served before
  // flexible children get a share.
  for (const std::size_t i : after_fixed) {
    const std::optional<double> offer =
        along ? std::optional<double>(std::max(*along - sum - gaps, 0.0)) : std::nullopt;
    sizes[i] = ops.measure_child(flat[i], axis.proposal(offer, cross));
    sum += axis.along(sizes[i]);
  }

  if (along) {
    const double remaining = std::max(*along - sum - gaps, 0.0);
    double total = 0;
    for (const auto& [i, flex] : flexible) total += effective_weight(flex);
    for (const auto& [i, flex] : flexible) {
      // Shares follow the weights: 150 split between weights 1 and 2 gives 50 and 100. Spacers
      // take their share without being measured and add nothing across.
      const double share = remaining * effective_weight(flex) / total;
      sizes[i] = flex.spacer ? axis.size(share, 0)
                             : ops.measure_child(flat[i], axis.proposal(share, cross));
    }
  } else {
    // With an open length there is nothing to divide, so spacers collapse and growing children
    // take their natural length.
    for (const auto& [i, flex] : flexible) {
      sizes[i] =
          flex.spacer ? Size{} : ops.measure_child(flat[i], axis.proposal(std::nullopt, cross));
    }
  }
  return sizes;
}

std::vector<std::optional<double>> StackLayout::baselines(LayoutOps& ops,
                                                          std::span<const RNode> flat,
                                                          std::span<const Size> sizes) {
  std::vector<std::optional<double>> found(flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) found[i] = ops.baseline_of(flat[i], sizes[i]);
  return found;
}

Size StackLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                          const SizeProposal& proposal) {
  const std::vector<RNode> flat = flatten(ops, children);
  if (flat.empty()) return Size{};
  const Axis axis{vertical()};
  const std::vector<Size> sizes = negotiate(ops, flat, proposal);

  bool any_flexible = false;
  bool any_grows_across = false;
  double content = gaps_for(spacing_, flat.size());
  double cross_content = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const LayoutFlex flex = ops.flex_of(flat[i]);
    any_flexible = any_flexible || flex.spacer || axis.grows_along(flex);
    any_grows_across = any_grows_across || (!flex.spacer && axis.grows_across(flex));
    content += axis.along(sizes[i]);
    cross_content = std::max(cross_content, axis.cross(sizes[i]));
  }
  const std::optional<double> along = axis.along(proposal);
  // A flexible child makes the stack claim the whole proposed length; otherwise it reports just
  // its content. Content longer than the proposal is reported in full.
  const double along_result = along && any_flexible ? std::max(*along, content) : content;

  if (!axis.vertical && alignment_ == kFirstBaseline) {
    const std::vector<std::optional<double>> found = baselines(ops, flat, sizes);
    std::optional<double> ascent;
    double descent = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) {
      if (!found[i]) continue;
      ascent = std::max(ascent.value_or(*found[i]), *found[i]);
      descent = std::max(descent, sizes[i].height - *found[i]);
    }
    // Aligned baselines can need more height than the tallest child. Heights 20 and 30 with
    // baselines 16 and 10 give an ascent of 16 and a descent of 20, so 36 in total.
    if (ascent) cross_content = std::max(cross_content, *ascent + descent);
  }
  const std::optional<double> cross = axis.cross(proposal);
  // One child growing across is enough to take the proposed cross size, even where that is smaller
  // than the content.
  const double cross_result = cross && any_grows_across ? *cross : cross_content;
  return axis.size(along_result, cross_result);
}

void StackLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  const std::vector<RNode> flat = flatten(ops, children);
  if (flat.empty()) return;
  const Axis axis{vertical()};
  // Negotiated again because the final bounds may differ from the proposal that was measured.
  const std::vector<Size> sizes =
      negotiate(ops, flat, SizeProposal{bounds.size.width, bounds.size.height});

  const double bound_along = axis.along(bounds.size);
  const double cross_extent = axis.cross(bounds.size);
  double content = gaps_for(spacing_, flat.size());
  for (const Size size : sizes) content += axis.along(size);
  // The half unit of tolerance keeps rounding differences from being reported, and bounds of
  // almost no length are skipped.
  if (bound_along > 0.5 && content > bound_along + 0.5) ops.report_overflow(content, bound_along);

  std::vector<std::optional<double>> found(flat.size());
  if (!axis.vertical && alignment_ == kFirstBaseline) found = baselines(ops, flat, sizes);
  // Holds a value whenever some entry in found does, which is what makes the dereference in the
  // baseline case valid. In a vertical stack found stays empty, so that alignment falls back to
  // centring.
  std::optional<double> top;
  for (const auto& baseline : found) {
    if (baseline) top = std::max(top.value_or(*baseline), *baseline);
  }

  double position = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const Size size = sizes[i];
    const double free = cross_extent - axis.cross(size);
    double offset = 0;
    switch (alignment_) {
      case kStart:
        break;
      case kCenter:
        // The clamp keeps a child larger than the stack at offset 0 instead of moving it to a
        // negative position.
        offset = std::max(free * 0.5, 0.0);
        break;
      case kEnd:
        offset = std::max(free, 0.0);
        break;
      case kFirstBaseline:
        offset = found[i] ? *top - *found[i] : std::max(free * 0.5, 0.0);
        break;
      default:
        break;
    }
    const Rect rect =
        axis.vertical ? Rect{{offset, position}, size} : Rect{{position, offset}, size};
    ops.place_child(flat[i], rect);
    position += spacing_ + axis.along(size);
  }
}

// Repeats the negotiation for the given size so that the answer matches where place would put the
// children.
std::optional<double> StackLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                            Size size) {
  const std::vector<RNode> flat = flatten(ops, children);
  if (flat.empty()) return std::nullopt;
  const std::vector<Size> sizes = negotiate(ops, flat, SizeProposal{size.width, size.height});
  if (vertical()) {
    double offset = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) {
      // The first child with a baseline decides. After a child 20 high without one and spacing 8,
      // a baseline of 12 gives 40.
      if (const std::optional<double> found = ops.baseline_of(flat[i], sizes[i])) {
        return offset + *found;
      }
      offset += spacing_ + sizes[i].height;
    }
    return std::nullopt;
  }
  if (alignment_ == kFirstBaseline) {
    // The largest baseline is the line that place aligns the children to.
    std::optional<double> largest;
    for (std::size_t i = 0; i < flat.size(); ++i) {
      if (const std::optional<double> found = ops.baseline_of(flat[i], sizes[i])) {
        largest = std::max(largest.value_or(*found), *found);
      }
    }
    return largest;
  }
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const std::optional<double> found = ops.baseline_of(flat[i], sizes[i]);
    if (!found) continue;
    // The child's own baseline is shifted by its cross offset: in a row 40 high, a centred child
    // 20 high with baseline 15 gives 25.
    const double free = size.height - sizes[i].height;
    switch (alignment_) {
      case kStart:
        return *found;
      case kCenter:
        return *found + std::max(free * 0.5, 0.0);
      default:
        return *found + std::max(free, 0.0);
    }
  }
  return std::nullopt;
}

}  // namespace vesk_core::layout
