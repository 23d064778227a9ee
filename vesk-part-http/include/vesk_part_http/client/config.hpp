// What a transport is configured from, and the slot in which a client keeps the transport its
// session's provider made for it.
#pragma once

#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/client/trust.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vesk_part_http::client {

struct Redirects {
  enum Kind : std::uint8_t { Follow, Never };
  Kind kind = Follow;
  std::uint32_t max = 10;

  static Redirects follow(std::uint32_t max) { return {Follow, max}; }
  static Redirects never() { return {Never, 0}; }
  // "Follow(10)" or "Never".
  std::string debug() const;
  friend bool operator==(const Redirects&, const Redirects&) = default;
};

struct TransportConfig {
  bool cache_enabled = true;
  std::uint64_t memory_capacity = 0;
  std::uint64_t disk_capacity = 0;
  std::optional<Identity> identity;
  Redirects redirects;
  std::optional<std::uint32_t> max_connections_per_host;
  Duration timeout{};
  std::optional<Duration> resource_timeout;
  bool platform_cookies = true;
  bool challenge_questions = false;
  bool trust_questions = false;
  bool waits_for_connectivity = false;
};

// The provider generation and the transport last made for one client, with that transport
// wrapped for the session's statistics (made at its first request; cleared with `transport`).
struct TransportCache {
  std::mutex mutex;
  std::uint64_t generation = 0;
  std::shared_ptr<Transport> transport;
  std::shared_ptr<Transport> observed;
};

class NetworkMonitor;

// Settings of the platform transport that the configuration does not carry.
struct PlatformOptions {
  // A PEM file of further certificate authorities trusted besides the system's (a test
  // authority, a company's own); verification itself is never turned off.
  std::optional<std::filesystem::path> extra_authorities;
  // The monitor asked before every exchange: while it reports no network, an exchange waits
  // for it (with `waits_for_connectivity`) or fails at once with Connect. None: the desktop's
  // monitor, asked only by a transport that waits for connectivity (one that does not wait
  // simply tries, and fails as the connection fails).
  std::shared_ptr<NetworkMonitor> network_monitor;
};

// The transport of the platform for a configuration (on Linux: libcurl with OpenSSL). Its first
// exchange starts the transport's thread, which ends after the transport and its exchanges.
std::shared_ptr<Transport> platform_transport(const TransportConfig& config);
std::shared_ptr<Transport> platform_transport(const TransportConfig& config,
                                              const PlatformOptions& options);

}  // namespace vesk_part_http::client
