// A whole hand-off: replicas converged through the memory store are frozen with one token, each
// cuts the settled epoch, and the package assembled from the cut and their receipts verifies and
// gives the destination the same bookmarks.
#include "handoff_support.hpp"
#include "replica_support.hpp"

#include <vesk_sync/lifecycle.hpp>
#include <vesk_sync/memory_store.hpp>

namespace replica_test {
namespace {

namespace lc = vesk_sync::lifecycle;
using handoff_test::must;

TEST(HandOff, ConvergedReplicasCutAlikeAndTheirPackageCarriesTheBookmarks) {
  store::MemoryStore memory;
  Cluster cluster(memory, 3, 61);
  ASSERT_TRUE(cluster.write(0, value_change(object(0), "https://a.example", "a")));
  ASSERT_TRUE(cluster.write(1, value_change(object(1), "https://b.example", "b")));
  ASSERT_TRUE(cluster.write(2, value_change(object(2), "https://c.example", "c")));
  cluster.quiet(false);
  ASSERT_TRUE(cluster.write(1, value_change(object(0), "https://a.example", "a again")));
  ASSERT_TRUE(cluster.write(2, deletion(object(1))));
  cluster.quiet(false);
  cluster.expect_converged();

  // Frozen with one token; the profile row names the space's profile.
  const std::string fence = vs::wire::new_id();
  std::vector<std::pair<lc::Cut, std::vector<vs::Change>>> cuts;
  std::vector<vs::identity::Identity> members;
  for (Node* node : cluster.all()) {
    members.push_back(node->identity());
    node->on([&](Replica& db, vs::Replica&) {
      auto conn = db.container->conn();
      ASSERT_TRUE(conn->execute("INSERT INTO _vesk_sync_profile VALUES(1,?)",
                                {vp::Value::text(cluster.space().profile)}));
      ASSERT_TRUE(
          conn->execute("INSERT INTO _vesk_sync_fence VALUES(1,?)", {vp::Value::text(fence)}));
      auto made = lc::cut(*conn);
      ASSERT_TRUE(made) << made.error().message;
      cuts.push_back(std::move(*made));
    });
    // A frozen replica records no local change.
    auto refused = node->stage(value_change(object(9), "https://z.example", "z"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "sync.epoch_frozen");
  }
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[1], cuts[0]);
  EXPECT_EQ(cuts[2], cuts[0]);
  const auto& [cut, changes] = cuts[0];
  EXPECT_EQ(cut.fence, fence);
  EXPECT_EQ(cut.frontier.size(), 3u);
  EXPECT_EQ(changes, (std::vector<vs::Change>{
                         value_change(object(0), "https://a.example", "a again"),
                         deletion(object(1)),
                         value_change(object(2), "https://c.example", "c"),
                     }));

  // Each member confirms the cut; the package starts a destination space.
  auto handoff = handoff_test::assemble(cluster.space(), cut, changes, members);
  const auto stored = cluster.nodes[0]->on([](Replica& db, vs::Replica&) {
    auto listed = st::members(*db.container->conn());
    EXPECT_TRUE(listed);
    return listed.value_or(std::vector<vs::Bytes>{});
  });
  EXPECT_EQ(handoff.body.members, stored);
  const auto bytes = must(handoff.package.export_bytes());
  const auto package = must(lc::Package::from_bytes(bytes, handoff.pin));
  const auto destination = must(package.destination(handoff.pin));
  const auto state = must(package.baseline(handoff.pin, destination));

  std::vector<std::string> bookmarks;
  for (const auto& [id, candidates] : state.objects) {
    ASSERT_EQ(candidates.size(), 1u);
    if (const auto& value = candidates.front().value) {
      bookmarks.push_back(id + "|" + value->url + "|" + value->title);
    }
  }
  EXPECT_EQ(bookmarks, cluster.model.bookmarks());
  EXPECT_EQ(must(lc::Package::verify_backup(bytes, handoff.pin)), handoff.pin.digest);
  EXPECT_EQ(must(package.recover(handoff.pin)).changes, changes);

  // A member that gives no receipt must be retired for the package to verify.
  auto missing = handoff;
  missing.body.receipts.pop_back();
  missing.seal();
  EXPECT_EQ(handoff_test::outcome(missing.package.verify(missing.pin)), "sync.integrity");
  missing.body.retired.push_back(handoff.body.receipts.back().actor);
  missing.seal();
  EXPECT_EQ(handoff_test::outcome(missing.package.verify(missing.pin)), "ok");
}

}  // namespace
}  // namespace replica_test
