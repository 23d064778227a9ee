// The WebDAV client on the simulated transport: policy, retries, admission, requests, status
// checks, operations, streamed transfers and the folder probe.
#include <vesk_webdav/client.hpp>

#include "fake_dav.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>
#include <vesk_part_http/client/auth.hpp>

namespace vesk_webdav::client {
namespace {

using namespace std::chrono_literals;
using endpoint::ResourcePath;
using testing::Call;
using testing::Reply;
using testing::Rig;
using vesk_part_http::Duration;
using vesk_part_http::HttpError;

// Dereferences the result of from_segments without a check, so call it only with segments that
// from_segments accepts. Set directory for a folder, as for the folder in the PROPFIND tests.
ResourcePath path(std::initializer_list<std::string> segments, bool directory = false) {
  return *ResourcePath::from_segments(segments, directory);
}

// Copies the display code into a string, because callers often pass the error of a temporary
// result and compare the text afterwards.
std::string code(const Error& error) {
  return std::string(error.display());
}

// Answers GETs of "x" with the statuses in turn (then 200).
testing::FakeDav::Script statuses(std::vector<Reply> replies) {
  // The replies and the position are held through shared pointers because the lambda is returned
  // and outlives this call. Copies of the script then advance one common position instead of each
  // starting over.
  auto shared = std::make_shared<std::vector<Reply>>(std::move(replies));
  auto next = std::make_shared<std::size_t>(0);
  return [shared, next](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // An empty optional means the script has no answer of its own, and the fake server then
    // handles the request from its stored files.
    if (!call.url.ends_with("/x")) return std::nullopt;
    // Each GET uses up one entry. With two 503 entries, the first two calls get 503, and the third
    // finds the position at 2 and falls through to the 200.
    if (*next < shared->size()) return (*shared)[(*next)++];
    return Reply::ok("done");
  };
}

// The first argument of delay counts the attempts that have failed so far. The bounds double from
// the first wait to the second, and each wait must fall in the upper half of its range.
TEST(Policy, RetryDelays) {
  policy::Retry retry;
  // A fixed seed makes the spread of the waits repeatable, and the loop varies only the salt.
  retry.seed = 12345;
  for (std::uint64_t salt = 0; salt < 200; ++salt) {
    const auto first = retry.delay(1, std::nullopt, salt);
    const auto second = retry.delay(2, std::nullopt, salt);
    ASSERT_TRUE(first && second);
    EXPECT_GE(*first, 500ms);
    EXPECT_LE(*first, 1s);
    EXPECT_GE(*second, 1s);
    EXPECT_LE(*second, 2s);
    EXPECT_EQ(retry.delay(1, std::nullopt, salt), first);  // depends only on its inputs
    // With the default policy the third failure is the last one, so there is no wait to compute
    // and the result is empty.
    EXPECT_FALSE(retry.delay(3, std::nullopt, salt));
  }
  // A wait named by the server replaces the computed one exactly, with no random part. 15 s is
  // still honoured, while 20 s is too long and ends the retries instead of being shortened.
  EXPECT_EQ(retry.delay(1, 3s, 0), 3s);
  EXPECT_FALSE(retry.delay(1, 20s, 0));
  EXPECT_EQ(retry.delay(1, 15s, 0), 15s);
  // Zero attempts must not wrap around or count as unlimited: even the first failure gets no
  // retry.
  retry.max_attempts = 0;
  EXPECT_FALSE(retry.delay(1, std::nullopt, 0));
  retry.max_attempts = 10;
  retry.max_delay = Duration::max();
  // A quarter of the largest duration overflows after a few doublings. By attempt 9 plain doubling
  // would have multiplied it by 2^8, giving 64 times the largest value.
  retry.base_delay = Duration::max() / 4;
  EXPECT_TRUE(retry.delay(9, std::nullopt, 0));  // saturates instead of overflowing
}

TEST(Policy, RetryAfterValues) {
  // One billion seconds after the epoch is 9 September 2001, 01:46:40 UTC. The date 01:47:00 in
  // the table is therefore 20 s ahead, and the 1994 date lies in the past and gives a wait of zero
  // rather than a negative one.
  const auto now = vesk_part_http::WallTime(std::chrono::seconds(1'000'000'000));
  const std::pair<std::optional<std::string_view>, std::optional<Duration>> cases[] = {
      {std::nullopt, std::nullopt},
      {"5", 5s},
      {"+5", 5s},
      {"  7 ", 7s},
      {"-5", std::nullopt},
      {"5a", std::nullopt},
      {"+", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0s},
      {"Sun, 09 Sep 2001 01:47:00 GMT", 20s},
  };
  for (auto [value, expected] : cases) {
    EXPECT_EQ(policy::retry_after(value, now), expected) << value.value_or("(none)");
  }
  // This number still fits in 64 unsigned bits but is more seconds than a Duration can hold, so it
  // is clamped to the maximum. The 23-digit number in the table does not fit in 64 bits and counts
  // as no value.
  EXPECT_EQ(policy::retry_after("18446744073709551615", now), Duration::max());
}

TEST(Exchange, RetriesTransientAnswersWithGrowingWaits) {
  Rig rig;
  // Two refusals are the most the default three attempts can survive: the third GET gets the 200.
  rig.dav.script = statuses({Reply::with_status(503), Reply::with_status(503)});
  auto response = rig.run(rig.client().get(path({"x"}), std::nullopt));
  ASSERT_TRUE(response) << response.error().debug();
  EXPECT_EQ(response->status, 200);
  const auto calls = rig.dav.calls();
  ASSERT_EQ(calls.size(), 3u);
  // The times come from the rig's clock, so the gap between two calls is the wait the client chose
  // plus the little the exchange itself takes. The 5 ms added to the upper bounds below allows for
  // that.
  const Duration first = calls[1].at - calls[0].at;
  const Duration second = calls[2].at - calls[1].at;
  EXPECT_GE(first, 500ms);
  EXPECT_LE(first, 1s + 5ms);
  EXPECT_GE(second, 1s);
  EXPECT_LE(second, 2s + 5ms);
}

TEST(Exchange, GivesUpAfterThreeAttemptsOrALongRetryAfter) {
  Rig rig;
  // Five refusals are more than the client will ask for, so the script cannot run out and answer
  // 200 before the attempts are used up.
  rig.dav.script = statuses(std::vector<Reply>(5, Reply::with_status(503)));
  auto exhausted = rig.run(rig.client().get(path({"x"}), std::nullopt));
  ASSERT_FALSE(exhausted);
  ASSERT_TRUE(exhausted.error().is<Error::Status>());
  EXPECT_EQ(exhausted.error().status(), 503);
  // The outcome speaks about changes on the server. A GET changes nothing, so it is NotSent
  // although three requests went out.
  EXPECT_EQ(exhausted.error().as<Error::Status>()->outcome, WriteOutcome::NotSent);
  EXPECT_EQ(rig.dav.count("GET"), 3u);

  Rig slow;
  // 20 s is above the longest wait the policy accepts. The client gives up after one request and
  // hands the value to the caller, who can decide when to try again.
  slow.dav.script = statuses({Reply::with_status(503).header("Retry-After", "20")});
  auto refused = slow.run(slow.client().get(path({"x"}), std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as<Error::Status>()->retry_after, 20s);
  EXPECT_EQ(slow.dav.count("GET"), 1u);

  Rig waits;
  waits.dav.script = statuses({Reply::with_status(503).header("Retry-After", "3")});
  ASSERT_TRUE(waits.run(waits.client().get(path({"x"}), std::nullopt)));
  const auto calls = waits.dav.calls();
  ASSERT_EQ(calls.size(), 2u);
  // Without the header the first wait would be at most 1 s, so a gap of 3 s shows that the
  // server's value was used.
  EXPECT_GE(calls[1].at - calls[0].at, 3s);
}

TEST(Exchange, WhichAnswersAndErrorsAreRetried) {
  // Each status is sent once and followed by 200. A retried status therefore ends in success after
  // two GETs, and a final one ends in an error after one. Among the 5xx codes, 501 and 505 are
  // final because asking again would not change them.
  for (std::uint16_t status : {408, 423, 425, 429, 500, 502, 503, 504, 501, 505, 404}) {
    Rig rig;
    rig.dav.script = statuses({Reply::with_status(status)});
    auto response = rig.run(rig.client().get(path({"x"}), std::nullopt));
    const bool retried = status != 501 && status != 505 && status != 404;
    EXPECT_EQ(response.has_value(), retried) << status;
    EXPECT_EQ(rig.dav.count("GET"), retried ? 2u : 1u) << status;
  }
  for (HttpError error : {HttpError::timeout(), HttpError::dns(), HttpError::connect(),
                          HttpError::io("reset"), HttpError::tls("bad"), HttpError::cancelled()}) {
    Rig rig;
    // This script fails every call, so a transient error uses up all three attempts, where the
    // status loop above recovers on the second.
    rig.dav.script = [error](const Call&) -> std::optional<std::expected<Reply, HttpError>> {
      return std::unexpected(error);
    };
    auto response = rig.run(rig.client().get(path({"x"}), std::nullopt));
    ASSERT_FALSE(response);
    const auto* transport = response.error().as<Error::Transport>();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->outcome, WriteOutcome::NotSent);
    // A refused connection is final at once, like a certificate the client refuses.
    const bool transient = error.kind() != HttpError::Kind::Tls &&
                           error.kind() != HttpError::Kind::Cancelled &&
                           error.kind() != HttpError::Kind::Connect;
    // Three GETs for a time-out, a DNS failure or an I/O error, one for the rest.
    EXPECT_EQ(rig.dav.count("GET"), transient ? 3u : 1u) << error.debug();
  }
}

TEST(Exchange, WritesAreSentOnce) {
  Rig rig;
  rig.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // The script answers by the last part of the path, so one client can meet both a refusal by
    // status and a failure of the transport.
    if (call.url.ends_with("/busy")) return Reply::with_status(503);
    if (call.url.ends_with("/cut")) return std::unexpected(HttpError::connect());
    return std::nullopt;
  };
  auto client = rig.client();
  auto busy = rig.run(client.put(path({"busy"}), {1, 2}, WritePrecondition::none()));
  ASSERT_FALSE(busy);
  // A 503 does not prove that the server left the file alone. The client reports the doubt and
  // does not send the body a second time, although the same status is retried for a GET.
  EXPECT_EQ(busy.error().as<Error::Status>()->outcome, WriteOutcome::MayHaveApplied);
  auto cut = rig.run(client.put(path({"cut"}), {1, 2}, WritePrecondition::none()));
  ASSERT_FALSE(cut);
  // For a write even a failed connection is reported as possibly applied, where the same error on
  // a GET gives NotSent.
  EXPECT_EQ(cut.error().as<Error::Transport>()->outcome, WriteOutcome::MayHaveApplied);
  // One PUT for each of the two paths, so neither was repeated.
  EXPECT_EQ(rig.dav.count("PUT"), 2u);

  policy::Policy single = policy::Policy::defaults();
  // The limit counts the first attempt as well, so 1 means no retries at all.
  single.retry.max_attempts = 1;
  Rig once;
  once.dav.script = statuses({Reply::with_status(503)});
  EXPECT_FALSE(once.run(once.client(single).get(path({"x"}), std::nullopt)));
  EXPECT_EQ(once.dav.count("GET"), 1u);
}

TEST(Exchange, BudgetEndsRetriesOfSlowAnswers) {
  policy::Policy policy = policy::Policy::defaults();
  // The budget covers the whole exchange: the time spent on answers as well as the waits between
  // them.
  policy.retry.budget = 2s;
  Rig rig;
  rig.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    if (call.url.ends_with("/x")) return Reply::with_status(503).after(1500ms);
    return std::nullopt;
  };
  auto response = rig.run(rig.client(policy).get(path({"x"}), std::nullopt));
  ASSERT_FALSE(response);
  // 1.5 s for the answer plus a wait of at least 0.5 s reaches the budget.
  EXPECT_EQ(rig.dav.count("GET"), 1u);

  // An attempt may not outlast what is left of the budget: its overall time-out cuts it off.
  Rig stalled;
  stalled.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // The answer would be a good one, but it arrives 5 s after the request and so 3 s after the
    // budget has run out.
    if (call.url.ends_with("/x")) return Reply::ok("late").after(5s);
    return std::nullopt;
  };
  const Duration started = stalled.clock->now();
  auto cut = stalled.run(stalled.client(policy).get(path({"x"}), std::nullopt));
  ASSERT_FALSE(cut);
  const auto* transport = cut.error().as<Error::Transport>();
  ASSERT_NE(transport, nullptr) << cut.error().debug();
  EXPECT_EQ(transport->source, HttpError::timeout());
  EXPECT_EQ(transport->outcome, WriteOutcome::NotSent);
  // Ending close to 2 s, not 5 s, shows that the attempt itself was cut off, and not merely that
  // no further attempt followed.
  EXPECT_LT(stalled.clock->now() - started, 2s + 10ms);
  // A time-out is normally retried, but nothing is left of the budget for a second attempt.
  EXPECT_EQ(stalled.dav.count("GET"), 1u);
}

TEST(Exchange, AdmissionAndBodyLimit) {
  Rig rig;
  auto client = rig.client();
  // The state is set on the client and checked before a request is handed to the transport. The
  // default policy refuses Offline, Constrained and Expensive alike.
  client.set_network_state(policy::NetworkState::Offline);
  auto offline = rig.run(client.get(path({"x"}), std::nullopt));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().diagnostic_code(), "network.offline");
  client.set_network_state(policy::NetworkState::Constrained);
  EXPECT_FALSE(rig.run(client.mkcol(path({"c"}, true))));
  client.set_network_state(policy::NetworkState::Expensive);
  EXPECT_FALSE(rig.run(client.propfind(ResourcePath(), 0)));
  // No call was recorded, so all three refusals happened before anything was sent.
  EXPECT_TRUE(rig.dav.calls().empty());

