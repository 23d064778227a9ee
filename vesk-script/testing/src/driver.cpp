// Child processes, the private X server and the driver connection of end-to-end tests.
#include <vesk_script_testing/driver.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

extern char** environ;

namespace vesk_script_testing {

namespace {

using Clock = std::chrono::steady_clock;

// A loopback IPv4 address with the port.
sockaddr_in driver_loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

std::string_view driver_variable_name(std::string_view variable) {
  return variable.substr(0, variable.find('='));
}

bool driver_unsets(const std::vector<std::string>& unset, std::string_view name) {
  return std::any_of(unset.begin(), unset.end(), [&](std::string_view pattern) {
    if (pattern.ends_with('*')) return name.starts_with(pattern.substr(0, pattern.size() - 1));
    return name == pattern;
  });
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const posix_spawn_file_actions_t* actions) {
  if (argv.empty()) return;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (const auto& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);
  // The termination signals take their default action in the child, whatever this process was
  // started with ignored (as nohup ignores SIGHUP): a test that signals its child gets what a
  // program started from a desktop gets.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  started_ =
      posix_spawnp(&pid_, args[0], actions, &attributes, args.data(), vars.data()) == 0;
  posix_spawnattr_destroy(&attributes);
  if (!started_) pid_ = -1;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      started_(std::exchange(other.started_, false)),
      ended_with_(std::exchange(other.ended_with_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    started_ = std::exchange(other.started_, false);
    ended_with_ = std::exchange(other.ended_with_, std::nullopt);
  }
  return *this;
}

Child::~Child() {
  stop();
}

bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    ended_with_ = status;
    return false;
  }
  return true;
}

bool Child::signal(int number) {
  return pid_ > 0 && kill(pid_, number) == 0;
}

void Child::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  for (;;) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    if (Clock::now() >= deadline) break;
    poll(nullptr, 0, 20);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view var(*entry);
    const std::string_view name = driver_variable_name(var);
    const bool replaced = std::any_of(set.begin(), set.end(), [&](std::string_view given) {
      return driver_variable_name(given) == name;
    });
    if (!replaced && !driver_unsets(unset, name)) env.emplace_back(var);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

XServer::XServer(const std::string& screen) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) posix_spawn_file_actions_adddup2(&actions, null, 2);
  // GTK draws with cairo here and GL is off, so GLX goes unused; leaving it out spares the
  // server most of its start-up (setting up its software renderer).
  server_ = Child({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", "-extension", "GLX"},
                  environment_with({}), &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (null >= 0) close(null);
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

std::vector<std::string> gtk_on_display(const std::string& display) {
  return {"DISPLAY=" + display,   "GDK_BACKEND=x11", "GSK_RENDERER=cairo",
          "GDK_DEBUG=gl-disable", "GTK_A11Y=test",   "NO_AT_BRIDGE=1"};
}

std::string random_token() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    filled += static_cast<std::size_t>(n);
  }
  std::string token;
  for (unsigned char byte : bytes) token += kAlphabet[byte % 62];
  return token;
}

namespace {

// The ports the kernel hands out for outgoing connections and for a bind to port 0.
std::pair<int, int> ephemeral_ports() {
  int low = 32768;
  int high = 60999;
  if (std::FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
    int read_low = 0;
    int read_high = 0;
    if (std::fscanf(file, "%d %d", &read_low, &read_high) == 2 && read_low > 0 &&
        read_low <= read_high) {
      low = read_low;
      high = read_high;
    }
    std::fclose(file);
  }
  return {low, high};
}

// Holds `port` among the processes that draw one here: a socket in the abstract namespace (no
// file) named after the port, which no other process can bind while it is open; -1 when
// another holds it.
int hold_port(int port) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int length = std::snprintf(address.sun_path + 1, sizeof(address.sun_path) - 1,
                                   "vesk-script-testing-port-%d", port);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a listener could take the port on loopback now.
bool bindable(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = driver_loopback(port);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

// Any port the kernel gives a bind to port 0 (the last resort).
int any_free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = driver_loopback(0);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

// The program binds the port a moment after its start. Meanwhile a port the kernel chose for a
// bind to port 0 may go to another test's program (each test is a process of its own, and
// tests run side by side) or to an outgoing connection, which the kernel takes from the same
// range: the program then waits for a port that stays busy, and the driver may talk to another
// test's program. So the port is drawn at random from outside that range, and held for this
// process among every process that draws one here.
int free_port() {
  static std::mutex mutex;
  const auto [low, high] = ephemeral_ports();
  int first = 10000;
  int last = low - 1;
  if (last - first < 1000) {
    first = high + 1;
    last = 65535;
  }
  if (last - first >= 1000) {
    std::lock_guard lock(mutex);
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::uint32_t draw = 0;
      if (getrandom(&draw, sizeof draw, 0) != static_cast<ssize_t>(sizeof draw)) break;
      const int port =
          first + static_cast<int>(draw % static_cast<std::uint32_t>(last - first + 1));
      const int hold = hold_port(port);
      if (hold < 0) continue;
      if (!bindable(port)) {
        close(hold);
        continue;
      }
      // The hold stays open until this process ends.
      return port;
    }
  }
  return any_free_port();
}

AutomatedProgram::AutomatedProgram(const Launch& launch)
    : token_(random_token()), port_(free_port()) {
  std::vector<std::string> set = launch.set;
  set.push_back("VESKSCRIPT_PORT=" + std::to_string(port_));
  set.push_back("VESKSCRIPT_TOKEN=" + token_);
  std::vector<std::string> unset = launch.unset;
  unset.insert(unset.end(), {"WAYLAND_DISPLAY", "VESK_RECORD", "VESKSCRIPT_*"});
  child_ = Child(launch.argv, environment_with(set, unset));
  const auto deadline = Clock::now() + launch.connect_within;
  while (Clock::now() < deadline && child_.running()) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = driver_loopback(port_);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      fd_ = fd;
      return;
    }
    close(fd);
    poll(nullptr, 0, 50);
  }
}

AutomatedProgram::~AutomatedProgram() {
  if (fd_ >= 0) close(fd_);
}

std::expected<std::string, std::string> AutomatedProgram::exchange(std::string_view request) {
  if (fd_ < 0) return std::unexpected("send failed");
  std::string line(request);
  line += '\n';
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::unexpected("send failed");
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
    if (poll(&wait, 1, 120000) != 1) return std::unexpected("no reply");
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) return std::unexpected("closed");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

vesk_script_protocol::JsonValue AutomatedProgram::send(
    const vesk_script_protocol::JsonValue& step) {
  using vesk_script_protocol::JsonValue;
  const auto reply =
      exchange(JsonValue::object({{"token", JsonValue(token_)}, {"step", step}}).dump());
  if (!reply) return JsonValue();
  return JsonValue::parse(*reply).value_or(JsonValue());
}

void AutomatedProgram::stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  child_.stop();
}

}  // namespace vesk_script_testing
