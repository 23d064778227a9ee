// Room made ahead in the calling thread's heap, resident in huge pages, for a burst of
// allocations that would otherwise grow the heap a page at a time (the first touch of a page costs
// tens of microseconds on virtual machines). Used by the program's start only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veskapp::detail {

// Takes about `bytes` from the calling thread's heap and frees it again behind a held block, so
// that the heap keeps it for the allocations that follow; the whole 2 MiB stretches it covers
// are made huge pages on a short-lived thread while the caller goes on. Destroying the room frees
// the held block (once the stretches are made), which hands what was not used back to the system.
// Where huge pages cannot be had the heap is as it would have been. Not copyable; destroy it on
// the thread that made it.
class HeapRoom {
 public:
  // What the room serves. Any request may take it whole or in part; small ones only (below the
  // size the allocator maps on its own) when it is kept in pieces, so that a large request that
  // would have had a mapping of its own, touched only where it is used, does not take the room.
  enum class Serves { any, small };

  explicit HeapRoom(std::size_t bytes, Serves serves = Serves::any);
  HeapRoom(const HeapRoom&) = delete;
  HeapRoom& operator=(const HeapRoom&) = delete;
  ~HeapRoom();

  // Whether the `size` bytes at `start` share an address with the room.
  bool overlaps(const void* start, std::size_t size) const;

  struct Shared;

 private:
  std::vector<std::uintptr_t> blocks_;  // where the room's blocks were
  void* held_ = nullptr;
  Shared* shared_ = nullptr;
  // The starts of the blocks kept allocated, when the room is kept in pieces.
  std::vector<void*> kept_;
};

}  // namespace veskapp::detail
