// Applying stored transactions: the readiness test, the merge into candidates and frontiers,
// projection of an object's winner into the bookmark table, held objects, members and the
// recorded-hash lookup.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/storage.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vesk_sync::storage {

// Keeps per-actor frontiers, per-object candidates and the bookmark rows derived from them, all
// through one SQLite connection. ready tests a transaction against the frontiers, and merge then
// replaces the candidates it supersedes, marks it applied and moves its actor's frontier, so a
// transaction has to pass ready before merge. project_object recomputes one bookmark row from the
// candidates, called by merge or later by release_held when the reader revision has risen.
// Functions return at the first error and undo nothing themselves, so statements already run stay
// in place until the caller rolls back.
DbResult<std::map<std::string, std::uint64_t>> frontier(SqliteConnection& conn) {
  std::map<std::string, std::uint64_t> out;
  std::optional<DbError> problem;
  auto done = conn.query("SELECT actor,sequence FROM _vesk_sync_frontiers ORDER BY actor", {},
                         [&](const vesk_persistence::Row& row) {
                           if (problem) return;
                           const Value actor = row.get(0);
                           auto name = actor.as_text();
                           if (!name) {
                             problem = name.error();
                             return;
                           }
                           auto sequence = number(row.get(1));
                           if (!sequence) {
                             problem = sequence.error();
                             return;
                           }
                           out.emplace(std::string(*name), *sequence);
                         });
  if (!done) return failed(done);
  if (problem) return std::unexpected(std::move(*problem));
  return out;
}

namespace {

// One frontier row as stored; the hash and Lamport value are read only where they are used.
struct FrontierRow {
  // Last applied sequence of the actor; ready expects the next transaction to carry this plus one.
  std::uint64_t sequence = 0;
  Value hash;
  Value lamport;
};

// Every frontier row by actor, read as `frontier` reads them (the same checks, in the same
// order), in one query.
DbResult<std::map<std::string, FrontierRow, std::less<>>> frontier_rows(SqliteConnection& conn) {
  std::map<std::string, FrontierRow, std::less<>> out;
  std::optional<DbError> problem;
  auto done =
      conn.query("SELECT actor,sequence,hash,lamport FROM _vesk_sync_frontiers ORDER BY actor", {},
                 [&](const vesk_persistence::Row& row) {
                   if (problem) return;
                   const Value actor = row.get(0);
                   auto name = actor.as_text();
                   if (!name) {
                     problem = name.error();
                     return;
                   }
                   auto sequence = number(row.get(1));
                   if (!sequence) {
                     problem = sequence.error();
                     return;
                   }
                   out.emplace(std::string(*name), FrontierRow{*sequence, row.get(2), row.get(3)});
                 });
  if (!done) return failed(done);
  if (problem) return std::unexpected(std::move(*problem));
  return out;
}

}  // namespace

