// Cutting a frozen, settled epoch and checking the members' receipts of a cut.
#include <vesk_sync/compaction.hpp>
#include <vesk_sync/lifecycle.hpp>
#include <vesk_sync/storage.hpp>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace vesk_sync::lifecycle {

namespace {

using storage::failed;
using vesk_persistence::Value;

std::unexpected<DbError> refused(std::string_view key) {
  return std::unexpected(storage::error(key));
}

bool valid_profile(std::string_view profile) {
  return !profile.empty() && profile.size() <= 256;
}

// The checks a space of either end of a hand-off must pass, in their order.
Result<void> check_space(const identity::Space& space) {
  // Version and encoding are tested first, so a space in another format is reported as
  // unsupported_format even when its id or profile is bad too.
  if (space.version != 5 || space.encoding != identity::kEncoding) {
    return fail(ErrorKind::unsupported_format);
  }
  if (!wire::valid_id(space.id) || !valid_profile(space.profile)) {
    return fail(ErrorKind::invalid_wire);
  }
  return {};
}

}  // namespace

DbError invalid() {
  return storage::error("sync.invalid_checkpoint");
}

// Lists every object known to the candidates or the bookmarks once, sorted by id. With candidates
// for a and b and bookmarks b and c, the result is a without a value, then b and c with theirs.
DbResult<std::vector<Change>> changes(SqliteConnection& conn) {
  std::map<std::string, std::optional<BookmarkValue>> objects;
  auto candidates =
      storage::rows(conn, "SELECT DISTINCT object FROM _vesk_sync_candidates ORDER BY object", {});
  if (!candidates) return failed(candidates);
  for (const auto& row : *candidates) {
    auto object = row[0].as_text();
    if (!object) return failed(object);
    // Entered without a value; the bookmark pass below fills in those that have a row, and the
    // rest go out as changes with no value.
    objects.try_emplace(std::string(*object));
  }
  auto bookmarks = storage::rows(conn, "SELECT id,url,title FROM sync_bookmarks ORDER BY id", {});
  if (!bookmarks) return failed(bookmarks);
  for (const auto& row : *bookmarks) {
    auto id = row[0].as_text();
    if (!id) return failed(id);
    auto url = row[1].as_text();
    if (!url) return failed(url);
    auto title = row[2].as_text();
    if (!title) return failed(title);
    objects[std::string(*id)] = BookmarkValue{std::string(*url), std::string(*title)};
  }
  std::vector<Change> out;
  out.reserve(objects.size());
  for (auto& [id, value] : objects) out.push_back(Change{id, std::move(value)});
  return out;
}

// The digest depends on the order of the list. The sorted output of changes gives equal contents
// the same hash.
Result<std::string> state_hash(const std::vector<Change>& changes) {
  auto bytes = identity::encode(changes);
  if (!bytes) return std::unexpected(bytes.error());
  return wire::digest(*bytes);
}

