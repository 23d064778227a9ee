// Envelopes and genesis records.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/genesis.hpp>

#include "json_codec.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace vesk_sync {

namespace {

constexpr std::size_t kMaxField = 8192;

// The envelopes this thread decoded last. Applying a transaction reads the envelopes of its
// dependencies, which are the transactions applied just before it, so most reads are of bytes
// decoded a moment ago. An entry answers only for the same space and exactly the same bytes,
// which decode to the same transaction every time; only envelopes up to kMemoBytes are kept, so
// the memo holds at most a few hundred kilobytes.
class EnvelopeMemo {
 public:
  static constexpr std::size_t kEntries = 64;
  static constexpr std::size_t kMemoBytes = 4096;

  static std::size_t key(std::span<const std::uint8_t> bytes) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  const wire::Transaction* find(const identity::Space& space, std::span<const std::uint8_t> bytes,
                                std::size_t key) const {
    for (const Entry& entry : entries_) {
      if (entry.key == key && entry.bytes.size() == bytes.size() &&
          std::ranges::equal(entry.bytes, bytes) && entry.space == space) {
        return &entry.transaction;
      }
    }
    return nullptr;
  }

  void keep(const identity::Space& space, std::span<const std::uint8_t> bytes, std::size_t key,
            const wire::Transaction& transaction) {
    if (bytes.size() > kMemoBytes) return;
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    entry.key = key;
    entry.space = space;
    entry.bytes.assign(bytes.begin(), bytes.end());
    entry.transaction = transaction;
  }

 private:
  struct Entry {
    std::size_t key = 0;
    identity::Space space;
    Bytes bytes;
    wire::Transaction transaction;
  };
  std::array<Entry, kEntries> entries_;
  std::size_t next_ = 0;
};

EnvelopeMemo& envelope_memo() {
  thread_local EnvelopeMemo memo;
  return memo;
}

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
  EnvelopeMemo& memo = envelope_memo();
  const std::size_t key = EnvelopeMemo::key(bytes);
  if (const wire::Transaction* known = memo.find(space, bytes, key)) return *known;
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
  memo.keep(space, bytes, key, envelope->transaction);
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