// Returns false when the transaction cannot be applied at this point, either because its sequence
// is not the next one for its actor or because its context reaches past the frontiers. It returns
// an error when the transaction is next in line but contradicts what is stored. The order matters:
// the hash and Lamport tests below assume that both waiting conditions have been ruled out.
DbResult<bool> ready(SqliteConnection& conn, const wire::Transaction& transaction,
                     const identity::Space& space) {
  auto frontiers = frontier_rows(conn);
  if (!frontiers) return failed(frontiers);
  const auto covered = [&](const std::string& actor, std::uint64_t sequence) {
    const auto at = frontiers->find(actor);
    return at != frontiers->end() && at->second.sequence >= sequence;
  };
  const auto own = frontiers->find(transaction.actor);
  // An actor without a frontier starts at 1. With a frontier at 4 only sequence 5 goes on; 4 and 6
  // both give false.
  const std::uint64_t expected = own == frontiers->end() ? 1 : own->second.sequence + 1;
  if (transaction.sequence != expected) return false;
  for (const auto& [actor, sequence] : transaction.context) {
    if (!covered(actor, sequence)) return false;
  }
  // A first transaction must name no predecessor, and a later one must name the hash held in the
  // frontier. Since the sequence is already known to be the next one, that hash belongs to the
  // direct predecessor.
  if (own == frontiers->end()) {
    if (transaction.previous) return std::unexpected(error("sync.hash_chain_mismatch"));
  } else {
    auto hash = own->second.hash.as_text();
    if (!hash) return failed(hash);
    if (!transaction.previous || *transaction.previous != *hash) {
      return std::unexpected(error("sync.hash_chain_mismatch"));
    }
  }
  // exact collects Lamport values known for the dependencies themselves, while bound also takes in
  // frontier heads that lie past a dependency. inexact records that at least one dependency's own
  // value could not be read, which widens the accepted range from one value to an interval.
  std::uint64_t exact = 0;
  std::uint64_t bound = 0;
  bool inexact = false;
  for (const auto& [actor, sequence] : transaction.context) {
    auto dependency = rows(conn,
                           "SELECT lamport,bytes FROM _vesk_sync_transactions WHERE actor=? AND "
                           "sequence=? AND applied=1",
                           {text(actor), integer(sequence)});
    if (!dependency) return failed(dependency);
    // A stored, applied dependency gives its own Lamport value, so it raises both limits equally.
    // Its envelope is decoded as well, and its context must be covered by the local frontiers too.
    if (!dependency->empty()) {
      const auto& row = dependency->back();
      auto lamport = number(row[0]);
      if (!lamport) return failed(lamport);
      exact = std::max(exact, *lamport);
      bound = std::max(bound, *lamport);
      auto bytes = row[1].as_blob();
      if (!bytes) return std::unexpected(error("sync.dependency_integrity"));
      auto decoded = envelope::decode(space, *bytes);
      if (!decoded) return std::unexpected(error("sync.dependency_integrity"));
      for (const auto& [inner_actor, inner_sequence] : decoded->context) {
        if (!covered(inner_actor, inner_sequence)) {
          return std::unexpected(error("sync.non_closed_context"));
        }
      }
      continue;
    }
    // Without a stored row the frontier is the remaining source. If the head is the dependency
    // itself, its Lamport value is exact; if the head has moved on, the value only serves as an
    // upper limit.
    const auto head = frontiers->find(actor);
    if (head == frontiers->end()) return std::unexpected(error("sync.missing_dependency"));
    const std::uint64_t head_sequence = head->second.sequence;
    auto head_lamport = number(head->second.lamport);
    if (!head_lamport) return failed(head_lamport);
    if (head_sequence == sequence) {
      exact = std::max(exact, *head_lamport);
    } else {
      inexact = true;
    }
    bound = std::max(bound, *head_lamport);
  }
  const std::uint64_t lamport = transaction.lamport;
  // With all dependencies exact and the highest at 7, only 8 is accepted. If another dependency is
  // known only through a later head at 12, then exact is 7 and bound is 12, so 8 through 13 pass.
  // An empty context leaves both at 0 and requires 1.
  if (lamport <= exact || lamport > bound + 1 || (!inexact && lamport != exact + 1)) {
    return std::unexpected(error("sync.invalid_lamport"));
  }
  return true;
}

