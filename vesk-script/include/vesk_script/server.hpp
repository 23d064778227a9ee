// Start-up of automation and the script server: `init` reads the environment at launch and
// starts the server thread, which listens on 127.0.0.1 only and serves one connection at a time.
#pragma once

#include <vesk_script/clock.hpp>
#include <vesk_script/connection.hpp>

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vesk_script {

// Port and token of the script server, as the environment gives them.
struct ServerSettings {
  std::uint16_t port = 0;
  std::string token;
  bool operator==(const ServerSettings&) const = default;
};

// A port text: an optional "+" followed by ASCII digits, at most 65535; none otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The settings from VESKSCRIPT_PORT and VESKSCRIPT_TOKEN as `env` reads them (missing or non-UTF-8
// values count as unset): none unless both are set, the port parses and the token is at least
// kMinTokenLength bytes (a short token is logged as an error, without the token).
std::optional<ServerSettings> server_settings(
    const std::function<std::optional<std::string>(const char* name)>& env);

// Called once, on the main thread, first thing at launch: starts the script server thread
// "vesk-script" when the environment asks for it, and removes VESKSCRIPT_TOKEN from the
// environment. Returns at once. Stops the program with "failed to spawn thread" when the thread
// cannot start.
void init();

// The server thread's body: binds 127.0.0.1:port (waiting for a busy port up to 15 s) and serves
// connections one after another. Returns only when the port could not be bound.
void serve(std::uint16_t port, std::string token);

struct ServerOptions {
  // The token and how steps run (the step runner when `run_step` is empty).
  ConnectionOptions connection;
  std::shared_ptr<Clock> clock = steady_clock();
  std::chrono::milliseconds first_bind_delay{300};
  std::chrono::milliseconds bind_deadline{15000};
  std::chrono::milliseconds bind_pause{250};
};

// A script server running on a thread of its own, which it stops and joins when destroyed.
class ScriptServer {
 public:
  // Starts binding and serving on the thread "vesk-script".
  static std::unique_ptr<ScriptServer> start(std::uint16_t port, ServerOptions options);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  // Waits until the listener is bound and answers its address; none when binding gave up.
  std::optional<sockaddr_in> listening_address();
  // Ends the server: the connection being served and the listener are closed; waits for the
  // thread.
  void stop();

 private:
  ScriptServer();

  int stop_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable settled_;
  bool bind_settled_ = false;
  std::optional<sockaddr_in> address_;
  std::thread thread_;
};

}  // namespace vesk_script
