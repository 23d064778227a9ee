// Server accounts against Apache's WebDAV over HTTPS asking for Digest sign-in (mod_auth_digest
// with an htdigest file, as Apache is usually set up for a password-protected collection), with
// app passwords in a real keyring (scripts/with-keyring): the connect with a wrong and the right
// password, a sync both ways, a nonce gone stale under one client, and a server asking only for
// a sign-in the planner does not use.
#include "real_server_fixture.hpp"

#include <veskapp/accounts/page.hpp>
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>
#include <veskapp/sync/exchange.hpp>

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_part_keychain/keychain.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>
#include <vesk_webdav/client.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/format.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace veskapp::accounts {
namespace {

namespace apache = vesk_testing::apache;
using namespace std::chrono_literals;
using database::Database;
using vesk_core::tree::RNode;

constexpr std::string_view kPassword = "Dg4-right-Pw-93k";
constexpr std::string_view kRealm = "planner collection";

using testing::documents;
using testing::file_text;

class AccountsApacheDigest : public testing::RealServerFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run through scripts/with-keyring";
    VESK_NEEDS_INSTALLED(apache::available()) << "apache2 or its WebDAV modules are not installed";
    VESK_NEEDS_INSTALLED(std::filesystem::exists("/usr/lib/apache2/modules/mod_auth_digest.so") &&
                         std::filesystem::exists("/usr/lib/apache2/modules/mod_ssl.so"))
        << "Apache's mod_auth_digest or mod_ssl is not installed";
    ScreenFixture::SetUp();
    ::setenv("VESK_APP_ID", "app.tarnwick.accounts-digest-integration", 1);
    vesk_part_keychain::use_store(nullptr);
    auto folder = apache::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "dav");
    std::filesystem::create_directories(folder_ / "certificates");
    auto certificates = vesk_testing::lighttpd::make_certificates(folder_ / "certificates");
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    ASSERT_TRUE(apache::write_digest_users(folder_ / "users.digest", kRealm,
                                           {{"ann", std::string(kPassword)}, {"bob", "other"}}));
    options_.document_root = folder_ / "root";
    options_.tls = apache::Options::Tls{certificates->server_certificate, certificates->server_key};
    // The program's way of trusting the test authority.
    ::setenv(std::string(kExtraAuthoritiesVariable).c_str(), certificates->ca_certificate.c_str(),
             1);
  }

  void TearDown() override {
    if (scene_) settle();
    if (HasFailure() && server_) std::cerr << file_text(server_->error_log()) << "\n";
    server_.reset();
    clear_keychain();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    ScreenFixture::TearDown();
  }

  // Starts Apache asking for Digest sign-in, with its nonces good for `lifetime` seconds.
  void start_digest(std::optional<int> lifetime = std::nullopt) {
    start(apache::digest(options_, folder_ / "users.digest", kRealm, lifetime));
  }
  void start(const apache::Options& options) {
    auto server = apache::Server::start(options, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
    url_ = server_->url("dav/");
    scope_.enter([&] { form_.emplace(); });
    page_ = build(page(scene(), *form_));
  }

  void fill_and_connect(std::string user, std::string password) {
    type(only(page_, "server_url"), url_);
    type(only(page_, "server_user"), std::move(user));
    type(only(page_, "server_password"), std::move(password));
    press(only(page_, "connect"));
    settle();
  }
  // What the connect form says of its last connect.
  std::string notice() const {
    return vesk_localization::strip_isolates(form_->notice.get_untracked().text);
  }
  std::string status() const {
    return vesk_localization::strip_isolates(scene().sync_status.get_untracked());
  }

  std::map<std::string, std::string> server_files() const {
    return testing::files_under(folder_ / "root" / "dav");
  }
  // Access-log lines ("PUT /dav/… 201") with the status.
  std::size_t answered(std::string_view status) const {
    std::size_t count = 0;
    for (const std::string& line : server_->requests()) {
      if (line.ends_with(" " + std::string(status))) ++count;
    }
    return count;
  }

  // Runs a store's task to its end on an executor of its own.
  template <typename T>
  std::optional<T> run_task(vesk_async::Task<T> task) {
    vesk_async::testing::TestExecutor executor;
    std::optional<T> out;
    executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(std::move(task), out));
    executor.run_until([&] { return out.has_value(); }, 60s);
    return out;
  }

  std::filesystem::path folder_;
  apache::Options options_;
  std::optional<apache::Server> server_;
  std::string url_;
  std::optional<ConnectForm> form_;
  RNode page_;
};

