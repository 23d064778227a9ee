/*
 * Serves one script connection from greeting to close: request lines come in, are checked for the
 * token, and are answered with reply lines. Reading and writing use separate descriptors of the
 * same socket, and the writer is shared with an optional memory watch that runs beside the request
 * loop. Pauses and watches are handled here, while other steps go to the run_step callback of the
 * options. A stop descriptor ends both the wait for input and a pause.
 */
#include "vesk_script/connection.hpp"

#include <vesk_log/log.hpp>
#include <vesk_log/utf8.hpp>

#include <fmt/core.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace vesk_script {

namespace protocol = vesk_script_protocol;

// Goes through the longer length without an early exit, so the running time does not show where
// the first difference lies. "abc" against "abd" leaves 0x63 ^ 0x64 = 0x07, which is not zero, so
// they differ.
bool tokens_equal(std::string_view given, std::string_view expected) {
  // Shorter input is padded with zero bytes below, so unequal sizes must be marked here: "ab" and
  // "ab" plus a zero byte would otherwise match.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  const std::size_t length = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    difference |= static_cast<unsigned char>(a ^ b);
  }
  return difference == 0;
}

namespace {

using SteadyInstant = std::chrono::steady_clock::time_point;

// Reads lines through a buffer of 8192 bytes, waiting for data with poll so that a deadline and
// the server's stop signal can end the wait.
class LineReader {
 public:
  enum class Result { Line, End, TooLong, TimedOut, Failed };

  LineReader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
  ~LineReader() { ::close(fd_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Returns one line with its line feed. Bytes after it stay in the buffer: if a read delivers
  // "a\nb\n", the next call returns "b\n" without waiting. A last line without a line feed is
  // still returned as a Line, and the following call reports End.
  Result read_line(std::string& line, std::optional<SteadyInstant> deadline) {
    line.clear();
    for (;;) {
      if (start_ < end_) {
        const char* first = buffer_.data() + start_;
        const void* newline = std::memchr(first, '\n', end_ - start_);
        const std::size_t take =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - first)
                    : end_ - start_;
        // Checked before appending, so line never grows beyond the limit; the line feed is not
        // counted.
        if (line.size() + take > kMaxRequestLine) return Result::TooLong;
        line.append(first, take);
        start_ += take;
        if (newline) {
          ++start_;  // the line feed
          line.push_back('\n');
          return Result::Line;
        }
      }
      start_ = end_ = 0;
      const Result waited = wait(deadline);
      if (waited != Result::Line) return waited;
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0) {
        // Goes back to waiting with the partial line kept, since line is cleared only on entry.
        if (errno == EINTR || errno == EAGAIN) continue;
        return Result::Failed;
      }
      if (got == 0) return line.empty() ? Result::End : Result::Line;
      end_ = static_cast<std::size_t>(got);
    }
  }

 private:
  // Line when data (or the end) can be read now.
  Result wait(std::optional<SteadyInstant> deadline) {
    for (;;) {
      int timeout_ms = -1;
      if (deadline) {
        // Rounds up, so 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Result::TimedOut;
        timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
      }
      std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{stop_fd_, POLLIN, 0}};
      const int ready = ::poll(fds.data(), stop_fd_ >= 0 ? 2 : 1, timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Result::Failed;
      }
      if (ready == 0) continue;  // the deadline is checked again above
      // Tested before the data, so a stop wins even when input is ready as well.
      if (stop_fd_ >= 0 && fds[1].revents != 0) return Result::Failed;
      return Result::Line;
    }
  }

