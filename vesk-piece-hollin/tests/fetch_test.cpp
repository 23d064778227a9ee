// Refreshing the publisher catalog: the simulated transport on a hand-moved clock answers the
// feed and icon requests, the loopback test server gives real statuses and oversized bodies, a
// test clock stands in for the frame clock, and a fresh folder is the cache folder.
#include "support/main_loop.hpp"

#include <vesk_piece_hollin/feed_testing.hpp>
#include <vesk_piece_hollin/fetch.hpp>

#include <vesk_core/conformance/run_state.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_part_http/testing/server.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <set>

namespace vesk_piece_hollin::feed {
namespace {

namespace http = vesk_part_http;
using http::simulation::ManualClock;
using http::simulation::Reply;
using http::simulation::Simulation;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The only address the simulated rule answers as the feed. It is https because the address check
// takes plain http for loopback hosts alone, as the FeedAddress test shows.
constexpr std::string_view kFeed = "https://feed.test/api/v1/apps.json";

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists. Binary mode keeps "\r\n" as it is on disk, which the validator tests compare
// byte for byte.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folders are made first because a stream does not create them. The stream is a
// temporary, so it is flushed and closed at the end of its statement and the next line of a test
// can already read the file.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Lists one level only, subfolders included. The error-code overload turns a missing folder into
// an empty set instead of an exception, so IsEmpty holds both for an empty folder and for one that
// was never made. A set makes the comparison independent of the directory's order.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The smallest entry the tests need: app("a") has the English name "App a" and a page ending in
// "/a". The icon key is left out altogether when no address is given. The doubled braces matter: a
// list of pairs that start with a string becomes a JSON object.
json app(std::string token, std::optional<std::string> icon = std::nullopt) {
  json entry = {{"token", token},
                {"name", {{"en", "App " + token}}},
                {"page", "https://hollin.example/" + token}};
  if (icon) entry["icon"] = *icon;
  return entry;
}

// Equal arguments give identical text, because the library keeps object keys sorted. The
// equal-feed test relies on this when it uses one body both as the cached file and as the reply.
std::string feed_text(std::vector<json> apps) {
  return json{{"schema", 1}, {"apps", apps}}.dump();
}

// A null buffer gives "(none)" and an empty one gives "", so a failed comparison tells a missing
// icon from an icon without bytes.
std::string text_of(const std::shared_ptr<const Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hollin-XXXXXX").string();
  // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
  // string's own writable buffer, and the same string is then the path to return.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A reactive reader of the catalog: counts its runs and keeps the first token it saw.
struct Reader {
  // The effect is made inside the scope so that disposing the scope ends it. The flush gives the
  // first run its turn before the constructor returns, so a test can read the token at once and
  // count later runs from 1. The effect holds this object's address, so a Reader must stay where
  // it was built.
  Reader() {
    scope.enter([this] {
      vesk_reactive::Effect([this] {
        ++runs;
        auto catalog = current();
        token = catalog->apps.empty() ? "" : catalog->apps.front().token;
      });
    });
    vesk_reactive::flush_sync();
  }
  // Ends the effect before the members it writes to are destroyed; a later catalog change would
  // otherwise run it on a dead object.
  ~Reader() { scope.dispose(); }
  vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  int runs = 0;
  std::string token;
};

// Each test starts as at a launch: no refresh state, a fresh cache folder, the feed at a
// simulated https address on a clock that only the test moves.
class FeedRefresh : public ::testing::Test {
 protected:
  // The feed's settings and the HTTP session are shared by the whole process, so what is put in
  // place here has its undoing in TearDown. The built-in catalog is emptied so that the tokens a
  // test sees come from its own cache file, reply or built-in catalog.
  void SetUp() override {
    root_ = fresh_folder();
    dir_ = root_ / "hollin";
    testing::reset();
    testing::set_cache_dir(root_);
    // The closure reads now_ through this fixture, so the clock has to be taken out again before
    // the fixture is destroyed.
    testing::set_clock([this] { return now_; });
    ASSERT_TRUE(testing::set_address(std::string(kFeed)));
    testing::set_bundled(Catalog{});
    // Matches the feed address only; icons and mirrors get their answers from reply_to. The reply
    // function is called when a request arrives, so a test can change the answer between two
    // refreshes. The recorded headers also serve as the count of feed requests that reached the
    // network.
    simulation_.rule([](std::string_view, std::string_view url) { return url == kFeed; },
                     [this](http::client::Prepared prepared) {
                       feed_requests_.push_back(prepared.headers);
                       return feed_reply_();
                     });
    http::session::Session::global().set_simulation(simulation_);
  }

  void TearDown() override {
    // A refresh still under way uses the simulation, the clock and the cache folder, so it is run
    // to its end before these are taken away. The check after it does not return early, so the
    // clean-up below happens even when it fails.
    settle();
    EXPECT_FALSE(testing::busy()) << "a refresh is still running";
    http::session::Session::global().set_simulation(std::nullopt);
    testing::reset();
    testing::set_address(std::nullopt);
    testing::set_clock({});
    testing::use_application_cache_dir();
    std::filesystem::remove_all(root_);
  }

  // Delivers what is due on the simulated clock and runs the main thread's jobs until the
  // refresh ended.
  void settle() {
    // Advancing by 0 ms delivers only what is already due, so a reply delayed by 30 s stays
    // pending and simulated time does not move. Several rounds may be needed, since icons can only
    // be asked for after the feed has been read. The bound of 1000 turns a refresh that never ends
    // into a failed check instead of a hang.
    for (int i = 0; i < 1000 && testing::busy(); ++i) {
      clock_->advance(0ms);
      loop_.run_ready();
    }
  }

  void serve(std::string body, std::string etag = {}) {
    feed_reply_ = [body = std::move(body), etag = std::move(etag)] {
      Reply reply = Reply::ok(body);
      // An empty etag argument means that the reply has no ETag header at all, not a blank one.
      if (!etag.empty()) reply = std::move(reply).header("ETag", etag);
      return std::expected<Reply, http::HttpError>(std::move(reply));
    };
  }

  std::optional<std::string> sent(std::size_t request, std::string_view header) const {
    // The at() call throws when that request never arrived, which fails the test, while an empty
    // optional means that the request came without the header.
    return http::find_header(feed_requests_.at(request), header);
  }

  vesk_piece_hollin::testing::MainLoop& loop_ = vesk_piece_hollin::testing::MainLoop::instance();
  std::filesystem::path root_;
  std::filesystem::path dir_;
  // The refresh clock in seconds, apart from clock_, which times the simulated network. Moving one
  // leaves the other alone: now_ decides whether a refresh is due, clock_ when a reply or a
  // time-out arrives.
  double now_ = 1000.0;
  // Has to be declared before simulation_, which takes it in its initializer, because members are
  // initialised in the order of declaration.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Simulation simulation_{clock_};
  std::vector<http::Headers> feed_requests_;
  // Until a test sets a reply the feed answers 404, so a forgotten set-up shows as a failed fetch
  // and not as an empty catalog.
  std::function<std::expected<Reply, http::HttpError>()> feed_reply_ = [] {
    return std::expected<Reply, http::HttpError>(Reply::with_status(404));
  };
};

TEST_F(FeedRefresh, FirstRunWithoutCacheFolderShowsTheBuiltInCatalogAndWritesNothing) {
  // Without a cache folder there is nothing to read at launch and nowhere to write, which leaves
  // the built-in catalog as the starting point.
  testing::set_cache_dir(std::nullopt);
  Catalog builtin;
  builtin.apps.push_back(App{.token = "builtin", .name = {{"en", "B"}}, .page = "https://b.example"});
  testing::set_bundled(builtin);
  Reader reader;
  EXPECT_EQ(reader.token, "builtin");
  EXPECT_TRUE(feed_requests_.empty()) << "nothing is fetched before the group asks";

  serve(feed_text({app("fresh")}), "\"e1\"");
  refresh();
  EXPECT_TRUE(testing::busy());
  settle();
  ASSERT_EQ(feed_requests_.size(), 1u);
  EXPECT_EQ(sent(0, "User-Agent"), "vesk-piece-hollin/0.1.2");
  EXPECT_EQ(sent(0, "Accept"), "application/json");
  // The built-in catalog has no validators, so the first request has to be unconditional; a 304
  // would bring no feed to show.
  EXPECT_EQ(sent(0, "If-None-Match"), std::nullopt);
  // Readers run again at a flush, not when the refresh ends. The 2 below is the run in the
  // constructor plus one for the new catalog.
  vesk_reactive::flush_sync();
  EXPECT_EQ(reader.token, "fresh") << "a new catalog reaches its readers";
  EXPECT_EQ(reader.runs, 2);
  EXPECT_EQ(current()->etag, "\"e1\"");
  EXPECT_EQ(version(), 1u);
  EXPECT_EQ(testing::last_check(), 1000.0);
  EXPECT_THAT(names_in(root_), IsEmpty());
  // Checks that a missing cache folder does not make the code fall back to the application's real
  // one. A process without such a folder has nothing to check.
  const auto application_cache = vesk_process::storage::cache_dir();
  if (application_cache) {
    EXPECT_FALSE(std::filesystem::exists(*application_cache / "hollin"));
  }
}

TEST_F(FeedRefresh, AnEqualFeedKeepsTheVersionButStoresItsValidatorsAndWaits900Seconds) {
  const std::string body = feed_text({app("same")});
  write_text(dir_ / "apps.json", body);
  // The file has two lines, the ETag and then the Last-Modified value; the blank second line means
  // that there is none.
  write_text(dir_ / "apps.validators", "\"v1\"\n\n");
  // The first read after a reset takes the catalog from the cache folder, so both files have to be
  // written before this line.
  ASSERT_EQ(current()->etag, "\"v1\"");
  Reader reader;
  ASSERT_EQ(reader.token, "same");

  feed_reply_ = [&] {
    return std::expected<Reply, http::HttpError>(
        Reply::ok(body).header("ETag", "\"v2\"").header("Last-Modified", "Tue, 1 Dec 2026"));
  };
  refresh();
  settle();
  ASSERT_EQ(feed_requests_.size(), 1u);
  EXPECT_EQ(sent(0, "If-None-Match"), "\"v1\"");
  // The version counts changes to what is shown. The reply has the same apps and new validators,
  // so the version stays 0 and the reader does not run again, while the validators are replaced in
  // memory and on disk.
  EXPECT_EQ(version(), 0u) << "nothing shown changed";
  vesk_reactive::flush_sync();
  EXPECT_EQ(reader.runs, 1);
  EXPECT_EQ(testing::last_check(), 1000.0);
  EXPECT_EQ(current()->etag, "\"v2\"") << "the newest validators are kept";
  EXPECT_EQ(current()->last_modified, "Tue, 1 Dec 2026");
  EXPECT_EQ(read_text(dir_ / "apps.validators"), "\"v2\"\nTue, 1 Dec 2026\n");

  // The clock reads 1899 here, 899 s after the check at 1000, so the refresh returns without a
  // request. One second more makes exactly 900 s, which is enough.
  now_ += 899;
  refresh();
  EXPECT_FALSE(testing::busy());
  EXPECT_EQ(feed_requests_.size(), 1u);

  now_ += 1;
  feed_reply_ = [] {
    return std::expected<Reply, http::HttpError>(Reply::with_status(304));
  };
  refresh();
  settle();
  ASSERT_EQ(feed_requests_.size(), 2u);
  EXPECT_EQ(sent(1, "If-None-Match"), "\"v2\"");
  EXPECT_EQ(sent(1, "If-Modified-Since"), "Tue, 1 Dec 2026");
  // A 304 counts as a completed check: the time moves from 1000 to 1900, so the next wait starts
  // here although the catalog stayed the same.
  EXPECT_EQ(testing::last_check(), 1900.0);
  EXPECT_EQ(version(), 0u);
  EXPECT_EQ(current()->apps.at(0).token, "same");
  EXPECT_EQ(current()->etag, "\"v2\"");
}

TEST_F(FeedRefresh, FailedFetchesLeaveTheLastCheckSoTheNextRefreshFetches) {
  vesk_log::Capture capture;
  http::simulation::SimConditions offline;
  // Offline, the request fails before it reaches the rule, which is why no feed request is
  // recorded.
  offline.offline = true;
  simulation_.set_conditions(offline);
  refresh();
  settle();
  simulation_.set_conditions({});
  EXPECT_EQ(feed_requests_.size(), 0u);
  // With no check recorded the next refresh is due at once. now_ never moves in this test, so each
  // further fetch depends on that.
  EXPECT_EQ(testing::last_check(), std::nullopt);

  // A feed that answers later than the 20-second time-out.
  feed_reply_ = [] {
    return std::expected<Reply, http::HttpError>(Reply::ok(feed_text({app("late")})).after(30s));
  };
  refresh();
  // After 19 s the refresh has to be still waiting; the next second reaches the time-out, and the
  // reply due at 30 s is too late to count.
  clock_->advance(19s);
  loop_.run_ready();
  EXPECT_TRUE(testing::busy());
  clock_->advance(1s);
  settle();
  EXPECT_FALSE(testing::busy());
  EXPECT_EQ(testing::last_check(), std::nullopt);
  EXPECT_EQ(version(), 0u);

  serve(feed_text({app("prompt")}));
  refresh();
  settle();
  // Two requests reached the feed, the late one and the prompt one; the offline attempt did not.
  EXPECT_EQ(feed_requests_.size(), 2u);
  EXPECT_EQ(current()->apps.at(0).token, "prompt");
  EXPECT_EQ(version(), 1u);

  // Two failures give two lines, one for the offline attempt and one for the time-out. Only the
  // time-out's text is compared in full.
  const auto lines = capture.messages(vesk_log::Level::Debug);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("Hollin: the feed did not load: ");
                          }),
            2);
  EXPECT_THAT(lines, Contains("Hollin: the feed did not load: Timeout"));
}

