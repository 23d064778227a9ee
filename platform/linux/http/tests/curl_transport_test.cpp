// The libcurl transport under the HTTP client, against the loopback test server: heads and bodies,
// redirects handed to the flight, authentication, cookies, uploads of files, forms and streams,
// connection errors, back-pressure, and the value conversions it relies on.
#include "curl_values.hpp"

#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/network_monitor.hpp>
#include <vesk_part_http/client/websocket.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/testing/server.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace vesk_part_http::platform {
namespace {

using namespace client;
using testing::Server;

// Forwards to the platform transport and records the status of every head it reports.
class RecordingTransport final : public Transport {
 public:
  explicit RecordingTransport(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}
  NetworkConditions network_conditions() override { return inner_->network_conditions(); }
  Capabilities capabilities() override { return inner_->capabilities(); }
  std::shared_ptr<Transfer> start(Prepared prepared, EventSink sink) override {
    return inner_->start(std::move(prepared), [this, sink](Event event) {
      if (const auto* head = std::get_if<Head>(&event)) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(head->status);
      }
      if (const auto* sent = std::get_if<events::Sent>(&event)) {
        std::lock_guard lock(mutex_);
        sent_.push_back(sent->sent);
      }
      if (const auto* asked = std::get_if<events::QuestionAsked>(&event)) {
        if (const auto* auth = std::get_if<AuthQuestion>(&asked->question)) {
          std::lock_guard lock(mutex_);
          questions_.push_back(*auth);
        }
      }
      sink(std::move(event));
    });
  }
  std::shared_ptr<Socket> websocket(Prepared prepared, WsEventSink sink) override {
    return inner_->websocket(std::move(prepared), std::move(sink));
  }
  std::vector<Cookie> cookies() override { return inner_->cookies(); }
  void clear_cookies() override { inner_->clear_cookies(); }
  void clear_cache() override { inner_->clear_cache(); }

  std::vector<std::uint16_t> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::uint64_t> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<AuthQuestion> questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }

 private:
  std::shared_ptr<Transport> inner_;
  std::mutex mutex_;
  std::vector<std::uint16_t> statuses_;
  std::vector<std::uint64_t> sent_;
  std::vector<AuthQuestion> questions_;
};

std::string sha256_text(std::string_view data) {
  return hex(sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
}

class CurlTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started.has_value());
    server_.emplace(std::move(*started));
    recording_ = std::make_shared<RecordingTransport>(platform_transport(TransportConfig{}));
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/vesk-curl-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::expected<Response, HttpError> fetch(const Client& client, Request request) {
    return client.fetch_future(std::move(request)).wait();
  }
  std::optional<Server> server_;
  std::shared_ptr<RecordingTransport> recording_;
  std::filesystem::path folder_;
};

TEST_F(CurlTransportTest, RedirectsArriveAsHeadsAndTheFlightFollowsThem) {
  Client client = ClientBuilder().transport(recording_).build();
  auto response = fetch(client, Request(Method::GET, server_->url("/redirect/3")));
  ASSERT_TRUE(response.has_value()) << response.error().debug();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->text(), "redirected");
  EXPECT_EQ(response->url, server_->url("/redirect/0"));
  EXPECT_EQ(recording_->statuses(), (std::vector<std::uint16_t>{302, 302, 302, 200}));
  ASSERT_TRUE(response->metrics.has_value());
  EXPECT_EQ(response->metrics->redirect_count, 3u);
  EXPECT_EQ(response->metrics->protocol, "http/1.1");
  EXPECT_EQ(response->metrics->remote_address, "127.0.0.1");
}

TEST_F(CurlTransportTest, HeadsBodiesAndMethods) {
  Client client = ClientBuilder().transport(recording_).build();
  auto head = fetch(client, Request(Method::HEAD, server_->url("/bytes/5")));
  ASSERT_TRUE(head.has_value()) << head.error().debug();
  EXPECT_EQ(head->header("content-length"), "5");
  EXPECT_TRUE(head->body.empty());
  auto ranged =
      fetch(client, Request(Method::GET, server_->url("/bytes/10")).header("Range", "bytes=-3"));
  ASSERT_TRUE(ranged.has_value());
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->header("content-range"), "bytes 7-9/10");
  EXPECT_EQ(ranged->body,
            (Bytes{testing::pattern_byte(7), testing::pattern_byte(8), testing::pattern_byte(9)}));
  auto posted = fetch(client, Request(Method::POST, server_->url("/")));
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(posted->text(), "vesk-http-ok:POST");
  auto dripped =
      fetch(client, Request(Method::GET, server_->url("/drip?chunks=3&size=2&delay_ms=0")));
  ASSERT_TRUE(dripped.has_value());
  EXPECT_EQ(dripped->text(), "aabbcc");
  // Headers go out exactly as prepared: no form content type, no Expect, an empty value kept.
  auto echoed = fetch(
      client,
      Request(Method::PUT, server_->url("/headers")).header("X-Empty", "").body(Bytes{'a', 'b'}));
  ASSERT_TRUE(echoed.has_value());
  EXPECT_NE(echoed->text().find("X-Empty: \n"), std::string::npos) << echoed->text();
  EXPECT_EQ(echoed->text().find("Expect"), std::string::npos) << echoed->text();
  EXPECT_EQ(echoed->text().find("Content-Type"), std::string::npos) << echoed->text();
}

// Small bodies in memory go out with the request head, larger ones through the read callback;
// either way the server gets exactly the bytes, and progress reaches the full size.
TEST_F(CurlTransportTest, BodiesAroundTheSizeSentWithTheHead) {
  Client client = ClientBuilder().transport(recording_).build();
  for (std::size_t size : {0u, 1u, 65536u, 65537u, 300000u}) {
    SCOPED_TRACE(size);
    std::string content(size, 'x');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    auto response = fetch(
        client,
        Request(Method::PUT, server_->url("/upload")).body(Bytes(content.begin(), content.end())));
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    EXPECT_EQ(response->text(), fmt::format("{} {}", size, sha256_text(content)));
    if (size > 0) {
      const auto sent = recording_->sent();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), size);
    }
  }
}