  int fd_;
  int stop_fd_;
  std::array<char, 8192> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool send_reply(ConnectionWriter& writer, const protocol::Reply& reply) {
  std::string line;
  line.reserve(128);
  line += protocol::write_reply(reply);
  line += '\n';
  return writer.write_line(line);
}

protocol::Reply plain_success() {
  protocol::Reply reply;
  reply.ok = true;
  return reply;
}

// Waits out a script's pause on the connection's clock, in short slices so that a stopping
// server ends the wait; false when it did.
bool wait_out_pause(double seconds, const ConnectionOptions& options) {
  constexpr auto kSlice = std::chrono::milliseconds(50);
  Clock& clock = *options.clock;
  // The saturating addition keeps a very long pause from overflowing the clock.
  const Clock::Instant end = saturating_add(clock.now(), seconds_to_duration(seconds));
  for (;;) {
    const Clock::Instant now = clock.now();
    if (now >= end) return true;
    if (options.stop_fd >= 0) {
      pollfd stop{options.stop_fd, POLLIN, 0};
      if (::poll(&stop, 1, 0) == 1) return false;
    }
    // Sleeps to the end or one slice ahead, whichever is sooner: 0.12 s is split into 50, 50 and
    // 20 ms.
    clock.sleep_until(std::min(end, saturating_add(now, kSlice)));
  }
}

void tune(int fd, std::chrono::milliseconds write_timeout) {
  // Either setting may fail (a local socket has no no-delay switch); the connection works
  // without them.
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval timeout{};
  // Splits milliseconds into seconds and microseconds, so 1500 ms becomes 1 s and 500000 us.
  timeout.tv_sec = static_cast<time_t>(write_timeout.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((write_timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

ConnectionEnd serve_connection(int fd, const ConnectionOptions& options) {
  tune(fd, options.write_timeout);
  // The reader closes its own descriptor in its destructor, so it gets a duplicate rather than the
  // one given to the writer.
  const int reader_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) {
    vesk_log::error("vesk_script", "vesk-script: clone stream: {}", std::strerror(errno));
    ::close(fd);
    return ConnectionEnd::CloneFailed;
  }
  auto writer = std::make_shared<ConnectionWriter>(fd);
  LineReader reader(reader_fd, options.stop_fd);
  std::optional<memory_watch::Watch> watch;

  bool authenticated = false;
  int wrong_tokens = 0;
  // Fixed once, so bad requests and wrong tokens do not extend the time allowed for a first valid
  // token.
  const SteadyInstant greeting_deadline =
      std::chrono::steady_clock::now() + options.greeting_timeout;
  std::string line;
  for (;;) {
    const LineReader::Result read =
        reader.read_line(line, authenticated ? std::nullopt : std::optional(greeting_deadline));
    if (read == LineReader::Result::TooLong) {
      (void)send_reply(*writer,
                       protocol::Reply::fail(fmt::format("bad request: request line longer than "
                                                         "{} bytes",
                                                         kMaxRequestLine),
                                             false));
      break;
    }
    if (read != LineReader::Result::Line || !vesk_log::is_valid_utf8(line)) break;

    bool close_after = false;
    protocol::Reply reply;
    auto request = protocol::read_request(trim(line));
    if (!request) {
      reply = protocol::Reply::fail("bad request: " + request.error().message, false);
    } else if (!tokens_equal(request->token, options.token)) {
      reply = protocol::Reply::fail("bad token", false);
      // Counted over the whole connection and not reset by a correct token. The reply that reaches
      // the limit is still sent before closing.
      close_after = ++wrong_tokens >= kMaxWrongTokens;
    } else {
      authenticated = true;
      if (const auto* watch_step = std::get_if<protocol::Step::MemoryWatch>(&request->step.value)) {
        // Checked before the running watch is touched, so a refused interval leaves it going. An
        // interval of 0 stops it and starts none.
        if (!memory_watch::valid_interval(watch_step->interval_ms)) {
          reply = protocol::Reply::fail("memory_watch interval must be 0 or 100..60000 ms", false);
        } else {
          watch.reset();  // stops the running watch and waits for its thread
          if (watch_step->interval_ms > 0) {
            watch.emplace(
                memory_watch::Watch::start(writer, watch_step->interval_ms, options.watch));
          }
          reply = plain_success();
        }
      } else if (const auto* pause = std::get_if<protocol::Step::Pause>(&request->step.value)) {
        // The executor never waits; a script that arrives line by line pauses here.
        if (!wait_out_pause(pause->secs, options)) break;
        reply = plain_success();
      } else {
        reply = options.run_step(std::move(request->step));
      }
    }
    if (!send_reply(*writer, reply) || close_after) break;
  }
  // Each break out of the loop leads here, so the watch has ended before the caller learns that
  // the connection is closed.
  watch.reset();
  return ConnectionEnd::Closed;
}

}  // namespace vesk_script