namespace {

// Removes the object's candidates that a transaction with this context and revision supersedes:
// written by an actor of the context at or below the sequence seen there, and required revision
// within the writer's. An object has few candidates: they are read once and only those are
// deleted; should a stored value not be of its usual type, SQL compares them instead.
DbResult<void> supersede(SqliteConnection& conn, const Value& object,
                         const std::map<std::string, std::uint64_t>& context,
                         const Value& revision) {
  // A transaction that has seen nothing supersedes nothing, so existing candidates remain beside
  // its own as competing values.
  if (context.empty()) return {};
  auto held = rows(conn,
                   "SELECT actor,sequence FROM _vesk_sync_candidates WHERE object=? AND "
                   "requires<=?",
                   {object, revision});
  if (!held) return failed(held);
  // Matches are gathered first and deleted after the loop, so if an oddly typed row turns up,
  // nothing has been deleted yet and the SQL fallback starts from the full set.
  std::vector<std::pair<std::string, std::int64_t>> covered;
  bool typed = true;
  for (const auto& row : *held) {
    const std::string* actor = row[0].if_text();
    const std::int64_t* sequence = row[1].if_int();
    if (!actor || !sequence) {
      typed = false;
      break;
    }
    const auto seen = context.find(*actor);
    // With a context of a at 3, a candidate from a with sequence 3 goes and one with sequence 4
    // stays, because the writer had not seen it. Candidates of actors absent from the context stay
    // as well.
    if (seen != context.end() && *sequence <= static_cast<std::int64_t>(seen->second)) {
      covered.emplace_back(*actor, *sequence);
    }
  }
  if (!typed) {
    // One statement for each context entry applies the same two conditions, with SQLite's own
    // ordering between storage types deciding the comparisons.
    for (const auto& [seen_actor, seen_sequence] : context) {
      if (auto done = run(conn,
                          "DELETE FROM _vesk_sync_candidates WHERE object=? AND actor=? AND "
                          "sequence<=? AND requires<=?",
                          {object, text(seen_actor), integer(seen_sequence), revision});
          !done) {
        return done;
      }
    }
    return {};
  }
  for (const auto& [actor, sequence] : covered) {
    if (auto done = run(conn,
                        "DELETE FROM _vesk_sync_candidates WHERE object=? AND actor=? AND "
                        "sequence=?",
                        {object, text(actor), Value(sequence)});
        !done) {
      return done;
    }
  }
  return {};
}

}  // namespace

// Expects a transaction that ready has accepted and whose row is already in
// _vesk_sync_transactions. With project false the bookmark table and the held rows are left alone,
// and the touched objects show their earlier state until project_object runs for them.
DbResult<void> merge(SqliteConnection& conn, const wire::Transaction& transaction, bool project,
                     RecordAdapter* adapter) {
  const Value actor = text(transaction.actor);
  const Value sequence = integer(transaction.sequence);
  const Value lamport = integer(transaction.lamport);
  const Value revision = integer(transaction.revision);
  const Value requires_revision = integer(transaction.requires_revision);
  for (const Change& change : transaction.changes) {
    const Value object = text(change.id);
    if (auto done = supersede(conn, object, transaction.context, revision); !done) return done;
    // Stays NULL when the change carries no value. That NULL is stored as a candidate of its own,
    // so a deletion competes with other writes instead of merely removing rows.
    Value value;
    if (change.value) {
      auto json = change.value->to_json();
      if (!json) return std::unexpected(error("sync.encode"));
      value = Value(std::move(*json));
    }
    if (auto done =
            run(conn,
                "INSERT INTO _vesk_sync_candidates(object,actor,sequence,value,lamport,"
                "requires,revision) VALUES(?,?,?,?,?,?,?)",
                {object, actor, sequence, std::move(value), lamport, requires_revision, revision});
        !done) {
      return done;
    }
    // Projection runs after the old candidates are gone and the new one is in, since
    // project_object reads the candidate table afresh.
    if (project) {
      if (auto done = project_object(conn, change.id, adapter); !done) return done;
    }
  }
  // The stored row is marked applied and gives its hash in one statement; without the row
  // nothing is changed and the caller rolls back.
  auto stored = rows(conn,
                     "UPDATE _vesk_sync_transactions SET applied=1 WHERE actor=? AND sequence=? "
                     "RETURNING hash",
                     {actor, sequence});
  if (!stored) return failed(stored);
  if (stored->empty()) return std::unexpected(error("sync.integrity"));
  auto hash = stored->back()[0].as_text();
  if (!hash) return failed(hash);
  // The hash is copied because it is used twice below, for the frontier and for the file name.
  const std::string hash_text(*hash);
  // The upsert overwrites the frontier without comparing sequences, so transactions of one actor
  // must be merged in sequence order. The hash stored here is what ready compares with the next
  // transaction's previous.
  if (auto done = run(conn,
                      "INSERT INTO _vesk_sync_frontiers(actor,sequence,hash,lamport) "
                      "VALUES(?,?,?,?) ON CONFLICT(actor) DO UPDATE SET "
                      "sequence=excluded.sequence,hash=excluded.hash,lamport=excluded.lamport",
                      {actor, sequence, text(hash_text), lamport});
      !done) {
    return done;
  }
  if (auto done = run(conn, "UPDATE _vesk_sync_loaded SET applied=1 WHERE name=?",
                      {text(transaction.filename(hash_text))});
      !done) {
    return done;
  }
  // The clock only rises: at 9, a transaction with Lamport 7 leaves it at 9, and one with 12 moves
  // it to 12.
  return run(conn, "UPDATE _vesk_sync_config SET clock=max(clock,?) WHERE id=1", {lamport});
}