// One exchange after another on one transport reuses libcurl handles: nothing a request set (its
// method, a body with the head or through the read callback, a header, a bodiless HEAD) carries
// over to the next one.
TEST_F(CurlTransportTest, OneExchangeLeavesNothingToTheNext) {
  Client client = ClientBuilder().transport(recording_).build();
  struct Step {
    Method method;
    std::string path;
    std::size_t body_size;
    bool with_header;
    std::string expected_method;
  };
  const std::vector<Step> steps = {
      {Method::PUT, "/echo", 3, true, "PUT"},       {Method::GET, "/echo", 0, false, "GET"},
      {Method::PUT, "/echo", 100000, false, "PUT"}, {Method::GET, "/echo", 0, false, "GET"},
      {Method::HEAD, "/bytes/5", 0, false, ""},     {Method::GET, "/bytes/5", 0, false, ""},
      {Method::DELETE, "/echo", 0, true, "DELETE"}, {Method::GET, "/headers", 0, false, ""},
      {Method::POST, "/echo", 70000, true, "POST"}, {Method::GET, "/headers", 0, false, ""},
      {Method::PROPFIND, "/echo", 40, true, "PROPFIND"},
      {Method::MKCOL, "/echo", 0, false, "MKCOL"},
      {Method::PROPFIND, "/missing", 40, true, ""},
      {Method::MKCOL, "/echo", 0, false, "MKCOL"},
      {Method::PUT, "/echo", 5, false, "PUT"},
      {Method::MKCOL, "/headers", 0, false, ""},
      // Kept handles set only the options that changed: every pair of body modes in a row.
      {Method::PUT, "/echo", 7, false, "PUT"},       {Method::POST, "/echo", 9, true, "POST"},
      {Method::PUT, "/echo", 90000, false, "PUT"},   {Method::PUT, "/echo", 80000, true, "PUT"},
      {Method::HEAD, "/bytes/5", 0, false, ""},      {Method::PUT, "/echo", 4, false, "PUT"},
      {Method::HEAD, "/bytes/5", 0, false, ""},      {Method::PUT, "/echo", 70000, false, "PUT"},
      {Method::HEAD, "/bytes/5", 0, false, ""},      {Method::HEAD, "/bytes/5", 0, false, ""},
      {Method::PUT, "/echo", 6, false, "PUT"},       {Method::HEAD, "/bytes/5", 0, false, ""},
      {Method::POST, "/echo", 66000, false, "POST"}, {Method::POST, "/echo", 3, false, "POST"},
      {Method::GET, "/echo", 0, true, "GET"},        {Method::GET, "/headers", 0, false, ""},
  };
  const std::filesystem::path file = folder_ / "body.bin";
  std::ofstream(file, std::ios::binary) << "from a file";
  for (std::size_t round = 0; round < 2; ++round) {
    // Bodies read through the callback from a file and from a stream, each followed by a GET.
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(fmt::format("round {} body kind {}", round, kind));
      Request request(Method::PUT, server_->url("/echo"));
      const std::string content = kind == 0 ? "from a file" : "from a stream";
      if (kind == 0) {
        request = std::move(request).body_file(file);
      } else {
        request = std::move(request).body_stream(
            std::make_unique<BytesReader>(Bytes(content.begin(), content.end())), std::nullopt);
      }
      auto sent = fetch(client, std::move(request).header("X-Once", "here"));
      ASSERT_TRUE(sent.has_value()) << sent.error().debug();
      EXPECT_EQ(sent->header("x-vesk-method"), "PUT");
      EXPECT_EQ(sent->text(), content);
      auto after = fetch(client, Request(Method::GET, server_->url("/headers")));
      ASSERT_TRUE(after.has_value()) << after.error().debug();
      EXPECT_EQ(after->text().find("X-Once"), std::string::npos) << after->text();
      EXPECT_EQ(after->text().find("Transfer-Encoding"), std::string::npos) << after->text();
      EXPECT_EQ(after->text().find("Content-Length"), std::string::npos) << after->text();
      auto echoed = fetch(client, Request(Method::GET, server_->url("/echo")));
      ASSERT_TRUE(echoed.has_value()) << echoed.error().debug();
      EXPECT_EQ(echoed->header("x-vesk-method"), "GET");
      EXPECT_TRUE(echoed->body.empty());
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE(fmt::format("round {} step {}", round, i));
      std::string content(step.body_size, 'x');
      for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>('a' + k % 19);
      Request request(step.method, server_->url(step.path));
      if (step.body_size > 0)
        request = std::move(request).body(Bytes(content.begin(), content.end()));
      if (step.with_header) request = std::move(request).header("X-Once", "here");
      auto response = fetch(client, std::move(request));
      ASSERT_TRUE(response.has_value()) << response.error().debug();
      EXPECT_EQ(response->status, step.path == "/missing" ? 404 : 200);
      if (step.path == "/echo") {
        EXPECT_EQ(response->header("x-vesk-method"), step.expected_method);
        EXPECT_EQ(response->text(), content);
      } else if (step.path == "/headers") {
        EXPECT_EQ(response->text().find("X-Once"), std::string::npos) << response->text();
        EXPECT_EQ(response->text().find("Content-Type"), std::string::npos) << response->text();
        EXPECT_EQ(response->text().find("Content-Length"), std::string::npos) << response->text();
      } else if (step.path == "/missing") {
        EXPECT_EQ(response->text(), "not found");
      } else if (step.method == Method::HEAD) {
        EXPECT_EQ(response->header("content-length"), "5");
        EXPECT_TRUE(response->body.empty());
      } else {
        EXPECT_EQ(response->body.size(), 5u);
      }
    }
  }
}

// Exchanges started from several threads at once, quick ones and ones that outlast the time an
// exchange may run on its starting thread, all arrive whole: the multi handle passes between the
// starting threads and the engine's thread without losing an exchange or a command.
TEST_F(CurlTransportTest, ExchangesFromManyThreadsAllArrive) {
  Client client = ClientBuilder().transport(recording_).build();
  constexpr int kThreads = 6;
  constexpr int kRounds = 12;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
        const int length = 1 + t * kRounds + round;
        auto bytes =
            fetch(client, Request(Method::GET, server_->url(fmt::format("/bytes/{}", length))));
        if (!bytes || bytes->body.size() != static_cast<std::size_t>(length) ||
            bytes->body.back() != testing::pattern_byte(static_cast<std::uint64_t>(length - 1))) {
          failures[t] = fmt::format("bytes {}", length);
          break;
        }
        const std::string content(static_cast<std::size_t>(length), 'u');
        auto uploaded = fetch(client, Request(Method::PUT, server_->url("/upload"))
                                          .body(Bytes(content.begin(), content.end())));
        if (!uploaded || uploaded->text() != fmt::format("{} {}", length, sha256_text(content))) {
          failures[t] = fmt::format("upload {}", length);
          break;
        }
        if (round % 4 == t % 4) {
          auto dripped = fetch(
              client, Request(Method::GET, server_->url("/drip?chunks=2&size=3&delay_ms=20")));
          if (!dripped || dripped->text() != "aaabbb") {
            failures[t] = "drip";
            break;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// A short exchange is driven where it is started when the transport can, so its head reaches
// the sink before `start` returns, on the starting thread; one asked to hand off never reports
// anything there. Each kind is started a few times, one after the other, waiting for its end.
TEST_F(CurlTransportTest, AnExchangeAskedToHandOffIsNeverDrivenOnTheStartingThread) {
  auto transport = platform_transport(TransportConfig{});
  const auto run = [&](bool hand_off) {
    struct Seen {
      std::mutex mutex;
      std::condition_variable ended;
      bool done = false;
      bool head_here = false;
      bool any_here = false;
    };
    auto seen = std::make_shared<Seen>();
    const std::thread::id here = std::this_thread::get_id();
    Prepared prepared;
    prepared.method = "GET";
    prepared.url = server_->url("/bytes/5");
    prepared.timeout = std::chrono::seconds(30);
    prepared.hand_off = hand_off;
    auto transfer = transport->start(std::move(prepared), [seen, here](Event event) {
      std::lock_guard lock(seen->mutex);
      const bool on_here = std::this_thread::get_id() == here;
      seen->any_here = seen->any_here || on_here;
      if (std::holds_alternative<Head>(event)) seen->head_here = on_here;
      if (std::holds_alternative<events::Finished>(event) ||
          std::holds_alternative<events::Failed>(event)) {
        seen->done = true;
        seen->ended.notify_all();
      }
    });
    transfer->demand(64);
    std::unique_lock lock(seen->mutex);
    EXPECT_TRUE(seen->ended.wait_for(lock, std::chrono::seconds(30), [&] { return seen->done; }));
    return std::pair(seen->head_here, seen->any_here);
  };
  int heads_here = 0;
  for (int round = 0; round < 10; ++round) {
    heads_here += run(false).first;
    EXPECT_FALSE(run(true).second) << "round " << round;
  }
  // Where it did before (a free transport, no trust question, a body in memory), the head of
  // an unmarked exchange arrives on its own thread, unless a loaded machine kept the server
  // from answering within the time it may run there each time.
  EXPECT_GT(heads_here, 0);
}

// An answer slower than the time an exchange may run on its starting thread still arrives, and
// the idle time-out and the request's deadline still end one that never answers.
TEST_F(CurlTransportTest, SlowHeadsArriveOrTimeOutAfterTheHandOver) {
  Client client = ClientBuilder().transport(recording_).build();
  auto slow = fetch(client, Request(Method::GET, server_->url("/delay/300")));
  ASSERT_TRUE(slow.has_value()) << slow.error().debug();
  EXPECT_EQ(slow->text(), "waited 300");
  auto idle = fetch(
      client,
      Request(Method::GET, server_->url("/delay/10000")).timeout(std::chrono::milliseconds(100)));
  ASSERT_FALSE(idle.has_value());
  EXPECT_EQ(idle.error(), HttpError::timeout());
  // A time-out is the request's own: a longer one after a short one is kept to, and so is the
  // short one again after that.
  auto patient = fetch(
      client, Request(Method::GET, server_->url("/delay/300")).timeout(std::chrono::seconds(20)));
  ASSERT_TRUE(patient.has_value()) << patient.error().debug();
  EXPECT_EQ(patient->text(), "waited 300");
  auto again = fetch(
      client,
      Request(Method::GET, server_->url("/delay/10000")).timeout(std::chrono::milliseconds(100)));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), HttpError::timeout());
  auto late = fetch(
      client,
      Request(Method::GET, server_->url("/delay/10000")).deadline(std::chrono::milliseconds(100)));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), HttpError::timeout());
}

