// What the layout engine offers a node when it measures it: an optional width and an optional
// height. The back end's `measure` and a renderer's measure function receive the same value.
#pragma once

#include <optional>

namespace vesk_spec {

// An absent side leaves that direction open: the node answers its natural extent there. The
// engine never clamps an answer, so a node may answer more than it was offered.
struct SizeProposal {
  std::optional<double> width;   // points
  std::optional<double> height;  // points

  bool operator==(const SizeProposal&) const = default;
};

}  // namespace vesk_spec
