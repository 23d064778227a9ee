// The column: its children stacked vertically with a fixed spacing and cross-axis alignment, in
// one "vesk.container" node laid out by a vertical stack.
#pragma once

#include <vesk_pieces/containers/children.hpp>
#include <vesk_pieces/tokens.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout/stack.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk_pieces::containers {

template <Children C>
class Column {
 public:
  explicit Column(C children) : children_(std::move(children)) {}

  // The gap between neighbouring children, in points or as a spacing step.
  Column spacing(double points) && {
    spacing_ = points;
    return std::move(*this);
  }
  Column spacing(tokens::Space space) && {
    spacing_ = tokens::points(space);
    return std::move(*this);
  }
  // Cross-axis alignment: 0 start, 1 centre, 2 end, 3 first baseline.
  Column alignment(std::uint8_t alignment) && {
    alignment_ = alignment;
    return std::move(*this);
  }

  // Creates the column node under the context's parent and builds the children into it, in
  // order. Answers the column node.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) && {
    return build_stack(std::move(children_), cx, spacing_, alignment_,
                       vesk_core::layout::StackLayout::kVertical);
  }

 private:
  C children_;
  double spacing_ = 0;
  std::uint8_t alignment_ = vesk_core::layout::StackLayout::kCenter;
};

// A column of a fixed sequence of pieces.
template <vesk_core::build::Piece... P>
requires(sizeof...(P) <= 7) Column<std::tuple<P...>> column(P... children) {
  return Column<std::tuple<P...>>(std::tuple<P...>(std::move(children)...));
}

// A column of a list of type-erased pieces.
inline Column<std::vector<vesk_core::build::AnyPiece>> column(
    std::vector<vesk_core::build::AnyPiece> children) {
  return Column<std::vector<vesk_core::build::AnyPiece>>(std::move(children));
}

}  // namespace vesk_pieces::containers