// The server's Basic and Digest challenges become the transport's own questions (the flight
// leaves those schemes to it); libcurl answers with the credentials given, a rejected answer is
// asked again with its failure counted, the default delivers the challenge, and cancel ends it.
TEST_F(CurlTransportTest, ChallengesBecomeQuestionsAnsweredByTheTransport) {
  for (const std::string scheme : {"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    const std::string url = server_->url("/" + scheme + "-auth/u/p");
    auto recording = std::make_shared<RecordingTransport>(
        platform_transport(TransportConfig{.challenge_questions = true}));
    std::mutex mutex;
    std::vector<Challenge> asked;
    // The answers given in turn: a wrong password first, then the right one.
    auto answering = [&](std::vector<std::string> passwords) {
      return ClientBuilder()
          .transport(recording)
          .on_challenge([&, passwords](const Challenge& challenge, ChallengeReply reply) {
            std::size_t turn;
            {
              std::lock_guard lock(mutex);
              asked.push_back(challenge);
              turn = asked.size() - 1;
            }
            if (turn < passwords.size() && passwords[turn] == "cancel") {
              std::move(reply).cancel();
            } else if (turn < passwords.size()) {
              std::move(reply).credentials("u", passwords[turn]);
            } else {
              std::move(reply).default_handling();
            }
          })
          .build();
    };
    auto response = fetch(answering({"wrong", "p"}), Request(Method::GET, url));
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->text(), "authenticated u");
    // Neither challenge reached the flight as a head: the transport asked.
    EXPECT_EQ(recording->statuses(), (std::vector<std::uint16_t>{200}));
    const auto questions = recording->questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].scheme.kind, scheme == "basic" ? Scheme::Basic : Scheme::Digest);
    EXPECT_EQ(questions[0].realm, "Vesk test");
    EXPECT_EQ(questions[0].host, "127.0.0.1");
    EXPECT_EQ(questions[0].port, server_->port());
    EXPECT_FALSE(questions[0].proxy);
    EXPECT_EQ(questions[0].previous_failures, 0u);
    EXPECT_EQ(questions[1].previous_failures, 1u);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].url, url);

    // Left to the default, the challenge is the answer, body and all.
    asked.clear();
    auto declined = fetch(answering({}), Request(Method::GET, url));
    ASSERT_TRUE(declined.has_value()) << declined.error().debug();
    EXPECT_EQ(declined->status, 401);
    EXPECT_EQ(declined->text(), "credentials required");

    asked.clear();
    auto cancelled = fetch(answering({"cancel"}), Request(Method::GET, url));
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), HttpError::cancelled());
  }
  // Without an application to ask, the challenge is delivered as it came.
  auto plain = fetch(ClientBuilder().transport(recording_).build(),
                     Request(Method::GET, server_->url("/digest-auth/u/p")));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->status, 401);
}

// A body is sent again with the credentials: a POST answered after a Digest challenge.
TEST_F(CurlTransportTest, AnsweredChallengeSendsTheBodyAgain) {
  auto transport = platform_transport(TransportConfig{.challenge_questions = true});
  Client client = ClientBuilder()
                      .transport(transport)
                      .on_challenge([](const Challenge&, ChallengeReply reply) {
                        std::move(reply).credentials("u", "p");
                      })
                      .build();
  const std::string big(200000, 'b');
  for (const std::string& body : {std::string("small body"), big}) {
    auto response = fetch(client, Request(Method::POST, server_->url("/digest-auth/u/p"))
                                      .body(Bytes(body.begin(), body.end())));
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    EXPECT_EQ(response->status, 200);
  }
}

TEST_F(CurlTransportTest, CookiesKeptByThePlatformAndByAJar) {
  for (Cookies mode : {Cookies::platform(), Cookies::new_jar()}) {
    SCOPED_TRACE(mode.debug());
    auto transport =
        platform_transport(TransportConfig{.platform_cookies = mode.kind == Cookies::Platform});
    Client client = ClientBuilder().transport(transport).cookies(mode).build();
    client.clear_cookies();
    auto response = fetch(client, Request(Method::GET, server_->url("/cookies/set?a=1&b=2")));
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    EXPECT_EQ(response->text(), "a=1; b=2");
    auto cookies = client.cookies();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].domain, "127.0.0.1");
    EXPECT_TRUE(cookies[0].host_only);
    client.clear_cookies();
    EXPECT_TRUE(client.cookies().empty());
  }
  // A transport without platform cookies keeps none.
  auto plain = platform_transport(TransportConfig{.platform_cookies = false});
  EXPECT_TRUE(plain->cookies().empty());
}

// Waits, polling, until `done` holds or a generous limit passes.
bool eventually(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// The result of a request started with fetch_cancellable, once it is there.
struct Outcome {
  std::mutex mutex;
  std::optional<std::expected<Response, HttpError>> result;
  bool done() {
    std::lock_guard lock(mutex);
    return result.has_value();
  }
};

// With the network monitor reporting no network, a transport that waits for connectivity holds
// its requests until the network is back (or their time-out passes, or they are cancelled); one
// that does not wait fails them at once. Nothing reaches the server in the meantime.
TEST_F(CurlTransportTest, WaitsForTheNetworkOnlyWhenAsked) {
  auto monitor = std::make_shared<ManualNetworkMonitor>();
  monitor->set_available(false);
  auto client_waiting = [&](bool waits) {
    TransportConfig config;
    config.cache_enabled = false;
    config.waits_for_connectivity = waits;
    PlatformOptions options;
    options.network_monitor = monitor;
    return ClientBuilder()
        .transport(platform_transport(config, options))
        .cache(Cache::off())
        .build();
  };
  auto refused = fetch(client_waiting(false), Request(Method::GET, server_->url("/")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), HttpError::connect());

  Client waiting = client_waiting(true);
  auto outcome = std::make_shared<Outcome>();
  auto cancel_unused = waiting.fetch_cancellable(Request(Method::GET, server_->url("/")),
                                                 [outcome](std::expected<Response, HttpError> r) {
                                                   std::lock_guard lock(outcome->mutex);
                                                   outcome->result = std::move(r);
                                                 });
  EXPECT_FALSE(outcome->done()) << "the request should wait for the network";
  EXPECT_EQ(server_->hits("/"), 0u);
  monitor->set_available(true);
  ASSERT_TRUE(eventually([&] { return outcome->done(); }));
  ASSERT_TRUE(outcome->result->has_value()) << outcome->result->error().debug();
  EXPECT_EQ((*outcome->result)->text(), "vesk-http-ok");
  EXPECT_EQ(server_->hits("/"), 1u);

  // Gone again: a request waits within its time-out, and a cancelled one ends at once.
  monitor->set_available(false);
  auto late = fetch(
      waiting, Request(Method::GET, server_->url("/")).timeout(std::chrono::milliseconds(300)));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), HttpError::timeout());
  // A waiting exchange cancelled by its flight ends with Cancelled.
  TransportConfig config;
  config.waits_for_connectivity = true;
  PlatformOptions options;
  options.network_monitor = monitor;
  auto transport = platform_transport(config, options);
  Prepared prepared;
  prepared.method = "GET";
  prepared.url = server_->url("/");
  prepared.timeout = std::chrono::seconds(30);
  std::mutex mutex;
  std::optional<HttpError> ended;
  auto transfer = transport->start(std::move(prepared), [&](Event event) {
    if (auto* failed = std::get_if<events::Failed>(&event)) {
      std::lock_guard lock(mutex);
      ended = failed->error;
    }
  });
  transfer->cancel();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return ended.has_value();
  }));
  EXPECT_EQ(*ended, HttpError::cancelled());
  monitor->set_available(true);
  EXPECT_EQ(server_->hits("/"), 1u);
  EXPECT_TRUE(platform_transport(TransportConfig{})->capabilities() == Capabilities::all());
}

