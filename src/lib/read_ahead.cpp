// The worker that reads the planner's documents while the program starts, and the check that
// what it read is still what the file holds. The worker makes no signal, reads no localised text
// and writes nothing: its connection only reads, and leaves the write-ahead log as it found it.
#include "read_ahead.hpp"

#include <veskapp/database.hpp>
#include <veskapp/navigation/sidebar.hpp>

#include <vesk_log/utf8.hpp>

#include <pthread.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <new>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::detail {

namespace ahead {

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

// The counter SQLite moves whenever another connection commits to the file.
std::optional<std::int64_t> data_version(sqlite3* db) {
  const Statement statement = prepare(db, "PRAGMA data_version");
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  return static_cast<std::int64_t>(sqlite3_column_int64(statement.get(), 0));
}

// A column's text when it is text (the form a planner row holds); none otherwise, which the
// reading leaves to the open's own load to report.
std::optional<std::string_view> any_text_of(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string_view(
      bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 0);
}

// The same, and none for text that is not UTF-8.
std::optional<std::string_view> text_of(sqlite3_stmt* statement, int column) {
  const auto text = any_text_of(statement, column);
  if (!text || !vesk_log::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// Every stored document, decoded against its row's id, as `Database::load` reads them; none at
// the first row that load would refuse.
std::optional<scene::ItemMap> documents(sqlite3* db) {
  const Statement statement = prepare(db, "SELECT id,json FROM planner_document");
  if (!statement) return std::nullopt;
  scene::ItemMap items;
  for (;;) {
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) return items;
    if (step != SQLITE_ROW) return std::nullopt;
    const auto id = text_of(statement.get(), 0);
    // The decoder refuses a text that is not UTF-8 as load does, so it is not checked twice.
    const auto json = any_text_of(statement.get(), 1);
    if (!id || !json) return std::nullopt;
    auto document = model::Document::decode(*id, *json);
    if (!document) return std::nullopt;
    // Rows that come in the order of their ids (as they do from a file filled in that order) go
    // in at the map's end, a step each; others are placed by a search, as without the hint.
    std::string key(*id);
    items.insert_or_assign(items.end(), std::move(key),
                           std::make_shared<const model::Document>(std::move(*document)));
  }
}

// Room made in this thread's heap, resident in huge pages, for the documents decoded into it.
// The first touch of a page costs tens of microseconds where this runs, and a thread's heap
// grows a page at a time, so decoding a large file spent most of its time in page faults (a
// file of 10,000 tasks grows the heap by about 12 MB, some 3,000 pages). Blocks just below the
// size the allocator maps on its own grow the heap in few steps; the 2 MiB stretches they cover
// are made huge pages, and the blocks are freed behind a small held block, which keeps them from
// the heap's top: they stay resident and serve the allocations that follow. Where huge pages
// cannot be had, the heap is as it would have been.
//
// Making huge pages can take the kernel hundreds of milliseconds on a loaded machine (it waits
// for every processor to drain its page lists, and may compact memory), and the main thread may
// be waiting for the documents meanwhile; so a short-lived thread of its own makes them, stretch
// by stretch from the lowest, while the decoding goes on (pages it touches first are copied into
// the huge page). The held block is freed by the last of the two to finish, which hands what was
// not used back to the system: never while the room is still being made huge.
class HeapRoom {
 public:
  explicit HeapRoom(std::size_t bytes) {
    constexpr std::size_t kBlock = 120 * 1024;  // below the allocator's least mapping threshold
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    const std::size_t count = bytes / kBlock;
    if (count < 2 * kHuge / kBlock) return;
    std::vector<void*> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      void* block = std::malloc(kBlock);
      if (block == nullptr) break;
      blocks.push_back(block);
    }
    // A block too large for the small-chunk caches, so that freeing it merges the free room
    // before it with the heap's top.
    void* held = std::malloc(8 * 1024);
    // The blocks' first run of neighbours, one right after another.
    std::size_t run = 1;
    while (run < blocks.size()) {
      const auto previous = reinterpret_cast<std::uintptr_t>(blocks[run - 1]);
      const auto next = reinterpret_cast<std::uintptr_t>(blocks[run]);
      if (next < previous + kBlock || next > previous + kBlock + 64) break;
      ++run;
    }
    if (!blocks.empty() && held != nullptr) {
      const auto low = reinterpret_cast<std::uintptr_t>(blocks.front());
      const auto high = reinterpret_cast<std::uintptr_t>(blocks[run - 1]) + kBlock;
      const std::uintptr_t first = (low + kHuge - 1) & ~(kHuge - 1);
      const std::uintptr_t last = high & ~(kHuge - 1);
      if (last > first) {
        // The shared state lives in the held block, so that nothing else stays allocated above
        // the room once the block is freed.
        shared_ = new (held) Shared{{2}, first, last};
        held = nullptr;
        // Without a thread of its own, the room is made huge here, before it is used.
        if (!start_collapse(shared_)) {
          collapse(*shared_);
          release(shared_);
        }
      }
    }
    for (void* block : blocks) std::free(block);
    held_ = held;
  }
  HeapRoom(const HeapRoom&) = delete;
  HeapRoom& operator=(const HeapRoom&) = delete;
  ~HeapRoom() {
    std::free(held_);
    if (shared_ != nullptr) release(shared_);
  }

 private:
  // What the room's thread and the reading share, kept at the start of the held block, which
  // goes with the last owner.
  struct Shared {
    std::atomic<int> owners;
    std::uintptr_t first;
    std::uintptr_t last;
  };
  static_assert(std::is_trivially_destructible_v<Shared>);

  static void release(Shared* shared) {
    if (shared->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::free(shared);
  }

  static void collapse(const Shared& shared) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    // MADV_COLLAPSE (Linux 6.1; older kernels refuse it, which leaves the pages as they are).
    constexpr int kCollapse = 25;
    for (std::uintptr_t stretch = shared.first; stretch < shared.last; stretch += kHuge) {
      if (madvise(reinterpret_cast<void*>(stretch), kHuge, kCollapse) != 0 && errno == EINVAL) {
        return;
      }
    }
  }

  // Runs the collapse on a detached thread that then releases its share; false when no thread
  // could be started.
  static bool start_collapse(Shared* shared) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, std::size_t{64} * 1024);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        +[](void* argument) -> void* {
          pthread_setname_np(pthread_self(), "tarnwick-huge");
          auto* shared = static_cast<Shared*>(argument);
          collapse(*shared);
          release(shared);
          return nullptr;
        },
        shared);
    pthread_attr_destroy(&attributes);
    return started == 0;
  }

  void* held_ = nullptr;
  Shared* shared_ = nullptr;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace ahead

