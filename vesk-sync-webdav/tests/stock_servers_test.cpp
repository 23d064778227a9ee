// The folder probe and document reconciliation against WebDAV servers as they are installed:
// Apache with mod_dav_fs and no FileETag setting (the tag of a file changed within the last
// second is weak, in answers and in listings alike) and lighttpd with mod_webdav and no content
// types (no ETag on reads, strong tags in listings). Two writers reconcile one document at the
// same time, round after round; and a server with strong tags is read with no extra request.
#include <vesk_sync_webdav/webdav_store.hpp>

#include <vesk_async/testing/test_executor.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>

namespace vesk_sync_webdav::stock_servers_tests {
namespace {

namespace apache = vesk_testing::apache;
namespace lighttpd = vesk_testing::lighttpd;
using vesk_sync::documents::reconcile;
using vesk_sync::documents::Reconciled;
using vesk_sync::store::StoreResult;
using vesk_webdav::client::Client;
using vesk_webdav::endpoint::Endpoint;

// Runs the tasks together on one executor until all have finished.
template <typename T>
std::vector<T> run_all(std::vector<vesk_async::Task<T>> tasks) {
  vesk_async::testing::TestExecutor executor;
  std::vector<std::optional<T>> out(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(std::move(tasks[i]), out[i]));
  }
  auto all_done = [&] {
    for (const auto& slot : out) {
      if (!slot) return false;
    }
    return true;
  };
  executor.run_until(all_done, std::chrono::seconds(120));
  std::vector<T> results;
  for (auto& slot : out) {
    if (!slot) {
      ADD_FAILURE() << "a task did not finish";
      continue;
    }
    results.push_back(std::move(*slot));
  }
  return results;
}

template <typename T>
T run(vesk_async::Task<T> task) {
  std::vector<vesk_async::Task<T>> tasks;
  tasks.push_back(std::move(task));
  auto results = run_all(std::move(tasks));
  if (results.empty()) std::abort();
  return std::move(results.front());
}

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string failure(const vesk_sync::store::StoreError& error) {
  return error.display() + " (" + cause(error).value_or("no cause given") + ")";
}

constexpr std::string_view kDocument = "doc.json";

// A document as a set of lines, merged by union: what a device holds of it, the entity tag of
// the copy it last agreed on with the server (its receipt), and the lines the server has
// acknowledged, that is, those it held when a reconcile ended in agreement.
class Writer {
 public:
  Writer(std::string name, Client client)
      : name_(std::move(name)), store_(std::make_shared<WebDavStore>(std::move(client))) {}

  // Adds a line and brings it to the server.
  vesk_async::Task<StoreResult<Reconciled>> round(int number) {
    std::string line = name_ + "-" + std::to_string(number);
    held_.insert(line);
    auto done = co_await reconcile_now();
    if (done) acknowledged_.insert(line);
    co_return done;
  }

  // What a sync does with the document: nothing when the server's tag is the receipt's,
  // otherwise a reconcile. Gives whether it reconciled.
  vesk_async::Task<StoreResult<bool>> sync() {
    FolderPath folder = {std::string("shared")};
    auto members = co_await store_->index(folder);
    if (!members) co_return std::unexpected(members.error());
    std::optional<std::string> remote;
    for (const auto& member : *members) {
      if (member.first == kDocument) remote = member.second;
    }
    if (remote && remote == receipt_) co_return false;
    auto done = co_await reconcile_now();
    if (!done) co_return std::unexpected(done.error());
    co_return true;
  }

  const std::set<std::string>& acknowledged() const { return acknowledged_; }
  const std::optional<std::string>& receipt() const { return receipt_; }