// The desktop's monitor never keeps a loopback host from being reached; for any other host it
// answers what GIO reports (whatever this machine's network is), and it can be watched.
TEST(DesktopNetworkMonitor, LoopbackIsAlwaysThere) {
  auto monitor = desktop_network_monitor();
  for (const char* host : {"127.0.0.1", "127.9.8.7", "localhost", "LocalHost.", "::1", "[::1]"}) {
    EXPECT_TRUE(monitor->available(host)) << host;
  }
  const bool first = monitor->available("example.invalid");
  EXPECT_EQ(monitor->available("192.0.2.1"), first);
  const std::uint64_t id = monitor->watch([] {});
  EXPECT_NE(id, 0u);
  monitor->unwatch(id);
  EXPECT_EQ(desktop_network_monitor(), monitor);
}

TEST_F(CurlTransportTest, UploadsOfFilesFormsAndStreams) {
  Client client = ClientBuilder().transport(recording_).build();
  // A file whose name is not UTF-8 is read from exactly that name.
  const std::string content(300000, 'f');
  const std::filesystem::path odd = folder_ / std::string("body-\xff\xfe.bin");
  std::ofstream(odd, std::ios::binary) << content;
  std::ofstream(folder_ / std::string("body-\xef\xbf\xbd\xef\xbf\xbd.bin"), std::ios::binary)
      << "the wrong file";
  auto file = fetch(client, Request(Method::PUT, server_->url("/upload")).body_file(odd));
  ASSERT_TRUE(file.has_value()) << file.error().debug();
  EXPECT_EQ(file->text(), fmt::format("{} {}", content.size(), sha256_text(content)));
  const auto sent = recording_->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), content.size());
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));

  Form form = Form().text("name", "value").bytes("data", Bytes{1, 2, 3}, "d.bin");
  auto formed = fetch(client, Request(Method::POST, server_->url("/upload")).form(form));
  ASSERT_TRUE(formed.has_value()) << formed.error().debug();
  auto encoded = encode_form(form);
  ASSERT_TRUE(encoded.has_value());
  auto taken = encoded->reader->take();
  ASSERT_TRUE(taken);
  auto all = read_to_end(*taken);
  ASSERT_TRUE(all.has_value());
  const std::string form_bytes(all->begin(), all->end());
  EXPECT_EQ(formed->text(), fmt::format("{} {}", form_bytes.size(), sha256_text(form_bytes)));

  // Streams of unknown length go out chunked through the bounded writer pipe.
  const std::string streamed(1000000, 's');
  for (std::optional<std::uint64_t> length :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(streamed.size())}) {
    auto reader = std::make_unique<BytesReader>(Bytes(streamed.begin(), streamed.end()));
    auto response = fetch(
        client,
        Request(Method::POST, server_->url("/upload")).body_stream(std::move(reader), length));
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    EXPECT_EQ(response->text(), fmt::format("{} {}", streamed.size(), sha256_text(streamed)));
  }
  auto missing =
      fetch(client, Request(Method::PUT, server_->url("/upload")).body_file(folder_ / "none"));
  EXPECT_FALSE(missing.has_value());
}

// A loopback HTTP/1.1 server that answers requests with bodies the way a server does that needs
// no body to refuse one (a PUT into a missing folder, a body too large): before reading the body,
// closing the connection at once. It answers its requests in the ways of its plan, in turn (the
// last for all that follow):
// - `WhileSent`: with the status it was made with, as soon as the head is in when the request asks
//   for the go-ahead (100-continue), otherwise once its body has begun to arrive, so that the
//   answer and the reset of the unread body meet a client still sending;
// - `WhenReleased`: the same, but a request that does not ask for the go-ahead is answered when
//   the test says so (`release`), the connection then reset at once;
// - `AfterBody`: reads the whole body (saying go ahead when asked) and answers 201;
// - `RefusesGoAhead`: answers a request that asks for the go-ahead 417 on a connection that stays
//   open, and any other as `AfterBody`.
// It counts the heads it read, those that asked for its go-ahead, and its answers.
class EarlyAnswerServer {
 public:
  enum class Answer { WhileSent, WhenReleased, AfterBody, RefusesGoAhead };

  EarlyAnswerServer(int status, std::vector<Answer> plan)
      : status_(status), plan_(std::move(plan)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (plan_.empty() || listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~EarlyAnswerServer() {
    if (thread_.joinable()) {
      release();
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::uint16_t port() const { return port_; }
  // The client's port of the connection accepted last.
  std::uint16_t client_port() const { return client_port_; }
  std::string url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  int requests() const { return requests_; }
  int expecting() const { return expecting_; }
  int answered() const { return answered_; }
  // Lets a held answer go (`WhenReleased`).
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
      if (waits[1].revents != 0) return;
      if ((waits[0].revents & POLLIN) == 0) continue;
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) continue;
      client_port_ = ntohs(peer.sin_port);
      while (serve(fd)) {
      }
      ::close(fd);
    }
  }
  // Waits up to ten seconds for bytes from the client; false when none came or the server stops.
  bool readable(int fd) const {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(waits, 2, 10000) > 0 && waits[1].revents == 0;
  }
  // Answers one request; true when the connection stays open for another.
  bool serve(int fd) {
    std::string head;
    std::size_t end = std::string::npos;
    char buffer[65536];
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      if (!readable(fd)) return false;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    std::string lower = head.substr(0, end);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool expects = lower.find("\r\nexpect: 100-continue") != std::string::npos;
    std::size_t length = 0;
    if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
    }
    const Answer answer = plan_[std::min<std::size_t>(requests_, plan_.size() - 1)];
    ++requests_;
    if (expects) ++expecting_;
    std::size_t body = head.size() - end - 4;
    if (answer == Answer::RefusesGoAhead && expects) {
      send_all(fd, "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n\r\n");
      ++answered_;
      return true;
    }
    if (answer == Answer::AfterBody || answer == Answer::RefusesGoAhead) {
      if (expects && body == 0) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      while (body < length && readable(fd)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        body += static_cast<std::size_t>(got);
      }
      send_all(fd, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      ++answered_;
      return false;
    }
    bool reset = false;
    if (!expects && answer == Answer::WhileSent && body == 0) (void)readable(fd);
    if (!expects && answer == Answer::WhenReleased) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return released_; });
      reset = true;
    }
    const std::string text = fmt::format("refused with {}", status_);
    send_all(fd, fmt::format("HTTP/1.1 {} Refused\r\nContent-Type: text/plain\r\n"
                             "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                             status_, text.size(), text));
    if (reset) {
      // Closed with a reset, as a connection closed with unread bytes is.
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ++answered_;
    return false;
  }
  static void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  const int status_;
  const std::vector<Answer> plan_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::uint16_t> client_port_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> expecting_{0};
  std::atomic<int> answered_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::thread thread_;
};

// Polls `done` every millisecond for up to thirty seconds; true once it holds.
template <typename Condition>
bool eventually(Condition done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A server's answer that comes before it reads the body and is followed by the connection's end
// arrives, whenever it crosses the body still being sent: for a body in memory and in a file,
// round after round. A server that reads the body gets each request once.
TEST_F(CurlTransportTest, AnEarlyAnswerToABodyArrivesOverHttp1) {
  using Answer = EarlyAnswerServer::Answer;
  Client client = ClientBuilder().transport(recording_).build();
  const Bytes large(4 * 1024 * 1024, 'b');
  const std::filesystem::path file = folder_ / "large.bin";
  std::ofstream(file, std::ios::binary) << std::string(large.begin(), large.end());
  constexpr int kRounds = 10;
  for (const int status : {409, 413}) {
    SCOPED_TRACE(status);
    EarlyAnswerServer server(status, {Answer::WhileSent});
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      auto in_memory = fetch(client, Request(Method::PUT, server.url("/missing/a")).body(large));
      ASSERT_TRUE(in_memory.has_value()) << in_memory.error().debug();
      EXPECT_EQ(in_memory->status, status);
      EXPECT_EQ(in_memory->text(), fmt::format("refused with {}", status));
      auto from_file =
          fetch(client, Request(Method::PUT, server.url("/missing/b")).body_file(file));
      ASSERT_TRUE(from_file.has_value()) << from_file.error().debug();
      EXPECT_EQ(from_file->status, status);
    }
  }
  EarlyAnswerServer reading(201, {Answer::AfterBody});
  for (int round = 0; round < 5; ++round) {
    auto stored = fetch(client, Request(Method::PUT, reading.url("/folder/c")).body(large));
    ASSERT_TRUE(stored.has_value()) << stored.error().debug();
    EXPECT_EQ(stored->status, 201);
  }
  EXPECT_EQ(reading.requests(), 5);
  EXPECT_EQ(reading.expecting(), 0);
}

// The descriptor this process reads `path` through, other than `own`; -1 when there is none.
int descriptor_of(const std::filesystem::path& path, int own) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd != own && std::filesystem::read_symlink(entry.path(), error) == path) return fd;
  }
  return -1;
}