// Describes the frozen state by digests and returns it with the changes that one of them covers.
// The refusals come first: no fence, unapplied or unpublished work, and held items each stop the
// cut before any content is read.
DbResult<std::pair<Cut, std::vector<Change>>> cut(SqliteConnection& conn) {
  if (auto ok = storage::healthy(conn); !ok) return std::unexpected(std::move(ok.error()));
  auto fence = storage::rows(conn, "SELECT token FROM _vesk_sync_fence WHERE id=1", {});
  if (!fence) return failed(fence);
  if (fence->empty()) return refused("sync.freeze_required");
  auto token = fence->front()[0].as_text();
  if (!token) return failed(token);
  const std::string fence_token(*token);

  // Counts unapplied transactions from anyone and local ones not yet published; a single one is
  // enough to refuse the cut.
  auto unsettled = storage::rows(conn,
                                 "SELECT count(*) FROM _vesk_sync_transactions WHERE applied=0 OR "
                                 "(local=1 AND published=0)",
                                 {});
  if (!unsettled) return failed(unsettled);
  auto count = storage::number(unsettled->front()[0]);
  if (!count) return failed(count);
  if (*count != 0) return refused("sync.unsettled_cut");
  auto genesis = storage::rows(conn, "SELECT id FROM _vesk_sync_genesis WHERE published=0", {});
  if (!genesis) return failed(genesis);
  if (!genesis->empty()) return refused("sync.unsettled_cut");
  auto held = storage::held(conn);
  if (!held) return failed(held);
  if (held->count != 0) return refused("sync.checkpoint_requires_upgrade");

  auto list = changes(conn);
  if (!list) return failed(list);

  // A missing descriptor or profile row is unreadable checkpoint data as much as a bad one.
  auto descriptors = storage::rows(conn, "SELECT descriptor FROM _vesk_sync_space WHERE id=1", {});
  if (!descriptors) return failed(descriptors);
  if (descriptors->empty()) return std::unexpected(invalid());
  // A descriptor that is not a blob or doesn't parse is reported as an invalid checkpoint, whereas
  // a failed query passes on its own error.
  auto descriptor = descriptors->front()[0].as_blob();
  if (!descriptor) return std::unexpected(invalid());
  auto space = identity::Space::from_bytes(*descriptor);
  if (!space) return std::unexpected(invalid());

  auto captured = compaction::capture(conn, *space);
  if (!captured) return failed(captured);
  auto members = storage::members(conn);
  if (!members) return failed(members);
  auto config = storage::config(conn);
  if (!config) return failed(config);
  auto profiles = storage::rows(conn, "SELECT name FROM _vesk_sync_profile WHERE id=1", {});
  if (!profiles) return failed(profiles);
  if (profiles->empty()) return std::unexpected(invalid());
  auto profile = profiles->front()[0].as_text();
  if (!profile) return failed(profile);

  // verify_receipts encodes and digests its member list in the same way, so a change to this
  // encoding must be made on both sides.
  auto roster = identity::encode(*members);
  if (!roster) return std::unexpected(invalid());
  auto frontier = storage::frontier(conn);
  if (!frontier) return failed(frontier);
  // Two digests cover different things: this one the listed objects and their values, the one over
  // captured the heads and all competing candidates. States can agree on the first and differ in
  // the second.
  auto values = state_hash(*list);
  if (!values) return std::unexpected(invalid());
  auto candidates = identity::encode(*captured);
  if (!candidates) return std::unexpected(invalid());

  // Filled by position, so the order here must follow the field order of Cut.
  Cut out{config->space,
          std::string(*profile),
          fence_token,
          wire::digest(*roster),
          std::move(*frontier),
          std::move(*values),
          wire::digest(*candidates)};
  return std::pair(std::move(out), std::move(*list));
}

// Accepts a body only if each member either confirmed this exact cut or is retired, and not both.
// Rule breaks found here give integrity; failures of the space checks, encoding or member parsing
// keep their own kind.
Result<void> verify_receipts(const Body& body) {
  if (auto ok = check_space(body.source); !ok) return ok;
  if (auto ok = check_space(body.destination); !ok) return ok;
  const auto broken = fail(ErrorKind::integrity);
  // The cut must belong to the source, and the destination must be another space with the same
  // profile. The member limit is tested here, before the roster is encoded and parsed.
  if (body.version != kVersion || body.cut.space != body.source.id ||
      body.cut.profile != body.source.profile || body.destination.profile != body.source.profile ||
      !wire::valid_id(body.cut.fence) || body.destination.id == body.source.id ||
      body.members.size() > kMaxMembers) {
    return broken;
  }
  auto roster = identity::encode(body.members);
  if (!roster) return std::unexpected(roster.error());
  // Ties the member list to the cut: adding, dropping or reordering an entry changes the digest.
  if (wire::digest(*roster) != body.cut.roster_hash) return broken;

  std::set<std::string> members;
  for (const auto& bytes : body.members) {
    auto member = identity::Identity::from_bytes(bytes);
    if (!member) return std::unexpected(member.error());
    // Compares the whole space, not just its id, so a member with the right id but a different
    // profile is refused.
    if (member->space != body.source) return broken;
    // Actors must be unique, even where two entries differ in their other bytes; the final count
    // relies on it.
    if (!members.insert(member->actor).second) return broken;
  }
  std::set<std::string> retired;
  for (const auto& actor : body.retired) {
    // Refuses a retirement of a non-member as well as one listed twice.
    if (!members.contains(actor) || !retired.insert(actor).second) return broken;
  }
  std::set<std::string> confirmed;
  for (const auto& receipt : body.receipts) {
    // Each receipt must repeat the cut in full, come from an actor who isn't retired, and be that
    // actor's only one.
    if (receipt.cut != body.cut || retired.contains(receipt.actor) ||
        !confirmed.insert(receipt.actor).second) {
      return broken;
    }
  }
  // At least one member has to confirm; a body in which everyone is retired, or with no members,
  // fails here.
  if (confirmed.empty()) return broken;
  // Receipts and retirements are disjoint, so together they are the member set exactly when
  // every receipt is by a member and their counts add up.
  for (const auto& actor : confirmed) {
    // The count alone would miss a stranger: with members a, b, c, retired c and receipts from a
    // and x, 2 + 1 equals 3 although b never confirmed.
    if (!members.contains(actor)) return broken;
  }
  // Catches a silent member: with members a, b, c, retired c and a receipt from a only, 1 + 1 is
  // not 3.
  if (confirmed.size() + retired.size() != members.size()) return broken;
  return {};
}

}  // namespace vesk_sync::lifecycle