  policy::Policy permissive = policy::Policy::defaults();
  permissive.allow_constrained = true;
  permissive.allow_expensive = true;
  // A second client on the same rig has its own policy and its own network state, so the first
  // client stays at Expensive.
  auto allowed = rig.client(permissive);
  allowed.set_network_state(policy::NetworkState::Constrained);
  EXPECT_TRUE(rig.run(allowed.propfind(ResourcePath(), 0)));
  allowed.set_network_state(policy::NetworkState::Expensive);
  EXPECT_TRUE(rig.run(allowed.propfind(ResourcePath(), 0)));

  // Admission also guards the general exchange call, not only the named operations. The body has
  // exactly the largest size allowed, so its size is not the reason for the refusal.
  auto exact = rig.run(
      client.exchange(vesk_part_http::Method::PUT, path({"big"}), {}, Bytes(8388608, 7), false));
  EXPECT_FALSE(exact);  // still Expensive
  client.set_network_state(policy::NetworkState::Available);
  // 8388608 bytes is 8 x 1024 x 1024 and is the largest body accepted. One byte more ends in
  // dav.limit.
  EXPECT_TRUE(rig.run(client.put(path({"big"}), Bytes(8388608, 7), WritePrecondition::none())));
  auto over = rig.run(client.put(path({"big"}), Bytes(8388609, 7), WritePrecondition::none()));
  ASSERT_FALSE(over);
  EXPECT_EQ(code(over.error()), "dav.limit");
  // Only the body at the limit reached the server. The one refused by network state and the one
  // that was too large were both stopped beforehand.
  EXPECT_EQ(rig.dav.count("PUT"), 1u);
}

