// One synchronisation of the configured servers as a main-thread task: the simulated WebDAV
// server of the WebDAV tests on the process's HTTP session, two collections on it standing for
// two servers, app passwords typed or read from an in-memory keychain, and the status texts.
#include "../accounts/accounts_support.hpp"

#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace veskapp::accounts {
namespace {

using namespace veskapp::accounts::testing;

using Synchronise = DavScreen;

// Both refusals are checked the same way: with no server configured and with a run already marked
// as active, sync() returns without touching the unsynced flag or the status text. The requests
// are counted only after flush(), so work that was merely queued would be noticed too.
TEST_F(Synchronise, NothingStartsWithoutServersOrWhileOneRuns) {
  made(model::Kind::task, "local");
  ASSERT_TRUE(scene().unsynced.get_untracked());
  // A text no run would produce, so finding it unchanged later proves that sync() returned before
  // reporting anything.
  scene().sync_status.set("earlier");
  sync(scene());
  EXPECT_FALSE(scene().syncing.get_untracked());
  EXPECT_TRUE(scene().unsynced.get_untracked()) << "the flag stays for a later server";
  EXPECT_EQ(scene().sync_status.get_untracked(), "earlier");

  add_server(kFirst, "ann", "pw");
  // Raised by hand to stand for a run in progress. No real run will lower it again, so the test
  // has to do so at its end.
  scene().syncing.set(true);
  sync(scene());
  EXPECT_TRUE(scene().unsynced.get_untracked());
  EXPECT_EQ(scene().sync_status.get_untracked(), "earlier");
  flush();
  EXPECT_TRUE(dav_.calls().empty());
  scene().syncing.set(false);
}

TEST_F(Synchronise, ATypedPasswordSkipsTheKeychainAndTheRunEndsSynced) {
  const std::string id = made(model::Kind::task, "local");
  add_server(kFirst, "ann", "typed pw");
  // Taken after the server is set up, so the later comparison counts only what the run itself asks
  // of the keychain.
  const std::size_t keychain_calls = keychain_->calls();
  // Holding before sync() makes the middle of the run observable: syncing is up, the status says
  // so, and the unsynced flag is already down. The flag is therefore lowered at the start of a
  // run, not at its end.
  hold();
  sync(scene());
  EXPECT_TRUE(scene().syncing.get_untracked());
  EXPECT_FALSE(scene().unsynced.get_untracked());
  EXPECT_EQ(status(), res::str::syncing().format());
  resume();
  settle();
  EXPECT_EQ(status(), res::str::synced().format());
  EXPECT_EQ(keychain_->calls(), keychain_calls) << "the keychain was not asked";
  EXPECT_TRUE(dav_.content(file_in("dav", id)).has_value());
  for (const Call& call : dav_.calls()) {
    EXPECT_EQ(call.header("authorization"), basic("ann", "typed pw")) << call.method;
  }
  // An edit made after the run raises the flag again; the next run is quiet.
  edit(id, "title", "changed");
  EXPECT_TRUE(scene().unsynced.get_untracked());
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
}

TEST_F(Synchronise, WithoutATypedPasswordTheKeychainsIsUsedAndItemsReachTheScene) {
  // Another device put an item on the server.
  model::Document remote = model::Document::make(std::string(32, 'a'), model::Kind::note);
  // A falsy result is the successful one here, hence ASSERT_FALSE on a call that must work.
  ASSERT_FALSE(remote.set(std::string(32, 'b'), "title", "from elsewhere"));
  dav_.make_collection("/dav/tarnwick-v1/");
  dav_.make_collection("/dav/tarnwick-v1/a/");
  dav_.put_file(file_in("dav", remote.id), *remote.encode());

  // No third argument means no typed password, which leaves the keychain entry kept below as the
  // only source.
  add_server(kFirst, "ann");
  keep_in_keychain(kFirst, "ann", "kept pw");
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  for (const Call& call : dav_.calls()) {
    EXPECT_EQ(call.header("authorization"), basic("ann", "kept pw")) << call.method;
  }
  const auto shown = scene().items.get_untracked();
  ASSERT_TRUE(shown.contains(remote.id)) << "the imported item reached the scene";
  EXPECT_EQ(shown.at(remote.id)->get("title"), "from elsewhere");
}

TEST_F(Synchronise, AGuardedPasswordIsAskedForWithTheCredentialReason) {
  std::mutex mutex;
  std::vector<std::string> reasons;
  vesk_platform_keychain::Verdict verdict = vesk_platform_keychain::Verdict::Present;
  // The prompter holds references to the three locals above. The mutex covers the list and the
  // verdict alike, so the test can read one and change the other whichever thread the prompter is
  // called on.
  keychain_->set_prompter([&](std::string_view reason) {
    std::lock_guard lock(mutex);
    reasons.emplace_back(reason);
    return verdict;
  });
  made(model::Kind::task, "local");
  add_server(kFirst, "ann");
  // UserPresence is what brings the prompter into play when the run reads this entry.
  ASSERT_TRUE(vesk_part_keychain::set(key(kFirst, "ann"), Secret::from("guarded pw"),
                                      vesk_part_keychain::Protection::UserPresence)
                  .has_value());
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  {
    std::lock_guard lock(mutex);
    // Comparing with a list of one element also checks that the whole run prompted once, not once
    // per request.
    EXPECT_EQ(reasons, std::vector<std::string>{res::str::credential_reason().format()});
    verdict = vesk_platform_keychain::Verdict::Dismissed;
  }
  // A dismissed prompt leaves no usable password.
  run_sync();
  EXPECT_EQ(status(), problem(kFirst, sync::Failure::credentials));
}

TEST_F(Synchronise, AMissingPasswordSkipsOnlyItsServerAndIsShownWithItsUrl) {
  const std::string id = made(model::Kind::task, "local");
  add_server(kFirst, "ann");
  add_server(kSecond, "bob", "pw");
  run_sync();
  EXPECT_EQ(status(), problem(kFirst, sync::Failure::credentials));
  // The collection was not even created, so the server without a password was passed over before
  // anything on it changed.
  EXPECT_FALSE(dav_.exists("/dav/tarnwick-v1/"));
  EXPECT_TRUE(dav_.content(file_in("other", id)).has_value()) << "the other server synced";

  // A stored secret that is not text is no usable password either.
  const std::uint8_t bad[] = {0xff, 0xfe};
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so the entry is found but cannot become a
  // password. The outcome must equal that of a missing entry.
  ASSERT_TRUE(vesk_part_keychain::set(key(kFirst, "ann"), Secret::from_bytes(bad),
                                      vesk_part_keychain::Protection::WhenUnlocked)
                  .has_value());
  run_sync();
  EXPECT_EQ(status(), problem(kFirst, sync::Failure::credentials));
}

// In the first pass the first server has nothing to give and the item arrives from the second, too
// late for the first. Only another pass over the servers can upload it there, and this must happen
// within a single run.
TEST_F(Synchronise, ASecondPassCarriesWhatOnlyTheSecondServerHeldToTheFirst) {
  // The second server holds an item this device and the first server lack.
  model::Document remote = model::Document::make(std::string(32, 'c'), model::Kind::task);
  ASSERT_FALSE(remote.set(std::string(32, 'd'), "title", "only on the second"));
  dav_.make_collection("/other/tarnwick-v1/");
  dav_.make_collection("/other/tarnwick-v1/c/");
  dav_.put_file(file_in("other", remote.id), *remote.encode());
  add_server(kFirst, "ann", "pw");
  add_server(kSecond, "ann", "pw");
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  // The right side holds the file put there above, so equality cannot come from both files being
  // absent.
  EXPECT_EQ(dav_.content(file_in("dav", remote.id)), dav_.content(file_in("other", remote.id)))
      << "the first server got the item in the same synchronisation";
  // Both receipts were written: a later run only lists (17 at most per server and pass).
  const std::size_t before = dav_.calls().size();
  run_sync();
  // Starting at the old count leaves out the first run. A GET or PUT among the rest would mean
  // that an item was transferred although nothing had changed.
  for (std::size_t n = before; n < dav_.calls().size(); ++n) {
    EXPECT_EQ(dav_.calls()[n].method, "PROPFIND") << dav_.calls()[n].url;
  }
}

TEST_F(Synchronise, OnlyTheLastFailureIsShownAndTheOthersStillSync) {
  const std::string id = made(model::Kind::task, "local");
  add_server(kFirst, "ann", "pw");
  add_server(kSecond, "ann", "pw");
  // The first server is full; the second refuses access.
  dav_.script = [](const Call& call) -> Scripted {
    // Only uploads fail on the first server, so listing and reading there still work. Returning
    // nullopt leaves the answer to the simulated server.
    if (call.method == "PUT" && call.url.starts_with(kFirst)) return Reply::with_status(507);
    if (call.url.starts_with(kSecond)) return Reply::with_status(401);
    return std::nullopt;
  };
  run_sync();
  // The quota failure of the first server came earlier and is replaced by the refusal of the
  // second.
  EXPECT_EQ(status(), problem(kSecond, sync::Failure::access));

  dav_.script = [](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.starts_with(kFirst)) return Reply::with_status(507);
    return std::nullopt;
  };
  run_sync();
  // The second server now succeeds after the first has failed, and the failure still shows: a
  // later success does not hide it.
  EXPECT_EQ(status(), problem(kFirst, sync::Failure::quota)) << "failed in both passes";
  EXPECT_TRUE(dav_.content(file_in("other", id)).has_value());

