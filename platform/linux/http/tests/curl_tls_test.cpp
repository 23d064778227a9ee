// The libcurl transport against lighttpd over TLS: the system's trust, a test authority added
// through a session provider, key pins, trust handlers and a required client certificate.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/websocket.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/testing/server.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/core.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iostream>

namespace vesk_part_http::platform {
namespace {

using namespace client;
namespace lighttpd = vesk_testing::lighttpd;

// The DER form of the first certificate of a PEM file.
Bytes der_of(const std::filesystem::path& pem) {
  // Returned empty when the file cannot be opened, parsed or encoded; callers see a failed
  // comparison or digest rather than an exception.
  Bytes out;
  FILE* in = std::fopen(pem.c_str(), "rb");
  if (!in) return out;
  if (X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr)) {
    // A null pointer makes i2d_X509 allocate the buffer itself, which is why it is released with
    // OPENSSL_free below.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    // The length is negative when encoding fails, and then nothing is copied.
    if (length > 0) out.assign(der, der + length);
    OPENSSL_free(der);
    X509_free(certificate);
  }
  std::fclose(in);
  return out;
}

// Prepares the files, certificates and trusting session but starts no server: each test starts
// lighttpd itself, once its files and settings are ready.
class CurlTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directory(folder_ / "root");
    std::ofstream(folder_ / "root" / "hello.txt") << "hello";
    auto certificates = lighttpd::make_certificates(folder_);
    ASSERT_TRUE(certificates.has_value()) << certificates.error();
    certificates_ = *certificates;
    const std::filesystem::path authority = certificates_.ca_certificate;
    // Clients built with this session trust the test authority; those built without it are left
    // with the system's trust, and the tests compare the two.
    trusting_.set_provider([authority](const TransportConfig& config) {
      return platform_transport(config, PlatformOptions{authority});
    });
  }
  void TearDown() override {
    // lighttpd's own words help when a test against it fails.
    if (HasFailure() && server_) {
      // Both files are read before the server is reset and the folder removed. One that does not
      // exist simply prints as empty.
      for (const auto& name : {server_->error_log(), folder_ / "lighttpd-output.log"}) {
        std::ifstream log(name);
        std::string text((std::istreambuf_iterator<char>(log)), {});
        std::cerr << name << ":\n" << text << "\n";
      }
    }
    server_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // The certificate requirement is fixed when lighttpd starts, so a test has to choose it here.
  void start_server(bool require_client_certificate = false) {
    auto server =
        lighttpd::Server::start({.document_root = folder_ / "root",
                                 .tls = certificates_,
                                 .require_client_certificate = require_client_certificate},
                                folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
  }
  // Needs start_server first, since the address comes from the running server.
  std::expected<Response, HttpError> fetch(const Client& client) {
    return client.fetch_future(Request(Method::GET, server_->url("/hello.txt"))).wait();
  }
  // The pin is over the certificate's public key, not the whole certificate. If it cannot be
  // computed, the failure is recorded and an empty digest returned, so the test goes on to its own
  // checks.
  Digest server_pin() {
    auto digest = spki_sha256(der_of(certificates_.server_certificate));
    EXPECT_TRUE(digest.has_value());
    return digest.value_or(Digest{});
  }

  std::filesystem::path folder_;
  lighttpd::Certificates certificates_;
  std::optional<lighttpd::Server> server_;
  session::Session trusting_;
};

TEST_F(CurlTlsTest, UntrustedChainFailsAndTheTestAuthorityPasses) {
  start_server();
  // No session, so the test authority is unknown and the chain cannot be verified.
  auto untrusted = fetch(ClientBuilder().build());
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind(), HttpError::Kind::Tls) << untrusted.error().debug();

  auto trusted = fetch(ClientBuilder().session(trusting_).build());
  ASSERT_TRUE(trusted.has_value()) << trusted.error().debug();
  EXPECT_EQ(trusted->text(), "hello");
  ASSERT_TRUE(trusted->metrics.has_value());
  EXPECT_EQ(trusted->metrics->tls_version, "TLS 1.3");
  EXPECT_EQ(trusted->metrics->protocol, "h2");
  EXPECT_TRUE(trusted->metrics->tls_duration.has_value());
}

TEST_F(CurlTlsTest, PinnedKeyPassesAndAnotherPinIsRefused) {
  start_server();
  auto pinned = fetch(
      ClientBuilder().session(trusting_).trust(Trust().pin("127.0.0.1", server_pin())).build());
  ASSERT_TRUE(pinned.has_value()) << pinned.error().debug();
  EXPECT_EQ(pinned->text(), "hello");

  // A well-formed pin of a different key, the client certificate's. The session still trusts the
  // authority, so it is the pin alone that turns the server away.
  const auto other = spki_sha256(der_of(certificates_.client_certificate));
  ASSERT_TRUE(other.has_value());
  auto refused =
      fetch(ClientBuilder().session(trusting_).trust(Trust().pin("127.0.0.1", *other)).build());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), HttpError::tls("the server is not trusted"));
}

