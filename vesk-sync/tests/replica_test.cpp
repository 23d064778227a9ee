// Replicas exchanging journal files through the memory store: convergence under seeded
// failures, the run guard, the store of the first run, forks, the member limit and a retired
// epoch.
#include "replica_support.hpp"

#include <vesk_sync/memory_store.hpp>

namespace replica_test {
namespace {

using vs::ErrorKind;

const std::string A = object(0);
const std::string B = object(1);
const std::string C = object(2);
// Z appears only in expect_quarantined, so the write tried there touches no object that the fork
// tests wrote before it.
const std::string Z = object(25);

// Each seed is a schedule of its own; VESK_SYNC_SEED repeats one given seed.
class SeededSchedule : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SeededSchedule, ReplicasConverge) {
  const std::uint64_t seed = seed_from_environment(GetParam());
  SCOPED_TRACE(fmt::format("seed {} (VESK_SYNC_SEED={} repeats it)", seed, seed));
  store::MemoryStore memory;
  // Odd seeds run with four replicas and even ones with three: seed 1 gives 3 + 1, seed 12 gives 3
  // + 0.
  Cluster cluster(memory, 3 + seed % 2, seed);
  cluster.schedule(48);
  cluster.expect_converged();
  // Replicas that all stayed empty would also agree with each other, so the model must hold at
  // least one object for the convergence check to mean anything.
  EXPECT_FALSE(cluster.model.objects.empty());
  if (HasFailure()) {
    std::fprintf(stderr, "failing seed: %llu\n", static_cast<unsigned long long>(seed));
  }
}

// The end of the range is exclusive, so the seeds are 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededSchedule, ::testing::Range<std::uint64_t>(1, 13));

TEST(ReplicaExchange, ASecondRunWhileOneIsInProgressIsBusy) {
  store::MemoryStore memory;
  Cluster cluster(memory, 2, 7);
  cluster.nodes[0]->on([&](Replica&, vs::Replica& replica) {
    std::optional<vs::Result<void>> nested;
    bool running_inside = false;
    // Starts a second run from inside the first one's list call. `nested` is assigned only after
    // the inner run has returned, so the check stops later list calls of the outer run but not one
    // made by the inner run; that one has to be refused before it lists.
    cluster.faulty.before = [&](std::string_view operation) {
      if (operation != "list" || nested) return;
      running_inside = replica.running();
      nested = drive(replica.run(cluster.faulty));
    };
    EXPECT_FALSE(replica.running());
    // The outer run still succeeds: refusing the nested run must not disturb the one in progress.
    EXPECT_TRUE(drive(replica.run(cluster.faulty)));
    // Proves that the hook fired at all; without this the dereference below could read an empty
    // optional.
    ASSERT_TRUE(nested);
    ASSERT_FALSE(*nested);
    EXPECT_EQ(nested->error().display(), "sync.busy");
    EXPECT_TRUE(running_inside);
    // The guard of the first run is gone: the next run goes ahead.
    EXPECT_FALSE(replica.running());
    // The hook captures `nested` and `running_inside` by reference, and both end with this lambda
    // while `cluster` lives on.
    cluster.faulty.before = nullptr;
    EXPECT_TRUE(drive(replica.run(cluster.faulty)));
  });

  // The guard by itself, on a flag of its own. Acquiring sets the flag, and a second acquire gives
  // nothing while it is set.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    auto guard = vs::RunGuard::acquire(flag);
    ASSERT_TRUE(guard);
    EXPECT_FALSE(vs::RunGuard::acquire(flag));
    auto moved = std::move(*guard);
    // Destroys the moved-from guard. The flag must stay set, because `moved` now owns it and
    // clears it at the end of the block.
    guard.reset();
    EXPECT_TRUE(flag->load());
  }
  EXPECT_FALSE(flag->load());
}

TEST(ReplicaExchange, TheFirstStoreIsKept) {
  store::MemoryStore first;
  store::MemoryStore second;
  Cluster cluster(first, 1, 3);
  Node& node = *cluster.nodes[0];
  EXPECT_EQ(node.first("SELECT endpoint FROM _vesk_sync_config"), "NULL");
  EXPECT_TRUE(cluster.write(0, value_change(A, "u", "t")));
  EXPECT_TRUE(cluster.run(0));
  EXPECT_EQ(node.first("SELECT endpoint FROM _vesk_sync_config"), first.endpoint());
  // The endpoint was recorded by the first run, so a run against another store is refused, and
  // refused before anything is written: the folder in `second` stays empty.
  auto other = node.run(second);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), "sync.endpoint_changed");
  EXPECT_TRUE(second.objects(cluster.folder()).empty());
  // The folder holds the member file and the transaction under their documented names.
  const auto objects = first.objects(cluster.folder());
  // One write by one replica makes exactly two objects. The checks below rely on the map's name
  // order, which puts the member file first and the transaction after it.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects.begin()->first, "member-" + node.identity().actor + ".json");
  const auto tx = vs::wire::parse_filename(std::next(objects.begin())->first);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->hash, vs::wire::digest(std::next(objects.begin())->second));
  EXPECT_EQ(node.first("SELECT published FROM _vesk_sync_members WHERE actor=?",
                       {vp::Value::text(node.identity().actor)}),
            "1");
}