// Whether a thread of this process is blocked reading descriptor `fd`.
bool thread_reads(int fd) {
  const std::string call = fmt::format("{} {:#x} ", SYS_read, fd);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "syscall");
    std::string line;
    if (std::getline(in, line) && line.starts_with(call)) return true;
  }
  return false;
}

// Whether the loopback connection from port `from` to port `to` is still open on this machine
// (a reset takes it away at once).
bool connected(std::uint16_t from, std::uint16_t to) {
  std::ifstream in("/proc/net/tcp");
  const std::string local_address = fmt::format("0100007F:{:04X}", from);
  const std::string remote_address = fmt::format("0100007F:{:04X}", to);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer;
    fields >> slot >> local >> peer;
    if (local == local_address && peer == remote_address) return true;
  }
  return false;
}

// One PUT whose body is read from a pipe, which the test feeds, and whose first answer is lost for
// certain: the pipe is fed only once libcurl, having looked for an answer and found none, waits in
// it for the body's first bytes, and once the server (answering `WhenReleased` first) has answered
// and reset the connection meanwhile. The send of those bytes then fails with the answer unread.
class LostAnswerExchange {
 public:
  LostAnswerExchange(EarlyAnswerServer& server, const std::filesystem::path& folder)
      : server_(server), pipe_(folder / "body.pipe") {
    if (::mkfifo(pipe_.c_str(), 0600) != 0) ADD_FAILURE() << std::strerror(errno);
    // Held open for writing and reading, so that the transport's opening of it does not wait.
    feed_ = ::open(pipe_.c_str(), O_RDWR | O_CLOEXEC);
    if (feed_ < 0) ADD_FAILURE() << std::strerror(errno);
  }
  ~LostAnswerExchange() {
    // An exchange still waiting in the pipe (a failed step) finds its end, and cannot open it
    // again.
    std::filesystem::remove(pipe_);
    if (feed_ >= 0) ::close(feed_);
    if (starter_.joinable()) starter_.join();
  }

  // Starts the exchange and makes its first answer lost; false when a step did not come.
  bool start(std::uint64_t length) {
    Prepared prepared;
    prepared.method = "PUT";
    prepared.url = server_.url("/missing/z");
    prepared.timeout = std::chrono::seconds(30);
    prepared.body = PreparedFile{pipe_, length};
    // The exchange may run on the thread that starts it, which then waits in the pipe.
    starter_ = std::thread([this, prepared] {
      auto started = transport_->start(prepared, [this](Event event) { record(std::move(event)); });
      started->demand(64);
      std::lock_guard lock(mutex_);
      transfer_ = std::move(started);
    });
    int reading = -1;
    if (!eventually([&] {
          reading = descriptor_of(pipe_, feed_);
          return server_.requests() == 1 && reading >= 0 && thread_reads(reading);
        })) {
      ADD_FAILURE() << "the exchange never waited for its body";
      return false;
    }
    server_.release();
    if (!eventually([&] {
          return server_.answered() == 1 && !connected(server_.client_port(), server_.port());
        })) {
      ADD_FAILURE() << "the server never answered and reset the connection";
      return false;
    }
    // One write no larger than the pipe writes at once, which the waiting read takes whole: the
    // failed exchange leaves nothing in the pipe for the next.
    return feed(4096);
  }
  // Writes `count` bytes into the pipe, 4096 at a time, as the exchange reads them.
  bool feed(std::size_t count) {
    const std::string bytes(count, 'z');
    std::size_t written = 0;
    return eventually([&] {
      pollfd wait{feed_, POLLOUT, 0};
      if (::poll(&wait, 1, 0) > 0) {
        const ssize_t put = ::write(feed_, bytes.data() + written,
                                    std::min<std::size_t>(bytes.size() - written, 4096));
        if (put > 0) written += static_cast<std::size_t>(put);
      }
      return written == bytes.size();
    });
  }
  // Waits for the exchange's end: the heads it delivered, its body, and its error if it failed.
  struct Outcome {
    std::vector<std::uint16_t> heads;
    std::string body;
    std::optional<HttpError> error;
  };
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  std::optional<Outcome> outcome() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_; })) {
      return std::nullopt;
    }
    return outcome_;
  }

 private:
  void record(Event event) {
    std::lock_guard lock(mutex_);
    if (auto* head = std::get_if<Head>(&event)) outcome_.heads.push_back(head->status);
    if (auto* data = std::get_if<events::Data>(&event)) {
      outcome_.body.append(data->bytes.begin(), data->bytes.end());
    }
    if (auto* failed = std::get_if<events::Failed>(&event)) outcome_.error = failed->error;
    if (std::holds_alternative<events::Finished>(event) ||
        std::holds_alternative<events::Failed>(event)) {
      ended_ = true;
    }
    changed_.notify_all();
  }

  EarlyAnswerServer& server_;
  std::filesystem::path pipe_;
  int feed_ = -1;
  std::shared_ptr<Transport> transport_ = platform_transport(TransportConfig{});
  std::thread starter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Transfer> transfer_;
  Outcome outcome_;
  bool ended_ = false;
};

// The loss made certain (see LostAnswerExchange): the request is asked again, asking for the
// server's go-ahead, and the answer arrives before any of the body is sent.
TEST_F(CurlTransportTest, AnAnswerLostToAFailedSendIsAskedForAgain) {
  using Answer = EarlyAnswerServer::Answer;
  EarlyAnswerServer server(409, {Answer::WhenReleased, Answer::WhileSent});
  LostAnswerExchange exchange(server, folder_);
  ASSERT_TRUE(exchange.start(200000));
  auto outcome = exchange.outcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->error.has_value()) << outcome->error->debug();
  EXPECT_EQ(outcome->heads, (std::vector<std::uint16_t>{409}));
  EXPECT_EQ(outcome->body, "refused with 409");
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.expecting(), 1);
}

