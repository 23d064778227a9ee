// The setters of a vector piece that the modifier wrapper forwards to the piece it wraps.
#pragma once

#include <concepts>
#include <utility>

namespace vesk_pieces::image {

// A piece with the vector setters: `decorative()` consumes it and returns it marked as carrying
// no meaning of its own.
template <typename P>
concept VectorBuilder = requires(P piece) {
  { std::move(piece).decorative() } -> std::same_as<P>;
};

}  // namespace vesk_pieces::image