// Uses EXPECT because the ASSERT macros need a function returning void; a failed encoding is
// recorded and gives empty bytes.
vs::Bytes member_bytes(const vs::identity::Identity& identity) {
  auto bytes = vs::identity::encode(identity);
  EXPECT_TRUE(bytes);
  return bytes.value_or(vs::Bytes{});
}

// Writes to the memory store directly, without a run of any replica. The folder is ensured first
// because a put into a missing one fails with not_found. A failed ASSERT leaves only this helper,
// not the calling test.
void put(store::MemoryStore& memory, const store::FolderPath& folder, const std::string& name,
         vs::Bytes bytes) {
  ASSERT_TRUE(drive(memory.ensure_directory(folder)));
  ASSERT_TRUE(drive(memory.put(folder, name, std::move(bytes))));
}

// Checks that a fork closes both ways on: a new local write cannot be staged, and a further run
// reports the fork again instead of continuing.
void expect_quarantined(Cluster& cluster, std::size_t i) {
  auto staged = cluster.nodes[i]->stage(value_change(Z, "u", "later"));
  ASSERT_FALSE(staged);
  EXPECT_TRUE(staged.error().message.starts_with("sync.fork_quarantined"))
      << staged.error().message;
  auto again = cluster.run(i);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "sync.fork");
}

TEST(ReplicaExchange, AForgedPreviousIsAForkKeptAside) {
  store::MemoryStore memory;
  Cluster cluster(memory, 1, 5);
  Remote remote(member_of(cluster.space()));
  put(memory, cluster.folder(), "member-" + remote.identity.actor + ".json",
      member_bytes(remote.identity));
  const auto first = remote.next({value_change(A, "u1", "one")});
  // Replaces the link to the first transaction with the digest of unrelated bytes, so the
  // transaction with sequence 2 no longer follows the one with sequence 1.
  remote.previous = vs::wire::digest(vs::Bytes{1, 2, 3});
  const auto forged = remote.next({value_change(A, "u2", "two")}, {{remote.identity.actor, 1}});
  put(memory, cluster.folder(), first.transaction.filename(first.hash), first.bytes);
  put(memory, cluster.folder(), forged.transaction.filename(forged.hash), forged.bytes);

  auto ran = cluster.run(0);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "sync.fork");
  Node& db = *cluster.nodes[0];
  // The chain up to the fork stays applied; the forged transaction is kept aside.
  EXPECT_EQ(db.sql("SELECT id,title FROM sync_bookmarks"), std::vector<std::string>{A + "|one"});
  EXPECT_EQ(db.sql("SELECT hash,sequence FROM _vesk_sync_forks"),
            std::vector<std::string>{forged.hash + "|2"});
  // The mark is kept in the database, not just in the result of the run that found the fork.
  EXPECT_EQ(db.first("SELECT poisoned FROM _vesk_sync_config"), "1");
  expect_quarantined(cluster, 0);
}

TEST(ReplicaExchange, OneIdentityInTwoDatabasesIsAFork) {
  store::MemoryStore memory;
  Cluster cluster(memory, 2, 11);
  // A copy of replica 0's identity in a database of its own.
  Node& twin = cluster.add(cluster.nodes[0]->identity());
  ASSERT_TRUE(twin.installed());
  EXPECT_TRUE(cluster.write(0, value_change(A, "u", "from the first")));
  // The cluster starts with nodes 0 and 1, so the twin is node 2. Both writes become sequence 1 of
  // the same actor with different contents.
  EXPECT_TRUE(cluster.write(2, value_change(B, "u", "from the twin")));
  // Succeeds because the twin has not published yet and the folder shows no conflict.
  EXPECT_TRUE(cluster.run(0));
  // The twin goes first. Its run fails, yet its transaction must reach the folder: replica 0,
  // whose run succeeded a moment ago, can learn of the fork only from there, and so can replica 1.
  for (std::size_t i : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(i);
    auto ran = cluster.run(i);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().display(), "sync.fork");
    expect_quarantined(cluster, i);
  }
  // The third replica saw both first transactions of the actor and keeps both.
  Node& third = *cluster.nodes[1];
  EXPECT_EQ(third.sql("SELECT sequence FROM _vesk_sync_forks"),
            (std::vector<std::string>{"1", "1"}));
  // Neither object is applied, since the two transactions dispute the very start of the actor's
  // chain.
  EXPECT_EQ(third.sql("SELECT id FROM sync_bookmarks"), std::vector<std::string>{});
}

