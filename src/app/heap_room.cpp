// Room made ahead in a thread's heap. Blocks just below the size the allocator maps on its own
// grow the heap in few steps, the 2 MiB stretches of their longest run are made huge pages, and
// the blocks are freed (or, for small requests only, shrunk to their first bytes) behind one more
// held block, which keeps them from the heap's top: they stay resident and serve the allocations
// that follow.
//
// Making huge pages can take the kernel hundreds of milliseconds on a loaded machine (it waits for
// every processor to drain its page lists, and may compact memory), so a short-lived thread makes
// them while the caller goes on (pages it touches first are copied into the huge page). The held
// block is freed by the last of the two to finish: what was not used is never handed back while a
// stretch may still be made huge over it.
#include "heap_room.hpp"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

namespace veskapp::detail {

// What the room's thread and its owner share, kept at the start of the held block (so that
// nothing else stays allocated above the room once the block is freed), which goes with the last
// of the two.
struct HeapRoom::Shared {
  std::atomic<int> owners;
  std::uintptr_t first;
  std::uintptr_t last;
};

namespace {

constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
constexpr std::size_t kBlock = 120 * 1024;  // below the allocator's least mapping threshold

static_assert(std::is_trivially_destructible_v<HeapRoom::Shared>);

void release(HeapRoom::Shared* shared) {
  if (shared->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::free(shared);
}

void collapse(const HeapRoom::Shared& shared) {
  // MADV_COLLAPSE (Linux 6.1; older kernels refuse it, which leaves the pages as they are).
  constexpr int kCollapse = 25;
  // One call for the whole room: each call first drains every processor's page lists, holding
  // the process's map lock for reading meanwhile, and any thread that maps or unmaps memory (the
  // main thread does, while it starts) waits for it; one drain is the least such wait.
  madvise(reinterpret_cast<void*>(shared.first), shared.last - shared.first, kCollapse);
}

// Runs the collapse on a detached thread, which then releases its share; false when no thread
// could be started.
bool start_collapse(HeapRoom::Shared* shared) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, std::size_t{64} * 1024);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      +[](void* argument) -> void* {
        pthread_setname_np(pthread_self(), "tarnwick-huge");
        auto* shared = static_cast<HeapRoom::Shared*>(argument);
        collapse(*shared);
        release(shared);
        return nullptr;
      },
      shared);
  pthread_attr_destroy(&attributes);
  return started == 0;
}

}  // namespace

HeapRoom::HeapRoom(std::size_t bytes, Serves serves) {
  const std::size_t count = bytes / kBlock;
  if (count < 2 * kHuge / kBlock) return;
  std::vector<void*> blocks;
  blocks.reserve(count);
  blocks_.reserve(count);
  if (serves == Serves::small) kept_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    void* block = std::malloc(kBlock);
    if (block == nullptr) break;
    blocks.push_back(block);
    blocks_.push_back(reinterpret_cast<std::uintptr_t>(block));
  }
  // One more block, held: the free room before it does not merge with the heap's top until it is
  // freed. As large as the others, it is not taken from a hole the blocks left.
  void* held = std::malloc(kBlock);
  // The longest run of neighbouring blocks, one right after another (a heap that was used before
  // gives the first blocks from the holes it has).
  std::size_t best_from = 0, best_to = 0;
  for (std::size_t from = 0; from < blocks_.size();) {
    std::size_t to = from + 1;
    while (to < blocks_.size() && blocks_[to] >= blocks_[to - 1] + kBlock &&
           blocks_[to] <= blocks_[to - 1] + kBlock + 64) {
      ++to;
    }
    if (to - from > best_to - best_from) {
      best_from = from;
      best_to = to;
    }
    from = to;
  }
  if (best_to > best_from && held != nullptr) {
    const std::uintptr_t low = blocks_[best_from];
    const std::uintptr_t high = blocks_[best_to - 1] + kBlock;
    const std::uintptr_t first = (low + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = high & ~(kHuge - 1);
    if (last > first) {
      shared_ = new (held) Shared{{2}, first, last};
      held = nullptr;
      // Without a thread of its own, the room is made huge here, before it is used.
      if (!start_collapse(shared_)) {
        collapse(*shared_);
        release(shared_);
      }
    }
  }
  if (serves == Serves::small) {
    // Shrunk in place, each block keeps its first bytes and frees the rest: the kept starts part
    // the free pieces, so that none is much larger than a block.
    for (void* block : blocks) {
      void* kept = std::realloc(block, 16);
      if (kept == block) {
        kept_.push_back(kept);
      } else {
        // Moved after all (not this allocator): the piece is simply free.
        std::free(kept);
      }
    }
  } else {
    for (void* block : blocks) std::free(block);
  }
  held_ = held;
}

HeapRoom::~HeapRoom() {
  for (void* start : kept_) std::free(start);
  std::free(held_);
  if (shared_ != nullptr) release(shared_);
}

bool HeapRoom::overlaps(const void* start, std::size_t size) const {
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  return std::any_of(blocks_.begin(), blocks_.end(), [&](std::uintptr_t block) {
    return from < block + kBlock && block < from + size;
  });
}

}  // namespace veskapp::detail