TEST_F(AccountsApacheDigest, ConnectsWithTheRightPasswordSyncsBothWaysAndRefusesAWrongOne) {
  start_digest();
  for (int n = 0; n < 3; ++n) made(model::Kind::task, fmt::format("item {}", n));

  // Another user's password, then a mistyped one: the access text, nothing stored.
  for (const auto& [user, password] : {std::pair<std::string, std::string>{"ann", "other"},
                                       {"ann", std::string(kPassword) + "x"},
                                       {"carl", std::string(kPassword)}}) {
    fill_and_connect(user, password);
    EXPECT_EQ(notice(), res::str::sync_access().format()) << user << " " << password;
    EXPECT_TRUE(scene().database->servers()->empty());
    EXPECT_FALSE(*vesk_part_keychain::contains(key(url_, user)));
  }
  EXPECT_TRUE(server_files().empty());

  fill_and_connect("ann", std::string(kPassword));
  EXPECT_EQ(status(), res::str::synced().format());
  ASSERT_EQ(*scene().database->servers(), (std::vector<database::Server>{{url_, "ann"}}));
  EXPECT_EQ(server_files().size(), 3u);
  EXPECT_EQ(server_files(), documents(*scene().database));

  // Another device puts a task there (through a store of its own) and this one edits one.
  auto other = Database::open(vesk_persistence::Sqlite{});
  ASSERT_TRUE(other.has_value());
  auto shared_other = std::make_shared<Database>(std::move(*other));
  const auto theirs = shared_other->create(model::Kind::task, {{"title", "from the other device"}});
  ASSERT_TRUE(theirs.has_value());
  auto store = accounts::store(url_, "ann", vesk_part_keychain::Secret::from(kPassword));
  ASSERT_TRUE(store.has_value());
  auto pushed = run_task(sync::exchange(*store, shared_other, sync::Accept{}));
  ASSERT_TRUE(pushed && *pushed) << "the other device's sync";
  ASSERT_EQ(server_files().size(), 4u);

  const std::string mine = scene().items.get_untracked().begin()->first;
  edit(mine, "title", "changed here");
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  const auto here = documents(*scene().database);
  ASSERT_EQ(here.size(), 4u);
  EXPECT_NE(here.at(theirs->id).find("from the other device"), std::string::npos);
  EXPECT_EQ(server_files(), here);
  EXPECT_NE(server_files().at(mine).find("changed here"), std::string::npos);

  // Each client is refused once (the Basic it sends first) and then keeps answering one nonce:
  // the refusals are few beside the requests answered.
  const std::size_t refused = answered("401");
  const std::size_t total = server_->requests().size();
  EXPECT_GT(total, 40u);
  EXPECT_LT(refused * 4, total) << refused << " of " << total << " requests refused";
}

// Apache calls a nonce older than its lifetime stale: one client's requests go on working
// across the change of nonce, for every kind of request of a sync.
TEST_F(AccountsApacheDigest, ANonceGoneStaleIsAnsweredAgain) {
  start_digest(1);
  auto store = accounts::store(url_, "ann", vesk_part_keychain::Secret::from(kPassword));
  ASSERT_TRUE(store.has_value());
  const vesk_webdav::client::Client& client = (*store)->client();
  auto probed = run_task(client.probe_folder(false, true));
  ASSERT_TRUE(probed && *probed) << (probed ? probed->error().error.debug() : "no end");
  const std::size_t before = answered("401");

  auto opened = Database::open(vesk_persistence::Sqlite{});
  ASSERT_TRUE(opened.has_value());
  auto database = std::make_shared<Database>(std::move(*opened));
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(database->create(model::Kind::task, {{"title", fmt::format("item {}", n)}}));
  }
  // The client checks the collection until Apache has called its nonce stale (after a second)
  // and the check went on with the new one.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (answered("401") == before && std::chrono::steady_clock::now() < deadline) {
    auto checked = run_task(client.check_collection());
    ASSERT_TRUE(checked && *checked) << (checked ? checked->error().debug() : "no end");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(answered("401"), before) << "the nonce was never called stale";
  // A large write refused for a stale nonce (Apache answers before taking the body) goes again
  // whole.
  const std::size_t refusals = answered("401");
  // The nonce was given before this point; past its lifetime a moment later (a time on the
  // server's clock, not an event to wait for).
  const auto stale_from = std::chrono::steady_clock::now() + 1100ms;
  while (std::chrono::steady_clock::now() < stale_from) std::this_thread::sleep_for(20ms);
  const auto name = *vesk_webdav::endpoint::ResourcePath::from_segments({"large.bin"}, false);
  auto written = run_task(client.put(name, vesk_webdav::client::Bytes(300000, 'q'),
                                     vesk_webdav::client::WritePrecondition::if_absent()));
  ASSERT_TRUE(written && *written) << (written ? written->error().debug() : "no end");
  ASSERT_GT(answered("401"), refusals);
  EXPECT_EQ(std::filesystem::file_size(folder_ / "root" / "dav" / "large.bin"), 300000u);
  const std::size_t stale = answered("401");
  // A sync with the same client, every kind of request, its nonce going stale again on the way.
  const auto old_by = std::chrono::steady_clock::now() + 1100ms;
  while (std::chrono::steady_clock::now() < old_by) {
    auto checked = run_task(client.check_collection());
    ASSERT_TRUE(checked && *checked);
    std::this_thread::sleep_for(20ms);
  }
  auto synced = run_task(sync::exchange(*store, database, sync::Accept{}));
  ASSERT_TRUE(synced && *synced) << (synced && !*synced ? int(synced->error().value) : -1);
  EXPECT_EQ(server_files(), documents(*database));
  EXPECT_GT(answered("401"), stale);
}

// A server asking only for a sign-in the planner does not use is named as such, not as a wrong
// password.
TEST_F(AccountsApacheDigest, AServerAskingForAnotherSignInSaysSo) {
  apache::Options options = options_;
  options.modules = {"rewrite", "headers"};
  options.config_lines = {
      "RewriteEngine on",
      "RewriteRule ^ - [R=401]",
      "Header always set WWW-Authenticate \"Negotiate\"",
  };
  start(options);
  fill_and_connect("ann", std::string(kPassword));
  EXPECT_EQ(notice(), res::str::sync_sign_in().format());
  EXPECT_TRUE(form_->notice.get_untracked().error);
  // The page shows it under the form.
  bool shown = false;
  for (RNode node : subtree(page_)) {
    if (vesk_localization::strip_isolates(probe(node).text) == res::str::sync_sign_in().format()) {
      shown = true;
    }
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(scene().database->servers()->empty());
  EXPECT_FALSE(*vesk_part_keychain::contains(key(url_, "ann")));
}

}  // namespace
}  // namespace veskapp::accounts
