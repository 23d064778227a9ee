// Checkpoint states, their joining and coverage, manifests and the names of checkpoint objects and
// member records.
#include <vesk_sync/genesis.hpp>
#include <vesk_sync/membership.hpp>
#include <vesk_sync/state.hpp>

#include <vesk_log/fatal.hpp>

#include "json_codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace vesk_sync::state {

namespace {

// Limit in bytes for a url and for a title, each on its own. Transaction::validate sets the same
// 8192, so a value accepted in a transaction also fits in a state.
constexpr std::size_t kMaxField = 8192;
constexpr std::uint32_t kMaxRevision = 65535;

using Key = std::pair<std::string_view, std::uint64_t>;

// Compares with Candidate's own ==, not just the value members. join calls it on two candidates
// already matched by actor and sequence, where a difference means two histories.
bool same_value(const Candidate& a, const Candidate& b) {
  return a == b;
}

// Binary search, so the list must be sorted by (actor, sequence) as validate demands. Just those
// two members of wanted matter. The pointer leads into the list and is good while the list stays
// unchanged.
const Candidate* find(const std::vector<Candidate>& list, const Candidate& wanted) {
  auto at = std::lower_bound(list.begin(), list.end(), wanted,
                             [](const Candidate& a, const Candidate& b) {
                               return Key(a.actor, a.sequence) < Key(b.actor, b.sequence);
                             });
  // lower_bound stops at the first entry not below the wanted one, which may be another
  // transaction: with sequences 3 and 7 of one actor, a search for 5 lands on 7 and must give
  // null.
  if (at == list.end() || at->actor != wanted.actor || at->sequence != wanted.sequence) {
    return nullptr;
  }
  return &*at;
}

// For each actor in theirs, mine must hold the same head or one further on in both sequence and
// lamport. A head at 5 with lamport 9 covers 4 with lamport 7 but not 4 with lamport 9. Actors
// known only to mine don't matter, and empty theirs is covered by anything.
bool covers_heads(const Heads& mine, const Heads& theirs) {
  for (const auto& [actor, other] : theirs) {
    auto at = mine.find(actor);
    if (at == mine.end()) return false;
    const Head& head = at->second;
    if (head == other) continue;
    if (head.sequence > other.sequence && head.lamport > other.lamport) continue;
    return false;
  }
  return true;
}

// Cuts at multiples of kPartBytes, with the remainder in the last part: 2 * kPartBytes + 10 bytes
// give three parts, the last of 10 bytes. An empty body gives none. Manifest::decode and verify
// assume these same boundaries, so they must change together.
std::vector<Part> cut_parts(std::span<const std::uint8_t> body) {
  std::vector<Part> parts;
  for (std::size_t offset = 0; offset < body.size(); offset += kPartBytes) {
    auto piece = body.subspan(offset, std::min(kPartBytes, body.size() - offset));
    parts.push_back(Part{wire::digest(piece), piece.size()});
  }
  return parts;
}

// Any kind other than "genesis" gets "snap", so an unknown kind isn't noticed here;
// Manifest::decode checks the kind before it asks for the name.
std::string_view prefix(std::string_view kind) {
  return kind == "genesis" ? "genesis" : "snap";
}

}  // namespace

