// Envelopes: a transaction bound to the space descriptor it was written in. The digest of the
// envelope bytes is the transaction's hash.
#pragma once

#include <vesk_sync/identity.hpp>
#include <vesk_sync/wire.hpp>

namespace vesk_sync::envelope {

inline constexpr std::size_t kMaxEnvelopeBytes = 264192;

struct Envelope {
  identity::Space space;
  wire::Transaction transaction;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

Result<Bytes> encode(const identity::Space& space, const wire::Transaction& transaction);
// The transaction of an envelope of the reader's space: wrong_space for another space.
Result<wire::Transaction> decode(const identity::Space& space, std::span<const std::uint8_t> bytes);

}  // namespace vesk_sync::envelope
