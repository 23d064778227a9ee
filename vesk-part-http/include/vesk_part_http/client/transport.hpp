// The interfaces between the HTTP client and whatever moves bytes (Transport, Transfer, Socket),
// the events a transport reports about an exchange, the questions it may put and their answers,
// and the reply handles through which the application decides the client's own questions.
#pragma once

#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/client/metrics.hpp>
#include <vesk_part_http/client/reader.hpp>
#include <vesk_part_http/client/trust.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/types.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_part_http::client {

struct Capabilities {
  bool streaming = false;
  bool upload_streaming = false;
  bool upload_progress = false;
  bool manual_redirects = false;
  bool auth_questions = false;
  bool native_auth_schemes = false;
  bool server_trust = false;
  bool client_identity = false;
  bool platform_cookies = false;
  bool platform_cache = false;
  bool metrics = false;
  bool websockets = false;
  bool websocket_ping = false;
  bool websocket_headers = false;
  bool wait_for_connectivity = false;

  static Capabilities all();
  // "Capabilities { streaming: true, … }".
  std::string debug() const;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// The current network path: expensive, then constrained; none when the transport cannot tell.
struct NetworkConditions {
  std::optional<bool> expensive;
  std::optional<bool> constrained;
};

struct PreparedFile {
  std::filesystem::path path;
  std::uint64_t length = 0;
};

// The body of a prepared exchange.
using PreparedBody =
    std::variant<std::monostate, std::shared_ptr<const Bytes>, PreparedFile, StreamBody>;

// One exchange ready for a transport.
struct Prepared {
  std::string method;
  std::string url;
  Headers headers;
  std::vector<std::string> protocols;
  PreparedBody body;
  std::optional<float> priority;
  Duration timeout{};
  bool allow_expensive = true;
  bool allow_constrained = true;
  std::uint8_t cache_policy = 0;
  // Never driven on the thread that starts it (see Request::hand_off).
  bool hand_off = false;

  // The body's length when known: 0 for none, the byte or file length, a stream's stated one.
  std::optional<std::uint64_t> body_length() const;
};

struct Head {
  std::optional<std::uint64_t> expected_length;
  Headers headers;
  std::string url;
  std::uint16_t status = 0;

