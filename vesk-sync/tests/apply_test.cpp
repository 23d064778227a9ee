// Applying remote transactions: readiness, candidates and their winner, held objects, members
// and recorded hashes.
#include "journal_support.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

using namespace journal_test;

// Turns a result into one string, so a failed comparison prints the error message itself instead
// of only a false condition. "ok" stands for success.
std::string write_outcome(const vp::DbResult<void>& result) {
  return result ? std::string("ok") : result.error().message;
}

// What ready() says of the transaction: "true", "false" or the error's message.
std::string readiness(vp::SqliteConnection& conn, const vs::wire::Transaction& transaction,
                      const vs::identity::Space& space) {
  // There are three outcomes to tell apart: "true" means the transaction can be applied now,
  // "false" means something it depends on has not been merged yet, and an error means the
  // transaction contradicts what is recorded.
  auto answer = st::ready(conn, transaction, space);
  return answer ? (*answer ? "true" : "false") : answer.error().message;
}

// Runs `work` as one replication write of the replica.
vp::DbResult<void> replicate(Replica& replica,
                             const std::function<vp::DbResult<void>(vp::SqliteConnection&)>& work) {
  // An error returned by `work` comes back as the result of the write, and nothing `work` wrote
  // remains. The tests below rely on this when they look for empty tables after a failure.
  return st::replication_write(*replica.container, *replica.journal, work);
}

// Applies each transaction in its own replication write; every one must be ready.
void apply_all(Replica& replica, const std::vector<const Remote::Made*>& made,
               st::RecordAdapter* adapter = nullptr) {
  // The order of `made` matters: each write is finished before the next transaction is judged, so
  // a transaction must come after those its context names.
  for (const auto* one_tx : made) {
    auto done = replicate(replica, [&](vp::SqliteConnection& conn) -> vp::DbResult<void> {
      auto applied = apply(conn, *one_tx, replica.identity.space, adapter);
      // Passing the error on makes the whole write fail. A transaction that is merely not ready
      // gives false instead, which the next line reports.
      if (!applied) return std::unexpected(applied.error());
      // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which
      // does not compile in a lambda that returns a DbResult.
      EXPECT_TRUE(*applied) << "not ready: " << one_tx->transaction.sequence;
      return {};
    });
    // A failure here leaves only this helper, so the calling test goes on and its own checks may
    // fail as well.
    ASSERT_EQ(write_outcome(done), "ok");
  }
}

