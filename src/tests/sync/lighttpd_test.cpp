// Two planner databases converging through lighttpd's WebDAV over HTTPS with basic
// authentication, on the process's HTTP session trusting the server's throwaway authority:
// also copies of one planner file (a copied data folder, a restored backup) writing under one
// actor id, and an item committed while the next item's answer is held; the first upload to
// Apache's mod_dav as Debian installs it, whose tags settle a second after a write, and an item
// another device keeps writing there; and servers that refuse connections.
#include <veskapp/accounts/sync.hpp>
#include <veskapp/database.hpp>
#include <veskapp/sync/exchange.hpp>

#include "../accounts/stored_items.hpp"
#include "holding_store.hpp"
#include "stop_server.hpp"

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_async/timer_thread.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>
#include <vesk_webdav/endpoint.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace veskapp::sync {
namespace {

namespace lighttpd = vesk_testing::lighttpd;
using accounts::testing::documents;
using accounts::testing::files_under;
using database::Database;
using namespace std::chrono_literals;

// The child of the killed-import test: the database file and the collection URL it syncs.
constexpr const char* kChildDatabase = "VESKAPP_IMPORT_CHILD_DATABASE";
constexpr const char* kChildUrl = "VESKAPP_IMPORT_CHILD_URL";

// The exchange's timer as the planner has it: jobs on this test's main thread once the delay has
// passed.
Later later_on(const vesk_async::testing::TestExecutor& executor) {
  return [post = executor.post_hook()](std::chrono::milliseconds delay,
                                       std::move_only_function<void()> job) {
    vesk_async::timer_thread::schedule(
        delay, [post, job = std::move(job)]() mutable { post(std::move(job)); });
  };
}

Outcome run(vesk_async::Task<Outcome> task) {
  vesk_async::testing::TestExecutor executor;
  std::optional<Outcome> out;
  executor.spawn(
      [](vesk_async::Task<Outcome> inner, std::optional<Outcome>& slot) -> vesk_async::Task<void> {
        slot.emplace(co_await std::move(inner));
      }(std::move(task), out));
  executor.run_until([&] { return out.has_value(); }, std::chrono::seconds(120));
  if (!out) {
    ADD_FAILURE() << "the exchange did not finish";
    return std::unexpected(Failure{});
  }
  return *out;
}

// Runs one store operation to its end.
template <typename T>
T run_store(vesk_async::Task<T> task) {
  vesk_async::testing::TestExecutor executor;
  std::optional<T> out;
  executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
    slot.emplace(co_await std::move(inner));
  }(std::move(task), out));
  executor.run_until([&] { return out.has_value(); }, std::chrono::seconds(60));
  if (!out) std::abort();
  return std::move(*out);
}

