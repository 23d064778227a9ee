// The configured HTTP client and its builder: cache and cookie modes, default headers, trust
// pins and identity, redirect and time-out rules, question handlers, and the transport or session
// its requests travel through. Also the per-request copy of a client and the preparation of a
// request into the exchange a transport starts.
#pragma once

#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/client/flight.hpp>
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/client/trust.hpp>
#include <vesk_part_http/client/websocket.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/clock.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk_part_http::client {

struct Cache {
  enum Kind : std::uint8_t { Platform, Off };
  Kind kind = Platform;
  std::uint64_t memory = 8 * 1024 * 1024;
  std::uint64_t disk = 64 * 1024 * 1024;

  static Cache platform(std::uint64_t memory, std::uint64_t disk) {
    return {Platform, memory, disk};
  }
  static Cache off() { return {Off, 0, 0}; }
  // "Platform { memory: …, disk: … }" or "Off".
  std::string debug() const;
};

// The cookie mode of a client.
struct Cookies {
  enum Kind : std::uint8_t { Platform, Jar, Off };
  Kind kind = Platform;
  std::shared_ptr<CookieJar> jar;

  static Cookies platform() { return {Platform, nullptr}; }
  // Jar mode with a new memory jar.
  static Cookies new_jar() { return {Jar, std::make_shared<CookieJar>()}; }
  static Cookies with_jar(std::shared_ptr<CookieJar> jar) { return {Jar, std::move(jar)}; }
  static Cookies off() { return {Off, nullptr}; }
  // "Platform", "Off", or "Jar(…)".
  std::string debug() const;
};

// An authentication answer kept for later requests of a client.
struct StoredAnswer {
  std::string origin;
  std::optional<std::string> realm;
  Resolution resolution;
};

struct AnswerList {
  std::mutex mutex;
  std::vector<StoredAnswer> answers;
};

class Client;
struct SnapshotCache;

class ClientBuilder {
 public:
  ClientBuilder() = default;

  // Appends a default User-Agent header.
  ClientBuilder user_agent(std::string text) &&;
  ClientBuilder header(std::string name, std::string value) &&;
  ClientBuilder cookies(Cookies mode) &&;
  ClientBuilder session(session::Session session) &&;
  ClientBuilder identity(Identity identity) &&;
  ClientBuilder trust(Trust trust) &&;
  ClientBuilder cache(Cache cache) &&;
  ClientBuilder max_connections_per_host(std::uint32_t count) &&;
  ClientBuilder redirects(Redirects redirects) &&;
  ClientBuilder timeout(Duration timeout) &&;
  ClientBuilder question_timeout(Duration timeout) &&;
  ClientBuilder resource_timeout(Duration timeout) &&;
  ClientBuilder on_redirect(RedirectHandler handler) &&;
  ClientBuilder on_challenge(ChallengeHandler handler) &&;
  ClientBuilder on_trust(TrustHandler handler) &&;
  ClientBuilder transport(std::shared_ptr<Transport> transport) &&;
  ClientBuilder waits_for_connectivity(bool waits) &&;

  // Never fails.
  Client build() &&;
  // "ClientBuilder { redirects: …, cookies: …, cache: …, .. }".
  std::string debug() const;

 private:
  friend class Client;
  Cache cache_;
  Cookies cookies_;
  Trust trust_;
  Headers headers_;
  std::optional<Identity> identity_;
  Redirects redirects_;
  std::optional<std::uint32_t> max_connections_per_host_;
  Duration timeout_ = std::chrono::seconds(30);
  Duration question_timeout_ = std::chrono::seconds(120);
  std::optional<Duration> resource_timeout_;
  RedirectHandler on_redirect_;
  ChallengeHandler on_challenge_;
  TrustHandler on_trust_;
  std::shared_ptr<Transport> transport_;
  std::optional<session::Session> session_;
  bool waits_for_connectivity_ = false;
};

// The immutable state of a client, and of each per-request copy of it.
struct ClientInner {
  TransportConfig config;
  std::shared_ptr<CookieJar> fallback_jar;
  Cookies cookies;
  Trust trust;
  Headers headers;
  Redirects redirects;
  Duration timeout{};
  Duration question_timeout{};
  std::optional<Duration> resource_timeout;
  std::shared_ptr<TransportCache> transport_cache;
  std::shared_ptr<Transport> transport;
  std::shared_ptr<AnswerList> answers;
  std::optional<session::Session> session;
  std::shared_ptr<const simulation::Clock> clock;
  RedirectHandler on_redirect;
  ChallengeHandler on_challenge;
  TrustHandler on_trust;
  Capabilities capabilities;
  // True when the copy's transport is the simulated one.
  bool simulated = false;
  // The last per-request copy, which later requests resolved to the same transport share (a
  // copy depends on nothing else). A client's own; a copy has none.
  std::shared_ptr<SnapshotCache> snapshots;

  // The per-request copy: bound to the transport the session picks for this request, with the
  // capabilities and cookie mode that transport implies; requests that get the same transport
  // (not a simulated one) share one copy. Never fails.
  static std::shared_ptr<ClientInner> snapshot(const ClientInner& client, const Request& request);
  // Turns the request into one exchange: URL checked and normalised, network allowances applied,
  // headers merged (defaults, the request's, Cookie, a form's Content-Type) and refused when one
  // holds CR, LF or NUL, the body fixed. `websocket` admits the ws and wss schemes.
  static std::expected<Prepared, HttpError> prepare(const ClientInner& copy, const Request& request,
                                                    bool websocket);
};

class Client {
 public:
  // A client with the defaults of ClientBuilder.
  Client();
  explicit Client(std::shared_ptr<ClientInner> inner) : inner_(std::move(inner)) {}

  // Starts the request; the future gives the response head with its streaming body, or the
  // error. Dropping the future before it is done cancels the request.
  Sending send_future(Request request) const;
  // Starts the request and gathers the whole body.
  Fetching fetch_future(Request request) const;
  // Opens a WebSocket (ws or wss URL; the request's protocols are offered). Fails with
  // Unsupported for a client with an identity, pins or a trust handler.
  WebSocketOpening websocket_future(Request request) const;
  // Starts the request; `callback` gets the Response or the error once, on whichever thread
  // ends the request. The returned function cancels it; dropping it lets the request run.
  std::function<void()> fetch_cancellable(
      Request request,
      std::move_only_function<void(std::expected<Response, HttpError>)> callback) const;
  // Gathers at most `limit` body bytes; a longer body (announced or received) fails with
  // BodyTooLarge, and HEAD, 204 and 304 answers pass whatever their announced length.
  Fetching fetch_limited_future(Request request, std::size_t limit) const;
  Fetching fetch_limited_with_progress_future(
      Request request, std::size_t limit,
      std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress)
      const;

  // The capabilities and cache clearing of the client's current transport.
  Capabilities capabilities() const;
  void clear_cache() const;
  // The cookies the client would send.
  std::vector<Cookie> cookies() const;
  // Empties the client's cookie stores.
  void clear_cookies() const;

  const ClientInner& inner() const { return *inner_; }
  const std::shared_ptr<ClientInner>& shared_inner() const { return inner_; }
  // "Client { capabilities: …, redirects: …, cookies: …, .. }".
  std::string debug() const;

 private:
  std::shared_ptr<Transport> current_transport() const;
  std::shared_ptr<ClientInner> inner_;
};

}  // namespace vesk_part_http::client
