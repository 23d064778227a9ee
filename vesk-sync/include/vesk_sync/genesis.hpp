// Genesis records: the starting content of a space written by one actor, read and checked, and the
// checkpoint state they stand for.
#pragma once

#include <vesk_sync/identity.hpp>
#include <vesk_sync/state.hpp>

#include <utility>
#include <vector>

namespace vesk_sync::genesis {

inline constexpr std::string_view kKind = "vesk-sync-v5-genesis";
inline constexpr std::size_t kMaxGenesisBytes = 67108864;

struct Genesis {
  std::string kind;
  identity::Space space;
  std::string actor;
  std::uint32_t revision = 0;
  // Each change with the record revision it requires.
  std::vector<std::pair<Change, std::uint32_t>> changes;

  static Result<Genesis> decode(std::span<const std::uint8_t> bytes);
  // The state in which the genesis is its actor's first transaction.
  Result<state::State> state() const;

  friend bool operator==(const Genesis&, const Genesis&) = default;
};

}  // namespace vesk_sync::genesis