// Checks the heads first, then each object's candidates against them, and last the order of
// transactions across objects. encode and decode both go through here, and join's searches rely on
// the order it enforces.
Result<void> State::validate() const {
  if (auto valid = space.validate(); !valid) return valid;
  if (heads.size() > kMaxHeads) return fail(ErrorKind::limit);
  const auto invalid = fail(ErrorKind::invalid_wire);
  for (const auto& [actor, head] : heads) {
    if (!wire::valid_id(actor) || !wire::valid_hash(head.hash)) return invalid;
    if (head.sequence < 1 || head.sequence > wire::kMaxCounter) return invalid;
    // An actor's lamport rises with each of its transactions, so it can't be lower than their
    // number: sequence 3 with lamport 2 is refused.
    if (head.lamport < head.sequence || head.lamport > wire::kMaxCounter) return invalid;
  }
  // (actor, sequence) → (lamport, revision) of every transaction met so far.
  std::map<Key, std::pair<std::uint64_t, std::uint32_t>> transactions;
  for (const auto& [name, candidates] : objects) {
    if (!wire::valid_object(name)) return invalid;
    // An object is listed only while it has a candidate, so an empty list is malformed rather than
    // a way to say "nothing here".
    if (candidates.empty() || heads.empty()) return invalid;
    const Candidate* before = nullptr;
    for (const auto& candidate : candidates) {
      auto at = heads.find(candidate.actor);
      if (at == heads.end()) return invalid;
      const Head& head = at->second;
      if (candidate.sequence < 1 || candidate.sequence > head.sequence) return invalid;
      if (candidate.lamport < candidate.sequence || candidate.lamport > head.lamport) {
        return invalid;
      }
      // A candidate at the head's sequence is the head transaction itself and must share its
      // lamport; an earlier one must lie strictly below. For a head at 5 with lamport 9, a
      // candidate 5/8 or 4/9 is refused and 4/8 passes.
      if (candidate.sequence == head.sequence && candidate.lamport != head.lamport) return invalid;
      if (candidate.sequence < head.sequence && candidate.lamport >= head.lamport) return invalid;
      if (candidate.requires_revision < 1 || candidate.revision < candidate.requires_revision ||
          candidate.revision > kMaxRevision) {
        return invalid;
      }
      if (candidate.value &&
          (candidate.value->url.size() > kMaxField || candidate.value->title.size() > kMaxField)) {
        return invalid;
      }
      if (before) {
        // Strictly ascending keys rule out duplicates and give find the order its binary search
        // needs.
        if (!(Key(before->actor, before->sequence) < Key(candidate.actor, candidate.sequence))) {
          return invalid;
        }
        if (before->actor == candidate.actor && candidate.lamport <= before->lamport) {
          return invalid;
        }
      }
      // One transaction may change several objects and so turn up in several lists. Its lamport
      // and revision must agree in each: sequence 4 with lamport 6 under one object and lamport 7
      // under another is invalid.
      auto [seen, inserted] =
          transactions.try_emplace(Key(candidate.actor, candidate.sequence),
                                   std::pair(candidate.lamport, candidate.revision));
      if (!inserted && seen->second != std::pair(candidate.lamport, candidate.revision)) {
        return invalid;
      }
      before = &candidate;
    }
  }
  // The check inside the loop sees one object at a time. Here an actor's neighbouring transactions
  // are compared across objects, which catches sequence 3 with lamport 8 in one list and sequence
  // 4 with lamport 8 in another.
  const std::pair<const Key, std::pair<std::uint64_t, std::uint32_t>>* previous = nullptr;
  for (const auto& entry : transactions) {
    if (previous && previous->first.first == entry.first.first &&
        entry.second.first <= previous->second.first) {
      return invalid;
    }
    previous = &entry;
  }
  return {};
}

// Validates before serialising, so a state that breaks the rules yields an error and no bytes. The
// size limit applies to the encoded form and can therefore be tested only afterwards.
Result<Bytes> State::encode() const {
  if (auto valid = validate(); !valid) return std::unexpected(valid.error());
  auto bytes = identity::encode(*this);
  if (!bytes) return bytes;
  if (bytes->size() > kMaxBodyBytes) return fail(ErrorKind::limit);
  return bytes;
}

Result<State> State::decode(std::span<const std::uint8_t> bytes) {
  auto state = identity::decode<State>(bytes, kMaxBodyBytes);
  if (!state) return state;
  if (auto valid = state->validate(); !valid) return std::unexpected(valid.error());
  return state;
}

