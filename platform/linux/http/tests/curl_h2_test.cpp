// The libcurl transport against Apache over TLS, once offering HTTP/2 by ALPN (mod_http2) and
// once HTTP/1.1 alone: the protocol the metrics report, a large body streamed piece by piece
// under back-pressure, an upload with its progress, a redirect handed to the flight, the
// server's Basic challenge and an untrusted chain put as questions, and the limit of exchanges
// per host, which HTTP/2 streams count against as connections do.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/core.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace vesk_part_http::platform {
namespace {

using namespace client;
namespace apache = vesk_testing::apache;
namespace lighttpd = vesk_testing::lighttpd;
using namespace std::chrono_literals;

// SetUp writes this many bytes (6 MiB, 6291456) to large.bin. The streaming test expects more than
// four pieces of it, and the limit test holds exchanges open with its unread body, so a much
// smaller file could arrive whole and weaken both.
constexpr std::size_t kLargeSize = 6 * 1024 * 1024;

// A byte that depends on its position: 0 gives 0, 1 gives 187 (2654435761 >> 13 is 324027, low
// byte 0xBB), 2 gives 119. Pieces lost, repeated or swapped on the way then show up in a
// comparison, which a constant fill would hide.
std::byte pattern(std::size_t i) {
  return static_cast<std::byte>((i * 2654435761u) >> 13);
}

// Large bodies are compared by their SHA-256 in hex, so a mismatch prints two short strings
// instead of megabytes.
std::string digest_of(const std::vector<std::uint8_t>& bytes) {
  return hex(sha256(std::span<const std::uint8_t>(bytes)));
}

// One run of the suite: what Apache is set to offer and what the client must then report.
struct Protocol {
  // Becomes the suffix of the test's name, so it has to be unique and made of characters
  // GoogleTest allows there.
  const char* name;
  std::vector<std::string> offered;
  // Compared with the metrics as it stands. The streaming test also picks the expected log text by
  // it: "h2" stands for HTTP/2.0 in Apache's log, the rest for HTTP/1.1.
  const char* reported;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Protocol; without it a failure would print the parameter as raw bytes.
void PrintTo(const Protocol& protocol, std::ostream* out) {
  *out << protocol.name;
}

// Each test has a folder, certificates and an Apache of its own, so the request log holds that
// test's requests alone.
class CurlH2Test : public ::testing::TestWithParam<Protocol> {
 protected:
  // Files, users and certificates are written before the options that name them, and Apache starts
  // last. A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
  // runs.
  void SetUp() override {
    VESK_NEEDS_INSTALLED(apache::tls_available() && lighttpd::available())
        << "apache2 with mod_ssl and mod_http2, or openssl, is not installed";
    auto folder = apache::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    const auto root = folder_ / "root";
    std::filesystem::create_directories(root / "dav");
    std::filesystem::create_directories(root / "private");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Apache starts.
    std::ofstream(root / "hello.txt") << "hello";
    std::ofstream(root / "private" / "secret.txt") << "secret";
    {
      std::ofstream large(root / "large.bin", std::ios::binary);
      std::vector<char> bytes(kLargeSize);
      for (std::size_t i = 0; i < kLargeSize; ++i) bytes[i] = static_cast<char>(pattern(i));
      large.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Taken from the bytes in memory, not from the file read back, so the comparison covers the
      // way through the disk as well.
      large_digest_ = digest_of(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    // A user "u" with the password "p" for the private folder (Apache's {SHA} form).
    std::uint8_t sha[SHA_DIGEST_LENGTH];
    // The length of 1 leaves out the string's terminating zero, which would change the digest.
    SHA1(reinterpret_cast<const unsigned char*>("p"), 1, sha);
    std::ofstream(folder_ / "users") << "u:{SHA}" << base64_encode(sha) << "\n";
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    authority_ = certificates->ca_certificate;
    apache::Options options;
    options.document_root = root;
    options.tls = apache::Options::Tls{certificates->server_certificate, certificates->server_key};
    options.protocols = GetParam().offered;
    // The alias module provides Redirect; the other three provide Basic authentication, the user
    // file and "Require valid-user" for the private folder.
    options.modules = {"alias", "auth_basic", "authn_file", "authz_user"};
    // Method, path, final status and protocol, as in "GET /large.bin 200 HTTP/2.0". The streaming
    // test builds its expected line in this form, so the two must change together.
    options.log_format = "%m %U %>s %H";
    options.config_lines = {
        "Redirect 302 /old.txt /hello.txt",
        fmt::format("<Directory \"{}\">", (root / "private").string()),
        "  AuthType Basic",
        "  AuthName \"Vesk private\"",
        fmt::format("  AuthUserFile \"{}\"", (folder_ / "users").string()),
        "  Require valid-user",
        "</Directory>",
    };
    auto server = apache::Server::start(options, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
    const std::filesystem::path authority = authority_;
    // The path is captured by value, so the provider does not depend on the fixture's member. A
    // client built without this session does not get the test authority.
    trusting_.set_provider([authority](const TransportConfig& config) {
      return platform_transport(config, PlatformOptions{authority});
    });
  }
  // The error log is read first, because the steps below stop the server and remove the folder.
  void TearDown() override {
    if (HasFailure() && server_) {
      std::ifstream log(server_->error_log());
      std::cerr << std::string((std::istreambuf_iterator<char>(log)), {}) << "\n";
    }
    server_.reset();
    // The path is still empty when SetUp ended before it had a folder.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // Without the response cache, so that every request reaches the server.
  ClientBuilder builder() { return ClientBuilder().session(trusting_).cache(Cache::off()); }
  std::expected<Response, HttpError> fetch(const Client& client, Request request) {
    return client.fetch_future(std::move(request)).wait();
  }

  std::filesystem::path folder_;
  // Kept beside the session because the limit test builds its transport directly, without a client
  // or a session.
  std::filesystem::path authority_;
  std::string large_digest_;
  // Empty until Apache has started, which TearDown checks before it asks for the log.
  std::optional<apache::Server> server_;
  session::Session trusting_;
};

// Every TEST_P here runs twice. The second run leaves HTTP/2 out of what the server offers, so the
// client has to settle on HTTP/1.1.
INSTANTIATE_TEST_SUITE_P(Protocols, CurlH2Test,
                         ::testing::Values(Protocol{"h2", {"h2", "http/1.1"}, "h2"},
                                           Protocol{"http1", {"http/1.1"}, "http/1.1"}),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(CurlH2Test, ReportsTheProtocolAndStreamsALargeBody) {
  Client client = builder().build();
  // The future is ready with the head; the body is then taken piece by piece below.
  auto sent = client.send_future(Request(Method::GET, server_->url("/large.bin"))).wait();
  ASSERT_TRUE(sent.has_value()) << sent.error().debug();
  EXPECT_EQ(sent->head.status, 200);
  Body body = std::move(*sent).into_body();
  std::vector<std::uint8_t> received;
  std::size_t pieces = 0;
  // Two layers: an empty optional ends the body, while a piece that is present may still hold an
  // error, which must be checked before its bytes are used.
  while (auto piece = body.next_blocking()) {
    ASSERT_TRUE(piece->has_value()) << piece->error().debug();
    received.insert(received.end(), (*piece)->begin(), (*piece)->end());
    ++pieces;
  }
  EXPECT_EQ(received.size(), kLargeSize);
  EXPECT_EQ(digest_of(received), large_digest_);
  EXPECT_GT(pieces, 4u) << "the body should arrive in pieces, not at once";
  // Asked for after the loop has drained the body.
  const auto metrics = body.metrics();
  ASSERT_TRUE(metrics.has_value());
  EXPECT_EQ(metrics->protocol, GetParam().reported);
  EXPECT_EQ(metrics->tls_version, "TLS 1.3");
  // Apache logs the request once its answer is out.
  const std::string logged = fmt::format(
      "GET /large.bin 200 {}", std::string(GetParam().reported) == "h2" ? "HTTP/2.0" : "HTTP/1.1");
  // The client can see the end of the body before the log line is written, so the log is polled
  // every 5 ms for up to 30 s. If nothing comes, the comparison below fails on an empty list.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  std::vector<std::string> lines = server_->requests();
  while (lines.empty() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(5ms);
    lines = server_->requests();
  }
  // Comparing the whole list also shows that the request reached Apache exactly once.
  EXPECT_EQ(lines, std::vector<std::string>{logged});
}

TEST_P(CurlH2Test, UploadsWithProgress) {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  // 3145745 bytes: the 17 beyond 3 MiB keep the size from being a multiple of a round buffer size,
  // so the last piece is a partial one.
  std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(pattern(i));
  const auto file = folder_ / "upload.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "bytes");
    progress.clear();
    Request request(Method::PUT, server_->url(from_file ? "/dav/from-file" : "/dav/from-bytes"));
    request = from_file ? std::move(request).body_file(file) : std::move(request).body(bytes);
    request = std::move(request).upload_progress(
        [&](std::uint64_t sent, std::optional<std::uint64_t> total) {
          std::lock_guard lock(mutex);
          progress.emplace_back(sent, total);
        });
    // The temporary client lives until the end of the full expression, and so until the wait
    // inside fetch has returned.
    auto response = fetch(builder().build(), std::move(request));
    ASSERT_TRUE(response.has_value()) << response.error().debug();
    // Each pass writes to a path of its own, so the answer is 201 Created and not the status of an
    // overwrite.
    EXPECT_EQ(response->status, 201);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, bytes.size());
    EXPECT_EQ(progress.back().second, bytes.size());
    for (std::size_t i = 1; i < progress.size(); ++i) {
      // Strictly greater: reporting the same count twice fails, as does a count that goes back
      // after a restart.
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
  }
  auto stored = lighttpd::read_file(folder_ / "root" / "dav" / "from-file");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, bytes);

  // A streamed body (a form, written by a thread of its own as the connection takes it).
  auto streamed = fetch(builder().build(), Request(Method::PUT, server_->url("/dav/from-stream"))
                                               .form(Form().bytes("data", bytes, "data.bin")));
  ASSERT_TRUE(streamed.has_value()) << streamed.error().debug();
  EXPECT_EQ(streamed->status, 201);
  auto form = lighttpd::read_file(folder_ / "root" / "dav" / "from-stream");
  ASSERT_TRUE(form.has_value());
  // The form's boundaries and part headers come on top of the data, so the stored file must be
  // longer than the bytes alone.
  EXPECT_GT(form->size(), bytes.size());
  // The data must lie in the form in one unbroken, unescaped run.
  EXPECT_NE(std::search(form->begin(), form->end(), bytes.begin(), bytes.end()), form->end());
}

TEST_P(CurlH2Test, RedirectsChallengesAndTrustGoToTheFlight) {
  std::mutex mutex;
  std::vector<Hop> hops;
  std::vector<Challenge> challenges;
  std::vector<ServerTrust> trusts;
  Client client = builder()
                      .on_redirect([&](const Hop& hop, RedirectReply reply) {
                        {
                          std::lock_guard lock(mutex);
                          hops.push_back(hop);
                        }
                        // The inner block has released the mutex by now, so nothing the reply sets
                        // off runs while it is held.
                        std::move(reply).follow();
                      })
                      .on_challenge([&](const Challenge& challenge, ChallengeReply reply) {
                        {
                          std::lock_guard lock(mutex);
                          challenges.push_back(challenge);
                        }
                        std::move(reply).credentials("u", "p");
                      })
                      .build();
  auto moved = fetch(client, Request(Method::GET, server_->url("/old.txt")));
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  EXPECT_EQ(moved->text(), "hello");
  EXPECT_EQ(moved->url, server_->url("/hello.txt"));
  auto secret = fetch(client, Request(Method::GET, server_->url("/private/secret.txt")));
  ASSERT_TRUE(secret.has_value()) << secret.error().debug();
  EXPECT_EQ(secret->status, 200);
  EXPECT_EQ(secret->text(), "secret");
  {
    std::lock_guard lock(mutex);
    // Counted over both fetches: only /old.txt redirects and only the private folder asks for
    // credentials.
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].status, 302);
    ASSERT_EQ(challenges.size(), 1u);
    EXPECT_EQ(challenges[0].scheme.kind, Scheme::Basic);
    EXPECT_EQ(challenges[0].realm, "Vesk private");
  }

  // Without the test authority the chain is put to the trust handler, which accepts it.
  Client asking = ClientBuilder()
                      .cache(Cache::off())
                      .on_trust([&](const ServerTrust& trust, TrustReply reply) {
                        {
                          std::lock_guard lock(mutex);
                          trusts.push_back(trust);
                        }
                        std::move(reply).accept();
                      })
                      .build();
  auto accepted = fetch(asking, Request(Method::GET, server_->url("/hello.txt")));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().debug();
  EXPECT_EQ(accepted->text(), "hello");
  ASSERT_TRUE(accepted->metrics.has_value());
  EXPECT_EQ(accepted->metrics->protocol, GetParam().reported);
  std::lock_guard lock(mutex);
  // At least one question is required, not an exact number.
  ASSERT_FALSE(trusts.empty());
  EXPECT_FALSE(trusts[0].trusted);
}

// Exchanges started together with a limit of two per host: at no time do more than two have a
// head and no end, whether each has a connection of its own or all share one HTTP/2 connection.
TEST_P(CurlH2Test, AtMostTheLimitOfExchangesRunPerHost) {
  TransportConfig config;
  config.cache_enabled = false;
  config.max_connections_per_host = 2;
  auto transport = platform_transport(config, PlatformOptions{authority_});
  std::mutex mutex;
  std::condition_variable changed;
  int open = 0;
  int most_open = 0;
  int heads = 0;
  int finished = 0;
  // Five exchanges against a limit of two, so three have to wait for earlier ones to end.
  std::vector<std::shared_ptr<Transfer>> transfers(5);
  std::vector<bool> headed(transfers.size(), false);
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    Prepared prepared;
    prepared.method = "GET";
    prepared.url = server_->url("/large.bin");
    prepared.timeout = 30s;
    // The mutex is not held around start, so the callback can take it even if an event comes
    // before start returns.
    transfers[i] = transport->start(std::move(prepared), [&, i](Event event) {
      std::lock_guard lock(mutex);
      if (std::holds_alternative<Head>(event)) {
        ++heads;
        headed[i] = true;
        most_open = std::max(most_open, ++open);
      } else if (std::holds_alternative<events::Finished>(event) ||
                 std::holds_alternative<events::Failed>(event)) {
        ++finished;
        // An exchange that fails before its head was never counted as open, so it must not lower
        // the count.
        if (headed[i]) --open;
      }
      changed.notify_all();
    });
  }
  // No credit until two heads are in: the bodies wait, holding their exchanges open. Then
  // each exchange that has its head may take its whole body, and the next ones get their heads
  // as earlier ones end.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return heads >= 2; }));
  // Makes sure each exchange is given its demand once, however often the loop comes round.
  std::vector<bool> credited(transfers.size(), false);
  const int all = static_cast<int>(transfers.size());
  while (finished < all) {
    std::vector<std::size_t> now_credited;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      if (headed[i] && !credited[i]) {
        credited[i] = true;
        now_credited.push_back(i);
      }
    }
    // The callback takes the same mutex, which is not recursive; holding it across demand would
    // deadlock if an event were delivered on this thread.
    lock.unlock();
    for (const std::size_t i : now_credited) transfers[i]->demand(1000);
    lock.lock();
    // Wakes for a head not yet credited or for the end of all five. One exchange ending is no
    // reason to go on, as there is nothing new to credit until the next head comes.
    ASSERT_TRUE(changed.wait_for(lock, 30s,
                                 [&] {
                                   if (finished == all) return true;
                                   for (std::size_t i = 0; i < transfers.size(); ++i) {
                                     if (headed[i] && !credited[i]) return true;
                                   }
                                   return false;
                                 }))
        << heads << " heads, " << finished << " finished";
  }
  // The finished count includes failures, so this is what shows that all five were answered.
  EXPECT_EQ(heads, 5);
  EXPECT_LE(most_open, 2);
}

}  // namespace
}  // namespace vesk_part_http::platform
