// The script server for real on loopback (an ephemeral port), with the step runner handing steps
// to a stand-in main thread that owns a window over the recording back end, all timing on a
// virtual clock: tokens, bad and over-long lines, order of replies, the greeting time, memory
// watches on the connection, and the waits for a busy port.
#include "support/main_thread.hpp"

#include <vesk_script/runner.hpp>
#include <vesk_script/server.hpp>

#include <vesk_log/capture.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_script {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::MainThread;
using ::testing::StartsWith;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;

constexpr std::string_view kToken = "0123456789abcdef-token";

std::string request(std::string_view step, std::string_view token = kToken) {
  return fmt::format(R"j({{"token":"{}","step":{}}})j", token, step);
}

// One driver connection with blocking reads bounded by a minute.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  // The next line without its line feed; "<closed>" when the server closed the connection.
  std::string line() {
    std::string line;
    for (;;) {
      const auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, 60000) != 1) return "<timed out>";
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return "<closed>";
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  void finish_writing() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    main_.run([](testing::Window* window) {
      window->add("x", vesk_geometry::Rect{{0, 0}, {100, 0}});
      window->add("script_probe::target", vesk_geometry::Rect{{0, 0}, {10, 10}});
    });
  }

  ServerOptions options() {
    ServerOptions options;
    options.clock = clock_;
    options.connection.token = std::string(kToken);
    options.connection.watch.clock = clock_;
    options.connection.clock = clock_;
    options.connection.watch.footprint = [] { return std::optional<std::uint64_t>(4096); };
    options.connection.run_step = [this](Step step) {
      RunnerSeams seams;
      seams.clock = clock_;
      seams.env = [](const char*) { return std::nullopt; };
      seams.has_main_poster = [] { return true; };
      seams.post_to_main = [this](vesk_reactive::PostedJob job) { main_.post(std::move(job)); };
      return run_step_with_wait(std::move(step), seams);
    };
    return options;
  }

  std::uint16_t start(ServerOptions given, std::uint16_t port = 0) {
    server_ = ScriptServer::start(port, std::move(given));
    const auto address = server_->listening_address();
    if (!address) return 0;
    address_ = *address;
    return ntohs(address->sin_port);
  }

  static std::string sample_line() {
    return R"j({"ok":true,"retryable":false,"screenshot_unsupported":false,"memory_sample":{"bytes":4096,"metric":"physical_footprint"}})j";
  }

  MainThread main_;
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::unique_ptr<ScriptServer> server_;
  sockaddr_in address_{};
};