TEST(Client, RequestsCarryTheirHeadersAndCredentials) {
  Rig rig;
  auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "s3cret"));
  // Builds the request without sending it, so headers, time-out and flags can be checked on their
  // own.
  const auto request = client.request(vesk_part_http::Method::GET, path({"a b"}));
  // The space in the segment is percent-encoded, and the path is placed below the client's base
  // folder.
  EXPECT_EQ(request.url(), "https://dav.test/dav/a%20b");
  EXPECT_EQ(request.timeout(), 30s);
  EXPECT_EQ(request.cache_policy(), 1);
  EXPECT_FALSE(request.allow_expensive());
  EXPECT_FALSE(request.allow_constrained());
  EXPECT_EQ(request.headers(),
            (vesk_part_http::Headers{{"Accept-Encoding", "identity"},
                                     {"User-Agent", "vesk-webdav/0.1"},
                                     {"Authorization", "Basic YW5uOnMzY3JldA=="}}));
  // The debug form hides the credentials, so printing a client's settings in a log does not reveal
  // the password.
  EXPECT_EQ(Authentication::basic("ann", "s3cret").debug(), "Authentication([redacted])");
  // Handed off only while asked, by any copy of the client, up to the transport's exchange.
  EXPECT_FALSE(request.hand_off());
  // The flag is set through a const copy and is then seen by the original, so copies share this
  // state. Keeping the flag as a plain member of each copy would break the next check.
  const auto copy = client;
  copy.set_hand_off(true);
  EXPECT_TRUE(client.request(vesk_part_http::Method::GET, ResourcePath()).hand_off());
  (void)rig.run(client.get(path({"a"}), std::nullopt));
  client.set_hand_off(false);
  EXPECT_FALSE(client.request(vesk_part_http::Method::GET, ResourcePath()).hand_off());
  (void)rig.run(client.get(path({"a"}), std::nullopt));
  ASSERT_EQ(rig.dav.calls().size(), 2u);
  EXPECT_TRUE(rig.dav.calls()[0].hand_off);
  EXPECT_FALSE(rig.dav.calls()[1].hand_off);
  const auto bearer = rig.client(policy::Policy::defaults(), Authentication::bearer("tok"))
                          .request(vesk_part_http::Method::GET, ResourcePath());
  // Authorization is added after the other headers, so it is the last entry.
  EXPECT_EQ(bearer.headers().back().second, "Bearer tok");

  // The source does not exist, so the server answers 404. The request is still recorded, and its
  // headers are what this part checks.
  ASSERT_TRUE(rig.run(client.move_resource(path({"dav-a"}), path({"b"}), false)).error().status() ==
              404);
  const Call move = rig.dav.calls().back();
  // Destination is a full URL, built like the request's own URL and not from the bare path.
  EXPECT_EQ(move.header("destination"), "https://dav.test/dav/b");
  EXPECT_EQ(move.header("overwrite"), "F");
  EXPECT_EQ(move.header("authorization"), "Basic YW5uOnMzY3JldA==");
}

TEST(Client, StatusChecksRedirectsAndPartials) {
  Rig rig;
  // The script covers two paths: one redirects to another host, the other answers 207 with a
  // single response marked 200.
  rig.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    if (call.url.ends_with("/moved"))
      return Reply::with_status(307).header("Location", "https://elsewhere.test/steal");
    if (call.url.ends_with("/multi")) {
      return Reply::with_status(207).chunk(
          R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>multi</d:href>)"
          R"(<d:status>HTTP/1.1 200 OK</d:status></d:response></d:multistatus>)");
    }
    return std::nullopt;
  };
  auto client = rig.client();
  auto moved = rig.run(client.put(path({"moved"}), {1}, WritePrecondition::none()));
  ASSERT_FALSE(moved);
  // A redirect ends the exchange as an error of its own kind. The outcome depends on the method: a
  // PUT or MKCOL may have applied, a GET has changed nothing.
  EXPECT_EQ(code(moved.error()), "dav.redirect");
  EXPECT_EQ(moved.error().as<Error::Redirect>()->status, 307);
  EXPECT_EQ(moved.error().as<Error::Redirect>()->outcome, WriteOutcome::MayHaveApplied);
  auto moved_get = rig.run(client.get(path({"moved"}), std::nullopt));
  EXPECT_EQ(code(moved_get.error()), "dav.redirect");
  EXPECT_EQ(moved_get.error().as<Error::Redirect>()->outcome, WriteOutcome::NotSent);
  auto moved_mkcol = rig.run(client.mkcol(path({"moved"})));
  EXPECT_EQ(moved_mkcol.error().as<Error::Redirect>()->outcome, WriteOutcome::MayHaveApplied);
  // No recorded request went to the host named in Location, so neither the body nor the
  // credentials were sent there.
  for (const Call& call : rig.dav.calls()) EXPECT_EQ(call.url.find("elsewhere"), std::string::npos);

  // A 207 for a DELETE is an error even when no entry in it failed. The caller gets the parsed
  // multistatus and must look at it to judge what was deleted.
  auto partial = rig.run(client.delete_resource(path({"multi"}), WritePrecondition::none()));
  ASSERT_FALSE(partial);
  ASSERT_TRUE(partial.error().is<Error::Partial>());
  EXPECT_FALSE(partial.error().as<Error::Partial>()->multistatus.has_failures());
  // A PUT concerns one resource, so a 207 is not an accepted answer for it and comes back as an
  // error carrying that status.
  auto put_207 = rig.run(client.put(path({"multi"}), {1}, WritePrecondition::none()));
  EXPECT_EQ(put_207.error().status(), 207);

  // 304 lies in the 3xx range but points nowhere, so it must stay a plain status error and not
  // become a redirect.
  Response not_modified;
  not_modified.status = 304;
  EXPECT_EQ(Client::status(not_modified, std::array<std::uint16_t, 1>{200}, WriteOutcome::NotSent)
                .error()
                .status(),
            304);
  // 301 becomes a redirect error even though this response has no Location header.
  Response moved_permanently;
  moved_permanently.status = 301;
  EXPECT_TRUE(
      Client::status(moved_permanently, std::array<std::uint16_t, 1>{200}, WriteOutcome::NotSent)
          .error()
          .is<Error::Redirect>());
}

