// Hand-off packages: their byte format, verification against a pin, the destination, the base,
// the baseline state, recovery into a third space and the check of a stored package.
#include <vesk_sync/lifecycle.hpp>
#include <vesk_sync/membership.hpp>

#include <vesk_log/utf8.hpp>

#include <algorithm>
#include <set>
#include <utility>

namespace vesk_sync::lifecycle {

namespace {

constexpr std::size_t kMaxPinBytes = 4096;

// Writes four bytes, most significant first, the form Reader::length() puts together again: 258
// becomes 00 00 01 02. Bits above the 32nd would be dropped, so export_bytes compares every size
// with its limit before it is written.
void put_length(Bytes& out, std::size_t length) {
  out.push_back(static_cast<std::uint8_t>(length >> 24));
  out.push_back(static_cast<std::uint8_t>(length >> 16));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
}

// Reads the package framing front to back.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - offset_; }
  // The next big-endian length; nothing when fewer than four bytes are left.
  std::optional<std::uint32_t> length() {
    // Refusing here, before the offset moves, keeps the four reads below inside the input.
    if (left() < 4) return std::nullopt;
    const auto* at = bytes_.data() + offset_;
    offset_ += 4;
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
  }
  // The caller compares `count` with left() first, since a subspan past the end is undefined. The
  // result is a view into the input and lives no longer than the input does.
  std::span<const std::uint8_t> take(std::size_t count) {
    auto out = bytes_.subspan(offset_, count);
    offset_ += count;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// The change list of a state: each object with its first candidate's value, in id order.
std::vector<Change> first_values(const state::State& state) {
  // An object without candidates is kept as a change without a value, so the list has as many
  // entries as the state has objects.
  std::vector<Change> out;
  out.reserve(state.objects.size());
  for (const auto& [id, candidates] : state.objects) {
    Change change{id, std::nullopt};
    if (!candidates.empty()) change.value = candidates.front().value;
    out.push_back(std::move(change));
  }
  return out;
}

Result<Manifest> read_manifest(std::span<const std::uint8_t> bytes) {
  return identity::decode<Manifest>(bytes, kMaxManifestBytes);
}

}  // namespace

Result<Bytes> CheckpointPin::to_json() const {
  return identity::encode(*this);
}

Result<CheckpointPin> CheckpointPin::from_json(std::span<const std::uint8_t> bytes) {
  auto pin = identity::decode<CheckpointPin>(bytes, kMaxPinBytes);
  if (!pin) return pin;
  if (auto valid = pin->space.validate(); !valid) return std::unexpected(valid.error());
  // The decoder has only settled the shape of the JSON. The digest and the profile are checked
  // here because later steps compare them and base() builds a name from the digest.
  if (!wire::valid_hash(pin->digest) || pin->profile.empty() || pin->profile.size() > 256) {
    return fail(ErrorKind::invalid_wire);
  }
  return pin;
}

// Layout: the magic, the manifest length and manifest, the object count, then for each object its
// name length, name, data length and data. from_bytes reads the same order, so a change here needs
// the same change there.
Result<Bytes> Package::export_bytes() const {
  const auto too_large = fail(ErrorKind::limit);
  if (manifest.size() > kMaxManifestBytes) return too_large;
  if (!objects.empty()) {
    std::uint64_t total = manifest.size();
    for (const auto& object : objects) total += object.bytes.size();
    if (total > kMaxContentBytes || objects.size() > kMaxObjects) return too_large;
  }
  Bytes out;
  // Only a reservation: the 8 for each object covers its two lengths, while the names are not
  // counted, so the buffer may still grow.
  out.reserve(byte_count() + 16 + objects.size() * 8);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  put_length(out, manifest.size());
  out.insert(out.end(), manifest.begin(), manifest.end());
  put_length(out, objects.size());
  for (const auto& object : objects) {
    if (object.name.size() > kMaxNameBytes || object.bytes.size() > kMaxObjectBytes) {
      return too_large;
    }
    put_length(out, object.name.size());
    out.insert(out.end(), object.name.begin(), object.name.end());
    put_length(out, object.bytes.size());
    out.insert(out.end(), object.bytes.begin(), object.bytes.end());
  }
  return out;
}

// A size over its limit gives `limit`; framing that is cut short, has bytes left over or holds a
// name that is not UTF-8 gives invalid_wire. Content that does not match the pin is refused by
// verify at the end.
Result<Package> Package::from_bytes(std::span<const std::uint8_t> bytes, const CheckpointPin& pin) {
  const auto malformed = fail(ErrorKind::invalid_wire);
  const auto too_large = fail(ErrorKind::limit);
  if (bytes.size() > kMaxPackageBytes) return too_large;
  // The projection turns each magic character into an unsigned byte; where char is signed, a value
  // of 0x80 or more would otherwise never equal the input byte.
  if (bytes.size() < kMagic.size() ||
      !std::ranges::equal(bytes.first(kMagic.size()), kMagic, {}, {},
                          [](char c) { return static_cast<std::uint8_t>(c); })) {
    return malformed;
  }
  Reader reader(bytes.subspan(kMagic.size()));
  const auto manifest_length = reader.length();
  if (!manifest_length) return malformed;
  // The limit is compared before the bytes that are left, so an oversized length reports `limit`
  // even when the input is also too short to hold it.
  if (*manifest_length > kMaxManifestBytes) return too_large;
  if (reader.left() < *manifest_length) return malformed;
  // The whole framing is checked before anything is copied.
  const auto manifest = reader.take(*manifest_length);
  const auto count = reader.length();
  if (!count) return malformed;
  if (*count > kMaxObjects) return too_large;
  // What the objects may still use after the manifest. Each data length is capped by it before
  // being subtracted, so the subtraction in the loop cannot wrap.
  std::uint64_t budget = kMaxContentBytes - *manifest_length;
  std::vector<std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>>> files;
  // The count has passed kMaxObjects by now, so a length field alone cannot ask for an arbitrary
  // amount of memory.
  files.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto name_length = reader.length();
    if (!name_length) return malformed;
    if (*name_length > kMaxNameBytes) return too_large;
    if (reader.left() < *name_length) return malformed;
    const auto name = reader.take(*name_length);
    if (!vesk_log::is_valid_utf8(
            std::string_view(reinterpret_cast<const char*>(name.data()), name.size())))
      return malformed;
    const auto data_length = reader.length();
    if (!data_length) return malformed;
    if (*data_length > std::min<std::uint64_t>(kMaxObjectBytes, budget)) return too_large;
    if (reader.left() < *data_length) return malformed;
    files.emplace_back(name, reader.take(*data_length));
    budget -= *data_length;
  }
  // Bytes after the last object are refused, so the count and the lengths account for the whole
  // input.
  if (reader.left() != 0) return malformed;
  Package package;
  package.manifest.assign(manifest.begin(), manifest.end());
  package.objects.reserve(files.size());
  for (const auto& [name, data] : files) {
    package.objects.push_back(
        Object{std::string(name.begin(), name.end()), Bytes(data.begin(), data.end())});
  }
  // Up to here only the framing is known to be right; the package is handed out only once its
  // manifest and objects match the pin.
  if (auto verified = package.verify(pin); !verified) return std::unexpected(verified.error());
  return package;
}

// Names are left out of the sum, as they are in the budget of from_bytes, so both apply
// kMaxContentBytes to the same quantity.
std::uint64_t Package::byte_count() const {
  std::uint64_t total = manifest.size();
  for (const auto& object : objects) total += object.bytes.size();
  return total;
}

// Derived from the manifest alone: its source space, the digest of its exact bytes and the profile
// of its cut. The objects are not looked at; verify does that.
Result<CheckpointPin> Package::pin() const {
  auto read = read_manifest(manifest);
  if (!read) return std::unexpected(read.error());
  return CheckpointPin{read->body.source, wire::digest(manifest), read->body.cut.profile};
}

// Works from the pin inwards: the pin fixes the manifest's digest, and the manifest fixes the
// name, size and hash of each object. The manifest is parsed only after its bytes match the
// digest. The decoded manifest is returned so that callers need not read it again.
Result<Manifest> Package::verify(const CheckpointPin& pin) const {
  const auto broken = fail(ErrorKind::integrity);
  const auto malformed = fail(ErrorKind::invalid_wire);
  if (byte_count() > kMaxContentBytes) return broken;
  if (wire::digest(manifest) != pin.digest) return broken;
  auto read = read_manifest(manifest);
  if (!read) return read;
  const Body& body = read->body;
  if (body.source != pin.space || body.cut.profile != pin.profile) return broken;
  if (auto proven = verify_receipts(body); !proven) return std::unexpected(proven.error());
  // The counts must agree before the loop, which indexes both lists with the same `i`.
  if (body.objects.size() != objects.size() || body.objects.size() > kMaxObjects ||
      body.obsolete.size() > kMaxObsolete) {
    return fail(ErrorKind::limit);
  }
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Entry& entry = body.objects[i];
    const Object& file = objects[i];
    // Entries and files are paired by position, so the same files in another order are refused,
    // and so is a name used twice.
    if (!names.insert(entry.name).second || entry.name != file.name ||
        entry.bytes != file.bytes.size() || entry.hash != wire::digest(file.bytes)) {
      return broken;
    }
    // A name must be a transaction, a state object or a member file. A transaction's name carries
    // a hash of its own, which has to agree with the entry's.
    if (entry.name.starts_with("tx-")) {
      const auto parsed = wire::parse_filename(entry.name);
      if (!parsed) return malformed;
      if (parsed->hash != entry.hash) return broken;
    } else if (!state::object_name(entry.name)) {
      if (auto member = membership::member_name(entry.name); !member) {
        return std::unexpected(member.error());
      }
    }
  }
  std::set<std::string_view> obsolete;
  for (const auto& name : body.obsolete) {
    // The obsolete list names objects the package does not carry as content here, so only the form
    // and the uniqueness of the names are checked; member names are not accepted.
    if (!state::object_name(name) && !wire::parse_filename(name)) return malformed;
    if (!obsolete.insert(name).second) return malformed;
  }
  return read;
}

