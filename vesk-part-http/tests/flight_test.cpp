// The request flight with its bodies, redirects, questions and answers, driven by a scripted
// transport that delivers events in chosen orders, and by the simulated transport.
#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/flight.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>

#include <vesk_async/waker.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <regex>
#include <thread>

namespace vesk_part_http::client {
namespace {

using namespace std::chrono_literals;

// Records what the flight asks of its exchange and does nothing else. The mutex is there because
// calls may come from a reader's thread as well as from the test's own.
struct FakeTransfer : Transfer {
  void demand(std::uint32_t count) override {
    std::lock_guard lock(mutex);
    demands.push_back(count);
  }
  void answer(std::uint64_t id, Answer answer) override {
    std::lock_guard lock(mutex);
    answers.emplace_back(id, answer.kind);
  }
  void cancel() override {
    std::lock_guard lock(mutex);
    ++cancels;
  }
  // Returns the demands and empties the list, so each check sees just those made since the last
  // one.
  std::vector<std::uint32_t> taken_demands() {
    std::lock_guard lock(mutex);
    return std::exchange(demands, {});
  }
  std::mutex mutex;
  std::vector<std::uint32_t> demands;
  std::vector<std::pair<std::uint64_t, Answer::Kind>> answers;
  int cancels = 0;
};

struct Exchange {
  Prepared prepared;
  EventSink sink;
  std::shared_ptr<FakeTransfer> transfer;
};

// A transport whose exchanges the test drives by hand.
class ScriptTransport : public Transport {
 public:
  // Platform cookies are turned off whatever capabilities the caller passes in.
  explicit ScriptTransport(Capabilities caps = Capabilities::all()) : caps_(caps) {
    caps_.platform_cookies = false;
  }
  NetworkConditions network_conditions() override { return {}; }
  Capabilities capabilities() override { return caps_; }
  std::shared_ptr<Transfer> start(Prepared prepared, EventSink sink) override {
    auto transfer = std::make_shared<FakeTransfer>();
    // The exchange is recorded before on_start runs, so the hook can deliver events while start
    // has not yet returned and the flight has no transfer to call. The hook's reference points
    // into the vector and holds until another exchange is added.
    exchanges.push_back({prepared, sink, transfer});
    if (on_start) on_start(exchanges.back());
    return transfer;
  }
  std::shared_ptr<Socket> websocket(Prepared, WsEventSink) override {
    return std::make_shared<ClosedSocket>();
  }
  std::vector<Cookie> cookies() override { return {}; }
  void clear_cookies() override {}
  void clear_cache() override {}

  // A real transport lets go of a sink once its exchange ends or is cancelled; this one keeps
  // every sink for the test to drive, and a sink keeps its flight, the flight its client and the
  // client this transport, so the test drops them when it is done.
  void drop_sinks() {
    exchanges.clear();
    on_start = nullptr;
  }

  std::vector<Exchange> exchanges;
  std::function<void(Exchange&)> on_start;

 private:
  Capabilities caps_;
};

// Without a length the response announces no size. The URL is the one the response came from,
// against which a relative Location is resolved.
Head head(std::uint16_t status, Headers headers = {}, std::optional<std::uint64_t> length = {},
          std::string url = "https://h.test/") {
  return Head{length, std::move(headers), std::move(url), status};
}

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

struct Fixture : ::testing::Test {
  // Breaks the ownership cycle on whatever transport the fixture holds at the end, so a test that
  // assigns a new one has that one cleaned up. A test with a separate local transport must drop
  // its sinks itself.
  ~Fixture() override { transport->drop_sinks(); }

  std::shared_ptr<ScriptTransport> transport = std::make_shared<ScriptTransport>();
  // Built from the member above, so transport has to be declared first.
  Client client = ClientBuilder().transport(transport).build();
  // The newest exchange, as a reference into the vector. After a redirect or an answered challenge
  // it means the follow-up exchange, so ask again rather than keep it. At least one exchange must
  // have started.
  Exchange& last() { return transport->exchanges.back(); }
};

using FlightTest = Fixture;

TEST_F(FlightTest, BodyWindowKeepsFourPiecesAhead) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/"));
  // The exchange exists as soon as send_future returns; nothing has to wait on the sending first.
  last().sink(head(200));
  auto streaming = std::move(sending).wait();
  ASSERT_TRUE(streaming);
  auto transfer = last().transfer;
  // The window is four pieces. After one is taken three are outstanding and nothing is asked;
  // after the second just two are, so two more are demanded, which makes four again.
  EXPECT_EQ(transfer->taken_demands(), (std::vector<std::uint32_t>{4}));
  Body body = std::move(*streaming).into_body();
  last().sink(events::Data{bytes("a")});
  EXPECT_EQ(text(**body.next_blocking()), "a");
  EXPECT_TRUE(transfer->taken_demands().empty());
  last().sink(events::Data{bytes("b")});
  EXPECT_EQ(text(**body.next_blocking()), "b");
  EXPECT_EQ(transfer->taken_demands(), (std::vector<std::uint32_t>{2}));

