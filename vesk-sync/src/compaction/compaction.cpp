// Capturing the journal as a checkpoint state, storing a state back, and pruning.
#include <vesk_sync/compaction.hpp>

#include <algorithm>
#include <set>
#include <utility>

namespace vesk_sync::compaction {

namespace {

using storage::failed;
using storage::integer;
using vesk_persistence::DbError;
using vesk_persistence::Value;

// Refuses a stored number that needs more than 32 bits instead of wrapping it: 4294967295 passes,
// while 4294967296 would turn into 0 and gives sync.invalid_counter.
DbResult<std::uint32_t> narrow(const Value& value) {
  auto wide = storage::number(value);
  if (!wide) return failed(wide);
  if (*wide > 0xffffffffULL) return std::unexpected(storage::error("sync.invalid_counter"));
  return static_cast<std::uint32_t>(*wide);
}

}  // namespace

// Passes only on a healthy store with no row in the fence table; a fence row gives
// sync.epoch_frozen.
DbResult<void> allowed(SqliteConnection& conn) {
  if (auto ok = storage::healthy(conn); !ok) return ok;
  auto fence = storage::rows(conn, "SELECT id FROM _vesk_sync_fence", {});
  if (!fence) return failed(fence);
  if (!fence->empty()) return std::unexpected(storage::error("sync.epoch_frozen"));
  return {};
}

// Reads heads and candidates into a State and writes nothing. The sorted candidate query gives
// each object's list a fixed order, which matters because store_state compares whole lists.
DbResult<state::State> capture(SqliteConnection& conn, const identity::Space& space) {
  state::State out;
  out.space = space;
  std::optional<DbError> problem;
  // The row callbacks return nothing and so can't report an error themselves. keep records the
  // first one in problem; the callback then skips the remaining rows, and the error is returned
  // after the query.
  const auto keep = [&](auto result) -> bool {
    if (result) return true;
    if (!problem) problem = std::move(result.error());
    return false;
  };
  auto heads = conn.query(
      "SELECT actor,sequence,hash,lamport FROM _vesk_sync_frontiers ORDER BY actor", {},
      [&](const vesk_persistence::Row& row) {
        if (problem) return;
        const Value actor_value = row.get(0);
        auto actor = actor_value.as_text();
        if (!keep(actor)) return;
        auto sequence = storage::number(row.get(1));
        if (!keep(sequence)) return;
        const Value hash_value = row.get(2);
        auto hash = hash_value.as_text();
        if (!keep(hash)) return;
        auto lamport = storage::number(row.get(3));
        if (!keep(lamport)) return;
        out.heads[std::string(*actor)] = state::Head{*sequence, std::string(*hash), *lamport};
      });
  if (!heads) return failed(heads);
  if (problem) return std::unexpected(std::move(*problem));
  // Rows arrive grouped by object, so the list is looked up once per group: rows for a, a, b cost
  // two lookups. The null pointer marks the first row, which an empty list_object alone could not
  // do for an empty object name.
  std::vector<state::Candidate>* list = nullptr;
  std::string list_object;
  auto candidates = conn.query(
      "SELECT object,actor,sequence,lamport,requires,revision,value FROM _vesk_sync_candidates "
      "ORDER BY object,actor,sequence",
      {}, [&](const vesk_persistence::Row& row) {
        if (problem) return;
        const Value object_value = row.get(0);
        auto object = object_value.as_text();
        if (!keep(object)) return;
        const Value actor_value = row.get(1);
        auto actor = actor_value.as_text();
        if (!keep(actor)) return;
        auto sequence = storage::number(row.get(2));
        if (!keep(sequence)) return;
        auto lamport = storage::number(row.get(3));
        if (!keep(lamport)) return;
        auto requires_revision = narrow(row.get(4));
        if (!keep(requires_revision)) return;
        auto revision = narrow(row.get(5));
        if (!keep(revision)) return;
        state::Candidate candidate{std::string(*actor), *sequence, *lamport,
                                   *requires_revision,  *revision, std::nullopt};
        const Value value = row.get(6);
        // A NULL column leaves the candidate without a value; it is not an error, unlike a blob
        // that doesn't decode.
        if (!value.is_null()) {
          auto bytes = value.as_blob();
          if (!keep(bytes)) return;
          auto decoded = BookmarkValue::from_json(*bytes);
          if (!decoded) {
            problem = storage::error("sync.invalid_candidate");
            return;
          }
          candidate.value = std::move(*decoded);
        }
        if (!list || list_object != *object) {
          list_object = *object;
          list = &out.objects[list_object];
        }
        list->push_back(std::move(candidate));
      });
  if (!candidates) return failed(candidates);
  if (problem) return std::unexpected(std::move(*problem));
  return out;
}

// Makes the tables match next for every object that differs from current, then raises the clock.
// It begins and rolls back no transaction itself, so after an error the earlier statements have
// already run.
DbResult<void> store_state(SqliteConnection& conn, const state::State& next,
                           const state::State& current, storage::RecordAdapter* adapter) {
  // A stored head is overwritten without comparing sequences, and heads of actors absent from next
  // stay as they are.
  for (const auto& [actor, head] : next.heads) {
    auto done = conn.execute(
        "INSERT INTO _vesk_sync_frontiers VALUES(?,?,?,?) ON CONFLICT(actor) DO UPDATE SET "
        "sequence=excluded.sequence,hash=excluded.hash,lamport=excluded.lamport",
        {storage::text(actor), integer(head.sequence), storage::text(head.hash),
         integer(head.lamport)});
    if (!done) return failed(done);
  }
  // The union of both sides, so that an object found only in current is visited too and loses its
  // rows. The views point into the keys of the two states, which must stay unchanged during the
  // loop.
  std::set<std::string_view> names;
  for (const auto& [name, list] : current.objects) names.insert(name);
  for (const auto& [name, list] : next.objects) names.insert(name);
  for (const std::string_view name : names) {
    const auto held = current.objects.find(std::string(name));
    const auto wanted = next.objects.find(std::string(name));
    // An object with equal lists on both sides is neither rewritten nor projected again.
    if (held != current.objects.end() && wanted != next.objects.end() &&
        held->second == wanted->second) {
      continue;
    }
    const Value object = storage::text(name);
    // The old rows go first, so candidates that next no longer holds don't remain beside the new
    // ones.
    if (auto done = conn.execute("DELETE FROM _vesk_sync_candidates WHERE object=?", {object});
        !done) {
      return failed(done);
    }
    if (wanted != next.objects.end()) {
      for (const state::Candidate& candidate : wanted->second) {
        Value value;
        if (candidate.value) {
          auto json = identity::encode(*candidate.value);
          if (!json) return std::unexpected(storage::error("sync.encode"));
          value = Value(std::move(*json));
        }
        // The statement names no columns, so the values must follow the table's own order. The
        // value comes fourth here, before lamport, although capture selects it last.
        auto done = conn.execute(
            "INSERT INTO _vesk_sync_candidates VALUES(?,?,?,?,?,?,?)",
            {object, storage::text(candidate.actor), integer(candidate.sequence), std::move(value),
             integer(candidate.lamport), Value(std::int64_t{candidate.requires_revision}),
             Value(std::int64_t{candidate.revision})});
        if (!done) return failed(done);
      }
    }
    // Runs after the rows are replaced, and also for an object whose candidates were all removed.
    if (auto projected = storage::project_object(conn, name, adapter); !projected) {
      return projected;
    }
  }
  // The clock only moves forward: with a stored 12, heads at 9 and 15 raise it to 15, while a lone
  // head at 9 leaves 12. No heads give 0, which can't lower it.
  std::uint64_t clock = 0;
  for (const auto& [actor, head] : next.heads) clock = std::max(clock, head.lamport);
  auto done =
      conn.execute("UPDATE _vesk_sync_config SET clock=max(clock,?) WHERE id=1", {integer(clock)});
  if (!done) return failed(done);
  return {};
}

// Deletes transactions up to and including each actor's head: with a head at 7, row 7 can go and
// row 8 stays. With applied_only, unapplied rows are kept; otherwise local unpublished rows are
// kept, and unapplied rows from others go. Actors without a head are untouched.
DbResult<void> prune(SqliteConnection& conn, const state::Heads& heads, bool applied_only) {
  const std::string_view statement =
      applied_only ? "DELETE FROM _vesk_sync_transactions WHERE actor=? AND sequence<=? AND "
                     "applied=1"
                   : "DELETE FROM _vesk_sync_transactions WHERE actor=? AND sequence<=? AND "
                     "(local=0 OR published=1)";
  for (const auto& [actor, head] : heads) {
    auto done = conn.execute(statement, {storage::text(actor), integer(head.sequence)});
    if (!done) return failed(done);
  }
  // Has to follow the deletions above, since it drops unapplied loaded entries whose transaction
  // is no longer stored. Applied entries stay.
  auto done = conn.execute(
      "DELETE FROM _vesk_sync_loaded WHERE applied=0 AND hash NOT IN (SELECT hash FROM "
      "_vesk_sync_transactions)");
  if (!done) return failed(done);
  return {};
}

}  // namespace vesk_sync::compaction