// Gives 0 for an unknown actor. Valid sequences start at 1, so 0 reads as "nothing seen yet", and
// in join any candidate of that actor counts as news to this side.
std::uint64_t State::sequence(std::string_view actor) const {
  auto at = heads.find(std::string(actor));
  return at == heads.end() ? 0 : at->second.sequence;
}

bool State::covers(const Heads& other) const {
  return covers_heads(heads, other);
}

// Takes the further head for each actor, then merges objects by candidate. A candidate held by
// both sides stays; one held by a single side stays only if the other side's head hasn't reached
// it, since otherwise that side has seen it and no longer holds it. Contradicting histories end in
// fork, contradicting contents in integrity.
Result<State> State::join(const State& other) const {
  if (space != other.space) return fail(ErrorKind::wrong_space);
  // Equal heads mean the same transactions were seen, so the objects must be equal too.
  if (heads == other.heads && objects != other.objects) return fail(ErrorKind::integrity);
  State result = *this;
  for (const auto& [actor, theirs] : other.heads) {
    if (auto mine = heads.find(actor); mine != heads.end()) {
      const Head& head = mine->second;
      // A longer history must also have the higher lamport. Mine at 5 with lamport 9 against
      // theirs at 6 with lamport 9 can't be one chain, so it is a fork.
      if ((head.sequence < theirs.sequence && head.lamport >= theirs.lamport) ||
          (head.sequence > theirs.sequence && head.lamport <= theirs.lamport)) {
        return fail(ErrorKind::fork);
      }
    }
    auto [at, inserted] = result.heads.try_emplace(actor, theirs);
    if (inserted) continue;
    Head& kept = at->second;
    if (kept.sequence == theirs.sequence &&
        (kept.lamport != theirs.lamport || kept.hash != theirs.hash)) {
      return fail(ErrorKind::fork);
    }
    if (kept.sequence < theirs.sequence) kept = theirs;
  }
  if (result.heads.size() > kMaxHeads) return fail(ErrorKind::limit);

  static const std::vector<Candidate> kNone;
  // Starts empty because merge takes a name already present in result.objects as done; a name in
  // both states is thus merged once, though both loops visit it.
  result.objects.clear();
  auto merge = [&](const std::string& name) -> Result<void> {
    if (result.objects.contains(name)) return {};
    auto mine_at = objects.find(name);
    auto theirs_at = other.objects.find(name);
    const auto& mine = mine_at == objects.end() ? kNone : mine_at->second;
    const auto& theirs = theirs_at == other.objects.end() ? kNone : theirs_at->second;
    // The map returns the survivors in the (actor, sequence) order validate requires. Its pointers
    // lead into the lists of the two joined states, which don't change during the join.
    std::map<Key, const Candidate*> survivors;
    auto visit = [&](const std::vector<Candidate>& side, const std::vector<Candidate>& opposite,
                     const State& opposite_state) -> Result<void> {
      for (const auto& candidate : side) {
        if (const Candidate* match = find(opposite, candidate)) {
          if (!same_value(*match, candidate)) return fail(ErrorKind::fork);
          survivors.emplace(Key(candidate.actor, candidate.sequence), &candidate);
        } else if (candidate.sequence > opposite_state.sequence(candidate.actor)) {
          // With the opposite head for this actor at 5, a candidate at 7 is new there and is kept,
          // while one at 4 that the opposite side lacks is dropped.
          survivors.emplace(Key(candidate.actor, candidate.sequence), &candidate);
        }
      }
      return {};
    };
    if (auto done = visit(mine, theirs, other); !done) return done;
    if (auto done = visit(theirs, mine, *this); !done) return done;
    // Each side has dropped what the other held, which would leave the object with an empty list,
    // a form validate refuses.
    if (survivors.empty()) return fail(ErrorKind::integrity);
    auto& list = result.objects[name];
    for (const auto& [key, candidate] : survivors) list.push_back(*candidate);
    return {};
  };
  for (const auto& [name, list] : objects) {
    if (auto done = merge(name); !done) return std::unexpected(done.error());
  }
  for (const auto& [name, list] : other.objects) {
    if (auto done = merge(name); !done) return std::unexpected(done.error());
  }
  // Joining with a state already covered must change nothing. If the covering side differs from
  // the result, its objects don't fit its heads.
  if ((covers(other.heads) && result != *this) || (other.covers(heads) && result != other)) {
    return fail(ErrorKind::integrity);
  }
  return result;
}

