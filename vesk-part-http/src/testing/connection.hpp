// The inside of the loopback test server: the state its threads share, one connection's buffered
// reader and writer, response heads and request bodies, and the route and generated-body answers.
#pragma once

#include <vesk_part_http/testing/server.hpp>
#include <vesk_part_http/types.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_part_http::testing {

struct Shared {
  std::string nonce;
  std::mutex hits_mutex;
  std::map<std::string, std::uint64_t, std::less<>> hits;
  std::mutex digests_mutex;
  std::map<std::uint64_t, std::string> digests;
  std::atomic<bool> stop{false};
};

// Why a connection ended early; the text is never sent anywhere.
struct IoError {
  std::string text;
};

template <typename T = void>
using IoResult = std::expected<T, IoError>;

// Writes go straight to the socket; reads go through an 8 KiB buffer.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  IoResult<> write(std::string_view bytes);
  IoResult<> write(std::span<const std::uint8_t> bytes) {
    return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Reads one line with its line end into `line`; an empty result means the end of the stream.
  // Stops with an error once `budget` bytes were read in total (the budget is lowered by every
  // byte read).
  IoResult<> read_line(std::string& line, std::size_t& budget);
  // Reads up to `buffer.size()` bytes; 0 at the end of the stream.
  IoResult<std::size_t> read_some(std::span<std::uint8_t> buffer);
  // Reads exactly `buffer.size()` bytes; the end of the stream before that is an error.
  IoResult<> read_exact(std::span<std::uint8_t> buffer);
  // Shuts the socket down in both directions.
  void shut_down();
  int fd() const { return fd_; }

 private:
  IoResult<std::size_t> fill();
  int fd_;
  std::vector<char> buffer_ = std::vector<char>(8192);
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

using ResponseHeaders = std::vector<std::pair<std::string_view, std::string>>;

std::pair<std::string_view, std::string> text_content_type();
// Writes a response head in one write: with Content-Length `length` when `sized`, else chunked.
IoResult<> write_head(Connection& connection, std::uint16_t status, const ResponseHeaders& headers,
                      bool sized, std::uint64_t length, bool keep_alive);
// A sized head and the body; the body is left out for a HEAD request.
IoResult<> respond(Connection& connection, std::string_view method, std::uint16_t status,
                   const ResponseHeaders& headers, std::string_view body, bool keep_alive);
// Reads the request body (chunked, by Content-Length, or none), handing it over in pieces of at
// most 64 KiB.
IoResult<> read_body(Connection& connection, const Incoming& incoming,
                     const std::function<void(std::span<const std::uint8_t>)>& piece);

// Answers one request; reads its body first.
IoResult<> route(Connection& connection, const Incoming& incoming, Shared& shared, bool keep_alive);
// Answers /bytes/{n}.
IoResult<> bytes(Connection& connection, const Incoming& incoming, std::uint64_t n,
                 bool keep_alive);
// The pattern digest of `n`, computed once per length.
std::string cached_pattern_sha256(Shared& shared, std::uint64_t n);

// The WebSocket endpoint: takes the connection over after an upgrade request for /ws/….
IoResult<> serve_websocket(Connection& connection, const Incoming& incoming);
// Writes one final, unmasked frame in one write, with the shortest length form.
IoResult<> write_frame(Connection& connection, std::uint8_t opcode,
                       std::span<const std::uint8_t> payload);
// The Sec-WebSocket-Accept value for a key.
std::string websocket_accept(std::string_view key);

// Decimal (or hexadecimal) unsigned 64-bit number with one optional leading '+'.
std::optional<std::uint64_t> parse_u64(std::string_view text, int base = 10);

}  // namespace vesk_part_http::testing