namespace {

// What projection needs of an object's candidates: the highest requirement above the reader
// revision (NULL when none is), and the values of those it reads, in winner order.
struct Standing {
  Value highest;
  std::vector<Value> readable;
};

// Reads the candidates once and splits them by requirement; should a requirement not be stored
// as an integer, SQL compares them instead, in a query for each half.
DbResult<Standing> standing(SqliteConnection& conn, const Value& id, std::uint32_t held_above,
                            std::uint32_t readable_to) {
  Standing out;
  bool typed = true;
  auto done = conn.query(
      "SELECT value,requires FROM _vesk_sync_candidates WHERE object=? ORDER BY value IS NULL "
      "DESC,lamport DESC,actor DESC,sequence DESC",
      {id}, [&](const vesk_persistence::Row& row) {
        if (!typed) return;
        const Value requirement = row.get(1);
        const std::int64_t* needed = requirement.if_int();
        if (!needed) {
          typed = false;
          return;
        }
        if (*needed <= std::int64_t{readable_to}) out.readable.push_back(row.get(0));
        // highest is set in this callback only from a requirement that passed the integer test, so
        // if_int has a value to dereference whenever highest is not null.
        if (*needed > std::int64_t{held_above} &&
            (out.highest.is_null() || *needed > *out.highest.if_int())) {
          out.highest = requirement;
        }
      });
  if (!done) return failed(done);
  if (typed) return out;
  auto highest = rows(conn,
                      "SELECT max(requires) FROM _vesk_sync_candidates WHERE object=? AND "
                      "requires>?",
                      {id, Value(std::int64_t{held_above})});
  if (!highest) return failed(highest);
  // max over no matching rows yields one row holding NULL, which leaves highest null and thus
  // means nothing is held.
  out.highest = highest->empty() ? Value() : highest->back()[0];
  auto readable =
      rows(conn,
           "SELECT value FROM _vesk_sync_candidates WHERE object=? AND requires<=? ORDER BY "
           "value IS NULL DESC,lamport DESC,actor DESC,sequence DESC",
           {id, Value(std::int64_t{readable_to})});
  if (!readable) return failed(readable);
  // Rows seen before the first non-integer requirement may already be in the list, and the second
  // query returns them again, so the list is emptied first.
  out.readable.clear();
  for (auto& row : *readable) out.readable.push_back(std::move(row[0]));
  return out;
}

}  // namespace