TEST_F(CurlTlsTest, UntrustedChainPassesOnlyOnTheHandlersAccept) {
  start_server();
  std::mutex mutex;
  std::vector<ServerTrust> seen;
  // The answer is captured by value because the handler outlives this call; the mutex and the list
  // are captured by reference and outlive both clients.
  auto client_answering = [&](bool accept) {
    return ClientBuilder()
        .on_trust([&, accept](const ServerTrust& trust, TrustReply reply) {
          {
            std::lock_guard lock(mutex);
            seen.push_back(trust);
          }
          if (accept) {
            std::move(reply).accept();
          } else {
            // Leaves the decision to the transport, which refuses the chain, as the first fetch
            // checks.
            std::move(reply).default_handling();
          }
        })
        .build();
  };
  auto declined = fetch(client_answering(false));
  ASSERT_FALSE(declined.has_value());
  EXPECT_EQ(declined.error().kind(), HttpError::Kind::Tls);
  auto accepted = fetch(client_answering(true));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().debug();
  EXPECT_EQ(accepted->text(), "hello");

  std::lock_guard lock(mutex);
  // One question for each fetch. Index 0 is the declined one, since the fetches run one after the
  // other.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].host, "127.0.0.1");
  EXPECT_FALSE(seen[0].trusted);
  EXPECT_TRUE(seen[0].error.has_value());
  ASSERT_FALSE(seen[0].chain.empty());
  // The chain starts with the server's own certificate, in DER, so it can be compared byte for
  // byte with the file's.
  EXPECT_EQ(seen[0].chain.front(), der_of(certificates_.server_certificate));
}

// The process's response cache holds no answer that came in through trust of a transport's own
// (here an authority added for it): a transport trusting as the system does still checks the
// server, and fails.
TEST_F(CurlTlsTest, AnswersTrustedByATransportsOwnRulesAreNotShared) {
  // Changed long ago, the file stays fresh for a long while by the caching rules.
  std::filesystem::last_write_time(
      folder_ / "root" / "hello.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  // The file's time was set back 720 hours, or 30 days, before the server starts, so every answer
  // carries the same old date.
  start_server();
  // These clients leave the cache on. Had the first answer been stored, the second round would
  // report it as coming from the cache.
  for (int i = 0; i < 2; ++i) {
    auto trusted = fetch(ClientBuilder().session(trusting_).build());
    ASSERT_TRUE(trusted.has_value()) << trusted.error().debug();
    ASSERT_TRUE(trusted->metrics.has_value());
    EXPECT_FALSE(trusted->metrics->from_cache);
  }
  // A shared answer would make this fetch succeed without asking the server, so its TLS failure
  // shows that nothing was kept.
  auto system_trust = fetch(ClientBuilder().build());
  ASSERT_FALSE(system_trust.has_value());
  EXPECT_EQ(system_trust.error().kind(), HttpError::Kind::Tls);
}

// lighttpd answers a PUT into a missing folder at once, before reading the body, and ends the
// HTTP/2 stream or closes the HTTP/1.1 connection: the answer arrives, round after round, for a
// body sent with the request's head and for one sent after it. A PUT whose body lighttpd reads
// reaches it once.
void early_answers_arrive(const std::filesystem::path& folder, const lighttpd::Certificates& tls,
                          const session::Session& session, bool http2) {
  // WebDAV must be writable for PUT to work. The access log holds the request line and the status,
  // which the count at the end relies on.
  std::vector<std::string> lines = {
      "webdav.activate = \"enable\"", "webdav.is-readonly = \"disable\"",
      fmt::format("accesslog.filename = \"{}\"", (folder / "access.log").string()),
      "accesslog.format = \"%r %s\""};
  // With the flag off lighttpd speaks HTTP/1.1 alone; otherwise HTTP/2 is negotiated.
  if (!http2) lines.push_back("server.feature-flags = (\"server.h2proto\" => \"disable\")");
  auto started = lighttpd::Server::start({.document_root = folder / "root",
                                          .tls = tls,
                                          .modules = {"mod_webdav", "mod_accesslog"},
                                          .config_lines = lines},
                                         folder);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::optional<lighttpd::Server> server(std::move(*started));
  // One client serves all the rounds, so a connection left in a bad state by one early answer can
  // show in the next request. The cache is off so that each request is sent.
  Client client = ClientBuilder().session(session).cache(Cache::off()).build();
  for (int round = 0; round < 5; ++round) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{300000}}) {
      SCOPED_TRACE(fmt::format("round {}, {} bytes", round, size));
      auto refused =
          client
              .fetch_future(Request(Method::PUT, server->url("/nowhere/z")).body(Bytes(size, 'z')))
              .wait();
      ASSERT_TRUE(refused.has_value()) << refused.error().debug();
      // 409 Conflict is WebDAV's answer to a PUT whose parent folder does not exist.
      EXPECT_EQ(refused->status, 409);
    }
  }
  auto stored =
      client.fetch_future(Request(Method::PUT, server->url("/put.txt")).body(Bytes(300000, 'p')))
          .wait();
  ASSERT_TRUE(stored.has_value()) << stored.error().debug();
  EXPECT_EQ(stored->status, 201);
  ASSERT_TRUE(stored->metrics.has_value());
  EXPECT_EQ(stored->metrics->protocol, http2 ? "h2" : "http/1.1");
  EXPECT_EQ(std::filesystem::file_size(folder / "root" / "put.txt"), 300000u);
  server.reset();  // the access log is complete once lighttpd has stopped
  std::ifstream log(folder / "access.log");
  int puts = 0;
  for (std::string line; std::getline(log, line);) {
    // The space after the path keeps longer paths out, and the refused PUTs to /nowhere/z do not
    // match either.
    if (line.starts_with("PUT /put.txt ")) ++puts;
  }
  // A second line would mean that the client had sent the upload again.
  EXPECT_EQ(puts, 1);
}

