// The row: its children in one horizontal stack line, wrapped into several lines by a flow
// container, or as a line inside a horizontal scroll view.
#pragma once

#include <vesk_pieces/containers/children.hpp>
#include <vesk_pieces/tokens.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout/flow.hpp>
#include <vesk_core/layout/pages.hpp>
#include <vesk_core/layout/stack.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk_pieces::containers {

// How a row arranges its children.
struct RowMode {
  enum class Kind : std::uint8_t { Line = 0, Wrap = 1, WrapUniform = 2, Scrolling = 3 };
  Kind kind = Kind::Line;
  double line_spacing = 0;  // the gap between wrapped lines

  bool operator==(const RowMode&) const = default;
};

// The creation record of a row's horizontal scroll view: what a default horizontal scroll
// container would ask for.
vesk_spec::props::ScrollProps row_scroll_props();

template <Children C>
class Row {
 public:
  explicit Row(C children) : children_(std::move(children)) {}

  // The gap between neighbouring children of a line, in points or as a spacing step.
  Row spacing(double points) && {
    spacing_ = points;
    return std::move(*this);
  }
  Row spacing(tokens::Space space) && {
    spacing_ = tokens::points(space);
    return std::move(*this);
  }
  // For a line as for a column (3 aligns first baselines); for wrapped rows the vertical
  // alignment of each child in its line.
  Row alignment(std::uint8_t alignment) && {
    alignment_ = alignment;
    return std::move(*this);
  }
  // Breaks the children into lines `line_spacing` apart.
  Row wrap(double line_spacing) && {
    mode_ = RowMode{RowMode::Kind::Wrap, line_spacing};
    return std::move(*this);
  }
  // As `wrap`, with every child in one column width and the same number in every line.
  Row wrap_uniform(double line_spacing) && {
    mode_ = RowMode{RowMode::Kind::WrapUniform, line_spacing};
    return std::move(*this);
  }
  // Puts the line inside a horizontal scroll view.
  Row scrolling() && {
    mode_ = RowMode{RowMode::Kind::Scrolling, 0};
    return std::move(*this);
  }

  const RowMode& mode() const { return mode_; }

  // Builds the row under the context's parent and answers its outer node: the line, the flow
  // container or the scroll view.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) && {
    using vesk_core::layout::LayoutFlex;
    switch (mode_.kind) {
      case RowMode::Kind::Line:
        break;
      case RowMode::Kind::Wrap:
      case RowMode::Kind::WrapUniform: {
        const std::uint8_t uniform = mode_.kind == RowMode::Kind::WrapUniform
                                         ? vesk_core::layout::FlowLayout::kUniformColumns
                                         : 0;
        auto layout = std::make_shared<vesk_core::layout::FlowLayout>(spacing_, mode_.line_spacing,
                                                                      alignment_, uniform);
        const vesk_core::build::RNode node =
            cx.native(vesk_spec::kind::kContainer, vesk_spec::props::ContainerProps{},
                      std::move(layout), LayoutFlex{}, false);
        vesk_core::build::BuildCx inner{node};
        build_children(std::move(children_), inner);
        return node;
      }
      case RowMode::Kind::Scrolling: {
        auto layout = std::make_shared<vesk_core::layout::ScrollLayout>(
            0, 0, 0, 0, vesk_core::layout::ScrollLayout::kHorizontal);
        LayoutFlex facts;
        facts.grow_x = true;
        const vesk_core::build::RNode scroll =
            cx.native(vesk_spec::kind::kScroll, row_scroll_props(), std::move(layout), facts, true);
        vesk_core::build::BuildCx inner{scroll};
        const std::uint8_t alignment = alignment_;
        std::move(*this).build_line(inner, alignment);
        return scroll;
      }
    }
    const std::uint8_t alignment = alignment_;
    return std::move(*this).build_line(cx, alignment);
  }

  // Builds the children as one horizontal stack line with the row's spacing and the given
  // alignment under the context's parent. Answers the line node.
  vesk_core::build::RNode build_line(vesk_core::build::BuildCx& cx, std::uint8_t alignment) && {
    return build_stack(std::move(children_), cx, spacing_, alignment,
                       vesk_core::layout::StackLayout::kHorizontal);
  }

 private:
  C children_;
  RowMode mode_;
  double spacing_ = 0;
  std::uint8_t alignment_ = vesk_core::layout::StackLayout::kCenter;
};

// A row of a fixed sequence of pieces.
template <vesk_core::build::Piece... P>
requires(sizeof...(P) <= 7) Row<std::tuple<P...>> row(P... children) {
  return Row<std::tuple<P...>>(std::tuple<P...>(std::move(children)...));
}

// A row of a list of type-erased pieces.
inline Row<std::vector<vesk_core::build::AnyPiece>> row(
    std::vector<vesk_core::build::AnyPiece> children) {
  return Row<std::vector<vesk_core::build::AnyPiece>>(std::move(children));
}

}  // namespace vesk_pieces::containers
