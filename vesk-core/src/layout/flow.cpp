// The flow layout: greedy line breaking or uniform columns, growing children, line placement.
#include <vesk_core/layout/flow.hpp>
#include <vesk_core/layout/stack.hpp>

#include <algorithm>
#include <cmath>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

// With a width of 100, a line that reaches 100.5 stays whole and one that reaches 100.6 breaks, so
// a small excess in the measured sizes doesn't cost an extra line.
constexpr double kLineSlack = 0.5;
constexpr double kMostColumns = 4294967296.0;

double line_factor(std::uint8_t alignment) {
  switch (alignment) {
    case 1:
    case 3:
      return 0.5;
    case 2:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

std::vector<Size> FlowLayout::natural_sizes(LayoutOps& ops, std::span<const RNode> flat) {
  std::vector<Size> sizes;
  sizes.reserve(flat.size());
  for (const RNode child : flat) sizes.push_back(ops.measure_child(child, SizeProposal{}));
  return sizes;
}

// Both measure and place run this, so they break lines by the same rules. An entry of `sizes`
// belongs to the child at the same index, and a line is a half-open range of those indexes.
// Without children the plan has no lines.
FlowPlan FlowLayout::plan(LayoutOps& ops, std::span<const RNode> children,
                          std::optional<double> width) const {
  FlowPlan plan;
  plan.children = flatten_transparent(ops, children);
  const std::size_t count = plan.children.size();
  if (count == 0) return plan;
  plan.sizes = natural_sizes(ops, plan.children);
  const double s = spacing_;

  if ((uniform_ & kUniformColumns) != 0) {
    double column = 0;
    for (const Size size : plan.sizes) column = std::max(column, size.width);
    std::size_t columns = count;
    // n columns need n widths and n - 1 gaps, so one spacing is added to both sides of the
    // division: width 100, spacing 10 and column 30 give 110 / 40 = 2.75, so 2 columns. A zero
    // column is left out because with zero spacing it would divide by zero.
    if (width && column != 0) {
      const double fit = std::floor((*width + s) / (column + s));
      // Kept within a range a size converts safely from; it may exceed the child count.
      columns = fit >= 1 ? static_cast<std::size_t>(std::min(fit, kMostColumns)) : 1;
    }
    if (width) {
      const bool grows = std::any_of(plan.children.begin(), plan.children.end(),
                                     [&](RNode child) { return ops.flex_of(child).grow_x; });
      // One growing child widens all columns. The share counts columns that stay empty too: two
      // children 30 wide in a width of 200 with spacing 10 make 5 columns of (200 - 40) / 5 = 32.
      if (grows) {
        column = std::max(
            (*width - s * static_cast<double>(columns - 1)) / static_cast<double>(columns), column);
      }
      column = std::min(column, *width);
    }
    // Height can depend on width, so the natural heights are replaced by those measured at the
    // column width.
    for (std::size_t i = 0; i < count; ++i) {
      const double height =
          ops.measure_child(plan.children[i], SizeProposal{column, std::nullopt}).height;
      plan.sizes[i] = Size{column, height};
    }
    for (std::size_t start = 0; start < count; start += columns) {
      FlowLine line{start, std::min(start + columns, count), 0};
      for (std::size_t i = line.start; i < line.end; ++i) {
        line.height = std::max(line.height, plan.sizes[i].height);
      }
      plan.lines.push_back(line);
    }
    return plan;
  }

  // Without a width there is nothing to break against and no free space to share, so all children
  // stay on one line at their natural sizes.
  if (!width) {
    FlowLine line{0, count, 0};
    for (const Size size : plan.sizes) line.height = std::max(line.height, size.height);
    plan.lines.push_back(line);
    return plan;
  }

  FlowLine line{0, 0, 0};
  double running = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Size size = plan.sizes[i];
    // The first test keeps a child wider than the width on a line of its own instead of closing an
    // empty line before it. With width 100 and spacing 10, children 40, 45 and 30 wide reach 40,
    // 95 and 135, so the third starts a new line.
    if (i > line.start && running + s + size.width > *width + kLineSlack) {
      line.end = i;
      plan.lines.push_back(line);
      line = FlowLine{i, i, 0};
      running = 0;
    }
    running = i == line.start ? size.width : running + s + size.width;
    line.height = std::max(line.height, size.height);
  }
  line.end = count;
  plan.lines.push_back(line);
  // Growing comes after breaking: the breaks follow from natural widths, and grown widths can't
  // move a child to another line.
  grow_lines(ops, plan, *width);
  return plan;
}

void FlowLayout::grow_lines(LayoutOps& ops, FlowPlan& plan, double width) const {
  for (FlowLine& line : plan.lines) {
    std::vector<double> weights;
    double total = 0;
    // Lines hold at least one child here, so the unsigned subtraction can't wrap.
    double used = spacing_ * static_cast<double>(line.end - line.start - 1);
    for (std::size_t i = line.start; i < line.end; ++i) {
      const LayoutFlex flex = ops.flex_of(plan.children[i]);
      // Spacers get no share, and a growing child whose weight isn't positive counts as 1.
      const double weight =
          flex.grow_x && !flex.spacer ? (flex.weight > 0 ? flex.weight : 1.0) : 0.0;
      weights.push_back(weight);
      total += weight;
      used += plan.sizes[i].width;
    }
    if (!(total > 0)) continue;
    // A line its children overfill (one child wider than the width) takes what it lacks from its
    // growing children, as far as they have it: they take any width offered.
    const double free = width - used;
    if (free == 0 || !std::isfinite(free)) continue;
    for (std::size_t i = line.start; i < line.end; ++i) {
      const double weight = weights[i - line.start];
      if (!(weight > 0)) continue;
      // Children 40 and 30 wide with weights 1 and 2, in a width of 100 without spacing, share the
      // free 30 as 10 and 20, and both end at 50.
      const double grown = std::max(plan.sizes[i].width + free * weight / total, 0.0);
      const double height =
          ops.measure_child(plan.children[i], SizeProposal{grown, std::nullopt}).height;
      plan.sizes[i] = Size{grown, height};
    }
    // The height starts over because a child may be lower at its new width, and the old maximum
    // would keep the line too tall.
    line.height = 0;
    for (std::size_t i = line.start; i < line.end; ++i) {
      line.height = std::max(line.height, plan.sizes[i].height);
    }
  }
}

Size FlowLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                         const SizeProposal& proposal) {
  const FlowPlan plan = this->plan(ops, children, proposal.width);
  double height = 0;
  for (const FlowLine& line : plan.lines) height += line.height;
  if (!plan.lines.empty()) height += line_spacing_ * static_cast<double>(plan.lines.size() - 1);
  // An offered width is returned as it is, even when the lines are narrower or wider. Without one
  // the plan has at most one line, so the widths of all children can be summed.
  if (proposal.width) return Size{*proposal.width, height};
  double width = 0;
  for (const Size size : plan.sizes) width += size.width;
  if (!plan.sizes.empty()) width += spacing_ * static_cast<double>(plan.sizes.size() - 1);
  return Size{width, height};
}

void FlowLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  const FlowPlan plan = this->plan(ops, children, bounds.size.width);
  const double factor = line_factor(alignment_);
  double y = 0;
  for (const FlowLine& line : plan.lines) {
    double x = 0;
    for (std::size_t i = line.start; i < line.end; ++i) {
      const Size size = plan.sizes[i];
      ops.place_child(plan.children[i],
                      Rect{{x, y + std::max((line.height - size.height) * factor, 0.0)}, size});
      x += spacing_ + size.width;
    }
    y += line_spacing_ + line.height;
  }
}

}  // namespace vesk_core::layout