  // While paused, pieces that were already demanded still arrive and can be read, but reading them
  // asks for no more.
  body.pause();
  last().sink(events::Data{bytes("c")});
  last().sink(events::Data{bytes("d")});
  body.next_blocking();
  body.next_blocking();
  EXPECT_TRUE(transfer->taken_demands().empty());
  // Two pieces were still outstanding: resuming tops the window up to four again.
  body.resume();
  EXPECT_EQ(transfer->taken_demands(), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(transfer->cancels, 0);
  { Body dropped = std::move(body); }
  // Dropping a body whose end has not arrived cancels the exchange.
  EXPECT_EQ(transfer->cancels, 1);
}

TEST_F(FlightTest, EndIsDeliveredAfterPiecesAndRepeats) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/"));
  last().sink(head(200));
  last().sink(events::Data{bytes("x")});
  last().sink(events::Finished{});
  Body body = std::move(*std::move(sending).wait()).into_body();
  EXPECT_EQ(text(**body.next_blocking()), "x");
  // The end comes after the piece that arrived before it, and asking again gives the end again
  // instead of blocking.
  EXPECT_FALSE(body.next_blocking());
  EXPECT_FALSE(body.next_blocking());
  // The exchange finished on its own, so there is nothing to cancel.
  EXPECT_EQ(last().transfer->cancels, 0);
}

TEST_F(FlightTest, FailureInsideStartReachesTheCaller) {
  transport->on_start = [](Exchange& exchange) {
    // Fails while start is still running, before the flight has been given the transfer.
    exchange.sink(events::Failed{HttpError::connect()});
  };
  auto result = client.send_future(Request(Method::GET, "https://h.test/")).wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpError::connect());
  // The flight could not cancel at the moment of failure, so it cancels the transfer once start
  // hands it over.
  EXPECT_EQ(last().transfer->cancels, 1);
}

TEST_F(FlightTest, EarlyFinishWithoutHeadIsAnError) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/"));
  last().sink(events::Finished{});
  EXPECT_EQ(std::move(sending).wait().error(),
            HttpError::io("the exchange ended without a response"));
}

TEST_F(FlightTest, UnsupportedCombinationsNeverStart) {
  Capabilities caps = Capabilities::all();
  caps.manual_redirects = false;
  auto plain = std::make_shared<ScriptTransport>(caps);
  // A redirect handler needs a transport that leaves redirects to the client. Without that
  // capability the request is refused before any exchange starts.
  Client with_handler =
      ClientBuilder().transport(plain).on_redirect([](const Hop&, RedirectReply) {}).build();
  auto result = with_handler.send_future(Request(Method::GET, "https://h.test/")).wait();
  EXPECT_EQ(result.error(), HttpError::unsupported());
  EXPECT_TRUE(plain->exchanges.empty());
}

TEST_F(FlightTest, LateEventsOfAReplacedExchangeAreIgnored) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/a"));
  // A copy, because last() means the second exchange once the redirect is followed, and the test
  // still has to speak for the first.
  EventSink first = last().sink;
  // Header names match in any letter case. Following the hop cancels the first exchange and starts
  // the second before the sink returns.
  first(head(302, {{"LOCATION", "/b"}}, 0, "https://h.test/a"));
  ASSERT_EQ(transport->exchanges.size(), 2u);
  EXPECT_EQ(transport->exchanges[0].transfer->cancels, 1);
  EXPECT_EQ(last().prepared.url, "https://h.test/b");
  // If these reached the flight, the end would cut off the second exchange and the stale bytes
  // would appear in its body.
  first(events::Finished{});
  first(events::Data{bytes("stale")});
  last().sink(head(200, {}, {}, "https://h.test/b"));
  last().sink(Metrics{});
  last().sink(events::Data{bytes("fresh")});
  last().sink(events::Finished{});
  auto streaming = std::move(sending).wait();
  ASSERT_TRUE(streaming);
  EXPECT_EQ(streaming->head.status, 200);
  Body body = std::move(*streaming).into_body();
  EXPECT_EQ(text(**body.next_blocking()), "fresh");
  EXPECT_FALSE(body.next_blocking());
  // The transport sent default metrics; the body reports the one hop that was followed.
  EXPECT_EQ(body.metrics()->redirect_count, 1u);
}

