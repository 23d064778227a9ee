// The children of a container: a fixed sequence of pieces (a tuple of zero to seven members,
// built by direct calls) or a list of type-erased pieces whose length is known at run time.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/layout/stack.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_pieces::containers {

template <typename C>
concept Children = std::same_as<C, std::tuple<>> || vesk_core::build::PieceSeq<C>;

// Builds every child in order under the context's parent; nothing for an empty sequence.
template <Children C>
void build_children(C children, vesk_core::build::BuildCx& cx) {
  if constexpr (!std::same_as<C, std::tuple<>>) {
    vesk_core::build::build_each(std::move(children), cx);
  }
}

// Creates one "vesk.container" node under the context's parent, laid out as a stack along `axis`
// with the given spacing and cross-axis alignment, and builds the children into it. Answers the
// stack node.
template <Children C>
vesk_core::build::RNode build_stack(C children, vesk_core::build::BuildCx& cx, double spacing,
                                    std::uint8_t alignment, std::uint8_t axis) {
  auto layout = std::make_shared<vesk_core::layout::StackLayout>(spacing, alignment, axis);
  const vesk_core::build::RNode node =
      cx.native(vesk_spec::kind::kContainer, vesk_spec::props::ContainerProps{}, std::move(layout),
                vesk_core::layout::LayoutFlex{}, false);
  vesk_core::build::BuildCx inner{node};
  build_children(std::move(children), inner);
  return node;
}

}  // namespace vesk_pieces::containers
