// Apache started by the fixture serves WebDAV on its port with the entity tags of a stock
// installation, logs every request, stops with its process id, and a configuration it refuses
// is reported with Apache's own words.
#include <vesk_testing_apache/apache.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace vesk_testing::apache {
namespace {

// Sends the request bytes as they are and reads until the server closes the connection, so callers
// use HTTP/1.0 without keep-alive; a persistent connection would hold the loop open. A failed
// connect gives an empty string.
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
    // Zero (the peer closed) and -1 (an error) both end the loop, and whatever arrived before is
    // kept.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

bool connects(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Keeps the quotes and any W/ prefix, since the test compares them. The 6 is the length of "ETag:
// ": with the header at 0 and its line end at 10, the value is the 4 characters from 6, such as
// "ab" with its quotes.
std::string etag_of(const std::string& answer) {
  const auto at = answer.find("ETag: ");
  if (at == std::string::npos) return "";
  return answer.substr(at + 6, answer.find("\r\n", at) - at - 6);
}

class ApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VESK_NEEDS_INSTALLED(available()) << "apache2 with mod_dav_fs is not installed";
    auto made = make_folder();
    ASSERT_TRUE(made.has_value()) << made.error();
    folder_ = *made;
    // The PUT needs its parent collection to exist already, so dav is made here together with the
    // document root.
    std::filesystem::create_directories(folder_ / "root" / "dav");
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and folder_ is still empty
    // then.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST_F(ApacheTest, ServesWebDavWithWeakTagsForFreshFilesAndStops) {
  // Declared outside the block so that the port is still known once the server is destroyed.
  std::uint16_t port = 0;
  {
    auto server = Server::start({.document_root = folder_ / "root"}, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    port = server->port();
    EXPECT_EQ(server->url("/dav/x"), "http://127.0.0.1:" + std::to_string(port) + "/dav/x");
    const std::string put =
        fetch_raw(port, "PUT /dav/a.txt HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_TRUE(put.starts_with("HTTP/1.1 201")) << put;
    const std::string fresh = fetch_raw(port, "GET /dav/a.txt HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(fresh.ends_with("\r\n\r\nhello")) << fresh;
    // Apache marks a tag weak while the file's modification time is within about a second of the
    // request, so this GET must follow the PUT at once.
    EXPECT_TRUE(etag_of(fresh).starts_with("W/\"")) << fresh;
    // A second later the same file has the strong form of the tag.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string settled = fetch_raw(port, "GET /dav/a.txt HTTP/1.0\r\n\r\n");
    // This also fails if the later tag is still weak, because the left side would then start with
    // W/W/.
    EXPECT_EQ("W/" + etag_of(settled), etag_of(fresh)) << settled;
    // The log line of a request may follow its answer by a moment.
    for (int i = 0; i < 200 && server->requests().size() < 3; ++i) {
      // Waits at most 200 × 5 ms, one second in all, before the comparison below decides.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server->requests(),
              (std::vector<std::string>{"PUT /dav/a.txt 201", "GET /dav/a.txt 200",
                                        "GET /dav/a.txt 200"}));
  }
  // The server went out of scope at the brace above, so its destruction must have ended the
  // listening.
  EXPECT_FALSE(connects(port));
}

TEST_F(ApacheTest, RefusedConfigurationIsReported) {
  auto server = Server::start(
      {.document_root = folder_ / "root", .config_lines = {"NoSuchDirective on"}}, folder_);
  ASSERT_FALSE(server.has_value());
  // Only the directive's name is looked for, which leaves the rest of the wording free.
  EXPECT_NE(server.error().find("NoSuchDirective"), std::string::npos) << server.error();
}

}  // namespace
}  // namespace vesk_testing::apache