  dav_.script = nullptr;
  run_sync();
  EXPECT_EQ(status(), res::str::synced().format());
  // The item the first server rejected twice is uploaded now, so a failed upload was not recorded
  // as done.
  EXPECT_EQ(dav_.content(file_in("dav", id)), dav_.content(file_in("other", id)));
}

// The address is rejected before any request is made, so the password is not sent over plain HTTP.
TEST_F(Synchronise, AStoredAddressThatIsNotHttpsIsAServerProblem) {
  add_server("http://dav.test/dav/", "ann", "pw");
  run_sync();
  EXPECT_EQ(status(), problem("http://dav.test/dav/", sync::Failure::server));
  EXPECT_TRUE(dav_.calls().empty());
}

// A typed password is stored under the pair of URL and user. One entry and three lookups show that
// both halves must match, and that a miss gives nullopt and not an empty secret.
TEST(AccountsPassword, OnlyTheTypedPasswordOfThatUrlAndUserIsGiven) {
  vesk_reactive::testing::on_fresh_thread([] {
    const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    scope.enter([&] {
      auto database = database::Database::open(vesk_persistence::Sqlite{});
      ASSERT_TRUE(database.has_value());
      auto scene = scene::Scene::open(std::move(*database));
      ASSERT_TRUE(scene.has_value());
      scene->passwords.update([](scene::Passwords& passwords) {
        passwords[{std::string(kFirst), "ann"}] = Secret::from("pw");
      });
      EXPECT_EQ(password(*scene, kFirst, "ann"), Secret::from("pw"));
      EXPECT_EQ(password(*scene, kFirst, "bob"), std::nullopt);
      EXPECT_EQ(password(*scene, kSecond, "ann"), std::nullopt);
    });
    // A failed ASSERT above leaves only the inner lambda, so the scope is disposed in that case
    // too. The scene is local to that lambda and is gone by then.
    scope.dispose();
  });
}

}  // namespace
}  // namespace veskapp::accounts
