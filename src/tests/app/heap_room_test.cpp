// Room made ahead in a thread's heap: a request that fits is placed in it, unless the room serves
// small requests only (a large table placed in it would make all of it resident, where a mapping
// of its own is touched only where it is used).
#include "../../app/heap_room.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace veskapp::detail {
namespace {

// The threads this process runs now.
int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Waits for the short-lived thread that makes a room's huge pages to end: until then it holds a
// block of the room's heap, and what the next room is given depends on whether it still does.
void wait_for_threads(int count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_count() > count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// On a thread of its own, makes a room of 8 MB and asks for a block of 4 MB: whether the block
// shares addresses with the room.
bool large_block_in_room(HeapRoom::Serves serves) {
  const int before = thread_count();
  bool inside = false;
  std::thread([&] {
    const HeapRoom room(std::size_t{8} << 20, serves);
    constexpr std::size_t kLarge = std::size_t{4} << 20;
    void* large = std::malloc(kLarge);
    inside = room.overlaps(large, kLarge);
    std::free(large);
  }).join();
  wait_for_threads(before);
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
