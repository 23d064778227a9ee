/*
 * Serves script connections on a loopback TCP port, one after the other, on a thread of its own.
 * There are two ways in: init reads the environment and starts a detached thread that runs serve,
 * while ScriptServer owns its thread and can stop it through an eventfd. Both end in run_server,
 * which binds with retries, reports the outcome through the settled callback and then loops over
 * poll, accept and serve_connection. In ScriptServer, mutex_ guards the bound address and the
 * settled flag that the server thread hands to listening_address.
 */
#include "vesk_script/server.hpp"

#include "vesk_script/record.hpp"
#include "vesk_script/runner.hpp"

#include <vesk_async/thread_start.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>
#include <vesk_log/utf8.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace vesk_script {

namespace protocol = vesk_script_protocol;

// Accepts decimal digits with at most one leading plus: "+8080" gives 8080, while "", "+", "-1"
// and "80 " give nothing. "0" passes, and binding to it lets the system pick a free port.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and cannot overflow however long the
    // text is.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<ServerSettings> server_settings(
    const std::function<std::optional<std::string>(const char* name)>& env) {
  const auto text_variable = [&](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = env(name);
    // A variable that is not valid UTF-8 counts as unset.
    if (value && !vesk_log::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  const std::optional<std::string> port_text = text_variable("VESKSCRIPT_PORT");
  std::optional<std::string> token = text_variable("VESKSCRIPT_TOKEN");
  // A missing variable or an unreadable port ends quietly; only a token that is too short, next to
  // a usable port, is logged.
  if (!port_text || !token) return std::nullopt;
  const std::optional<std::uint16_t> port = parse_port(*port_text);
  if (!port) return std::nullopt;
  if (token->size() < kMinTokenLength) {
    vesk_log::error("vesk_script",
                    "vesk-script: VESKSCRIPT_TOKEN is shorter than {} bytes — no script server "
                    "started; use a long random token",
                    kMinTokenLength);
    return std::nullopt;
  }
  return ServerSettings{*port, std::move(*token)};
}

namespace {

std::optional<std::string> server_read_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

struct BindFailure {
  int error = 0;
};

// A listening socket on 127.0.0.1:port, or the system's error.
std::variant<int, BindFailure> bind_listener(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return BindFailure{errno};
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    return BindFailure{error};
  }
  return fd;
}

// Binds with the start-up delay and the retries for a busy port; -1 when the deadline passed.
int bind_with_retries(std::uint16_t port, const ServerOptions& options) {
  Clock& clock = *options.clock;
  clock.sleep_until(saturating_add(clock.now(), options.first_bind_delay));
  // Counted from the end of the first delay, so that delay does not shorten the time for retries.
  const Clock::Instant deadline = saturating_add(clock.now(), options.bind_deadline);
  bool warned = false;
  for (;;) {
    auto bound = bind_listener(port);
    if (const int* fd = std::get_if<int>(&bound)) return *fd;
    const char* reason = std::strerror(std::get<BindFailure>(bound).error);
    // Tested only after a failed bind, so there is at least one try even with a deadline of zero.
    if (clock.now() >= deadline) {
      vesk_log::error("vesk_script",
                      "vesk-script: bind 127.0.0.1:{} failed after 15s: {} — this app has NO "
                      "veskscript engine; anything driving this port is reaching a DIFFERENT "
                      "process",
                      port, reason);
      return -1;
    }
    // One warning per wait, however many retries follow.
    if (!warned) {
      vesk_log::warn("vesk_script", "vesk-script: 127.0.0.1:{} still busy ({}) — waiting for it",
                     port, reason);
      warned = true;
    }
    clock.sleep_until(saturating_add(clock.now(), options.bind_pause));
  }
}

// Binds, reports the address (none when binding gave up), then accepts and serves connections
// until the stop signal or a failed clone.
void run_server(std::uint16_t port, ServerOptions options, int stop_fd,
                const std::function<void(std::optional<sockaddr_in>)>& settled) {
  // Filled in only when the caller gave no step runner of its own.
  if (!options.connection.run_step) {
    options.connection.run_step = [](protocol::Step step) {
      return run_step_with_wait(std::move(step));
    };
  }
  options.connection.stop_fd = stop_fd;
  const int listener = bind_with_retries(port, options);
  if (listener < 0) {
    settled(std::nullopt);
    return;
  }
  // Asks the socket rather than repeating `port`, because for port 0 only the system knows the
  // number it chose.
  sockaddr_in address{};
  socklen_t length = sizeof address;
  (void)::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  settled(address);

  for (;;) {
    std::array<pollfd, 2> fds{pollfd{listener, POLLIN, 0}, pollfd{stop_fd, POLLIN, 0}};
    // Without a stop descriptor only the listener is polled. The timeout of -1 sleeps until
    // something happens.
    const int ready = ::poll(fds.data(), stop_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before accept, so a stop wins over a connection that is already waiting. The
    // signal is not read here and therefore stays raised.
    if (stop_fd >= 0 && fds[1].revents != 0) break;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;  // a failed accept only waits for the next
    // The next client is accepted only after this call returns; ends other than CloneFailed keep
    // the server going.
    if (serve_connection(connection, options.connection) == ConnectionEnd::CloneFailed) break;
  }
  ::close(listener);
}

}  // namespace

// Blocks the calling thread. With -1 as stop descriptor it returns only when binding gives up,
// poll fails or a connection ends with CloneFailed.
void serve(std::uint16_t port, std::string token) {
  ServerOptions options;
  options.connection.token = std::move(token);
  run_server(port, std::move(options), -1, [](std::optional<sockaddr_in>) {});
}

void init() {
  // VESK_RECORD is a path: taken as the system gives it, in whatever encoding.
  if (const char* record_path = std::getenv("VESK_RECORD");
      record_path != nullptr && *record_path != '\0') {
    record::start_to_file(std::filesystem::path(record_path));
  }
  if (const std::optional<std::string> echo = server_read_environment("VESK_LOG_ACTIONS");
      echo && *echo == "1") {
    record::log_actions(true);
  }
  // Has to come before the token is removed from the environment below.
  std::optional<ServerSettings> settings = server_settings(server_read_environment);
  // The token is a secret: children started later must not inherit it.
  ::unsetenv("VESKSCRIPT_TOKEN");
  if (!settings) return;
  const bool started = vesk_async::start_detached_thread(
      "vesk-script", [port = settings->port, token = std::move(settings->token)]() mutable {
        serve(port, std::move(token));
      });
  if (!started) vesk::fatal("failed to spawn thread");
}

ScriptServer::ScriptServer() = default;

std::unique_ptr<ScriptServer> ScriptServer::start(std::uint16_t port, ServerOptions options) {
  std::unique_ptr<ScriptServer> server(new ScriptServer());
  server->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (server->stop_fd_ < 0) vesk::fatal("vesk-script: cannot make the server's stop signal");
  // The thread keeps this plain pointer. It stays valid when the unique_ptr is moved, and the
  // destructor joins the thread before the object goes away.
  ScriptServer* self = server.get();
  try {
    server->thread_ = std::thread([self, port, options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "vesk-script");
      run_server(port, std::move(options), self->stop_fd_, [self](std::optional<sockaddr_in> at) {
        {
          std::lock_guard lock(self->mutex_);
          self->address_ = at;
          self->bind_settled_ = true;
        }
        self->settled_.notify_all();
      });
      // A server that gave up binding also counts as settled.
      {
        std::lock_guard lock(self->mutex_);
        self->bind_settled_ = true;
      }
      self->settled_.notify_all();
    });
  } catch (const std::system_error&) {
    vesk::fatal("failed to spawn thread");
  }
  return server;
}

// Blocks until binding has succeeded or given up; an empty result means it gave up. The flag in
// the wait condition also covers a thread that settled before this call.
std::optional<sockaddr_in> ScriptServer::listening_address() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return bind_settled_; });
  return address_;
}

void ScriptServer::stop() {
  if (stop_fd_ >= 0) {
    // An eventfd takes writes of exactly eight bytes, hence the 64-bit type.
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
  }
  // After a first stop the thread is no longer joinable, so the destructor may call stop again.
  if (thread_.joinable()) thread_.join();
}

ScriptServer::~ScriptServer() {
  stop();
  // Closed only after the join in stop, since the server thread polls this descriptor until it
  // ends.
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

}  // namespace vesk_script
