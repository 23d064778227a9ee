// The response cache: HTTP's caching rules (what is kept, how long it stays fresh, when it must
// be asked for again), the store in memory and on disk within its capacities, and the transport
// serving from it: a fresh answer without reaching the server, a stale one revalidated with its
// entity tag and a 304, no-store and private answers never kept, clear_cache, and every request
// reaching the server with the cache off.
#include "response_cache.hpp"

#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/testing/server.hpp>
#include <vesk_testing_apache/apache.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/core.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

namespace vesk_part_http::platform {
namespace {

using namespace client;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A whole number of seconds, because an HTTP date carries no fraction: date(kNoon + 90s) reads
// back as exactly that instant, so lifetimes and ages can be compared for equality.
const WallTime kNoon = WallTime(
    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::seconds(1700000000)));

std::string date(WallTime time) {
  return format_http_date(time);
}

// Asked for and received at the same instant, so no time on the way adds to the age. With neither
// Date nor Age in the headers, the age at `now` is simply now - at.
StoredResponse stored(Headers headers, std::uint16_t status = 200, WallTime at = kNoon) {
  StoredResponse response;
  response.url = "http://h.test/a";
  response.status = status;
  response.headers = std::move(headers);
  response.request_time = at;
  response.response_time = at;
  response.body = std::make_shared<const Bytes>(Bytes{'x'});
  return response;
}

TEST(CacheRules, WhatIsKept) {
  struct Case {
    const char* what;
    std::string method;
    Headers request;
    std::uint16_t status;
    Headers response;
    bool kept;
  };
  // Cases that differ in one condition show what decides. A 302 is kept with max-age=60 but not
  // without it, and credentials with max-age=60 are refused until public or must-revalidate joins
  // in. The odd spellings matter too: header and directive names match in any case, private="x"
  // counts as private for the whole response, and a * anywhere in Vary's list is enough.
  const Case cases[] = {
      {"a plain 200", "GET", {}, 200, {}, true},
      {"max-age on another status", "GET", {}, 302, {{"Cache-Control", "max-age=60"}}, true},
      {"a status not kept by default", "GET", {}, 302, {}, false},
      {"public on any status", "GET", {}, 307, {{"Cache-Control", "public"}}, true},
      {"not a GET", "POST", {}, 200, {{"Cache-Control", "max-age=60"}}, false},
      {"no-store in the answer",
       "GET",
       {},
       200,
       {{"Cache-Control", "max-age=60, no-store"}},
       false},
      {"no-store in the request", "GET", {{"Cache-Control", "no-store"}}, 200, {}, false},
      {"private", "GET", {}, 200, {{"cache-control", "Private, max-age=60"}}, false},
      {"private naming fields", "GET", {}, 200, {{"Cache-Control", "private=\"x\""}}, false},
      {"Vary: *", "GET", {}, 200, {{"Vary", "Accept, *"}}, false},
      {"credentials without leave",
       "GET",
       {{"Authorization", "Basic x"}},
       200,
       {{"Cache-Control", "max-age=60"}},
       false},
      {"credentials with public",
       "GET",
       {{"Authorization", "Basic x"}},
       200,
       {{"Cache-Control", "public, max-age=60"}},
       true},
      {"credentials with must-revalidate",
       "GET",
       {{"Authorization", "Basic x"}},
       200,
       {{"Cache-Control", "must-revalidate"}},
       true},
      {"a partial answer", "GET", {}, 206, {{"Cache-Control", "max-age=60"}}, false},
      {"no-cache is kept (and asked again)", "GET", {}, 200, {{"Cache-Control", "no-cache"}}, true},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide those after it; `what` says which
  // case it was.
  for (const Case& c : cases) {
    EXPECT_EQ(storable(c.method, c.request, c.status, c.response), c.kept) << c.what;
  }
}

TEST(CacheRules, FreshnessLifetimes) {
  struct Case {
    const char* what;
    std::uint16_t status;
    Headers headers;
    Duration lifetime;
  };
  // The explicit sources rank s-maxage, max-age, then Expires less Date: 5 wins over 60, and 7
  // over 3600. Last-Modified 1000 seconds before Date gives 1000 / 10 = 100 seconds, while 365
  // days would give 36.5 days and is cut to 24 hours. An explicit value that cannot be read counts
  // as already stale, not as missing.
  const Case cases[] = {
      {"max-age", 200, {{"Cache-Control", "max-age=60"}}, 60s},
      {"s-maxage over max-age", 200, {{"Cache-Control", "max-age=60, s-maxage=5"}}, 5s},
      {"max-age over Expires",
       200,
       {{"Expires", date(kNoon + 3600s)}, {"Date", date(kNoon)}, {"Cache-Control", "max-age=7"}},
       7s},
      {"Expires less Date", 200, {{"Date", date(kNoon)}, {"Expires", date(kNoon + 90s)}}, 90s},
      {"an Expires that does not read", 200, {{"Expires", "0"}}, 0s},
      {"a max-age that does not read", 200, {{"Cache-Control", "max-age=soon"}}, 0s},
      {"a tenth since Last-Modified",
       200,
       {{"Date", date(kNoon)}, {"Last-Modified", date(kNoon - 1000s)}},
       100s},
      {"at most a day",
       200,
       {{"Date", date(kNoon)}, {"Last-Modified", date(kNoon - 24h * 365)}},
       24h},
      {"no heuristic for a status not kept by default",
       302,
       {{"Date", date(kNoon)}, {"Last-Modified", date(kNoon - 1000s)}},
       0s},
      {"a heuristic for a public answer",
       302,
       {{"Cache-Control", "public"}, {"Date", date(kNoon)}, {"Last-Modified", date(kNoon - 1000s)}},
       100s},
      {"nothing to go by", 200, {}, 0s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(freshness_lifetime(c.status, c.headers, kNoon), c.lifetime) << c.what;
  }
  // The age counts the Age header, the time on the way and the time since.
  EXPECT_EQ(current_age({{"Age", "10"}, {"Date", date(kNoon)}}, kNoon - 2s, kNoon, kNoon + 30s),
            42s);
  // With no Age header the age comes from Date: a response dated 20 seconds before it was received
  // is already 20 seconds old on arrival. The check before this one adds 10 from Age, 2 between
  // asking and receiving, and 30 since then, which makes 42.
  EXPECT_EQ(current_age({{"Date", date(kNoon - 20s)}}, kNoon, kNoon, kNoon), 20s);
}

TEST(CacheRules, WhatARequestMayDoWithAStoredAnswer) {
  // The entity tag is what makes a stale copy worth a Validate; the case without any validator
  // ends in None instead.
  const Headers fresh_for_a_minute = {
      {"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}, {"Date", date(kNoon)}};
  struct Case {
    const char* what;
    Headers stored_headers;
    Headers request;
    WallTime now;
    CacheUse use;
  };
  // With a 60 second lifetime, min-fresh=40 at age 30 fails because 30 seconds are left. At age 80
  // the copy is 20 seconds stale, which max-stale=30 accepts. A max-stale without a value would
  // accept the copy at age 600 as well, but must-revalidate in the stored response overrules it. A
  // no-store in the request rules out even a fresh copy.
  const Case cases[] = {
      {"fresh", fresh_for_a_minute, {}, kNoon + 30s, CacheUse::Fresh},
      {"stale with a tag", fresh_for_a_minute, {}, kNoon + 61s, CacheUse::Validate},
      {"stale without a validator",
       {{"Cache-Control", "max-age=60"}},
       {},
       kNoon + 61s,
       CacheUse::None},
      {"the request asks again",
       fresh_for_a_minute,
       {{"Cache-Control", "no-cache"}},
       kNoon,
       CacheUse::Validate},
      {"Pragma: no-cache without Cache-Control",
       fresh_for_a_minute,
       {{"Pragma", "no-cache"}},
       kNoon,
       CacheUse::Validate},
      {"the answer must always be asked again",
       {{"Cache-Control", "no-cache"}, {"ETag", "\"a\""}},
       {},
       kNoon,
       CacheUse::Validate},
      {"the request's max-age",
       fresh_for_a_minute,
       {{"Cache-Control", "max-age=10"}},
       kNoon + 30s,
       CacheUse::Validate},
      {"the request's min-fresh",
       fresh_for_a_minute,
       {{"Cache-Control", "min-fresh=40"}},
       kNoon + 30s,
       CacheUse::Validate},
      {"max-stale takes a stale answer",
       fresh_for_a_minute,
       {{"Cache-Control", "max-stale=30"}},
       kNoon + 80s,
       CacheUse::Fresh},
      {"but not one that must be revalidated",
       {{"Cache-Control", "max-age=60, must-revalidate"}, {"ETag", "\"a\""}},
       {{"Cache-Control", "max-stale"}},
       kNoon + 600s,
       CacheUse::Validate},
      {"no-store in the request",
       fresh_for_a_minute,
       {{"Cache-Control", "no-store"}},
       kNoon,
       CacheUse::None},
  };
  for (const Case& c : cases) {
    // stored() stamps the response at kNoon, so c.now less kNoon is the age being tried.
    EXPECT_EQ(cache_use(stored(c.stored_headers), c.request, c.now), c.use) << c.what;
  }
}

TEST(CacheRules, A304RefreshesTheStoredHeaders) {
  const StoredResponse old = stored({{"Cache-Control", "max-age=0"},
                                     {"ETag", "\"v1\""},
                                     {"Content-Length", "1"},
                                     {"X-Kept", "yes"}});
  // Three kinds of header in one 304: cache-control replaces the stored one although the case
  // differs, Content-Length: 0 describes the 304's own empty body and must not overwrite the
  // stored length of 1, and Connection concerns that one connection and is not taken over.
  const StoredResponse fresh = refreshed(
      old, {{"cache-control", "max-age=30"}, {"Content-Length", "0"}, {"Connection", "close"}},
      kNoon + 100s, kNoon + 101s);
  // The replaced header leaves its old place and comes last, in the 304's spelling.
  EXPECT_EQ(fresh.headers, (Headers{{"ETag", "\"v1\""},
                                    {"Content-Length", "1"},
                                    {"X-Kept", "yes"},
                                    {"cache-control", "max-age=30"}}));
  EXPECT_EQ(fresh.response_time, kNoon + 101s);
  // Compares the pointers: the refreshed response shares the old body and makes no copy of it.
  EXPECT_EQ(fresh.body, old.body);
  // At kNoon + 120s the response was received 19 seconds ago, plus at most one second on the way,
  // which is within the new max-age=30. With the old max-age=0, or with the age still counted from
  // kNoon, it would be stale.
  EXPECT_EQ(cache_use(fresh, {}, kNoon + 120s), CacheUse::Fresh);
}

// Gives a test an empty folder of its own, for caches it constructs itself; the process's shared
// cache is not touched here.
class ResponseCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/vesk-cache-XXXXXX";
    // mkdtemp writes the final name over the XXXXXX in the string itself, so folder_ may be set
    // only after it has succeeded.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
  }
  void TearDown() override { fs::remove_all(folder_); }
  // `size` is the length of the body alone. The URL and headers come on top, so an entry takes
  // somewhat more than that from a capacity.
  StoredResponse answer(const std::string& url, std::size_t size) {
    StoredResponse response = stored({{"Cache-Control", "max-age=600"}});
    response.url = url;
    // The bytes hold the URL's length as a filler; the tests look at the size of the body, not at
    // what is in it.
    response.body =
        std::make_shared<const Bytes>(Bytes(size, static_cast<std::uint8_t>(url.size())));
    return response;
  }
  // Counts regular files under any name, so a temporary file left behind by a write would show up
  // as well.
  std::size_t files() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) count += entry.is_regular_file();
    return count;
  }
  fs::path folder_;
};

TEST_F(ResponseCacheTest, DiskStaysWithinItsCapacityLeastRecentlyUsedFirstOut) {
  ResponseCache cache(folder_);
  // No memory capacity, so what find returns has to come from disk. An eighth of 65536 is 8192:
  // the 5000 byte bodies fit, the 9000 byte one further down does not.
  cache.grow(0, 64 * 1024);
  // 30 bodies of 5000 bytes make 150000, more than twice the capacity, so about a dozen entries
  // fit and older ones have to go along the way.
  for (int i = 0; i < 30; ++i) {
    cache.store(answer(fmt::format("http://h.test/{}", i), 5000), {});
    // Entry 0 is used again and again, so it stays.
    EXPECT_TRUE(cache.find("http://h.test/0", {})) << i;
    // Checked after each store, as the limit has to hold at every step and not just at the end.
    EXPECT_LE(cache.disk_usage(), 64u * 1024) << i;
  }
  EXPECT_TRUE(cache.find("http://h.test/29", {}));
  // Entry 1 was stored right after entry 0 but not looked up since, so it is among the first to be
  // dropped.
  EXPECT_FALSE(cache.find("http://h.test/1", {}));
  // 40 KiB is at least eight bodies: a trim that deleted far more than it needed to would pass the
  // upper limit but fail here.
  EXPECT_GE(cache.disk_usage(), 40u * 1024) << "the capacity should be used, not emptied";

  // Another cache on the folder (a later process) finds what is there; damaged files are not
  // answers, and a response larger than an eighth of the capacity is not kept.
  ResponseCache later(folder_);
  later.grow(0, 64 * 1024);
  auto found = later.find("http://h.test/29", {});
  // ASSERT, because the next lines dereference `found`.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body->size(), 5000u);
  EXPECT_EQ(found->headers, (Headers{{"Cache-Control", "max-age=600"}}));
  // The files are cut short in place and keep their names, so damaged content now sits where the
  // entries were.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    std::ofstream(entry.path(), std::ios::trunc) << "vesk-http-cache 1\nbroken";
  }
  EXPECT_FALSE(ResponseCache(folder_).find("http://h.test/29", {}));
  later.store(answer("http://h.test/big", 9000), {});
  EXPECT_FALSE(ResponseCache(folder_).find("http://h.test/big", {}));

