// The children of a container: a fixed sequence of pieces (a tuple of zero to seven members,
// built by direct calls) or a list of type-erased pieces whose length is known at run time.
#pragma once

#include <vesk_core/build.hpp>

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

}  // namespace vesk_pieces::containers
