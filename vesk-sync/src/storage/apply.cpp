// Applying stored transactions: the readiness test, the merge into candidates and frontiers,
// projection of an object's winner into the bookmark table, held objects, members and the
// recorded-hash lookup.
#include <vesk_sync/envelope.hpp>
#include <vesk_sync/storage.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vesk_sync::storage {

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

DbResult<bool> ready(SqliteConnection& conn, const wire::Transaction& transaction,
                     const identity::Space& space) {
  auto frontiers = frontier(conn);
  if (!frontiers) return failed(frontiers);
  const auto covered = [&](const std::string& actor, std::uint64_t sequence) {
    const auto at = frontiers->find(actor);
    return at != frontiers->end() && at->second >= sequence;
  };
  const auto own = frontiers->find(transaction.actor);
  const std::uint64_t expected = own == frontiers->end() ? 1 : own->second + 1;
  if (transaction.sequence != expected) return false;
  for (const auto& [actor, sequence] : transaction.context) {
    if (!covered(actor, sequence)) return false;
  }
  auto chain =
      rows(conn, "SELECT hash FROM _vesk_sync_frontiers WHERE actor=?", {text(transaction.actor)});
  if (!chain) return failed(chain);
  if (chain->empty()) {
    if (transaction.previous) return std::unexpected(error("sync.hash_chain_mismatch"));
  } else {
    auto hash = chain->back()[0].as_text();
    if (!hash) return failed(hash);
    if (!transaction.previous || *transaction.previous != *hash) {
      return std::unexpected(error("sync.hash_chain_mismatch"));
    }
  }
  std::uint64_t exact = 0;
  std::uint64_t bound = 0;
  bool inexact = false;
  for (const auto& [actor, sequence] : transaction.context) {
    auto dependency = rows(conn,
                           "SELECT lamport,bytes FROM _vesk_sync_transactions WHERE actor=? AND "
                           "sequence=? AND applied=1",
                           {text(actor), integer(sequence)});
    if (!dependency) return failed(dependency);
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
    auto head = rows(conn, "SELECT sequence,lamport FROM _vesk_sync_frontiers WHERE actor=?",
                     {text(actor)});
    if (!head) return failed(head);
    if (head->empty()) return std::unexpected(error("sync.missing_dependency"));
    auto head_sequence = number(head->back()[0]);
    if (!head_sequence) return failed(head_sequence);
    auto head_lamport = number(head->back()[1]);
    if (!head_lamport) return failed(head_lamport);
    if (*head_sequence == sequence) {
      exact = std::max(exact, *head_lamport);
    } else {
      inexact = true;
    }
    bound = std::max(bound, *head_lamport);
  }
  const std::uint64_t lamport = transaction.lamport;
  if (lamport <= exact || lamport > bound + 1 || (!inexact && lamport != exact + 1)) {
    return std::unexpected(error("sync.invalid_lamport"));
  }
  return true;
}

DbResult<void> merge(SqliteConnection& conn, const wire::Transaction& transaction, bool project,
                     RecordAdapter* adapter) {
  const Value actor = text(transaction.actor);
  const Value sequence = integer(transaction.sequence);
  const Value lamport = integer(transaction.lamport);
  const Value revision = integer(transaction.revision);
  const Value requires_revision = integer(transaction.requires_revision);
  for (const Change& change : transaction.changes) {
    const Value object = text(change.id);
    for (const auto& [seen_actor, seen_sequence] : transaction.context) {
      if (auto done = run(conn,
                          "DELETE FROM _vesk_sync_candidates WHERE object=? AND actor=? AND "
                          "sequence<=? AND requires<=?",
                          {object, text(seen_actor), integer(seen_sequence), revision});
          !done) {
        return done;
      }
    }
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
    if (project) {
      if (auto done = project_object(conn, change.id, adapter); !done) return done;
    }
  }
  auto stored = rows(conn, "SELECT hash FROM _vesk_sync_transactions WHERE actor=? AND sequence=?",
                     {actor, sequence});
  if (!stored) return failed(stored);
  if (stored->empty()) return std::unexpected(error("sync.integrity"));
  auto hash = stored->back()[0].as_text();
  if (!hash) return failed(hash);
  const std::string hash_text(*hash);
  if (auto done = run(conn,
                      "INSERT INTO _vesk_sync_frontiers(actor,sequence,hash,lamport) "
                      "VALUES(?,?,?,?) ON CONFLICT(actor) DO UPDATE SET "
                      "sequence=excluded.sequence,hash=excluded.hash,lamport=excluded.lamport",
                      {actor, sequence, text(hash_text), lamport});
      !done) {
    return done;
  }
  if (auto done =
          run(conn, "UPDATE _vesk_sync_transactions SET applied=1 WHERE actor=? AND sequence=?",
              {actor, sequence});
      !done) {
    return done;
  }
  if (auto done = run(conn, "UPDATE _vesk_sync_loaded SET applied=1 WHERE name=?",
                      {text(transaction.filename(hash_text))});
      !done) {
    return done;
  }
  return run(conn, "UPDATE _vesk_sync_config SET clock=max(clock,?) WHERE id=1", {lamport});
}