// A refused go-ahead (417) leaves one head. A request asked again after a lost answer is then
// sent by libcurl once more without asking, and the server reads its body; one that asks for the
// go-ahead itself keeps asking, and the refusal is its answer.
TEST_F(CurlTransportTest, ARefusedGoAheadLeavesOneHead) {
  using Answer = EarlyAnswerServer::Answer;
  {
    EarlyAnswerServer server(409, {Answer::WhenReleased, Answer::RefusesGoAhead});
    LostAnswerExchange exchange(server, folder_);
    ASSERT_TRUE(exchange.start(200000));
    ASSERT_TRUE(eventually([&] { return server.requests() == 3 || exchange.ended(); }));
    ASSERT_EQ(server.requests(), 3);
    ASSERT_TRUE(exchange.feed(200000));
    auto outcome = exchange.outcome();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->error.has_value()) << outcome->error->debug();
    EXPECT_EQ(outcome->heads, (std::vector<std::uint16_t>{201}));
    EXPECT_EQ(server.expecting(), 1);
  }
  Client client = ClientBuilder().transport(recording_).build();
  EarlyAnswerServer server(201, {Answer::RefusesGoAhead});
  auto refused = fetch(client, Request(Method::PUT, server.url("/folder/e"))
                                   .header("Expect", "100-continue")
                                   .body(Bytes(300000, 'e')));
  ASSERT_TRUE(refused.has_value()) << refused.error().debug();
  EXPECT_EQ(refused->status, 417);
  EXPECT_EQ(recording_->statuses(), (std::vector<std::uint16_t>{417}));
}

// What one exchange of a transport delivered: its heads, body, highest upload count and error.
struct ExchangeRecord {
  std::vector<std::uint16_t> heads;
  std::string body;
  std::uint64_t sent = 0;
  std::optional<HttpError> error;
};

// Runs one exchange to its end (at most thirty seconds); none when it did not end.
std::optional<ExchangeRecord> run_exchange(Transport& transport, Prepared prepared) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    ExchangeRecord record;
    bool ended = false;
  };
  auto shared = std::make_shared<Shared>();
  auto transfer = transport.start(std::move(prepared), [shared](Event event) {
    std::lock_guard lock(shared->mutex);
    ExchangeRecord& record = shared->record;
    if (auto* head = std::get_if<Head>(&event)) record.heads.push_back(head->status);
    if (auto* data = std::get_if<events::Data>(&event)) {
      record.body.append(data->bytes.begin(), data->bytes.end());
    }
    if (auto* sent = std::get_if<events::Sent>(&event)) record.sent = sent->sent;
    if (auto* failed = std::get_if<events::Failed>(&event)) record.error = failed->error;
    if (std::holds_alternative<events::Finished>(event) ||
        std::holds_alternative<events::Failed>(event)) {
      shared->ended = true;
    }
    shared->changed.notify_all();
  });
  transfer->demand(64);
  std::unique_lock lock(shared->mutex);
  if (!shared->changed.wait_for(lock, std::chrono::seconds(30), [&] { return shared->ended; })) {
    return std::nullopt;
  }
  return shared->record;
}

// A file that has grown since its length was taken goes out at that length, and the connection
// serves the next request.
TEST_F(CurlTransportTest, AFileBodyGoesOutAtItsAnnouncedLength) {
  const std::filesystem::path file = folder_ / "growing.txt";
  std::ofstream(file, std::ios::binary) << "0123456789";
  auto transport = platform_transport(TransportConfig{});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Prepared prepared;
    prepared.method = "PUT";
    prepared.url = server_->url("/upload");
    prepared.body = PreparedFile{file, 4};
    auto record = run_exchange(*transport, std::move(prepared));
    ASSERT_TRUE(record.has_value());
    ASSERT_FALSE(record->error.has_value()) << record->error->debug();
    EXPECT_EQ(record->heads, (std::vector<std::uint16_t>{200}));
    EXPECT_EQ(record->body, fmt::format("4 {}", sha256_text("0123")));
    EXPECT_EQ(record->sent, 4u);
  }
}

TEST_F(CurlTransportTest, StreamBodySentOnceAndReaderErrorsFail) {
  struct Failing final : Reader {
    int calls = 0;
    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override {
      // One interrupted read is retried; the next failure ends the upload.
      if (calls++ == 0) return std::unexpected(std::make_error_code(std::errc::interrupted));
      if (calls == 2) {
        buffer[0] = 'x';
        return 1;
      }
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
  };
  Client client = ClientBuilder().transport(recording_).build();
  auto failed = fetch(client, Request(Method::POST, server_->url("/upload"))
                                  .body_stream(std::make_unique<Failing>(), std::nullopt));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), HttpError::Kind::Io);
  EXPECT_EQ(failed.error().text(), std::make_error_code(std::errc::io_error).message());

  auto transport = platform_transport(TransportConfig{});
  Prepared prepared;
  prepared.method = "POST";
  prepared.url = server_->url("/upload");
  auto shared = std::make_shared<SharedReader>(std::make_unique<BytesReader>(Bytes{1}));
  prepared.body = StreamBody{1, shared};
  (void)shared->take();
  std::vector<Event> events;
  transport->start(prepared, [&](Event event) { events.push_back(std::move(event)); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<events::Failed>(events[0]).error,
            HttpError::io("the request body stream was already sent"));
}

TEST_F(CurlTransportTest, ClosedPortFailsWithConnect) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);  // bound but never listening: the port refuses connections
  Client client = ClientBuilder().transport(recording_).build();
  auto response = fetch(
      client, Request(Method::GET, fmt::format("http://127.0.0.1:{}/", ntohs(address.sin_port))));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), HttpError::connect());
}

TEST_F(CurlTransportTest, CancelledBodyEndsTheExchange) {
  Client client = ClientBuilder().transport(recording_).build();
  auto streaming =
      client
          .send_future(Request(Method::GET, server_->url("/drip?chunks=100&size=10&delay_ms=100")))
          .wait();
  ASSERT_TRUE(streaming.has_value());
  Body body = std::move(*streaming).into_body();
  auto first = body.next_blocking();
  ASSERT_TRUE(first.has_value());
  body.in_flight().cancel();
  // The body ends with the cancellation (or with nothing more) instead of running 10 seconds.
  for (;;) {
    auto next = body.next_blocking();
    if (!next.has_value()) break;
    if (!next->has_value()) {
      EXPECT_EQ(next->error(), HttpError::cancelled());
      break;
    }
  }
}

