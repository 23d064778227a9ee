// Forms for settings pages and editor sheets: a form stacks its sections and shares one label
// column among every labelled row built inside it; a section groups rows in a rounded card with
// an optional title above and footer below; a labelled row puts a label in front of a control,
// aligned on baselines, stacked when the control does not fit beside it, and names the control
// for accessibility after the label.
#pragma once

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/ambient/environment.hpp>
#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>

#include <vesk_reactive/scope.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk_pieces::forms {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;

// The width of the widest label the rows of one form have measured so far, and the labels of the
// form's rows, so that a row can take every label into account before it decides how it lays
// itself out. Copies share one cell; the width only grows, at one text size.
class FormLabelColumn {
 public:
  FormLabelColumn() : cell_(std::make_shared<Cell>()) {}

  double width() const { return cell_->width; }
  // The column width after taking a label of `label_width` into account: the label's width when
  // it is wider than the column (which then grows to it), else the column's.
  double raise(double label_width) const {
    if (label_width > cell_->width) cell_->width = label_width;
    return cell_->width;
  }
  // Starts the column afresh when the labels are measured at another text size (`generation`,
  // vesk_core::text_size_generation): labels shrink with the text, and the column with them.
  void measured_at(std::uint64_t generation) const {
    if (cell_->generation == generation) return;
    cell_->generation = generation;
    cell_->width = 0;
  }
  // Whether two handles share one cell.
  bool same_as(const FormLabelColumn& other) const { return cell_ == other.cell_; }

  // The label nodes of the form's rows, in the order the rows were built.
  const std::vector<RNode>& labels() const { return cell_->labels; }
  void add_label(RNode label) const { cell_->labels.push_back(label); }
  void drop_label(RNode label) const { std::erase(cell_->labels, label); }

 private:
  struct Cell {
    double width = 0;
    std::uint64_t generation = 0;  // the text size the width was measured at
    std::vector<RNode> labels;
  };
  std::shared_ptr<Cell> cell_;
};

// The layout of a section's card: its one child (the padded rows) at the card's full width.
class SectionCardLayout final : public vesk_core::layout::Layout {
 public:
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
};

namespace detail {
// The card node of a section under the context's parent: a clipped section-card container with
// radius 10 on every corner, laid out by SectionCardLayout, filling the width a stack offers.
RNode make_card(BuildCx& cx);
// The section's title and footer labels.
AnyPiece title_label(sources::TextSource text);
AnyPiece footer_label(sources::TextSource text);
}  // namespace detail

template <containers::Children C>
class Form : public decorators::Decorate<Form<C>> {
 public:
  explicit Form(C children) : children_(std::move(children)) {}

  // A column of the children, 16 apart and leading-aligned, built in a child scope that provides
  // the form's label column. Answers the column node.
  RNode build(BuildCx& cx) && {
    return vesk_core::ambient::with_environment(FormLabelColumn{}, [&] {
      return containers::Column<C>(std::move(children_)).spacing(16.0).alignment(0).build(cx);
    });
  }

 private:
  C children_;
};

template <containers::Children C>
class FormSection : public decorators::Decorate<FormSection<C>> {
 public:
  explicit FormSection(C children) : children_(std::move(children)) {}

