// How far the platform or the back end can do something: the answer to every capability
// question of the framework (element-tree capabilities, window images, the keychain).
#pragma once

#include <cstdint>

namespace vesk_process {

// The levels keep this order and these ordinals.
enum class Support : std::uint8_t {
  // The platform does it itself.
  Native = 0,
  // It works, but the framework composes it from simpler parts or its guarantees are weaker.
  Emulated = 1,
  // It cannot be done here.
  Unsupported = 2,
};

}  // namespace vesk_process