 private:
  static std::set<std::string> lines(const Bytes& text) {
    std::set<std::string> out;
    std::string line;
    for (std::uint8_t c : text) {
      if (c == '\n') {
        out.insert(std::move(line));
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    return out;
  }

  vesk_async::Task<StoreResult<Reconciled>> reconcile_now() {
    FolderPath folder = {std::string("shared")};
    auto done = co_await reconcile(store_, folder, std::string(kDocument),
                                   [this](const std::optional<Bytes>& remote) {
                                     if (remote) held_.merge(lines(*remote));
                                     std::string text;
                                     for (const std::string& line : held_) text += line + "\n";
                                     return StoreResult<Bytes>(bytes(text));
                                   });
    // The copy agreed on: the server held exactly the bytes of this device's merge.
    if (done) receipt_ = done->etag;
    co_return done;
  }

  std::string name_;
  std::shared_ptr<WebDavStore> store_;
  std::set<std::string> held_;
  std::set<std::string> acknowledged_;
  std::optional<std::string> receipt_;
};

enum class Stock { Apache, Lighttpd };

void PrintTo(Stock stock, std::ostream* out) {
  *out << (stock == Stock::Apache ? "Apache" : "lighttpd");
}

class StockServer : public ::testing::TestWithParam<Stock> {
 protected:
  void SetUp() override {
    if (GetParam() == Stock::Apache) {
      VESK_NEEDS_INSTALLED(apache::available()) << "apache2 with mod_dav_fs is not installed";
      auto folder = apache::make_folder();
      ASSERT_TRUE(folder.has_value()) << folder.error();
      folder_ = *folder;
      std::filesystem::create_directories(folder_ / "root" / "dav");
      auto server = apache::Server::start({.document_root = folder_ / "root"}, folder_);
      ASSERT_TRUE(server.has_value()) << server.error();
      url_ = server->url("dav/");
      log_ = server->error_log();
      apache_.emplace(std::move(*server));
    } else {
      VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd is not installed";
      auto folder = lighttpd::make_folder();
      ASSERT_TRUE(folder.has_value()) << folder.error();
      folder_ = *folder;
      std::filesystem::create_directories(folder_ / "root" / "dav");
      auto server = lighttpd::Server::start(
          {.document_root = folder_ / "root",
           .modules = {"mod_webdav"},
           .config_lines = {"webdav.activate = \"enable\"", "webdav.is-readonly = \"disable\"",
                            // As installed: no content types, and so no ETag on reads.
                            "mimetype.assign := ()"}},
          folder_);
      ASSERT_TRUE(server.has_value()) << server.error();
      url_ = server->url("dav/");
      log_ = server->error_log();
      lighttpd_.emplace(std::move(*server));
    }
  }

  void TearDown() override {
    if (HasFailure() && !log_.empty()) {
      std::ifstream log(log_);
      std::cerr << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
    }
    apache_.reset();
    lighttpd_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // A device of its own: its own HTTP session.
  Client client() {
    auto endpoint = Endpoint::loopback(url_);
    EXPECT_TRUE(endpoint.has_value()) << url_;
    sessions_.emplace_back(std::make_unique<vesk_part_http::session::Session>());
    return Client::builder(*endpoint).session(*sessions_.back()).build();
  }

  std::filesystem::path folder_;
  std::string url_;
  std::filesystem::path log_;
  std::optional<apache::Server> apache_;
  std::optional<lighttpd::Server> lighttpd_;
  std::vector<std::unique_ptr<vesk_part_http::session::Session>> sessions_;
};

TEST_P(StockServer, ProbePassesAndLeavesNothingBehind) {
  auto probed = run(client().probe_folder(false, true));
  ASSERT_TRUE(probed) << int(probed.error().stage) << " " << probed.error().error.debug();
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "root" / "dav"));
}

TEST_P(StockServer, VersionsOfFreshlyWrittenDocuments) {
  WebDavStore store(client());
  ASSERT_TRUE(run(store.ensure_directory({"shared"})));
  // Read right after each write: Apache's tag is weak then, lighttpd sends none.
  for (std::string_view text : {"one", "two"}) {
    ASSERT_TRUE(run(store.put({"shared"}, "doc.json", bytes(text))));
    auto version = run(store.version({"shared"}, "doc.json"));
    ASSERT_TRUE(version) << failure(version.error());
    ASSERT_TRUE(version->has_value());
    EXPECT_EQ((*version)->bytes, bytes(text));
    EXPECT_FALSE((*version)->etag.starts_with("W/"));
    // The tag guards writes: it is the current one, and after a write it is stale.
    EXPECT_TRUE(
        run(store.replace({"shared"}, "doc.json", (*version)->etag, bytes("next"))).value());
    EXPECT_FALSE(run(store.replace({"shared"}, "doc.json", (*version)->etag, bytes("x"))).value());
  }
  EXPECT_EQ(run(store.version({"shared"}, "absent.json")).value(), std::nullopt);
}

// Two devices reconcile one document at the same time, round after round. Apache may accept
// both of two simultaneous writes made with the same tag, so one device's lines can be
// overwritten after it saw them stored; its receipt then no longer matches the server's tag,
// and its next sync brings them back.
TEST_P(StockServer, ConcurrentWritersKeepEveryAcknowledgedLine) {
  // Apache makes a changed file wait a second before a conditional write can match it again,
  // so a round there takes seconds; lighttpd runs the full count.
  int rounds = GetParam() == Stock::Apache ? 8 : 200;
  if (const char* wanted = std::getenv("VESK_STOCK_DAV_ROUNDS")) rounds = std::atoi(wanted);
  Writer first("a", client());
  Writer second("b", client());
  ASSERT_TRUE(run(WebDavStore(client()).ensure_directory({"shared"})));
  for (int round = 0; round < rounds; ++round) {
    std::vector<vesk_async::Task<StoreResult<Reconciled>>> both;
    both.push_back(first.round(round));
    both.push_back(second.round(round));
    auto results = run_all(std::move(both));
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
      ASSERT_TRUE(result) << "round " << round << ": " << failure(result.error());
    }
  }
  int restored = 0;
  for (Writer* writer : {&first, &second}) {
    auto synced = run(writer->sync());
    ASSERT_TRUE(synced) << failure(synced.error());
    restored += *synced;
  }
  auto final_copy = run(WebDavStore(client()).get({"shared"}, "doc.json"));
  ASSERT_TRUE(final_copy && *final_copy);
  std::set<std::string> stored;
  std::string line;
  for (std::uint8_t c : **final_copy) {
    if (c == '\n') {
      stored.insert(std::exchange(line, {}));
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  for (const Writer* writer : {&first, &second}) {
    EXPECT_EQ(writer->acknowledged().size(), static_cast<std::size_t>(rounds));
    for (const std::string& acknowledged : writer->acknowledged()) {
      EXPECT_TRUE(stored.contains(acknowledged)) << acknowledged;
    }
  }
  std::cerr << rounds << " rounds; the final syncs reconciled " << restored << " times\n";
}

std::vector<std::string> log_lines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Reads the document, and with `write` reconciles it to other bytes.
void exercise(const std::string& url, bool write) {
  vesk_part_http::session::Session session;
  auto client = Client::builder(*Endpoint::loopback(url)).session(session).build();
  auto store = std::make_shared<WebDavStore>(client);
  auto version = run(store->version({"shared"}, "doc.json"));
  ASSERT_TRUE(version && *version) << failure(version.error());
  if (write) {
    auto reconciled = run(reconcile(
        store, {"shared"}, "doc.json",
        [](const std::optional<Bytes>&) -> StoreResult<Bytes> { return bytes("merged"); }));
    ASSERT_TRUE(reconciled) << failure(reconciled.error());
  }
}

// A tag that is strong when read takes the plain path: one GET per version, and one GET, one
// PUT and one GET for a reconcile that writes (where the read-back's tag is strong too). The
// requests are counted in the server's access log once the server has stopped (lighttpd
// writes its log in batches).
TEST(StrongTags, NoExtraRequests) {
  const std::string get = "GET /dav/shared/doc.json 200";
  auto prepare = [](const std::filesystem::path& folder) {
    const auto file = folder / "root" / "dav" / "shared" / "doc.json";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "first";
    // Old enough for Apache to call its tag strong.
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
  };
  if (lighttpd::available()) {
    SCOPED_TRACE("lighttpd with content types");
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value());
    prepare(*folder);
    const auto log = *folder / "access.log";
    {
      auto server = lighttpd::Server::start(
          {.document_root = *folder / "root",
           .modules = {"mod_webdav", "mod_accesslog"},
           .config_lines = {"webdav.activate = \"enable\"", "webdav.is-readonly = \"disable\"",
                            "accesslog.filename = \"" + log.string() + "\"",
                            "accesslog.format = \"%m %U %s\""}},
          *folder);
      ASSERT_TRUE(server.has_value()) << server.error();
      exercise(server->url("dav/"), true);
    }
    EXPECT_EQ(log_lines(log),
              (std::vector<std::string>{get, get, "PUT /dav/shared/doc.json 204", get}));
    std::filesystem::remove_all(*folder);
  }
  if (apache::available()) {
    SCOPED_TRACE("Apache");
    auto folder = apache::make_folder();
    ASSERT_TRUE(folder.has_value());
    prepare(*folder);
    std::filesystem::path log;
    {
      auto server = apache::Server::start({.document_root = *folder / "root"}, *folder);
      ASSERT_TRUE(server.has_value()) << server.error();
      log = server->access_log();
      // A write there is read back within the second, when Apache's tag is weak.
      exercise(server->url("dav/"), false);
    }
    EXPECT_EQ(log_lines(log), std::vector<std::string>{get});
    std::filesystem::remove_all(*folder);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, StockServer, ::testing::Values(Stock::Apache, Stock::Lighttpd),
                         [](const auto& info) {
                           return info.param == Stock::Apache ? "apache" : "lighttpd";
                         });

}  // namespace
}  // namespace vesk_sync_webdav::stock_servers_tests
