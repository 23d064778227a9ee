// The worker that reads the planner's documents while the program starts, and the check that
// what it read is still what the file holds. The worker makes no signal, reads no localised text
// and writes nothing: its connection only reads, and leaves the write-ahead log as it found it.
#include "read_ahead.hpp"

#include "../app/heap_room.hpp"

#include <veskapp/database.hpp>
#include <veskapp/navigation/sidebar.hpp>

#include <vesk_log/utf8.hpp>

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <string_view>
#include <utility>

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
  // (12.7 MB for a file of 5.9 MB holding 10,000 tasks): decoding a large file into a heap that
  // grows a page at a time spent most of its time in page faults.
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
