// How a live query's fresh key list differs from the one it showed: removals, at most one move
// and insertions, or a request to start over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace vesk_persistence {

struct DeltaInsert {
  std::size_t index = 0;
  std::uint64_t key = 0;
  friend bool operator==(const DeltaInsert&, const DeltaInsert&) = default;
};
struct DeltaRemove {
  std::size_t index = 0;
  std::uint64_t key = 0;
  friend bool operator==(const DeltaRemove&, const DeltaRemove&) = default;
};
struct DeltaMove {
  std::size_t from = 0;
  std::size_t to = 0;
  std::uint64_t key = 0;
  friend bool operator==(const DeltaMove&, const DeltaMove&) = default;
};
using Delta = std::variant<DeltaInsert, DeltaRemove, DeltaMove>;

struct AdoptUnchanged {
  friend bool operator==(const AdoptUnchanged&, const AdoptUnchanged&) = default;
};
struct AdoptReset {
  friend bool operator==(const AdoptReset&, const AdoptReset&) = default;
};
using Adoption = std::variant<AdoptUnchanged, std::vector<Delta>, AdoptReset>;

// Compares `fresh` with `held`, makes `held` the fresh list (unless unchanged) and answers the
// steps that turn the old list into the new one; any reordering beyond one move is a reset.
Adoption adopt_keys(std::vector<std::uint64_t>& held, std::vector<std::uint64_t> fresh);

}  // namespace vesk_persistence
