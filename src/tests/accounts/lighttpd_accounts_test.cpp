// Server accounts and synchronisation against lighttpd's WebDAV over HTTPS with basic
// authentication, with app passwords in a real keyring (scripts/with-keyring starts a private
// one for this binary): the connect flow and its refusals, a password found only in the keyring
// after a restart, two servers, and a server stopped in the middle of a synchronisation.
#include "real_server_fixture.hpp"

#include <veskapp/accounts/page.hpp>
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>
#include <veskapp/sync/exchange.hpp>

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_log/log.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_keychain/keychain.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/format.h>

#include <stdlib.h>

#include <atomic>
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

namespace lighttpd = vesk_testing::lighttpd;
using namespace std::chrono_literals;
using database::Database;
using testing::documents;
using vesk_core::tree::RNode;

// A password no other text of the run contains.
constexpr std::string_view kDistinctive = "Zq7-distinctive-Pw-41x";


class AccountsLighttpd : public testing::RealServerFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run through scripts/with-keyring";
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    ScreenFixture::SetUp();
    ::setenv("VESK_APP_ID", "app.tarnwick.accounts-integration", 1);
    vesk_part_keychain::use_store(nullptr);
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "dav");
    std::filesystem::create_directories(folder_ / "root" / "dav2");
    std::filesystem::create_directories(folder_ / "data");
    std::ofstream(folder_ / "users") << "ann:" << kDistinctive << "\n";
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    options_ = lighttpd::Options{
        .document_root = folder_ / "root",
        .tls = *certificates,
        .modules = {"mod_auth", "mod_authn_file", "mod_webdav", "mod_accesslog"},
        .config_lines = {
            "webdav.activate = \"enable\"",
            "webdav.is-readonly = \"disable\"",
            "accesslog.filename = \"" + (folder_ / "access.log").string() + "\"",
            "auth.backend = \"plain\"",
            "auth.backend.plain.userfile = \"" + (folder_ / "users").string() + "\"",
            "auth.require = ( \"/\" => ( \"method\" => \"basic\", \"realm\" "
            "=> \"dav\", \"require\" => \"valid-user\" ) )",
        }};
    // The program's way of trusting the test authority.
    ::setenv(std::string(kExtraAuthoritiesVariable).c_str(),
             certificates->ca_certificate.c_str(), 1);
    start();
    url_ = server_->url("dav/");
    second_ = server_->url("dav2/");
    scope_.enter([&] { form_.emplace(); });
    page_ = build(page(scene(), *form_));
  }

  void TearDown() override {
    if (scene_) settle();
    if (HasFailure() && server_) {
      std::cerr << testing::file_text(server_->error_log()) << "\n";
    }
    server_.reset();
    clear_keychain();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    ScreenFixture::TearDown();
  }

  void start() {
    auto server = lighttpd::Server::start(options_, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
    options_.port = server_->port();
  }

  // Lines of the access log (complete once lighttpd stopped).
  std::size_t logged() const {
    std::ifstream log(folder_ / "access.log");
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    return lines;
  }

  void fill_and_connect(std::string url, std::string user, std::string password) {
    type(only(page_, "server_url"), std::move(url));
    type(only(page_, "server_user"), std::move(user));
    type(only(page_, "server_password"), std::move(password));
    press(only(page_, "connect"));
  }
  std::string status() const {
    return vesk_localization::strip_isolates(scene().sync_status.get_untracked());
  }
  // What the connect form says of its last connect.
  std::string notice() const {
    return vesk_localization::strip_isolates(form_->notice.get_untracked().text);
  }
  std::string problem(std::string_view url, std::uint8_t failure) const {
    return vesk_localization::strip_isolates(
        res::str::server_problem(report(failure), std::string(url)).format());
  }

  // Replaces the scene by one over the database file (a fresh start on it), with the page.
  void open_file_scene(const std::filesystem::path& file) {
    auto database = Database::open(vesk_persistence::Sqlite{.path = file});
    ASSERT_TRUE(database.has_value()) << database.error().message;
    auto opened = scope_.enter([&] { return scene::Scene::open(std::move(*database)); });
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    scene_.emplace(std::move(*opened));
    scene_->today.set(std::string(editor::testing::kToday));
    page_ = build(page(scene(), *form_));
  }

  // The item files on the server under the collection folder, by id.
  std::map<std::string, std::string> server_files(std::string_view collection) const {
    return testing::files_under(folder_ / "root" / collection);
  }

  std::filesystem::path folder_;
  lighttpd::Options options_;
  std::optional<lighttpd::Server> server_;
  std::string url_;
  std::string second_;
  std::optional<ConnectForm> form_;
  RNode page_;
};