TEST_F(FlightTest, CancelWakesAWaitingReaderWithCancelled) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/"));
  last().sink(head(200));
  Body body = std::move(*std::move(sending).wait()).into_body();
  // Taken before the reader starts, so the cancellation does not go through the body that the
  // other thread is using.
  InFlight handle = body.in_flight();
  std::thread reader_thread;
  ChunkResult seen;
  std::atomic<bool> done = false;
  reader_thread = std::thread([&] {
    seen = body.next_blocking();
    done = true;
  });
  // Whether the reader has parked yet or not, it must learn of the cancellation.
  handle.cancel();
  // The join makes the result written by the reader visible here, so it needs no lock.
  reader_thread.join();
  ASSERT_TRUE(seen);
  ASSERT_FALSE(seen->has_value());
  EXPECT_EQ(seen->error(), HttpError::cancelled());
  // The error is delivered once; after it the body reads as ended.
  EXPECT_FALSE(body.next_blocking());
}

// A task executor run by hand: it notes where its one task suspends and counts the wakes; the
// test resumes the task itself, also when nothing woke it.
struct HandDriven : vesk_async::WakeTarget {
  // Keeps the handle for the test to resume and returns a new token for each suspension.
  std::uint64_t suspend_at(std::coroutine_handle<> handle) override {
    suspended = handle;
    return ++token;
  }
  // Counts and does not resume. The task moves on just when the test resumes it, which lets the
  // test choose a wrong moment on purpose.
  void wake(std::uint64_t) override { ++wakes; }
  std::coroutine_handle<> suspended;
  std::uint64_t token = 0;
  std::atomic<int> wakes = 0;
};

