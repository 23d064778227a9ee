// The single-child wraps: what each does to the proposal, to the placement and to the baseline.
#include <vesk_core/layout/stack.hpp>
#include <vesk_core/layout/wraps.hpp>

#include <algorithm>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

// The child measured with both axes of the size offered.
Size measure_at(LayoutOps& ops, RNode child, Size size) {
  return ops.measure_child(child, SizeProposal{size.width, size.height});
}

// An axis with no offer stays without one, so the child can still pick its own extent there. An
// offer smaller than the amount stops at zero: 10 minus 16 gives 0, not a negative extent.
std::optional<double> minus(std::optional<double> value, double amount) {
  if (!value) return std::nullopt;
  return std::max(*value - amount, 0.0);
}

// The child measured at the size, then its baseline at its own measured size.
std::optional<double> baseline_at_measured(LayoutOps& ops, RNode child, Size size) {
  return ops.baseline_of(child, measure_at(ops, child, size));
}

}  // namespace

// An alignment code counts through a grid of three columns, row by row, so the remainder is the
// column: 0, 1 and 2 become 0, 0.5 and 1, the share of the free width that goes before the child.
// Code 5 gives column 2 and so 1.0, the trailing edge.
double horizontal_factor(std::uint8_t alignment) {
  return static_cast<double>(alignment % 3) * 0.5;
}

// The quotient is the row of the same grid: code 5 gives row 1 and so 0.5. The cap keeps codes of
// 9 and above in the last row; without it, code 9 would give 1.5 and push the child past the far
// edge by half the free height.
double vertical_factor(std::uint8_t alignment) {
  return static_cast<double>(std::min(alignment / 3, 2)) * 0.5;
}

// ---- FillThrough ----

Size FillThrough::measure(LayoutOps& ops, std::span<const RNode> children,
                          const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  return ops.measure_child(children.front(), proposal);
}

void FillThrough::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  // The child takes the whole size without being measured again, which is why the baseline below
  // is asked at that same size.
  ops.place_child(children.front(), Rect{{0, 0}, bounds.size});
}

std::optional<double> FillThrough::baseline(LayoutOps& ops, std::span<const RNode> children,
                                            Size size) {
  if (children.empty()) return std::nullopt;
  return ops.baseline_of(children.front(), size);
}

// ---- AlignmentLayout ----

Size AlignmentLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  // The proposal passes through unchanged, so the wrap is as large as its child. Alignment shows
  // only when the bounds handed to place turn out larger than the child.
  return ops.measure_child(children.front(), proposal);
}

void AlignmentLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  // The child is measured again with the bounds as its offer and keeps the size it answers; only
  // its position depends on the alignment. With bounds of 100 x 40, a child of 60 x 20 and code 5,
  // x is 40 * 1.0 = 40 and y is 20 * 0.5 = 10. A child larger than the bounds has no free space
  // and starts at 0 instead of at a negative offset.
  const Size size = measure_at(ops, children.front(), bounds.size);
  ops.place_child(
      children.front(),
      Rect{{std::max(bounds.size.width - size.width, 0.0) * horizontal_factor(alignment_),
            std::max(bounds.size.height - size.height, 0.0) * vertical_factor(alignment_)},
           size});
}

std::optional<double> AlignmentLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                                Size size) {
  if (children.empty()) return std::nullopt;
  // This repeats the measurement and the vertical offset of place, and the two must change
  // together, or the reported baseline no longer matches where the child sits. For a height of 40,
  // a child 20 high with its baseline at 15 and a factor of 0.5, the result is 15 + 10 = 25.
  const Size measured = measure_at(ops, children.front(), size);
  const std::optional<double> found = ops.baseline_of(children.front(), measured);
  if (!found) return std::nullopt;
  return *found + std::max(size.height - measured.height, 0.0) * vertical_factor(alignment_);
}

// ---- OverlayLayout ----

