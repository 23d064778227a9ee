// One synchronisation of every configured server: app passwords from the form or the keychain,
// one store per server, one or two passes of exchanges, and the status shown afterwards.
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_core/present.hpp>
#include <vesk_log/log.hpp>
#include <vesk_part_keychain/keychain.hpp>

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace veskapp::accounts {

namespace {

// After a synchronisation that could not store what it brought while the data folder's file
// system was nearly full, the next one starts as soon as room comes back: the room is looked at
// every second, for a minute (then the periodic synchronisation takes over).
constexpr std::uint32_t kRoomPollMs = 1000;
constexpr int kRoomPolls = 60;
// Less room than this when storing failed: the file system was (nearly) full.
constexpr std::uint64_t kLowRoom = std::uint64_t{64} << 20;
// This much more room than then: room came back.
constexpr std::uint64_t kRoomRegained = std::uint64_t{1} << 20;

// Synchronisations started on this thread so far: a wait for room ends once another starts.
std::uint64_t& started() {
  thread_local std::uint64_t count = 0;
  return count;
}

// The folder of the database's file; none for a store without a file.
std::optional<std::filesystem::path> folder_of(const database::Database& database) {
  if (database.path().empty()) return std::nullopt;
  return std::filesystem::path(database.path()).parent_path();
}

// The bytes an unprivileged writer may still put in the folder's file system.
std::optional<std::uint64_t> room_in(const std::filesystem::path& folder) {
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

vesk_async::Task<void> sync_when_room(scene::Scene scene, std::filesystem::path folder,
                                      std::uint64_t room, std::uint64_t generation) {
  for (int poll = 0; poll < kRoomPolls; ++poll) {
    co_await vesk_core::present::sleep(kRoomPollMs);
    if (started() != generation) co_return;
    const std::optional<std::uint64_t> now = room_in(folder);
    if (!now) co_return;
    // A server check holding the flag delays the start to the next look.
    if (*now >= room + kRoomRegained && !scene.syncing.get_untracked()) {
      vesk_log::info("veskapp::sync", "room came back in {}; synchronising again", folder.string());
      sync(scene);
      co_return;
    }
  }
}

// Waits for room in the database's folder when storing failed in a (nearly) full file system.
void watch_room(const scene::Scene& scene, const database::Database& database) {
  const std::optional<std::filesystem::path> folder = folder_of(database);
  if (!folder) return;
  const std::optional<std::uint64_t> room = room_in(*folder);
  if (!room || *room >= kLowRoom) return;
  vesk_log::info("veskapp::sync",
                 "{} bytes of room left in {}; synchronising again once there is more", *room,
                 folder->string());
  scene.scope.enter(
      [&] { (void)vesk_core::present::task(sync_when_room(scene, *folder, *room, started())); });
}

// The last failure of a synchronisation: the server's URL and the class.
struct LastFailure {
  std::string url;
  std::uint8_t failure = sync::Failure::server;
};

struct Prepared {
  std::string url;
  std::shared_ptr<vesk_sync_webdav::WebDavStore> store;
};

// Failures name the server and the class, never the credentials.
void note_failure(std::optional<LastFailure>& last, const std::string& url, std::uint8_t failure) {
  vesk_log::info("veskapp::sync", "synchronisation with {} failed (class {})", url, failure);
  last = LastFailure{url, failure};
}

vesk_async::Task<void> synchronise(scene::Scene scene) {
  const std::vector<database::Server> servers = scene.servers.get_untracked();
  std::shared_ptr<database::Database> database = scene.database;
  std::optional<LastFailure> last;
  bool storage_failed = false;
  std::vector<Prepared> prepared;

  for (const database::Server& server : servers) {
    std::optional<vesk_part_keychain::Secret> secret =
        password(scene, server.url, server.username);
    if (!secret) {
      auto read = co_await vesk_part_keychain::get_future(key(server.url, server.username),
                                                          res::str::credential_reason().format());
      if (!read || !*read || !(*read)->as_str()) {
        note_failure(last, server.url, sync::Failure::credentials);
        continue;
      }
      secret.emplace(std::move(**read));
    }
    auto built = store(server.url, server.username, *secret);
    secret.reset();
    if (!built) {
      note_failure(last, server.url, built.error().value);
      continue;
    }
    prepared.push_back(Prepared{server.url, std::move(*built)});
  }

  // With two servers or more, a second pass carries what one server gave to those before it.
  const int passes = prepared.size() >= 2 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (const Prepared& each : prepared) {
      const sync::Outcome outcome = co_await sync::exchange(each.store, database, scene);
      if (!outcome) note_failure(last, each.url, outcome.error().value);
      if (!outcome && outcome.error().value == sync::Failure::storage) storage_failed = true;
    }
  }

  if (last) {
    scene.sync_status.set(res::str::server_problem(report(last->failure), last->url).format());
  } else {
    scene.sync_status.set(res::str::synced().format());
  }
  scene.syncing.set(false);
  if (storage_failed) watch_room(scene, *database);
}

}  // namespace

std::optional<vesk_part_keychain::Secret> password(const scene::Scene& scene, std::string_view url,
                                                   std::string_view username) {
  return scene.passwords.with_untracked(
      [&](const scene::Passwords& passwords) -> std::optional<vesk_part_keychain::Secret> {
        const auto found =
            passwords.find(scene::ServerKey{std::string(url), std::string(username)});
        if (found == passwords.end()) return std::nullopt;
        return found->second;
      });
}

void sync(const scene::Scene& scene) {
  if (scene.syncing.get_untracked()) return;
  if (scene.servers.with_untracked([](const auto& servers) { return servers.empty(); })) return;
  scene.syncing.set(true);
  scene.unsynced.set(false);
  scene.sync_status.set(res::str::syncing().format());
  started() += 1;
  const vesk_core::present::TaskHandle handle =
      scene.scope.enter([&] { return vesk_core::present::task(synchronise(scene)); });
  // A refused task (the application is shutting down) leaves nothing running.
  if (handle.id() == 0) scene.syncing.set(false);
}

}  // namespace veskapp::accounts
