// The feed and its icons from lighttpd over HTTPS (a throwaway certificate authority given to the
// platform transport), with the server's own entity tags, Last-Modified dates and 304 answers.
#include "support/main_loop.hpp"

#include <vesk_piece_hollin/feed_testing.hpp>
#include <vesk_piece_hollin/fetch.hpp>

#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace vesk_piece_hollin::feed {
namespace {

namespace http = vesk_part_http;
namespace lighttpd = vesk_testing::lighttpd;
using nlohmann::json;

// Runs the feed against a real lighttpd on a temporary folder, one server per test. SetUp
// redirects process-wide state (the HTTP session's transport provider and the feed's address,
// clock, cache folder and bundled catalog), so TearDown has to put each of them back before the
// next test.
class FeedOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "api" / "v1");
    std::filesystem::create_directories(folder_ / "root" / "icons");
    std::ofstream(folder_ / "root" / "icons" / "a.png", std::ios::binary) << "PNG-A";
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    // The log format gives one line per request, "status bytes If-None-Match", with "-" for a
    // header that was not sent; the test parses these lines by position. With the stat cache off,
    // lighttpd looks at the file anew for each request, so a rewritten feed gets its new entity
    // tag at once.
    lighttpd::Options options{
        .document_root = folder_ / "root",
        .tls = *certificates,
        .modules = {"mod_accesslog"},
        .config_lines = {
            "accesslog.filename = \"" + (folder_ / "access.log").string() + "\"",
            "accesslog.format = \"%s %b %{If-None-Match}i\"",
            "server.stat-cache-engine = \"disable\"",
        }};
    auto server = lighttpd::Server::start(options, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));

    // Copied into the provider by value, because the provider outlives the local `certificates`.
    const std::filesystem::path authority = certificates->ca_certificate;
    http::session::Session::global().set_provider(
        [authority](const http::client::TransportConfig& config) {
          return http::client::platform_transport(config, http::client::PlatformOptions{authority});
        });
    testing::reset();
    testing::set_cache_dir(folder_ / "cache");
    // The clock captures this fixture, so TearDown must replace it before the fixture is
    // destroyed.
    testing::set_clock([this] { return now_; });
    testing::set_bundled(Catalog{});
    ASSERT_TRUE(testing::set_address(server_->url("api/v1/apps.json")));
  }

  // Also runs when SetUp stopped early, hence the checks on `server_` and `folder_`. Running tasks
  // are drained first, while the provider, the clock and the server they may use still exist.
  void TearDown() override {
    if (server_) {
      EXPECT_TRUE(loop_.run_until([] { return !testing::busy(); }));
      // The error log lies with the server's files, so it is printed before the folder is removed.
      if (HasFailure()) {
        std::ifstream log(server_->error_log());
        std::cerr << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
      }
    }
    http::session::Session::global().set_provider(std::nullopt);
    testing::reset();
    testing::set_address(std::nullopt);
    testing::set_clock({});
    testing::use_application_cache_dir();
    server_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Replaces the whole feed. Every app names the same icon URL, so adding a token adds no new icon
  // to fetch. The temporary stream closes at the end of the statement, so the file is complete
  // before a refresh asks for it.
  void publish(std::vector<std::string> tokens) {
    json apps = json::array();
    for (const std::string& token : tokens) {
      apps.push_back({{"token", token},
                      {"name", {{"en", "App " + token}}},
                      {"page", "https://hollin.example/" + token},
                      {"icon", server_->url("icons/a.png")}});
    }
    std::ofstream(folder_ / "root" / "api" / "v1" / "apps.json", std::ios::binary)
        << json{{"schema", 1}, {"apps", apps}}.dump();
  }

  void refresh_now() {
    refresh();
    ASSERT_TRUE(loop_.run_until([] { return !testing::busy(); }));
  }

  // The access log's lines once it holds `count` of them (lighttpd writes it within a second or
  // so).
  std::vector<std::string> access_lines(std::size_t count) const {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 100; ++attempt) {
      lines.clear();
      std::ifstream in(folder_ / "access.log");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return lines;
  }

  vesk_piece_hollin::testing::MainLoop& loop_ = vesk_piece_hollin::testing::MainLoop::instance();
  std::filesystem::path folder_;
  std::optional<lighttpd::Server> server_;
  double now_ = 0.0;
};

TEST_F(FeedOverHttps, ConditionalRefreshesGetA304AndAnEditedFeedANewCatalogOnce) {
  publish({"one"});
  refresh_now();
  auto catalog = current();
  ASSERT_EQ(catalog->apps.size(), 1u);
  EXPECT_EQ(version(), 1u);
  ASSERT_TRUE(catalog->etag.has_value());
  EXPECT_TRUE(catalog->last_modified.has_value());
  ASSERT_NE(catalog->icon("one"), nullptr);
  EXPECT_EQ(std::string(catalog->icon("one")->begin(), catalog->icon("one")->end()), "PNG-A");
  const std::filesystem::path cache = folder_ / "cache" / "hollin";
  EXPECT_TRUE(std::filesystem::exists(icon_path(cache, server_->url("icons/a.png"))));
  EXPECT_EQ(read_validators(cache).etag, catalog->etag);
  const std::string etag = *catalog->etag;

  // The 304 still counts as a check: the last check moves from 0 to 900 while version and tag stay
  // as they were.
  now_ += 900;
  refresh_now();
  EXPECT_EQ(version(), 1u);
  EXPECT_EQ(testing::last_check(), 900.0);
  EXPECT_EQ(current()->etag, etag);
  // Three requests so far: the feed, its icon and the conditional feed.
  auto lines = access_lines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 4), "200 ");
  // Five bytes are the body "PNG-A"; "-" shows that no entity tag was sent.
  EXPECT_EQ(lines[1], "200 5 -") << "the icon, fetched once";
  std::istringstream conditional(lines[2]);
  std::string status, bytes, sent_tag;
  conditional >> status >> bytes;
  // Takes the rest of the line, so a tag containing spaces stays whole.
  std::getline(conditional >> std::ws, sent_tag);
  EXPECT_EQ(status, "304");
  EXPECT_TRUE(bytes == "-" || bytes == "0") << "the 304 carries no body: " << bytes;
  std::string logged_tag;  // the access log writes a quote as \"
  // A tag "abc" with its quotes becomes \"abc\", as logged.
  for (char c : etag) logged_tag += c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_EQ(sent_tag, logged_tag);

  // The second app reuses the cached icon, so this refresh logs one line, the feed's 200.
  publish({"one", "two"});
  now_ += 900;
  refresh_now();
  EXPECT_EQ(version(), 2u);
  EXPECT_EQ(current()->apps.size(), 2u);
  EXPECT_NE(current()->etag, etag);
  // Sends the new tag and gets the 304 found in the fifth line.
  now_ += 900;
  refresh_now();
  EXPECT_EQ(version(), 2u) << "an unchanged feed does not raise the version again";
  lines = access_lines(5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].substr(0, 4), "200 ");
  EXPECT_EQ(lines[4].substr(0, 4), "304 ");
}

}  // namespace
}  // namespace vesk_piece_hollin::feed