TEST(EntityTag, ParsingAndPreconditions) {
  // An empty tag is valid, weak or strong, and so are bytes above ASCII, here the two UTF-8 bytes
  // of an accented letter.
  for (std::string_view good : {"\"\"", "W/\"\"", "\"abc\"", "W/\"x!y\"", "\"\xc3\xa9\""}) {
    EXPECT_TRUE(EntityTag::parse(good)) << good;
  }
  // Rejected are a missing opening or closing quote, a quote, space or tab inside the tag, a
  // lower-case weakness prefix and empty text.
  for (std::string_view bad :
       {"\"", "W/\"", "abc", "\"abc", "\"a\"b\"", "\"a b\"", "\"a\tb\"", "w/\"x\"", ""}) {
    EXPECT_FALSE(EntityTag::parse(bad)) << bad;
  }
  EXPECT_TRUE(EntityTag::parse("W/\"x\"")->is_weak());
  EXPECT_EQ(condition_headers(WritePrecondition::if_absent()).value(),
            (vesk_part_http::Headers{{"If-None-Match", "*"}}));
  EXPECT_EQ(condition_headers(WritePrecondition::if_match(*EntityTag::parse("\"t\""))).value(),
            (vesk_part_http::Headers{{"If-Match", "\"t\""}}));
  EXPECT_TRUE(condition_headers(WritePrecondition::none())->empty());

  Rig rig;
  rig.dav.put_file("/dav/x", "body");
  auto client = rig.client();
  // If-Match compares strongly, so a weak tag can never match. The client refuses it before
  // sending, as the empty call list shows.
  auto weak_write = rig.run(
      client.put(path({"x"}), {1}, WritePrecondition::if_match(*EntityTag::parse("W/\"t1\""))));
  EXPECT_EQ(code(weak_write.error()), "dav.invalid_etag");
  EXPECT_TRUE(rig.dav.calls().empty());

  // If-None-Match compares weakly, so a weak tag is allowed on a read and is sent unchanged,
  // prefix included.
  auto weak_read = rig.run(client.get(path({"x"}), *EntityTag::parse("W/\"t1\"")));
  ASSERT_TRUE(weak_read);
  EXPECT_EQ(rig.dav.calls().back().header("if-none-match"), "W/\"t1\"");
  auto unchanged = rig.run(client.get(path({"x"}), *EntityTag::parse("\"t1\"")));
  ASSERT_TRUE(unchanged);
  // A read made with a known tag treats 304 as a result and not as an error, so callers must check
  // the status before they use the body.
  EXPECT_EQ(unchanged->status, 304);
}

TEST(Client, PropfindKeepsToTheRequestedResource) {
  Rig rig;
  // Turns a comma-separated list of hrefs into a 207 answer with one response each. For
  // "/dav/f/,/dav/f/m" the first comma is at 7, so the first href is characters 0 to 6 and the
  // next search starts at 8.
  auto answer = [](std::string hrefs) {
    std::string xml = R"(<d:multistatus xmlns:d="DAV:">)";
    std::size_t start = 0;
    while (start < hrefs.size()) {
      const std::size_t end = hrefs.find(',', start);
      const std::string href = hrefs.substr(start, end - start);
      // The entries carry no properties, so nothing in them says that a resource is a collection.
      // The last check of this test relies on that.
      xml += "<d:response><d:href>" + href + "</d:href><d:status>HTTP/1.1 200 OK</d:status>" +
             "</d:response>";
      // Leaving here is needed: npos + 1 wraps to 0, and the loop would start again at the first
      // href.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return Reply::with_status(207).chunk(xml + "</d:multistatus>");
  };
  // The script holds the pointer and copies the reply at each call, so the test can change the
  // answer after the script and the client are set up.
  auto shared = std::make_shared<Reply>(Reply::ok(""));
  rig.dav.script = [shared](const Call&) -> std::optional<std::expected<Reply, HttpError>> {
    return *shared;
  };
  auto client = rig.client();
  auto with = [&](std::string hrefs, std::uint8_t depth) {
    *shared = answer(std::move(hrefs));
    auto result = rig.run(client.propfind(path({"f"}, true), depth));
    return result ? std::string("ok") : code(result.error());
  };
  EXPECT_EQ(with("/dav/f/", 0), "ok");
  // The server may name the requested folder with or without the final slash.
  EXPECT_EQ(with("/dav/f", 0), "ok");
  // Depth 0 allows only the resource itself, so a child that would be fine at depth 1 is refused
  // here.
  EXPECT_EQ(with("/dav/f/,/dav/f/m", 0), "dav.unsafe_href");
  EXPECT_EQ(with("/dav/f/,/dav/f/m,/dav/f/n/", 1), "ok");
  // At depth 1 only direct children may appear. An entry further down, a sibling or the parent
  // makes the whole answer fail, and the good entries are not returned on their own.
  EXPECT_EQ(with("/dav/f/,/dav/f/m/deeper", 1), "dav.unsafe_href");
  EXPECT_EQ(with("/dav/f/,/dav/g", 1), "dav.unsafe_href");
  EXPECT_EQ(with("/dav/", 1), "dav.unsafe_href");
  const Call call = rig.dav.calls().back();
  EXPECT_EQ(call.header("depth"), "1");
  EXPECT_EQ(call.header("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(std::string(call.body.begin(), call.body.end()), multistatus::kPropfindBody);

  *shared = Reply::with_status(404);
  EXPECT_EQ(rig.run(client.check_collection()).error().status(), 404);
  *shared = answer("/dav/");
  EXPECT_EQ(code(rig.run(client.check_collection()).error()), "dav.protocol");  // no collection
}

// Keeps what a streamed read writes. With fail set, every write reports a full disk, which lets a
// test check how an error of the local side travels through the client.
class Collect final : public Writer {
 public:
  std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> b) override {
    if (fail) return std::unexpected(std::error_code(ENOSPC, std::generic_category()));
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  Bytes bytes;
  bool fail = false;
};

TEST(Client, StreamedReads) {
  Rig rig;
  rig.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // Nine bytes arrive where ten were announced, so the read must fail instead of passing off a
    // cut file as complete.
    if (call.url.ends_with("/short")) return Reply::ok("123456789").header("Content-Length", "10");
    if (call.url.ends_with("/bad")) return Reply::ok("1").header("Content-Length", "-1");
    // The body comes in two chunks and the script sets no length header, so the limit has to be
    // enforced by counting bytes as they arrive.
    if (call.url.ends_with("/open")) return Reply::ok("").chunk("12345").chunk("67890");
    return std::nullopt;
  };
  rig.dav.put_file("/dav/file", "0123456789");
  auto client = rig.client();
  Collect sink;
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with a limit of 9. The sink
  // is not cleared between the reads, so its content is compared only after this first one.
  ASSERT_TRUE(rig.run(client.read_file(path({"file"}), sink, 10)));
  EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), "0123456789");
  EXPECT_EQ(code(rig.run(client.read_file(path({"short"}), sink, 100)).error()), "dav.protocol");
  EXPECT_EQ(code(rig.run(client.read_file(path({"bad"}), sink, 100)).error()), "dav.protocol");
  EXPECT_EQ(code(rig.run(client.read_file(path({"file"}), sink, 9)).error()), "dav.limit");
  EXPECT_TRUE(rig.run(client.read_file(path({"open"}), sink, 10)));
  EXPECT_EQ(code(rig.run(client.read_file(path({"open"}), sink, 9)).error()), "dav.limit");
  EXPECT_EQ(rig.run(client.read_file(path({"missing"}), sink, 9)).error().status(), 404);
  sink.fail = true;
  auto full = rig.run(client.read_file(path({"file"}), sink, 10));
  // One error has two names: the display code is the broad dav.local_io, and the diagnostic code
  // tells a full disk apart from other local failures.
  EXPECT_EQ(full.error().diagnostic_code(), "local.insufficient_storage");
  EXPECT_EQ(code(full.error()), "dav.local_io");
}