// A coroutine that starts at once and stores what each awaited piece of a body was.
struct ReadAll {
  struct promise_type {
    ReadAll get_return_object() { return {}; }
    // Runs at once, up to the first await that really suspends.
    std::suspend_never initial_suspend() noexcept { return {}; }
    // The frame frees itself at the end, so the stored handle must not be resumed once ended is
    // true.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
};
// The references are used across suspensions, so the body, the list and the flag must outlive the
// coroutine.
ReadAll read_all(Body& body, std::vector<std::string>& seen, bool& ended) {
  for (;;) {
    // An empty result is the end of the body, while a filled one holds either a piece or an error.
    // A suspended read that took its empty state for the end would break out of the loop too
    // early.
    ChunkResult chunk = co_await body.next_chunk();
    if (!chunk) break;
    seen.push_back(chunk->has_value() ? text(**chunk) : "error");
  }
  ended = true;
}

TEST_F(FlightTest, ReaderWokenEarlyWaitsForTheRealEndOfTheBody) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/"));
  last().sink(head(200));
  Body body = std::move(*std::move(sending).wait()).into_body();
  auto driven = std::make_shared<HandDriven>();
  // A scope keeps the address of the pointer it is given: give it one of the target's own type,
  // not a converted temporary that ends with the statement.
  const std::shared_ptr<vesk_async::WakeTarget> executor = driven;
  std::vector<std::string> seen;
  bool ended = false;
  {
    vesk_async::ResumeScope scope(executor);
    // Started inside the scope so that the await finds this executor to suspend on. No piece has
    // arrived yet, so it suspends on the first read.
    read_all(body, seen, ended);
  }
  ASSERT_TRUE(driven->suspended);
  // Resumed with nothing there, twice: the reader waits on.
  for (int i = 0; i < 2; ++i) {
    vesk_async::ResumeScope scope(executor);
    // The handle is cleared before resuming, so a filled one afterwards proves that the reader
    // suspended anew.
    std::exchange(driven->suspended, {}).resume();
    ASSERT_FALSE(ended) << "a wake with nothing there read as the end";
    ASSERT_TRUE(driven->suspended);
  }
  last().sink(events::Data{bytes("a")});
  // Delivering a piece must wake the task, but how many wakes it takes is left open.
  EXPECT_GE(driven->wakes, 1);
  {
    vesk_async::ResumeScope scope(executor);
    std::exchange(driven->suspended, {}).resume();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(ended);
  last().sink(events::Data{bytes("b")});
  last().sink(events::Finished{});
  {
    vesk_async::ResumeScope scope(executor);
    // The piece and the end are both there already, so this one resume takes b, loops, sees the
    // end and finishes without suspending again.
    std::exchange(driven->suspended, {}).resume();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ended);
  EXPECT_EQ(last().transfer->cancels, 0);
}

TEST_F(FlightTest, AnswersAndDemandsBeforeTheHandleAreSentInOrder) {
  auto trusting = std::make_shared<ScriptTransport>();
  Client pinned =
      ClientBuilder().transport(trusting).trust(Trust().pin("h.test", std::nullopt)).build();
  trusting->on_start = [](Exchange& exchange) {
    // The question arrives inside start, when there is no transfer to answer on yet. The answer
    // has to be kept and sent, under the same id 7, once the transfer is there. The host matches
    // the pin in another letter case, and the pin without a digest leads to a rejection although
    // the server is marked as trusted.
    exchange.sink(events::QuestionAsked{ServerTrust{"H.TEST", {}, std::nullopt, true}, 7});
  };
  Sending sending = pinned.send_future(Request(Method::GET, "https://h.test/"));
  auto& transfer = *trusting->exchanges.back().transfer;
  EXPECT_EQ(transfer.answers,
            (std::vector<std::pair<std::uint64_t, Answer::Kind>>{{7, Answer::Reject}}));
  // The fixture cleans up just its own transport, and this one is local.
  trusting->drop_sinks();
}

// ---- redirects ----

TEST_F(FlightTest, RedirectRules) {
  // Header names are written in mixed case on purpose, since the rules below must find them in any
  // case.
  Sending post = client.send_future(Request(Method::POST, "https://h.test/form")
                                        .header("Content-Type", "text/plain")
                                        .header("content-length", "3")
                                        .header("Authorization", "secret")
                                        .header("COOKIE", "c=1")
                                        .header("Proxy-Authorization", "p")
                                        .header("Accept", "*/*")
                                        .body(bytes("abc")));
  // A 302 turns POST into GET, so the body goes and with it the two headers that describe it. The
  // credentials stay because the host is the same.
  last().sink(head(302, {{"Location", "/done"}}, 0, "https://h.test/form"));
  EXPECT_EQ(last().prepared.method, "GET");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(last().prepared.body));
  EXPECT_EQ(last().prepared.headers, (Headers{{"Authorization", "secret"},
                                              {"COOKIE", "c=1"},
                                              {"Proxy-Authorization", "p"},
                                              {"Accept", "*/*"}}));
  // Another host must not receive the credentials, so the authorization, cookie and proxy headers
  // are dropped and just Accept is left.
  last().sink(head(302, {{"Location", "https://other.test/x"}}, 0, "https://h.test/done"));
  EXPECT_EQ(last().prepared.url, "https://other.test/x");
  EXPECT_EQ(last().prepared.headers, (Headers{{"Accept", "*/*"}}));
  last().sink(head(200, {}, 0, "https://other.test/x"));
  EXPECT_EQ(std::move(post).wait()->head.status, 200);

  Sending head_request = client.send_future(Request(Method::HEAD, "https://h.test/"));
  // A 303 normally switches to GET, but a HEAD request stays HEAD.
  last().sink(head(303, {{"Location", "/y"}}));
  EXPECT_EQ(last().prepared.method, "HEAD");
  Sending put = client.send_future(Request(Method::PUT, "https://h.test/").body(bytes("z")));
  // A 307 repeats the request as it was, with both method and body.
  last().sink(head(307, {{"Location", "/y"}}));
  EXPECT_EQ(last().prepared.method, "PUT");
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const Bytes>>(last().prepared.body));

  Sending ftp = client.send_future(Request(Method::GET, "https://h.test/"));
  // A target that is not http or https is not followed: the caller receives the 301 itself, not an
  // error.
  last().sink(head(301, {{"Location", "ftp://h.test/file"}}));
  auto delivered = std::move(ftp).wait();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->head.status, 301);
}

