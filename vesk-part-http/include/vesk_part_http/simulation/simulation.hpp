// A simulated transport: requests are answered by rules under simulated network conditions
// (bandwidth, latency, seeded random failures, offline and pause switches), all timed on a
// clock, and every request is counted and logged.
#pragma once

#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/simulation/clock.hpp>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_part_http::simulation {

struct SimConditions {
  std::optional<std::uint64_t> bandwidth;
  Duration latency{};
  double failure_rate = 0.0;
  std::uint64_t seed = 1;
  std::optional<bool> expensive;
  std::optional<bool> constrained;
  bool paused = false;
  bool offline = false;
};

struct Reply {
  std::uint16_t status = 200;
  Headers headers;
  std::vector<Bytes> chunks;
  Duration delay{};
  std::optional<std::uint64_t> fail_after;

  static Reply ok(std::string_view body);
  static Reply with_status(std::uint16_t status);
  Reply header(std::string name, std::string value) &&;
  Reply chunk(std::string_view bytes) &&;
  Reply after(Duration delay) &&;
  Reply failing_after(std::uint64_t chunks) &&;
};

using Predicate = std::function<bool(std::string_view method, std::string_view url)>;
using Handler = std::function<std::expected<Reply, HttpError>(client::Prepared prepared)>;
// Answers one message a client sent on a simulated WebSocket: a message to send back (a close
// closes the socket) or an error that fails it.
using WsHandler = std::function<std::expected<client::Message, HttpError>(client::Message message)>;

struct RequestRecord {
  std::string method;
  std::string url;
  std::uint64_t attempt = 0;
  bool failed = false;
  friend bool operator==(const RequestRecord&, const RequestRecord&) = default;
};

// "simulated connection failure".
HttpError fault_error();
// The time `bytes` take at `bandwidth` bytes per second (0 counts as 1); zero without bandwidth.
Duration delay(std::optional<std::uint64_t> bandwidth, std::uint64_t bytes);

struct Inner;

// A cheap handle; copies share one simulation.
class Simulation {
 public:
  // A simulation on a new RealClock.
  Simulation();
  explicit Simulation(std::shared_ptr<const Clock> clock);
  static Simulation with_clock(std::shared_ptr<const Clock> clock) { return Simulation(clock); }

  const std::shared_ptr<const Clock>& clock() const;
  SimConditions conditions() const;
  // Replaces all conditions; a failure rate that is not finite reads 0, others are clamped to 0…1.
  void set_conditions(SimConditions conditions) const;
  // A strict simulation (the default) claims every request, matched by a rule or not.
  void set_strict(bool strict) const;
  // Rules are asked in the order they were added.
  void rule(Predicate predicate, Handler handler) const;
  // Answers every request to exactly this URL and method with `reply`.
  void reply_to(std::string method, std::string url, Reply reply) const;

  // WebSocket handlers are asked in the order they were added; the first whose predicate
  // accepts the opening's method and URL answers that socket's messages.
  void websocket_handler(Predicate predicate, WsHandler handler) const;
  // Echoes every message sent on a WebSocket opened for exactly `url`.
  void websocket_echo(std::string url) const;

  bool intercepts(std::string_view method, std::string_view url) const;
  std::uint64_t request_count(std::string_view method, std::string_view url) const;
  std::vector<RequestRecord> requests() const;
  // Counts and logs one request; true when it is to fail.
  bool fault(std::string_view method, std::string_view url) const;
  // This simulation as a transport.
  std::shared_ptr<client::Transport> transport() const;

  friend bool operator==(const Simulation& a, const Simulation& b) { return a.inner_ == b.inner_; }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace vesk_part_http::simulation