// The helper starts a server of its own and leaves the fixture's empty, so TearDown prints no
// lighttpd log for these two tests.
TEST_F(CurlTlsTest, AnEarlyAnswerToABodyArrivesOverHttp2) {
  early_answers_arrive(folder_, certificates_, trusting_, true);
}

TEST_F(CurlTlsTest, AnEarlyAnswerToABodyArrivesOverHttp1) {
  early_answers_arrive(folder_, certificates_, trusting_, false);
}

TEST_F(CurlTlsTest, RequiredClientCertificatePassesWithTheIdentityOnly) {
  start_server(true);
  auto p12 = lighttpd::read_file(certificates_.client_pkcs12);
  ASSERT_TRUE(p12.has_value());
  // Shared, so that both identities below use the same bytes.
  auto bytes = std::make_shared<const Bytes>(std::move(*p12));

  // Only the failure is checked here and for the wrong passphrase, not its kind.
  auto without = fetch(ClientBuilder().session(trusting_).build());
  EXPECT_FALSE(without.has_value());
  auto wrong_passphrase = fetch(
      ClientBuilder().session(trusting_).identity(Identity{bytes, "not the passphrase"}).build());
  EXPECT_FALSE(wrong_passphrase.has_value());

  auto with = fetch(ClientBuilder()
                        .session(trusting_)
                        .identity(Identity{bytes, certificates_.client_passphrase})
                        .build());
  ASSERT_TRUE(with.has_value()) << with.error().debug();
  EXPECT_EQ(with->text(), "hello");
}

}  // namespace
}  // namespace vesk_part_http::platform

namespace vesk_part_http::platform {
namespace {

TEST_F(CurlTlsTest, SecureWebSocketThroughTheProxy) {
  // Started before lighttpd, because its port goes into the proxy's settings. TLS ends at
  // lighttpd, which passes /ws/ on to this server in plain form.
  auto echo = testing::Server::start();
  ASSERT_TRUE(echo.has_value());
  auto server = lighttpd::Server::start(
      {.document_root = folder_ / "root",
       .tls = certificates_,
       .modules = {"mod_proxy"},
       .config_lines = {fmt::format("proxy.server = (\"/ws/\" => (( \"host\" => \"127.0.0.1\", "
                                    "\"port\" => {} )))",
                                    echo->port()),
                        "proxy.header = ( \"upgrade\" => \"enable\" )"}},
      folder_);
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string url = fmt::format("wss://127.0.0.1:{}/ws/echo", server->port());

  // The test authority is needed here as for HTTPS.
  auto untrusted = ClientBuilder().build().websocket_future(Request(Method::GET, url)).wait();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind(), HttpError::Kind::Tls) << untrusted.error().debug();

  auto opened =
      ClientBuilder().session(trusting_).build().websocket_future(Request(Method::GET, url)).wait();
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  // A text message and a binary one of 1048576 bytes, large enough to need many reads and writes
  // on the way.
  const std::vector<Message> messages = {Message{std::string("secure hello")},
                                         Message{Bytes(1 << 20, 7)}};
  for (const Message& message : messages) {
    (void)opened->send_future(message);
    // Each echo is awaited before the next message is sent, so an answer cannot be matched with
    // the wrong message.
    EXPECT_EQ(opened->next_blocking(), MessageResult(message));
  }
  opened->close(1000, "bye");
  // The close comes back as a last message with the same code and reason, instead of the stream
  // just ending.
  EXPECT_EQ(opened->next_blocking(), MessageResult(Message{Message::Close{1000, "bye"}}));
}

}  // namespace
}  // namespace vesk_part_http::platform