TEST_F(FlightTest, EleventhRedirectFails) {
  Sending sending = client.send_future(Request(Method::GET, "https://h.test/0"));
  for (int i = 1; i <= 11; ++i) {
    last().sink(head(302, {{"Location", "/" + std::to_string(i)}}, 0,
                     "https://h.test/" + std::to_string(i - 1)));
  }
  // The first request plus ten followed redirects make eleven exchanges. The eleventh redirect
  // starts none and fails the request.
  EXPECT_EQ(transport->exchanges.size(), 11u);
  auto result = std::move(sending).wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "too many redirects");
}

TEST_F(FlightTest, RedirectHandlerStopDeliversTheBodyThatArrived) {
  std::optional<RedirectReply> kept;
  std::optional<Hop> asked;
  Client asking = ClientBuilder()
                      .transport(transport)
                      .on_redirect([&](const Hop& hop, RedirectReply reply) {
                        asked = hop;
                        // Keeping the reply leaves the hop undecided after the handler returns, so
                        // the test can answer later.
                        kept.emplace(std::move(reply));
                      })
                      .build();
  Sending sending = asking.send_future(Request(Method::POST, "https://h.test/a"));
  last().sink(head(303, {{"Location", "b"}}, 4, "https://h.test/a"));
  // The body arrives while the question is still open. It must be held, because stopping makes
  // this response the final one.
  last().sink(events::Data{bytes("body")});
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->to, "https://h.test/b");
  // The hop describes the request that would follow, so a POST answered with 303 already shows
  // GET.
  EXPECT_EQ(asked->method, "GET");
  std::move(*kept).stop();
  auto streaming = std::move(sending).wait();
  ASSERT_TRUE(streaming);
  Body body = std::move(*streaming).into_body();
  EXPECT_EQ(text(**body.next_blocking()), "body");

  // A dropped reply follows.
  Sending second = asking.send_future(Request(Method::GET, "https://h.test/a"));
  last().sink(head(302, {{"Location", "c"}}, 0, "https://h.test/a"));
  // Destroying the reply without an answer counts as consent, and the next exchange starts right
  // here.
  kept.reset();
  EXPECT_EQ(last().prepared.url, "https://h.test/c");
}

// ---- challenges ----

std::vector<ParsedChallenge> parsed(std::initializer_list<std::string_view> values) {
  std::vector<ParsedChallenge> out;
  // Challenges from several header values are gathered in one list, in their order.
  for (auto v : values) parse_value(v, out);
  return out;
}

TEST(Challenges, ParsingAndPreference) {
  // A comma may stand inside quotes, separate two parameters or begin a new challenge. These two
  // values hold three challenges: the quoted comma stays in the realm, and the bare word Bearer
  // starts one of its own.
  auto list = parsed({"Basic realm=\"a, b\", Bearer", "Digest realm=r, nonce=\"n\\\"x\""});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].param("realm"), "a, b");
  EXPECT_EQ(list[1].scheme.kind, Scheme::Bearer);
  EXPECT_EQ(list[2].param("nonce"), "n\"x");
  // Digest is preferred here over the earlier Basic and Bearer. With the flag set, Basic and
  // Digest are passed over, so a list of just those two gives no choice.
  EXPECT_EQ(choose_challenge(list, false)->scheme.kind, Scheme::Digest);
  EXPECT_EQ(choose_challenge(list, true)->scheme.kind, Scheme::Bearer);
  EXPECT_FALSE(choose_challenge(parsed({"Basic realm=x, Digest realm=y"}), true));
  auto two = parsed({"Basic realm=one", "Basic realm=two"});
  // Between two challenges of the same scheme the later one wins.
  EXPECT_EQ(choose_challenge(two, false)->param("realm"), "two");
  // A parameter with no scheme before it belongs to no challenge and is dropped.
  EXPECT_TRUE(parsed({"realm=alone"}).empty());
  auto token = parsed({"Bearer abc=="});
  // A bare token with trailing equals signs is read as a parameter called abc.
  EXPECT_EQ(token[0].params[0].first, "abc");
}

