// Building a client, admission, single requests, status checks and the request exchange with
// its retries.
#include "state.hpp"

#include <vesk_async/oneshot.hpp>

#include <openssl/rand.h>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <random>

namespace vesk_webdav::client {

using vesk_part_http::HttpError;
using vesk_part_http::Request;
using vesk_part_http::simulation::Clock;

std::string random_uuid() {
  std::array<std::uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::random_device device;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(device());
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return std::string(text, 36);
}

bool EntityTag::valid(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with("W/")) rest.remove_prefix(2);
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
  for (char ch : rest.substr(1, rest.size() - 2)) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return false;
  }
  return true;
}

Result<EntityTag> EntityTag::parse(std::string_view text) {
  if (!valid(text)) return std::unexpected(Error(Error::InvalidEntityTag{}));
  return EntityTag(std::string(text));
}

Result<void> check_condition(const WritePrecondition& precondition) {
  if (precondition.kind == WritePrecondition::IfMatch &&
      (!precondition.tag || precondition.tag->is_weak())) {
    return std::unexpected(Error(Error::InvalidEntityTag{}));
  }
  return {};
}

Result<void> append_condition(Headers& headers, const WritePrecondition& precondition) {
  if (auto checked = check_condition(precondition); !checked) return checked;
  switch (precondition.kind) {
    case WritePrecondition::None:
      break;
    case WritePrecondition::IfAbsent:
      headers.emplace_back("If-None-Match", "*");
      break;
    case WritePrecondition::IfMatch:
      headers.emplace_back("If-Match", precondition.tag->text());
      break;
  }
  return {};
}

Result<Headers> condition_headers(const WritePrecondition& precondition) {
  Headers headers;
  if (auto appended = append_condition(headers, precondition); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  return headers;
}

ClientBuilder::ClientBuilder(endpoint::Endpoint endpoint)
    : endpoint_(std::move(endpoint)), policy_(policy::Policy::defaults()) {}

ClientBuilder ClientBuilder::authentication(Authentication authentication) && {
  authentication_ = std::move(authentication);
  return std::move(*this);
}
ClientBuilder ClientBuilder::policy(policy::Policy policy) && {
  policy_ = std::move(policy);
  return std::move(*this);
}
ClientBuilder ClientBuilder::session(vesk_part_http::session::Session session) && {
  session_ = std::move(session);
  return std::move(*this);
}
ClientBuilder ClientBuilder::clock(std::shared_ptr<const Clock> clock) && {
  clock_ = std::move(clock);
  return std::move(*this);
}

Client ClientBuilder::build() && {
  using namespace vesk_part_http::client;
  // Redirects are never followed: a write sent on to another place, or a body read from one,
  // would address something outside the endpoint's collection. A 3xx reaches the status check.
  vesk_part_http::client::Client http =
      vesk_part_http::client::ClientBuilder()
          .session(session_ ? *session_ : vesk_part_http::session::Session::global())
          .cookies(Cookies::off())
          .cache(Cache::off())
          .max_connections_per_host(2)
          .waits_for_connectivity(false)
          .redirects(Redirects::never())
          .build();
  std::shared_ptr<const Clock> clock =
      clock_ ? clock_ : std::make_shared<vesk_part_http::simulation::RealClock>();
  return Client(std::make_shared<State>(std::move(endpoint_), std::move(authentication_),
                                        std::move(policy_), std::move(http), std::move(clock),
                                        limits_));
}

const endpoint::Endpoint& Client::endpoint() const {
  return state_->endpoint;
}
const policy::Policy& Client::policy() const {
  return state_->policy;
}
const multistatus::Limits& Client::limits() const {
  return state_->limits;
}

void Client::set_network_state(policy::NetworkState network) const {
  state_->network.store(network, std::memory_order_relaxed);
}

void Client::set_hand_off(bool hand_off) const {
  state_->hand_off.store(hand_off, std::memory_order_relaxed);
}

Result<void> Client::admit() const {
  return admit_on(*state_);
}

Result<void> admit_on(const State& state) {
  const policy::NetworkState network = state.network.load(std::memory_order_relaxed);
  bool admitted = false;
  switch (network) {
    case policy::NetworkState::Available:
      admitted = true;
      break;
    case policy::NetworkState::Offline:
      admitted = false;
      break;
    case policy::NetworkState::Constrained:
      admitted = state.policy.allow_constrained;
      break;
    case policy::NetworkState::Expensive:
      admitted = state.policy.allow_expensive;
      break;
  }
  if (admitted) return {};
  return std::unexpected(Error(Error::Deferred{network}));
}

Request Client::request(Method method, const endpoint::ResourcePath& path) const {
  return request_on(*state_, method, path);
}

Request request_on(const State& state, Method method, const endpoint::ResourcePath& path,
                   const std::optional<std::string>& answer) {
  const policy::Policy& policy = state.policy;
  Request request(method, state.endpoint.url(path));
  // Room for the two headers here, the exchange's own (conditions, body type) and a credential.
  request.headers_mut().reserve(5);
  request.set_timeout(policy.request_timeout);
  request.set_allow_expensive(policy.allow_expensive);
  request.set_allow_constrained(policy.allow_constrained);
  request.set_cache_policy(1);
  request.set_hand_off(state.hand_off.load(std::memory_order_relaxed));
  request.headers_mut().emplace_back("Accept-Encoding", "identity");
  request.headers_mut().emplace_back("User-Agent", "vesk-webdav/0.1");
  if (answer) {
    request.headers_mut().emplace_back("Authorization", *answer);
    return request;
  }
  const Authentication& auth = state.authentication;
  switch (auth.kind) {
    case Authentication::None:
      break;
    case Authentication::Basic:
      // A user and password go as Basic on every request, unless the server asked for Digest
      // sign-in: then each request answers the Digest challenge the client last answered,
      // with the next use of its nonce, and a 401 with a Digest challenge is answered once
      // more by the exchange (see `answer_challenge`). Basic is never the answer to a
      // challenge: it only ever goes first, where the server may take it.
      if (auto digest = remembered_digest(state, method, request.url())) {
        request.headers_mut().emplace_back("Authorization", std::move(*digest));
      } else {
        request.headers_mut().emplace_back("Authorization", state.credential);
      }
      break;
    case Authentication::Bearer:
      request.headers_mut().emplace_back("Authorization", state.credential);
      break;
  }
  return request;
}

Result<void> Client::status(const Response& response, std::span<const std::uint16_t> accepted,
                            WriteOutcome outcome) {
  const std::uint16_t code = response.status;
  if (std::find(accepted.begin(), accepted.end(), code) != accepted.end()) return {};
  if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
    return std::unexpected(Error(Error::Redirect{code, outcome}));
  }
  return std::unexpected(Error(
      Error::Status{code, policy::retry_after(response.header("retry-after"), policy::wall_now()),
                    outcome, code == 401 && foreign_sign_in(response.headers)}));
}

