// One connection of the script server: JSON request lines in, one reply line out per request, in
// order. The connection is a security boundary: until a request carries the right token it must
// arrive within the greeting time, and a few wrong tokens, or a line longer than the cap, end it.
#pragma once

#include <vesk_script/memory_watch.hpp>

#include <vesk_script_protocol/message.hpp>
#include <vesk_script_protocol/step.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vesk_script {

// The longest request line accepted, without its line feed.
inline constexpr std::size_t kMaxRequestLine = 1048576;
// Wrong tokens after which a connection is closed.
inline constexpr int kMaxWrongTokens = 3;
// The shortest token the server starts with.
inline constexpr std::size_t kMinTokenLength = 16;

struct ConnectionOptions {
  std::string token;
  // Runs every step but memory_watch (the step runner in the application).
  std::function<vesk_script_protocol::Reply(vesk_script_protocol::Step)> run_step;
  memory_watch::WatchOptions watch;
  // The time source of pauses.
  std::shared_ptr<Clock> clock = steady_clock();
  // Time a new connection has to send its first request with the right token.
  std::chrono::milliseconds greeting_timeout{10000};
  std::chrono::milliseconds write_timeout{15000};
  // When readable, the connection ends (the server is stopping); -1 for none.
  int stop_fd = -1;
};

enum class ConnectionEnd {
  Closed,       // the driver closed it, a read or write failed, or a limit was reached
  CloneFailed,  // its handle could not be duplicated
};

// Serves the connection to its end and closes it; takes ownership of `fd`. Runs on the calling
// thread, which blocks in the step runner while a step runs. A `pause` is a script's pause
// between two lines: its reply comes once its seconds have passed (the main thread runs on
// meanwhile), so that the lines after it, even when already sent, run only then.
ConnectionEnd serve_connection(int fd, const ConnectionOptions& options);

// Compares two tokens in time that depends only on their lengths.
bool tokens_equal(std::string_view given, std::string_view expected);

}  // namespace vesk_script