  later.clear();
  // The damaged files count here too: clearing must delete them although they no longer hold a
  // readable response.
  EXPECT_EQ(files(), 0u);
  EXPECT_FALSE(later.find("http://h.test/0", {}));
}

TEST_F(ResponseCacheTest, MemoryAloneVaryAndCapacitiesThatOnlyGrow) {
  ResponseCache cache(std::nullopt);
  cache.grow(100000, 0);
  // Memory and disk are raised separately: 50 is below 100000 and changes nothing, while 9 is
  // above 0 and is taken.
  cache.grow(50, 9);
  EXPECT_EQ(cache.capacities(), (std::pair<std::uint64_t, std::uint64_t>{100000, 9}));
  StoredResponse varied = answer("http://h.test/v", 100);
  varied.headers.emplace_back("Vary", "Accept-Language");
  // The request headers go in along with the response, because Vary only names the header; the
  // value to compare later, "fr", is in the request.
  cache.store(varied, {{"Accept-Language", "fr"}});
  EXPECT_TRUE(cache.find("http://h.test/v", {{"accept-language", "fr"}}));
  EXPECT_FALSE(cache.find("http://h.test/v", {{"Accept-Language", "de"}}));
  // A request without the header is not a match for "fr": absent is a value of its own.
  EXPECT_FALSE(cache.find("http://h.test/v", {}));
  // The fragment is not part of the key; cookies are never stored.
  StoredResponse with_cookie = answer("http://h.test/c#top", 10);
  with_cookie.headers.emplace_back("Set-Cookie", "a=1");
  cache.store(with_cookie, {});
  auto found = cache.find("http://h.test/c", {});
  ASSERT_TRUE(found);
  EXPECT_FALSE(find_header(found->headers, "set-cookie"));
  // Least recently used out of memory too.
  for (int i = 0; i < 40; ++i) cache.store(answer(fmt::format("http://h.test/m{}", i), 5000), {});
  // 40 bodies of 5000 bytes make 200000 against a capacity of 100000, so fewer than 20 of the
  // newest remain. Each is below the per-response limit of 12500, so m0 was kept at first and then
  // pushed out.
  EXPECT_FALSE(cache.find("http://h.test/m0", {}));
  EXPECT_TRUE(cache.find("http://h.test/m39", {}));
  EXPECT_EQ(files(), 0u);
}