Result<void> Client::mutation_status(const Response& response, const endpoint::ResourcePath& path,
                                     std::span<const std::uint16_t> accepted) const {
  return mutation_status_on(*state_, response, path, accepted);
}

Result<void> mutation_status_on(const State& state, const Response& response,
                                const endpoint::ResourcePath& path,
                                std::span<const std::uint16_t> accepted) {
  if (response.status == 207) {
    auto parsed = multistatus::MultiStatus::parse(response.body, state.endpoint,
                                                  state.endpoint.url(path), state.limits);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::unexpected(Error(Error::Partial{std::move(*parsed)}));
  }
  return Client::status(response, accepted, WriteOutcome::MayHaveApplied);
}

namespace {

bool retryable_status(std::uint16_t status) {
  switch (status) {
    case 408:
    case 423:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

// A connection the server's host refused (nothing listens there, or no route leads to it) is
// known at once and would only be refused again a moment later: it ends the exchange without the
// back-off, which would keep a sync waiting seconds for each server that is down. Servers that do
// not answer still get their time-outs and retries.
bool retryable_error(const HttpError& error) {
  switch (error.kind()) {
    case HttpError::Kind::Timeout:
    case HttpError::Kind::Dns:
    case HttpError::Kind::Io:
      return true;
    default:
      return false;
  }
}

}  // namespace

// What one send of an exchange's request carries beyond the client's own: the deadline, the body,
// the write's condition and body type, and the caller's headers.
struct AttemptParts {
  Duration deadline;
  const std::shared_ptr<const Bytes>& body;
  const WritePrecondition& condition;
  std::string_view content_type;
  const Headers& extra;
};

// One send of an exchange's request: the client's request with `answer` (to a challenge of this
// exchange) as its credentials when set, and the exchange's parts.
Request attempt_request(const State& state, Method method, const endpoint::ResourcePath& path,
                        const std::optional<std::string>& answer, const AttemptParts& parts) {
  Request request = request_on(state, method, path, answer);
  request.set_deadline(parts.deadline);
  if (parts.body) request.set_body(parts.body);
  // Checked by the caller of the exchange before it started.
  (void)append_condition(request.headers_mut(), parts.condition);
  if (!parts.content_type.empty()) {
    request.headers_mut().emplace_back("Content-Type", parts.content_type);
  }
  for (const auto& [name, value] : parts.extra) request.headers_mut().emplace_back(name, value);
  return request;
}

// A named namespace: the exchange's coroutine frame holds these types, which would otherwise be
// of internal linkage inside a function of external linkage.
namespace exchange_detail {

// One send of an exchange's request and what it came to, kept on the heap beside the exchange's
// coroutine: the send's future and its outcome are large, and a frame holding them both would be
// too large for the allocator's fast path.
struct Attempt {
  std::optional<vesk_part_http::client::Fetching> fetching;
  std::optional<std::expected<Response, HttpError>> outcome;
};

// Awaits the attempt's send and keeps its outcome in the attempt.
struct AwaitAttempt {
  Attempt& attempt;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    return attempt.fetching->await_suspend(handle);
  }
  void await_resume() {
    // Made in place from the send's result: no move through a temporary.
    attempt.outcome.emplace(Resumed{*attempt.fetching});
    attempt.fetching.reset();
  }

 private:
  struct Resumed {
    vesk_part_http::client::Fetching& fetching;
    operator std::expected<Response, HttpError>() const { return fetching.await_resume(); }
  };
};

// Starts one send of an exchange's request into `attempt`. The request is made here, not inside
// the exchange's coroutine, so that its frame keeps none of it.
AwaitAttempt send_attempt(Attempt& attempt, const State& state, Method method,
                          const endpoint::ResourcePath& path,
                          const std::optional<std::string>& answer, const AttemptParts& parts,
                          std::size_t limit) {
  attempt.outcome.reset();
  attempt.fetching.emplace(
      state.http.fetch_limited_future(attempt_request(state, method, path, answer, parts), limit));
  return AwaitAttempt{attempt};
}

}  // namespace exchange_detail

using exchange_detail::Attempt;
using exchange_detail::send_attempt;

// A one-shot completed by a callback the clock runs after `delay`.
vesk_async::Task<void> wait_on(std::shared_ptr<const Clock> clock, Duration delay) {
  auto channel = vesk_async::oneshot<void>();
  clock->schedule(delay,
                  [deliver = std::move(channel.first)]() mutable { std::move(deliver).send(); });
  (void)co_await channel.second;
}

Future<Response> Client::exchange(Method method, endpoint::ResourcePath path, Headers extra,
                                  Bytes body, bool retryable) const {
  return exchange_on(state_, method, std::move(path), std::move(extra), std::move(body), retryable);
}

namespace {

// The wait before the next attempt when `outcome` is transient, the request may be retried and
// the wait fits in the policy's budget; none when `outcome` ends the exchange.
std::optional<Duration> retry_wait(const State& state,
                                   const std::expected<Response, HttpError>& outcome,
                                   bool retryable, std::uint8_t attempt, std::uint64_t salt,
                                   Duration start) {
  const bool transient =
      outcome ? retryable_status(outcome->status) : retryable_error(outcome.error());
  if (!transient || !retryable) return std::nullopt;
  const policy::Policy& policy = state.policy;
  // The server's own wait, read only for an answer that may be retried.
  const std::optional<Duration> retry_after =
      outcome ? policy::retry_after(outcome->header("retry-after"), policy::wall_now())
              : std::nullopt;
  const std::optional<Duration> wait = policy.retry.delay(attempt, retry_after, salt);
  const Duration spent = std::max(state.clock->now() - start, Duration::zero());
  if (wait && spent + *wait < policy.retry.budget) return wait;
  return std::nullopt;
}

// True when the exchange gives a response of `status` as it is: any status without `accepted`.
bool accepts(std::span<const std::uint16_t> accepted, std::uint16_t status) {
  return accepted.empty() || std::find(accepted.begin(), accepted.end(), status) != accepted.end();
}

// What the exchange gives for its final outcome: the response when its status is accepted (any
// status without `accepted`), else the status error or the transport's.
Result<Response> exchange_result(std::expected<Response, HttpError>&& outcome, bool retryable,
                                 std::span<const std::uint16_t> accepted, WriteOutcome refused) {
  if (!outcome) {
    return std::unexpected(
        Error(Error::Transport{std::move(outcome.error()),
                               retryable ? WriteOutcome::NotSent : WriteOutcome::MayHaveApplied}));
  }
  if (!accepted.empty()) {
    if (auto checked = Client::status(*outcome, accepted, refused); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  return std::move(*outcome);
}

}  // namespace

// The decisions are made in plain functions and the one send is awaited in one place, so that
// the frame holds one send's future and outcome, not one for each place.
Future<Response> exchange_on(std::shared_ptr<State> state, Method method,
                             endpoint::ResourcePath path, Headers extra, Bytes body, bool retryable,
                             std::span<const std::uint16_t> accepted, WriteOutcome refused) {
  // One buffer for every send of the body (attempts, answers to challenges).
  return exchange_shared_on(std::move(state), method, std::move(path), std::move(extra),
                            body.empty() ? nullptr : std::make_shared<const Bytes>(std::move(body)),
                            retryable, accepted, refused);
}

Future<Response> exchange_shared_on(std::shared_ptr<State> state, Method method,
                                    endpoint::ResourcePath path, Headers extra,
                                    std::shared_ptr<const Bytes> shared_body, bool retryable,
                                    std::span<const std::uint16_t> accepted, WriteOutcome refused,
                                    WritePrecondition condition, std::string_view content_type) {
  const policy::Policy& policy = state->policy;
  if (shared_body && shared_body->empty()) shared_body.reset();
  if (shared_body && shared_body->size() > policy.max_request_bytes) {
    co_return std::unexpected(Error(Error::Limit{}));
  }
  const Duration start = state->clock->now();
  std::uint8_t attempt = 0;
  const std::uint64_t salt = state->request_counter.fetch_add(1, std::memory_order_relaxed);
  const auto limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(policy.max_response_bytes, std::numeric_limits<std::size_t>::max()));
  const auto sent = std::make_unique<Attempt>();
  while (true) {
    if (auto admitted = admit_on(*state); !admitted) co_return std::unexpected(admitted.error());
    // The first attempt starts at `start`: only later ones read the clock again.
    const Duration elapsed =
        attempt == 0 ? Duration::zero() : std::max(state->clock->now() - start, Duration::zero());
    if (attempt < 255) ++attempt;
    const Duration remaining = std::max(policy.retry.budget - elapsed, Duration::zero());
    if (retryable && remaining == Duration::zero()) {
      co_return std::unexpected(
          Error(Error::Transport{HttpError::timeout(), WriteOutcome::NotSent}));
    }
    const Duration deadline =
        retryable ? std::min(policy.transfer_timeout, remaining) : policy.transfer_timeout;
    // A request refused with a Digest challenge did nothing on the server: it goes again at
    // once with the answer, also a write, within this attempt. A fresh answer refused without
    // the nonce called stale ends it with the 401 (wrong credentials).
    std::optional<std::string> answer;
    std::optional<Duration> wait;
    for (int answers = 0;; ++answers) {
      co_await send_attempt(*sent, *state, method, path, answer,
                            AttemptParts{deadline, shared_body, condition, content_type, extra},
                            limit);
      std::expected<Response, HttpError>& outcome = *sent->outcome;
      if (answers < kChallengeAnswers && outcome && outcome->status == 401) {
        if (auto next = answer_challenge(*state, method, state->endpoint.url(path),
                                         outcome->headers, answer.has_value())) {
          answer = std::move(next);
          continue;
        }
      }
      wait = retry_wait(*state, outcome, retryable, attempt, salt, start);
      if (wait) break;
      // An accepted answer goes straight into the exchange's result, moved once.
      if (outcome && accepts(accepted, outcome->status)) co_return std::move(*outcome);
      co_return exchange_result(std::move(outcome), retryable, accepted, refused);
    }
    co_await wait_on(state->clock, *wait);
  }
}

}  // namespace vesk_webdav::client