  // The text above the card (anything IntoText converts); replaces an earlier title.
  template <sources::IntoTextValue T>
  FormSection title(T&& text) && {
    title_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  // The explanatory text below the card; replaces an earlier footer.
  template <sources::IntoTextValue T>
  FormSection footer(T&& text) && {
    footer_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }

  const std::optional<sources::TextSource>& title_text() const { return title_; }
  const std::optional<sources::TextSource>& footer_text() const { return footer_; }

  // The card alone (answering the card node) or, with a title or footer, a column 6 apart of
  // title, card and footer (answering the column node).
  RNode build(BuildCx& cx) && {
    auto card = vesk_core::build::PieceFn{[children = std::move(children_)](
                                              BuildCx& outer) mutable -> RNode {
      const RNode node = detail::make_card(outer);
      BuildCx inner{node};
      decorators::decorate(containers::Column<C>(std::move(children)).spacing(10.0).alignment(0))
          .padding(14.0)
          .build(inner);
      return node;
    }};
    if (!title_ && !footer_) return std::move(card).build(cx);
    std::vector<AnyPiece> parts;
    if (title_) parts.push_back(detail::title_label(std::move(*title_)));
    parts.push_back(AnyPiece::from(std::move(card)));
    if (footer_) parts.push_back(detail::footer_label(std::move(*footer_)));
    return containers::column(std::move(parts)).spacing(6.0).alignment(0).build(cx);
  }

 private:
  C children_;
  std::optional<sources::TextSource> title_;
  std::optional<sources::TextSource> footer_;
};

// A form of a fixed sequence of pieces or of a list of type-erased pieces.
template <vesk_core::build::Piece... P>
requires(sizeof...(P) <= 7) Form<std::tuple<P...>> form(P... children) {
  return Form<std::tuple<P...>>(std::tuple<P...>(std::move(children)...));
}
inline Form<std::vector<AnyPiece>> form(std::vector<AnyPiece> children) {
  return Form<std::vector<AnyPiece>>(std::move(children));
}

// A section of a fixed sequence of rows or of a list of type-erased rows.
template <vesk_core::build::Piece... P>
requires(sizeof...(P) <= 7) FormSection<std::tuple<P...>> section(P... children) {
  return FormSection<std::tuple<P...>>(std::tuple<P...>(std::move(children)...));
}
inline FormSection<std::vector<AnyPiece>> section(std::vector<AnyPiece> children) {
  return FormSection<std::vector<AnyPiece>>(std::move(children));
}

// ---- Labelled rows ----

// The layout of a labelled row (children: the label, then the control): side by side with the
// label right-aligned against the form's label column and the control 12 after it, aligned on
// baselines; or the label above the control, 6 apart (the label wrapped to the row's width when
// it is wider), when the control would not fit beside the label column, or when a control that
// takes the width it is offered (a text field) would get less there than its natural width. The
// column counts every label of the form from the start.
class LabeledLayout final : public vesk_core::layout::Layout {
 public:
  static constexpr double kGap = 12;
  static constexpr double kStackedGap = 6;
  static constexpr double kFitTolerance = 0.5;

  explicit LabeledLayout(std::optional<FormLabelColumn> column) : column_(std::move(column)) {}

  const std::optional<FormLabelColumn>& column() const { return column_; }

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  // The label column width for a label `label_width` wide, raising the form's column with it
  // and with every label of the form.
  double column_width(vesk_core::layout::LayoutOps& ops, double label_width) const;
  // The label's natural size, the label column, the control measured in what a row `width`
  // wide leaves beside the column, and whether the row is stacked.
  struct Fit {
    vesk_geometry::Size label;
    vesk_geometry::Size control;
    double column = 0;
    double available = 0;
    bool stacked = false;
  };
  Fit fit(vesk_core::layout::LayoutOps& ops, RNode label, RNode control, double width) const;
  // The size of a stacked row's label `natural` at its widest, in a row `width` wide: wrapped
  // to the row's width when it is wider.
  static vesk_geometry::Size stacked_label(vesk_core::layout::LayoutOps& ops, RNode label,
                                           vesk_geometry::Size natural, double width);

  std::optional<FormLabelColumn> column_;
};

// Gives the control an accessibility label from `label` unless it already has one; a computed
// label keeps it current for as long as the current scope lives.
void name_control(RNode control, const sources::TextSource& label);

namespace detail {
// The host of a labelled row under the context's parent, with the form's column found from the
// current scope, and the row's label built into it. Answers the host.
RNode make_labeled_host(BuildCx& cx, const sources::TextSource& label);
}  // namespace detail

template <vesk_core::build::Piece C>
class Labeled : public decorators::Decorate<Labeled<C>> {
 public:
  Labeled(sources::TextSource label, C control)
      : control_(std::move(control)), label_(std::move(label)) {}

  // The host with the label and the control in it; the control is named after the label.
  RNode build(BuildCx& cx) && {
    const sources::TextSource naming = label_;
    const RNode host = detail::make_labeled_host(cx, label_);
    BuildCx inner{host};
    const RNode control = vesk_core::build::build_piece(std::move(control_), inner);
    name_control(control, naming);
    return host;
  }

 private:
  C control_;
  sources::TextSource label_;
};

// A labelled row of the label (anything IntoText converts) and the control.
template <sources::IntoTextValue T, vesk_core::build::Piece C>
Labeled<C> labeled(T&& label, C control) {
  return Labeled<C>(sources::into_text(std::forward<T>(label)), std::move(control));
}

}  // namespace vesk_pieces::forms
