// Spaces and identities, and the engine's canonical JSON: every record has exactly one byte form,
// and the canonical reader accepts nothing else, so digests of records agree across devices.
#pragma once

#include <vesk_sync/records.hpp>
#include <vesk_sync/wire.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_sync::state {
struct State;
struct Manifest;
}  // namespace vesk_sync::state
namespace vesk_sync::genesis {
struct Genesis;
}
namespace vesk_sync::envelope {
struct Envelope;
}
namespace vesk_sync::lifecycle {
struct Cut;
struct Receipt;
struct Body;
struct Manifest;
struct CheckpointPin;
}  // namespace vesk_sync::lifecycle

namespace vesk_sync::identity {

inline constexpr std::string_view kEncoding = "plain-json-v1";
inline constexpr std::string_view kBookmarkProfile = "vesk-sync:bookmark:5";
inline constexpr std::size_t kMaxSpaceBytes = 2048;
inline constexpr std::size_t kMaxIdentityBytes = 4096;

struct Space {
  std::uint8_t version = 5;
  std::string encoding;
  std::string id;
  std::string profile;

  // Version 5, "plain-json-v1", a fresh random id; invalid_wire for a profile that is empty or
  // longer than 256 bytes.
  static Result<Space> make(std::string_view profile);
  // unsupported_format for another version or encoding, then invalid_wire for the id or profile.
  Result<void> validate() const;
  Result<Bytes> to_bytes() const;
  static Result<Space> from_bytes(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Space&, const Space&) = default;
};

struct Identity {
  Space space;
  std::string actor;

  static Result<Identity> create_space();
  static Result<Identity> create_space_for(std::string_view profile);
  // A new identity with a fresh random actor in the given space.
  static Result<Identity> join(Space space);
  Result<void> validate() const;
  Result<Bytes> to_bytes() const;
  static Result<Identity> from_bytes(std::span<const std::uint8_t> bytes);
  // The envelope of a transaction of this identity (its actor and space); invalid_wire otherwise.
  Result<Bytes> encode_record(const wire::Transaction& transaction) const;
  // The transaction of an envelope of this identity's space.
  Result<wire::Transaction> decode_record(std::span<const std::uint8_t> bytes) const;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// The canonical writer; a failure (text that is not UTF-8) is invalid_wire.
Result<Bytes> encode(const std::vector<Bytes>& byte_strings);
Result<Bytes> encode(const Space& space);
Result<Bytes> encode(const Identity& identity);
Result<Bytes> encode(const BookmarkValue& value);
Result<Bytes> encode(const std::vector<Change>& changes);
Result<Bytes> encode(const state::State& state);
Result<Bytes> encode(const state::Manifest& manifest);
Result<Bytes> encode(const genesis::Genesis& genesis);
Result<Bytes> encode(const envelope::Envelope& envelope);
Result<Bytes> encode(const lifecycle::Cut& cut);
Result<Bytes> encode(const lifecycle::Receipt& receipt);
Result<Bytes> encode(const lifecycle::Body& body);
Result<Bytes> encode(const lifecycle::Manifest& manifest);
Result<Bytes> encode(const lifecycle::CheckpointPin& pin);

// The canonical reader: limit for input longer than `limit`, invalid_wire for input that does not
// parse into the record or is not exactly what the writer makes of it. Instantiated for Space,
// Identity, BookmarkValue, state::State, state::Manifest, genesis::Genesis, envelope::Envelope,
// lifecycle::Cut, lifecycle::Receipt, lifecycle::Manifest and lifecycle::CheckpointPin.
template <typename T>
Result<T> decode(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace vesk_sync::identity
