// The journal's installation, guard triggers and the recording of local writes as chained
// transactions, on real WAL files.
#include "journal_support.hpp"

#include <vesk_reactive/flush.hpp>

#include <fmt/format.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using namespace journal_test;

// Checks what the journal leaves in its tables after installs, local saves, refused or interrupted
// writes and merges of remote transactions. Each test works on a replica or container in a folder
// of its own; put changes memory only, and save writes the rows and their transactions as one
// unit. Results are turned into text so that success and refusal compare alike. After a refusal
// the tests also read the tables, because sequence, clock, guard mode and dirty marks have to
// stand where they stood before the write.
std::string key(const vp::DbResult<void>& result) {
  return result ? std::string("ok") : result.error().message;
}

TEST(JournalInstall, SecondInstallIsANoOpAndOtherIdentitiesAreRefused) {
  TempDir dir;
  Replica replica(dir / "a.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  ASSERT_EQ(key(st::install(*replica.container->conn(), replica.identity)), "ok");
  // One row in each table shows that the repeated install found its own identity and added
  // nothing.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_config"), "1");
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_space"), "1");
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_members"), "1");
  // Mode 0 is the resting state, in which the triggers refuse writes to the bookmark table.
  EXPECT_EQ(replica.first("SELECT mode FROM _vesk_sync_guard"), "0");
  auto config = st::config(*replica.container->conn());
  ASSERT_TRUE(config);
  EXPECT_EQ(*config,
            (st::Config{replica.identity.space.id, replica.identity.actor, 1, 0, std::nullopt, 0}));

  // Another actor of the same space, and an identity of another space.
  const auto other_actor = member_of(replica.identity.space);
  const auto other_space = fresh_identity();
  // The first stranger shares the space and differs only in its actor, so comparing spaces alone
  // would let it in. A database belongs to one actor of one space.
  for (const auto& stranger : {other_actor, other_space}) {
    EXPECT_EQ(key(st::install(*replica.container->conn(), stranger)), "sync.wrong_space");
  }
  // A refused install must not leave the stranger behind as a member, nor replace the configured
  // actor.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_members"), "1");
  EXPECT_EQ(replica.first("SELECT actor FROM _vesk_sync_config"), replica.identity.actor);

  // Broken identities are refused before anything is touched.
  auto broken = replica.identity;
  broken.actor = "not-an-id";
  // This actor also differs from the installed one. Getting "sync.identity" and not
  // "sync.wrong_space" shows that the identity's form is checked before it is compared with the
  // stored one.
  EXPECT_EQ(key(st::install(*replica.container->conn(), broken)), "sync.identity");
  broken = replica.identity;
  broken.space.profile.clear();
  EXPECT_EQ(key(st::install(*replica.container->conn(), broken)), "sync.identity");
}

TEST(JournalInstall, ExistingBookmarksRefuseAFirstInstallAndLeaveNothingBehind) {
  TempDir dir;
  // Opened without Replica, whose constructor installs the journal at once; here a bookmark has to
  // exist before the first install.
  auto opened = vp::ModelContainer::open_with(vp::Sqlite{dir / "b.sqlite"}, bookmark_model());
  ASSERT_TRUE(opened);
  auto conn = opened->conn();
  ASSERT_TRUE(conn->execute("INSERT INTO sync_bookmarks(id,url,title) VALUES('x','u','t')"));
  EXPECT_EQ(key(st::install(*conn, fresh_identity())), "sync.requires_empty_initial_store");
  // In LIKE the leading underscore matches any one character, so this counts a little more than
  // the journal's own names. Zero therefore covers its tables and also triggers or indexes named
  // that way.
  EXPECT_EQ(one(*conn, "SELECT count(*) FROM sqlite_master WHERE name LIKE '_vesk_sync%'"), "0");
  // In SQLite 2 is FULL, so the connection has that level after the refused install.
  EXPECT_EQ(one(*conn, "PRAGMA synchronous"), "2");
}

TEST(JournalInstall, GuardTriggersAndDirtyMarks) {
  TempDir dir;
  Replica replica(dir / "g.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  auto conn = replica.container->conn();
  // Only the start of the message is compared. The ASSERT leaves just this lambda when it fails,
  // and the test itself goes on.
  const auto refused = [&](const char* statement) {
    auto done = conn->execute(statement);
    ASSERT_FALSE(done) << statement;
    EXPECT_TRUE(done.error().message.starts_with("sync requires instrumented transaction"))
        << done.error().message;
  };
  // Outside an instrumented transaction every write is refused.
  refused("INSERT INTO sync_bookmarks(id,url,title) VALUES('a','u','t')");
  ASSERT_TRUE(conn->execute("BEGIN"));
  // Opens the guard by hand, as no save does it here. The mode is an ordinary row, so it would be
  // committed with the rest if it were not set back to 0 first.
  ASSERT_TRUE(conn->execute("UPDATE _vesk_sync_guard SET mode=2"));
  // The title is null on purpose: an ordinary comparison with null yields null, not true, so a
  // mark that depended on one would overlook the later change to a text.
  ASSERT_TRUE(conn->execute("INSERT INTO sync_bookmarks(id,url,title) VALUES('a','u',NULL)"));
  // The insert has marked the row. Clearing the mark makes the counts below speak for the updates
  // alone.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_dirty"));
  // The refused rename undoes only its own statement; the transaction stays open and the following
  // statements run in it.
  auto renamed = conn->execute("UPDATE sync_bookmarks SET id='b' WHERE id='a'");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().message.starts_with("sync identity is immutable"));
  // Writing the values a row already has marks nothing; NULL to a text does.
  ASSERT_TRUE(conn->execute("UPDATE sync_bookmarks SET url='u',title=NULL"));
  EXPECT_EQ(one(*conn, "SELECT count(*) FROM _vesk_sync_dirty"), "0");
  ASSERT_TRUE(conn->execute("UPDATE sync_bookmarks SET title='t'"));
  EXPECT_EQ(one(*conn, "SELECT object FROM _vesk_sync_dirty"), "a");
  // An upsert of a row already marked in the transaction still succeeds.
  for (int i = 0; i < 2; ++i) {
    // Both rounds hit the existing row "a", marked by the title update before. In SQLite the
    // conflict handling of the outer statement takes precedence over that inside a trigger, so an
    // upsert needs its own check besides the plain update.
    auto upsert = conn->execute(
        "INSERT INTO sync_bookmarks(id,url,title) VALUES('a','u2',?) ON CONFLICT(id) DO UPDATE "
        "SET url=excluded.url,title=excluded.title",
        {vp::Value::text(fmt::format("v{}", i))});
    EXPECT_TRUE(upsert) << (upsert ? "" : upsert.error().message);
  }
  // No journal consumes the marks in this test, so they are removed by hand before the guard
  // closes and the transaction commits.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_dirty"));
  ASSERT_TRUE(conn->execute("UPDATE _vesk_sync_guard SET mode=0"));
  ASSERT_TRUE(conn->execute("COMMIT"));
  refused("UPDATE sync_bookmarks SET title='x'");
  refused("DELETE FROM sync_bookmarks");
  // The value of the second upsert remains: the refused update did not write "x", and the refused
  // deletion kept the row.
  EXPECT_EQ(one(*conn, "SELECT title FROM sync_bookmarks"), "v1");
}

TEST(JournalRecording, FirstAndSecondLocalWritesFormAChain) {
  TempDir dir;
  Replica replica(dir / "r.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  // The id has to be a generated one; a free text such as "plain" would be refused when the
  // journal records the change.
  const std::string id = vs::wire::new_id();
  replica.put(id, "https://example.org/", "Example");
  ASSERT_EQ(key(replica.save()), "ok");

  const auto first = replica.transaction(1);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_FALSE(first.previous);
  EXPECT_EQ(first.lamport, 1u);
  // No transaction of any actor came before this one, so there is nothing for the context to name.
  EXPECT_TRUE(first.context.empty());
  EXPECT_EQ(first.requires_revision, 1u);
  EXPECT_EQ(first.revision, 1u);
  EXPECT_EQ(first.changes,
            (std::vector<vs::Change>{value_change(id, "https://example.org/", "Example")}));
  const std::string hash1 = replica.first("SELECT hash FROM _vesk_sync_transactions");
  // The sequence column holds the next number to use, the clock the last lamport used: after
  // transaction 1 they read 2 and 1.
  EXPECT_EQ(replica.first("SELECT next_sequence,clock FROM _vesk_sync_config"), "2|1");
  EXPECT_EQ(replica.first("SELECT actor,sequence,hash,lamport FROM _vesk_sync_frontiers"),
            replica.identity.actor + "|1|" + hash1 + "|1");
  // The journal's own transaction counts as applied as soon as it is recorded, while publishing is
  // still to come.
  EXPECT_EQ(replica.first("SELECT local,applied,published FROM _vesk_sync_transactions"), "1|1|0");
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_dirty"), "0");
  EXPECT_EQ(replica.first("SELECT mode FROM _vesk_sync_guard"), "0");
  // The stored hash is the digest of the stored envelope.
  const std::string bytes = replica.first("SELECT bytes FROM _vesk_sync_transactions");
  // The blob came back as characters of a string and is turned into bytes again, so the digest
  // runs over exactly what is stored.
  EXPECT_EQ(vs::wire::digest(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), hash1);

  // A deletion is the next link of the chain.
  ASSERT_TRUE(vp::delete_row<vs::Bookmark>(*replica.container, id));
  ASSERT_EQ(key(replica.save()), "ok");
  const auto second = replica.transaction(2);
  EXPECT_EQ(second.previous, hash1);
  EXPECT_EQ(second.lamport, 2u);
  // The context names the replica's own earlier transaction as well. Lamport, sequence and
  // previous hash all move on by one link.
  EXPECT_EQ(second.context, (std::map<std::string, std::uint64_t>{{replica.identity.actor, 1}}));
  EXPECT_EQ(second.changes, (std::vector<vs::Change>{deletion(id)}));
  // The deletion takes the place of the value it has seen; the object keeps one candidate instead
  // of a value and a deletion side by side.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_candidates"), "1");
}

TEST(JournalRecording, ThreeHundredBookmarksBecomeThreeChainedBatches) {
  TempDir dir;
  Replica replica(dir / "r.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(vs::wire::new_id());
  for (const auto& id : ids) replica.put(id, "u", "t");
  ASSERT_EQ(key(replica.save()), "ok");
  // Changes are recorded in id order, not in the order of the puts, so the expected list is sorted
  // before it is compared.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> recorded;
  std::optional<std::string> previous;
  std::vector<std::size_t> sizes;
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
    const auto tx = replica.transaction(sequence);
    sizes.push_back(tx.changes.size());
    // Starts empty for the first batch; after that it holds the hash read at the end of the
    // previous round.
    EXPECT_EQ(tx.previous, previous);
    EXPECT_EQ(tx.lamport, sequence);
    for (const auto& change : tx.changes) recorded.push_back(change.id);
    previous = replica.first("SELECT hash FROM _vesk_sync_transactions WHERE sequence=?",
                             {vp::Value(static_cast<std::int64_t>(sequence))});
  }
  // A batch takes at most 128 changes: 300 = 128 + 128 + 44. Each batch uses up one sequence and
  // one clock step, which leaves 4 and 3 below.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{128, 128, 44}));
  // Joined together, the batches hold each id exactly once and stay sorted across the batch
  // borders.
  EXPECT_EQ(recorded, ids);
  EXPECT_EQ(replica.first("SELECT next_sequence,clock FROM _vesk_sync_config"), "4|3");
}

TEST(JournalRecording, LargeChangesSplitByTheBudget) {
  TempDir dir;
  Replica replica(dir / "r.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  // Forty changes of about 8,100 bytes: 16,384 + 30 of them pass 262,144.
  for (int i = 0; i < 40; ++i) replica.put(vs::wire::new_id(), std::string(8000, 'u'), "t");
  ASSERT_EQ(key(replica.save()), "ok");
  const auto first = replica.transaction(1);
  const auto second = replica.transaction(2);
  // Two transactions account for all forty changes, and the next check makes sure that the first
  // did not take them all.
  EXPECT_EQ(first.changes.size() + second.changes.size(), 40u);
  EXPECT_LT(first.changes.size(), 40u);
  // Repeats the journal's sum: a fixed start plus the JSON size of each change in the batch.
  std::size_t budget = st::kBatchBudgetStart;
  for (const auto& change : first.changes) budget += change.to_json()->size();
  EXPECT_LE(budget, st::kBatchBudgetLimit);
  // Because changes are in id order, the front of the second batch is the one that came next for
  // the first. The first batch must fit the limit, and must exceed it with this change added, so a
  // split that comes too early fails as well.
  budget += second.changes.front().to_json()->size();
  EXPECT_GT(budget, st::kBatchBudgetLimit);
}

TEST(JournalRecording, RefusedWritesLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string url;
    std::string id;
    std::string setup;
    std::string expected;
  };
  // The first two cases are refused for the bookmark itself. The last two save a valid bookmark,
  // so their refusal can come only from the statement in `setup`.
  const std::vector<Case> cases = {
      {"oversized url", std::string(8193, 'u'), vs::wire::new_id(), "",
       "sync.invalid_or_oversized_transaction"},
      {"id neither id nor hash", "u", "plain", "", "sync.invalid_or_oversized_transaction"},
      {"fence", "u", vs::wire::new_id(), "INSERT INTO _vesk_sync_fence VALUES(1,'t')",
       "sync.epoch_frozen"},
      {"poisoned", "u", vs::wire::new_id(), "UPDATE _vesk_sync_config SET poisoned=1",
       "sync.fork_quarantined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Replica replica(dir / "r.sqlite", fresh_identity());
    ASSERT_EQ(key(replica.installed), "ok");
    if (!c.setup.empty()) {
      // Runs after the install, since it writes to the journal's own tables, and before the put,
      // so that the save meets the changed state.
      ASSERT_TRUE(replica.container->conn()->execute(c.setup));
    }
    replica.put(c.id, c.url, "t");
    EXPECT_EQ(key(replica.save()), c.expected);
    EXPECT_EQ(replica.first("SELECT count(*) FROM sync_bookmarks"), "0");
    EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions"), "0");
    EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_dirty"), "0");
    EXPECT_EQ(replica.first("SELECT mode FROM _vesk_sync_guard"), "0");
    // A refused write uses up no sequence and no clock step; otherwise the next transaction would
    // leave a gap in the chain.
    EXPECT_EQ(replica.first("SELECT next_sequence,clock FROM _vesk_sync_config"), "1|0");
    // The edits stay pending in the container although nothing was stored, so a later save can try
    // them again.
    EXPECT_TRUE(replica.container->has_pending_changes());
  }
}

TEST(JournalRecording, FailingHookRollsBackTheWriteAndEveryEarlierBatch) {
  TempDir dir;
  std::vector<int> steps;
  bool armed = true;
  // The hook refers to `steps` and `armed`, so both are declared before the replica and outlive
  // it.
  Replica replica(dir / "h.sqlite", fresh_identity(), nullptr, [&](std::uint8_t step) {
    steps.push_back(step);
    // The second batch fails once it is recorded.
    if (armed && step == 1 && steps.size() == 4) {
      return vp::DbResult<void>(std::unexpected(st::error("hook")));
    }
    return vp::DbResult<void>();
  });
  ASSERT_EQ(key(replica.installed), "ok");
  // 200 edits make two batches, 128 and 72. The hook runs at steps 0 and 1 of each, so its fourth
  // call is step 1 of the second batch.
  for (int i = 0; i < 200; ++i) replica.put(vs::wire::new_id(), "u", "t");
  EXPECT_EQ(key(replica.save()), "hook");
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(replica.first("SELECT count(*) FROM sync_bookmarks"), "0");
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions"), "0");
  // The first batch had gone through both steps, yet its frontier is gone too: all batches of a
  // save share one database transaction.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_frontiers"), "0");
  EXPECT_EQ(replica.first("SELECT next_sequence FROM _vesk_sync_config"), "1");
  // The next pass records the same edits.
  armed = false;
  // No new put is needed, because the failed save kept its 200 edits pending; they again give two
  // transactions.
  ASSERT_EQ(key(replica.save()), "ok");
  EXPECT_EQ(replica.first("SELECT count(*) FROM sync_bookmarks"), "200");
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions"), "2");
}

TEST(JournalRecording, AdapterRequirementsSplitBatchesAndStagedChangesAreRecorded) {
  TempDir dir;
  auto adapter = std::make_shared<TestAdapter>();
  adapter->reads = 2;
  Replica replica(dir / "a.sqlite", fresh_identity(), adapter);
  ASSERT_EQ(key(replica.installed), "ok");
  const std::string low = "00000000-0000-4000-8000-000000000001";
  const std::string high = "00000000-0000-4000-8000-000000000002";
  // Only this object needs revision 2. Changes of different requirements do not share a batch, so
  // two small edits end up in two transactions.
  adapter->needs[high] = 2;
  // Put before the lower id on purpose: the recorded order must follow the ids, not the calls.
  replica.put(high, "u", "two");
  replica.put(low, "u", "one");
  ASSERT_EQ(key(replica.save()), "ok");
  EXPECT_EQ(adapter->row_changes, 2u);
  const auto first = replica.transaction(1);
  const auto second = replica.transaction(2);
  EXPECT_EQ(first.requires_revision, 1u);
  EXPECT_EQ(first.changes, (std::vector<vs::Change>{value_change(low, "u", "one")}));
  EXPECT_EQ(second.requires_revision, 2u);
  EXPECT_EQ(second.revision, 2u);
  EXPECT_EQ(second.changes, (std::vector<vs::Change>{value_change(high, "u", "two")}));
  // Projection told the adapter of both local values.
  EXPECT_EQ(adapter->projected, (std::vector<std::string>{low + "=one", high + "=two"}));

  // A staged change that writes a row's current values is still recorded.
  const std::string other = "00000000-0000-4000-8000-000000000003";
  // The row already holds these values, so the save has no edit of its own for it. The staged
  // change is joined with the real edit of `other` into one transaction, again in id order.
  adapter->staged = {value_change(low, "u", "one")};
  replica.put(other, "u", "three");
  ASSERT_EQ(key(replica.save()), "ok");
  EXPECT_EQ(
      replica.transaction(3).changes,
      (std::vector<vs::Change>{value_change(low, "u", "one"), value_change(other, "u", "three")}));

  // A requirement the build cannot write is refused with the whole write.
  adapter->needs[other] = 3;
  // The need is now 3 while the adapter's revision is 2. The row keeps "three", as the bookmark is
  // rolled back together with the record that could not be made.
  replica.put(other, "u", "four");
  EXPECT_EQ(key(replica.save()), "sync.invalid_requirement");
  EXPECT_EQ(replica.first("SELECT title FROM sync_bookmarks WHERE id=?", {vp::Value::text(other)}),
            "three");
}

TEST(JournalRecording, ChildKilledBeforeCommitKeepsWriteAndRecordTogether) {
  TempDir dir;
  const auto path = dir / "k.sqlite";
  const auto identity = fresh_identity();
  {
    // Installs in a scope of its own so that the database is closed before the fork; a SQLite
    // connection must not be carried into a child process.
    Replica setup(path, identity);
    ASSERT_EQ(key(setup.installed), "ok");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    int batches = 0;
    // The child opens its own connection. Step 1 comes once in each of the two saves, so the kill
    // hits the second one while its database transaction is still open.
    Replica replica(path, identity, nullptr, [&](std::uint8_t step) {
      // The second save is killed once its transaction is recorded, before it commits.
      if (step == 1 && ++batches == 2) raise(SIGKILL);
      return vp::DbResult<void>();
    });
    replica.put("00000000-0000-4000-8000-000000000001", "u", "first");
    // Exit code 2 means that the first save failed, 3 that the kill never came. _exit leaves
    // without unwinding, so the child does not remove the folder the parent still uses.
    if (!replica.save()) _exit(2);
    replica.put("00000000-0000-4000-8000-000000000002", "u", "second");
    (void)replica.save();
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only death by the signal counts; with an ordinary exit the checks below would not be about an
  // interrupted save.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  Replica reopened(path, identity);
  ASSERT_EQ(key(reopened.installed), "ok");
  EXPECT_EQ(reopened.first("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(reopened.sql("SELECT title FROM sync_bookmarks ORDER BY id"),
            (std::vector<std::string>{"first"}));
  // Bookmark and record of the second save are both gone. One without the other would be an edit
  // that is never published, or a record of a write that did not happen.
  EXPECT_EQ(reopened.sql("SELECT sequence FROM _vesk_sync_transactions"),
            (std::vector<std::string>{"1"}));
  // The sequence of the interrupted transaction was not used up, so 2 is free for the next save.
  EXPECT_EQ(reopened.first("SELECT next_sequence FROM _vesk_sync_config"), "2");
}

TEST(JournalRecording, RetentionLimitAt65536Rows) {
  TempDir dir;
  Replica replica(dir / "l.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  auto conn = replica.container->conn();
  // Fills the table directly with 65,535 rows of a made-up actor, past the check in reserve. The
  // padded counter gives each row its own 64-character hash.
  ASSERT_TRUE(conn->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<65535) "
      "INSERT INTO _vesk_sync_transactions SELECT 'r',i,printf('%064d',i),x'00',1,0,0,0 FROM n"));
  Remote remote(member_of(replica.identity.space));
  const auto below = remote.next({value_change(vs::wire::new_id(), "u", "t")});
  // This is row 65,536 and still fits. The next one would be row 65,537 and is refused.
  EXPECT_EQ(key(st::reserve(*conn, below.transaction, below.hash, below.bytes, false)), "ok");
  const auto at =
      remote.next({value_change(vs::wire::new_id(), "u", "t")}, {{remote.identity.actor, 1}});
  EXPECT_EQ(key(st::reserve(*conn, at.transaction, at.hash, at.bytes, false)),
            "sync.retention_limit");
  // Few rows far apart are counted, not judged by how far apart they are.
  ASSERT_TRUE(conn->execute("DELETE FROM _vesk_sync_transactions WHERE rowid>1 AND rowid<65536"));
  // Together with the two rows kept by the deletion this makes three, although their row ids span
  // nine billion. Sequence and hash use 70000, which the filled range up to 65,535 did not
  // contain.
  ASSERT_TRUE(conn->execute(
      "INSERT INTO _vesk_sync_transactions(rowid,actor,sequence,hash,bytes,lamport,local,applied,"
      "published) VALUES(9000000000,'r',70000,printf('%064d',70000),x'00',1,0,0,0)"));
  // The very transaction refused above is accepted now, so the limit depends on the rows present
  // and not on an earlier refusal.
  EXPECT_EQ(key(st::reserve(*conn, at.transaction, at.hash, at.bytes, false)), "ok");
}

TEST(JournalRecording, ReplicationWriteRecordsNothingOfItsOwn) {
  TempDir dir;
  Replica replica(dir / "p.sqlite", fresh_identity());
  ASSERT_EQ(key(replica.installed), "ok");
  Remote remote(member_of(replica.identity.space));
  const std::string id = vs::wire::new_id();
  // Two transactions writing one bookmark in one replication write: the second upsert of the
  // row meets the dirty mark of the first.
  const auto first = remote.next({value_change(id, "u", "one")});
  const auto second = remote.next({value_change(id, "u", "two")}, {{remote.identity.actor, 1}});
  int nines = 0;
  // The journal made by the constructor has no hook, so one with a counter takes its place; it is
  // attached to the container before the write.
  replica.journal = std::make_shared<st::Journal>(
      std::make_shared<vs::identity::Identity>(replica.identity), nullptr, [&](std::uint8_t step) {
        nines += step == 9;
        return vp::DbResult<void>();
      });
  replica.container->set_participant(replica.journal);
  // What the callback returns decides the whole write: success keeps both merges, an error undoes
  // them together.
  auto written = st::replication_write(*replica.container, *replica.journal, [&](auto& conn) {
    for (const auto* made : {&first, &second}) {
      auto applied = apply(conn, *made, replica.identity.space);
      if (!applied) return vp::DbResult<void>(std::unexpected(applied.error()));
      // False would mean stored but not merged, which is no error, so it is checked separately.
      EXPECT_TRUE(*applied);
    }
    return vp::DbResult<void>();
  });
  ASSERT_EQ(key(written), "ok");
  // Step 9 is reached once for the whole replication write, not once for each of the two
  // transactions.
  EXPECT_EQ(nines, 1);
  EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks"), (std::vector<std::string>{"two"}));
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions WHERE local=1"), "0");
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_dirty"), "0");
  // Merging moves the clock to the remote lamport 2 but leaves the replica's own sequence at 1,
  // since it has written nothing itself.
  EXPECT_EQ(replica.first("SELECT next_sequence,clock FROM _vesk_sync_config"), "1|2");
  EXPECT_EQ(replica.first("SELECT mode FROM _vesk_sync_guard"), "0");
  // The container reread the table the merge projected into.
  EXPECT_EQ(replica.bookmarks_in_memory(), (std::vector<std::string>{}));
  // Asking for the row by its id loads it from the database, after which the cache shows the
  // merged title.
  ASSERT_TRUE(vp::try_get<vs::Bookmark>(*replica.container, id));
  EXPECT_EQ(replica.bookmarks_in_memory(), (std::vector<std::string>{id + "=two"}));
  // The next local write names the remote actor in its context.
  replica.put(vs::wire::new_id(), "u", "mine");
  ASSERT_EQ(key(replica.save()), "ok");
  const auto mine = replica.transaction(1);
  // One more than the clock of 2 taken over from the remote transactions, so this write sorts
  // after what the replica had already seen.
  EXPECT_EQ(mine.lamport, 3u);
  // The remote actor stands at its latest applied sequence, 2. The replica's own actor is absent
  // because this is its first transaction.
  EXPECT_EQ(mine.context, (std::map<std::string, std::uint64_t>{{remote.identity.actor, 2}}));

  // A failing replication write rolls back all of its merges.
  const auto third = remote.next({value_change(id, "u", "three")}, {{remote.identity.actor, 2}});
  // The third transaction is stored and merged before the callback fails, so there is real work to
  // undo.
  written = st::replication_write(*replica.container, *replica.journal, [&](auto& conn) {
    if (auto applied = apply(conn, third, replica.identity.space); !applied) {
      return vp::DbResult<void>(std::unexpected(applied.error()));
    }
    return vp::DbResult<void>(std::unexpected(st::error("stop")));
  });
  EXPECT_EQ(key(written), "stop");
  EXPECT_EQ(replica.sql("SELECT title FROM sync_bookmarks WHERE id=?", {vp::Value::text(id)}),
            (std::vector<std::string>{"two"}));
  // Two remote transactions and one local one remain; the row reserved for the third was rolled
  // back along with its merge.
  EXPECT_EQ(replica.first("SELECT count(*) FROM _vesk_sync_transactions"), "3");
}

}  // namespace
