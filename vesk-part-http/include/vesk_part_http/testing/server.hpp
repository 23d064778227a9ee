// A small HTTP/1.1 server on the loopback interface for exercising HTTP code against known
// behaviour: fixed routes for statuses, redirects, cookies, authentication, delays, cache
// validators, chunked bodies, echoes, uploads and generated bodies with byte ranges.
#pragma once

#include <vesk_part_http/error.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_part_http::testing {

struct Shared;

// One parsed request head.
struct Incoming {
  std::string method = "GET";
  // The target up to its first '?', not percent-decoded.
  std::string path = "/";
  // The query decoded as a form (application/x-www-form-urlencoded).
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  // False only for a request line whose version is exactly "HTTP/1.0".
  bool persistent = true;

  // The first header of that name (ASCII case folded).
  std::optional<std::string> header(std::string_view name) const;
  // The first query value of exactly that name.
  std::optional<std::string> query_value(std::string_view name) const;
  // The first value of that name as an unsigned decimal number (one leading '+' allowed);
  // `fallback` when missing, empty, invalid or too large.
  std::uint64_t query_u64(std::string_view name, std::uint64_t fallback) const;
};

class Server {
 public:
  // Listens on 127.0.0.1 at a port the system picks and accepts at once; an error leaves
  // nothing running.
  static std::expected<Server, HttpError> start();

  Server(Server&& other) noexcept = default;
  Server& operator=(Server&&) = delete;
  // Stops accepting; connections already open run until they end by themselves.
  ~Server();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}/" followed by `path` without its leading slashes.
  std::string url(std::string_view path) const;
  // The same with "ws://".
  std::string ws_url(std::string_view path) const;
  // How many requests arrived for the path (leading slashes ignored; the query is not part of
  // the key).
  std::uint64_t hits(std::string_view path) const;
  // "Server { addr: 127.0.0.1:{port}, .. }".
  std::string debug() const;

 private:
  Server(std::uint16_t port, std::shared_ptr<Shared> shared)
      : port_(port), shared_(std::move(shared)) {}
  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
};

// The byte at position `index` of every generated body.
std::uint8_t pattern_byte(std::uint64_t index);
// The SHA-256 of the first `length` pattern bytes, as 64 lower-case hexadecimal digits.
std::string pattern_sha256(std::uint64_t length);

}  // namespace vesk_part_http::testing
