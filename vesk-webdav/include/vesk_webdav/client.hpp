// The WebDAV client: a shared handle to one configuration (endpoint, credentials, policy, HTTP
// client, clock), network admission, the request exchange with its bounded, jittered retries,
// status checks, and the operations on resources below the endpoint: reads, conditional writes,
// collections, deletion, moves, listings, streamed transfers and the folder probe.
#pragma once

#include <vesk_webdav/endpoint.hpp>
#include <vesk_webdav/error.hpp>
#include <vesk_webdav/multistatus.hpp>
#include <vesk_webdav/policy.hpp>

#include <vesk_async/task.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/clock.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk_webdav::client {

using vesk_part_http::Bytes;
using vesk_part_http::Headers;
using vesk_part_http::Method;
using vesk_part_http::Response;

template <typename T>
using Result = std::expected<T, Error>;
template <typename T>
using Future = vesk_async::Task<Result<T>>;

// Credentials sent with every request. Never shown: its debug text hides them.
struct Authentication {
  enum Kind : std::uint8_t { None, Basic, Bearer };
  Kind kind = None;
  std::string user;
  std::string password;
  std::string token;

  static Authentication none() { return {}; }
  static Authentication basic(std::string user, std::string password) {
    return {Basic, std::move(user), std::move(password), {}};
  }
  static Authentication bearer(std::string token) { return {Bearer, {}, {}, std::move(token)}; }
  // Always "Authentication([redacted])".
  std::string debug() const { return "Authentication([redacted])"; }
};

// An entity tag exactly as the server sent it, weak prefix and quotes included.
class EntityTag {
 public:
  // InvalidEntityTag unless the text is an optional "W/", a quote, tag characters and a quote.
  static Result<EntityTag> parse(std::string_view text);
  // True when `text` is what parse takes, without making a tag of it.
  static bool valid(std::string_view text);
  const std::string& text() const { return text_; }
  std::string into_text() && { return std::move(text_); }
  bool is_weak() const { return text_.starts_with("W/"); }
  friend bool operator==(const EntityTag&, const EntityTag&) = default;

 private:
  explicit EntityTag(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct WritePrecondition {
  enum Kind : std::uint8_t { None, IfAbsent, IfMatch };
  Kind kind = None;
  std::optional<EntityTag> tag;

  static WritePrecondition none() { return {}; }
  static WritePrecondition if_absent() { return {IfAbsent, std::nullopt}; }
  static WritePrecondition if_match(EntityTag tag) { return {IfMatch, std::move(tag)}; }
};

// The header of a precondition (none, "If-None-Match: *" or "If-Match: <tag>"); a weak tag in
// IfMatch is InvalidEntityTag.
Result<Headers> condition_headers(const WritePrecondition& precondition);

// A resource's bytes with a strong entity tag the server reported for exactly those bytes.
struct TaggedBody {
  Bytes body;
  EntityTag tag;
};

// The step of the folder probe that failed, and its error.
struct ConnectionFailure {
  std::uint8_t stage = 0;
  Error error;
};

// Where a streamed read writes.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> bytes) = 0;
};

// Called with the bytes sent so far, from the awaiting task only.
using ProgressReport = std::function<void(std::uint64_t)>;

class Client;
struct State;

class ClientBuilder {
 public:
  explicit ClientBuilder(endpoint::Endpoint endpoint);

  ClientBuilder authentication(Authentication authentication) &&;
  ClientBuilder policy(policy::Policy policy) &&;
  ClientBuilder session(vesk_part_http::session::Session session) &&;
  ClientBuilder clock(std::shared_ptr<const vesk_part_http::simulation::Clock> clock) &&;
  // Never fails.
  Client build() &&;

 private:
  endpoint::Endpoint endpoint_;
  Authentication authentication_;
  policy::Policy policy_;
  std::optional<vesk_part_http::session::Session> session_;
  std::shared_ptr<const vesk_part_http::simulation::Clock> clock_;
  multistatus::Limits limits_;
};

// Copies share one configuration; usable from any thread.
class Client {
 public:
  static ClientBuilder builder(endpoint::Endpoint endpoint) {
    return ClientBuilder(std::move(endpoint));
  }

