// The shared state behind every copy of a client.
#pragma once

#include <vesk_webdav/client.hpp>

#include <vesk_part_http/client/client.hpp>

#include <atomic>
#include <mutex>

#include <vesk_part_http/client/auth.hpp>

namespace vesk_webdav::client {

// A Digest challenge as this client answers it: with a realm and a nonce, MD5 or SHA-256, and
// qop "auth" or no qop at all.
struct DigestChallenge {
  vesk_part_http::client::ParsedChallenge challenge;
  // The server refused a nonce only because it was too old.
  bool stale = false;
  bool sha256 = false;
};

struct State {
  State(endpoint::Endpoint endpoint, Authentication authentication, policy::Policy policy,
        vesk_part_http::client::Client http,
        std::shared_ptr<const vesk_part_http::simulation::Clock> clock, multistatus::Limits limits)
      : endpoint(std::move(endpoint)),
        authentication(std::move(authentication)),
        policy(std::move(policy)),
        http(std::move(http)),
        clock(std::move(clock)),
        limits(limits),
        credential(credential_of(this->authentication)) {}

  // The Authorization value of Basic or Bearer credentials, the same for every request: made
  // once here.
  static std::string credential_of(const Authentication& authentication) {
    switch (authentication.kind) {
      case Authentication::Basic:
        return vesk_part_http::basic_authorization(authentication.user, authentication.password);
      case Authentication::Bearer:
        return "Bearer " + authentication.token;
      case Authentication::None:
        break;
    }
    return {};
  }

  const endpoint::Endpoint endpoint;
  const Authentication authentication;
  const policy::Policy policy;
  const vesk_part_http::client::Client http;
  const std::shared_ptr<const vesk_part_http::simulation::Clock> clock;
  const multistatus::Limits limits;
  const std::string credential;
  std::atomic<std::uint64_t> request_counter{0};
  // Requests made while set are handed to the transport's own thread (Client::set_hand_off).
  std::atomic<bool> hand_off{false};
  // Read by every attempt of every request: an atomic, not a lock.
  std::atomic<policy::NetworkState> network{policy::NetworkState::Available};
  // The last Digest challenge answered and the answers made with its nonce so far: the
  // requests that follow answer it at once instead of being refused first.
  mutable std::mutex digest_mutex;
  mutable std::optional<DigestChallenge> digest;
  mutable std::uint32_t digest_count = 0;
};

Result<void> admit_on(const State& state);
// Refuses an If-Match condition without a strong tag, the one condition no header can carry.
Result<void> check_condition(const WritePrecondition& precondition);
// Appends the header of condition_headers; InvalidEntityTag (and nothing appended) as there.
Result<void> append_condition(Headers& headers, const WritePrecondition& precondition);
// With `answer` (to a challenge), that is the request's credentials.
vesk_part_http::Request request_on(const State& state, Method method,
                                   const endpoint::ResourcePath& path,
                                   const std::optional<std::string>& answer = std::nullopt);
// The mutation status check of Client::mutation_status.
Result<void> mutation_status_on(const State& state, const Response& response,
                                const endpoint::ResourcePath& path,
                                std::span<const std::uint16_t> accepted);

// With `accepted` statuses, a final response of another status is the error of Client::status
// with `refused` as its outcome.
Future<Response> exchange_on(std::shared_ptr<State> state, Method method,
                             endpoint::ResourcePath path, Headers extra, Bytes body, bool retryable,
                             std::span<const std::uint16_t> accepted = {},
                             WriteOutcome refused = WriteOutcome::NotSent);

// As exchange_on, with a body the caller may share (null or empty for none): a caller that keeps
// what it sent needs no copy of it. Each send carries the header of `condition` (which must be
// valid: see append_condition) and a Content-Type of `content_type` (a text of static storage;
// none when empty) before `extra`, written into the send's own headers: a write needs no list of
// headers of its own.
Future<Response> exchange_shared_on(std::shared_ptr<State> state, Method method,
                                    endpoint::ResourcePath path, Headers extra,
                                    std::shared_ptr<const Bytes> body, bool retryable,
                                    std::span<const std::uint16_t> accepted = {},
                                    WriteOutcome refused = WriteOutcome::NotSent,
                                    WritePrecondition condition = {},
                                    std::string_view content_type = {});

// Waits on the client's clock.
vesk_async::Task<void> wait_on(std::shared_ptr<const vesk_part_http::simulation::Clock> clock,
                               Duration delay);

// The Digest challenge of a 401's headers this client answers (SHA-256 before MD5); none when
// there is none.
std::optional<DigestChallenge> digest_challenge(const Headers& headers);
// True when a 401's headers hold challenges and none names a sign-in this client answers (Basic,
// Bearer, or Digest it can compute).
bool foreign_sign_in(const Headers& headers);
// The Authorization value answering `challenge` as the `count`th use of its nonce, for a
// request with `method` to `url`; none when it cannot be written.
std::optional<std::string> digest_value(const DigestChallenge& challenge, std::uint32_t count,
                                        std::string_view user, std::string_view password,
                                        Method method, std::string_view url);
// The answer to the remembered challenge with its next nonce count; none with no challenge
// remembered or credentials other than a user and password.
std::optional<std::string> remembered_digest(const State& state, Method method,
                                             std::string_view url);
// The answer to a 401's Digest challenge, which becomes the remembered one; none when there is
// none to answer, or when `answered` (the refused request answered a challenge of this same
// exchange) and the server does not call the nonce stale: the credentials were refused.
std::optional<std::string> answer_challenge(const State& state, Method method, std::string_view url,
                                            const Headers& headers, bool answered);
// Challenges one request answers at most (a fresh one, a nonce found stale …).
inline constexpr int kChallengeAnswers = 3;

// A random (version 4) UUID in lower-case hyphenated form.
std::string random_uuid();

}  // namespace vesk_webdav::client
