// A synchronisation that fills the disk of the planner's folder: the planner file on a small
// file system of its own (a tmpfs, mounted in a private user and mount namespace that
// `unshare -rm` gives a child run of this binary), a download of 400 items from the simulated
// WebDAV server that runs out of room, and the synchronisation that starts by itself within
// seconds of room coming back (on the main loop's clock, looked at every 100 ms).
#include "../accounts/accounts_support.hpp"
#include "../database/database_support.hpp"

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <fmt/format.h>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veskapp::accounts {
namespace {

using namespace veskapp::accounts::testing;
namespace fs = std::filesystem;

// The folder the child mounts its small file system on, which the parent names.
constexpr const char* kFullDiskFolder = "VESKAPP_FULL_DISK_FOLDER";
constexpr int kRemoteItems = 400;

std::uint64_t room_in(const fs::path& folder) {
  struct statvfs status {};
  if (::statvfs(folder.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

// Runs the program given and gives its exit status (-1 when it did not end normally).
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& each : argv) args.push_back(const_cast<char*>(each.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& each : env) envp.push_back(const_cast<char*>(each.c_str()));
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class FullDiskChild : public DavScreen {
 protected:
  // Runs the main thread's jobs that are due (without moving the main loop's clock) until no
  // synchronisation runs; the simulated server answers in real time.
  void finish_sync() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (scene().syncing.get_untracked() && std::chrono::steady_clock::now() < deadline) {
      vesk_reactive::flush_sync();
      if (queue_.run_ready() == 0) std::this_thread::sleep_for(1ms);
      vesk_reactive::flush_sync();
    }
    ASSERT_FALSE(scene().syncing.get_untracked()) << "the synchronisation hangs";
  }
  // Moves the main loop's clock on in steps of 100 ms, up to `limit`, until a synchronisation
  // runs; gives the time it took, or none.
  std::optional<std::chrono::milliseconds> until_a_sync_starts(std::chrono::milliseconds limit) {
    for (std::chrono::milliseconds waited{0}; waited <= limit; waited += 100ms) {
      if (scene().syncing.get_untracked()) return waited;
      queue_.advance_ms(100);
      vesk_reactive::flush_sync();
    }
    return std::nullopt;
  }
};

// Run only as the child of the test below, inside a namespace of its own.
TEST_F(FullDiskChild, TheSyncResumesWithinSecondsOfRoomComingBack) {
  const char* named = std::getenv(kFullDiskFolder);
  VESK_CHILD_TEST(named != nullptr);
  const fs::path disk = fs::path(named) / "disk";
  fs::create_directories(disk);
  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m"), 0)
      << std::strerror(errno);

  // The planner on that file system.
  auto opened =
      database::Database::open(database::testing::file_options(disk / "tarnwick-v1.sqlite"));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto made = scope_.enter([&] { return scene::Scene::open(std::move(*opened)); });
  ASSERT_TRUE(made.has_value());
  scene_.emplace(std::move(*made));

  // Another device's items on the server.
  dav_.make_collection("/dav/tarnwick-v1/");
  for (char shard : std::string("0123456789abcdef")) {
    dav_.make_collection(fmt::format("/dav/tarnwick-v1/{}/", shard));
  }
  for (int n = 0; n < kRemoteItems; ++n) {
    model::Document remote = model::Document::make(
        fmt::format("{}{:031x}", "0123456789abcdef"[n % 16], n), model::Kind::task);
    ASSERT_FALSE(remote.set(std::string(32, 'e'), "title",
                            fmt::format("item {} {}", n, std::string(200, 'x'))));
    dav_.put_file(file_in("dav", remote.id), *remote.encode());
  }
  add_server(kFirst, "ann", "pw");

  // The disk is all but full.
  const fs::path filler = disk / "filler";
  {
    const std::uint64_t leave = 32 * 1024;
    const std::uint64_t room = room_in(disk);
    ASSERT_GT(room, leave);
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, '\0');
    for (std::uint64_t written = 0; written + block.size() <= room - leave;
         written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  sync(scene());
  finish_sync();
  EXPECT_EQ(status(), problem(kFirst, sync::Failure::storage));
  auto stored = scene().database->load();
  ASSERT_TRUE(stored.has_value());
  EXPECT_LT(stored->size(), static_cast<std::size_t>(kRemoteItems)) << "the disk was full";

  // While the disk stays full, nothing starts again.
  const std::size_t requests = dav_.calls().size();
  EXPECT_EQ(until_a_sync_starts(10s), std::nullopt);
  EXPECT_EQ(dav_.calls().size(), requests);

  // Room comes back: the synchronisation starts again by itself within seconds and gets it all.
  fs::remove(filler);
  const auto resumed = until_a_sync_starts(5s);
  ASSERT_TRUE(resumed.has_value()) << "no synchronisation within 5 s of room coming back";
  std::cout << fmt::format("the synchronisation resumed {:.1f} s after room came back\n",
                           std::chrono::duration<double>(*resumed).count());
  finish_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  stored = scene().database->load();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), static_cast<std::size_t>(kRemoteItems));
}

// Runs the test above as a child in a user and mount namespace of its own (where it may mount a
// small file system), when the system lets this user make one.
TEST(FullDisk, ASyncThatFillsTheDiskResumesOnceThereIsRoom) {
  std::vector<std::string> env;
  for (char** each = environ; *each != nullptr; ++each) env.emplace_back(*each);
  VESK_NEEDS_INSTALLED(run_to_end({"unshare", "-rm", "true"}, env) == 0)
      << "this system gives no user and mount namespace (unshare -rm)";
  database::testing::TempDir folder;
  env.push_back(fmt::format("{}={}", kFullDiskFolder, (folder / "mount").string()));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(run_to_end({"unshare", "-rm", self,
                        "--gtest_filter=FullDiskChild.TheSyncResumesWithinSecondsOfRoomComingBack"},
                       env),
            0)
      << "the child failed (its output is above)";
}

}  // namespace
}  // namespace veskapp::accounts
