// End to end on the GTK back end: the test starts a private X server, runs the automation test
// application on it with a fresh random token and drives it over the loopback script server
// like an outside driver would: waiting, typing, tapping, checking text, an in-process
// screenshot whose pixel (decoded with libpng) is the one the sample step reads, the id
// catalogue, the case listing and a conformance run. The session is recorded to a script, which
// is then played back step by step against a fresh instance of the application.
#include <vesk_script_protocol/format.hpp>
#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_protocol/step.hpp>

#include <gtest/gtest.h>
#include <png.h>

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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using vesk_script_protocol::JsonValue;
using vesk_script_protocol::Step;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTime = std::chrono::seconds(60);

// A child process, stopped with SIGTERM (and reaped) when it goes out of scope.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (const auto& var : env) vars.push_back(const_cast<char*>(var.c_str()));
    vars.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], actions, nullptr, args.data(), vars.data()) != 0) pid_ = -1;
  }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    return *this;
  }
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  // Whether it is still running (reaps it when it ended).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The environment of this process with some variables replaced or removed.
std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset = {}) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string var(*entry);
    const std::string name = var.substr(0, var.find('='));
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
      return s.substr(0, s.find('=')) == name;
    });
    if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end()) env.push_back(var);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// A private X server on a display number it chooses itself.
class XServer {
 public:
  XServer() {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, null, 2);
    server_ = Child(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        environment_with({}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(null);
    close(pipe_fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd wait{pipe_fds[0], POLLIN, 0};
    while (poll(&wait, 1, 30000) == 1) {
      char c = 0;
      if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  const std::string& display() const { return display_; }

 private:
  Child server_;
  std::string display_;
};

// 32 random letters and digits.
std::string random_token() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 32> bytes{};
  EXPECT_EQ(getrandom(bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::string token;
  for (unsigned char byte : bytes) token += kAlphabet[byte % 62];
  return token;
}

// A loopback port that was free a moment ago.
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

// The application under automation and the driver's connection to it.
class App {
 public:
  App(const std::string& display, std::optional<std::filesystem::path> record)
      : token_(random_token()), port_(free_port()) {
    std::vector<std::string> set{"DISPLAY=" + display,
                                 "GDK_BACKEND=x11",
                                 "GSK_RENDERER=cairo",
                                 "GDK_DEBUG=gl-disable",
                                 "GTK_A11Y=test",
                                 "NO_AT_BRIDGE=1",
                                 "VESKSCRIPT_PORT=" + std::to_string(port_),
                                 "VESKSCRIPT_TOKEN=" + token_};
    if (record) set.push_back("VESK_RECORD=" + record->string());
    child_ =
        Child({VESK_SCRIPT_E2E_APP}, environment_with(set, {"WAYLAND_DISPLAY", "VESK_RECORD"}));
    connect_to_server();
  }
  ~App() {
    if (fd_ >= 0) close(fd_);
  }

  bool connected() const { return fd_ >= 0; }
  void stop() { child_.stop(); }

  // Sends one step and answers the reply's JSON object.
  JsonValue send(const Step& step) {
    const std::string line = JsonValue::object({{"token", JsonValue(token_)},
                                                {"step", vesk_script_protocol::encode_step(step)}})
                                 .dump() +
                             "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return JsonValue();
      sent += static_cast<std::size_t>(n);
    }
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string reply = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return JsonValue::parse(reply).value_or(JsonValue());
      }
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 120000) != 1) return JsonValue();
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n <= 0) return JsonValue();
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  // The server starts listening shortly after launch: connect once it does, giving up when the
  // application ends or after a minute. Between attempts the loop waits on nothing but time.
  void connect_to_server() {
    const auto deadline = Clock::now() + kStartTime;
    while (Clock::now() < deadline && child_.running()) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        fd_ = fd;
        return;
      }
      close(fd);
      poll(nullptr, 0, 50);
    }
  }

  std::string token_;
  int port_ = 0;
  Child child_;
  int fd_ = -1;
  std::string buffer_;
};

std::string member_text(const JsonValue& object, std::string_view key) {
  if (object.kind() != JsonValue::Kind::Object) return {};
  for (const auto& [name, value] : object.members()) {
    if (name == key && value.kind() == JsonValue::Kind::String)
      return std::string(value.as_string());
  }
  return {};
}

std::optional<JsonValue> member(const JsonValue& object, std::string_view key) {
  if (object.kind() != JsonValue::Kind::Object) return std::nullopt;
  for (auto& [name, value] : object.members()) {
    if (name == key) return value;
  }
  return std::nullopt;
}

bool ok(const JsonValue& reply) {
  const auto flag = member(reply, "ok");
  return flag && flag->kind() == JsonValue::Kind::Boolean && flag->as_boolean();
}

// Base64 without checks (the replies come from our own encoder).
std::vector<unsigned char> from_base64(std::string_view text) {
  std::vector<unsigned char> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
    }
  }
  return bytes;
}

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;
  std::array<unsigned char, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