std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(CurlTransportTest, SlowReaderKeepsMemoryFlat) {
  Client client = ClientBuilder().transport(recording_).build();
  auto streaming =
      client.send_future(Request(Method::GET, server_->url("/bytes/1073741824"))).wait();
  ASSERT_TRUE(streaming.has_value()) << streaming.error().debug();
  EXPECT_EQ(streaming->body.expected_length(), 1073741824u);
  Body body = std::move(*streaming).into_body();
  const std::uint64_t before = resident_bytes();
  std::uint64_t peak = before;
  std::uint64_t received = 0;
  // The reader digests every piece several times over, far slower than loopback delivers.
  while (received < 128u * 1024 * 1024) {
    auto piece = body.next_blocking();
    ASSERT_TRUE(piece.has_value());
    ASSERT_TRUE(piece->has_value());
    const Bytes& bytes = **piece;
    ASSERT_EQ(bytes.front(), testing::pattern_byte(received));
    for (int i = 0; i < 6; ++i) (void)sha256(bytes);
    received += bytes.size();
    peak = std::max(peak, resident_bytes());
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer keeps freed memory in quarantine, so resident size says nothing there.
  EXPECT_LT(peak - before, 48u * 1024 * 1024) << "grew from " << before << " to " << peak;
#endif
}

// ---- conversions ----

TEST(CurlValues, ErrorsMapToTheClientsKinds) {
  struct Case {
    CURLcode code;
    HttpError expected;
  };
  const std::vector<Case> cases = {
      {CURLE_COULDNT_CONNECT, HttpError::connect()},
      {CURLE_COULDNT_RESOLVE_HOST, HttpError::dns()},
      {CURLE_OPERATION_TIMEDOUT, HttpError::timeout()},
      {CURLE_URL_MALFORMAT, HttpError::bad_url("msg")},
      {CURLE_PEER_FAILED_VERIFICATION, HttpError::tls("msg (60)")},
      {CURLE_SSL_CONNECT_ERROR, HttpError::tls("msg (35)")},
      {CURLE_RECV_ERROR, HttpError::io("msg")},
      {CURLE_ABORTED_BY_CALLBACK, HttpError::cancelled()},
  };
  for (const Case& c : cases) EXPECT_EQ(map_error(c.code, "msg"), c.expected) << c.code;
  EXPECT_EQ(map_error(CURLE_RECV_ERROR, ""), HttpError::io(curl_easy_strerror(CURLE_RECV_ERROR)));
}

// The host the certificate is checked against comes from the URL without libcurl's reader only
// when libcurl reads the same host from it: every URL either gives exactly libcurl's host or is
// left to libcurl. Plain URLs the client writes take the short way.
TEST(CurlValues, PlainUrlHostsAreLibcurlsHostsOrLeftToIt) {
  struct Case {
    std::string url;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"https://127.0.0.1:8443/dav/a/b.json", true},
      {"http://localhost/", true},
      {"https://example.com", true},
      {"https://dav.example-host.org:443/tarnwick-v1/0/?q=1#frag", true},
      {"https://[::1]:8443/x", true},
      {"https://[2001:db8::a:1]/x", true},
      {"https://[::ffff:127.0.0.1]/x", true},
      {"http://10.0.0.255:0/", true},
      {"https://dead.beef/", true},
      {"https://a-b.c/%20x/%2e%2e/", true},
      {"https://127.1/", false},
      {"https://0x7f.0.0.1/", false},
      {"https://2130706433/", false},
      {"https://017.0.0.1/", false},
      {"https://1.2.3.4./", false},
      {"https://cafe.1/", false},
      {"https://Example.com/", false},
      {"https://user:pass@example.com/", false},
      {"https://@example.com/", false},
      {"https://example.com./", false},
      {"https://.example.com/", false},
      {"https://exa..mple.com/", false},
      {"https://[fe80::1%25eth0]/", false},
      {"https://[::1/", false},
      {"https://[zz::1]/", false},
      {"https://example.com:/", false},
      {"https://example.com:65536/", false},
      {"https://example.com:80a/", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\\b", false},
      {"https://example.com/\xc3\xa9", false},
      {"https://example.com/a\tb", false},
      {"https://ex_ample.com/", false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com/", false},
      {"https:/example.com/", false},
      {"https:///x", false},
      {"https://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto plain = plain_url_host(c.url);
    EXPECT_EQ(plain.has_value(), c.plain);
    // Read again, the authority just read is known: the same host comes back.
    EXPECT_EQ(plain_url_host(c.url), plain);
    if (!plain) continue;
    CURLU* parsed = curl_url();
    char* host = nullptr;
    ASSERT_EQ(curl_url_set(parsed, CURLUPART_URL, c.url.c_str(), 0), CURLUE_OK);
    ASSERT_EQ(curl_url_get(parsed, CURLUPART_HOST, &host, 0), CURLUE_OK);
    std::string expected = host;
    if (expected.size() > 2 && expected.front() == '[') expected = expected.substr(1, expected.size() - 2);
    EXPECT_EQ(*plain, expected);
    curl_free(host);
    curl_url_cleanup(parsed);
  }
  // A known authority does not let a path through that libcurl would change.
  ASSERT_TRUE(plain_url_host("https://example.com/a").has_value());
  EXPECT_FALSE(plain_url_host("https://example.com/a b").has_value());
}

// The path is checked eight bytes at a time: a byte libcurl would change, at any position of a
// long path, still leaves the URL to libcurl, and the printable bytes next to the refused ones
// pass wherever they are.
TEST(CurlValues, PlainUrlPathsAreCheckedAtEveryPosition) {
  const std::string base = "https://127.0.0.1:8443";
  const std::string path = "/dav/tarnwick-v1/0a/0123456789.json";
  for (std::size_t at = 1; at < path.size(); ++at) {
    for (const char refused : {'\0', '\x01', ' ', '\x7f', '\x80', '\xff', '\\', '\t', '\n'}) {
      std::string changed = path;
      changed[at] = refused;
      SCOPED_TRACE(fmt::format("byte {:#x} at {}", static_cast<unsigned char>(refused), at));
      EXPECT_FALSE(plain_url_host(base + changed).has_value());
    }
    for (const char kept : {'!', '~', '[', ']', '^', '`', '|', '%'}) {
      std::string changed = path;
      changed[at] = kept;
      SCOPED_TRACE(fmt::format("byte {} at {}", kept, at));
      EXPECT_EQ(plain_url_host(base + changed), std::optional<std::string_view>("127.0.0.1"));
    }
  }
}

TEST(CurlValues, HeadReaderSkipsInterimAnswersAndDropsDecodedLengths) {
  HeadReader reader;
  const std::vector<std::string> lines = {
      "HTTP/1.1 100 Continue\r\n", "\r\n",   "HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n",
      "X-Folded: a\r\n",           " b\r\n", "Set-Cookie: a=1\r\n", "\r\n"};
  std::vector<Head> heads;
  for (const std::string& line : lines) {
    if (auto head = reader.line(line, "http://h/")) heads.push_back(*head);
  }
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].status, 200);
  EXPECT_EQ(heads[0].expected_length, 12u);
  EXPECT_EQ(heads[0].headers,
            (Headers{{"Content-Length", "12"}, {"X-Folded", "a b"}, {"Set-Cookie", "a=1"}}));
  for (std::string_view encoding : {"gzip", "Identity"}) {
    HeadReader again;
    std::optional<Head> head;
    const std::vector<std::string> lines = {"HTTP/2 200\r\n", "content-length: 5\r\n",
                                            fmt::format("Content-Encoding: {}\r\n", encoding),
                                            "\r\n"};
    for (const std::string& line : lines) {
      if (auto h = again.line(line, "u")) head = h;
    }
    ASSERT_TRUE(head);
    EXPECT_EQ(head->expected_length.has_value(), encoding == "Identity") << encoding;
  }
}

TEST(CurlValues, CookieLinesAndVersions) {
  auto cookie = cookie_of("#HttpOnly_.Example.com\tTRUE\t/p\tTRUE\t2000000000\tname\tvalue");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->domain, "example.com");
  EXPECT_FALSE(cookie->host_only);
  EXPECT_TRUE(cookie->http_only);
  EXPECT_TRUE(cookie->secure);
  EXPECT_EQ(cookie->path, "/p");
  EXPECT_EQ(cookie->expires, WallTime(std::chrono::seconds(2000000000)));
  auto session = cookie_of("host\tFALSE\t/\tFALSE\t0\ta\tb");
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->host_only);
  EXPECT_FALSE(session->expires);
  EXPECT_FALSE(cookie_of("# a comment"));
  EXPECT_FALSE(cookie_of("too\tfew"));
  EXPECT_EQ(tls_version_name(0x0303), "TLS 1.2");
  EXPECT_EQ(tls_version_name(0x0305), "0x0305");
}

TEST(CurlValues, UploadProgressOnlyRises) {
  std::uint64_t mark = 0;
  std::vector<bool> delivered;
  for (std::uint64_t count : {10, 10, 5, 20}) delivered.push_back(raise_mark(mark, count));
  EXPECT_EQ(delivered, (std::vector<bool>{true, false, false, true}));
}

}  // namespace
}  // namespace vesk_part_http::platform