Size OverlayLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                            const SizeProposal& proposal) {
  // Measure and place both work on the flattened list, so which child counts as the first is
  // decided on that list and not on the raw children.
  const std::vector<RNode> flat = flatten_transparent(ops, children);
  if (flat.empty()) return Size{};
  Size largest;
  Size first;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    // Each child gets the full proposal, with nothing taken off for its siblings, since they share
    // the same area. The two maxima are independent: children of 80 x 10 and 30 x 50 give 80 x 50,
    // a size that neither of them has.
    const Size size = ops.measure_child(flat[i], proposal);
    if (i == 0) first = size;
    largest.width = std::max(largest.width, size.width);
    largest.height = std::max(largest.height, size.height);
  }
  // When the first child decides, the later ones may be larger than the result, and place has to
  // cope with children that exceed the bounds.
  return first_decides_ ? first : largest;
}

void OverlayLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  for (const RNode child : flatten_transparent(ops, children)) {
    const Size size = measure_at(ops, child, bounds.size);
    // The free space isn't held at zero here, unlike in AlignmentLayout, so an oversized child
    // overhangs according to its alignment. A centred child 140 wide in bounds of 100 starts at
    // (100 - 140) * 0.5 = -20 and sticks out by 20 on both sides.
    ops.place_child(child, Rect{{(bounds.size.width - size.width) * horizontal_factor(alignment_),
                                 (bounds.size.height - size.height) * vertical_factor(alignment_)},
                                size});
  }
}

// ---- PaddingLayout ----

Size PaddingLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                            const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  const double horizontal = insets_.leading + insets_.trailing;
  const double vertical = insets_.top + insets_.bottom;
  // The insets come off the offer before the child sees it and go back onto its answer. With 8
  // leading and 12 trailing, an offer of 100 reaches the child as 80, and an answer of 60 makes
  // the wrap 80 wide. An offer smaller than the insets reaches the child as 0, so the wrap can
  // then come out larger than what it was offered.
  const Size size = ops.measure_child(
      children.front(),
      SizeProposal{minus(proposal.width, horizontal), minus(proposal.height, vertical)});
  return Size{size.width + horizontal, size.height + vertical};
}

void PaddingLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const Size inner{std::max(bounds.size.width - insets_.leading - insets_.trailing, 0.0),
                   std::max(bounds.size.height - insets_.top - insets_.bottom, 0.0)};
  // The child keeps the size it measures within the inner area; it isn't stretched to fill it.
  const Size size = measure_at(ops, children.front(), inner);
  ops.place_child(children.front(),
                  Rect{{bounds.origin.x + insets_.leading, bounds.origin.y + insets_.top}, size});
}

std::optional<double> PaddingLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                              Size size) {
  if (children.empty()) return std::nullopt;
  const Size inner{std::max(size.width - insets_.leading - insets_.trailing, 0.0),
                   std::max(size.height - insets_.top - insets_.bottom, 0.0)};
  const std::optional<double> found = ops.baseline_of(children.front(), inner);
  if (!found) return std::nullopt;
  // The child's baseline counts from its own top edge, so the top inset is added to express it
  // from the top of the wrap: 12 with an inset of 8 becomes 20.
  return *found + insets_.top;
}

// ---- AspectRatioLayout ----

Size AspectRatioLayout::measure(LayoutOps& ops, std::span<const RNode>,
                                const SizeProposal& proposal) {
  // With both axes offered, the result is the largest size of the given ratio that fits inside.
  // For a ratio of 2, an offer of 200 x 200 is limited by its width and gives 200 x 100, while 400
  // x 100 is limited by its height and gives 200 x 100 too. A zero height makes the quotient
  // infinite, or NaN for 0 / 0; both fail the comparison, and the result is 0 x 0 without a
  // division of the width by the ratio.
  if (proposal.width && proposal.height) {
    const double width = *proposal.width;
    const double height = *proposal.height;
    if (width / height <= ratio_) return Size{width, width / ratio_};
    return Size{height * ratio_, height};
  }
  if (proposal.width) return Size{*proposal.width, *proposal.width / ratio_};
  if (proposal.height) return Size{*proposal.height * ratio_, *proposal.height};
  // With neither axis offered there is no extent to derive the other from. The children have no
  // say in the size in any of the branches.
  return ops.measure_leaf(proposal);
}

void AspectRatioLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  // Every child gets the whole area, not just the first one as in most wraps here.
  for (const RNode child : children) ops.place_child(child, Rect{{0, 0}, bounds.size});
}

std::optional<double> AspectRatioLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                                  Size size) {
  if (children.empty()) return std::nullopt;
  return ops.baseline_of(children.front(), size);
}

// ---- GrowLayout ----

LayoutFlex grow_flex(Dimension dimension) {
  // A width dimension grows x only, a height dimension grows y only, and any other value grows
  // both. The weight is the same in each case.
  LayoutFlex flex;
  flex.weight = 1.0;
  flex.grow_x = dimension != Dimension::Height;
  flex.grow_y = dimension != Dimension::Width;
  return flex;
}

Size GrowLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                         const SizeProposal& proposal) {
  // With no child the size starts out as the default one and can still grow to the offer, where
  // the other wraps return early.
  Size size;
  if (!children.empty()) size = ops.measure_child(children.front(), proposal);
  // Growing never shrinks the child: an offer of 100 with a child of 120 stays at 120. An axis
  // without an offer has nothing to fill and keeps the child's extent.
  if (grow_width_ && proposal.width) size.width = std::max(*proposal.width, size.width);
  if (grow_height_ && proposal.height) size.height = std::max(*proposal.height, size.height);
  return size;
}

void GrowLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  // On a growing axis the child gets the full extent of the bounds whatever it measures; on the
  // other it keeps its measured extent. The baseline below builds the same size, so a child that
  // positions its text by its height is asked about the height it is placed with.
  const Size size = measure_at(ops, children.front(), bounds.size);
  ops.place_child(children.front(), Rect{{0, 0},
                                         {grow_width_ ? bounds.size.width : size.width,
                                          grow_height_ ? bounds.size.height : size.height}});
}

std::optional<double> GrowLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                           Size size) {
  if (children.empty()) return std::nullopt;
  const Size measured = measure_at(ops, children.front(), size);
  return ops.baseline_of(children.front(), Size{grow_width_ ? size.width : measured.width,
                                                grow_height_ ? size.height : measured.height});
}

// ---- Minimum and maximum extents ----

Size MaxWidthLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                             const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  // An open width turns into the limit, so the child never sees an unlimited offer. With a limit
  // of 300, offers of 500, 200 and none become 300, 200 and 300.
  const double offer = proposal.width ? std::min(*proposal.width, limit_) : limit_;
  const Size size = ops.measure_child(children.front(), SizeProposal{offer, proposal.height});
  // A child may answer with more than it was offered, so the limit is applied to the answer as
  // well: 340 is reported as 300.
  return Size{std::min(size.width, limit_), size.height};
}

void MaxWidthLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const Size size = measure_at(ops, children.front(),
                               Size{std::min(bounds.size.width, limit_), bounds.size.height});
  ops.place_child(children.front(),
                  Rect{{0, 0}, {std::min({size.width, bounds.size.width, limit_}), size.height}});
}

std::optional<double> MaxWidthLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                               Size size) {
  if (children.empty()) return std::nullopt;
  return baseline_at_measured(ops, children.front(), size);
}

Size MinWidthLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                             const SizeProposal& proposal) {
  // The minimum holds even with no child: the wrap still takes up its width, at zero height.
  if (children.empty()) return Size{limit_, 0};
  // An open width stays open, unlike in MaxWidthLayout, so the child can show its natural width
  // and the minimum is applied to the answer. With a limit of 120, an offer of 80 is raised to
  // 120, while an open offer answered with 50 is reported as 120.
  std::optional<double> offer;
  if (proposal.width) offer = std::max(*proposal.width, limit_);
  const Size size = ops.measure_child(children.front(), SizeProposal{offer, proposal.height});
  return Size{std::max(size.width, limit_), size.height};
}

void MinWidthLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  // The minimum wins over bounds that are too narrow: in bounds of 80 with a limit of 120, the
  // child is placed 120 wide and extends past them. The height is measured at that same width,
  // since wrapped content may change height with it.
  const double width = std::max(bounds.size.width, limit_);
  const Size size = measure_at(ops, children.front(), Size{width, bounds.size.height});
  ops.place_child(children.front(), Rect{{0, 0}, {width, size.height}});
}

