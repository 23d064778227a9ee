// Replicas exchanging journal files through lighttpd's WebDAV on loopback: the seeded schedules
// of the memory-store tests, with damaged files edited in the server's folder, and a server
// stopped in the middle of a run.
#include "../../vesk-sync/tests/replica_support.hpp"

#include <vesk_sync_webdav/webdav_store.hpp>

#include <vesk_part_http/session.hpp>
#include <vesk_testing/skips.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>
#include <vesk_webdav/policy.hpp>

#include <fstream>
#include <iostream>

namespace replica_test {
namespace {

namespace lighttpd = vesk_testing::lighttpd;

// The test parameter is the seed of a schedule. Members are destroyed in reverse order, so store_
// goes before session_, from which its client is built.
class ReplicaLighttpd : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  void SetUp() override {
    VESK_NEEDS_INSTALLED(lighttpd::available()) << "lighttpd or openssl is not installed";
    auto folder = lighttpd::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    folder_ = *folder;
    std::filesystem::create_directories(folder_ / "root" / "dav");
    // The options stay in a member so that start() can launch a second server over the same
    // document root with the same configuration.
    options_ = lighttpd::Options{.document_root = folder_ / "root",
                                 .modules = {"mod_webdav"},
                                 .config_lines = {
                                     "webdav.activate = \"enable\"",
                                     "webdav.is-readonly = \"disable\"",
                                 }};
    start();
    auto endpoint = vesk_webdav::endpoint::Endpoint::loopback(server_->url("dav/"));
    ASSERT_TRUE(endpoint.has_value());
    // One attempt per request: a stopped server fails the run at once.
    auto policy = vesk_webdav::policy::Policy::defaults();
    policy.retry.max_attempts = 1;
    store_.emplace(
        vesk_webdav::client::Client::builder(*endpoint).session(session_).policy(policy).build());
  }

  void start() {
    auto server = lighttpd::Server::start(options_, folder_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_.emplace(std::move(*server));
    // The port in use is written back, so a later start() asks for the same one. The endpoint
    // inside store_ was built from the first server's URL and would otherwise point nowhere after
    // a restart.
    options_.port = server_->port();
  }

  void TearDown() override {
    // The log is read before the folder is deleted. When a test has stopped the server itself,
    // server_ is empty and no log is printed.
    if (HasFailure() && server_) {
      std::ifstream log(server_->error_log());
      std::cerr << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
    }
    server_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Damage goes straight into the server's folder, behind the store's back.
  void edit_files_directly(Cluster& cluster) {
    const std::filesystem::path where = folder_ / "root" / "dav" / cluster.space().id;
    // No bytes means the file is deleted; otherwise its whole content is replaced. The path is
    // captured by value because the callback outlives this function.
    cluster.damage = [where](const std::string& name, std::optional<vs::Bytes> bytes) {
      if (!bytes) {
        std::filesystem::remove(where / name);
        return;
      }
      std::ofstream out(where / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes->data()),
                static_cast<std::streamsize>(bytes->size()));
    };
  }

  std::filesystem::path folder_;
  lighttpd::Options options_;
  vesk_part_http::session::Session session_;
  std::optional<lighttpd::Server> server_;
  std::optional<vesk_sync_webdav::WebDavStore> store_;
};

TEST_P(ReplicaLighttpd, SeededSchedulesConverge) {
  const std::uint64_t seed = seed_from_environment(GetParam());
  SCOPED_TRACE(fmt::format("seed {} (VESK_SYNC_SEED={} repeats it)", seed, seed));
  Cluster cluster(*store_, 3, seed);
  edit_files_directly(cluster);
  cluster.schedule(24);
  cluster.expect_converged();
  // Three replicas that hold nothing would also agree, so the model must show that the schedule
  // produced objects.
  EXPECT_FALSE(cluster.model.objects.empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReplicaLighttpd, ::testing::Values(101, 102));

using ReplicaLighttpdStopped = ReplicaLighttpd;

TEST_P(ReplicaLighttpdStopped, AServerStoppedMidRunFailsTheRunAndTheNextOneResumes) {
  Cluster cluster(*store_, 3, GetParam());
  // All three replicas write to object(0) with different values, "0", "1" and "2", so they
  // conflict there. Each also writes to one object of its own, object(1) to object(3).
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(
        cluster.write(i, value_change(object(0), "https://example.org/", fmt::format("{}", i))));
    ASSERT_TRUE(cluster.write(i, value_change(object(static_cast<int>(i) + 1), "u", "mine")));
  }
  ASSERT_TRUE(cluster.run(0));
  // Stop the server once the second replica has created its member file and one transaction.
  int creates = 0;
  cluster.faulty.before = [&](std::string_view operation) {
    // Creates are counted only for this run, since the callback is installed after replica 0 has
    // finished. The third create finds the server gone.
    if (operation == "create" && ++creates == 3) server_.reset();
  };
  auto ran = cluster.run(1);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().display(), "sync.store");
  cluster.faulty.before = nullptr;
  // Replica 1 made two local writes. One transaction reached the server before the stop, so
  // exactly one is still marked unpublished and is left for the next run.
  EXPECT_EQ(cluster.nodes[1]->first(
                "SELECT count(*) FROM _vesk_sync_transactions WHERE local=1 AND published=0"),
            "1");
  // The files already in the folder survive the stop, so the new server continues from what both
  // runs had stored.
  start();
  cluster.quiet(false);
  cluster.expect_converged();
}

// The alias gives this test a suite name of its own, so it runs with seed 201 and not with the
// seeds of the schedules above.
INSTANTIATE_TEST_SUITE_P(Seeds, ReplicaLighttpdStopped, ::testing::Values(201));

}  // namespace
}  // namespace replica_test