// Five transactions from two writers go into one replica, and after each the stored candidates and
// the visible row are compared. A candidate leaves only when a later write had it in its context;
// the winner among those left decides what sync_bookmarks shows.
TEST(JournalApply, ConcurrentWritesKeepCandidatesAndProjectTheWinner) {
  TempDir dir;
  Replica replica(dir / "c.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  Remote a(member_of(replica.identity.space));
  Remote b(member_of(replica.identity.space));
  const std::string x = vs::wire::new_id();
  // Actor ids differ from run to run, so the expected winner of the tie between a1 and b1 is
  // worked out here from the ids instead of being written into the table.
  const std::string greater =
      std::max(a.identity.actor, b.identity.actor) == a.identity.actor ? "a1" : "b1";
  const auto a1 = a.next({value_change(x, "u", "a1")});
  const auto b1 = b.next({value_change(x, "u", "b1")});
  // The context {a: 1} says that the writer had seen its own first transaction but nothing of b.
  // With a1 at Lamport 1 this one gets 2, and b2 gets 2 in the same way.
  const auto a2 = a.next({value_change(x, "u", "a2")}, {{a.identity.actor, 1}});
  const auto b2 = b.next({deletion(x)}, {{b.identity.actor, 1}});
  const auto a3 =
      a.next({value_change(x, "u", "a3")}, {{a.identity.actor, 2}, {b.identity.actor, 2}});
  // `candidates` is the count after the step, as SQL text, and `row` holds the titles then
  // visible. An empty `row` means that the bookmark is absent.
  struct Step {
    const Remote::Made* made;
    const char* candidates;
    std::vector<std::string> row;
  };
  const std::vector<Step> steps = {
      {&a1, "1", {"a1"}},
      // Neither saw the other: both stay; equal Lamport values, the greater actor wins.
      {&b1, "2", {greater}},
      // The higher Lamport value wins; a2 replaced only a1, which its writer had seen.
      {&a2, "2", {"a2"}},
      // A concurrent deletion wins over a value whatever the Lamport values.
      {&b2, "2", {}},
      // A write that has seen both replaces both.
      {&a3, "1", {"a3"}},
  };
  // The steps build on each other in one replica, so they cannot be reordered or run alone. For
  // example, the count stays 2 at a2 because a2 replaces a1 while b1 remains.
  for (const Step& step : steps) {
    // Names the step in a failure message by its title. A deletion carries no value, so it has no
    // title to read and needs its own word.
    SCOPED_TRACE(step.made->transaction.changes.front().value
                     ? step.made->transaction.changes.front().value->title
                     : "deletion");
    apply_all(replica, {step.made});
    EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_candidates"), step.candidates);
    EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks"), step.row);
  }
  // The clock ends at the highest Lamport value merged: 1 for a1 and b1, 2 for a2 and b2, and 3
  // for a3, which had seen both of the latter.
  EXPECT_EQ(replica.first("SELECT clock FROM _vesk_sync_config"), "3");
  // A frontier holds the last merged sequence of each actor: a wrote three transactions and b two.
  // It counts transactions and not surviving candidates, of which only a3 is left.
  for (const auto& [writer, sequence] : {std::pair{&a, "3"}, std::pair{&b, "2"}}) {
    EXPECT_EQ(replica.first("SELECT sequence FROM _vesk_sync_frontiers WHERE actor=?",
                            {vp::Value::text(writer->identity.actor)}),
              sequence);
  }
  // Merging marks the stored transaction as applied, so no row may be left waiting.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions WHERE applied=0"), "0");
}

// An object is held while one of its candidates requires a revision above what this build reads.
// The candidate is kept, the row goes on showing a readable value, and a later build that reads
// the revision releases the object.
TEST(JournalApply, NewerRevisionsAreHeldUntilABuildReadsThem) {
  TempDir dir;
  auto adapter = std::make_shared<TestAdapter>();
  Replica replica(dir / "h.sqlite", fresh_identity(), adapter);
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  Remote a(member_of(replica.identity.space));
  Remote b(member_of(replica.identity.space));
  const std::string x = vs::wire::new_id();
  const auto a1 = a.next({value_change(x, "u", "v1")});
  // Written by a revision-2 build that had seen a1: it replaces a1, but this build cannot read
  // its value, so the row keeps v1.
  const auto b1 = b.next({value_change(x, "u", "v2")}, {{a.identity.actor, 1}}, 2, 2, 2);
  // A revision-1 write that has seen b1 cannot supersede what it could not read.
  const auto a2 =
      a.next({value_change(x, "u", "v3")}, {{a.identity.actor, 1}, {b.identity.actor, 1}}, 3);
  // Both transactions are ready and are applied, b1 included: a value that cannot be read does not
  // block the journal, it only holds the object.
  apply_all(replica, {&a1, &b1}, adapter.get());
  // a1 is no longer a candidate once b1 has replaced it, yet its value stays visible, because the
  // projection leaves the row alone when it has nothing readable to put there.
  EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks"), (std::vector<std::string>{"v1"}));
  EXPECT_EQ(replica.sql("SELECT object,requires FROM _vesk_sync_held"),
            (std::vector<std::string>{x + "|2"}));
  // The adapter is told of the hold with the object and the revision it requires, here 2.
  EXPECT_EQ(adapter->held_calls.back(), x + " held 2");
  apply_all(replica, {&a2}, adapter.get());
  // Ordered by Lamport value, b1 with 2 comes before a2 with 3. The context of a2 names b1, which
  // would normally remove it; it stays because it requires revision 2 while a2 was written at
  // revision 1.
  EXPECT_EQ(replica.sql("SELECT actor FROM _vesk_sync_candidates ORDER BY lamport"),
            (std::vector<std::string>{b.identity.actor, a.identity.actor}));
  // The hold does not freeze the row: a2 can be read, so its value is projected although b1 is
  // still held beside it.
  EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks"), (std::vector<std::string>{"v3"}));
  auto summary = st::held(*replica.container->conn());
  ASSERT_TRUE(summary);
  // One object is held, and the revision it requires is 2. With nothing held both numbers are 0,
  // as the end of the test shows.
  EXPECT_EQ(*summary, (st::HeldSummary{1, 2}));

  // Nothing is released while the build still reads revision 1.
  auto released = st::release_held(*replica.container->conn(), adapter.get());
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, 0u);
  // From here on the adapter stands for a newer build that reads revision 2, so the same stored
  // candidates become readable without being delivered again.
  adapter->reads = 2;
  ASSERT_EQ(write_outcome(replicate(replica,
                                    [&](vp::SqliteConnection& conn) -> vp::DbResult<void> {
                                      // `released` lives outside the lambda so that the count can
                                      // be checked after the write has finished. The release runs
                                      // within a replication write because it projects rows as
                                      // well as clearing the hold.
                                      released = st::release_held(conn, adapter.get());
                                      if (!released) return std::unexpected(released.error());
                                      return {};
                                    })),
            "ok");
  EXPECT_EQ(*released, 1u);
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_held"), "0");
  EXPECT_EQ(adapter->held_calls.back(), x + " free 0");
  // With both candidates readable, the normal choice applies: v3 has Lamport 3 and v2 has 2, so v3
  // is projected.
  EXPECT_EQ(adapter->projected.back(), x + "=v3");
  summary = st::held(*replica.container->conn());
  EXPECT_EQ(*summary, (st::HeldSummary{0, 0}));
}