TEST_F(FeedRefresh, RedirectsAreFollowedOnlyToHttps) {
  vesk_log::Capture capture;
  // Both mirrors have a usable feed, with the tokens m and x, so following the plain http redirect
  // would show as the token x and not merely as an error.
  simulation_.reply_to("GET", "https://mirror.test/apps.json", Reply::ok(feed_text({app("m")})));
  simulation_.reply_to("GET", "http://mirror.test/apps.json", Reply::ok(feed_text({app("x")})));
  feed_reply_ = [] {
    return std::expected<Reply, http::HttpError>(
        Reply::with_status(302).header("Location", "https://mirror.test/apps.json"));
  };
  refresh();
  settle();
  EXPECT_EQ(current()->apps.at(0).token, "m");

  // The first refresh succeeded at 1000, so the clock has to move by the full 900 s before another
  // one fetches.
  now_ += 900;
  feed_reply_ = [] {
    return std::expected<Reply, http::HttpError>(
        Reply::with_status(301).header("Location", "http://mirror.test/apps.json"));
  };
  refresh();
  settle();
  // A count of zero shows that the redirect was refused before a request went out, not that its
  // answer was thrown away. The check time stays 1000 instead of becoming 1900.
  EXPECT_EQ(simulation_.request_count("GET", "http://mirror.test/apps.json"), 0u);
  EXPECT_EQ(current()->apps.at(0).token, "m");
  EXPECT_EQ(testing::last_check(), 1000.0) << "a refused redirect is a failed fetch";
  EXPECT_THAT(capture.messages(vesk_log::Level::Debug),
              Contains("Hollin: the feed did not load: Cancelled"));
}