// Rebuilds one object's held row and bookmark row from its candidates and then informs the
// adapter. An object can be held and projected at once: readable candidates still yield a winner
// while the held row records that others need a higher revision. Running it again with unchanged
// candidates and the same adapter choice writes the same rows.
DbResult<void> project_object(SqliteConnection& conn, std::string_view object,
                              RecordAdapter* adapter) {
  const Value id = text(object);
  // The reader revision is asked for each half, as two queries would.
  const std::uint32_t held_above = reader(adapter);
  auto found = standing(conn, id, held_above, reader(adapter));
  if (!found) return failed(found);
  const bool is_held = !found->highest.is_null();
  std::uint32_t requirement = 0;
  // Removing the row here is how an object stops being held once no candidate is above the reader
  // revision.
  if (!is_held) {
    if (auto done = run(conn, "DELETE FROM _vesk_sync_held WHERE object=?", {id}); !done) {
      return done;
    }
  } else {
    auto most = number(found->highest);
    if (!most) return failed(most);
    // The requirement is passed on as 32 bits, so a larger stored number is an error; the cast
    // would otherwise cut it to a different revision.
    if (*most > 0xffffffffULL) return std::unexpected(error("sync.invalid_counter"));
    requirement = static_cast<std::uint32_t>(*most);
    if (auto done = run(conn,
                        "INSERT INTO _vesk_sync_held(object,requires) VALUES(?,?) ON "
                        "CONFLICT(object) DO UPDATE SET requires=excluded.requires",
                        {id, Value(std::int64_t{requirement})});
        !done) {
      return done;
    }
  }
  const std::vector<Value>& readable = found->readable;
  // With nothing readable there are two cases. If nothing is held either, the object has no
  // candidates to show and its bookmark row goes. If it is held, the existing bookmark row stays
  // as it was and the adapter hears only of the hold.
  if (readable.empty()) {
    if (!is_held) {
      if (auto done = run(conn, "DELETE FROM sync_bookmarks WHERE id=?", {id}); !done) return done;
      if (adapter) {
        if (auto told = adapter->on_projected(conn, object, std::nullopt); !told) return told;
      }
    }
    if (adapter) return adapter->on_held(conn, object, is_held, requirement);
    return {};
  }
  // Built in the same order as readable, with an empty optional for a deletion, so the index that
  // the adapter's resolve returns refers to the winner order set by the query.
  std::vector<std::optional<BookmarkValue>> candidates;
  candidates.reserve(readable.size());
  for (const Value& stored : readable) {
    if (stored.is_null()) {
      candidates.emplace_back();
      continue;
    }
    auto bytes = stored.as_blob();
    if (!bytes) return failed(bytes);
    auto value = BookmarkValue::from_json(*bytes);
    if (!value) return std::unexpected(error("sync.invalid_candidate"));
    candidates.emplace_back(std::move(*value));
  }
  // Without an adapter the first readable candidate wins. Because deletions sort first, a deletion
  // at Lamport 4 beats a value at Lamport 9; among values alone the one at 9 would beat one at 8.
  std::size_t winner = 0;
  if (adapter) {
    // Every readable candidate is checked before resolve is asked, not just the winner, so one
    // refused candidate stops the projection of the whole object.
    for (const auto& candidate : candidates) {
      if (auto checked = adapter->check(Change{std::string(object), candidate}); !checked) {
        return checked;
      }
    }
    auto chosen = adapter->resolve(candidates);
    if (!chosen) return failed(chosen);
    winner = *chosen;
  }
  // The index comes from the adapter and must lie within the list: with three candidates, 0 to 2
  // are accepted and 3 is an error. The default of 0 fits because readable is not empty here.
  if (winner >= candidates.size()) return std::unexpected(error("sync.invalid_resolution"));
  const auto& value = candidates[winner];
  if (!value) {
    if (auto done = run(conn, "DELETE FROM sync_bookmarks WHERE id=?", {id}); !done) return done;
  } else if (auto done = run(conn,
                             "INSERT INTO sync_bookmarks(id,url,title) VALUES(?,?,?) ON "
                             "CONFLICT(id) DO UPDATE SET url=excluded.url,title=excluded.title",
                             {id, text(value->url), text(value->title)});
             !done) {
    return done;
  }
  if (!adapter) return {};
  // The adapter is told after the bookmark row is written, so a query it makes on this connection
  // sees the new state. An empty value tells it that the object was deleted.
  if (auto told = adapter->on_projected(conn, object, value); !told) return told;
  return adapter->on_held(conn, object, is_held, requirement);
}

// Projects again the objects whose highest recorded requirement is now within the reader revision,
// and returns how many there were. An object recorded at 5 is picked up once the reader is at 5 or
// above, and project_object then removes its held row.
DbResult<std::uint64_t> release_held(SqliteConnection& conn, RecordAdapter* adapter) {
  // The whole list is read before the loop, since project_object changes _vesk_sync_held while the
  // loop runs.
  auto objects = rows(conn, "SELECT object FROM _vesk_sync_held WHERE requires<=? ORDER BY object",
                      {Value(std::int64_t{reader(adapter)})});
  if (!objects) return failed(objects);
  for (const auto& row : *objects) {
    auto object = row[0].as_text();
    if (!object) return failed(object);
    if (auto done = project_object(conn, *object, adapter); !done) return failed(done);
  }
  return objects->size();
}