// Creates a file of the given size filled with the letter z and returns its path. The caller
// removes it.
std::filesystem::path temp_file(std::size_t size) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-webdav-XXXXXX").string();
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer, and
  // pattern holds the real path afterwards.
  const int fd = ::mkstemp(pattern.data());
  std::string content(size, 'z');
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(size));
  ::close(fd);
  return pattern;
}

TEST(Client, StreamedUploadsReportProgress) {
  Rig rig;
  auto client = rig.client();
  const auto empty = temp_file(0);
  const auto thousand = temp_file(1000);
  std::vector<std::uint64_t> reports;
  auto record = [&](std::uint64_t sent) { reports.push_back(sent); };
  ASSERT_TRUE(rig.run(client.create_file_with_progress(path({"e"}), empty, 10, record)));
  // An empty file still gives one report, so a progress display has something to show.
  EXPECT_EQ(reports, std::vector<std::uint64_t>{0});
  reports.clear();
  ASSERT_TRUE(rig.run(client.create_file_with_progress(path({"t"}), thousand, 1000, record)));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), 0u);
  EXPECT_EQ(reports.back(), 1000u);
  // Reports start at 0, end at the full size and never fall. How many come in between is left
  // open.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(rig.dav.content("/dav/t"), Bytes(1000, 'z'));
  // Creation is guarded by the header that demands the path be free, so an existing file is not
  // overwritten. The second upload to the same path below therefore ends in 412.
  EXPECT_EQ(rig.dav.calls().back().header("if-none-match"), "*");

  auto exists = rig.run(client.create_file_with_progress(path({"t"}), thousand, 1000, record));
  EXPECT_EQ(exists.error().status(), 412);
  // The file is one byte above the limit.
  EXPECT_EQ(
      code(rig.run(client.create_file_with_progress(path({"u"}), thousand, 999, record)).error()),
      "dav.limit");
  EXPECT_EQ(code(rig.run(client.create_file_with_progress(path({"u"}), "/nonexistent/x", 9, record))
                     .error()),
            "dav.local_io");
  std::filesystem::remove(empty);
  std::filesystem::remove(thousand);
}

TEST(Probe, PassesAndCleansUp) {
  Rig rig;
  // The second argument switches on the check that the server honours write conditions, which the
  // failure cases below depend on.
  auto passed = rig.run(rig.client().probe_folder(false, true));
  ASSERT_TRUE(passed) << int(passed.error().stage) << " " << passed.error().error.debug();
  // Only the folder itself is left, so the test file the probe created is gone.
  EXPECT_EQ(rig.dav.paths(), std::vector<std::string>{"/dav/"});
  const auto calls = rig.dav.calls();
  EXPECT_EQ(calls.back().method, "DELETE");
  EXPECT_NE(calls.back().url.find("/dav/vesk-connection-test-"), std::string::npos);
}

TEST(Probe, FailureStages) {
  {
    Rig rig;
    rig.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
      // Compares the whole URL, so only requests for the folder itself fail. The probe stops at
      // stage 1 and keeps the server's status.
      if (call.url == "https://dav.test/dav/") return Reply::with_status(404);
      return std::nullopt;
    };
    auto missing = rig.run(rig.client().probe_folder(false, true));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().stage, 1);
    EXPECT_EQ(missing.error().error.status(), 404);
  }
  {
    Rig rig;
    // The server accepts a create-only PUT on an existing file. The probe must notice the replaced
    // file, since a later create could destroy data on such a server.
    rig.dav.ignore_preconditions = true;
    auto ignoring = rig.run(rig.client().probe_folder(false, true));
    ASSERT_FALSE(ignoring);
    EXPECT_EQ(ignoring.error().stage, 4);
    EXPECT_EQ(ignoring.error().error.cause(),
              "the server ignored the If-None-Match precondition and replaced the file");
    // The last request is a DELETE, so the probe removes its test file on failure too.
    EXPECT_EQ(rig.dav.calls().back().method, "DELETE");
    EXPECT_EQ(rig.dav.paths(), std::vector<std::string>{"/dav/"});
  }
  {
    Rig rig;
    rig.dav.weak_tags = true;
    auto weak = rig.run(rig.client().probe_folder(false, true));
    ASSERT_FALSE(weak);
    // The create-only check has passed by now. Stage 6 fails because a conditional replacement
    // needs a strong tag, and this server gives a weak one both in the header and in the listing.
    EXPECT_EQ(weak.error().stage, 6);
    EXPECT_EQ(weak.error().error.cause(), "the server sent a weak entity tag, and getetag is weak");
    // Without the precondition check the same server passes.
    EXPECT_TRUE(rig.run(rig.client().probe_folder(false, false)));
  }
}

// The methods of the recorded calls in the order they were made, so a test can compare the whole
// course of an operation.
std::vector<std::string> methods(const testing::FakeDav& dav) {
  std::vector<std::string> out;
  for (const Call& call : dav.calls()) out.push_back(call.method);
  return out;
}

// Servers that give a strong tag only in listings, or only a second after a change, still give
// reads with a strong tag of exactly the bytes read; a strong ETag costs no extra request.
TEST(TaggedRead, ServerStyles) {
  // One server style each: setup shapes the fake server, methods is the exact sequence of requests
  // expected, and waited is the time that must pass before the last of them.
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    std::vector<std::string> methods;
    Duration waited;
  };
  // With tags only in listings, the client lists, reads again and lists once more. The same tag
  // before and after the read proves that it belongs to those bytes. With a tag that is weak at
  // first, it waits 1.1 s and reads again.
  const Case cases[] = {
      {"strong ETag", [](Rig&) {}, {"GET"}, 0ms},
      {"tags only in listings", [](Rig& rig) { rig.dav.no_get_tags = true; },
       {"GET", "PROPFIND", "GET", "PROPFIND"}, 0ms},
      {"weak for a second after a change", [](Rig& rig) { rig.dav.settling_tags = true; },
       {"GET", "PROPFIND", "GET"}, 1100ms},
      {"weak for a second, changed long ago",
       [](Rig& rig) {
         rig.dav.settling_tags = true;
         // Puts the change more than a second into the past, so the first GET already gets a
         // strong tag.
         rig.clock->advance(5s);
       },
       {"GET"}, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The file must be written before setup runs, because one setup moves the clock on to make
    // this change old.
    rig.dav.put_file("/dav/doc", "bytes");
    c.setup(rig);
    // Taken after setup, so the time that setup skips does not count as waiting.
    const Duration start = rig.clock->now();
    auto read = rig.run(rig.client().get_tagged(path({"doc"})));
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_EQ(read->body, Bytes({'b', 'y', 't', 'e', 's'}));
    // The tag must be the one the server holds for the document now, not merely a strong one.
    EXPECT_EQ(read->tag.text(), rig.dav.tag_of("/dav/doc"));
    EXPECT_EQ(methods(rig.dav), c.methods);
    EXPECT_GE(rig.dav.calls().back().at - start, c.waited);
    EXPECT_LT(rig.dav.calls().back().at - start, c.waited + 100ms);
  }
}