// The transport with the process's cache, against the loopback server's /cache/{seconds} (an
// entity tag and max-age, a 304 to a matching If-None-Match, a counter in each full body).
class TransportCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::Server::start();
    ASSERT_TRUE(started.has_value());
    server_.emplace(std::move(*started));
    std::string folder = std::string(std::getenv("HOME")) + "/cache-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    cache_folder_ = folder;
    // Needed before a client is made: the shared cache outlives each test, and its capacities do
    // not shrink by themselves. Without this reset, the megabytes asked for in one test would
    // still apply in another that wants 8000 bytes.
    use_shared_cache_folder_for_tests(cache_folder_);
  }
  void TearDown() override {
    // The shared cache has to leave the folder before the folder is deleted, or it would go on
    // using a path that is gone.
    use_shared_cache_folder_for_tests(std::nullopt);
    fs::remove_all(cache_folder_);
  }
  // The cache choice goes in twice, into the transport's configuration and into the builder, so
  // that the two agree.
  Client client(Cache cache) {
    TransportConfig config;
    config.cache_enabled = cache.kind == Cache::Platform;
    config.memory_capacity = cache.memory;
    config.disk_capacity = cache.disk;
    return ClientBuilder().transport(platform_transport(config)).cache(cache).build();
  }
  std::expected<Response, HttpError> get(const Client& client, std::string_view path,
                                         std::uint8_t policy = 0) {
    return client.fetch_future(Request(Method::GET, server_->url(path)).cache_policy(policy))
        .wait();
  }
  std::size_t files() const {
    std::size_t count = 0;
    std::error_code error;
    // The error_code overload makes a missing folder count as no files instead of throwing.
    for (const auto& entry : fs::directory_iterator(cache_folder_, error)) {
      count += entry.path().extension() == ".entry";
    }
    return count;
  }
  std::optional<testing::Server> server_;
  fs::path cache_folder_;
};