// A seeded schedule of creates and edits on two devices (the same fields on both sides, some
// made while an exchange waits on the network), with syncs interleaved, then quiet syncs: both
// devices end with byte-equal documents, the server's files equal them, and no committed write
// is lost (the final copy of every item already holds each copy committed on the way).
void seeded_schedule(
    const std::function<std::shared_ptr<vesk_sync::documents::DocumentStore>()>& make_store,
    const std::function<std::map<std::string, std::string>()>& server_files) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VESKAPP_SYNC_SEED"))
    seed = std::strtoull(fixed, nullptr, 10);
  SCOPED_TRACE(fmt::format("VESKAPP_SYNC_SEED={}", seed));
  std::mt19937_64 random(seed);
  std::vector<std::shared_ptr<Database>> devices;
  for (int n = 0; n < 2; ++n) {
    auto database = Database::open(vesk_persistence::Sqlite{});
    ASSERT_TRUE(database.has_value());
    devices.push_back(std::make_shared<Database>(std::move(*database)));
  }
  std::vector<std::string> ids;
  std::vector<model::Document> committed;
  const char* fields[] = {"title", "body", "star"};
  auto act = [&](const std::shared_ptr<Database>& device) {
    const bool create = ids.empty() || random() % 4 == 0;
    if (create) {
      auto made =
          device->create(model::Kind::task, {{"title", fmt::format("item {}", random() % 1000)}});
      ASSERT_TRUE(made.has_value());
      ids.push_back(made->id);
      committed.push_back(*made);
      return;
    }
    const std::string& id = ids[random() % ids.size()];
    const std::string field = fields[random() % 3];
    const std::string value =
        field == "star" ? std::to_string(random() % 2) : fmt::format("v{}", random() % 100);
    auto edited = device->edit(id, {{field, value}});
    // An item not yet on this device cannot be edited there.
    if (edited) committed.push_back(*edited);
  };
  auto sync_with_edits = [&](const std::shared_ptr<Database>& device, int edits) {
    vesk_async::testing::TestExecutor executor;
    std::optional<Outcome> out;
    executor.spawn([](vesk_async::Task<Outcome> inner,
                      std::optional<Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(exchange(make_store(), device, nullptr), out));
    int polls = 0;
    executor.run_until(
        [&] {
          // Edits land between the exchange's steps, while it waits on the network.
          if (!out && edits > 0 && ++polls % 7 == 0) {
            act(device);
            --edits;
          }
          return out.has_value();
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->has_value()) << "class " << int(out->error().value);
  };
  for (int round = 0; round < 12; ++round) {
    for (int step = 0; step < 4; ++step) act(devices[random() % 2]);
    sync_with_edits(devices[random() % 2], static_cast<int>(random() % 3));
  }
  for (int quiet = 0; quiet < 3; ++quiet) {
    for (const auto& device : devices) sync_with_edits(device, 0);
  }
  const auto a = documents(*devices[0]);
  const auto b = documents(*devices[1]);
  EXPECT_EQ(a, b);
  EXPECT_EQ(server_files(), a);
  auto loaded = devices[0]->load();
  ASSERT_TRUE(loaded.has_value());
  for (const model::Document& write : committed) {
    const auto found = loaded->find(write.id);
    ASSERT_NE(found, loaded->end()) << write.id;
    EXPECT_EQ(found->second.join(write), found->second) << write.id << ": a write was lost";
  }
}

class PlannerLighttpd : public ::testing::Test {
 protected:
  void SetUp() override {
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "dav");
    std::ofstream(folder_ / "users") << "ann:s3cret\n";
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    lighttpd::Options options{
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
    const std::filesystem::path authority = certificates->ca_certificate;
    authority_ = authority;
    vesk_part_http::session::Session::global().set_provider(
        [authority](const vesk_part_http::client::TransportConfig& config) {
          return vesk_part_http::client::platform_transport(
              config, vesk_part_http::client::PlatformOptions{authority});
        });
    options_ = options;
    start();
    url_ = server_->url("dav/");
  }

  void start() {
    auto server = lighttpd::Server::start(options_, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
    options_.port = server_->port();
  }

  // Requests per method in the access log, which lighttpd has written out once it stopped.
  std::map<std::string, int> logged() const {
    std::map<std::string, int> out;
    std::ifstream log(folder_ / "access.log");
    for (std::string line; std::getline(log, line);) {
      const auto quote = line.find('"');
      if (quote == std::string::npos) continue;
      ++out[line.substr(quote + 1, line.find(' ', quote) - quote - 1)];
    }
    return out;
  }

  // The requests by method of one more pass of both devices (lighttpd restarted around it, so
  // that its access log holds it whole).
  std::map<std::string, int> next_pass(const std::shared_ptr<Database>& a,
                                       const std::shared_ptr<Database>& b) {
    server_.reset();
    const auto before = logged();
    start();
    EXPECT_TRUE(sync(a).has_value());
    EXPECT_TRUE(sync(b).has_value());
    server_.reset();
    auto after = logged();
    for (auto& [method, count] : after) {
      const auto earlier = before.find(method);
      if (earlier != before.end()) count -= earlier->second;
    }
    return after;
  }

  void TearDown() override { testing::stop_server(server_, folder_); }

  std::shared_ptr<Database> device() {
    auto database = Database::open(vesk_persistence::Sqlite{});
    EXPECT_TRUE(database.has_value());
    return std::make_shared<Database>(std::move(*database));
  }

  Outcome sync(const std::shared_ptr<Database>& database, std::string password = "s3cret") {
    auto store = accounts::store(url_, "ann", vesk_part_keychain::Secret::from(password));
    EXPECT_TRUE(store.has_value());
    if (!store) return std::unexpected(store.error());
    return run(exchange(*store, database, nullptr));
  }

  std::filesystem::path folder_;
  std::filesystem::path authority_;
  lighttpd::Options options_;
  std::optional<lighttpd::Server> server_;
  std::string url_;
};

TEST_F(PlannerLighttpd, TwoDevicesConvergeWithConcurrentEditsKeptAsAlternatives) {
  auto a = device();
  auto b = device();
  std::vector<std::string> ids;
  for (int n = 0; n < 40; ++n) {
    auto& owner = n % 2 == 0 ? a : b;
    auto created = owner->create(model::Kind::task, {{"title", fmt::format("item {}", n)}});
    ASSERT_TRUE(created.has_value());
    ids.push_back(created->id);
  }
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(sync(a).has_value());
  EXPECT_EQ(documents(*a), documents(*b));
  EXPECT_EQ(documents(*a).size(), 40u);

  // The same field edited on both, and other edits on either side.
  ASSERT_TRUE(a->edit(ids[0], {{"title", "a"}}).has_value());
  ASSERT_TRUE(b->edit(ids[0], {{"title", "b"}}).has_value());
  ASSERT_TRUE(a->edit(ids[1], {{"body", "from a"}}).has_value());
  ASSERT_TRUE(b->edit(ids[2], {{"body", "from b"}}).has_value());
  ASSERT_TRUE(sync(b).has_value());
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(documents(*a), documents(*b));
  const auto shared = a->get(ids[0]);
  ASSERT_TRUE(shared && *shared);
  EXPECT_EQ((*shared)->alternatives("title"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*a->get(ids[1]))->get("body"), "from a");
  EXPECT_EQ((*a->get(ids[2]))->get("body"), "from b");

  // Every file on disk is the stored document.
  for (const auto& [id, json] : documents(*a)) {
    std::ifstream in(folder_ / "root" / "dav" / "tarnwick-v1" / id.substr(0, 1) / (id + ".json"),
                     std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), json) << id;
  }
}

TEST_F(PlannerLighttpd, CopiedAndRestoredPlannerFilesKeepEveryValueAndEndUpToDate) {
  const auto on_file = [&](const std::string& name) {
    auto database = Database::open(vesk_persistence::Sqlite{.path = folder_ / name});
    EXPECT_TRUE(database.has_value());
    return std::make_shared<Database>(std::move(*database));
  };
  // A data folder copied as it is: the file and its write-ahead log.
  const auto copy = [&](const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal"}) {
      if (std::filesystem::exists(folder_ / (from + suffix))) {
        std::filesystem::copy_file(folder_ / (from + suffix), folder_ / (to + suffix),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
  };
  const auto titles = [](const std::shared_ptr<Database>& device, const std::string& id) {
    return (*device->get(id))->alternatives("title");
  };
  auto a = on_file("a.sqlite");
  std::vector<std::string> ids;
  for (int n = 0; n < 3; ++n) {
    auto created = a->create(model::Kind::task, {{"title", fmt::format("item {}", n)}});
    ASSERT_TRUE(created.has_value());
    ids.push_back(created->id);
  }
  ASSERT_TRUE(sync(a).has_value());
  copy("a.sqlite", "backup.sqlite");
  copy("a.sqlite", "b.sqlite");
  auto b = on_file("b.sqlite");

  // The copy: one field changed on both; one written twice on a and once on b.
  ASSERT_TRUE(a->edit(ids[0], {{"title", "a"}}).has_value());
  ASSERT_TRUE(b->edit(ids[0], {{"title", "b"}}).has_value());
  ASSERT_TRUE(a->edit(ids[1], {{"title", "a once"}}).has_value());
  ASSERT_TRUE(a->edit(ids[1], {{"title", "a twice"}}).has_value());
  ASSERT_TRUE(b->edit(ids[1], {{"title", "b once"}}).has_value());
  for (const auto& device : {a, b, a, b}) ASSERT_TRUE(sync(device).has_value());
  EXPECT_NE(a->actor(), b->actor());
  EXPECT_EQ(documents(*a), documents(*b));
  EXPECT_EQ(titles(a, ids[0]), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(titles(a, ids[1]), (std::vector<std::string>{"a twice", "b once"}));
  EXPECT_EQ(titles(a, ids[2]), std::vector<std::string>{"item 2"});

  // The backup made before all that comes back and is edited before it synchronises.
  auto restored = on_file("backup.sqlite");
  ASSERT_TRUE(restored->edit(ids[2], {{"title", "restored"}}).has_value());
  ASSERT_TRUE(restored->edit(ids[1], {{"title", "restored too"}}).has_value());
  for (const auto& device : {restored, a, b}) ASSERT_TRUE(sync(device).has_value());
  EXPECT_EQ(titles(restored, ids[2]), std::vector<std::string>{"restored"});
  EXPECT_EQ(titles(restored, ids[1]),
            (std::vector<std::string>{"a twice", "b once", "restored too"}));
  EXPECT_EQ(titles(restored, ids[0]), (std::vector<std::string>{"a", "b"}));
  for (const auto& device : {restored, a, b}) {
    EXPECT_EQ(documents(*device), documents(*restored));
    // Up to date: every item holds the receipt of the file the server holds.
    const auto index = device->index(url_);
    ASSERT_TRUE(index.has_value());
    for (const auto& [id, validator] : *index) EXPECT_TRUE(validator.has_value()) << id;
  }
  for (const auto& [id, json] : documents(*a)) {
    std::ifstream in(folder_ / "root" / "dav" / "tarnwick-v1" / id.substr(0, 1) / (id + ".json"),
                     std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), json) << id;
  }
}

TEST_F(PlannerLighttpd, AnItemIsCommittedWhileTheNextItemsAnswerIsHeld) {
  auto a = device();
  // Items until two shards hold some (ids are drawn at random, so a shard may get more than
  // one), so that the held item is in another shard than the first. Every one of them is on the
  // server, and the exchange visits them in the order of their ids: the last one is held.
  std::vector<std::string> ids;
  std::set<char> shards;
  while (shards.size() < 2) {
    auto created = a->create(model::Kind::task, {{"title", "item"}});
    ASSERT_TRUE(created.has_value());
    ids.push_back(created->id);
    shards.insert(created->id.front());
  }
  std::sort(ids.begin(), ids.end());
  const std::vector<std::string> before_held(ids.begin(), ids.end() - 1);
  ASSERT_TRUE(sync(a).has_value());

  auto b = device();
  auto inner = accounts::store(url_, "ann", vesk_part_keychain::Secret::from("s3cret"));
  ASSERT_TRUE(inner.has_value());
  auto store = std::make_shared<testing::HoldingStore>(*inner, ids.back() + ".json");
  std::vector<std::string> accepted;
  vesk_async::testing::TestExecutor executor;
  std::optional<Outcome> out;
  executor.spawn(
      [](vesk_async::Task<Outcome> inner, std::optional<Outcome>& slot)
          -> vesk_async::Task<void> { slot.emplace(co_await std::move(inner)); }(
              exchange(
                  store, b, [&](model::Document document) { accepted.push_back(document.id); },
                  later_on(executor)),
              out));
  ASSERT_TRUE(executor.run_until([&] { return store->holding(); }, 60s));
  // While the last item's answer is held, every item before it is stored with its receipt and
  // shown.
  const auto committed = [&] {
    auto index = b->index(url_);
    if (!index) return false;
    for (const std::string& id : before_held) {
      if (!index->contains(id) || !index->at(id).has_value()) return false;
    }
    return accepted == before_held;
  };
  EXPECT_TRUE(executor.run_until(committed, 20s));
  EXPECT_EQ(accepted, before_held);
  EXPECT_TRUE(store->holding());
  store->release();
  ASSERT_TRUE(executor.run_until([&] { return out.has_value(); }, 60s));
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(documents(*b), documents(*a));
  EXPECT_EQ(accepted, ids);
}

TEST_F(PlannerLighttpd, AfterASyncTheNextPassOnlyListsTheShards) {
  auto a = device();
  auto b = device();
  std::set<char> shards;
  for (int n = 0; n < 30; ++n) {
    auto created = a->create(model::Kind::task, {{"title", fmt::format("item {}", n)}});
    ASSERT_TRUE(created.has_value());
    shards.insert(created->id.front());
  }
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  auto pass = next_pass(a, b);
  EXPECT_EQ(pass["PROPFIND"], 2 * (1 + static_cast<int>(shards.size())));
  for (const char* method : {"GET", "PUT", "MKCOL"}) EXPECT_EQ(pass[method], 0) << method;
}

// Enough items per shard that each shard's items go two at a time, up and down: every item is on
// the server as stored, with its receipt on both devices, and the next pass only lists.
TEST_F(PlannerLighttpd, ManyItemsPerShardGoUpAndDownWithEveryReceipt) {
  auto a = device();
  auto b = device();
  std::map<char, std::size_t> per_shard;
  for (int n = 0; n < 480; ++n) {
    auto created = a->create(model::Kind::task, {{"title", fmt::format("item {}", n)}});
    ASSERT_TRUE(created.has_value());
    ++per_shard[created->id.front()];
  }
  ASSERT_TRUE(std::any_of(per_shard.begin(), per_shard.end(),
                          [](const auto& shard) { return shard.second >= kOverlapFrom; }));
  ASSERT_TRUE(sync(a).has_value());
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(documents(*b).size(), 480u);
  EXPECT_EQ(documents(*a), documents(*b));
  for (const auto& [id, json] : documents(*a)) {
    std::ifstream in(folder_ / "root" / "dav" / "tarnwick-v1" / id.substr(0, 1) / (id + ".json"),
                     std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), json) << id;
  }
  for (const auto& device : {a, b}) {
    const auto index = device->index(url_);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->size(), 480u);
    for (const auto& [id, validator] : *index) EXPECT_TRUE(validator.has_value()) << id;
  }
  auto pass = next_pass(a, b);
  for (const char* method : {"GET", "PUT", "MKCOL"}) EXPECT_EQ(pass[method], 0) << method;
}

TEST_F(PlannerLighttpd, AWrongPasswordIsAnAccessFailureAndTheRightOneSyncs) {
  auto a = device();
  ASSERT_TRUE(a->create(model::Kind::note, {{"title", "one"}}).has_value());
  const Outcome refused = sync(a, "wrong");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().value, Failure::access);
  ASSERT_TRUE(sync(a).has_value());
}