std::optional<Picture> decode_png(const std::vector<unsigned char>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

TEST(EndToEnd, DrivesTheGtkApplicationOverTheSocketAndPlaysItsRecordingBack) {
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "vesk-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
  const std::filesystem::path folder = folder_template;
  const std::filesystem::path recording = folder / "session.yaml";

  {
    App app(x.display(), recording);
    ASSERT_TRUE(app.connected()) << "the script server never answered";

    EXPECT_TRUE(ok(app.send(Step::WaitFor{.id = "e2e::greeting", .timeout_secs = 30})));
    EXPECT_TRUE(ok(app.send(Step::Input{.id = "e2e::name", .text = "Ada"})));
    EXPECT_TRUE(ok(app.send(Step::Tap{.id = "e2e::go"})));
    const JsonValue greeted =
        app.send(Step::AssertText{.id = "e2e::greeting", .text = "Hello, Ada"});
    EXPECT_TRUE(ok(greeted)) << greeted.dump();

    // The native views agree with the tree and report what they show.
    const JsonValue native =
        app.send(Step::AssertNative{.id = "e2e::greeting", .text = "Hello, Ada", .visible = true});
    EXPECT_TRUE(ok(native)) << native.dump();
    EXPECT_EQ(member(native, "data"), std::nullopt) << "nothing left unread";
    const JsonValue framed =
        app.send(Step::AssertFrame{.id = "e2e::swatch", .width = 120, .height = 60});
    EXPECT_TRUE(ok(framed)) << framed.dump();
    EXPECT_EQ(member(framed, "data"), std::nullopt) << "nothing left unread";

    // The in-process screenshot: the swatch is the only area of its colour; the pixel at its
    // centre is what the sample step reads there.
    const JsonValue shot = app.send(Step::Screenshot{.name = "main", .timeout_secs = 30});
    ASSERT_TRUE(ok(shot)) << shot.dump();
    const auto picture = decode_png(from_base64(member_text(shot, "png_base64")));
    ASSERT_TRUE(picture.has_value()) << shot.dump().substr(0, 200);
    const std::array<unsigned char, 3> swatch{204, 51, 102};
    std::uint32_t left = picture->width, top = picture->height, right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < picture->height; ++y) {
      for (std::uint32_t x_at = 0; x_at < picture->width; ++x_at) {
        if (picture->at(x_at, y) != swatch) continue;
        left = std::min(left, x_at);
        top = std::min(top, y);
        right = std::max(right, x_at);
        bottom = std::max(bottom, y);
      }
    }
    ASSERT_LE(left, right) << "no swatch in the screenshot";
    EXPECT_EQ(right - left + 1, 120u);
    EXPECT_EQ(bottom - top + 1, 60u);
    const auto centre = picture->at((left + right + 1) / 2, (top + bottom + 1) / 2);
    char colour[8];
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", centre[0], centre[1], centre[2]);
    const JsonValue sampled = app.send(Step::SamplePixel{
        .id = "e2e::swatch", .x = 0.5, .y = 0.5, .color = colour, .tolerance = 0});
    EXPECT_TRUE(ok(sampled)) << sampled.dump();
    EXPECT_EQ(member(sampled, "data"), std::nullopt) << "the pixel was read, not left unread";

    const JsonValue catalog = app.send(Step::IdCatalog{});
    ASSERT_TRUE(ok(catalog));
    const std::string declared = member(catalog, "data")->dump();
    for (const char* family : {"e2e::greeting", "e2e::name", "e2e::go", "e2e::swatch"})
      EXPECT_NE(declared.find(std::string("\"") + family + "\""), std::string::npos) << family;

    const JsonValue listed = app.send(Step::Tests{});
    ASSERT_TRUE(ok(listed));
    EXPECT_EQ(member(listed, "data")->dump(),
              R"([{"kind":"headless","name":"e2e-headless","proves":["duty:arithmetic"],)"
              R"("requires":[]},{"kind":"gui","name":"e2e-page","proves":["kind:vesk.label"],)"
              R"("requires":[]}])");

    // One step long enough for the whole run: the runner asks again until the report is there.
    const JsonValue run = app.send(Step::RunTests{.filter = {"e2e-*"},
                                                  .shots = vesk_script_protocol::ShotPolicy::Always,
                                                  .timeout_secs = 60});
    ASSERT_TRUE(ok(run)) << run.dump();
    const JsonValue report = *member(run, "data");
    const auto tests = member(report, "tests")->elements();
    ASSERT_EQ(tests.size(), 2u) << report.dump().substr(0, 400);
    for (const JsonValue& outcome : tests)
      EXPECT_EQ(member_text(outcome, "verdict"), "pass") << outcome.dump();
    EXPECT_EQ(member_text(tests[1], "kind"), "gui");
    EXPECT_EQ(member(tests[1], "native_unread"), std::nullopt) << "the page's label was read";
    const auto shots = member(report, "shots")->elements();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(member_text(shots[0], "test"), "e2e-page");
    EXPECT_EQ(member_text(shots[0], "name"), "page");
    EXPECT_TRUE(decode_png(from_base64(member_text(shots[0], "png_base64"))).has_value());
    EXPECT_EQ(member(report, "caps")->members().size(), 104u);
    app.stop();
  }

  // The recording holds what the driver did; played back step by step on a fresh application it
  // brings it to the same state.
  std::ifstream file(recording);
  std::stringstream text;
  text << file.rdbuf();
  const auto steps = vesk_script_protocol::format::steps_from_yaml(text.str());
  ASSERT_TRUE(steps.has_value()) << text.str();
  std::vector<std::string> ops;
  for (const Step& step : *steps) ops.emplace_back(step.op());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "input"), ops.end()) << text.str();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "tap"), ops.end()) << text.str();

  App replay(x.display(), std::nullopt);
  ASSERT_TRUE(replay.connected());
  EXPECT_TRUE(ok(replay.send(Step::WaitFor{.id = "e2e::greeting", .timeout_secs = 30})));
  EXPECT_TRUE(ok(replay.send(Step::AssertText{.id = "e2e::greeting", .text = "Hello"})));
  for (const Step& step : *steps) {
    const JsonValue reply = replay.send(step);
    EXPECT_TRUE(ok(reply)) << step.op() << ": " << reply.dump();
  }
  const JsonValue replayed =
      replay.send(Step::AssertText{.id = "e2e::greeting", .text = "Hello, Ada"});
  EXPECT_TRUE(ok(replayed)) << replayed.dump();
  replay.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