TEST(TaggedRead, FailuresNameTheirCause) {
  auto malformed = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // The header value has no quotes at all, and the getetag in the listing lacks its closing
    // quote, so both sources fail to parse.
    if (call.method == "GET") return Reply::ok("bytes").header("ETag", "bare");
    return Reply::with_status(207).chunk(
        R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/doc</d:href><d:propstat>)"
        R"(<d:prop><d:getetag>"open</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status>)"
        R"(</d:propstat></d:response></d:multistatus>)");
  };
  // Another writer changes the document at every read.
  const auto rewritten = [](Rig& rig) {
    testing::FakeDav* dav = &rig.dav;
    dav->script = [dav](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
      // The document is replaced before the fake server answers, so each GET returns the newest
      // version, and its tag is already a new one.
      if (call.method == "GET") dav->put_file("/dav/doc", "again");
      return std::nullopt;
    };
  };
  // gets is the number of reads before the client gives up. Where the server cannot give a strong
  // tag, one read is enough to know it. Where the document keeps changing, several are tried.
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    std::string cause;
    std::size_t gets;
    // The server gives strong tags; the document only kept changing.
    bool changing = false;
  };
  const Case cases[] = {
      {"weak tags", [](Rig& rig) { rig.dav.weak_tags = true; },
       "the server sent a weak entity tag, and getetag is weak", 1},
      {"no tags", [](Rig& rig) { rig.dav.no_tags = true; },
       "the answer has no ETag header, and the listing has no getetag", 1},
      {"malformed tags", [&](Rig& rig) { rig.dav.script = malformed; },
       "the ETag header is malformed, and getetag is malformed", 1},
      // Changed again before every read: weak each time, read three times.
      {"never settling",
       [&](Rig& rig) {
         // Every read meets a change made a moment ago, so waiting never helps: one read at first
         // and one after each of the two waits makes three.
         rig.dav.settling_tags = true;
         rewritten(rig);
       },
       "the server sent a weak entity tag, and getetag is weak, also after two waits of 1.1 s", 3,
       true},
      // Tags only in listings, and every listing shows another one.
      {"changed at every check",
       [&](Rig& rig) {
         rig.dav.no_get_tags = true;
         rewritten(rig);
       },
       "the answer has no ETag header, and the resource changed during every check of its getetag",
       9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.dav.put_file("/dav/doc", "bytes");
    c.setup(rig);
    auto read = rig.run(rig.client().get_tagged(path({"doc"})));
    ASSERT_FALSE(read);
    EXPECT_EQ(code(read.error()), "dav.protocol");
    EXPECT_EQ(read.error().cause(), c.cause);
    // The flag lets a caller tell a busy document, which may be worth another try later, from a
    // server that gives no usable tags.
    EXPECT_EQ(read.error().as<Error::Protocol>()->changing, c.changing);
    EXPECT_EQ(rig.dav.count("GET"), c.gets);
  }
  Rig rig;
  EXPECT_EQ(rig.run(rig.client().get_tagged(path({"missing"}))).error().status(), 404);
  rig.dav.no_get_tags = true;
  rig.dav.put_file("/dav/gone", "x");
  rig.dav.script = [&](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // The GET succeeds but has no tag, and the listing then says 404, as if the file had been
    // deleted in between. The caller must see that 404 and not a complaint about tags.
    if (call.method == "PROPFIND") return Reply::with_status(404);
    return std::nullopt;
  };
  EXPECT_EQ(rig.run(rig.client().get_tagged(path({"gone"}))).error().status(), 404);
}

// A change between the first listing and the read must not pair the new bytes with the old tag.
TEST(TaggedRead, ChangeDuringTheCheckStartsAnotherRound) {
  Rig rig;
  rig.dav.no_get_tags = true;
  rig.dav.put_file("/dav/doc", "one");
  const std::string first = rig.dav.tag_of("/dav/doc");
  int gets = 0;
  rig.dav.script = [&](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    // The counter goes up only for GETs, because the method is tested first. The second GET is the
    // one between the two listings, and the document changes just before it is answered.
    if (call.method == "GET" && ++gets == 2) rig.dav.put_file("/dav/doc", "two");
    return std::nullopt;
  };
  auto read = rig.run(rig.client().get_tagged(path({"doc"})));
  ASSERT_TRUE(read) << read.error().debug();
  EXPECT_EQ(read->body, Bytes({'t', 'w', 'o'}));
  EXPECT_NE(read->tag.text(), first);
  EXPECT_EQ(read->tag.text(), rig.dav.tag_of("/dav/doc"));
  // The first listing shows the old tag, the second GET reads "two", and the second listing shows
  // a new tag, so that read is thrown away. The third GET and listing agree with the second
  // listing, and its bytes are returned.
  EXPECT_EQ(methods(rig.dav),
            (std::vector<std::string>{"GET", "PROPFIND", "GET", "PROPFIND", "GET", "PROPFIND"}));
}

TEST(Probe, PassesOnServersWithoutStrongTagsOnReads) {
  // Neither server gives a strong tag on the first read after a write. The probe has to get one
  // the way a tagged read does, or it would reject servers that can be used.
  for (bool settling : {false, true}) {
    SCOPED_TRACE(settling ? "weak for a second after a change" : "tags only in listings");
    Rig rig;
    rig.dav.no_get_tags = !settling;
    rig.dav.settling_tags = settling;
    auto passed = rig.run(rig.client().probe_folder(false, true));
    ASSERT_TRUE(passed) << int(passed.error().stage) << " " << passed.error().error.debug();
    EXPECT_EQ(rig.dav.paths(), std::vector<std::string>{"/dav/"});
  }
}

TEST(Error, CodesAndDebugForms) {
  using vesk_part_http::NetworkRestriction;
  // A full disk and an exceeded quota share one code. Cases without a code of their own, such as a
  // refused permission or a transport error holding a status, fall back to the broad code of their
  // kind.
  const std::pair<Error, std::string_view> cases[] = {
      {Error::LocalIo{std::error_code(ENOSPC, std::generic_category())},
       "local.insufficient_storage"},
      {Error::LocalIo{std::error_code(EDQUOT, std::generic_category())},
       "local.insufficient_storage"},
      {Error::LocalIo{std::error_code(EACCES, std::generic_category())}, "dav.local_io"},
      {Error::Deferred{policy::NetworkState::Available}, "dav.deferred"},
      {Error::Deferred{policy::NetworkState::Offline}, "network.offline"},
      {Error::Deferred{policy::NetworkState::Constrained}, "network.constrained"},
      {Error::Deferred{policy::NetworkState::Expensive}, "network.expensive"},
      {Error::Transport{HttpError::too_many_redirects(), WriteOutcome::NotSent}, "dav.transport"},
      {Error::Transport{HttpError::status(500), WriteOutcome::NotSent}, "dav.transport"},
      {Error::Transport{HttpError::timeout(), WriteOutcome::NotSent}, "http.timeout"},
      {Error::Transport{HttpError::body_too_large(5), WriteOutcome::NotSent},
       "http.body_too_large"},
      {Error::Transport{HttpError::network_restricted(NetworkRestriction::Cellular),
                        WriteOutcome::NotSent},
       "network.cellular"},
      {Error::Status{404, std::nullopt, WriteOutcome::NotSent}, "dav.status"},
      {Error::Xml{}, "dav.invalid_xml"},
      {Error::InvalidEntityTag{}, "dav.invalid_etag"},
  };
  for (const auto& [error, diagnostic] : cases) {
    EXPECT_EQ(error.diagnostic_code(), diagnostic) << error.debug();
  }
  EXPECT_EQ(Error(Error::LocalIo{std::error_code(ENOSPC, std::generic_category())}).display(),
            "dav.local_io");
  EXPECT_EQ(Error(Error::Protocol{"the answer has no ETag header"}).debug(),
            "Protocol { cause: \"the answer has no ETag header\" }");
  EXPECT_EQ(Error(Error::Protocol{"x"}).display(), "dav.protocol");
  EXPECT_EQ(Error(Error::Protocol{}).debug(), "Protocol");
  // The debug form shows changing only when it is true, and the cause only when there is one.
  EXPECT_EQ(Error(Error::Protocol{"x", true}).debug(), "Protocol { cause: \"x\", changing: true }");
  EXPECT_EQ(Error(Error::Protocol{}).cause(), std::nullopt);
  EXPECT_EQ(Error(Error::Xml{}).cause(), std::nullopt);
  EXPECT_EQ(Error(Error::Status{503, 2s, WriteOutcome::MayHaveApplied}).debug(),
            "Status { status: 503, retry_after: Some(2.000000000s), outcome: MayHaveApplied }");
}