struct Reading::Snapshot {
  std::filesystem::path path;
  ahead::Connection db;
  // The file read, and its data version inside the reading's transaction.
  struct stat file {};
  std::int64_t version = 0;
  std::optional<scene::Preload> preload;
};

namespace ahead {

std::unique_ptr<Reading::Snapshot> read(std::filesystem::path path, std::string today) {
  pthread_setname_np(pthread_self(), "tarnwick-read");
  auto snapshot = std::make_unique<Reading::Snapshot>();
  snapshot->path = std::move(path);
  struct stat before {};
  if (::stat(snapshot->path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return snapshot;
  // The decoded documents, the index and the counts take a little over twice the file's size
  // (12.7 MB for a file of 5.9 MB holding 10,000 tasks).
  const HeapRoom room(std::min<std::size_t>(static_cast<std::size_t>(before.st_size) / 5 * 12,
                                            std::size_t{48} << 20));
  sqlite3* raw = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file stays missing.
  const int opened = sqlite3_open_v2(snapshot->path.c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  snapshot->db.reset(raw);
  if (opened != SQLITE_OK) return snapshot;
  // Closing this connection last must not fold the log into the file.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // One pass over the table needs no page cache to speak of; a small one keeps the memory this
  // thread leaves behind small.
  if (sqlite3_exec(raw, "PRAGMA query_only=1; PRAGMA cache_size=-64; BEGIN", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    return snapshot;
  }
  const auto version = data_version(raw);
  auto items = version ? documents(raw) : std::nullopt;
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  struct stat after {};
  if (!items || ::stat(snapshot->path.c_str(), &after) != 0 || !same_file(before, after)) {
    return snapshot;
  }
  snapshot->file = before;
  snapshot->version = *version;
  snapshot->preload.emplace(std::move(*items));
  snapshot->preload->set_sidebar(
      navigation::detail::tally_sidebar(snapshot->preload->items(), std::move(today)));
  return snapshot;
}

struct Pending {
  std::filesystem::path path;
  std::future<std::unique_ptr<Reading::Snapshot>> result;
};

// The reading started and not yet taken. Main thread only.
std::optional<Pending>& pending() {
  static std::optional<Pending> held;
  return held;
}

}  // namespace ahead

Reading::Reading(std::unique_ptr<Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}
Reading::Reading(Reading&&) noexcept = default;
Reading& Reading::operator=(Reading&&) noexcept = default;
Reading::~Reading() = default;

void Reading::start(std::filesystem::path path, std::string today) {
  ahead::pending().reset();
  auto result = std::async(std::launch::async, ahead::read, path, std::move(today));
  ahead::pending().emplace(ahead::Pending{std::move(path), std::move(result)});
}

std::optional<Reading> Reading::take(const std::optional<std::filesystem::path>& path) {
  auto& held = ahead::pending();
  if (!held) return std::nullopt;
  ahead::Pending taken = std::move(*held);
  held.reset();
  auto snapshot = taken.result.get();
  if (!path || taken.path != *path) return std::nullopt;
  return Reading(std::move(snapshot));
}

std::optional<scene::Preload> Reading::still_current() && {
  if (!snapshot_ || !snapshot_->preload || !snapshot_->db) return std::nullopt;
  struct stat now {};
  if (::stat(snapshot_->path.c_str(), &now) != 0 || !ahead::same_file(now, snapshot_->file)) {
    return std::nullopt;
  }
  const auto version = ahead::data_version(snapshot_->db.get());
  if (!version || *version != snapshot_->version) return std::nullopt;
  std::optional<scene::Preload> preload = std::move(snapshot_->preload);
  snapshot_.reset();
  return preload;
}

}  // namespace veskapp::detail