TEST_F(FeedRefresh, IconsAreFetchedCachedPrunedAndKeptWhenANewAddressFails) {
  const std::string app_id = vesk_process::storage::app_id();
  json self = app("self", "https://cdn.test/self.png");
  // The entry has the identifier of the running process, which is how the refresh recognises it as
  // this application and skips its icon.
  self["android"] = {{"store", "https://play.example/self"}, {"id", app_id}};
  json ios_only = app("c", "https://cdn.test/c.png");
  // This app has a store address but no page and stays in the catalog. Its icon answers 404, so it
  // is simply without an image.
  ios_only.erase("page");
  ios_only["ios"] = {{"store", "https://apps.example/c"}};
  simulation_.reply_to("GET", "https://cdn.test/a.png", Reply::ok("A"));
  simulation_.reply_to("GET", "https://cdn.test/b.png", Reply::ok("B"));
  simulation_.reply_to("GET", "https://cdn.test/c.png", Reply::with_status(404));
  simulation_.reply_to("GET", "https://cdn.test/a2.png", Reply::with_status(500));
  simulation_.reply_to("GET", "https://cdn.test/e.png", Reply::ok(""));
  // Shaped like an icon's file name but belonging to no address in the feed, so the first refresh
  // has to remove it.
  write_text(dir_ / "icons" / "0000000000000000", "stray");

  serve(feed_text({app("a", "https://cdn.test/a.png"), app("b", "https://cdn.test/b.png"),
                   ios_only, self}));
  refresh();
  settle();
  auto catalog = current();
  EXPECT_EQ(catalog->apps.size(), 4u);
  // Four apps leave two icons: c's answered 404 and the running application's was not requested.
  ASSERT_EQ(catalog->icons.size(), 2u);
  EXPECT_EQ(text_of(catalog->icon("a")), "A");
  EXPECT_EQ(catalog->icons.at("a").url, "https://cdn.test/a.png");
  EXPECT_EQ(text_of(catalog->icon("b")), "B");
  EXPECT_EQ(simulation_.request_count("GET", "https://cdn.test/self.png"), 0u)
      << "the running application's own icon is not fetched";
  EXPECT_EQ(names_in(dir_ / "icons"),
            (std::set<std::string>{icon_file_name("https://cdn.test/a.png"),
                                   icon_file_name("https://cdn.test/b.png")}));
  EXPECT_EQ(read_text(icon_path(dir_, "https://cdn.test/a.png")), "A");

  // a moves to an address that fails, d's icon is already in the cache folder, e's is empty.
  write_text(icon_path(dir_, "https://cdn.test/d.png"), "D-cached");
  now_ += 900;
  serve(feed_text({app("a", "https://cdn.test/a2.png"), app("b", "https://cdn.test/b.png"),
                   app("d", "https://cdn.test/d.png"), app("e", "https://cdn.test/e.png")}));
  refresh();
  settle();
  catalog = current();
  EXPECT_EQ(version(), 2u);
  EXPECT_EQ(text_of(catalog->icon("a")), "A") << "the old image stays when the new one fails";
  // The address stays with the image it was loaded from, so the entry does not claim that the old
  // bytes came from a2.png.
  EXPECT_EQ(catalog->icons.at("a").url, "https://cdn.test/a.png");
  EXPECT_EQ(text_of(catalog->icon("b")), "B");
  EXPECT_EQ(text_of(catalog->icon("d")), "D-cached");
  // A 200 with an empty body counts as no icon.
  EXPECT_EQ(catalog->icon("e"), nullptr);
  EXPECT_EQ(simulation_.request_count("GET", "https://cdn.test/a2.png"), 1u);
  // The single request is the one from the first refresh; the second refresh reused the icon.
  EXPECT_EQ(simulation_.request_count("GET", "https://cdn.test/b.png"), 1u);
  EXPECT_EQ(simulation_.request_count("GET", "https://cdn.test/d.png"), 0u);
  // Pruning goes by the addresses in the new feed. The file of a.png goes although its image is
  // still shown from memory, which is why a has no icon after the relaunch below.
  EXPECT_EQ(names_in(dir_ / "icons"),
            (std::set<std::string>{icon_file_name("https://cdn.test/b.png"),
                                   icon_file_name("https://cdn.test/d.png")}));

  // A relaunch reads the feed and its icons from the cache folder without a request.
  const auto requests = simulation_.requests().size();
  testing::reset();
  catalog = current();
  EXPECT_EQ(catalog->apps.size(), 4u);
  EXPECT_EQ(text_of(catalog->icon("b")), "B");
  EXPECT_EQ(text_of(catalog->icon("d")), "D-cached");
  EXPECT_EQ(catalog->icon("a"), nullptr);
  EXPECT_EQ(simulation_.requests().size(), requests);
}