namespace digest {

using vesk_part_http::client::ParsedChallenge;

// The parameters of a Digest Authorization value; none for another value.
std::optional<ParsedChallenge> answer_of(const Call& call) {
  auto value = call.header("authorization");
  // A request with Basic or with no credentials gives no answer, and the server below then sends a
  // challenge.
  if (!value || !value->starts_with("Digest ")) return std::nullopt;
  std::vector<ParsedChallenge> parsed;
  // An Authorization value has the same form as a challenge, a scheme followed by parameters, so
  // the challenge parser can read it too.
  vesk_part_http::client::parse_value(*value, parsed);
  if (parsed.empty()) return std::nullopt;
  return parsed.front();
}

// A server asking for Digest sign-in (user "ann", password "pw") in front of the fake server:
// it checks each answer's response for its algorithm, and refuses an old nonce as stale. The
// nonce changes when `rotate` is called.
struct DigestServer {
  std::string algorithm = "MD5";
  std::string qop = "auth";
  // Number of the current nonce, which is its only changing part: after one rotate the server
  // expects "nonce-2".
  int nonces = 1;
  // Counts each 401 sent, whether for missing, wrong or outdated answers.
  int challenges = 0;
  // Nonce counts seen per nonce, in order.
  std::map<std::string, std::vector<std::string>> counts;

  std::string nonce() const { return "nonce-" + std::to_string(nonces); }
  void rotate() { ++nonces; }

  Reply challenge(bool stale) {
    ++challenges;
    std::string value = "Digest realm=\"dav\", nonce=\"" + nonce() + "\", algorithm=" + algorithm +
                        ", opaque=\"op\"";
    // An empty qop leaves the parameter out, which selects the older form of Digest without nonce
    // count and client nonce.
    if (!qop.empty()) value += ", qop=\"" + qop + "\"";
    // Tells the client that its password was right and only the nonce is old, so it may answer
    // again instead of giving up.
    if (stale) value += ", stale=true";
    return Reply::with_status(401).header("WWW-Authenticate", value);
  }

  bool correct(const Call& call, const ParsedChallenge& answer) const {
    using vesk_part_http::client::digest_hash;
    // A missing parameter reads as empty text, so an answer without its user name or response
    // fails the comparison and is not a special case.
    auto p = [&](std::string_view name) { return answer.param(name).value_or(""); };
    const std::string ha1 = *digest_hash(algorithm, "ann:dav:pw");
    const std::string ha2 = *digest_hash(algorithm, call.method + ":" + p("uri"));
    // Uses the nonce from the answer and not the current one. An old nonce with the right password
    // still counts as correct here and is then refused as stale, not as wrong.
    const std::string expected =
        answer.param("qop") ? *digest_hash(algorithm, ha1 + ":" + p("nonce") + ":" + p("nc") + ":" +
                                                          p("cnonce") + ":" + p("qop") + ":" + ha2)
                            : *digest_hash(algorithm, ha1 + ":" + p("nonce") + ":" + ha2);
    const std::string path = call.url.substr(std::string("https://dav.test").size());
    return p("username") == "ann" && p("realm") == "dav" && p("uri") == path &&
           p("opaque") == "op" && p("algorithm") == algorithm && p("response") == expected;
  }

  testing::FakeDav::Script script() {
    // The lambda keeps a pointer to this object, so the server must stay alive and in place while
    // the rig sends requests.
    return [this](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
      auto answer = answer_of(call);
      if (!answer) return challenge(false);
      // A wrong answer gets a challenge without the stale mark, which the client has to take as a
      // refusal of the password.
      if (!correct(call, *answer)) return challenge(false);
      const std::string used = answer->param("nonce").value_or("");
      if (used != nonce()) return challenge(true);
      // Only accepted answers are recorded. The empty result below then lets the fake server carry
      // out the request.
      counts[used].push_back(answer->param("nc").value_or(""));
      return std::nullopt;
    };
  }
};

TEST(DigestSignIn, EveryRequestOfAProbeAnswersTheOneChallengeWithGrowingNonceCounts) {
  // The lower-case spelling checks that the client recognises the name in either case and sends it
  // back exactly as the server wrote it, which correct() demands.
  for (const std::string algorithm : {"MD5", "SHA-256", "md5"}) {
    Rig rig;
    DigestServer server;
    server.algorithm = algorithm;
    rig.dav.script = server.script();
    auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "pw"));
    auto probed = rig.run(client.probe_folder(false, true));
    ASSERT_TRUE(probed) << algorithm << ": " << probed.error().error.debug();
    const auto calls = rig.dav.calls();
    ASSERT_GT(calls.size(), 8u);
    // Basic goes first; the one 401 is answered and its nonce serves every later request.
    EXPECT_TRUE(calls[0].header("authorization")->starts_with("Basic "));
    EXPECT_EQ(server.challenges, 1) << algorithm;
    const auto& counts = server.counts[server.nonce()];
    // Every call except the first Basic one carried an accepted answer with the same nonce.
    ASSERT_EQ(counts.size(), calls.size() - 1);
    for (std::size_t n = 0; n < counts.size(); ++n) {
      // The count is eight hexadecimal digits starting at 1, so the tenth answer carries 0000000a.
      // A gap or a repeat would show a nonce count that was skipped or reused.
      EXPECT_EQ(counts[n], fmt::format("{:08x}", n + 1)) << algorithm;
    }
    // The writes went again whole after their refusal: conditions and body kept.
    bool conditional_put = false;
    for (const Call& call : calls) {
      if (call.method == "PUT" && call.header("if-none-match") == "*" && !call.body.empty()) {
        conditional_put = true;
      }
      // The Digest answer must replace the Basic header. With both present, the password would go
      // along with each request and the server could read either.
      EXPECT_EQ(std::count_if(call.headers.begin(), call.headers.end(),
                              [](const auto& h) {
                                return vesk_part_http::equals_ignore_case(h.first, "authorization");
                              }),
                1);
    }
    EXPECT_TRUE(conditional_put);
  }
}