DbResult<void> project_object(SqliteConnection& conn, std::string_view object,
                              RecordAdapter* adapter) {
  const Value id = text(object);
  const std::uint32_t revision = reader(adapter);
  auto highest = rows(conn,
                      "SELECT max(requires) FROM _vesk_sync_candidates WHERE object=? AND "
                      "requires>?",
                      {id, Value(std::int64_t{revision})});
  if (!highest) return failed(highest);
  const bool is_held = !highest->empty() && !highest->back()[0].is_null();
  std::uint32_t requirement = 0;
  if (!is_held) {
    if (auto done = run(conn, "DELETE FROM _vesk_sync_held WHERE object=?", {id}); !done) {
      return done;
    }
  } else {
    auto most = number(highest->back()[0]);
    if (!most) return failed(most);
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
  auto readable =
      rows(conn,
           "SELECT value FROM _vesk_sync_candidates WHERE object=? AND requires<=? ORDER BY "
           "value IS NULL DESC,lamport DESC,actor DESC,sequence DESC",
           {id, Value(std::int64_t{reader(adapter)})});
  if (!readable) return failed(readable);
  if (readable->empty()) {
    if (!is_held) {
      if (auto done = run(conn, "DELETE FROM sync_bookmarks WHERE id=?", {id}); !done) return done;
      if (adapter) {
        if (auto told = adapter->on_projected(conn, object, std::nullopt); !told) return told;
      }
    }
    if (adapter) return adapter->on_held(conn, object, is_held, requirement);
    return {};
  }
  std::vector<std::optional<BookmarkValue>> candidates;
  candidates.reserve(readable->size());
  for (const auto& row : *readable) {
    if (row[0].is_null()) {
      candidates.emplace_back();
      continue;
    }
    auto bytes = row[0].as_blob();
    if (!bytes) return failed(bytes);
    auto value = BookmarkValue::from_json(*bytes);
    if (!value) return std::unexpected(error("sync.invalid_candidate"));
    candidates.emplace_back(std::move(*value));
  }
  std::size_t winner = 0;
  if (adapter) {
    for (const auto& candidate : candidates) {
      if (auto checked = adapter->check(Change{std::string(object), candidate}); !checked) {
        return checked;
      }
    }
    auto chosen = adapter->resolve(candidates);
    if (!chosen) return failed(chosen);
    winner = *chosen;
  }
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
  if (auto told = adapter->on_projected(conn, object, value); !told) return told;
  return adapter->on_held(conn, object, is_held, requirement);
}

DbResult<std::uint64_t> release_held(SqliteConnection& conn, RecordAdapter* adapter) {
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
  auto all = members(conn);
  if (!all) return failed(all);
  if (all->size() >= kMaxMembers) return std::unexpected(error("sync.member_limit"));
  return run(conn, "INSERT INTO _vesk_sync_members(actor,bytes) VALUES(?,?)",
             {text(member->actor), Value::blob(bytes)});
}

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
