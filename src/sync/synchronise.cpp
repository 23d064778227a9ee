// One synchronisation of every configured server: app passwords from the form or the keychain,
// one store per server, one or two passes of exchanges, and the status shown afterwards.
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_core/present.hpp>
#include <vesk_log/log.hpp>
#include <vesk_part_keychain/keychain.hpp>

#include <utility>
#include <vector>

namespace veskapp::accounts {

namespace {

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
    }
  }

  if (last) {
    scene.sync_status.set(res::str::server_problem(report(last->failure), last->url).format());
  } else {
    scene.sync_status.set(res::str::synced().format());
  }
  scene.syncing.set(false);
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
  const vesk_core::present::TaskHandle handle =
      scene.scope.enter([&] { return vesk_core::present::task(synchronise(scene)); });
  // A refused task (the application is shutting down) leaves nothing running.
  if (handle.id() == 0) scene.syncing.set(false);
}

}  // namespace veskapp::accounts