// The body must be the encoding of this very state: digest, size and parts come from the bytes,
// while space and heads come from the state, and nothing here compares the two.
Manifest Manifest::for_state_body(const State& state, std::span<const std::uint8_t> body) {
  return Manifest{"snapshot",  state.space, wire::digest(body),
                  body.size(), state.heads, cut_parts(body)};
}

Result<std::pair<Bytes, Manifest>> Manifest::encode_state(const State& state) {
  auto body = state.encode();
  if (!body) return std::unexpected(body.error());
  auto manifest = for_state_body(state, *body);
  return std::pair(std::move(*body), std::move(manifest));
}

Result<Manifest> Manifest::from_body(std::span<const std::uint8_t> body) {
  auto state = State::decode(body);
  if (!state) return std::unexpected(state.error());
  return for_state_body(*state, body);
}

// The digest and parts are taken over the genesis bytes, not over an encoding of the state they
// lead to; verify therefore decodes by kind as well.
Result<Manifest> Manifest::from_genesis(std::span<const std::uint8_t> bytes) {
  auto genesis = genesis::Genesis::decode(bytes);
  if (!genesis) return std::unexpected(genesis.error());
  auto state = genesis->state();
  if (!state) return std::unexpected(state.error());
  return Manifest{
      "genesis",       state->space, wire::digest(bytes), bytes.size(), std::move(state->heads),
      cut_parts(bytes)};
}

std::string Manifest::name() const {
  return fmt::format("{}-{}.vs5", prefix(kind), state);
}

// An index past the end is a caller's error and ends in vesk::fatal, not in a Result. The index is
// written without padding, the form object_name insists on.
std::string Manifest::part_name(std::size_t index) const {
  if (index >= parts.size()) {
    vesk::fatal(
        fmt::format("vesk_sync: part index {} is past the last of {} parts", index, parts.size()));
  }
  return fmt::format("{}-{}.part-{}.{}.vs5", prefix(kind), state, index, parts[index].hash);
}

std::vector<std::string> Manifest::names() const {
  std::vector<std::string> all{name()};
  for (std::size_t i = 0; i < parts.size(); ++i) all.push_back(part_name(i));
  return all;
}

// Ties the manifest to its space, its file name and the sizes of its parts without needing the
// body; verify later compares it with the body.
Result<Manifest> Manifest::decode(std::string_view name, std::span<const std::uint8_t> bytes,
                                  const identity::Space& space) {
  auto manifest = identity::decode<Manifest>(bytes, kMaxManifestBytes);
  if (!manifest) return manifest;
  const auto invalid = fail(ErrorKind::invalid_wire);
  if (manifest->space != space) return fail(ErrorKind::wrong_space);
  if ((manifest->kind != "genesis" && manifest->kind != "snapshot") ||
      !wire::valid_hash(manifest->state)) {
    return invalid;
  }
  if (manifest->name() != name) return invalid;
  if (manifest->bytes < 1 || manifest->bytes > kMaxBodyBytes) return invalid;
  // Division rounded up: a body of 2 * kPartBytes + 1 bytes needs three parts. The loop below
  // depends on this count, as it keeps i * kPartBytes below the body's size.
  if (manifest->parts.size() != (manifest->bytes + kPartBytes - 1) / kPartBytes) return invalid;
  if (manifest->heads.size() > kMaxHeads) return invalid;
  // A state without objects puts the heads through the same rules as those of a full state.
  if (auto valid = State{manifest->space, manifest->heads, {}}.validate(); !valid) {
    return std::unexpected(valid.error());
  }
  for (std::size_t i = 0; i < manifest->parts.size(); ++i) {
    const Part& part = manifest->parts[i];
    if (!wire::valid_hash(part.hash)) return invalid;
    if (part.bytes != std::min<std::uint64_t>(kPartBytes, manifest->bytes - i * kPartBytes)) {
      return invalid;
    }
  }
  return manifest;
}