  friend bool operator==(const Head&, const Head&) = default;
};

// The scheme of an authentication challenge.
struct Scheme {
  enum Kind : std::uint8_t { Basic, Bearer, Digest, Ntlm, Negotiate, Other };
  Kind kind = Basic;
  // The token as received, for Other.
  std::string name;
  friend bool operator==(const Scheme&, const Scheme&) = default;
};

struct AuthQuestion {
  std::string host;
  std::optional<std::string> realm;
  Scheme scheme;
  std::uint32_t previous_failures = 0;
  std::uint16_t port = 0;
  bool proxy = false;
};

using Question = std::variant<AuthQuestion, ServerTrust>;

struct Answer {
  enum Kind : std::uint8_t { Default, Cancel, Accept, Reject, Credentials };
  Kind kind = Default;
  std::string user;
  std::string password;
};

namespace events {
struct Data {
  Bytes bytes;
};
struct Sent {
  std::optional<std::uint64_t> total;
  std::uint64_t sent = 0;
};
struct QuestionAsked {
  Question question;
  std::uint64_t id = 0;
};
struct Finished {};
struct Failed {
  HttpError error;
};
}  // namespace events

// What a transport reports about an exchange: Head, Data, Sent, Question, Metrics, Finished,
// Failed (in this order of members).
using Event = std::variant<Head, events::Data, events::Sent, events::QuestionAsked, Metrics,
                           events::Finished, events::Failed>;
// Takes each event as an rvalue: a layer that passes it on moves nothing, the event is made once
// by the transport and read or taken in place by whoever ends up with it.
using EventSink = std::function<void(Event&&)>;

// A WebSocket message in either direction.
struct Message {
  struct Close {
    std::uint16_t code = 1000;
    std::string reason;
    friend bool operator==(const Close&, const Close&) = default;
  };
  std::variant<std::string, Bytes, Close> content;
  friend bool operator==(const Message&, const Message&) = default;
};

namespace ws_events {
struct Opened {
  std::optional<std::string> protocol;
};
struct Received {
  Message message;
};
struct Closed {
  std::uint16_t code = 0;
  std::string reason;
};
struct Failed {
  HttpError error;
};
}  // namespace ws_events

using WsEvent =
    std::variant<ws_events::Opened, ws_events::Received, ws_events::Closed, ws_events::Failed>;
using WsEventSink = std::function<void(WsEvent)>;
// Called once with success or an error.
using Completion = std::move_only_function<void(std::optional<HttpError>)>;

class Transfer {
 public:
  virtual ~Transfer() = default;
  // The receiver can take `count` more Data events.
  virtual void demand(std::uint32_t count) = 0;
  // Settles the question asked under `id`; unknown or settled ids are ignored.
  virtual void answer(std::uint64_t id, Answer answer) = 0;
  // Abandons the exchange; at most a final Failed follows.
  virtual void cancel() = 0;
};

class Socket {
 public:
  virtual ~Socket() = default;
  virtual void send(Message message, Completion completion) = 0;
  virtual void ping(Completion completion) = 0;
  virtual void close(std::uint16_t code, std::string reason) = 0;
  virtual void demand(std::uint32_t count) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual NetworkConditions network_conditions() = 0;
  virtual Capabilities capabilities() = 0;
  // Starts an exchange; returns at once. Events may arrive on any thread, even before return;
  // a failure to begin is delivered as a Failed event.
  virtual std::shared_ptr<Transfer> start(Prepared prepared, EventSink sink) = 0;
  virtual std::shared_ptr<Socket> websocket(Prepared prepared, WsEventSink sink) = 0;
  virtual std::vector<Cookie> cookies() = 0;
  virtual void clear_cookies() = 0;
  virtual void clear_cache() = 0;
};

// A transfer that does nothing (for transports that cannot even begin an exchange).
class DeclinedTransfer final : public Transfer {
 public:
  void demand(std::uint32_t) override {}
  void answer(std::uint64_t, Answer) override {}
  void cancel() override {}
};

// A socket that is already closed: sends and pings fail with Cancelled.
class ClosedSocket final : public Socket {
 public:
  void send(Message, Completion completion) override;
  void ping(Completion completion) override;
  void close(std::uint16_t, std::string) override {}
  void demand(std::uint32_t) override {}
};

// ---- Questions the client puts to the application ----

// An authentication question shown to a challenge handler.
struct Challenge {
  std::string url;
  std::string host;
  std::optional<std::string> realm;
  Scheme scheme;
  std::uint32_t previous_failures = 0;
  std::uint16_t port = 0;
  bool proxy = false;
};

// A redirect shown to a redirect handler.
struct Hop {
  std::string from;
  std::string to;
  std::string method;
  std::uint16_t status = 0;
  std::uint32_t count = 0;
};

struct Resolution {
  enum Kind : std::uint8_t { Default, Follow, Stop, Credentials, Token, Cancel, Accept, Reject };
  Kind kind = Default;
  std::string user;
  // The password of Credentials, or the token of Token.
  std::string secret;
};

// Whatever asked a question and takes its resolution (a request in flight).
class Questioner {
 public:
  virtual ~Questioner() = default;
  virtual void resolve(std::uint64_t id, Resolution resolution) = 0;
};

// The core of every reply handle: settles its question once; dropped unanswered, it settles it
// with Default. Holds the asker weakly, so a reply kept after the request ended does nothing.
class ReplyGrip {
 public:
  ReplyGrip(std::weak_ptr<Questioner> asker, std::uint64_t id)
      : asker_(std::move(asker)), id_(id) {}
  ReplyGrip(ReplyGrip&& other) noexcept;
  ReplyGrip& operator=(ReplyGrip&&) = delete;
  ReplyGrip(const ReplyGrip&) = delete;
  ~ReplyGrip();

  void answer(Resolution resolution);
  std::uint64_t id() const { return id_; }

 private:
  std::weak_ptr<Questioner> asker_;
  std::uint64_t id_;
  bool answered_ = false;
};

class RedirectReply {
 public:
  explicit RedirectReply(ReplyGrip grip) : grip_(std::move(grip)) {}
  void follow() && { grip_.answer({Resolution::Follow}); }
  void stop() && { grip_.answer({Resolution::Stop}); }
  void cancel() && { grip_.answer({Resolution::Cancel}); }
  std::string debug() const { return "RedirectReply"; }

 private:
  ReplyGrip grip_;
};

class ChallengeReply {
 public:
  explicit ChallengeReply(ReplyGrip grip) : grip_(std::move(grip)) {}
  void cancel() && { grip_.answer({Resolution::Cancel}); }
  void default_handling() && { grip_.answer({Resolution::Default}); }
  void credentials(std::string user, std::string password) && {
    grip_.answer({Resolution::Credentials, std::move(user), std::move(password)});
  }
  void token(std::string token) && { grip_.answer({Resolution::Token, {}, std::move(token)}); }
  std::string debug() const { return "ChallengeReply"; }

 private:
  ReplyGrip grip_;
};

class TrustReply {
 public:
  explicit TrustReply(ReplyGrip grip) : grip_(std::move(grip)) {}
  void default_handling() && { grip_.answer({Resolution::Default}); }
  void accept() && { grip_.answer({Resolution::Accept}); }
  void reject() && { grip_.answer({Resolution::Reject}); }
  std::string debug() const { return "TrustReply"; }

 private:
  ReplyGrip grip_;
};

using RedirectHandler = std::function<void(const Hop&, RedirectReply)>;
using ChallengeHandler = std::function<void(const Challenge&, ChallengeReply)>;
using TrustHandler = std::function<void(const ServerTrust&, TrustReply)>;

}  // namespace vesk_part_http::client