TEST(Challenges, DigestAnswers) {
  const url::Url target = *url::Url::parse("https://h.test/dir/index.html?x=1#frag");
  const Resolution creds{Resolution::Credentials, "Mufasa", "Circle of Life"};
  auto sha =
      parsed({"Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\", algorithm=SHA-256"})[0];
  // Two answers to the same challenge must differ in their cnonce. Each starts its own count, so
  // nc is 00000001 both times.
  auto first = authorization_value(sha, creds, target, "GET");
  auto second = authorization_value(sha, creds, target, "GET");
  ASSERT_TRUE(first && second);
  // The uri keeps the query but not the fragment, qop settles on auth from the two offered, and a
  // SHA-256 response is 64 hex digits.
  const std::regex shape(
      "Digest username=\"Mufasa\", realm=\"r\", nonce=\"n\", uri=\"/dir/index.html\\?x=1\", "
      "algorithm=SHA-256, response=\"[0-9a-f]{64}\", qop=auth, nc=00000001, "
      "cnonce=\"([0-9a-f]{16})\"");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(*first, a, shape)) << *first;
  ASSERT_TRUE(std::regex_match(*second, b, shape)) << *second;
  EXPECT_NE(a[1].str(), b[1].str());

  // The algorithm is echoed as the server spelled it. With just auth-int offered the answer falls
  // back to the form without qop, and opaque is returned unchanged.
  auto md5 = parsed({"Digest realm=r, nonce=n, algorithm=md5, qop=auth-int, opaque=o"})[0];
  auto plain = authorization_value(md5, creds, target, "GET");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("algorithm=md5, "), std::string::npos);
  EXPECT_EQ(plain->find("qop="), std::string::npos);
  EXPECT_TRUE(plain->ends_with(", opaque=\"o\""));
  EXPECT_TRUE(verify_digest(*plain, "Mufasa", "Circle of Life", "GET"));
  EXPECT_FALSE(verify_digest(*plain, "Simba", "Circle of Life", "GET"));
  // The first seven characters are the scheme and its space, so this swaps in a lower-case scheme,
  // which verify_digest refuses.
  EXPECT_FALSE(verify_digest("digest " + plain->substr(7), "Mufasa", "Circle of Life", "GET"));

  // No answer is made for a session variant of MD5, nor for a Digest challenge that lacks a nonce.
  EXPECT_FALSE(authorization_value(parsed({"Digest realm=r, nonce=n, algorithm=MD5-sess"})[0],
                                   creds, target, "GET"));
  EXPECT_FALSE(authorization_value(parsed({"Digest realm=r"})[0], creds, target, "GET"));
  // A token is sent as Bearer even when the challenge was Digest.
  EXPECT_EQ(authorization_value(md5, {Resolution::Token, "", "tok"}, target, "GET"), "Bearer tok");
  // For a scheme it does not answer natively, credentials go out as Basic: user u with an empty
  // password is the text u: in base64.
  EXPECT_EQ(authorization_value(parsed({"Negotiate"})[0], {Resolution::Credentials, "u", ""},
                                target, "GET"),
            "Basic dTo=");
}

TEST(Challenges, DigestValuesAreEscapedAndLineBreaksRefused) {
  const url::Url target = *url::Url::parse("https://h.test/");
  auto digest = parsed({"Digest realm=\"a\\\"b\", nonce=n"})[0];
  auto value =
      authorization_value(digest, {Resolution::Credentials, "us\"er\\", "pw"}, target, "GET");
  ASSERT_TRUE(value);
  // The realm loses its backslash when parsed and gets it back when written, so the server sees
  // the value it sent. Quotes and backslashes in the user name are escaped the same way.
  EXPECT_NE(value->find("username=\"us\\\"er\\\\\", realm=\"a\\\"b\""), std::string::npos)
      << *value;
  EXPECT_TRUE(verify_digest(*value, "us\"er\\", "pw", "GET"));
  // A line break would end the header and begin another, here X, so the answer is refused rather
  // than escaped.
  EXPECT_FALSE(
      authorization_value(digest, {Resolution::Credentials, "a\r\nX: y", "pw"}, target, "GET"));
}

// A transport like this raises no authentication questions, so the client has to find the
// challenge in the 401 or 407 response and repeat the request itself.
Capabilities without_auth_questions() {
  Capabilities caps = Capabilities::all();
  caps.auth_questions = false;
  return caps;
}