Result<identity::Space> Package::destination(const CheckpointPin& pin) const {
  auto verified = verify(pin);
  if (!verified) return std::unexpected(verified.error());
  return std::move(verified->body.destination);
}

Result<std::vector<std::string>> Package::base(const CheckpointPin& pin) const {
  auto verified = verify(pin);
  if (!verified) return std::unexpected(verified.error());
  // Both parts come from the pin: the first depends on the source space, the second on the one
  // manifest. Verifying first means no base is given for a package that does not match.
  return std::vector<std::string>{"vesk-handoff-v5-" + pin.space.id, "cp-" + pin.digest};
}

// Rebuilds the destination's first state from the package: one member file, one genesis manifest
// and the parts that manifest lists. `space` must equal the destination named in the body.
Result<state::State> Package::baseline(const CheckpointPin& pin,
                                       const identity::Space& space) const {
  auto verified = verify(pin);
  if (!verified) return std::unexpected(verified.error());
  const Body& body = verified->body;
  const auto malformed = fail(ErrorKind::invalid_wire);
  if (space != body.destination) return fail(ErrorKind::wrong_space);

  // Exactly one file of each: the member file, then the genesis manifest.
  const auto only = [&](auto&& matches) -> const Object* {
    const Object* found = nullptr;
    for (const auto& object : objects) {
      if (!matches(object.name)) continue;
      // A second match gives null just as no match does, so callers treat both as malformed.
      if (found) return nullptr;
      found = &object;
    }
    return found;
  };
  const Object* member_file =
      only([](std::string_view name) { return name.starts_with("member-"); });
  if (!member_file) return malformed;
  auto member = identity::Identity::from_bytes(member_file->bytes);
  if (!member) return std::unexpected(member.error());
  if (member->space != space) return fail(ErrorKind::wrong_space);
  const Object* manifest_file =
      only([](std::string_view name) { return state::is_manifest(name); });
  if (!manifest_file) return malformed;
  auto checkpoint = state::Manifest::decode(manifest_file->name, manifest_file->bytes, space);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  // The 2 stands for the member file and the manifest itself: with three parts the package must
  // hold exactly five objects.
  if (checkpoint->kind != "genesis" || objects.size() != checkpoint->parts.size() + 2) {
    return malformed;
  }
  Bytes joined;
  joined.reserve(checkpoint->bytes);
  // Parts are joined in the order the manifest lists them, whatever their order in the package,
  // because the checkpoint verifies the joined bytes as a whole.
  for (std::size_t index = 0; index < checkpoint->parts.size(); ++index) {
    const std::string name = checkpoint->part_name(index);
    const auto part = std::ranges::find(objects, name, &Object::name);
    if (part == objects.end()) return malformed;
    joined.insert(joined.end(), part->bytes.begin(), part->bytes.end());
  }
  auto state = checkpoint->verify(joined);
  if (!state) return state;
  // A baseline has a single head, the member's actor at sequence 1, which is the shape
  // Genesis::state() builds.
  if (state->heads.size() != 1 || state->sequence(member->actor) != 1) return malformed;
  auto values = state_hash(first_values(*state));
  if (!values) return std::unexpected(values.error());
  // Ties the new state to the source: its values must hash to the state hash recorded in the cut.
  if (*values != body.cut.state_hash) return fail(ErrorKind::integrity);
  return state;
}

