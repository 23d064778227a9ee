// A ready-made measure function for renderers whose view takes all the space it is offered: the
// proposed width and height, 0 for a direction the proposal leaves open.
#pragma once

#include <optional>
#include <tuple>
#include <type_traits>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec::render {

// `proposal` is the layout engine's size proposal: a value with optional `width` and `height`
// members, or a pair of optional numbers (width first). The back end and the view are not
// consulted.
template <typename Backend, typename View, typename Proposal>
vesk_geometry::Size fill_measure(Backend& /*backend*/, const View& /*view*/,
                                 const Proposal& proposal) {
  if constexpr (requires {
                  proposal.width;
                  proposal.height;
                }) {
    return {proposal.width.value_or(0.0), proposal.height.value_or(0.0)};
  } else {
    return {std::get<0>(proposal).value_or(0.0), std::get<1>(proposal).value_or(0.0)};
  }
}

}  // namespace vesk_spec::render