TEST(ReplicaExchange, AThirtyThirdActorIsRefusedAndLocalWritesGoOn) {
  store::MemoryStore memory;
  Cluster cluster(memory, 1, 13);
  std::vector<vs::identity::Identity> others;
  // With the replica itself these make 33 actors for 32 places.
  for (int i = 0; i < 32; ++i) others.push_back(member_of(cluster.space()));
  // The test counts on members being admitted in actor order, so that the last of the sorted list
  // is the one left out.
  std::sort(others.begin(), others.end(),
            [](const auto& a, const auto& b) { return a.actor < b.actor; });
  for (const auto& other : others) {
    put(memory, cluster.folder(), "member-" + other.actor + ".json", member_bytes(other));
  }
  Remote first(others.front());
  Remote last(others.back());
  const auto accepted = first.next({value_change(A, "u", "member")});
  const auto refused = last.next({value_change(B, "u", "outsider")});
  put(memory, cluster.folder(), accepted.transaction.filename(accepted.hash), accepted.bytes);
  put(memory, cluster.folder(), refused.transaction.filename(refused.hash), refused.bytes);

  auto ran = cluster.run(0);
  ASSERT_FALSE(ran);
  // The error reports the refused objects but does not undo the rest: the accepted member's row is
  // applied below.
  EXPECT_EQ(ran.error().display(), "sync.remote_objects_rejected");
  Node& db = *cluster.nodes[0];
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_members"), "32");
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_members WHERE actor=?",
                     {vp::Value::text(others.back().actor)}),
            "0");
  EXPECT_EQ(db.sql("SELECT id,title FROM sync_bookmarks"), std::vector<std::string>{A + "|member"});
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_transactions WHERE actor=?",
                     {vp::Value::text(others.back().actor)}),
            "0");

  EXPECT_TRUE(cluster.write(0, value_change(C, "u", "mine")));
  ran = cluster.run(0);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "sync.remote_objects_rejected");
  // The run fails again because the refused files are still in the folder, but the local
  // transaction must have been published all the same.
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_transactions WHERE local=1 AND published=0"),
            "0");
  // 32 member files of the others, the replica's own, and three transactions: accepted, refused
  // and local. Refused files are not deleted from the store.
  EXPECT_EQ(memory.objects(cluster.folder()).size(), 32u + 1u + 3u);
}

TEST(ReplicaExchange, MisnamedAndForeignFilesAreNeverStored) {
  store::MemoryStore memory;
  Cluster cluster(memory, 1, 17);
  Remote remote(member_of(cluster.space()));
  put(memory, cluster.folder(), "member-" + remote.identity.actor + ".json",
      member_bytes(remote.identity));
  const auto made = remote.next({value_change(A, "u", "t")});
  // A member of another space, under its own name and with a transaction.
  const auto stranger = fresh_identity();
  put(memory, cluster.folder(), "member-" + stranger.actor + ".json", member_bytes(stranger));
  // A member file naming another actor than its own.
  const auto impostor = member_of(cluster.space());
  put(memory, cluster.folder(), "member-" + impostor.actor + ".json",
      member_bytes(remote.identity));
  Remote outsider(stranger);
  const auto foreign = outsider.next({value_change(A, "u", "foreign")});
  put(memory, cluster.folder(), foreign.transaction.filename(foreign.hash), foreign.bytes);
  // The transaction under another sequence, and its truncated bytes under its own name.
  put(memory, cluster.folder(), vs::wire::record_name(remote.identity.actor, 2, made.hash),
      made.bytes);
  // One byte less changes the digest, so the contents no longer match the hash in the file name.
  vs::Bytes truncated(made.bytes.begin(), made.bytes.end() - 1);
  put(memory, cluster.folder(), made.transaction.filename(made.hash), truncated);

  auto ran = cluster.run(0);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "sync.remote_objects_rejected");
  Node& db = *cluster.nodes[0];
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_transactions"), "0");
  // The right bytes stored next reuse the name of the truncated file, so a rejected name must not
  // be remembered as loaded.
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_loaded"), "0");
  // The replica and `remote`; neither the stranger nor the impostor is added.
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_members"), "2");

  // The right bytes under the right name are taken in; a replay changes nothing.
  put(memory, cluster.folder(), made.transaction.filename(made.hash), made.bytes);
  ran = cluster.run(0);
  // The result is tested first because error() may only be called on a failed one. The run still
  // fails, since the other bad files remain.
  EXPECT_EQ(ran ? "" : ran.error().display(), "sync.remote_objects_rejected");
  EXPECT_EQ(db.sql("SELECT id,title FROM sync_bookmarks"), std::vector<std::string>{A + "|t"});
  const auto before = db.sql("SELECT * FROM _vesk_sync_loaded");
  ran = cluster.run(0);
  EXPECT_EQ(db.sql("SELECT * FROM _vesk_sync_loaded"), before);
  EXPECT_EQ(db.first("SELECT count(*) FROM _vesk_sync_transactions"), "0");
}

TEST(ReplicaExchange, ARetiredEpochEndsTheRun) {
  store::MemoryStore memory;
  Cluster cluster(memory, 1, 19);
  // The handoff row alone has to end the run: its hash is just 'h' and its manifest a single zero
  // byte.
  cluster.nodes[0]->sql("INSERT INTO _vesk_sync_handoff(id,hash,manifest) VALUES(1,'h',x'00')");
  auto ran = cluster.run(0);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "sync.epoch_retired");
}

}  // namespace
}  // namespace replica_test
