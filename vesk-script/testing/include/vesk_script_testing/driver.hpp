// End-to-end test support: starting a program with its automation server on a fresh loopback port
// and random token (on a private X server when the test wants one) and driving it over that
// socket as an outside driver would, one request line out and one reply line back.
#pragma once

#include <vesk_script_protocol/json_value.hpp>

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_script_testing {

// A child process, stopped (and reaped) when it goes out of scope.
class Child {
 public:
  Child() = default;
  // Starts argv[0] (looked up on PATH when it has no slash) with exactly the environment `env`.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const posix_spawn_file_actions_t* actions = nullptr);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Whether it was started (it may have ended since).
  bool started() const { return started_; }
  // Its process id while it has not been reaped, else -1.
  pid_t pid() const { return pid_; }
  // Whether it is still running (reaps it when it has ended).
  bool running();
  // How it ended, as waitpid reports it (read with WIFEXITED and the like), once `running`
  // reaped it; none before, and none when `stop` ended it.
  std::optional<int> ended_with() const { return ended_with_; }
  // Sends the signal while it has not been reaped; false when it could not be sent.
  bool signal(int number);
  // Sends SIGTERM and waits up to `grace` for it to end, then kills it. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  std::optional<int> ended_with_;
};

// The environment of this process with the variables of `set` ("NAME=value") replacing those of
// the same name, and the variables named in `unset` removed; a name in `unset` that ends with
// "*" removes every variable that begins with the rest. `set` wins over `unset`.
std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset = {});

// A private Xvfb on a display number it chooses itself (-displayfd), with one screen of the
// given "WIDTHxHEIGHTxDEPTH"; stopped when it goes out of scope.
class XServer {
 public:
  explicit XServer(const std::string& screen = "1280x1024x24");
  // ":N", or empty when the server did not start within 30 seconds.
  const std::string& display() const { return display_; }

 private:
  Child server_;
  std::string display_;
};

// The variables that put a GTK program on the X server `display` as tests run it: the X11 back
// end, the cairo renderer without GL, the test accessibility back end and no AT-SPI bridge.
std::vector<std::string> gtk_on_display(const std::string& display);

// 32 random letters and digits from the kernel's generator (throws std::system_error when it
// fails).
std::string random_token();

// A loopback TCP port that was free a moment ago, drawn from outside the range the kernel hands
// out itself and held for the rest of this process, so that no other test's program that draws
// one here is given it meanwhile.
int free_port();

// How to start the program under automation.
struct Launch {
  std::vector<std::string> argv;   // the program and its arguments
  std::vector<std::string> set;    // "NAME=value" for its environment
  std::vector<std::string> unset;  // inherited variables to remove (as in environment_with)
  // How long to keep trying to connect while the program runs.
  std::chrono::milliseconds connect_within = std::chrono::seconds(60);
};

// The program started with the automation server on (VESKSCRIPT_PORT, VESKSCRIPT_TOKEN) and
// the driver's connection to it. Besides `Launch::unset`, the program never inherits
// WAYLAND_DISPLAY, VESK_RECORD or any other VESKSCRIPT_ variable (a `Launch::set` may give
// them). The server listens a moment after launch: the constructor connects once it does,
// giving up when the program ends or after `connect_within`. The connection is closed and the
// program stopped when this goes out of scope.
class AutomatedProgram {
 public:
  explicit AutomatedProgram(const Launch& launch);
  ~AutomatedProgram();
  AutomatedProgram(const AutomatedProgram&) = delete;
  AutomatedProgram& operator=(const AutomatedProgram&) = delete;

  bool started() const { return child_.started(); }
  bool connected() const { return fd_ >= 0; }
  bool running() { return child_.running(); }
  std::optional<int> ended_with() const { return child_.ended_with(); }
  bool signal(int number) { return child_.signal(number); }
  const std::string& token() const { return token_; }
  int port() const { return port_; }

  // Sends `line` (a newline is added) and answers the next reply line, or "send failed", "no
  // reply" (nothing within two minutes) or "closed".
  std::expected<std::string, std::string> exchange(std::string_view line);
  // Sends {"token": …, "step": step} and answers the reply's JSON value (null when the exchange
  // failed or the reply is not JSON).
  vesk_script_protocol::JsonValue send(const vesk_script_protocol::JsonValue& step);

  // Closes the connection and stops the program.
  void stop();

 private:
  std::string token_;
  int port_ = 0;
  Child child_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace vesk_script_testing
