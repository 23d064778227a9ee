// The shared state behind every copy of a client.
#pragma once

#include <vesk_webdav/client.hpp>

#include <vesk_part_http/client/client.hpp>

#include <atomic>
#include <mutex>

namespace vesk_webdav::client {

struct State {
  State(endpoint::Endpoint endpoint, Authentication authentication, policy::Policy policy,
        vesk_part_http::client::Client http,
        std::shared_ptr<const vesk_part_http::simulation::Clock> clock, multistatus::Limits limits)
      : endpoint(std::move(endpoint)),
        authentication(std::move(authentication)),
        policy(std::move(policy)),
        http(std::move(http)),
        clock(std::move(clock)),
        limits(limits) {}

  const endpoint::Endpoint endpoint;
  const Authentication authentication;
  const policy::Policy policy;
  const vesk_part_http::client::Client http;
  const std::shared_ptr<const vesk_part_http::simulation::Clock> clock;
  const multistatus::Limits limits;
  std::atomic<std::uint64_t> request_counter{0};
  mutable std::mutex network_mutex;
  policy::NetworkState network = policy::NetworkState::Available;
};

Result<void> admit_on(const State& state);
vesk_part_http::Request request_on(const State& state, Method method,
                                   const endpoint::ResourcePath& path);
// The mutation status check of Client::mutation_status.
Result<void> mutation_status_on(const State& state, const Response& response,
                                const endpoint::ResourcePath& path,
                                std::span<const std::uint16_t> accepted);

Future<Response> exchange_on(std::shared_ptr<State> state, Method method,
                             endpoint::ResourcePath path, Headers extra, Bytes body,
                             bool retryable);

// Waits on the client's clock.
vesk_async::Task<void> wait_on(std::shared_ptr<const vesk_part_http::simulation::Clock> clock,
                               Duration delay);

// A random (version 4) UUID in lower-case hyphenated form.
std::string random_uuid();

}  // namespace vesk_webdav::client
