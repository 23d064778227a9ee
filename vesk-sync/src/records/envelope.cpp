// Envelopes and genesis records.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/genesis.hpp>

#include "json_codec.hpp"

namespace vesk_sync {

namespace {

constexpr std::size_t kMaxField = 8192;

// Version and encoding first (unsupported_format), then id and profile (invalid_wire).
Result<void> check_space(const identity::Space& space) {
  return space.validate();
}

}  // namespace

namespace envelope {

Result<Bytes> encode(const identity::Space& space, const wire::Transaction& transaction) {
  if (auto valid = check_space(space); !valid) return std::unexpected(valid.error());
  if (auto encoded = transaction.encode(); !encoded) return std::unexpected(encoded.error());
  if (transaction.space != space.id) return fail(ErrorKind::invalid_wire);
  auto bytes = identity::encode(Envelope{space, transaction});
  if (!bytes) return fail(ErrorKind::invalid_wire);
  if (bytes->size() > kMaxEnvelopeBytes) return fail(ErrorKind::limit);
  return bytes;
}

Result<wire::Transaction> decode(const identity::Space& space,
                                 std::span<const std::uint8_t> bytes) {
  if (auto valid = check_space(space); !valid) return std::unexpected(valid.error());
  auto envelope = identity::decode<Envelope>(bytes, kMaxEnvelopeBytes);
  if (!envelope) return std::unexpected(envelope.error());
  if (auto valid = check_space(envelope->space); !valid) return std::unexpected(valid.error());
  if (envelope->space.id != space.id || envelope->space.encoding != space.encoding ||
      envelope->space.profile != space.profile) {
    return fail(ErrorKind::wrong_space);
  }
  // The canonical envelope holds the transaction's own JSON verbatim, so that JSON is within
  // the transaction limit whenever the whole envelope is; only a larger envelope is written
  // again to measure it.
  if (auto valid = envelope->transaction.validate(); !valid) return std::unexpected(valid.error());
  if (bytes.size() > wire::kMaxTransactionBytes) {
    if (auto encoded = envelope->transaction.encode(); !encoded) {
      return std::unexpected(encoded.error());
    }
  }
  if (envelope->transaction.space != space.id) return fail(ErrorKind::wrong_space);
  return std::move(envelope->transaction);
}

}  // namespace envelope

namespace genesis {

Result<Genesis> Genesis::decode(std::span<const std::uint8_t> bytes) {
  auto genesis = identity::decode<Genesis>(bytes, kMaxGenesisBytes);
  if (!genesis) return genesis;
  const auto invalid = fail(ErrorKind::invalid_wire);
  if (genesis->space.version != 5 || genesis->space.encoding != identity::kEncoding) {
    return fail(ErrorKind::unsupported_format);
  }
  if (!wire::valid_id(genesis->space.id) || genesis->space.profile.empty() ||
      genesis->space.profile.size() > 256 || genesis->kind != kKind) {
    return invalid;
  }
  if (!wire::valid_id(genesis->actor) || genesis->revision < 1 || genesis->revision > 65535) {
    return invalid;
  }
  const Change* before = nullptr;
  for (const auto& [change, requirement] : genesis->changes) {
    if (!wire::valid_object(change.id)) return invalid;
    if (requirement < 1 || requirement > genesis->revision) return invalid;
    if (change.value &&
        (change.value->url.size() > kMaxField || change.value->title.size() > kMaxField)) {
      return invalid;
    }
    if (before && !(before->id < change.id)) return invalid;
    before = &change;
  }
  return genesis;
}

Result<state::State> Genesis::state() const {
  auto bytes = identity::encode(*this);
  if (!bytes) return std::unexpected(bytes.error());
  state::State result;
  result.space = space;
  result.heads[actor] = state::Head{1, wire::digest(*bytes), 1};
  for (const auto& [change, requirement] : changes) {
    result.objects[change.id] =
        std::vector<state::Candidate>{{actor, 1, 1, requirement, revision, change.value}};
  }
  return result;
}

}  // namespace genesis
}  // namespace vesk_sync
