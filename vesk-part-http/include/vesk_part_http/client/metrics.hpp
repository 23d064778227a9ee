// What a transport reports about the final exchange of a request: byte counts, timings and
// connection facts.
#pragma once

#include <vesk_part_http/types.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vesk_part_http::client {

struct Metrics {
  std::optional<std::uint64_t> request_bytes;
  std::optional<std::uint64_t> response_bytes;
  std::optional<std::string> protocol;
  std::optional<std::string> remote_address;
  std::optional<std::string> tls_version;
  std::optional<Duration> dns_duration;
  std::optional<Duration> connect_duration;
  std::optional<Duration> tls_duration;
  std::optional<Duration> first_byte_duration;
  std::optional<Duration> total_duration;
  std::uint32_t redirect_count = 0;
  bool from_cache = false;
  std::optional<bool> reused_connection;
  std::optional<bool> proxy_connection;

  friend bool operator==(const Metrics&, const Metrics&) = default;
};

}  // namespace vesk_part_http::client