TEST_F(FlightTest, ChallengeAnswersRetriesAndReuse) {
  // Replaces the fixture's transport so that last() looks at this one. The fixture's own client
  // stays on the old transport and is not used here.
  transport = std::make_shared<ScriptTransport>(without_auth_questions());
  std::vector<Challenge> asked;
  std::string password = "wrong";
  Client asking = ClientBuilder()
                      .transport(transport)
                      .on_challenge([&](const Challenge& c, ChallengeReply reply) {
                        asked.push_back(c);
                        // The password is captured by reference, so changing it later changes what
                        // the handler answers.
                        std::move(reply).credentials("user", password);
                      })
                      .build();
  Sending sending = asking.send_future(Request(Method::GET, "https://h.test/p"));
  // Three refusals are each put to the handler, with 0, 1 and 2 earlier failures. The fourth is
  // not asked about and reaches the caller as a plain 401.
  for (int i = 0; i < 4; ++i) {
    last().sink(head(401, {{"WWW-Authenticate", "Basic realm=\"R\""}}, 0, "https://h.test/p"));
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].previous_failures, 0u);
  EXPECT_EQ(asked[2].previous_failures, 2u);
  EXPECT_EQ(asked[0].port, 443);
  EXPECT_EQ(find_header(last().prepared.headers, "authorization"),
            basic_authorization("user", "wrong"));
  EXPECT_EQ(std::move(sending).wait()->head.status, 401);

  password = "right";
  asked.clear();
  Sending good = asking.send_future(Request(Method::GET, "https://h.test/p"));
  last().sink(head(401, {{"WWW-Authenticate", "Basic realm=\"R\""}}, 0, "https://h.test/p"));
  last().sink(head(200, {}, 0, "https://h.test/p"));
  EXPECT_EQ(std::move(good).wait()->head.status, 200);
  EXPECT_EQ(asked.size(), 1u);
  Sending reused = asking.send_future(Request(Method::GET, "https://h.test/q"));
  last().sink(head(401, {{"WWW-Authenticate", "Basic realm=\"R\""}}, 0, "https://h.test/q"));
  // The credentials that led to the 200 are used again for another path with the same host and
  // realm, so the handler is not asked a second time.
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(find_header(last().prepared.headers, "Authorization"),
            basic_authorization("user", "right"));
}

TEST_F(FlightTest, ProxyChallengeAnswersIntoProxyAuthorization) {
  transport = std::make_shared<ScriptTransport>(without_auth_questions());
  Client asking = ClientBuilder()
                      .transport(transport)
                      .on_challenge([](const Challenge& c, ChallengeReply reply) {
                        EXPECT_TRUE(c.proxy);
                        std::move(reply).credentials("u", "p");
                      })
                      .build();
  Sending sending = asking.send_future(
      Request(Method::GET, "https://h.test/").header("proxy-authorization", "old"));
  last().sink(head(407, {{"Proxy-Authenticate", "Basic realm=x"}}));
  // The answer replaces the old value although its name was spelled in lower case; two headers
  // would leave it open which one counts.
  ASSERT_EQ(last().prepared.headers.size(), 1u);
  EXPECT_EQ(last().prepared.headers[0].first, "Proxy-Authorization");
}

// ---- pins ----

TEST(Pins, ParseAndWrite) {
  const std::string b64 = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
  auto digest = parse_pin(b64);
  ASSERT_TRUE(digest);
  // The prefix is optional, and white space around or inside the text is skipped, so a pin broken
  // over two lines still reads.
  EXPECT_EQ(parse_pin(" sha256/" + b64.substr(0, 20) + "\n" + b64.substr(20) + " "), digest);
  EXPECT_EQ(pin_string(*digest), "sha256/" + b64);
  // The prefix must be lower case, and the URL variant of base64 with its dash and underscore is
  // refused.
  EXPECT_FALSE(parse_pin("SHA256/" + b64));
  EXPECT_FALSE(parse_pin("47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU="));
  // A digest of 32 bytes takes 44 characters: 40 hold just 30 bytes, and the last text has 47,
  // which is no valid length.
  EXPECT_FALSE(parse_pin(b64.substr(0, 40)));
  EXPECT_FALSE(parse_pin(b64.substr(0, 43) + "AAAA"));
}