// An empty held table gives a count of 0 and a highest requirement of 0, because coalesce replaces
// the NULL that max returns without rows.
DbResult<HeldSummary> held(SqliteConnection& conn) {
  auto found = rows(conn, "SELECT count(*),coalesce(max(requires),0) FROM _vesk_sync_held", {});
  if (!found) return failed(found);
  if (found->empty()) return HeldSummary{};
  auto count = number(found->back()[0]);
  if (!count) return failed(count);
  auto highest = number(found->back()[1]);
  if (!highest) return failed(highest);
  if (*highest > 0xffffffffULL) return std::unexpected(error("sync.invalid_counter"));
  return HeldSummary{*count, static_cast<std::uint32_t>(*highest)};
}

// Adding the same bytes again succeeds without a write, while different bytes for a known actor
// are a collision, so a stored member is not replaced here. The member must belong to the same
// space as the given identity.
DbResult<void> insert_member(SqliteConnection& conn, std::span<const std::uint8_t> bytes,
                             const identity::Identity& identity) {
  auto member = identity::decode<identity::Identity>(bytes, identity::kMaxIdentityBytes);
  if (!member) return std::unexpected(error("sync.invalid_member"));
  if (member->space != identity.space) return std::unexpected(error("sync.wrong_space"));
  auto stored =
      rows(conn, "SELECT bytes FROM _vesk_sync_members WHERE actor=?", {text(member->actor)});
  if (!stored) return failed(stored);
  if (!stored->empty()) {
    auto held_bytes = stored->back()[0].as_blob();
    if (!held_bytes) return failed(held_bytes);
    if (!std::ranges::equal(*held_bytes, bytes)) {
      return std::unexpected(error("sync.member_collision"));
    }
    return {};
  }
  // The limit is tested only after the lookup above, so a member already present is still accepted
  // when the table is full. With kMaxMembers rows stored, a new actor is refused.
  auto all = members(conn);
  if (!all) return failed(all);
  if (all->size() >= kMaxMembers) return std::unexpected(error("sync.member_limit"));
  return run(conn, "INSERT INTO _vesk_sync_members(actor,bytes) VALUES(?,?)",
             {text(member->actor), Value::blob(bytes)});
}

// Returns copies of the stored encodings ordered by actor, without decoding them. One row that is
// not a blob fails the whole call.
DbResult<std::vector<Bytes>> members(SqliteConnection& conn) {
  auto found = rows(conn, "SELECT bytes FROM _vesk_sync_members ORDER BY actor", {});
  if (!found) return failed(found);
  std::vector<Bytes> out;
  for (const auto& row : *found) {
    auto bytes = row[0].as_blob();
    if (!bytes) return failed(bytes);
    out.emplace_back(bytes->begin(), bytes->end());
  }
  return out;
}

// Looks for the hash in the stored transactions and among the names of loaded files. A stored
// transaction counts whether or not it is applied, but a loaded file must be marked applied. An
// empty optional means that neither has a record, which is distinct from a failed query.
DbResult<std::optional<std::string>> recorded_hash(SqliteConnection& conn, std::string_view actor,
                                                   std::uint64_t sequence) {
  // Only a well-formed actor goes into the name pattern: GLOB characters in an actor would
  // otherwise match other actors' files. The empty pattern matches no file name.
  const std::string pattern =
      wire::valid_id(actor) ? fmt::format("tx-{}.{:020}.*.vs5", actor, sequence) : std::string();
  auto found = rows(conn,
                    "SELECT hash FROM _vesk_sync_transactions WHERE actor=? AND sequence=? UNION "
                    "ALL SELECT hash FROM _vesk_sync_loaded WHERE applied=1 AND name GLOB ? "
                    "LIMIT 1",
                    {text(actor), integer(sequence), text(pattern)});
  if (!found) return failed(found);
  if (found->empty()) return std::optional<std::string>();
  auto hash = found->front()[0].as_text();
  if (!hash) return failed(hash);
  return std::optional<std::string>(std::string(*hash));
}

}  // namespace vesk_sync::storage