Result<Recovery> Package::recover_to(const CheckpointPin& pin,
                                     std::shared_ptr<const identity::Identity> identity) const {
  if (!identity) return fail(ErrorKind::invalid_wire);
  if (auto valid = identity->validate(); !valid) return std::unexpected(valid.error());
  auto target = destination(pin);
  if (!target) return std::unexpected(target.error());
  // The recovered space keeps the destination's profile but must be neither the destination nor
  // the source, so its id has to differ from both.
  if (identity->space.profile != target->profile || identity->space.id == target->id ||
      identity->space.id == pin.space.id) {
    return fail(ErrorKind::wrong_space);
  }
  auto state = baseline(pin, *target);
  if (!state) return std::unexpected(state.error());
  // Only the values are carried over, not heads or candidates.
  return Recovery{pin.digest, first_values(*state), std::move(identity)};
}

// Makes a new space with the destination's profile and a new actor in it, then leaves the checks
// and the reading of the state to recover_to.
Result<Recovery> Package::recover(const CheckpointPin& pin) const {
  auto target = destination(pin);
  if (!target) return std::unexpected(target.error());
  auto space = identity::Space::make(target->profile);
  if (!space) return std::unexpected(space.error());
  auto identity = identity::Identity::join(std::move(*space));
  if (!identity) return std::unexpected(identity.error());
  return recover_to(pin, std::make_shared<const identity::Identity>(std::move(*identity)));
}

// Goes as far as rebuilding the baseline, so a package whose hashes match but whose parts do not
// form a valid state is refused too. Nothing is kept but the digest.
Result<std::string> Package::verify_backup(std::span<const std::uint8_t> bytes,
                                           const CheckpointPin& pin) {
  auto package = from_bytes(bytes, pin);
  if (!package) return std::unexpected(package.error());
  auto target = package->destination(pin);
  if (!target) return std::unexpected(target.error());
  if (auto state = package->baseline(pin, *target); !state) {
    return std::unexpected(state.error());
  }
  return pin.digest;
}

}  // namespace vesk_sync::lifecycle