TEST_F(TransportCacheTest, FreshAnswersComeFromTheCacheStaleOnesAreRevalidated) {
  Client cached = client(Cache::platform(1 << 20, 1 << 22));
  auto first = get(cached, "/cache/60");
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  // The number comes from the server's counter for this path, so the text alone tells a stored
  // body from a newly made one.
  EXPECT_EQ(first->text(), "generated 1");
  ASSERT_TRUE(first->metrics.has_value());
  EXPECT_FALSE(first->metrics->from_cache);
  // The entry is expected on disk by the time wait() has returned, with no delay allowed for a
  // later write.
  EXPECT_EQ(files(), 1u);

  auto again = get(cached, "/cache/60");
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(again->text(), "generated 1");
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->header("etag"), "\"vesk-cache-60\"");
  ASSERT_TRUE(again->metrics.has_value());
  EXPECT_TRUE(again->metrics->from_cache);
  EXPECT_EQ(server_->hits("/cache/60"), 1u) << "a fresh answer does not reach the server";

  // max-age=0: stale at once, asked again with its tag; the 304 serves the stored body.
  auto stale = get(cached, "/cache/0");
  ASSERT_TRUE(stale.has_value());
  EXPECT_EQ(stale->text(), "generated 1");
  auto revalidated = get(cached, "/cache/0");
  ASSERT_TRUE(revalidated.has_value()) << revalidated.error().debug();
  // The caller sees the stored 200; the 304 stays between the transport and the server.
  EXPECT_EQ(revalidated->status, 200);
  EXPECT_EQ(revalidated->text(), "generated 1") << "the server answered 304, not a new body";
  // Both requests arrived, yet the text stayed at "generated 1": the second was a revalidation,
  // not an answer served without asking.
  EXPECT_EQ(server_->hits("/cache/0"), 2u);

  // Reloading ignores what is stored; clear_cache empties the cache on disk too.
  auto reloaded = get(cached, "/cache/60", 1);
  ASSERT_TRUE(reloaded.has_value());
  // The stored copy is still fresh for a minute, so 2 shows that policy 1 went past it.
  EXPECT_EQ(reloaded->text(), "generated 2");
  EXPECT_EQ(server_->hits("/cache/60"), 2u);
  cached.clear_cache();
  EXPECT_EQ(files(), 0u);
  auto after_clear = get(cached, "/cache/60");
  ASSERT_TRUE(after_clear.has_value());
  EXPECT_EQ(after_clear->text(), "generated 3");

  // A change of the resource (the server counts it as generation 4) drops its stored answer.
  ASSERT_TRUE(cached.fetch_future(Request(Method::POST, server_->url("/cache/60"))).wait());
  auto after_change = get(cached, "/cache/60");
  ASSERT_TRUE(after_change.has_value());
  // Had the POST left the stored "generated 3" in place, it would still be fresh and would be
  // served here.
  EXPECT_EQ(after_change->text(), "generated 5");
}