// Size and digest are compared before any decoding. The decoded state's space and heads must then
// match the manifest's, and each part hash its slice of the body.
Result<State> Manifest::verify(std::span<const std::uint8_t> body) const {
  if (body.size() != bytes || wire::digest(body) != state) return fail(ErrorKind::integrity);
  Result<State> read = [&]() -> Result<State> {
    if (kind == "genesis") {
      auto genesis = genesis::Genesis::decode(body);
      if (!genesis) return std::unexpected(genesis.error());
      return genesis->state();
    }
    return State::decode(body);
  }();
  if (!read) return read;
  if (read->space != space || read->heads != heads) return fail(ErrorKind::integrity);
  for (std::size_t i = 0; i < parts.size() && i * kPartBytes < body.size(); ++i) {
    auto piece = body.subspan(i * kPartBytes, std::min(kPartBytes, body.size() - i * kPartBytes));
    if (wire::digest(piece) != parts[i].hash) return fail(ErrorKind::integrity);
  }
  return read;
}

bool Manifest::covers(const Manifest& other) const {
  return space == other.space && covers_heads(heads, other.heads);
}

// The 68 characters are 64 hash digits and the 4 of ".vs5"; a part name is longer and fails here.
bool is_manifest(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("snap-")) {
    rest = name.substr(5);
  } else if (name.starts_with("genesis-")) {
    rest = name.substr(8);
  } else {
    return false;
  }
  return rest.size() == 68 && rest.ends_with(".vs5") && wire::valid_hash(rest.substr(0, 64));
}

bool object_name(std::string_view name) {
  if (is_manifest(name)) return true;
  std::string_view rest;
  if (name.starts_with("snap-")) {
    rest = name.substr(5);
  } else if (name.starts_with("genesis-")) {
    rest = name.substr(8);
  } else {
    return false;
  }
  if (!rest.ends_with(".vs5")) return false;
  rest.remove_suffix(4);
  std::vector<std::string_view> pieces;
  while (true) {
    const auto dot = rest.find('.');
    pieces.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A part name splits into the state's hash, "part-" with the index, and the part's own hash.
  if (pieces.size() != 3 || !wire::valid_hash(pieces[0]) || !wire::valid_hash(pieces[2])) {
    return false;
  }
  if (!pieces[1].starts_with("part-")) return false;
  const auto index_text = pieces[1].substr(5);
  unsigned index = 0;
  const auto [end, error] =
      std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
  if (error != std::errc{} || end != index_text.data() + index_text.size()) return false;
  // Printing the index again refuses other spellings of it: "07" parses to 7 but prints as "7".
  return index <= 15 && fmt::format("{}", index) == index_text;
}

}  // namespace vesk_sync::state

namespace vesk_sync::membership {

// Twelve is the length of "member-" and ".json" together; the size test keeps the subtraction from
// wrapping. A 48-character name leaves the 36 characters of an id.
Result<std::string> member_name(std::string_view name) {
  if (name.size() < 12 || !name.starts_with("member-") || !name.ends_with(".json")) {
    return fail(ErrorKind::invalid_wire);
  }
  const auto actor = name.substr(7, name.size() - 12);
  if (!wire::valid_id(actor)) return fail(ErrorKind::invalid_wire);
  return std::string(actor);
}

}  // namespace vesk_sync::membership
