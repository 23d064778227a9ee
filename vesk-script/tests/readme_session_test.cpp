// The example session of this library's README, run against the demo program on the display the
// test runs on (scripts/with-display): every request line of the page is sent with a fresh
// random token in place of the page's example token, and every reply must be the one the page
// shows ("…" standing for any text). The screenshot the session takes first, before the window
// has been drawn, must be the whole window as drawn.
#include <vesk_script/png.hpp>

#include <vesk_script_protocol/json_value.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using vesk_script_protocol::JsonValue;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPageToken = "k3Jx9Qe2Lm7Vt4Rw8Yp1Zs6Nb5Hc0Df";
constexpr std::string_view kSent = "\u2192 ";
constexpr std::string_view kAnswered = "\u2190 ";
constexpr std::string_view kAnyText = "\u2026";

struct Exchange {
  std::string request;
  std::string reply;
};

// The page's session: each line that begins with the send mark, paired with the reply line
// after it.
std::vector<Exchange> page_session(const std::string& page) {
  std::vector<Exchange> session;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(kSent)) {
      session.push_back({line.substr(kSent.size()), {}});
    } else if (line.starts_with(kAnswered) && !session.empty() && session.back().reply.empty()) {
      session.back().reply = line.substr(kAnswered.size());
    }
  }
  return session;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Whether `text` is `pattern` with each "…" standing for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = pattern.find(kAnyText); at != std::string_view::npos;
       at = pattern.find(kAnyText)) {
    parts.push_back(pattern.substr(0, at));
    pattern.remove_prefix(at + kAnyText.size());
  }
  parts.push_back(pattern);
  if (parts.size() == 1) return text == parts[0];
  if (!text.starts_with(parts.front())) return false;
  text.remove_prefix(parts.front().size());
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const std::size_t at = text.find(parts[i]);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + parts[i].size());
  }
  return text.size() >= parts.back().size() && text.ends_with(parts.back());
}

std::string random_token() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 32> bytes{};
  EXPECT_EQ(getrandom(bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::string token;
  for (unsigned char byte : bytes) token += kAlphabet[byte % 62];
  return token;
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// The demo program with automation on, killed at the end.
class Demo {
 public:
  Demo(int port, const std::string& token) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string var(*entry);
      if (var.starts_with("VESKSCRIPT_") || var.starts_with("VESK_RECORD=") ||
          var.starts_with("WAYLAND_DISPLAY=")) {
        continue;
      }
      env.push_back(var);
    }
    env.push_back("VESKSCRIPT_PORT=" + std::to_string(port));
    env.push_back("VESKSCRIPT_TOKEN=" + token);
    std::vector<char*> vars;
    for (auto& var : env) vars.push_back(var.data());
    vars.push_back(nullptr);
    std::string program = VESK_DEMO_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, vars.data()) != 0) pid_ = -1;
  }
  ~Demo() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A driver connection: one line out, one line back.
class Driver {
 public:
  // Connects once the demo listens (it starts a moment after launch), for at most a minute.
  explicit Driver(int port) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < deadline) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        fd_ = fd;
        return;
      }
      close(fd);
      poll(nullptr, 0, 50);
    }
  }
  ~Driver() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  std::string exchange(const std::string& request) {
    const std::string line = request + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return "<send failed>";
      sent += static_cast<std::size_t>(n);
    }
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string reply = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return reply;
      }
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 120000) != 1) return "<no reply>";
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n <= 0) return "<closed>";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

std::string member_text(const JsonValue& object, std::string_view key) {
  if (object.kind() != JsonValue::Kind::Object) return {};
  for (const auto& [name, value] : object.members()) {
    if (name == key && value.kind() == JsonValue::Kind::String) {
      return std::string(value.as_string());
    }
  }
  return {};
}

TEST(ReadmeSession, TheDocumentedSessionRunsAgainstTheDemoAsShown) {
  std::ifstream file(VESK_SCRIPT_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string page = text.str();
  const std::vector<Exchange> session = page_session(page);
  ASSERT_GE(session.size(), 5u) << "the page's session was not found";

  const std::string token = random_token();
  const int port = free_port();
  Demo demo(port, token);
  ASSERT_GT(demo.pid(), 0) << "the demo did not start";
  Driver driver(port);
  ASSERT_TRUE(driver.connected()) << "the demo's script server never answered";

  bool screenshot_checked = false;
  for (const Exchange& step : session) {
    SCOPED_TRACE(step.request);
    const std::string reply = driver.exchange(replaced(step.request, kPageToken, token));
    EXPECT_TRUE(matches(step.reply, reply)) << "the page shows\n  " << step.reply
                                            << "\nthe demo answered\n  " << reply;
    if (step.request.find(R"("op":"screenshot")") == std::string::npos || screenshot_checked) {
      continue;
    }
    // The first screenshot, taken before the window was drawn: the whole window as drawn.
    screenshot_checked = true;
    const auto parsed = JsonValue::parse(reply);
    ASSERT_TRUE(parsed.has_value()) << reply.substr(0, 200);
    const std::vector<std::uint8_t> png = vesk_script::b64decode(member_text(*parsed, "png_base64"));
    const auto image = vesk_script::png::decode(png);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 480u);
    EXPECT_EQ(image->height, 640u);
    const auto at = [&](std::size_t x, std::size_t y) {
      const std::uint8_t* p = &image->rgba[(y * image->width + x) * 4];
      return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    const std::array<std::uint8_t, 3> surface{0x33, 0x66, 0xcc};
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {240, 320}, {479, 0},
                               {0, 639}, {479, 639}}) {
      if (x < image->width && y < image->height) EXPECT_EQ(at(x, y), surface) << x << "," << y;
    }
  }
  EXPECT_TRUE(screenshot_checked);

}

TEST(ReadmeSession, WildcardsStandForAnyText) {
  EXPECT_TRUE(matches("abc", "abc"));
  EXPECT_FALSE(matches("abc", "abcd"));
  EXPECT_TRUE(matches("a\u2026d", "abcd"));
  EXPECT_TRUE(matches("a\u2026c\u2026e", "abcde"));
  EXPECT_FALSE(matches("a\u2026c\u2026e", "abde"));
  EXPECT_FALSE(matches("ab\u2026bc", "abc"));
}

}  // namespace
