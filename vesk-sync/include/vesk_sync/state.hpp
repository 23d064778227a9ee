// Checkpoint states (per actor the head of its chain, per object the surviving candidate values),
// their joining and coverage, and the manifests that describe a checkpoint body cut into parts.
#pragma once

#include <vesk_sync/identity.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_sync::state {

inline constexpr std::size_t kPartBytes = 4194304;
inline constexpr std::size_t kMaxBodyBytes = 67108864;
inline constexpr std::size_t kMaxManifestBytes = 65536;
inline constexpr std::size_t kMaxHeads = 32;

struct Head {
  std::uint64_t sequence = 0;
  std::string hash;
  std::uint64_t lamport = 0;
  friend bool operator==(const Head&, const Head&) = default;
};

struct Candidate {
  std::string actor;
  std::uint64_t sequence = 0;
  std::uint64_t lamport = 0;
  std::uint32_t requires_revision = 0;
  std::uint32_t revision = 0;
  std::optional<BookmarkValue> value;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

using Heads = std::map<std::string, Head>;

struct State {
  identity::Space space;
  Heads heads;
  std::map<std::string, std::vector<Candidate>> objects;

  Result<void> validate() const;
  Result<Bytes> encode() const;
  static Result<State> decode(std::span<const std::uint8_t> bytes);
  // The head's sequence for the actor, 0 without one.
  std::uint64_t sequence(std::string_view actor) const;
  // True when every head of `heads` is one of ours or strictly earlier than ours in both numbers.
  bool covers(const Heads& heads) const;
  Result<State> join(const State& other) const;

  friend bool operator==(const State&, const State&) = default;
};

struct Part {
  std::string hash;
  std::uint64_t bytes = 0;
  friend bool operator==(const Part&, const Part&) = default;
};

struct Manifest {
  std::string kind;
  identity::Space space;
  std::string state;
  std::uint64_t bytes = 0;
  Heads heads;
  std::vector<Part> parts;

  static Manifest for_state_body(const State& state, std::span<const std::uint8_t> body);
  static Result<std::pair<Bytes, Manifest>> encode_state(const State& state);
  static Result<Manifest> from_body(std::span<const std::uint8_t> body);
  static Result<Manifest> from_genesis(std::span<const std::uint8_t> bytes);
  std::string name() const;
  // Stops the program for an index past the last part.
  std::string part_name(std::size_t index) const;
  std::vector<std::string> names() const;
  static Result<Manifest> decode(std::string_view name, std::span<const std::uint8_t> bytes,
                                 const identity::Space& space);
  Result<State> verify(std::span<const std::uint8_t> body) const;
  bool covers(const Manifest& other) const;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

bool is_manifest(std::string_view name);
// A manifest name or a part name.
bool object_name(std::string_view name);

}  // namespace vesk_sync::state