std::optional<double> MinWidthLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                               Size size) {
  if (children.empty()) return std::nullopt;
  return baseline_at_measured(ops, children.front(), size);
}

Size MaxHeightLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  // The same rule as for the maximum width, on the other axis: an open height is offered as the
  // limit, and the answer is cut to the limit again below.
  const double offer = proposal.height ? std::min(*proposal.height, limit_) : limit_;
  const Size size = ops.measure_child(children.front(), SizeProposal{proposal.width, offer});
  return Size{size.width, std::min(size.height, limit_)};
}

void MaxHeightLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const Size size = measure_at(ops, children.front(),
                               Size{bounds.size.width, std::min(bounds.size.height, limit_)});
  // The smallest of the three extents wins, so a child that measures taller than its offer is
  // still held within both the bounds and the limit.
  ops.place_child(children.front(),
                  Rect{{0, 0}, {size.width, std::min({size.height, bounds.size.height, limit_})}});
}

Size MinHeightLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) {
  if (children.empty()) return Size{0, limit_};
  std::optional<double> offer;
  // Only an offered height is raised to the minimum; an open one is passed on as open, and the
  // child's answer is raised afterwards.
  if (proposal.height) offer = std::max(*proposal.height, limit_);
  const Size size = ops.measure_child(children.front(), SizeProposal{proposal.width, offer});
  return Size{size.width, std::max(size.height, limit_)};
}

void MinHeightLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const double height = std::max(bounds.size.height, limit_);
  const Size size = measure_at(ops, children.front(), Size{bounds.size.width, height});
  ops.place_child(children.front(), Rect{{0, 0}, {size.width, height}});
}

std::optional<double> MinHeightLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                                Size size) {
  if (children.empty()) return std::nullopt;
  // The height is raised just as in place, because the child is laid out at the raised height and
  // its baseline may depend on it. With a limit of 44, a height of 20 is asked about as 44. Only
  // the width comes from the measurement.
  const double height = std::max(size.height, limit_);
  const double width = measure_at(ops, children.front(), Size{size.width, height}).width;
  return ops.baseline_of(children.front(), Size{width, height});
}

// ---- ReserveLayout ----

Size ReserveLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                            const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  // The second child takes part only in the size: 40 x 20 and 90 x 16 together give 90 x 20, so
  // the first has room for whatever the second would need. Children after the second are ignored.
  Size size = ops.measure_child(children[0], proposal);
  if (children.size() > 1) {
    const Size second = ops.measure_child(children[1], proposal);
    size = Size{std::max(size.width, second.width), std::max(size.height, second.height)};
  }
  return size;
}

void ReserveLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  ops.place_child(children[0], Rect{{0, 0}, bounds.size});
  // The second child has done its work in measure and gets an empty rectangle, while the first
  // fills the whole area.
  if (children.size() > 1) ops.place_child(children[1], Rect{});
}

std::optional<double> ReserveLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                              Size size) {
  if (children.empty()) return std::nullopt;
  return ops.baseline_of(children.front(), size);
}

// ---- FrameLayout ----

Size FrameLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                          const SizeProposal& proposal) {
  if (children.empty()) return Size{width_.value_or(0), height_.value_or(0)};
  // A fixed axis replaces the offer, and it also overrides the answer below. With a width fixed at
  // 200, no fixed height and an offered width of 320, the child is offered 200; if it answers 180
  // x 36, the frame is 200 x 36.
  const Size size = ops.measure_child(
      children.front(),
      SizeProposal{width_ ? width_ : proposal.width, height_ ? height_ : proposal.height});
  return Size{width_.value_or(size.width), height_.value_or(size.height)};
}

void FrameLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  ops.place_child(children.front(), bounds);
}

std::optional<double> FrameLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                            Size size) {
  if (children.empty()) return std::nullopt;
  return ops.baseline_of(children.front(), size);
}

}  // namespace vesk_core::layout
