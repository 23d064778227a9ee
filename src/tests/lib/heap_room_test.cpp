// Room made ahead in a thread's heap: a request that fits is placed in it, unless the room serves
// small requests only (a large table placed in it would make all of it resident, where a mapping
// of its own is touched only where it is used).
#include "../../lib/heap_room.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace veskapp::detail {
namespace {

// On a thread of its own, makes a room of 8 MB and asks for a block of 4 MB: whether the block
// shares addresses with the room.
bool large_block_in_room(HeapRoom::Serves serves) {
  bool inside = false;
  std::thread([&] {
    const HeapRoom room(std::size_t{8} << 20, serves);
    constexpr std::size_t kLarge = std::size_t{4} << 20;
    void* large = std::malloc(kLarge);
    inside = room.overlaps(large, kLarge);
    std::free(large);
  }).join();
  return inside;
}

TEST(HeapRoom, ALargeRequestTakesTheRoomUnlessItServesSmallOnes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
  GTEST_SKIP() << "the room is laid out for the C library's own allocator";
#endif
  // Twice each, the second time in a heap that was used before.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(large_block_in_room(HeapRoom::Serves::any)) << "round " << round;
    EXPECT_FALSE(large_block_in_room(HeapRoom::Serves::small)) << "round " << round;
  }
}

}  // namespace
}  // namespace veskapp::detail
