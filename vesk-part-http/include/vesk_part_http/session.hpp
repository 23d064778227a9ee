// The HTTP session: the scope in which clients get their transports. For each request it picks
// an installed simulation that claims it, else the transport of an installed provider, else the
// platform transport. One process-wide session exists besides any made on purpose.
#pragma once

#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/simulation/clock.hpp>
#include <vesk_part_http/statistics.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vesk_part_http::simulation {
class Simulation;
}

namespace vesk_part_http::session {

using Provider =
    std::function<std::shared_ptr<client::Transport>(const client::TransportConfig& config)>;

// The transport chosen for one request.
struct Resolved {
  std::shared_ptr<client::Transport> transport;
  bool simulated = false;
  // The simulation's clock when a simulation serves the request.
  std::shared_ptr<const simulation::Clock> clock;
};

class Session {
 public:
  // A session with no provider and no simulation.
  Session();
  // The process-wide session, made on first use from any thread.
  static Session global();

  // Replaces the provider (none removes it); every client gets a new transport at its next use.
  void set_provider(std::optional<Provider> provider) const;
  // Replaces the simulation (none removes it); takes effect at the next request.
  void set_simulation(std::optional<simulation::Simulation> simulation) const;
  std::uint64_t generation() const;

  // The transport wrapped so that its transfers count in this session's statistics.
  std::shared_ptr<client::Transport> observe(std::shared_ptr<client::Transport> transport) const;
  const std::shared_ptr<statistics::Store>& store() const;
  statistics::Statistics statistics() const;
  std::vector<statistics::TransferStatistics> transfers() const;

  // The provider's transport for the client's cache, else a platform transport; cached per
  // client until the provider changes.
  std::shared_ptr<client::Transport> provider_transport(const client::TransportConfig& config,
                                                        client::TransportCache& cache) const;
  // The transport for one request (`url` as written, `method` its wire text), metered.
  Resolved resolve(const client::TransportConfig& config, client::TransportCache& cache,
                   std::string_view url, std::string_view method) const;

  friend bool operator==(const Session& a, const Session& b) { return a.inner_ == b.inner_; }

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

}  // namespace vesk_part_http::session
