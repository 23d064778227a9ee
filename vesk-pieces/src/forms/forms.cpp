// Section cards, labelled-row layout and control naming.
#include <vesk_pieces/forms/forms.hpp>

#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/bind.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>
#include <string>

namespace vesk_pieces::forms {

using vesk_core::layout::LayoutFlex;
using vesk_core::layout::LayoutOps;
using vesk_core::layout::SizeProposal;
using vesk_geometry::Rect;
using vesk_geometry::Size;
namespace tree = vesk_core::tree;

// ---- Sections ----

Size SectionCardLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                                const SizeProposal& proposal) {
  // An empty card keeps the offered width and takes no height.
  if (children.empty()) return Size{proposal.width.value_or(0), 0};
  const Size inside = ops.measure_child(children.front(), SizeProposal{proposal.width, {}});
  // The card fills the offered width and widens for a child that cannot shrink to it: offered 300
  // with a child of 320, it reports 320.
  const double width = proposal.width ? std::max(*proposal.width, inside.width) : inside.width;
  return Size{width, inside.height};
}

void SectionCardLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const Size inside = ops.measure_child(children.front(), SizeProposal{bounds.size.width, {}});
  // The child gets the whole width but keeps its own height at the top; spare height stays below
  // it.
  ops.place_child(children.front(), Rect{{0, 0}, {bounds.size.width, inside.height}});
}

namespace detail {

RNode make_card(BuildCx& cx) {
  vesk_spec::props::ContainerProps props;
  props.role = vesk_spec::props::SurfaceRole::SectionCard;
  props.corner_radius = 10;
  props.corners = vesk_spec::Edges::all();
  props.clip = true;
  LayoutFlex facts;
  // Lets the card take the spare width of its parent.
  facts.grow_x = true;
  return cx.native(vesk_spec::kind::kContainer, props, std::make_shared<SectionCardLayout>(), facts,
                   false);
}

AnyPiece title_label(sources::TextSource text) {
  return leaves::Label(std::move(text)).font(vesk_spec::Font::Footnote).any();
}

AnyPiece footer_label(sources::TextSource text) {
  return leaves::Label(std::move(text))
      .font(vesk_spec::Font::Footnote)
      .secondary()
      .decorated()
      .padding(vesk_geometry::Insets{.top = 0, .leading = 12, .bottom = 0, .trailing = 12})
      .any();
}

}  // namespace detail

// ---- Labelled rows ----

double LabeledLayout::column_width(LayoutOps& ops, double label_width) const {
  // Without a shared column, a row's column is as wide as its own label.
  if (!column_) return label_width;
  // The column learns the current text size generation before any width of this pass is raised
  // into it.
  column_->measured_at(vesk_core::text_size_generation());
  // Every label of the form, so that the first rows laid out see the column the later ones make.
  for (const RNode other : column_->labels()) {
    column_->raise(ops.measure_child(other, SizeProposal{}).width);
  }
  // The answer is the width of the column, which can be larger than this row's own label.
  return column_->raise(label_width);
}

Size LabeledLayout::stacked_label(LayoutOps& ops, RNode label, Size natural, double width) {
  // The tolerance keeps a rounding difference from wrapping a label that fits.
  if (natural.width <= width + kFitTolerance) return natural;
  // Narrower than its text: as tall as its lines are there, so that the control goes below them.
  const Size wrapped = ops.measure_child(label, SizeProposal{width, {}});
  // A label of natural size 200 by 20 in a width of 120 may wrap to 110 by 40, and that is its
  // size here. The height does not drop below that of the unwrapped label.
  return Size{std::min(wrapped.width, width), std::max(wrapped.height, natural.height)};
}

// Decides between side by side and stacked. measure, place and baseline all call it, so that they
// agree for the same width; a condition added to only one of them would place a row differently
// from how it was measured.
LabeledLayout::Fit LabeledLayout::fit(LayoutOps& ops, RNode label, RNode control,
                                      double width) const {
  Fit made;
  made.label = ops.measure_child(label, SizeProposal{});
  made.column = column_width(ops, made.label.width);
  // Zero when the column alone is wider than the row. If kGap were 10, a row of 300 with a column
  // of 80 would leave 210, and a control that still measures 240 there would stack.
  made.available = std::max(width - made.column - kGap, 0.0);
  made.control = ops.measure_child(control, SizeProposal{made.available, {}});
  made.stacked = made.control.width > made.available + kFitTolerance;
  // Such a control may report just the width it was offered, so the test above would not notice
  // that it is squeezed; its size without a proposal does.
  if (!made.stacked && ops.flex_of(control).grow_x) {
    // A control that takes any width offered is not squeezed below its natural width.
    made.stacked =
        ops.measure_child(control, SizeProposal{}).width > made.available + kFitTolerance;
  }
  return made;
}

Size LabeledLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                            const SizeProposal& proposal) {
  // Child 0 is the label and child 1 the control; until both exist the row has no size.
  if (children.size() < 2) return Size{};
  const RNode label = children[0];
  const RNode control = children[1];
  Size label_size;
  Size control_size;
  double col = 0;
  if (proposal.width) {
    const Fit first = fit(ops, label, control, *proposal.width);
    if (first.stacked) {
      const Size above = stacked_label(ops, label, first.label, *proposal.width);
      // Below its label the control is measured again, now with the whole width of the row and not
      // with what the column left.
      const Size below = ops.measure_child(control, SizeProposal{*proposal.width, {}});
      return Size{*proposal.width, above.height + kStackedGap + below.height};
    }
    label_size = first.label;
    control_size = first.control;
    col = first.column;
  } else {
    // With no width offered nothing can be too wide, so the row stays side by side at natural
    // sizes.
    label_size = ops.measure_child(label, SizeProposal{});
    col = column_width(ops, label_size.width);
    control_size = ops.measure_child(control, SizeProposal{});
  }
  double width = col + kGap + control_size.width;
  // Spare width is claimed by the row, while content that is wider than the offer is reported as
  // it is.
  if (proposal.width && *proposal.width > width) width = *proposal.width;
  double height = std::max(label_size.height, control_size.height);
  const std::optional<double> lb = ops.baseline_of(label, label_size);
  const std::optional<double> cb = ops.baseline_of(control, control_size);
  if (lb && cb) {
    const double ascent = std::max(*lb, *cb);
    const double descent = std::max(label_size.height - *lb, control_size.height - *cb);
    // Aligned baselines can need more height than either child. Two children 20 high with
    // baselines at 15 and 10 need 15 above and 10 below, so 25.
    height = std::max(ascent + descent, height);
  }
  return Size{width, height};
}

void LabeledLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.size() < 2) return;
  const RNode label = children[0];
  const RNode control = children[1];
  const double width = bounds.size.width;
  const double height = bounds.size.height;
  // A control with a grid span is stretched to the width available; others keep their measured
  // width up to it.
  const bool fills = ops.flex_of(control).grid_span != 0;
  const Fit first = fit(ops, label, control, width);
  const Size label_size = first.label;
  if (first.stacked) {
    const Size above = stacked_label(ops, label, label_size, width);
    const Size below = ops.measure_child(control, SizeProposal{width, {}});
    ops.place_child(label, Rect{{0, 0}, above});
    ops.place_child(control, Rect{{0, above.height + kStackedGap},
                                  {fills ? width : std::min(below.width, width), below.height}});
    return;
  }
  const double col = first.column;
  const double available = first.available;
  const Size control_size = first.control;
  double label_y = 0;
  double control_y = 0;
  const std::optional<double> lb = ops.baseline_of(label, label_size);
  const std::optional<double> cb = ops.baseline_of(control, control_size);
  if (lb && cb) {
    const double top = std::max(*lb, *cb);
    const double content = top + std::max(label_size.height - *lb, control_size.height - *cb);
    // Spare height is split above and below the aligned pair. With heights of 20, baselines at 15
    // and 10 and a row of 35, the content is 25 and `extra` is 5: the label goes to 5, the control
    // to 10, and both baselines lie at 20.
    const double extra = std::max((height - content) * 0.5, 0.0);
    label_y = top - *lb + extra;
    control_y = top - *cb + extra;
  } else {
    // Without two baselines to align, the children are centred one by one; a child taller than the
    // row starts at its top.
    label_y = std::max((height - label_size.height) * 0.5, 0.0);
    control_y = std::max((height - control_size.height) * 0.5, 0.0);
  }
  // Labels end at the column's trailing edge: one 60 wide in a column of 80 starts at 20.
  ops.place_child(label, Rect{{std::max(col - label_size.width, 0.0), label_y}, label_size});
  ops.place_child(control, Rect{{col + kGap, control_y},
                                {fills ? available : std::min(control_size.width, available),
                                 control_size.height}});
}

std::optional<double> LabeledLayout::baseline(LayoutOps& ops, std::span<const RNode> children,
                                              Size size) {
  if (children.size() < 2) return std::nullopt;
  const RNode label = children[0];
  const RNode control = children[1];
  const Fit first = fit(ops, label, control, size.width);
  // The label is the upper part of a stacked row, so its baseline stands for the row.
  if (first.stacked) return ops.baseline_of(label, first.label);
  const std::optional<double> lb = ops.baseline_of(label, first.label);
  const std::optional<double> cb = ops.baseline_of(control, first.control);
  // Both are needed, as in place, which aligns baselines only when it has two.
  if (!lb || !cb) return std::nullopt;
  return std::max(*lb, *cb);
}

namespace {

void set_label(tree::TreeOps& ops, RNode node, const std::string& text) {
  vesk_spec::A11yProps props;
  props.label = text;
  ops.set_a11y(node, props);
}

}  // namespace

void name_control(RNode control, const sources::TextSource& label) {
  const std::optional<vesk_spec::A11yProps> stored =
      tree::with_tree([&](tree::TreeOps& ops) { return ops.node_a11y(control); });
  // A name that the control already has wins, and no binding is made that could overwrite it
  // later.
  if (stored && stored->label) return;
  std::string first = label.initial();
  tree::with_tree([&](tree::TreeOps& ops) { set_label(ops, control, first); });
  // Fixed text cannot change, so the name set above is final. Otherwise the binding is seeded with
  // that name and follows the text.
  if (label.is_fixed()) return;
  vesk_reactive::bind_seeded(
      std::move(first), [label] { return label.resolve(); },
      [](tree::TreeOps& ops, RNode node, const std::string& text) { set_label(ops, node, text); },
      control);
}

namespace detail {

RNode make_labeled_host(BuildCx& cx, const sources::TextSource& label) {
  std::optional<FormLabelColumn> column =
      vesk_reactive::Scope::current().use_context<FormLabelColumn>();
  LayoutFlex facts;
  facts.grow_x = true;
  const RNode host = cx.layout_only(std::make_shared<LabeledLayout>(column), facts, false);
  // The label is built into the host first because LabeledLayout takes child 0 as the label; the
  // control has to be added after it.
  BuildCx inner{host};
  const RNode label_node =
      leaves::Label(sources::TextSource(label)).font(vesk_spec::Font::Body).build(inner);
  if (column) {
    column->add_label(label_node);
    // The column measures every label that it holds, so the node must leave it when the scope that
    // built the row ends.
    vesk_reactive::Scope::current().on_cleanup(
        [column = *column, label_node] { column.drop_label(label_node); });
  }
  return host;
}

}  // namespace detail

}  // namespace vesk_pieces::forms