// SQLite can store a real number in an integer column, so a row may hold a counter that is not an
// integer. The comparisons made in SQL still work on such a row, while reading the number as a
// counter fails.
TEST(JournalApply, CandidatesStoredWithOtherTypesAreComparedAsSqlComparesThem) {
  TempDir dir;
  Replica replica(dir / "t.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  Remote a(member_of(replica.identity.space));
  const std::string x = vs::wire::new_id();
  const auto a1 = a.next({value_change(x, "u", "v1")});
  const auto a2 = a.next({value_change(x, "u", "v2")}, {{a.identity.actor, 1}});
  apply_all(replica, {&a1});
  // A candidate whose sequence is a real number below what a2 has seen is superseded too.
  ASSERT_TRUE(replica.container->conn()->execute("UPDATE _vesk_sync_candidates SET sequence=0.5"));
  // a2 has seen sequence 1 of its actor, and 0.5 lies below that, so the altered candidate is
  // removed and only sequence 2 is left.
  apply_all(replica, {&a2});
  EXPECT_EQ(replica.sql("SELECT sequence FROM _vesk_sync_candidates"),
            (std::vector<std::string>{"2"}));
  EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks"), (std::vector<std::string>{"v2"}));
  // A requirement stored as a real number above the reader's revision holds the object, and
  // cannot be read as a counter.
  ASSERT_TRUE(replica.container->conn()->execute(
      "UPDATE _vesk_sync_candidates SET requires=2.5 WHERE object=?", {vp::Value::text(x)}));
  // Projects the object again without any new transaction, so the stored requirement is the only
  // thing that differs from the successful projection before.
  auto done = replicate(
      replica, [&](vp::SqliteConnection& conn) { return st::project_object(conn, x, nullptr); });
  EXPECT_NE(write_outcome(done), "ok");
  // 2.5 is above the revision being read, so the object counts as held, but the failure to read
  // the number undoes the write and no held row remains.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_held"), "0");
  ASSERT_TRUE(replica.container->conn()->execute(
      "UPDATE _vesk_sync_candidates SET requires=0.5 WHERE object=?", {vp::Value::text(x)}));
  // 0.5 is no integer either, but it is not above the revision being read. The object is therefore
  // not held and is projected as usual.
  ASSERT_EQ(write_outcome(replicate(
                replica,
                [&](vp::SqliteConnection& conn) { return st::project_object(conn, x, nullptr); })),
            "ok");
  EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks"), (std::vector<std::string>{"v2"}));
}

// merge() expects the transaction to have been stored first. Called without that step, it must
// fail as a whole and not leave candidates or a frontier that no stored transaction backs.
TEST(JournalApply, MergingATransactionThatWasNeverStoredChangesNothing) {
  TempDir dir;
  Replica replica(dir / "n.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  Remote a(member_of(replica.identity.space));
  const auto a1 = a.next({value_change(vs::wire::new_id(), "u", "v1")});
  auto done = replicate(replica, [&](vp::SqliteConnection& conn) {
    return st::merge(conn, a1.transaction, true, nullptr);
  });
  EXPECT_EQ(write_outcome(done), "sync.integrity");
  // Covers each place a merge writes to: candidates, frontier, projected row and the transaction's
  // own record. The clock is checked separately because its row exists from the start.
  for (const char* table : {"_vesk_sync_candidates", "_vesk_sync_frontiers", "sync_bookmarks",
                            "_vesk_sync_transactions"}) {
    EXPECT_EQ(replica.first(fmt::format("SELECT count(*) FROM {}", table)), "0") << table;
  }
  // The clock would have become 1 with this transaction's Lamport value if the merge had gone
  // through.
  EXPECT_EQ(replica.first("SELECT clock FROM _vesk_sync_config"), "0");
}

TEST(JournalApply, AdapterChoosesTheWinnerAndAnIndexPastTheEndIsRefused) {
  TempDir dir;
  auto adapter = std::make_shared<TestAdapter>();
  Replica replica(dir / "w.sqlite", fresh_identity(), adapter);
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  Remote a(member_of(replica.identity.space));
  const std::string x = vs::wire::new_id();
  const auto a1 = a.next({value_change(x, "u", "v1")});
  // The adapter answers with an index into the candidates. Only one candidate exists, so 0 is the
  // single valid answer and 1 is already past the end.
  adapter->pick = 1;
  auto done = replicate(replica, [&](vp::SqliteConnection& conn) -> vp::DbResult<void> {
    auto applied = apply(conn, a1, replica.identity.space, adapter.get());
    if (!applied) return std::unexpected(applied.error());
    return {};
  });
  EXPECT_EQ(write_outcome(done), "sync.invalid_resolution");
  // The transaction had been stored before the winner was asked for. Its row is gone too, because
  // the error undoes the whole write.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions"), "0");
}

// Checks ready() against a replica that has merged only a1, so the frontier of a is 1. Most cases
// change one property of a valid transaction, so that the expected answer can come from that
// property alone.
TEST(JournalApply, Readiness) {
  TempDir dir;
  Replica replica(dir / "r.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  const auto& space = replica.identity.space;
  Remote a(member_of(space));
  const std::string x = vs::wire::new_id();
  const auto a1 = a.next({value_change(x, "u", "1")});
  // Only a1 is applied. a2 and a3 are made afterwards but never delivered, which is what makes a2
  // the next in the chain and a3 one step too far.
  apply_all(replica, {&a1});
  const auto a2 = a.next({value_change(x, "u", "2")}, {{a.identity.actor, 1}});
  const auto a3 = a.next({value_change(x, "u", "3")}, {{a.identity.actor, 2}});
  Remote stranger(member_of(space));
  const auto s1 = stranger.next({value_change(x, "u", "s")});

  // The copies change only the decoded transaction; their bytes and hash stay those of the
  // original. That is enough here, since ready() is given the transaction alone.
  auto wrong_previous = a2;
  // The value has the length of a real hash, so it is refused for not matching a1 and not for its
  // form.
  wrong_previous.transaction.previous = std::string(64, 'a');
  Remote fresh(member_of(space));
  // With an empty context there is no dependency to build on, so the Lamport value must be 1. The
  // explicit 2 breaks just that rule.
  auto fresh_lamport_2 = fresh.next({value_change(x, "u", "f")}, {}, 2);
  Remote fresh2(member_of(space));
  auto with_previous = fresh2.next({value_change(x, "u", "f")});
  with_previous.transaction.previous = a1.hash;
  Remote reader(member_of(space));
  // The reader's own chain is in order, but its context names the stranger's first transaction,
  // which this replica never merged. That is a reason to wait and not an error.
  auto sees_stranger = reader.next({value_change(x, "u", "r")}, {{stranger.identity.actor, 1}});
  auto lamport_too_high = a2;
  // a1 has Lamport 1, so a2 must have exactly 2. The value 3 leaves a gap, and the 1 used below
  // does not rise above the dependency.
  lamport_too_high.transaction.lamport = 3;
  auto lamport_too_low = a2;
  lamport_too_low.transaction.lamport = 1;

  // The cases point at the transactions above instead of copying them, so those objects must
  // outlive the table.
  struct Case {
    const char* name;
    const vs::wire::Transaction* transaction;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"next in the chain", &a2.transaction, "true"},
      {"sequence 3 over frontier 1", &a3.transaction, "false"},
      {"context names an actor not merged", &sees_stranger.transaction, "false"},
      {"first of a new actor", &s1.transaction, "true"},
      {"wrong previous", &wrong_previous.transaction, "sync.hash_chain_mismatch"},
      {"previous on a first transaction", &with_previous.transaction, "sync.hash_chain_mismatch"},
      {"first transaction with Lamport 2", &fresh_lamport_2.transaction, "sync.invalid_lamport"},
      {"Lamport past the dependency + 1", &lamport_too_high.transaction, "sync.invalid_lamport"},
      {"Lamport not above the dependency", &lamport_too_low.transaction, "sync.invalid_lamport"},
  };
  auto conn = replica.container->conn();
  // No case applies its transaction, so each is judged against the same frontier and the order of
  // the cases does not matter.
  for (const Case& c : cases) {
    EXPECT_EQ(readiness(*conn, *c.transaction, space), c.expected) << c.name;
  }

  // A dependency whose row was pruned is judged by its frontier: exact when the frontier is the
  // dependency itself, a range otherwise.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_transactions"));
  // The row of a1 is gone, but the frontier of a still stands at sequence 1, which is exactly what
  // a2 depends on, so the answer stays true.
  EXPECT_EQ(readiness(*conn, a2.transaction, space), "true");
  // A stored dependency whose bytes do not decode.
  ASSERT_TRUE(st::reserve(*conn, a1.transaction, a1.hash, std::vector<std::uint8_t>{'x'}, true));
  // A stored row takes part in the check as soon as it exists. Unreadable bytes are therefore an
  // error here, although the frontier alone was enough a moment ago.
  EXPECT_EQ(readiness(*conn, a2.transaction, space), "sync.dependency_integrity");
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_transactions"));
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_frontiers"));
  // With neither rows nor frontiers left, the dependency on the stranger is simply unknown, which
  // means waiting and not an error.
  EXPECT_EQ(readiness(*conn, sees_stranger.transaction, space), "false");
}

// A context is closed when the things its dependencies had seen are present too. The test takes a
// frontier away by hand, because applying transactions in order would not produce such a state.
TEST(JournalApply, DependenciesMustHaveAClosedContext) {
  TempDir dir;
  Replica replica(dir / "d.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  const auto& space = replica.identity.space;
  Remote a(member_of(space));
  Remote b(member_of(space));
  const std::string x = vs::wire::new_id();
  const auto a1 = a.next({value_change(x, "u", "1")});
  // The Lamport values are given by hand to follow the chain across actors: a1 has 1, b1 has seen
  // it and takes 2, and c1 has seen b1 and takes 3.
  const auto b1 = b.next({value_change(x, "u", "b")}, {{a.identity.actor, 1}}, 2);
  const auto c1 =
      Remote(member_of(space)).next({value_change(x, "u", "c")}, {{b.identity.actor, 1}}, 3);
  apply_all(replica, {&a1, &b1});
  auto conn = replica.container->conn();
  // b1 is stored and applied, but its own dependency's frontier went missing.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_frontiers WHERE actor=?",
                            {vp::Value::text(a.identity.actor)}));
  // c1 names only b1, whose frontier is present. The error comes from one level further down: the
  // stored b1 names a1, and actor a no longer has a frontier.
  EXPECT_EQ(readiness(*conn, c1.transaction, space), "sync.non_closed_context");
  // With b1's row pruned and its frontier gone too, nothing vouches for it.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_transactions"));
  // The one frontier left is that of b. Moving it to 5 puts the dependency on sequence 1 below the
  // frontier instead of exactly at it, and with no stored row to decode it is judged by that
  // range.
  ASSERT_TRUE(conn->execute("UPDATE _vesk_sync_frontiers SET sequence=5"));
  EXPECT_EQ(readiness(*conn, c1.transaction, space), "true");
}

// The replica's own identity counts towards the limit. The refusals after the limit is reached
// also show the order of the checks: each gives its own error although the table is already full.
TEST(JournalApply, MembersAreLimitedTo32) {
  TempDir dir;
  Replica replica(dir / "m.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  auto conn = replica.container->conn();
  const auto bytes_of = [](const vs::identity::Identity& who) { return *who.to_bytes(); };
  const auto second = member_of(replica.identity.space);
  ASSERT_EQ(write_outcome(st::insert_member(*conn, bytes_of(second), replica.identity)), "ok");
  // Inserting the same bytes again succeeds and adds no row; otherwise the count of 32 below would
  // not come out.
  ASSERT_EQ(write_outcome(st::insert_member(*conn, bytes_of(second), replica.identity)), "ok");
  // The replica and `second` are the first two members, so the loop adds 30 more, from 2 up to 31,
  // and reaches 32.
  for (int i = 2; i < 32; ++i) {
    ASSERT_EQ(write_outcome(st::insert_member(*conn, bytes_of(member_of(replica.identity.space)),
                                              replica.identity)),
              "ok");
  }
  EXPECT_EQ(st::members(*conn)->size(), 32u);
  EXPECT_EQ(write_outcome(st::insert_member(*conn, bytes_of(member_of(replica.identity.space)),
                                            replica.identity)),
            "sync.member_limit");
  // The table is full, yet the error names the space: a member of another space is refused before
  // the limit is looked at.
  EXPECT_EQ(write_outcome(st::insert_member(*conn, bytes_of(fresh_identity()), replica.identity)),
            "sync.wrong_space");
  // An empty JSON object parses but has none of an identity's fields.
  const std::vector<std::uint8_t> garbage = {'{', '}'};
  EXPECT_EQ(write_outcome(st::insert_member(*conn, garbage, replica.identity)),
            "sync.invalid_member");
  // The same actor with other bytes: a member record of another space under that actor.
  auto twin = second;
  twin.space = fresh_identity().space;
  // The stored bytes are changed directly, because insert_member would refuse a record of another
  // space and the collision could not be set up through it.
  ASSERT_TRUE(conn->execute("UPDATE _vesk_sync_members SET bytes=? WHERE actor=?",
                            {vp::Value(bytes_of(twin)), vp::Value::text(second.actor)}));
  // A repeat is accepted only when the bytes are equal. Here the actor is known but its stored
  // record differs, so the insert neither succeeds quietly nor overwrites the record.
  EXPECT_EQ(write_outcome(st::insert_member(*conn, bytes_of(second), replica.identity)),
            "sync.member_collision");
}

// A hash can be found in two places: a stored transaction, applied or not, or a loaded file that
// has been applied. The test moves one transaction through these states and asks for its hash
// after each.
TEST(JournalApply, RecordedHashFindsStoredAndLoadedTransactions) {
  TempDir dir;
  Replica replica(dir / "n.sqlite", fresh_identity());
  ASSERT_EQ(write_outcome(replica.installed), "ok");
  Remote a(member_of(replica.identity.space));
  const auto a1 = a.next({value_change(vs::wire::new_id(), "u", "1")});
  auto conn = replica.container->conn();
  // The loaded file is recorded under the name the transaction gives itself for this hash. The
  // lookup has only the actor and the sequence, so it has to find the file through that name.
  ASSERT_TRUE(
      conn->execute("INSERT INTO _vesk_sync_loaded(name,hash) VALUES(?,?)",
                    {vp::Value::text(a1.transaction.filename(a1.hash)), vp::Value::text(a1.hash)}));
  const auto found = [&](std::string_view actor, std::uint64_t sequence) {
    auto hash = st::recorded_hash(*conn, actor, sequence);
    EXPECT_TRUE(hash);
    // Keeps "nothing recorded" apart from a failed query, so that an error cannot pass for an
    // expected absence.
    return hash ? hash->value_or("<none>") : "<error>";
  };
  // Loaded but not applied: not recorded.
  EXPECT_EQ(found(a.identity.actor, 1), "<none>");
  ASSERT_TRUE(st::reserve(*conn, a1.transaction, a1.hash, a1.bytes, false));
  // The transaction is stored but not merged yet, and that is already enough, unlike a loaded
  // file.
  EXPECT_EQ(found(a.identity.actor, 1), a1.hash);
  // Does by hand what surrounds a merge: the guard is set to 2 before it and back to 0 after it,
  // and the dirty marks are cleared before the commit, so no mark from the projected row is left
  // behind.
  ASSERT_TRUE(conn->execute("BEGIN"));
  ASSERT_TRUE(conn->execute("UPDATE _vesk_sync_guard SET mode=2"));
  ASSERT_TRUE(st::merge(*conn, a1.transaction, true, nullptr));
  ASSERT_TRUE(conn->execute("UPDATE _vesk_sync_guard SET mode=0"));
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_dirty"));
  ASSERT_TRUE(conn->execute("COMMIT"));
  // The merge marks the loaded file as applied by itself; the test wrote the row without that
  // mark.
  EXPECT_EQ(one(*conn, "SELECT applied FROM _vesk_sync_loaded"), "1");
  // Pruned: the applied loaded file still vouches for it.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_transactions"));
  EXPECT_EQ(found(a.identity.actor, 1), a1.hash);
  EXPECT_EQ(found(a.identity.actor, 2), "<none>");
  // Pattern characters in an actor match no file.
  EXPECT_EQ(found("*", 1), "<none>");
}

}  // namespace

namespace {

// The local transactions of `from` above `after`, as stored envelopes decoded.
std::vector<Remote::Made> outbox(Replica& from, std::uint64_t after) {
  // Reads only rows with local=1, so transactions received from another replica are not sent back.
  // They come in sequence order because apply_all needs each one to be ready when its turn comes.
  std::vector<Remote::Made> out;
  auto conn = from.container->conn();
  EXPECT_TRUE(conn->query(
      "SELECT bytes,hash FROM _vesk_sync_transactions WHERE local=1 AND sequence>? ORDER BY "
      "sequence",
      {vp::Value(static_cast<std::int64_t>(after))}, [&](const vp::Row& row) {
        const vp::Value bytes = row.get(0);
        const vp::Value hash = row.get(1);
        const auto blob = *bytes.as_blob();
        auto decoded = from.identity.decode_record(blob);
        EXPECT_TRUE(decoded);
        // Keeps the stored bytes beside the decoded transaction instead of encoding it again, so
        // the receiver gets exactly the envelope that the hash was recorded for.
        out.push_back(
            {*decoded, vs::Bytes(blob.begin(), blob.end()), std::string(*hash.as_text())});
      }));
  return out;
}

void deliver(Replica& from, Replica& to, std::uint64_t after) {
  const auto made = outbox(from, after);
  std::vector<const Remote::Made*> pointers;
  // The pointers refer to elements of `made`, which is complete by now and lives until apply_all
  // returns.
  for (const auto& one_tx : made) pointers.push_back(&one_tx);
  apply_all(to, pointers);
}

// Runs the whole path with real saves on both sides: concurrent writes are exchanged, a later
// write settles them, and a further write continues the order. Both replicas must hold the same
// rows and candidates after each exchange.
TEST(JournalApply, TwoReplicasExchangingTheirWritesConverge) {
  TempDir dir;
  Replica a(dir / "a.sqlite", fresh_identity());
  // The second identity is made for the space of the first; the two could not accept each other's
  // transactions otherwise.
  Replica b(dir / "b.sqlite", member_of(a.identity.space));
  ASSERT_EQ(write_outcome(a.installed), "ok");
  ASSERT_EQ(write_outcome(b.installed), "ok");
  const std::string shared = vs::wire::new_id();
  const std::string only_a = vs::wire::new_id();
  a.put(shared, "u", "from a");
  a.put(only_a, "u", "a");
  // Both bookmarks go into one save and so into one transaction. That is why b's context names a
  // at 1 further down, not at 2.
  ASSERT_EQ(write_outcome(a.save()), "ok");
  b.put(shared, "u", "from b");
  ASSERT_EQ(write_outcome(b.save()), "ok");
  deliver(a, b, 0);
  // b has already merged a's transaction by now, but its own write was saved before that. The two
  // stay concurrent whatever the order of delivery.
  deliver(b, a, 0);
  const char* rows = "SELECT id,url,title FROM sync_bookmarks ORDER BY id";
  const char* candidates =
      "SELECT object,actor,sequence,value,lamport FROM _vesk_sync_candidates ORDER BY 1,2,3";
  EXPECT_EQ(a.sql(rows), b.sql(rows));
  EXPECT_EQ(a.sql(candidates), b.sql(candidates));
  EXPECT_EQ(a.first("SELECT count(*) FROM _vesk_sync_candidates WHERE object=?",
                    {vp::Value::text(shared)}),
            "2");
  // Both wrote Lamport 1: the greater actor's value shows on both.
  const std::string winner = a.identity.actor > b.identity.actor ? "from a" : "from b";
  EXPECT_EQ(a.first("SELECT title FROM sync_bookmarks WHERE id=?", {vp::Value::text(shared)}),
            winner);

  // B has now seen A: its next write of the shared bookmark replaces both values everywhere.
  b.put(shared, "u", "settled");
  ASSERT_EQ(write_outcome(b.save()), "ok");
  // The second transaction of b is its first write after merging a, so its context lists both
  // actors at sequence 1.
  const auto settled = b.transaction(2);
  EXPECT_EQ(settled.context,
            (std::map<std::string, std::uint64_t>{{a.identity.actor, 1}, {b.identity.actor, 1}}));
  // Both dependencies have Lamport 1, so the next value is 2.
  EXPECT_EQ(settled.lamport, 2u);
  // Starts after sequence 1, which a already has, and so delivers only the settling write.
  deliver(b, a, 1);
  EXPECT_EQ(a.sql(rows), b.sql(rows));
  EXPECT_EQ(a.sql(candidates), b.sql(candidates));
  EXPECT_EQ(a.first("SELECT count(*) FROM _vesk_sync_candidates WHERE object=?",
                    {vp::Value::text(shared)}),
            "1");
  EXPECT_EQ(a.first("SELECT title FROM sync_bookmarks WHERE id=?", {vp::Value::text(shared)}),
            "settled");
  // A's container holds the projected value, not its own earlier one.
  EXPECT_EQ(a.bookmarks_in_memory(),
            (std::vector<std::string>{std::min(shared + "=settled", only_a + "=a"),
                                      std::max(shared + "=settled", only_a + "=a")}));
  // A's next write follows B's in Lamport order.
  a.put(only_a, "u", "later");
  ASSERT_EQ(write_outcome(a.save()), "ok");
  // a itself had only reached Lamport 1, but merging b's write moved it to 2, so its next
  // transaction takes 3 and sorts after what it has seen.
  EXPECT_EQ(a.transaction(2).lamport, 3u);
}

}  // namespace