TEST_F(FeedRefresh, AnUnwritableCacheLeavesItsFilesAndTheCatalogIsStillUsed) {
  vesk_log::Capture capture;
  const std::string old_body = feed_text({app("old")});
  write_text(dir_ / "apps.json", old_body);
  std::filesystem::create_directories(dir_ / "apps.tmp");  // the temporary file cannot be made
  // A plain file under this name means that no icon can be written below it, so storing the
  // thumbnail fails apart from the feed.
  write_text(dir_ / "icons", "a file where the icons folder belongs");
  simulation_.reply_to("GET", "https://cdn.test/n.png", Reply::ok("N"));
  ASSERT_EQ(current()->apps.at(0).token, "old");

  serve(feed_text({app("new", "https://cdn.test/n.png")}), "\"n\"");
  refresh();
  settle();
  EXPECT_EQ(current()->apps.at(0).token, "new");
  EXPECT_EQ(text_of(current()->icon("new")), "N");
  EXPECT_EQ(version(), 1u);
  EXPECT_EQ(read_text(dir_ / "apps.json"), old_body);
  // The validators must not be stored when the feed was not. The new ETag beside the old body
  // would make the next launch send it, receive a 304 and keep showing the old apps.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "apps.validators"));
  const auto lines = capture.messages(vesk_log::Level::Debug);
  EXPECT_THAT(lines, Contains(StartsWith("Hollin: could not cache the feed: ")));
  EXPECT_THAT(lines, Contains(StartsWith("Hollin: could not cache a thumbnail: ")));
}