TEST_F(PlannerLighttpd, ASeededScheduleOfTwoDevicesConvergesWithoutLosingAWrite) {
  seeded_schedule(
      [this] { return *accounts::store(url_, "ann", vesk_part_keychain::Secret::from("s3cret")); },
      [this] { return files_under(folder_ / "root" / "dav"); });
}

// Apache's mod_dav as Debian installs it, serving a fresh folder over plain HTTP on loopback (so
// a store is built on the loopback endpoint); its error log goes to stderr when a test failed.
class PlannerApache : public ::testing::Test {
 protected:
  void SetUp() override {
    VESK_NEEDS_INSTALLED(vesk_testing::apache::available())
        << "apache2 or its WebDAV modules are not installed";
    auto folder = vesk_testing::apache::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "dav");
    auto started =
        vesk_testing::apache::Server::start({.document_root = folder_ / "root"}, folder_);
    ASSERT_TRUE(started.has_value()) << started.error();
    server_.emplace(std::move(*started));
  }

  void TearDown() override { testing::stop_server(server_, folder_); }

  // A store of the collection at dav/ on the server.
  std::shared_ptr<vesk_sync_webdav::WebDavStore> store() const {
    auto endpoint = vesk_webdav::endpoint::Endpoint::loopback(server_->url("dav/"));
    return std::make_shared<vesk_sync_webdav::WebDavStore>(
        vesk_webdav::client::Client::builder(*endpoint).build());
  }

  std::filesystem::path folder_;
  std::optional<vesk_testing::apache::Server> server_;
};

