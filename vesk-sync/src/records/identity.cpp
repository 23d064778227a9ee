// Spaces, identities and the canonical writer and reader.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/genesis.hpp>
#include <vesk_sync/identity.hpp>
#include <vesk_sync/lifecycle.hpp>
#include <vesk_sync/state.hpp>

#include "json_codec.hpp"

#include <algorithm>

namespace vesk_sync::identity {

namespace {

constexpr std::size_t kMaxProfile = 256;

// The length is counted in bytes, not characters: 128 two-byte letters just fit.
bool valid_profile(std::string_view profile) {
  return !profile.empty() && profile.size() <= kMaxProfile;
}

}  // namespace

// Each call asks for a new id. An empty or overlong profile is not cut to size but fails in
// validate() as invalid_wire.
Result<Space> Space::make(std::string_view profile) {
  Space space{5, std::string(kEncoding), wire::new_id(), std::string(profile)};
  if (auto valid = space.validate(); !valid) return std::unexpected(valid.error());
  return space;
}

Result<void> Space::validate() const {
  // Format comes before content: a space of version 4 with a malformed id reports
  // unsupported_format, not invalid_wire.
  if (version != 5 || encoding != kEncoding) return fail(ErrorKind::unsupported_format);
  if (!wire::valid_id(id) || !valid_profile(profile)) return fail(ErrorKind::invalid_wire);
  return {};
}

Result<Bytes> Space::to_bytes() const {
  if (auto valid = validate(); !valid) return std::unexpected(valid.error());
  return encode(*this);
}

// decode proves the shape and the canonical form only; the version, the id and the profile are
// judged by validate().
Result<Space> Space::from_bytes(std::span<const std::uint8_t> bytes) {
  auto space = decode<Space>(bytes, kMaxSpaceBytes);
  if (!space) return space;
  if (auto valid = space->validate(); !valid) return std::unexpected(valid.error());
  return space;
}

Result<Identity> Identity::create_space() {
  return create_space_for(kBookmarkProfile);
}

Result<Identity> Identity::create_space_for(std::string_view profile) {
  auto space = Space::make(profile);
  if (!space) return std::unexpected(space.error());
  return join(std::move(*space));
}

// Takes the space as it is and adds a new actor id, so joining the same space twice gives two
// identities in one space.
Result<Identity> Identity::join(Space space) {
  Identity identity{std::move(space), wire::new_id()};
  if (auto valid = identity.validate(); !valid) return std::unexpected(valid.error());
  return identity;
}

Result<void> Identity::validate() const {
  if (auto valid = space.validate(); !valid) return valid;
  if (!wire::valid_id(actor)) return fail(ErrorKind::invalid_wire);
  return {};
}

Result<Bytes> Identity::to_bytes() const {
  if (auto valid = validate(); !valid) return std::unexpected(valid.error());
  return encode(*this);
}

Result<Identity> Identity::from_bytes(std::span<const std::uint8_t> bytes) {
  auto identity = decode<Identity>(bytes, kMaxIdentityBytes);
  if (!identity) return identity;
  if (auto valid = identity->validate(); !valid) return std::unexpected(valid.error());
  return identity;
}

// Writes only this identity's own transactions, since both actor and space must match.
// decode_record below checks the space but accepts other actors.
Result<Bytes> Identity::encode_record(const wire::Transaction& transaction) const {
  if (transaction.actor != actor || transaction.space != space.id) {
    return fail(ErrorKind::invalid_wire);
  }
  return envelope::encode(space, transaction);
}

Result<wire::Transaction> Identity::decode_record(std::span<const std::uint8_t> bytes) const {
  return envelope::decode(space, bytes);
}

Result<Bytes> encode(const std::vector<Bytes>& byte_strings) {
  json::Writer out;
  // Bytes are written as numbers, so the single string {1, 255} becomes [[1,255]]. No text is
  // written here, so the writer's failure on malformed UTF-8 cannot arise.
  out.array(byte_strings, [&](const Bytes& bytes) {
    out.array(bytes, [&](std::uint8_t byte) { out.number(byte); });
  });
  return out.take();
}

Result<Bytes> encode(const std::vector<Change>& changes) {
  // The writer throws on text that is not UTF-8; the exception is turned into an error here and
  // does not reach the caller.
  try {
    json::Writer out;
    out.array(changes, [&](const Change& change) { json::write(out, change); });
    return out.take();
  } catch (const json::WriteFailure&) {
    return fail(ErrorKind::invalid_wire);
  }
}

// decode picks among these overloads by type to write a record back, so each type it is
// instantiated for needs one.
Result<Bytes> encode(const Space& space) {
  return json::to_bytes(space);
}
Result<Bytes> encode(const Identity& identity) {
  return json::to_bytes(identity);
}
Result<Bytes> encode(const BookmarkValue& value) {
  return json::to_bytes(value);
}
Result<Bytes> encode(const state::State& state) {
  return json::to_bytes(state);
}
Result<Bytes> encode(const state::Manifest& manifest) {
  return json::to_bytes(manifest);
}
Result<Bytes> encode(const genesis::Genesis& genesis) {
  return json::to_bytes(genesis);
}
Result<Bytes> encode(const envelope::Envelope& envelope) {
  return json::to_bytes(envelope);
}
Result<Bytes> encode(const lifecycle::Cut& cut) {
  return json::to_bytes(cut);
}
Result<Bytes> encode(const lifecycle::Receipt& receipt) {
  return json::to_bytes(receipt);
}
Result<Bytes> encode(const lifecycle::Body& body) {
  return json::to_bytes(body);
}
Result<Bytes> encode(const lifecycle::Manifest& manifest) {
  return json::to_bytes(manifest);
}
Result<Bytes> encode(const lifecycle::CheckpointPin& pin) {
  return json::to_bytes(pin);
}

// Accepts only the canonical bytes of a record: it parses, writes the value again and compares.
// Extra spaces, members in another order or an escape the writer would not use all parse but fail
// the comparison. Digests of these bytes therefore do not depend on a choice of spelling.
template <typename T>
Result<T> decode(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (bytes.size() > limit) return fail(ErrorKind::limit);
  T value{};
  // The slot refers to `value` and fills it in place, so `value` has to outlive it. On failure the
  // half-filled value is dropped.
  auto root = json::slot(value);
  if (!json::parse(bytes, *root)) return fail(ErrorKind::invalid_wire);
  auto written = encode(value);
  if (!written) return std::unexpected(written.error());
  if (!std::ranges::equal(*written, bytes)) return fail(ErrorKind::invalid_wire);
  return value;
}

// The template is defined in this source file, so other files can link only against the types
// instantiated here. A new record needs a line here besides its encode, slot and write.
template Result<Space> decode<Space>(std::span<const std::uint8_t>, std::size_t);
template Result<Identity> decode<Identity>(std::span<const std::uint8_t>, std::size_t);
template Result<BookmarkValue> decode<BookmarkValue>(std::span<const std::uint8_t>, std::size_t);
template Result<state::State> decode<state::State>(std::span<const std::uint8_t>, std::size_t);
template Result<state::Manifest> decode<state::Manifest>(std::span<const std::uint8_t>,
                                                         std::size_t);
template Result<genesis::Genesis> decode<genesis::Genesis>(std::span<const std::uint8_t>,
                                                           std::size_t);
template Result<envelope::Envelope> decode<envelope::Envelope>(std::span<const std::uint8_t>,
                                                               std::size_t);
template Result<lifecycle::Cut> decode<lifecycle::Cut>(std::span<const std::uint8_t>, std::size_t);
template Result<lifecycle::Receipt> decode<lifecycle::Receipt>(std::span<const std::uint8_t>,
                                                               std::size_t);
template Result<lifecycle::Manifest> decode<lifecycle::Manifest>(std::span<const std::uint8_t>,
                                                                 std::size_t);
template Result<lifecycle::CheckpointPin> decode<lifecycle::CheckpointPin>(
    std::span<const std::uint8_t>, std::size_t);

}  // namespace vesk_sync::identity