TEST_F(FeedRefresh, AConformanceRunNeitherFetchesNorUsesTheCache) {
  // The cache, the built-in catalog and the reply each have a token of their own, so the token
  // shows which source was used.
  write_text(dir_ / "apps.json", feed_text({app("cached")}));
  Catalog builtin;
  builtin.apps.push_back(App{.token = "builtin", .name = {{"en", "B"}}, .page = "https://b.example"});
  testing::set_bundled(builtin);
  serve(feed_text({app("fetched")}));
  vesk_core::conformance::set_active(vesk_core::conformance::Case("hollin"));
  EXPECT_TRUE(driven());
  EXPECT_EQ(current()->apps.at(0).token, "builtin");
  refresh();
  EXPECT_FALSE(testing::busy());
  EXPECT_TRUE(feed_requests_.empty());
  vesk_core::conformance::clear_active();
  EXPECT_FALSE(driven());
  // What was shown during the conformance run is not kept: once the case is cleared, the same call
  // reads the cache folder.
  EXPECT_EQ(current()->apps.at(0).token, "cached");
}

TEST_F(FeedRefresh, AScriptedRunNeitherFetchesNorUsesTheCache) {
  // The built-in catalog is empty in this fixture, so an empty list in the child proves that
  // neither this file nor the reply was used. The child reports through its exit code, which is 0
  // only if it also stayed idle.
  write_text(dir_ / "apps.json", feed_text({app("cached")}));
  serve(feed_text({app("fetched")}));
  // In a child process, whose environment no other thread reads.
  EXPECT_EXIT(
      {
        ::setenv("VESK_SCRIPT", "steps.yaml", 1);
        const bool quiet = driven() && current()->apps.empty();
        refresh();
        const bool idle = !testing::busy() && feed_requests_.empty();
        std::exit(quiet && idle ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::setenv("VESK_SCRIPT", "", 1);
  EXPECT_FALSE(driven()) << "an empty VESK_SCRIPT does not count";
  ::unsetenv("VESK_SCRIPT");
}

// The loopback test server's statuses and generated bodies, over the platform transport. Every
// refresh asks a server of its own: the server's 304 carries a body that the client leaves
// unread, which would spoil a connection kept for the next request.
class FeedFromTestServer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_folder();
    testing::reset();
    testing::set_cache_dir(root_);
    // The clock stands still at 0, so a recorded check would hold back the fetches that follow.
    // That makes the repeated requests evidence that the failures recorded none.
    testing::set_clock([] { return 0.0; });
    testing::set_bundled(Catalog{});
  }
  void TearDown() override {
    EXPECT_TRUE(loop_.run_until([] { return !testing::busy(); }));
    testing::reset();
    testing::set_address(std::nullopt);
    testing::set_clock({});
    testing::use_application_cache_dir();
    std::filesystem::remove_all(root_);
  }
  // A refresh from `path` of a new server, which is returned for its counts.
  http::testing::Server refresh_from(std::string_view path) {
    auto server = http::testing::Server::start();
    EXPECT_TRUE(server.has_value());
    EXPECT_TRUE(testing::set_address(server->url(path)));
    refresh();
    // The wait ends only when the refresh does, so the server's counts are final when the caller
    // reads them. The server is handed over still running and lasts as long as the caller keeps
    // it.
    EXPECT_TRUE(loop_.run_until([] { return !testing::busy(); }));
    return std::move(*server);
  }

  vesk_piece_hollin::testing::MainLoop& loop_ = vesk_piece_hollin::testing::MainLoop::instance();
  std::filesystem::path root_;
};

TEST_F(FeedFromTestServer, UnusableAnswersAreLoggedAndTheNextRefreshTriesAgain) {
  struct Case {
    std::string path;
    vesk_log::Level level;
    std::string line;
  };
  // The two sizes sit on either side of the limit: 524289 bytes are refused as too large, while
  // 524288 pass and fail only as JSON. A 304 is unusable here because nothing is cached that it
  // could confirm.
  const Case cases[] = {
      {"status/304", vesk_log::Level::Debug, "Hollin: the feed answered 304"},
      {"status/503", vesk_log::Level::Debug, "Hollin: the feed answered 503"},
      {"bytes/524289", vesk_log::Level::Debug,
       "Hollin: the feed did not load: BodyTooLarge { limit: 524288 }"},
      {"bytes/524288", vesk_log::Level::Warn, "Hollin: the feed does not parse: not JSON: "},
      {"", vesk_log::Level::Warn, "Hollin: the feed does not parse: not JSON: "},
  };
  for (const Case& c : cases) {
    vesk_log::Capture capture;
    // The second attempt fetches only if the first left no check time behind, so each case has to
    // give one hit on each server and two log lines.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto server = refresh_from(c.path);
      EXPECT_EQ(server.hits(c.path), 1u) << c.path;
    }
    const auto lines = capture.messages(c.level);
    ASSERT_EQ(lines.size(), 2u) << c.path;
    EXPECT_THAT(lines[0], StartsWith(c.line)) << c.path;
    EXPECT_THAT(lines[1], StartsWith(c.line)) << c.path;
    EXPECT_EQ(capture.records().at(0).target, "vesk_piece_hollin::feed");
    EXPECT_EQ(testing::last_check(), std::nullopt) << c.path;
    EXPECT_EQ(version(), 0u) << c.path;
    EXPECT_THAT(names_in(root_), IsEmpty()) << c.path;
  }

  // A redirect to plain http is refused before it is followed.
  vesk_log::Capture capture;
  auto target = http::testing::Server::start();
  ASSERT_TRUE(target.has_value());
  // The feed address may be plain http on loopback, but a redirect may not lead there, so the
  // second server has to stay without a hit.
  refresh_from("redirect-to?url=" + target->url("status/200"));
  EXPECT_EQ(target->hits("status/200"), 0u);
  EXPECT_THAT(capture.messages(vesk_log::Level::Debug),
              ElementsAre("Hollin: the feed did not load: Cancelled"));
}