// The same schedule against Apache.
TEST_F(PlannerApache, ASeededScheduleOfTwoDevicesConverges) {
  seeded_schedule(
      [this]() -> std::shared_ptr<vesk_sync::documents::DocumentStore> { return store(); },
      [this] { return files_under(folder_ / "root" / "dav"); });
}

// The first upload of 200 items into Apache (the tag of a file changed within the last second
// is weak): every item ends with a receipt of the strong tag the server gives for its file.
TEST_F(PlannerApache, AFirstUploadOf200ItemsEndsWithEveryItemReceipted) {
  auto opened = Database::open(vesk_persistence::Sqlite{});
  ASSERT_TRUE(opened.has_value());
  auto database = std::make_shared<Database>(std::move(*opened));
  for (int n = 0; n < 200; ++n) {
    ASSERT_TRUE(database->create(model::Kind::task, {{"title", fmt::format("item {}", n)}}));
  }
  const std::shared_ptr<vesk_sync_webdav::WebDavStore> store = this->store();
  {
    vesk_async::testing::TestExecutor executor;
    std::optional<Outcome> out;
    executor.spawn([](vesk_async::Task<Outcome> inner,
                      std::optional<Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(exchange(store, database, nullptr, later_on(executor)), out));
    // Far below the minutes a wait of a second per item would take.
    ASSERT_TRUE(executor.run_until([&] { return out.has_value(); }, 60s));
    ASSERT_TRUE(out->has_value()) << "class " << int(out->error().value);
  }
  // Each receipt holds the strong tag the server gives for the file, which holds the item.
  const auto index = database->index(store->endpoint());
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->size(), 200u);
  for (const auto& [id, validator] : *index) {
    ASSERT_TRUE(validator.has_value()) << id;
    auto file = run_store(store->version({"tarnwick-v1", id.substr(0, 1)}, id + ".json"));
    ASSERT_TRUE(file && *file) << id;
    EXPECT_EQ(*validator, (*file)->etag) << id;
    const auto stored = database->get(id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(std::string((*file)->bytes.begin(), (*file)->bytes.end()), *(*stored)->encode());
  }
}

// Device a writes one task's title several times a second (its uploads land straight in the
// served folder, each file put in place whole) while device b syncs its own change of the title:
// every read b makes of the task finds a tag Apache gives weak for a file changed within the
// second. b's sync ends without a failure, leaving the task for its next sync; once a stops, the
// next sync agrees on it.
TEST_F(PlannerApache, AnItemAnotherDeviceKeepsWritingIsLeftForTheNextSync) {
  auto open_device = [] {
    auto opened = Database::open(vesk_persistence::Sqlite{});
    EXPECT_TRUE(opened.has_value());
    return std::make_shared<Database>(std::move(*opened));
  };
  const auto a = open_device();
  const auto b = open_device();
  auto made = a->create(model::Kind::task, {{"title", "start"}});
  ASSERT_TRUE(made.has_value());
  const std::string id = made->id;
  auto sync = [this](const std::shared_ptr<Database>& device, int* again) {
    vesk_async::testing::TestExecutor executor;
    std::optional<Outcome> out;
    executor.spawn([](vesk_async::Task<Outcome> inner,
                      std::optional<Outcome>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(exchange(store(), device, nullptr, later_on(executor), [again] { ++*again; }), out));
    EXPECT_TRUE(executor.run_until([&] { return out.has_value(); }, 60s));
    return out.value_or(std::unexpected(Failure{}));
  };
  int again = 0;
  ASSERT_TRUE(sync(a, &again).has_value());
  ASSERT_TRUE(sync(b, &again).has_value());
  ASSERT_TRUE(b->edit(id, {{"title", "from b"}}).has_value());

  // a's versions of the task, put in place one after another every 150 ms.
  std::vector<std::string> versions;
  for (int n = 0; n < 200; ++n) {
    auto edited = a->edit(id, {{"title", fmt::format("from a, {}", n)}});
    ASSERT_TRUE(edited.has_value());
    versions.push_back(*edited->encode());
  }
  const std::filesystem::path file =
      folder_ / "root" / "dav" / "tarnwick-v1" / id.substr(0, 1) / (id + ".json");
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (std::size_t n = 0; writing.load() && n < versions.size(); ++n) {
      const std::filesystem::path next = file.string() + ".next";
      std::ofstream(next, std::ios::binary) << versions[n];
      std::filesystem::rename(next, file);
      std::this_thread::sleep_for(150ms);
    }
  });
  const Outcome busy = sync(b, &again);
  writing.store(false);
  writer.join();
  ASSERT_TRUE(busy.has_value()) << "class " << int(busy.error().value);
  EXPECT_EQ(again, 1);
  auto index = b->index(store()->endpoint());
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(index->at(id).has_value()) << "left for the next sync";

  // Once a stops, the next sync agrees on the task (after the second of a's last write).
  bool agreed = false;
  for (int round = 0; round < 10 && !agreed; ++round) {
    const Outcome next = sync(b, &again);
    ASSERT_TRUE(next.has_value()) << "class " << int(next.error().value);
    index = b->index(store()->endpoint());
    ASSERT_TRUE(index.has_value());
    agreed = index->at(id).has_value();
  }
  ASSERT_TRUE(agreed);
  const auto stored = b->get(id);
  ASSERT_TRUE(stored && *stored);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *(*stored)->encode());
}