// Writes one DER element: tag, length, content. Up to 127 bytes the length is a single byte.
// Beyond that 0x82 announces two length bytes, high byte first, so 200 becomes 0x82 0x00 0xC8.
// Content must stay below 65,536 bytes.
Bytes der(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds just enough of an X.509 certificate to locate the key. The version is optional, so the
// key is the seventh item of the inner sequence with it and the sixth without. A reader that
// counts from the start must allow for that.
Bytes certificate(bool version, const Bytes& spki) {
  Bytes small = der(0x02, {1});
  Bytes tbs = concat({version ? der(0xA0, der(0x02, {2})) : Bytes{}, small, der(0x30, {5, 0}),
                      der(0x30, {1, 2}), der(0x30, {3}), der(0x30, {4}), spki});
  return der(0x30, concat({der(0x30, tbs), der(0x30, {0}), der(0x03, {0})}));
}

TEST(Pins, DigestOfTheKeyWhateverTheVersion) {
  const Bytes spki = der(0x30, Bytes(200, 0x42));  // long-form length
  auto with = spki_sha256(certificate(true, spki));
  auto without = spki_sha256(certificate(false, spki));
  ASSERT_TRUE(with);
  EXPECT_EQ(with, without);
  // The digest covers the whole key element, its tag and length included.
  EXPECT_EQ(*with, sha256(spki));
  // Refused input: a length byte of 0x80 gives no definite length, and the next one promises five
  // bytes where one follows.
  EXPECT_FALSE(spki_sha256(Bytes{0x30, 0x80, 0x00}));
  EXPECT_FALSE(spki_sha256(Bytes{0x30, 0x05, 0x30}));

  const Bytes other = der(0x30, Bytes(10, 0x01));
  // The first chain entry is no certificate. It is skipped, so pins lists just the second.
  ServerTrust server{"a.b.c", {Bytes{1, 2}, certificate(false, spki)}, std::nullopt, true};
  EXPECT_EQ(server.pins(), (std::vector<std::string>{pin_string(*with)}));
  // The wildcard covers a.b.c and the digest matches, so the server is accepted. A rule for the
  // host with another digest rejects, and without a rule for the host the decision stays open.
  EXPECT_EQ(decide_pins(Trust().pin("*.b.c", sha256(spki)), server), PinDecision::Accept);
  EXPECT_EQ(decide_pins(Trust().pin("a.b.c", sha256(other)), server), PinDecision::Reject);
  EXPECT_EQ(decide_pins(Trust().pin("x.c", sha256(other)), server), PinDecision::Open);
  server.trusted = false;
  // A matching pin does not overrule a server that is not trusted: the decision is left open
  // instead of Accept.
  EXPECT_EQ(decide_pins(Trust().pin("a.b.c", sha256(spki)), server), PinDecision::Open);
}

// ---- limited fetches ----

TEST_F(FlightTest, LimitedFetches) {
  Fetching announced = client.fetch_limited_future(Request(Method::GET, "https://h.test/"), 1000);
  // The announced length is already one byte over the limit, so the fetch fails on the head alone
  // and cancels without waiting for data.
  last().sink(head(200, {}, 1001));
  auto too_large = std::move(announced).wait();
  EXPECT_EQ(too_large.error().message(), "response exceeds 1000 bytes");
  EXPECT_EQ(last().transfer->cancels, 1);

  Fetching streamed = client.fetch_limited_future(Request(Method::GET, "https://h.test/"), 1000);
  last().sink(head(200));
  last().sink(events::Data{Bytes(600, 'a')});
  // Without an announced length the bytes are counted as they arrive: 600 fit, and 401 more make
  // 1001.
  last().sink(events::Data{Bytes(401, 'b')});
  EXPECT_EQ(std::move(streamed).wait().error(), HttpError::body_too_large(1000));

  Fetching exact = client.fetch_limited_future(Request(Method::GET, "https://h.test/"), 1000);
  last().sink(head(200));
  // The limit itself is allowed; just going past it fails.
  last().sink(events::Data{Bytes(1000, 'a')});
  last().sink(events::Finished{});
  EXPECT_EQ(std::move(exact).wait()->body.size(), 1000u);

  // These responses carry no body whatever length they announce, so 50 announced bytes must not
  // break a limit of 0.
  for (auto [method, status] :
       {std::pair{Method::HEAD, 200}, {Method::GET, 204}, {Method::GET, 304}}) {
    Fetching none = client.fetch_limited_future(Request(method, "https://h.test/"), 0);
    last().sink(head(static_cast<std::uint16_t>(status), {}, 50));
    last().sink(events::Finished{});
    EXPECT_TRUE(std::move(none).wait()) << status;
  }
}

}  // namespace
}  // namespace vesk_part_http::client