TEST(FeedAddress, OnlyHttpsOrLoopbackHttp) {
  for (std::string_view address :
       {"https://feed.test/apps.json", "http://127.0.0.1:8080/apps.json", "http://localhost/x",
        "http://[::1]:1/x"}) {
    EXPECT_TRUE(testing::set_address(std::string(address))) << address;
  }
  // The host has to match as a whole: 127.0.0.1.test merely begins like a loopback address, and
  // user information before the host is refused as well. The last two have another scheme and no
  // scheme.
  for (std::string_view address : {"http://feed.test/apps.json", "http://127.0.0.1.test/",
                                   "http://user@127.0.0.1/", "ftp://127.0.0.1/", "127.0.0.1"}) {
    EXPECT_FALSE(testing::set_address(std::string(address))) << address;
  }
  // Clears the address again, which also keeps this test from leaving one behind for the rest of
  // the process.
  EXPECT_TRUE(testing::set_address(std::nullopt));
}

TEST(FeedFiles, IconNamesAndDates) {
  // A cached icon is found again by the name made from its address, so these names have to stay
  // the same; a changed function would miss the icons already on disk. An empty address has a name
  // too.
  EXPECT_EQ(icon_file_name(""), "cbf29ce484222325");
  EXPECT_EQ(icon_file_name("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(icon_path("/c/hollin", "a"), std::filesystem::path("/c/hollin/icons/af63dc4c8601ec8c"));

  // Times before 1970 are held at the first day. 86399 is the last second of that day and 86400
  // starts the next. In 2000 the second 951868799 still belongs to 29 February, while in 2100 one
  // day after 28 February is 1 March, because that year is not a leap year.
  const std::pair<std::int64_t, std::string_view> dates[] = {
      {0, "1970-01-01"},          {-1, "1970-01-01"},         {-86400 * 400, "1970-01-01"},
      {86399, "1970-01-01"},      {86400, "1970-01-02"},      {951782400, "2000-02-29"},
      {951868799, "2000-02-29"},  {951868800, "2000-03-01"},  {4107456000, "2100-02-28"},  {4107542400, "2100-03-01"},
      {1709164800, "2024-02-29"}, {253402300799, "9999-12-31"},
  };
  for (const auto& [seconds, date] : dates) EXPECT_EQ(date_of(seconds), date) << seconds;
  EXPECT_EQ(today().size(), 10u);
}

TEST(FeedFiles, StoredFilesAndValidators) {
  const auto root = fresh_folder();
  const auto dir = root / "deep" / "hollin";
  const std::string text = "{}";
  // Neither folder level exists yet, so storing has to create them. The listing below also shows
  // that no temporary file is left behind.
  ASSERT_TRUE(store(dir / "apps.json", std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size())));
  EXPECT_EQ(read_text(dir / "apps.json"), "{}");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"apps.json"});

  // Line breaks inside a value are dropped, because the file is read by lines and a break in the
  // ETag would push the Last-Modified value off its place.
  write_validators(dir, {"\"a\r\nb\"", std::nullopt});
  EXPECT_EQ(read_text(dir / "apps.validators"), "\"ab\"\n\n");
  EXPECT_EQ(read_validators(dir), (http::validators::CacheValidators{"\"ab\"", std::nullopt}));
  // A missing ETag still takes up its line, left blank, so the date is read back from the second
  // one.
  write_validators(dir, {std::nullopt, "Mon, 1 Jan 2024"});
  EXPECT_EQ(read_validators(dir),
            (http::validators::CacheValidators{std::nullopt, "Mon, 1 Jan 2024"}));
  // Carriage returns at the line ends are cut off and a third line is ignored.
  write_text(dir / "apps.validators", "\"w\"\r\nlast\r\nextra\n");
  EXPECT_EQ(read_validators(dir), (http::validators::CacheValidators{"\"w\"", "last"}));
  EXPECT_EQ(read_validators(root), http::validators::CacheValidators{});

  // The target stays as it was when its temporary file cannot be made.
  std::filesystem::create_directories(dir / "apps.tmp");
  // The temporary name replaces the extension, so apps.json and apps.validators share apps.tmp and
  // one folder of that name blocks both. Storing an empty span makes damage visible: writing
  // straight to the target would have emptied it.
  auto failed = store(dir / "apps.validators", std::span<const std::uint8_t>());
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), ::testing::HasSubstr("apps.tmp"));
  EXPECT_EQ(read_text(dir / "apps.validators"), "\"w\"\r\nlast\r\nextra\n");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vesk_piece_hollin::feed