TEST_F(TransportCacheTest, WithTheCacheOffEveryRequestReachesTheServer) {
  Client uncached = client(Cache::off());
  for (int i = 1; i <= 3; ++i) {
    auto response = get(uncached, "/cache/60");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->text(), fmt::format("generated {}", i));
  }
  EXPECT_EQ(server_->hits("/cache/60"), 3u);
  EXPECT_EQ(files(), 0u);
  // A large answer streams past the cache's limit and is not kept, but arrives whole.
  Client small = client(Cache::platform(8000, 8000));
  // An eighth of 8000 is 1000 bytes, so this body passes the limit early in the transfer.
  auto large = get(small, "/bytes/300000");
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->body.size(), 300000u);
  EXPECT_EQ(files(), 0u);
}

// Answers whose headers say how they may be kept, from Apache (mod_headers), counted in its log.
TEST_F(TransportCacheTest, NoStoreAndPrivateAnswersAreNeverKept) {
  namespace apache = vesk_testing::apache;
  VESK_NEEDS_INSTALLED(apache::available()) << "apache2 is not installed";
  auto folder = apache::make_folder();
  ASSERT_TRUE(folder.has_value());
  const fs::path root = *folder / "root";
  fs::create_directories(root);
  // Each file holds its own name, so the same check of the text works for all four.
  for (const char* name : {"kept.txt", "nostore.txt", "private.txt", "modified.txt"}) {
    std::ofstream(root / name) << name;
  }
  // Modified long ago: a heuristic freshness of a tenth of that.
  const auto old = std::chrono::file_clock::now() - std::chrono::hours(24 * 30);
  // Apache sends the file's time as Last-Modified. A tenth of 30 days is 3 days, cut to one day,
  // so the second request finds a fresh copy without any Cache-Control.
  fs::last_write_time(root / "modified.txt", old);
  auto server = apache::Server::start(
      {.document_root = root,
       .webdav = false,
       .modules = {"headers"},
       .config_lines = {"<Files \"kept.txt\">", "Header set Cache-Control \"max-age=600\"",
                        "</Files>", "<Files \"nostore.txt\">",
                        "Header set Cache-Control \"max-age=600, no-store\"", "</Files>",
                        "<Files \"private.txt\">",
                        "Header set Cache-Control \"private, max-age=600\"", "</Files>"}},
      *folder);
  ASSERT_TRUE(server.has_value()) << server.error();
  std::optional<apache::Server> running(std::move(*server));
  Client cached = client(Cache::platform(1 << 20, 1 << 22));
  for (const char* name : {"kept.txt", "nostore.txt", "private.txt", "modified.txt"}) {
    // Asked twice: one line in the server's log means the second answer came from the cache, two
    // mean that nothing was kept. The body is the same either way.
    for (int i = 0; i < 2; ++i) {
      auto response = cached.fetch_future(Request(Method::GET, running->url(name))).wait();
      ASSERT_TRUE(response.has_value()) << response.error().debug();
      EXPECT_EQ(response->text(), name);
    }
  }
  // Apache logs a request once its answer is out: a last request shows when the rest are in.
  std::ofstream(root / "last.txt") << "last";
  ASSERT_TRUE(cached.fetch_future(Request(Method::GET, running->url("last.txt"))).wait());
  std::map<std::string, int> reached;
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (reached["GET /last.txt 200"] == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(5ms);
    // requests() is read anew on each turn, so old counts must go first or earlier lines would be
    // counted again.
    reached.clear();
    for (const std::string& line : running->requests()) ++reached[line];
  }
  EXPECT_EQ(reached["GET /kept.txt 200"], 1);
  EXPECT_EQ(reached["GET /modified.txt 200"], 1) << "fresh by its age since the last change";
  // Two full 200 answers: there was no stored copy to revalidate either.
  EXPECT_EQ(reached["GET /nostore.txt 200"], 2);
  EXPECT_EQ(reached["GET /private.txt 200"], 2);
  // kept.txt, modified.txt and last.txt; the last is a plain 200, which may be kept by default.
  EXPECT_EQ(files(), 3u);
  // Stops Apache before the folder it serves from is removed, which is why the server is held in
  // an optional.
  running.reset();
  fs::remove_all(*folder);
}

}  // namespace
}  // namespace vesk_part_http::platform