// A loopback port that refuses connections while this lives: bound, with nobody listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A server whose host refuses the connection fails its exchange at once, as a network problem:
// "Sync now" with two such servers (two passes, four exchanges) takes no back-off between
// attempts, which alone would wait 1.5 s at least per exchange.
TEST(PlannerRefused, AServerThatRefusesConnectionsFailsAtOnceAsUnavailable) {
  auto opened = Database::open(vesk_persistence::Sqlite{});
  ASSERT_TRUE(opened.has_value());
  auto database = std::make_shared<Database>(std::move(*opened));
  ASSERT_TRUE(database->create(model::Kind::task, {{"title", "waiting"}}));
  const RefusingPort first;
  const RefusingPort second;
  const auto started = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 2; ++pass) {
    for (const RefusingPort* server : {&first, &second}) {
      auto store = accounts::store(fmt::format("https://127.0.0.1:{}/dav/", server->port()), "ann",
                                   vesk_part_keychain::Secret::from("pw"));
      ASSERT_TRUE(store.has_value());
      const Outcome outcome = run(exchange(*store, database, nullptr));
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().value, Failure::network);
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::cout << fmt::format("four exchanges with refusing servers took {:.3f} s\n", took.count());
  EXPECT_LT(took, 4s) << "a second per server and pass at most";
}