TEST_F(Server, ListensOnLoopbackOnlyAndAnswersEveryLineInOrder) {
  const std::uint16_t port = start(options());
  ASSERT_NE(port, 0);
  EXPECT_EQ(ntohl(address_.sin_addr.s_addr), INADDR_LOOPBACK);

  Client client(port);
  ASSERT_TRUE(client.connected());
  client.send(request(R"j({"op":"id_mounted"})j", "wrong") + "\n");
  EXPECT_EQ(
      client.line(),
      R"j({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})j");
  // A blank line is a bad request; the connection stays.
  client.send("  \n");
  EXPECT_THAT(client.line(), StartsWith(R"j({"ok":false,"error":"bad request: )j"));
  // "\r\n" ends a line as well; two requests in one write are answered in order.
  client.send(request(R"j({"op":"memory_watch","interval_ms":99})j") + "\r\n" +
              request(R"j({"op":"wait_for","id":"script_probe::target"})j") + "\n");
  EXPECT_EQ(
      client.line(),
      R"j({"ok":false,"error":"memory_watch interval must be 0 or 100..60000 ms","retryable":false,"screenshot_unsupported":false})j");
  const std::string evidenced = client.line();
  EXPECT_THAT(evidenced, StartsWith(R"j({"id_evidence":[{"family":"script_probe::target",)j"
                                    R"j("class":"observed"}],"ok":true,)j"));
  // A step that keeps failing is retried on the runner's clock until its deadline.
  client.send(request(R"j({"op":"wait_for","id":"x"})j") + "\n");
  EXPECT_THAT(client.line(),
              StartsWith(R"j({"ok":false,"error":"\"x\" has no visible frame","retryable":true)j"));
  EXPECT_GE(clock_->elapsed(), 5s);
  // The last line may end without a line feed.
  client.send(request(R"j({"op":"memory_watch","interval_ms":60001})j"));
  client.finish_writing();
  EXPECT_THAT(client.line(), ::testing::HasSubstr("interval must be"));
  EXPECT_EQ(client.line(), "<closed>");
}

TEST_F(Server, OverLongLinesRepeatedWrongTokensAndBadBytesEndTheConnection) {
  const std::uint16_t port = start(options());
  ASSERT_NE(port, 0);

  Client long_line(port);
  long_line.send(std::string(kMaxRequestLine + 1, 'a'));
  EXPECT_EQ(
      long_line.line(),
      R"j({"ok":false,"error":"bad request: request line longer than 1048576 bytes","retryable":false,"screenshot_unsupported":false})j");
  EXPECT_EQ(long_line.line(), "<closed>");

  Client guesser(port);
  for (int i = 0; i < 3; ++i) guesser.send(request(R"j({"op":"id_mounted"})j", "guess") + "\n");
  for (int i = 0; i < 3; ++i) EXPECT_THAT(guesser.line(), ::testing::HasSubstr("bad token"));
  EXPECT_EQ(guesser.line(), "<closed>");

  // A line that is not UTF-8 ends the connection without a reply.
  Client garbled(port);
  garbled.send("\xff\xfe\n");
  EXPECT_EQ(garbled.line(), "<closed>");

  // A line of exactly the longest length is read (and answered as the bad request it is).
  Client longest(port);
  longest.send(std::string(kMaxRequestLine, ' ') + "\n" + request(R"j({"op":"pause","secs":0})j") +
               "\n");
  EXPECT_THAT(longest.line(), StartsWith(R"j({"ok":false,"error":"bad request: )j"));
  EXPECT_THAT(longest.line(), StartsWith(R"j({"ok":true,)j"));
}

TEST_F(Server, APauseHoldsBackTheLinesAfterItForItsSeconds) {
  const std::uint16_t port = start(options());
  ASSERT_NE(port, 0);
  Client client(port);
  // A script sent all at once: the step after the pause runs only once the pause is over.
  const auto before = clock_->elapsed();
  client.send(request(R"j({"op":"pause","secs":2.5})j") + "\n" +
              request(R"j({"op":"wait_for","id":"script_probe::target"})j") + "\n" +
              request(R"j({"op":"pause","secs":-1})j") + "\n");
  EXPECT_EQ(client.line(),
            R"j({"ok":true,"retryable":false,"screenshot_unsupported":false})j");
  EXPECT_GE(clock_->elapsed() - before, 2500ms);
  EXPECT_THAT(client.line(), ::testing::HasSubstr(R"j("ok":true)j"));
  // A pause of no length (negative counts as none) answers at once.
  const auto after = clock_->elapsed();
  EXPECT_EQ(client.line(),
            R"j({"ok":true,"retryable":false,"screenshot_unsupported":false})j");
  EXPECT_LT(clock_->elapsed() - after, 100ms);
}

TEST_F(Server, ASilentClientIsDroppedAndTheNextServed) {
  ServerOptions given = options();
  given.connection.greeting_timeout = 200ms;
  const std::uint16_t port = start(std::move(given));
  ASSERT_NE(port, 0);
  Client silent(port);
  // Waits in the listen queue with its request already sent.
  Client next(port);
  next.send(request(R"j({"op":"pause","secs":0})j") + "\n");
  EXPECT_EQ(silent.line(), "<closed>");
  EXPECT_THAT(next.line(), StartsWith(R"j({"ok":true,)j"));
}

TEST_F(Server, MemoryWatchesWriteSamplesOnTheConnectionAndEndWithIt) {
  const std::uint16_t port = start(options());
  ASSERT_NE(port, 0);
  const std::string success = R"j({"ok":true,"retryable":false,"screenshot_unsupported":false})j";
  {
    Client client(port);
    client.send(request(R"j({"op":"memory_watch","interval_ms":1000})j") + "\n");
    EXPECT_EQ(client.line(), sample_line());
    EXPECT_EQ(client.line(), success);
    clock_->advance(1000ms);
    EXPECT_EQ(client.line(), sample_line());
    // A new watch replaces the old one: its last sample, the new one's first, then the reply.
    client.send(request(R"j({"op":"memory_watch","interval_ms":100})j") + "\n");
    EXPECT_EQ(client.line(), sample_line());
    EXPECT_EQ(client.line(), sample_line());
    EXPECT_EQ(client.line(), success);
    // A bad interval leaves the running watch alone.
    client.send(request(R"j({"op":"memory_watch","interval_ms":99})j") + "\n");
    EXPECT_THAT(client.line(), ::testing::HasSubstr("interval must be"));
    clock_->advance(100ms);
    EXPECT_EQ(client.line(), sample_line());
    // 0 stops it (one last sample) and succeeds.
    client.send(request(R"j({"op":"memory_watch","interval_ms":0})j") + "\n");
    EXPECT_EQ(client.line(), sample_line());
    EXPECT_EQ(client.line(), success);
    client.send(request(R"j({"op":"memory_watch","interval_ms":0})j") + "\n");
    EXPECT_EQ(client.line(), success);
    // A watch left running when the driver goes away is stopped.
    client.send(request(R"j({"op":"memory_watch","interval_ms":100})j") + "\n");
    EXPECT_EQ(client.line(), sample_line());
    EXPECT_EQ(client.line(), success);
  }
  Client next(port);
  next.send(request(R"j({"op":"pause","secs":0})j") + "\n");
  EXPECT_THAT(next.line(), StartsWith(R"j({"ok":true,)j"));
  clock_->advance(1000ms);
  next.send(request(R"j({"op":"pause","secs":0})j") + "\n");
  EXPECT_THAT(next.line(), StartsWith(R"j({"ok":true,)j"));
}

// A virtual clock that lets the test's hold on a port go after five seconds.
class ReleasingClock : public VirtualClock {
 public:
  explicit ReleasingClock(int held) : held_(held) {}
  void sleep_until(Instant deadline) override {
    VirtualClock::sleep_until(deadline);
    if (held_ >= 0 && elapsed() >= 5s) {
      ::close(held_);
      held_ = -1;
    }
  }
  ~ReleasingClock() override {
    if (held_ >= 0) ::close(held_);
  }

 private:
  int held_;
};

// A listening socket on an ephemeral loopback port, and that port.
std::pair<int, std::uint16_t> hold_a_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return {-1, 0};
  }
  return {fd, ntohs(address.sin_port)};
}

TEST_F(Server, ABusyPortIsWaitedForWithOneWarning) {
  const auto [held, port] = hold_a_port();
  ASSERT_GE(held, 0);
  vesk_log::Capture capture;
  ServerOptions given = options();
  auto releasing = std::make_shared<ReleasingClock>(held);
  given.clock = releasing;
  EXPECT_EQ(start(std::move(given), port), port);
  const auto warnings = capture.messages(vesk_log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], StartsWith(fmt::format("vesk-script: 127.0.0.1:{} still busy (", port)));
  EXPECT_THAT(warnings[0], ::testing::EndsWith(") — waiting for it"));
  EXPECT_TRUE(capture.messages(vesk_log::Level::Error).empty());
  // The first attempt came 300 ms after start, then one every 250 ms until the port was free.
  EXPECT_EQ(releasing->elapsed(), 5050ms);

  Client client(port);
  client.send(request(R"j({"op":"pause","secs":0})j") + "\n");
  EXPECT_THAT(client.line(), StartsWith(R"j({"ok":true,)j"));
}

TEST_F(Server, APortBusyPastTheDeadlineStartsNoServer) {
  const auto [held, port] = hold_a_port();
  ASSERT_GE(held, 0);
  vesk_log::Capture capture;
  EXPECT_EQ(start(options(), port), 0);
  ::close(held);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
  const auto errors = capture.messages(vesk_log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0],
              StartsWith(fmt::format("vesk-script: bind 127.0.0.1:{} failed after 15s: ", port)));
  EXPECT_THAT(errors[0], ::testing::EndsWith(
                             " — this app has NO veskscript engine; anything driving this port is "
                             "reaching a DIFFERENT process"));
  EXPECT_EQ(clock_->elapsed(), 15300ms);
}

}  // namespace
}  // namespace vesk_script