  const endpoint::Endpoint& endpoint() const;
  const policy::Policy& policy() const;
  const multistatus::Limits& limits() const;

  void set_network_state(policy::NetworkState state) const;
  // While on, the requests made (by every copy) ask the HTTP transport to drive them on a thread
  // of its own instead of the calling one: for a caller that runs other work beside them on
  // its thread. Off at first.
  void set_hand_off(bool hand_off) const;
  // Deferred with the state unless the network state admits requests now.
  Result<void> admit() const;

  // One request to the path: time-out, network allowances, cache bypass, "Accept-Encoding",
  // "User-Agent" and the credentials.
  vesk_part_http::Request request(Method method, const endpoint::ResourcePath& path) const;
  // Success for an accepted status; Redirect for 301, 302, 303, 307, 308; else Status with the
  // server's Retry-After.
  static Result<void> status(const Response& response, std::span<const std::uint16_t> accepted,
                             WriteOutcome outcome);
  // As status with MayHaveApplied, except that a 207 is always an error: Partial with the
  // parsed answer, or the parse's error.
  Result<void> mutation_status(const Response& response, const endpoint::ResourcePath& path,
                               std::span<const std::uint16_t> accepted) const;

  // Sends one request, retrying GET-like (`retryable`) requests on transient failures within
  // the policy's budget. Gives the final response whatever its status, or Limit, Deferred or
  // Transport.
  Future<Response> exchange(Method method, endpoint::ResourcePath path, Headers extra, Bytes body,
                            bool retryable) const;

  Future<Response> get(endpoint::ResourcePath path, std::optional<EntityTag> tag) const;
  // GET, and the answer's ETag when it is strong. When it is missing or weak, the resource's
  // getetag from a depth-0 PROPFIND, confirmed by a read between two listings that show the
  // same strong tag. A weak tag of a resource changed within the last second (by the answer's
  // Date and Last-Modified) turns strong a moment later: the read is then made again after
  // 1.1 s, twice at most. Fails as get does (Status 404 for a missing resource), or with
  // Protocol naming why no strong tag could be had.
  Future<TaggedBody> get_tagged(endpoint::ResourcePath path) const;
  // As get_tagged, going on from `read`, the answer to a get of the path without a tag (which is
  // not made again): its strong tag, else the listing's confirmation and the waits.
  Future<TaggedBody> get_tagged_from(endpoint::ResourcePath path, Response read) const;
  Future<Response> put(endpoint::ResourcePath path, Bytes bytes,
                       WritePrecondition precondition) const;
  // As put, with bytes the caller may keep (null for none): they are sent without a copy.
  Future<Response> put_shared(endpoint::ResourcePath path, std::shared_ptr<const Bytes> bytes,
                              WritePrecondition precondition) const;
  Future<Response> mkcol(endpoint::ResourcePath path) const;
  Future<Response> delete_resource(endpoint::ResourcePath path,
                                   WritePrecondition precondition) const;
  Future<Response> move_resource(endpoint::ResourcePath source, endpoint::ResourcePath destination,
                                 bool overwrite) const;
  // Depth 0 or 1; the answer may describe only the path and, for depth 1, its direct members.
  Future<multistatus::MultiStatus> propfind(endpoint::ResourcePath path, std::uint8_t depth) const;
  // The endpoint is one collection with a 200 status or none.
  Future<void> check_collection() const;
  // One streamed GET into `writer` (which must outlive the future), at most `maximum` bytes.
  Future<void> read_file(endpoint::ResourcePath path, Writer& writer, std::uint64_t maximum) const;
  // One streamed create-only PUT of the local file; `progress` gets 0, then growing counts up
  // to the file's size.
  Future<void> create_file_with_progress(endpoint::ResourcePath path, std::filesystem::path file,
                                         std::uint64_t maximum, ProgressReport progress) const;
  // Proves the endpoint a usable collection with working conditional writes, in a probe
  // collection made for the purpose and removed afterwards.
  vesk_async::Task<std::expected<void, ConnectionFailure>> probe_folder(
      bool create_missing, bool check_preconditions) const;

 private:
  friend class ClientBuilder;
  explicit Client(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vesk_webdav::client