// Run only as the child of the test below: downloads the server's items into the database file
// (in grouped imports) until it is killed.
TEST(PlannerImportChild, DownloadsIntoTheFileUntilKilled) {
  const char* file = std::getenv(kChildDatabase);
  const char* url = std::getenv(kChildUrl);
  VESK_CHILD_TEST(file != nullptr && url != nullptr);
  auto opened = Database::open(vesk_persistence::Sqlite{.path = std::filesystem::path(file)});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto database = std::make_shared<Database>(std::move(*opened));
  // The authority comes from the program's variable, as in the program.
  auto store = accounts::store(url, "ann", vesk_part_keychain::Secret::from("s3cret"));
  ASSERT_TRUE(store.has_value());
  run(exchange(*store, database, nullptr));
}

TEST_F(PlannerLighttpd, AChildKilledInAGroupedImportLeavesADatabaseThatOpensAndConverges) {
  auto a = device();
  constexpr int kItems = 1500;
  for (int n = 0; n < kItems; ++n) {
    ASSERT_TRUE(a->create(model::Kind::task, {{"title", fmt::format("item {}", n)}}));
  }
  ASSERT_TRUE(sync(a).has_value());

  const std::filesystem::path file = folder_ / "child.sqlite";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> environment;
  for (char** each = environ; *each != nullptr; ++each) environment.emplace_back(*each);
  environment.push_back(std::string(kChildDatabase) + "=" + file.string());
  environment.push_back(std::string(kChildUrl) + "=" + url_);
  environment.push_back(std::string(accounts::kExtraAuthoritiesVariable) + "=" +
                        authority_.string());
  std::vector<char*> envp;
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=PlannerImportChild.DownloadsIntoTheFileUntilKilled";
  std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  // Killed once it has committed some groups and while it imports more.
  const std::filesystem::path wal = file.string() + "-wal";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto size = std::filesystem::file_size(wal, error);
    if (!error && size >= 512u * 1024) break;
    std::this_thread::sleep_for(1ms);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

  auto reopened = Database::open(vesk_persistence::Sqlite{.path = file});
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  auto b = std::make_shared<Database>(std::move(*reopened));
  const std::size_t kept = documents(*b).size();
  EXPECT_GT(kept, 0u) << "committed groups stay";
  EXPECT_LT(kept, static_cast<std::size_t>(kItems)) << "killed in the middle";
  ASSERT_TRUE(sync(b).has_value());
  EXPECT_EQ(documents(*b), documents(*a));
  // Every item has its receipt for the server, so the next pass only lists.
  const auto index = b->index(url_);
  ASSERT_TRUE(index.has_value());
  for (const auto& [id, validator] : *index) EXPECT_TRUE(validator.has_value()) << id;
}

}  // namespace
}  // namespace veskapp::sync
