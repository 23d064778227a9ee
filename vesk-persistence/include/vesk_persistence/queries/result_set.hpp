// The state of one live key query: what it fetches, the keys it shows, and what it reads.
#pragma once

#include <vesk_persistence/adoption.hpp>
#include <vesk_persistence/queries/fetch.hpp>

#include <cstdint>
#include <vector>

namespace vesk_persistence::queries {

struct ResultSet {
  Fetch fetch;
  std::vector<std::uint64_t> keys;
  Deps deps;

  explicit ResultSet(Fetch f) : fetch(std::move(f)), deps(fetch.dependencies()) {}

  // Takes the fresh keys and says how the shown list changed: unchanged, a few steps (removals,
  // at most one move, insertions) or a reset.
  Adoption adopt(std::vector<std::uint64_t> fresh) { return adopt_keys(keys, std::move(fresh)); }
  void reset(std::vector<std::uint64_t> fresh) { keys = std::move(fresh); }
};

}  // namespace vesk_persistence::queries
