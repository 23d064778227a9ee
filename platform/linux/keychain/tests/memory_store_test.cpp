// The in-memory item store and the presence check that both stores share.
#include <vesk_platform_keychain/memory_store.hpp>
#include <vesk_platform_keychain/secret_service_store.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace vesk_platform_keychain;

// The span only points into the text, so the text must outlive it; the string literals passed here
// do.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Copies the bytes inside the callback, so the result does not depend on the span afterwards. An
// empty result can also mean that the callback never ran, which is why the status is handed back
// too.
std::string read_text(Store& store, const ItemQuery& item, const ReadOptions& options,
                      Status* status) {
  std::string out;
  *status = store.read(item, options, [&](std::span<const std::uint8_t> data) {
    out.assign(data.begin(), data.end());
  });
  return out;
}

TEST(PresenceCheck, OnlyUserPresenceAsksAndOnlyWhenInteractionIsAllowed) {
  const ReadOptions quiet{false, ""};
  const ReadOptions asking{true, "Unlock the account"};
  std::string asked;
  auto answer = [&](Verdict verdict) {
    // The verdict is captured by value because the prompter outlives the call to answer; asked is
    // shared, so it shows whether a prompter ran and with which reason.
    return PresencePrompter([&asked, verdict](std::string_view reason) {
      asked = std::string(reason);
      return verdict;
    });
  };
  // Neither call has a prompter, yet both pass: the guard is looked at first, whether interaction
  // is allowed or not.
  EXPECT_TRUE(check_presence(Guard::WhenUnlocked, quiet, {}).ok());
  EXPECT_TRUE(check_presence(Guard::Unspecified, asking, {}).ok());
  // The prompter would answer Present, so the refusal comes from the options alone; the string
  // still being empty afterwards proves that it was not called.
  EXPECT_EQ(check_presence(Guard::UserPresence, quiet, answer(Verdict::Present)).code,
            Code::InteractionNotAllowed);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(check_presence(Guard::UserPresence, asking, {}).code, Code::PresenceUnavailable);
  const struct {
    Verdict verdict;
    Code code;
  } cases[] = {{Verdict::Present, Code::Success},
               {Verdict::Dismissed, Code::UserCanceled},
               {Verdict::Failed, Code::AuthFailed},
               {Verdict::Unavailable, Code::PresenceUnavailable}};
  for (const auto& c : cases) {
    EXPECT_EQ(check_presence(Guard::UserPresence, asking, answer(c.verdict)).code, c.code);
  }
  EXPECT_EQ(asked, "Unlock the account");
}

TEST(MemoryStore, ReplacesInPlaceAndAnInjectedFailureChangesNothing) {
  MemoryStore store;
  const ItemQuery item{"svc", "acct", true};
  ASSERT_TRUE(store.put(item, bytes("one"), "svc: acct", Guard::AfterFirstUnlock).ok());
  ASSERT_TRUE(store.put(item, bytes("two"), "svc: acct", Guard::WhenUnlocked).ok());
  EXPECT_EQ(store.item_count(), 1u);
  // Arms a single failure: the next put returns this status and leaves "two" in place, and the
  // calls after it work normally.
  store.fail_next(MemoryStore::Operation::Put, {Code::Other, "disk full"});
  EXPECT_EQ(store.put(item, bytes("three"), "svc: acct", Guard::WhenUnlocked),
            (Status{Code::Other, "disk full"}));
  Status status;
  EXPECT_EQ(read_text(store, item, {}, &status), "two");
  EXPECT_TRUE(status.ok());
  // Label and guard come from the second put: WhenUnlocked replaced AfterFirstUnlock along with
  // the bytes.
  EXPECT_EQ(store.label_and_guard("svc", "acct"),
            std::pair(std::string("svc: acct"), Guard::WhenUnlocked));
  EXPECT_EQ(store.remove(item).code, Code::Success);
  EXPECT_EQ(store.remove(item).code, Code::ItemNotFound);
}

TEST(MemoryStore, LockedStoresAndStoresWithoutGuards) {
  MemoryStore store;
  const ItemQuery item{"svc", "acct", true};
  ASSERT_TRUE(store.put(item, bytes("s"), "l", Guard::WhenUnlocked).ok());
  store.set_locked(true);
  Status status;
  read_text(store, item, {false, ""}, &status);
  EXPECT_EQ(status.code, Code::InteractionNotAllowed);
  EXPECT_EQ(read_text(store, item, {true, "why"}, &status), "s");
  // With the second argument set, a read that may interact ends as canceled, where the same read
  // above returned "s".
  store.set_locked(true, true);
  read_text(store, item, {true, "why"}, &status);
  EXPECT_EQ(status.code, Code::UserCanceled);
  EXPECT_TRUE(store.attributes(item).has_value());  // attributes stay visible

  MemoryStore plain({.keeps_guards = false});
  // The query's third field decides here: true is refused by a store that keeps no guards, false
  // is accepted below.
  EXPECT_EQ(plain.put(item, bytes("s"), "l", Guard::WhenUnlocked).code, Code::MissingEntitlement);
  const ItemQuery unguarded{"svc", "acct", false};
  ASSERT_TRUE(plain.put(unguarded, bytes("s"), "l", Guard::WhenUnlocked).ok());
  // The put named WhenUnlocked, but this store reads back Unspecified.
  EXPECT_EQ(plain.attributes(unguarded)->value().guard, Guard::Unspecified);
  // The refused put counts too: two puts and one attributes call make three.
  EXPECT_EQ(plain.calls(), 3u);
}

TEST(SecretServiceStore, WithoutASessionBusTheStoreIsNotAvailable) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus", 1);
  SecretServiceStore store;
  const ItemQuery item{"svc", "acct", true};
  Status status;
  read_text(store, item, {}, &status);
  EXPECT_EQ(status.code, Code::NotAvailable);
  EXPECT_EQ(store.put(item, bytes("s"), "l", Guard::WhenUnlocked).code, Code::NotAvailable);
  EXPECT_EQ(store.list(item).error().code, Code::NotAvailable);
  // Presence items need a prompter before anything is asked of the daemon.
  EXPECT_EQ(store.put(item, bytes("s"), "l", Guard::UserPresence).code, Code::PresenceUnavailable);
  EXPECT_EQ(store.honours(Guard::UserPresence), Honour::No);
  // The prompter alone moves the answer from No to Weaker; the bus is still unreachable.
  store.set_prompter([](std::string_view) { return Verdict::Present; });
  EXPECT_EQ(store.honours(Guard::UserPresence), Honour::Weaker);
}

}  // namespace
