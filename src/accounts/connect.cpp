// Connecting and disconnecting server accounts.
#include <veskapp/accounts/page.hpp>
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_core/present.hpp>
#include <vesk_log/log.hpp>
#include <vesk_part_keychain/keychain.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace veskapp::accounts {

namespace {

namespace str = res::str;
using vesk_part_keychain::Secret;

constexpr std::string_view kConnectBlank = " \t\n\r\f\v";

std::string trim_form_text(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kConnectBlank);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kConnectBlank);
  return std::string(text.substr(first, last - first + 1));
}

// Why a connect was refused: a failure class, or a server asking only for a sign-in the planner
// does not use (no password was tried, so it is not the password that is wrong).
struct Refusal {
  std::uint8_t failure = sync::Failure::server;
  bool foreign_sign_in = false;
};

// Probes the collection and stores the account; gives the refusal of the step that failed.
vesk_async::Task<std::optional<Refusal>> store_account(
    const scene::Scene& scene, std::shared_ptr<vesk_sync_webdav::WebDavStore> store,
    const std::string& url, const std::string& username, const Secret& password) {
  auto probed = co_await store->client().probe_folder(false, true);
  if (!probed) {
    const vesk_webdav::Error& error = probed.error().error;
    vesk_log::info("veskapp::accounts", "the check of {} failed at step {}: {}", url,
                   probed.error().stage, error.diagnostic_code());
    const auto status = error.status();
    if (const auto* refused = error.as<vesk_webdav::Error::Status>();
        refused && refused->foreign_sign_in) {
      co_return Refusal{sync::Failure::access, true};
    }
    if (status && (*status == 401 || *status == 403)) co_return Refusal{sync::Failure::access};
    // A server that could not be reached (offline, a name that does not resolve, a refused or
    // broken connection, a server too busy to answer) is unavailable, as in a sync; only a
    // server that answered and lacks what the planner needs is unsuitable.
    if (sync::Failure::from(vesk_sync_webdav::convert(error)).value == sync::Failure::network) {
      co_return Refusal{sync::Failure::network};
    }
    co_return Refusal{sync::Failure::server};
  }
  if (!vesk_part_keychain::set(key(url, username), password,
                               vesk_part_keychain::Protection::WhenUnlocked)) {
    co_return Refusal{sync::Failure::credentials};
  }
  // The user name this URL had before, whose keychain item goes once the new row is stored.
  std::optional<std::string> replaced;
  scene.servers.with_untracked([&](const std::vector<database::Server>& servers) {
    for (const database::Server& server : servers) {
      if (server.url == url && server.username != username) replaced = server.username;
    }
  });
  const database::Database& database = *scene.database;
  if (!database.container().save() || !database.server(url, username)) {
    co_return Refusal{sync::Failure::storage};
  }
  if (replaced) (void)vesk_part_keychain::remove(key(url, *replaced));
  scene.passwords.update([&](scene::Passwords& passwords) {
    std::erase_if(passwords, [&](const auto& entry) { return entry.first.first == url; });
    passwords.emplace(scene::ServerKey{url, username}, password);
  });
  auto servers = database.servers();
  if (!servers) co_return Refusal{sync::Failure::storage};
  scene.servers.set(std::move(*servers));
  co_return std::nullopt;
}

vesk_async::Task<void> connect_task(scene::Scene scene,
                                    std::shared_ptr<vesk_sync_webdav::WebDavStore> store,
                                    std::string url, std::string username, Secret password,
                                    vesk_reactive::Signal<std::string> typed, ConnectForm form) {
  const std::optional<Refusal> failure =
      co_await store_account(scene, std::move(store), url, username, password);
  password = Secret();
  scene.syncing.set(false);
  if (failure) {
    // What was typed stays in the form for another try (the network may only have been down).
    form.notice.set(ConnectNotice{
        failure->foreign_sign_in ? str::sync_sign_in().format() : report(failure->failure), true});
  } else {
    // Stored: the form empties for another server (a page closed meanwhile took its password
    // field along).
    forget_password(typed);
    form.url.set(std::string());
    form.username.set(std::string());
    form.notice.set(ConnectNotice{});
    sync(scene);
  }
}

}  // namespace

void forget_password(const vesk_reactive::Signal<std::string>& typed, bool shown) {
  // Overwritten before it is let go; a write to a field that is gone does nothing.
  typed.write_check([shown](std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
    text.shrink_to_fit();
    return shown;
  });
}

void connect(const scene::Scene& scene, const ConnectForm& form,
             vesk_reactive::Signal<std::string> password) {
  if (scene.syncing.get_untracked()) return;
  Secret secret =
      password.with_untracked([](const std::string& text) { return Secret::from(text); });
  const std::string user =
      form.username.with_untracked([](const std::string& text) { return trim_form_text(text); });
  const std::string address =
      form.url.with_untracked([](const std::string& text) { return trim_form_text(text); });
  if (user.empty() || secret.empty()) {
    form.notice.set(ConnectNotice{str::sync_credentials().format(), true});
    return;
  }
  auto built = store(address, user, secret);
  if (!built) {
    form.notice.set(ConnectNotice{str::url_hint().format(), true});
    return;
  }
  std::string canonical = (*built)->endpoint();
  scene.syncing.set(true);
  form.notice.set(ConnectNotice{str::checking().format(), false});
  const vesk_core::present::TaskHandle handle = scene.scope.enter([&] {
    return vesk_core::present::task(connect_task(scene, std::move(*built), std::move(canonical),
                                                 user, std::move(secret), password, form));
  });
  if (handle.id() == 0) {
    scene.syncing.set(false);
    form.notice.set(ConnectNotice{});
  }
}

void disconnect(const scene::Scene& scene, std::string_view url, std::string_view username) {
  if (scene.syncing.get_untracked()) return;
  const database::Database& database = *scene.database;
  std::optional<std::vector<database::Server>> servers;
  if (database.container().save() && database.server(url, std::nullopt)) {
    if (auto read = database.servers()) servers = std::move(*read);
  }
  if (!servers) {
    scene.sync_status.set(str::storage_failed().format());
    return;
  }
  scene.servers.set(std::move(*servers));
  (void)vesk_part_keychain::remove(key(url, username));
  scene.passwords.update([&](scene::Passwords& passwords) {
    passwords.erase(scene::ServerKey{std::string(url), std::string(username)});
  });
  scene.sync_status.set(str::disconnected().format());
}

}  // namespace veskapp::accounts
