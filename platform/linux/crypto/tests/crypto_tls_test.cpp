// The HTTP client over TLS as the planner runs it: this binary links the libcrypto stand-ins and
// not libcrypto, so the transport's certificate checks, pins and OpenSSL's start go through them,
// and libcurl, loaded at the first request, shares the libcrypto they load.
#include "crypto_library.hpp"

#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_platform_loader/lazy_library.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace vesk_part_http;
using namespace vesk_part_http::client;
namespace lighttpd = vesk_testing::lighttpd;

// The DER form of the first certificate of a PEM file (read through the stand-ins too).
Bytes der_of(const std::filesystem::path& pem) {
  Bytes out;
  FILE* in = std::fopen(pem.c_str(), "rb");
  if (!in) return out;
  if (X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length > 0) out.assign(der, der + length);
    OPENSSL_free(der);
    X509_free(certificate);
  }
  std::fclose(in);
  return out;
}

TEST(CryptoTls, TheFirstTlsFetchLoadsLibcryptoAndChecksTheServer) {
  ASSERT_FALSE(vesk_platform_loader::is_mapped("libcrypto"));
  VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
  auto folder = lighttpd::make_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  std::filesystem::create_directory(*folder / "root");
  std::ofstream(*folder / "root" / "hello.txt") << "hello";
  auto certificates = lighttpd::make_certificates(*folder);
  ASSERT_TRUE(certificates.has_value()) << certificates.error();
  auto started = lighttpd::Server::start(
      {.document_root = *folder / "root", .tls = *certificates}, *folder);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::optional<lighttpd::Server> server(std::move(*started));
  const std::filesystem::path authority = certificates->ca_certificate;
  session::Session trusting;
  trusting.set_provider([authority](const TransportConfig& config) {
    return platform_transport(config, PlatformOptions{authority});
  });
  const auto fetch = [&](const Client& client) {
    return client.fetch_future(Request(Method::GET, server->url("/hello.txt"))).wait();
  };

  auto untrusted = fetch(ClientBuilder().build());
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind(), HttpError::Kind::Tls) << untrusted.error().debug();
  auto trusted = fetch(ClientBuilder().session(trusting).build());
  ASSERT_TRUE(trusted.has_value()) << trusted.error().debug();
  EXPECT_EQ(trusted->text(), "hello");

  // Pins: the transport hashes the key of the chain it is given.
  const auto server_key = spki_sha256(der_of(certificates->server_certificate));
  const auto client_key = spki_sha256(der_of(certificates->client_certificate));
  ASSERT_TRUE(server_key.has_value() && client_key.has_value());
  auto pinned =
      fetch(ClientBuilder().session(trusting).trust(Trust().pin("127.0.0.1", server_key)).build());
  ASSERT_TRUE(pinned.has_value()) << pinned.error().debug();
  auto refused =
      fetch(ClientBuilder().session(trusting).trust(Trust().pin("127.0.0.1", client_key)).build());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), HttpError::tls("the server is not trusted"));

  EXPECT_TRUE(vesk_platform_crypto::crypto_library_loaded());
  EXPECT_TRUE(vesk_platform_loader::is_mapped("libcrypto"));
  server.reset();
  std::filesystem::remove_all(*folder);
}

}  // namespace