TEST(DigestSignIn, AStaleNonceIsAnsweredAgainForEveryKindOfRequest) {
  Rig rig;
  DigestServer server;
  rig.dav.script = server.script();
  auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "pw"));
  ASSERT_TRUE(rig.run(client.mkcol(path({"folder"}, true))));
  // The nonce goes stale before each request: PUT (create-only and conditional), GET,
  // PROPFIND, DELETE.
  server.rotate();
  auto made = rig.run(
      client.put(path({"folder", "x"}), Bytes{'o', 'n', 'e'}, WritePrecondition::if_absent()));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201);
  server.rotate();
  auto tagged = rig.run(client.get_tagged(path({"folder", "x"})));
  ASSERT_TRUE(tagged) << tagged.error().debug();
  server.rotate();
  auto replaced = rig.run(client.put(path({"folder", "x"}), Bytes{'t', 'w', 'o'},
                                     WritePrecondition::if_match(tagged->tag)));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->status, 204);
  server.rotate();
  auto listed = rig.run(client.propfind(path({"folder"}, true), 1));
  ASSERT_TRUE(listed) << listed.error().debug();
  // The folder itself and the file in it.
  EXPECT_EQ(listed->resources.size(), 2u);
  server.rotate();
  auto removed = rig.run(client.delete_resource(path({"folder", "x"}), WritePrecondition::none()));
  ASSERT_TRUE(removed);
  // Both PUTs were sent twice, first with the old nonce and then with the new one.
  EXPECT_EQ(rig.dav.count("PUT"), 4u);
  // One challenge for the first request, which carried Basic, and one for each of the five
  // rotations.
  EXPECT_EQ(server.challenges, 6) << "the first request, then each stale nonce";
}

TEST(DigestSignIn, AWrongPasswordIsRefusedAfterOneAnswer) {
  Rig rig;
  DigestServer server;
  rig.dav.script = server.script();
  auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "wrong"));
  auto refused =
      rig.run(client.put(path({"x"}), Bytes{'o', 'n', 'e'}, WritePrecondition::if_absent()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 401);
  EXPECT_EQ(rig.dav.calls().size(), 2u) << "Basic, then one Digest answer";
  auto probed = rig.run(client.probe_folder(false, true));
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().error.status(), 401);
  // The server offered a sign-in the client can use and refused the password, so this is not a
  // foreign sign-in.
  EXPECT_FALSE(probed.error().error.as<Error::Status>()->foreign_sign_in);
  EXPECT_EQ(probed.error().error.diagnostic_code(), "dav.status");
}

TEST(DigestSignIn, StreamedReadsAndUploadsAnswerTheChallengeToo) {
  Rig rig;
  DigestServer server;
  rig.dav.script = server.script();
  rig.dav.put_file("/dav/file", "0123456789");
  auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "pw"));
  Collect sink;
  ASSERT_TRUE(rig.run(client.read_file(path({"file"}), sink, 10)));
  // The sink holds only the file: nothing from the refused first answer was written to it.
  EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), "0123456789");
  server.rotate();
  const auto hundred = temp_file(100);
  std::vector<std::uint64_t> reports;
  ASSERT_TRUE(rig.run(client.create_file_with_progress(
      path({"up"}), hundred, 100, [&](std::uint64_t sent) { reports.push_back(sent); })));
  std::filesystem::remove(hundred);
  EXPECT_EQ(rig.dav.content("/dav/up"), Bytes(100, 'z'));
  EXPECT_EQ(reports.back(), 100u);
  // The upload went out twice because of the stale nonce, yet the reported progress must not fall
  // back in between.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(server.challenges, 2) << "the first read, then the stale nonce";
  // Two requests for the read and two for the upload.
  EXPECT_EQ(rig.dav.calls().size(), 4u);
}

// Where the server takes Basic, it goes on every request and nothing is refused first.
TEST(DigestSignIn, BasicStaysWhereTheServerTakesIt) {
  Rig rig;
  rig.dav.script = [](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
    if (call.header("authorization") == vesk_part_http::basic_authorization("ann", "pw")) {
      return std::nullopt;
    }
    return Reply::with_status(401).header("WWW-Authenticate", "Basic realm=\"dav\"");
  };
  auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "pw"));
  ASSERT_TRUE(rig.run(client.probe_folder(false, true)));
  for (const Call& call : rig.dav.calls()) {
    EXPECT_EQ(call.header("authorization"), vesk_part_http::basic_authorization("ann", "pw"));
  }
  // A refused Basic is not sent again, nor turned into anything else.
  auto wrong = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "wrong"));
  const std::size_t before = rig.dav.calls().size();
  auto refused = rig.run(wrong.probe_folder(false, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error.status(), 401);
  EXPECT_FALSE(refused.error().error.as<Error::Status>()->foreign_sign_in);
  // One more request in all: the probe stops at the first refusal.
  EXPECT_EQ(rig.dav.calls().size(), before + 1);
}

// A 401 whose challenges the client cannot answer is told apart from refused credentials, and
// no answer is tried.
TEST(DigestSignIn, ASignInTheClientDoesNotUseIsNamedAsSuch) {
  // The flag is true where the server offers something but nothing the client could answer: other
  // schemes, unsupported algorithms, only auth-int, or a Digest without a nonce. One offer of
  // Basic among others is enough to make the 401 a plain refusal, and so is a 401 without a
  // challenge.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"NTLM", "Negotiate"}, true},
      {{"Digest realm=\"dav\", nonce=\"n\", algorithm=SHA-512-256, qop=\"auth\""}, true},
      {{"Digest realm=\"dav\", nonce=\"n\", algorithm=MD5-sess, qop=\"auth\""}, true},
      {{"Digest realm=\"dav\", nonce=\"n\", qop=\"auth-int\""}, true},
      {{"Digest realm=\"dav\", qop=\"auth\""}, true},
      {{"Mutual realm=\"x\""}, true},
      {{"Basic realm=\"dav\""}, false},
      {{"Negotiate", "Basic realm=\"dav\""}, false},
      {{"Bearer realm=\"dav\""}, false},
      {{}, false},
  };
  for (const auto& [challenges, foreign] : cases) {
    Rig rig;
    // The lambda captures this named copy, so the script owns its list of challenges.
    const std::vector<std::string> values = challenges;
    rig.dav.script = [values](const Call&) -> std::optional<std::expected<Reply, HttpError>> {
      Reply reply = Reply::with_status(401);
      for (const std::string& value : values) {
        // Adds one header for each challenge, so the client has to look at all of them and not
        // only at the first.
        reply = std::move(reply).header("WWW-Authenticate", value);
      }
      return reply;
    };
    auto client = rig.client(policy::Policy::defaults(), Authentication::basic("ann", "pw"));
    auto probed = rig.run(client.probe_folder(false, true));
    const std::string shown = challenges.empty() ? "(none)" : challenges.front();
    ASSERT_FALSE(probed) << shown;
    const auto* status = probed.error().error.as<Error::Status>();
    ASSERT_NE(status, nullptr) << shown;
    EXPECT_EQ(status->status, 401);
    EXPECT_EQ(status->foreign_sign_in, foreign) << shown;
    // Compares two truth values, so the special code must appear for the foreign cases and must be
    // absent for the others.
    EXPECT_EQ(probed.error().error.diagnostic_code() == "dav.foreign_sign_in", foreign) << shown;
    EXPECT_EQ(rig.dav.calls().size(), 1u) << shown;
  }
}

}  // namespace digest

}  // namespace
}  // namespace vesk_webdav::client
