// The core library's own group of the per-thread root, and the reduce-motion reading the tree's
// animation code uses.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/test_switches.hpp>

namespace vesk_core {

struct TlsGroupSlots {
  // The last reduce-motion value read from the back end; false until first read.
  PlainCell<bool> reduce_motion;
  // Set when motion is forced off for this thread (test switch); wins over the reading.
  PlainCell<bool> reduce_motion_forced;
};

}  // namespace vesk_core

VESK_CORE_ROOT_GROUP(vesk_core::TlsGroupSlots)

namespace vesk_core {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::reduce_motion> REDUCE_MOTION{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::reduce_motion_forced>
    REDUCE_MOTION_FORCED{};

// Untracked: true when motion is forced off (for the process or this thread), else the last
// value read from the back end.
inline bool reduce_motion_now() {
  return testing::forced_reduce_motion() || REDUCE_MOTION_FORCED.get() || REDUCE_MOTION.get();
}

}  // namespace vesk_core