namespace vesk_part_http::platform {
namespace {

// ---- WebSockets ----

SendResult wait_sent(vesk_async::Oneshot<SendResult> receiver) {
  struct Parker final : vesk_async::WakeTarget {
    std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
    void wake(std::uint64_t) override {
      {
        std::lock_guard lock(mutex);
        woken = true;
      }
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
  };
  auto parker = std::make_shared<Parker>();
  vesk_async::Waker waker(parker, 1);
  for (;;) {
    if (auto result = receiver.poll(waker)) {
      if (!result->has_value()) return std::unexpected(HttpError::cancelled());
      return std::move(**result);
    }
    std::unique_lock lock(parker->mutex);
    parker->changed.wait(lock, [&] { return parker->woken; });
    parker->woken = false;
  }
}

class CurlWebSocketTest : public CurlTransportTest {
 protected:
  std::optional<WebSocket> open(std::vector<std::string> protocols = {}) {
    Client client = ClientBuilder().build();
    auto opened =
        client
            .websocket_future(
                Request(Method::GET, server_->ws_url("/ws/echo")).protocols(std::move(protocols)))
            .wait();
    EXPECT_TRUE(opened.has_value()) << opened.error().debug();
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }
};

TEST_F(CurlWebSocketTest, EchoesTextBinaryAndLargeMessages) {
  auto opened = open({"chat", "superchat"});
  ASSERT_TRUE(opened);
  WebSocket& socket = *opened;
  EXPECT_EQ(socket.protocol(), "chat");
  const std::string large(1 << 20, 'L');
  const std::vector<Message> messages = {Message{std::string("hello")},
                                         Message{Bytes{0, 1, 2, 255}}, Message{large}};
  for (const Message& message : messages) {
    EXPECT_TRUE(wait_sent(socket.send_future(message)).has_value());
    EXPECT_EQ(socket.next_blocking(), MessageResult(message));
  }
  EXPECT_TRUE(wait_sent(socket.sender().ping_future()).has_value());
  // The client closes; the server echoes the close.
  socket.close(4002, "done here");
  EXPECT_EQ(socket.next_blocking(), MessageResult(Message{Message::Close{4002, "done here"}}));
  EXPECT_EQ(socket.next_blocking(), MessageResult());
}

TEST_F(CurlWebSocketTest, ServerCloseCodesAndReasonsArrive) {
  auto opened = open();
  ASSERT_TRUE(opened);
  WebSocket& socket = *opened;
  EXPECT_FALSE(socket.protocol().has_value());
  EXPECT_TRUE(wait_sent(socket.send_future(Message{std::string("close:4001:bye")})).has_value());
  EXPECT_EQ(socket.next_blocking(), MessageResult(Message{Message::Close{4001, "bye"}}));
  EXPECT_EQ(socket.next_blocking(), MessageResult());
  auto late = wait_sent(socket.send_future(Message{std::string("late")}));
  EXPECT_EQ(late, SendResult(std::unexpected(HttpError::io("the WebSocket is closed"))));
}

TEST_F(CurlWebSocketTest, PeerCloseCountsAsCompleted) {
  session::Session session;
  Client client = ClientBuilder().session(session).build();
  auto opened = client.websocket_future(Request(Method::GET, server_->ws_url("/ws/echo"))).wait();
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  (void)opened->send_future(Message{std::string("close:1000:over")});
  EXPECT_EQ(opened->next_blocking(), MessageResult(Message{Message::Close{1000, "over"}}));
  const auto statistics = session.statistics();
  EXPECT_EQ(statistics.completed, 1u);
  EXPECT_EQ(statistics.failed, 0u);
  EXPECT_EQ(statistics.active, 0u);
}

TEST_F(CurlWebSocketTest, RefusedOpeningsFail) {
  Client client = ClientBuilder().build();
  auto other = client.websocket_future(Request(Method::GET, server_->ws_url("/ws/other"))).wait();
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), HttpError::io("the server refused the WebSocket (404)"));
}

// A proxy that takes one connection, keeps the request line it was sent and answers "proxy" (or
// refuses a CONNECT, which ends an https exchange).
class OneRequestProxy {
 public:
  OneRequestProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneRequestProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
  std::uint16_t port() const { return port_; }
  // The first line of the request it was sent; empty when nothing came.
  std::string request_line() {
    std::lock_guard lock(mutex_);
    return line_;
  }

 private:
  void serve() {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      line_ = line;
    }
    const std::string_view answer =
        line.starts_with("CONNECT ")
            ? "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
            : "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nproxy";
    [[maybe_unused]] const ssize_t written = ::write(connection, answer.data(), answer.size());
    ::close(connection);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string line_;
};

// Sets the environment's proxy variables for one case and puts back what was there.
class ProxyVariables {
 public:
  static constexpr std::array<const char*, 8> kNames = {
      "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  explicit ProxyVariables(const std::vector<std::pair<const char*, std::string>>& values) {
    for (const char* name : kNames) {
      const char* was = std::getenv(name);
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name, value.c_str(), 1);
  }
  ~ProxyVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(CurlTransportTest, TheEnvironmentsProxySettingsAreReadWhenTheTransportIsMade) {
  struct Case {
    const char* what;
    // The variables, "P" standing for the proxy's URL.
    std::vector<std::pair<const char*, std::string>> variables;
    // "server" for the test server's own URL.
    std::string url;
    // What the proxy was asked; empty: the request went straight to the server.
    std::string asked;
  };
  const std::string host = fmt::format("127.0.0.1:{}", server_->port());
  const std::vector<Case> cases = {
      {"http_proxy", {{"http_proxy", "P"}}, "http://proxied.invalid/x",
       "GET http://proxied.invalid/x HTTP/1.1"},
      {"all_proxy for http", {{"all_proxy", "P"}}, "server",
       fmt::format("GET http://{}/redirect/0 HTTP/1.1", host)},
      {"ALL_PROXY", {{"ALL_PROXY", "P"}}, "server",
       fmt::format("GET http://{}/redirect/0 HTTP/1.1", host)},
      {"an empty http_proxy counts as unset", {{"http_proxy", ""}, {"all_proxy", "P"}}, "server",
       fmt::format("GET http://{}/redirect/0 HTTP/1.1", host)},
      {"HTTP_PROXY is never used", {{"HTTP_PROXY", "P"}}, "server", ""},
      {"no_proxy", {{"http_proxy", "P"}, {"no_proxy", "127.0.0.1"}}, "server", ""},
      {"NO_PROXY", {{"http_proxy", "P"}, {"NO_PROXY", "127.0.0.1"}}, "server", ""},
      {"https_proxy", {{"https_proxy", "P"}, {"http_proxy", "unused.invalid:1"}},
       "https://proxied.invalid/", "CONNECT proxied.invalid:443 HTTP/1.1"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "P"}}, "https://proxied.invalid/",
       "CONNECT proxied.invalid:443 HTTP/1.1"},
      {"all_proxy for https", {{"all_proxy", "P"}}, "https://proxied.invalid/",
       "CONNECT proxied.invalid:443 HTTP/1.1"},
      {"none", {}, "server", ""},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    OneRequestProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    std::vector<std::pair<const char*, std::string>> variables;
    for (const auto& [name, value] : each.variables) {
      variables.emplace_back(name, value == "P" ? proxy.url() : value);
    }
    std::shared_ptr<Transport> transport;
    {
      ProxyVariables set(variables);
      transport = platform_transport(TransportConfig{});
    }
    // Put back before the exchange: the transport goes by what it read when it was made.
    Client client = ClientBuilder().transport(transport).build();
    const std::string url = each.url == "server" ? server_->url("/redirect/0") : each.url;
    auto response = fetch(client, Request(Method::GET, url));
    EXPECT_EQ(proxy.request_line(), each.asked);
    if (each.asked.empty()) {
      ASSERT_TRUE(response.has_value()) << response.error().debug();
      EXPECT_EQ(response->text(), "redirected");
    } else if (each.asked.starts_with("GET ")) {
      ASSERT_TRUE(response.has_value()) << response.error().debug();
      EXPECT_EQ(response->text(), "proxy");
    } else {
      EXPECT_FALSE(response.has_value());
    }
  }
}

}  // namespace
}  // namespace vesk_part_http::platform