TEST_F(AccountsLighttpd, RefusalsSendNothingOrStoreNothingAndAGoodConnectSyncs) {
  for (int n = 0; n < 5; ++n) made(model::Kind::task, fmt::format("item {}", n));
  // No request for a plain-HTTP address or a blank user.
  const std::string port = std::to_string(server_->port());
  fill_and_connect("http://127.0.0.1:" + port + "/dav/", "ann", std::string(kDistinctive));
  EXPECT_EQ(notice(), res::str::url_hint().format());
  fill_and_connect(url_, "  ", std::string(kDistinctive));
  EXPECT_EQ(notice(), res::str::sync_credentials().format());
  server_.reset();
  EXPECT_EQ(logged(), 0u);

  // A server that cannot be reached is unavailable, not unsuitable: nothing listens on its port,
  // or its name does not resolve.
  for (const std::string& unreachable :
       {url_, std::string("https://tarnwick-connection-check.invalid/dav/")}) {
    fill_and_connect(unreachable, "ann", std::string(kDistinctive));
    settle();
    EXPECT_EQ(notice(), res::str::sync_network().format()) << unreachable;
    EXPECT_TRUE(scene().database->servers()->empty());
  }
  start();

  // A wrong password: the access text alone, nothing stored.
  fill_and_connect(url_, "ann", "wrong");
  settle();
  EXPECT_EQ(notice(), res::str::sync_access().format());
  EXPECT_EQ(probe(only(page_, "server_password")).text, "\u2022\u2022\u2022\u2022\u2022")
      << "kept for a correction";
  EXPECT_TRUE(scene().database->servers()->empty());
  EXPECT_FALSE(*vesk_part_keychain::contains(key(url_, "ann")));

  // Blanks around the address and no trailing "/": stored as the canonical URL.
  fill_and_connect(" https://127.0.0.1:" + port + "/dav ", "ann", std::string(kDistinctive));
  // A server on loopback may answer within the connection's inline wait, so the connect can
  // already have moved on to its first sync, or even ended it: a text of a connect under way or
  // done, never a problem (the page's own tests hold the answers and see the check alone).
  const std::string under_way = notice().empty() ? status() : notice();
  EXPECT_TRUE(under_way == res::str::checking().format() ||
              under_way == res::str::syncing().format() || under_way == res::str::synced().format())
      << under_way;
  settle();
  EXPECT_EQ(status(), res::str::synced().format());
  // The password typed leaves the field once the account is stored.
  EXPECT_EQ(probe(only(page_, "server_password")).text, "");
  const auto rows = *scene().database->servers();
  ASSERT_EQ(rows, (std::vector<database::Server>{{url_, "ann"}}));
  EXPECT_EQ(vesk_webdav::endpoint::Endpoint::parse(rows[0].url, false)->text(), rows[0].url);
  auto kept = vesk_part_keychain::get(key(url_, "ann"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->as_str(), kDistinctive);
  EXPECT_EQ(server_files("dav"), documents(*scene().database));

  // Disconnect forgets the account; the documents stay on both sides.
  for (RNode node : subtree(page_)) {
    if (kind_of(node) == "vesk.button" && probe(node).text == res::str::disconnect().format()) {
      press(node);
      break;
    }
  }
  EXPECT_EQ(status(), res::str::disconnected().format());
  EXPECT_TRUE(scene().database->servers()->empty());
  EXPECT_FALSE(*vesk_part_keychain::contains(key(url_, "ann")));
  EXPECT_EQ(server_files("dav").size(), 5u);
  EXPECT_EQ(scene().database->load()->size(), 5u);
}

TEST_F(AccountsLighttpd, APasswordLivesOnlyInTheKeyringAndIsReadFromItAfterARestart) {
  vesk_log::Capture capture;
  vesk_log::set_max_level(vesk_log::LevelFilter::Trace);
  const auto file = folder_ / "data" / "planner.sqlite";
  open_file_scene(file);
  std::vector<std::string> statuses;
  auto watch = [&statuses](const scene::Scene& watched) {
    watched.scope.enter([&] {
      vesk_reactive::Effect(
          [&statuses, watched] { statuses.push_back(watched.sync_status.get()); });
    });
  };
  watch(scene());
  for (int n = 0; n < 3; ++n) made(model::Kind::note, fmt::format("note {}", n));
  // A refused attempt first (its failure is logged), with the password mistyped.
  fill_and_connect(url_, "ann", std::string(kDistinctive) + "-mistyped");
  settle();
  ASSERT_EQ(notice(), res::str::sync_access().format());
  fill_and_connect(url_, "ann", std::string(kDistinctive));
  settle();
  ASSERT_EQ(status(), res::str::synced().format());
  edit(scene().items.get_untracked().begin()->first, "title", "changed");
  run_sync();

  // A restart: a new scene on the same file, no typed password.
  open_file_scene(file);
  watch(scene());
  EXPECT_TRUE(scene().passwords.get_untracked().empty());
  made(model::Kind::task, "after the restart");
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format()) << "the keyring's password was used";
  EXPECT_EQ(server_files("dav"), documents(*scene().database));

  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "data")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(testing::file_text(entry.path()).find(kDistinctive), std::string::npos)
        << entry.path().filename();
  }
  EXPECT_FALSE(capture.records().empty());
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.message.find(kDistinctive), std::string::npos) << record.message;
  }
  EXPECT_FALSE(statuses.empty());
  for (const std::string& shown : statuses) {
    EXPECT_EQ(shown.find(kDistinctive), std::string::npos) << shown;
  }
}

