// The HTTP session and its choice of transport per request.
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>

#include <mutex>

namespace vesk_part_http::session {

// Holds the store, provider and simulation that copies of a Session share, and picks the transport
// for each request. resolve uses the simulation's transport for a request it intercepts, and
// otherwise the provider's, or the platform's when no provider is set, wrapped so that the store
// counts its traffic. Transport and wrapper stay in the caller's cache, marked with the generation
// they were made for; set_provider raises that number, so older caches are rebuilt at their next
// use. The session's mutex and the cache's are not held together.
struct Session::Inner {
  std::shared_ptr<statistics::Store> store = std::make_shared<statistics::Store>();
  std::mutex mutex;
  std::optional<Provider> provider;
  std::uint64_t generation = 0;
  std::optional<simulation::Simulation> simulation;
};

Session::Session() : inner_(std::make_shared<Inner>()) {}

Session Session::global() {
  static const Session session;
  return session;
}

void Session::set_provider(std::optional<Provider> provider) const {
  std::optional<Provider> old;
  {
    std::lock_guard lock(inner_->mutex);
    // The old provider is destroyed after the lock is released, so its destructor may use the
    // session.
    old = std::exchange(inner_->provider, std::move(provider));
    ++inner_->generation;
  }
}

void Session::set_simulation(std::optional<simulation::Simulation> simulation) const {
  // Declared before the lock and so destroyed after it is released. The generation stays as it is,
  // because resolve reads the simulation for each request.
  std::optional<simulation::Simulation> old;
  std::lock_guard lock(inner_->mutex);
  old = std::exchange(inner_->simulation, std::move(simulation));
}

std::uint64_t Session::generation() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->generation;
}

std::shared_ptr<client::Transport> Session::provider_transport(
    const client::TransportConfig& config, client::TransportCache& cache) const {
  {
    std::uint64_t generation;
    {
      std::lock_guard lock(inner_->mutex);
      generation = inner_->generation;
    }
    std::lock_guard lock(cache.mutex);
    if (cache.transport && cache.generation == generation) return cache.transport;
  }
  // The provider is copied only to make a transport, not for each request.
  std::optional<Provider> provider;
  std::uint64_t generation;
  {
    std::lock_guard lock(inner_->mutex);
    // Provider and generation are read under one lock so that they belong together. If the
    // provider changes from generation 3 to 4 while the transport is being made, the cache is
    // marked 3 and the next call makes a new one.
    provider = inner_->provider;
    generation = inner_->generation;
  }
  std::shared_ptr<client::Transport> made =
      provider ? (*provider)(config) : client::platform_transport(config);
  std::shared_ptr<client::Transport> old;
  std::shared_ptr<client::Transport> old_observed;
  {
    std::lock_guard lock(cache.mutex);
    old = std::exchange(cache.transport, made);
    // The old wrapper passes calls to the old transport, so the two must leave the cache together.
    old_observed = std::move(cache.observed);
    cache.observed = nullptr;
    cache.generation = generation;
  }
  return made;
}

Resolved Session::resolve(const client::TransportConfig& config, client::TransportCache& cache,
                          std::string_view url, std::string_view method) const {
  std::optional<simulation::Simulation> simulation;
  std::uint64_t generation;
  {
    std::lock_guard lock(inner_->mutex);
    if (inner_->simulation) simulation = inner_->simulation;
    generation = inner_->generation;
  }
  if (simulation && simulation->intercepts(method, url)) {
    // This wrapper is made for each request and not cached, so a changed simulation takes effect
    // at once.
    return {statistics::observe(simulation->transport(), inner_->store, true), true,
            simulation->clock()};
  }
  // The usual request: the cache holds the current provider's transport and its wrapper.
  {
    std::lock_guard lock(cache.mutex);
    if (cache.transport && cache.generation == generation && cache.observed) {
      return {cache.observed, false, nullptr};
    }
  }
  std::shared_ptr<client::Transport> base = provider_transport(config, cache);
  {
    std::lock_guard lock(cache.mutex);
    // Another thread may have wrapped the same transport in the meantime; its wrapper is then
    // shared.
    if (cache.observed && cache.transport == base) return {cache.observed, false, nullptr};
  }
  // The wrapper keeps no state of its own per request: one serves every request on `base`.
  std::shared_ptr<client::Transport> observed = statistics::observe(base, inner_->store, false);
  {
    std::lock_guard lock(cache.mutex);
    // If the cache has moved on to another transport, this wrapper serves the present request
    // alone.
    if (cache.transport == base) cache.observed = observed;
  }
  return {std::move(observed), false, nullptr};
}

std::shared_ptr<client::Transport> Session::observe(
    std::shared_ptr<client::Transport> transport) const {
  return statistics::observe(std::move(transport), inner_->store, false);
}

const std::shared_ptr<statistics::Store>& Session::store() const {
  // The reference points into the shared state, so it is valid while some copy of the session
  // exists.
  return inner_->store;
}

statistics::Statistics Session::statistics() const {
  return inner_->store->snapshot();
}

std::vector<statistics::TransferStatistics> Session::transfers() const {
  return inner_->store->transfers();
}

}  // namespace vesk_part_http::session
