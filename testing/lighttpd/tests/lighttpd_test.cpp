// lighttpd started by the fixture answers on its port, and a configuration it refuses is
// reported with lighttpd's own words.
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/core.h>

#include <fstream>

namespace vesk_testing::lighttpd {
namespace {

// Sends the request bytes as they are over plain TCP to the loopback address and gathers the
// answer until the server closes the connection. The request must therefore be one the server
// closes after, such as HTTP/1.0 without keep-alive, or the loop would go on waiting. A refused
// connection gives an empty string.
std::string fetch_raw(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

class LighttpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Where a program is missing the macro returns from SetUp, so folder_ stays empty and the test
    // body does not run.
    VESK_NEEDS_INSTALLED(available()) << "lighttpd or openssl is not installed";
    auto made = make_folder();
    ASSERT_TRUE(made.has_value()) << made.error();
    folder_ = *made;
    std::filesystem::create_directory(folder_ / "root");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // server starts.
    std::ofstream(folder_ / "root" / "hello.txt") << "hello";
  }
  void TearDown() override {
    // SetUp can end before a folder was made, and then there is nothing to remove.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST_F(LighttpdTest, ServesFilesWithEntityTags) {
  auto server = Server::start({.document_root = folder_ / "root"}, folder_);
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string answer = fetch_raw(server->port(), "GET /hello.txt HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.0 200")) << answer;
  EXPECT_NE(answer.find("ETag: "), std::string::npos) << answer;
  // The blank line that ends the headers comes directly before the file's five bytes, so nothing
  // was added to the body.
  EXPECT_TRUE(answer.ends_with("\r\n\r\nhello")) << answer;
  EXPECT_EQ(server->url("/hello.txt"),
            fmt::format("http://127.0.0.1:{}/hello.txt", server->port()));
}

TEST_F(LighttpdTest, RefusedConfigurationIsReported) {
  auto server = Server::start(
      {.document_root = folder_ / "root", .config_lines = {"server.port = = ("}}, folder_);
  ASSERT_FALSE(server.has_value());
  EXPECT_NE(server.error().find("lighttpd.conf"), std::string::npos) << server.error();
}

TEST_F(LighttpdTest, CertificatesAndHttps) {
  auto certificates = make_certificates(folder_);
  ASSERT_TRUE(certificates.has_value()) << certificates.error();
  auto p12 = read_file(certificates->client_pkcs12);
  ASSERT_TRUE(p12.has_value());
  EXPECT_FALSE(p12->empty());
  auto server = Server::start({.document_root = folder_ / "root", .tls = *certificates}, folder_);
  ASSERT_TRUE(server.has_value()) << server.error();
  EXPECT_TRUE(server->url("x").starts_with("https://127.0.0.1:"));
  // Plain HTTP on the TLS port gets no HTTP answer.
  EXPECT_FALSE(
      fetch_raw(server->port(), "GET /hello.txt HTTP/1.0\r\n\r\n").starts_with("HTTP/1.0 200"));
}

}  // namespace
}  // namespace vesk_testing::lighttpd