TEST_F(AccountsLighttpd, ASecondPassBringsTheFirstServerWhatOnlyTheSecondHeld) {
  // Another device put an item on the second server only.
  auto other = Database::open(vesk_persistence::Sqlite{});
  ASSERT_TRUE(other.has_value());
  auto shared_other = std::make_shared<Database>(std::move(*other));
  ASSERT_TRUE(shared_other->create(model::Kind::task, {{"title", "from the other device"}}));
  auto store = accounts::store(second_, "ann", vesk_part_keychain::Secret::from(kDistinctive));
  ASSERT_TRUE(store.has_value());
  {
    vesk_async::testing::TestExecutor executor;
    std::optional<sync::Outcome> out;
    executor.spawn([](vesk_async::Task<sync::Outcome> inner,
                      std::optional<sync::Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(sync::exchange(*store, shared_other, sync::Accept{}), out));
    executor.run_until([&] { return out.has_value(); }, 60s);
    ASSERT_TRUE(out && *out);
  }
  ASSERT_EQ(server_files("dav2").size(), 1u);

  made(model::Kind::note, "from this device");
  ASSERT_TRUE(scene().database->server(url_, "ann"));
  ASSERT_TRUE(scene().database->server(second_, "ann"));
  scene().servers.set(*scene().database->servers());
  {
    auto written =
        vesk_part_keychain::set(key(url_, "ann"), vesk_part_keychain::Secret::from(kDistinctive),
                                vesk_part_keychain::Protection::WhenUnlocked);
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  ASSERT_TRUE(vesk_part_keychain::set(key(second_, "ann"),
                                      vesk_part_keychain::Secret::from(kDistinctive),
                                      vesk_part_keychain::Protection::WhenUnlocked));
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  EXPECT_EQ(server_files("dav"), documents(*scene().database));
  EXPECT_EQ(server_files("dav2"), documents(*scene().database));
  EXPECT_EQ(documents(*scene().database).size(), 2u);
}

TEST_F(AccountsLighttpd, AServerStoppedMidSyncIsANetworkProblemAndTheNextSyncConverges) {
  constexpr std::size_t kItems = 400;
  for (std::size_t n = 0; n < kItems; ++n) made(model::Kind::task, fmt::format("item {}", n));
  ASSERT_TRUE(scene().database->server(url_, "ann"));
  scene().servers.set(*scene().database->servers());
  scene().passwords.update([this](scene::Passwords& passwords) {
    passwords.clear();
    passwords[{url_, "ann"}] = vesk_part_keychain::Secret::from(kDistinctive);
  });
  // The server stops once it holds a few items, while the main thread is busy with the sync.
  std::atomic<bool> stopped = false;
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (server_files("dav").size() < 10 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    server_.reset();
    stopped = true;
  });
  sync(scene());
  settle();
  stopper.join();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(status(), problem(url_, sync::Failure::network));
  const std::size_t uploaded = server_files("dav").size();
  EXPECT_LT(uploaded, kItems) << "stopped in the middle";

  start();
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  EXPECT_EQ(server_files("dav"), documents(*scene().database));
}

}  // namespace
}  // namespace veskapp::accounts
