// The keychain over the in-memory store: key and size rules, round trips, the data-protection
// probe, protection levels, presence reads on their thread, and the mapping of store answers.
#include <vesk_part_keychain/keychain.hpp>

#include <vesk_platform_keychain/memory_store.hpp>
#include <vesk_process/storage.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using namespace vesk_part_keychain;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vesk_platform_keychain::Code;
using vesk_platform_keychain::Guard;
using vesk_platform_keychain::MemoryStore;
using vesk_platform_keychain::Verdict;
using vesk_process::Support;

constexpr const char* kService = "app.test.Keychain";

// The tests hold the same MemoryStore as their keychains, so they can count calls and items,
// inject the next failure or lock the store while the keychain is in use. The derived fixtures
// vary nothing but the store's options.
class KeychainTest : public ::testing::Test {
 protected:
  explicit KeychainTest(MemoryStore::Options options = {})
      : store_(std::make_shared<MemoryStore>(std::move(options))) {}

  // Each call gives a new keychain over the shared store. A test passes a starter to watch or
  // refuse the start of the reader thread.
  Keychain make(vesk_async::ThreadStarter starter = {}) {
    return Keychain(Keychain::Options{store_, kService, std::move(starter)});
  }

  // Awaits a presence read on a hand-driven main thread.
  static SecretResult await(vesk_async::testing::TestExecutor& executor,
                            vesk_async::Oneshot<SecretResult> future) {
    // The outer optional says whether the coroutine finished, the inner result whether an answer
    // was delivered. If either is empty the caller gets the platform error "abandoned" in place of
    // a dereferenced empty value.
    std::optional<vesk_async::Oneshot<SecretResult>::Result> got;
    // The lambda has no captures because it is a temporary: the coroutine resumes after the lambda
    // is gone, and its parameters are kept in the coroutine frame. The reference to got stays
    // valid because run_until works within this function.
    executor.spawn(
        [](vesk_async::Oneshot<SecretResult> receiver,
           std::optional<vesk_async::Oneshot<SecretResult>::Result>& out)
            -> vesk_async::Task<void> { out.emplace(co_await receiver); }(std::move(future), got));
    EXPECT_TRUE(executor.run_until([&] { return got.has_value(); }));
    if (!got || !*got) return std::unexpected(KeychainError::platform("abandoned"));
    return std::move(**got);
  }

  std::shared_ptr<MemoryStore> store_;
};

// Adds a prompter that records each request and answers with verdict_. The base class is built
// first, so the lambda is created before the members it uses; this holds because it merely stores
// the this pointer then and runs later, during a presence read.
class KeychainWithPrompter : public KeychainTest {
 protected:
  KeychainWithPrompter()
      : KeychainTest({.keeps_guards = true, .prompter = [this](std::string_view reason) {
                        reasons_.push_back(std::string(reason));
                        thread_names_.push_back(vesk_async::current_thread_name());
                        return verdict_.load();
                      }}) {}

  // Atomic because the test sets it while the prompter loads it on the reader thread. The two
  // vectors have no such protection, so tests look at them when no read is running, after await
  // has returned.
  std::atomic<Verdict> verdict_{Verdict::Present};
  std::vector<std::string> reasons_;
  std::vector<std::string> thread_names_;
};

// A store that keeps no guards makes the keychain report the "login-keychain" backend, with
// protection levels emulated or unsupported.
class KeychainWithoutGuards : public KeychainTest {
 protected:
  KeychainWithoutGuards() : KeychainTest({.keeps_guards = false}) {}
};

TEST_F(KeychainTest, KeysFollowTheKeyRuleAndABadKeyReachesNoStore) {
  Keychain keychain = make();
  // 128 bytes is the longest key accepted; the first bad key below has 129.
  const std::string longest(128, 'k');
  EXPECT_TRUE(check_key(longest).has_value());
  // U+00A0 comes directly after the control range that ends at U+009F, so this key and the "c1"
  // key below mark both sides of that border.
  EXPECT_TRUE(check_key("name with\u00a0no-break space").has_value());
  EXPECT_TRUE(check_key("planner-ü✓").has_value());
  // One key for each way to break the rule: length, emptiness, control characters from both
  // ranges, DEL, a zero byte and broken UTF-8, where 0xC3 must be followed by a continuation byte
  // and "(" is none. The zero byte is added as a std::string because a literal converted from a
  // char pointer would end before it.
  const std::string bad_keys[] = {std::string(129, 'k'),
                                  "",
                                  "tab\there",
                                  "next\u0085line",
                                  "del\x7f",
                                  "c1\u009f",
                                  "nul" + std::string(1, '\0'),
                                  "bad\xc3(utf8"};
  for (const std::string& key : bad_keys) {
    EXPECT_EQ(check_key(key), std::unexpected(KeychainError::BadKey)) << key;
    EXPECT_EQ(keychain.get(key), std::unexpected(KeychainError::BadKey));
    EXPECT_EQ(keychain.set(key, Secret::from("s"), Protection::WhenUnlocked),
              std::unexpected(KeychainError::BadKey));
    EXPECT_EQ(keychain.remove(key), std::unexpected(KeychainError::BadKey));
    EXPECT_EQ(keychain.contains(key), std::unexpected(KeychainError::BadKey));
    std::optional<SecretResult> answered;
    keychain.get_async(key, "reason", [&](SecretResult r) { answered = std::move(r); });
    // Checked with no wait in between, so for a bad key the callback has to run before get_async
    // returns.
    EXPECT_EQ(answered, std::optional<SecretResult>(std::unexpected(KeychainError::BadKey)));
  }
  EXPECT_EQ(store_->calls(), 0u);  // not even the probe ran
  // NotFound and not BadKey: the longest key passes the check and is really looked up.
  EXPECT_EQ(keychain.get(longest), std::unexpected(KeychainError::NotFound));
}

TEST_F(KeychainTest, SecretsUpToTheLimitAreStoredAndLargerOnesRefused) {
  Keychain keychain = make();
  const Secret largest = Secret::from(std::string(kMaxSecretBytes, 'x'));
  ASSERT_TRUE(keychain.set("big", largest, Protection::WhenUnlocked).has_value());
  EXPECT_EQ(keychain.get("big"), largest);

  // Counted after the earlier calls, so the probe and the first write are already in the number.
  // An equal count later shows that the size check comes before the store is asked.
  const std::size_t calls = store_->calls();
  const auto refused = keychain.set("big", Secret::from(std::string(kMaxSecretBytes + 1, 'x')),
                                    Protection::WhenUnlocked);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), KeychainError::TooLarge);
  EXPECT_EQ(to_string(refused.error()), "the secret is larger than 65536 bytes");
  EXPECT_EQ(store_->calls(), calls);
  // The refused write used the same key, so this also shows that the earlier secret survives it.
  EXPECT_EQ(keychain.get("big"), largest);
}

TEST_F(KeychainTest, StoreReadListReplaceAndRemove) {
  Keychain keychain = make();
  EXPECT_EQ(keychain.contains("b"), false);
  ASSERT_TRUE(keychain.set("b", Secret::from("one"), Protection::WhenUnlocked));
  ASSERT_TRUE(keychain.set("a", Secret::from("two"), Protection::AfterFirstUnlock));
  ASSERT_TRUE(keychain.set("b", Secret::from("three"), Protection::WhenUnlocked));
  EXPECT_EQ(store_->item_count(), 2u);  // replaced, not added
  EXPECT_EQ(keychain.get("b")->as_str(), "three");
  EXPECT_EQ(keychain.contains("b"), true);
  // The label is the service name, a colon with a space, and the key.
  EXPECT_EQ(store_->label_and_guard(kService, "b")->first, "app.test.Keychain: b");
  EXPECT_THAT(*keychain.entries(), ElementsAre(Entry{"a", Protection::AfterFirstUnlock},
                                               Entry{"b", Protection::WhenUnlocked}));

  ASSERT_TRUE(keychain.remove("b"));
  EXPECT_EQ(keychain.remove("b"), std::unexpected(KeychainError::NotFound));
  EXPECT_EQ(keychain.get("b"), std::unexpected(KeychainError::NotFound));
  EXPECT_EQ(keychain.contains("b"), false);
}

TEST_F(KeychainTest, EntriesAreSortedByBytesAndBelongToTheService) {
  Keychain keychain = make();
  // Byte order puts "B" (0x42) before "a" (0x61), the prefix "a" before "a2", and "ä" last because
  // its UTF-8 form starts with 0xC3. A locale-aware or case-blind sort would give another order.
  for (const char* key : {"b", "B", "a", "ä", "a2"}) {
    ASSERT_TRUE(keychain.set(key, Secret::from("s"), Protection::WhenUnlocked));
  }
  // A second service in the same store: its "zzz" must not turn up in the first keychain's list.
  Keychain other(Keychain::Options{store_, "another.app"});
  ASSERT_TRUE(other.set("zzz", Secret::from("s"), Protection::WhenUnlocked));
  const auto listed = keychain.entries();
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> keys;
  for (const Entry& entry : *listed) keys.push_back(entry.key);
  EXPECT_THAT(keys, ElementsAre("B", "a", "a2", "b", "ä"));

  // A store that answers ItemNotFound to a listing means an empty list here, not an error.
  store_->fail_next(MemoryStore::Operation::List, {Code::ItemNotFound, {}});
  EXPECT_TRUE(keychain.entries()->empty());
}

TEST_F(KeychainTest, AFailedReplaceKeepsTheStoredSecret) {
  Keychain keychain = make();
  ASSERT_TRUE(keychain.set("account", Secret::from("old password"), Protection::WhenUnlocked));
  // The failure is set after the first write, so it meets the replacing one. The store's own
  // message comes back as the platform error text.
  store_->fail_next(MemoryStore::Operation::Put, {Code::Other, "the disk is full"});
  EXPECT_EQ(keychain.set("account", Secret::from("new password"), Protection::WhenUnlocked),
            std::unexpected(KeychainError::platform("the disk is full")));
  EXPECT_EQ(keychain.get("account")->as_str(), "old password");
}

TEST_F(KeychainTest, StoreAnswersMapToKeychainErrors) {
  Keychain keychain = make();
  // The item exists, so a read without the injected failure would succeed. Each mapping below
  // therefore comes from the injected code and not from a missing key.
  ASSERT_TRUE(keychain.set("k", Secret::from("s"), Protection::WhenUnlocked));
  // The codes are injected with an empty message. That shows the fallback texts: Other turns into
  // its own code name, and MissingEntitlement into a full sentence.
  const struct {
    Code code;
    KeychainError expected;
  } cases[] = {
      {Code::ItemNotFound, KeychainError::NotFound},
      {Code::DataTooLarge, KeychainError::TooLarge},
      {Code::AuthFailed, KeychainError::VerificationFailed},
      {Code::NotAvailable, KeychainError::Unreachable},
      {Code::UserCanceled, KeychainError::Dismissed},
      {Code::PresenceUnavailable, KeychainError::NoPasscode},
      {Code::Unreadable, KeychainError::Unreadable},
      {Code::MissingEntitlement,
       KeychainError::platform(
           "the data protection keychain needs the keychain-access-groups entitlement")},
      {Code::Other, KeychainError::platform("Other")},
  };
  for (const auto& c : cases) {
    store_->fail_next(MemoryStore::Operation::Read, {c.code, {}});
    EXPECT_EQ(keychain.get("k"), std::unexpected(c.expected))
        << vesk_platform_keychain::code_name(c.code);
  }
  // A duplicate reported by a write gets its own text, since set is meant to replace an item that
  // is already there.
  store_->fail_next(MemoryStore::Operation::Put, {Code::DuplicateItem, {}});
  EXPECT_EQ(keychain.set("k", Secret::from("s"), Protection::WhenUnlocked),
            std::unexpected(KeychainError::platform("the item reappeared during replace")));
  store_->fail_next(MemoryStore::Operation::Attributes, {Code::NotAvailable, {}});
  EXPECT_EQ(keychain.contains("k"), std::unexpected(KeychainError::Unreachable));
  store_->fail_next(MemoryStore::Operation::List, {Code::InteractionNotAllowed, {}});
  EXPECT_EQ(keychain.entries(), std::unexpected(KeychainError::Locked));
}

TEST_F(KeychainTest, ALockedStoreSaysLockedOrNotFound) {
  Keychain keychain = make();
  ASSERT_TRUE(keychain.set("k", Secret::from("s"), Protection::WhenUnlocked));
  store_->set_locked(true);
  // The lock hides the secret but not the existence of the item, so Locked and NotFound stay
  // distinct and contains still answers.
  EXPECT_EQ(keychain.get("k"), std::unexpected(KeychainError::Locked));
  EXPECT_EQ(keychain.get("missing"), std::unexpected(KeychainError::NotFound));
  EXPECT_EQ(keychain.contains("k"), true);
}

TEST_F(KeychainTest, TheProbeRunsOnceAndLeavesNoItem) {
  Keychain keychain = make();
  std::vector<std::thread> threads;
  // Four threads ask at the same time. A probe run by each of them would make eight store calls;
  // the two expected below mean that one ran it for all.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { (void)keychain.support(); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(store_->calls(), 2u);  // one add and one delete of the probe item
  EXPECT_EQ(store_->item_count(), 0u);
  EXPECT_EQ(keychain.support(), Support::Native);
  EXPECT_EQ(keychain.backend(), "data-protection-keychain");
  // support and backend were asked again in between, and the count is still two: both answer from
  // the kept probe result.
  EXPECT_EQ(store_->calls(), 2u);
}

TEST_F(KeychainTest, APresenceLevelTheStoreCannotVerifyIsRefusedNotWeakened) {
  Keychain keychain = make();
  EXPECT_EQ(keychain.protection_support(Protection::WhenUnlocked), Support::Native);
  EXPECT_EQ(keychain.protection_support(Protection::UserPresence), Support::Unsupported);
  // The fixture's default store has no prompter. The write fails as a whole, and the empty store
  // checked below shows that the secret was not saved under a weaker level instead.
  EXPECT_EQ(keychain.set("k", Secret::from("s"), Protection::UserPresence),
            std::unexpected(KeychainError::Unsupported));
  EXPECT_EQ(store_->item_count(), 0u);
}

TEST_F(KeychainWithoutGuards, TheLoginKeychainStoresNoProtectionAndRefusesPresence) {
  Keychain keychain = make();
  EXPECT_EQ(keychain.support(), Support::Emulated);
  EXPECT_EQ(keychain.backend(), "login-keychain");
  EXPECT_EQ(keychain.protection_support(Protection::UserPresence), Support::Unsupported);
  EXPECT_EQ(keychain.protection_support(Protection::AfterFirstUnlock), Support::Emulated);
  EXPECT_EQ(keychain.set("k", Secret::from("s"), Protection::UserPresence),
            std::unexpected(KeychainError::Unsupported));
  ASSERT_TRUE(keychain.set("k", Secret::from("s"), Protection::AfterFirstUnlock));
  // The requested AfterFirstUnlock is lost in this store. With no guard on record, entries reports
  // the item as WhenUnlocked, so the listed level can differ from the one given to set.
  EXPECT_EQ(store_->label_and_guard(kService, "k")->second, Guard::Unspecified);
  EXPECT_THAT(*keychain.entries(), ElementsAre(Entry{"k", Protection::WhenUnlocked}));
  EXPECT_EQ(keychain.get("k")->as_str(), "s");
}

TEST_F(KeychainWithPrompter, PresenceItemsAreReadOnlyThroughThePromptOnTheReaderThread) {
  Keychain keychain = make();
  EXPECT_EQ(keychain.protection_support(Protection::UserPresence), Support::Native);
  ASSERT_TRUE(keychain.set("vault", Secret::from("opened"), Protection::UserPresence));
  EXPECT_EQ(keychain.get("vault"), std::unexpected(KeychainError::NeedsPresence));
  EXPECT_TRUE(reasons_.empty());  // get never prompts

  // One executor serves all the reads in this test, which run one after another.
  vesk_async::testing::TestExecutor executor;
  EXPECT_EQ(await(executor, keychain.get_future("vault", "Open the vault"))->as_str(), "opened");
  EXPECT_THAT(reasons_, ElementsAre("Open the vault"));
  // The prompter runs on the thread named "vesk-keychain", not on the one that drives the
  // executor, so a prompt that blocks does not hold up the caller.
  EXPECT_THAT(thread_names_, ElementsAre("vesk-keychain"));

  // Changed between two awaited reads, so no prompt is under way. A dismissal and a failed check
  // are kept apart as two different errors.
  verdict_ = Verdict::Dismissed;
  EXPECT_EQ(await(executor, keychain.get_future("vault", "Again")),
            std::unexpected(KeychainError::Dismissed));
  verdict_ = Verdict::Failed;
  EXPECT_EQ(await(executor, keychain.get_future("vault", "Again")),
            std::unexpected(KeychainError::VerificationFailed));
  // An item without a presence guard is read without a prompt.
  ASSERT_TRUE(keychain.set("plain", Secret::from("p"), Protection::WhenUnlocked));
  EXPECT_EQ(await(executor, keychain.get_future("plain", "Read"))->as_str(), "p");
  // The three prompts are the three reads of "vault"; the read of "plain" added none.
  EXPECT_EQ(reasons_.size(), 3u);
  EXPECT_EQ(await(executor, keychain.get_future("absent", "Read")),
            std::unexpected(KeychainError::NotFound));
}

TEST_F(KeychainWithPrompter, ReasonAndKeyErrorsAnswerAtOnceWithoutAThread) {
  int started = 0;
  // Counts the starts and then starts a real thread, so a count of zero is proof that no reader
  // was asked for.
  Keychain keychain = make([&](const std::string& name, std::move_only_function<void()> body) {
    ++started;
    return vesk_async::start_detached_thread(name, std::move(body));
  });
  // A reason of space, tab and the ideographic space U+3000 counts as empty, so the blank test
  // covers Unicode white space and not just ASCII.
  vesk_async::Oneshot<SecretResult> blank = keychain.get_future("k", " \t\u3000");
  // Done before any executor has run: the error is put into the future during the call itself.
  EXPECT_TRUE(blank.is_done());
  vesk_async::Oneshot<SecretResult> bad = keychain.get_future("", "Reason");
  EXPECT_TRUE(bad.is_done());
  EXPECT_EQ(started, 0);
  vesk_async::testing::TestExecutor executor;
  EXPECT_EQ(await(executor, std::move(blank)), std::unexpected(KeychainError::EmptyReason));
  EXPECT_EQ(await(executor, std::move(bad)), std::unexpected(KeychainError::BadKey));
}

TEST_F(KeychainWithPrompter, WhenNoThreadStartsTheCallerGetsAnErrorInsteadOfWaiting) {
  // The starter returns false, which is how it reports that no thread was started. Storing still
  // works below, since the read alone needs the thread.
  Keychain keychain =
      make([](const std::string&, std::move_only_function<void()>) { return false; });
  ASSERT_TRUE(keychain.set("k", Secret::from("s"), Protection::UserPresence));
  ::testing::internal::CaptureStderr();
  std::optional<SecretResult> answered;
  keychain.get_async("k", "Reason", [&](SecretResult result) { answered = std::move(result); });
  // Both forms of the read are tried under the same capture. The callback form must have answered
  // and the future must be filled although no reader exists; otherwise the caller would wait
  // forever.
  vesk_async::Oneshot<SecretResult> future = keychain.get_future("k", "Reason");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const KeychainError expected =
      KeychainError::platform("could not start the read thread: the system refused a new thread");
  EXPECT_EQ(answered, std::optional<SecretResult>(std::unexpected(expected)));
  vesk_async::testing::TestExecutor executor;
  EXPECT_EQ(await(executor, std::move(future)), std::unexpected(expected));
  // The failure is also printed to stderr, with the component name in front and the same text as
  // in the returned error.
  EXPECT_THAT(printed, HasSubstr("vesk-part-keychain: could not start the read thread: the "
                                 "system refused a new thread\n"));
  EXPECT_TRUE(reasons_.empty());
}

TEST_F(KeychainWithPrompter, APasscodeFailureWhileStoringAPresenceItemIsNoPasscode) {
  Keychain keychain = make();
  (void)keychain.support();
  // Set after support() has run the probe, so that the failure meets the write of "k". AuthFailed
  // means VerificationFailed on a read, but NoPasscode when a presence item is being stored.
  store_->fail_next(MemoryStore::Operation::Put, {Code::AuthFailed, {}});
  EXPECT_EQ(keychain.set("k", Secret::from("s"), Protection::UserPresence),
            std::unexpected(KeychainError::NoPasscode));
}

TEST(KeychainAppId, IsTheEnvironmentsIdUnchangedOrTheBundleIdentifier) {
  const char* saved = std::getenv("VESK_APP_ID");
  // The text is copied because setenv may invalidate the pointer from getenv. Later the pointer is
  // tested for null and no longer read, which tells an unset variable from an empty one.
  const std::string restore = saved ? saved : "";
  ::setenv("VESK_APP_ID", "com.example/Not:Folder Safe", 1);
  // Slash, colon and space are kept: the id is used as it stands and not turned into a file name.
  EXPECT_EQ(app_id(), "com.example/Not:Folder Safe");
  ::setenv("VESK_APP_ID", "", 1);
  // An empty variable counts as unset. The value below falls back the same way because the byte
  // 0xFF never occurs in UTF-8.
  EXPECT_EQ(app_id(), vesk_process::storage::bundle_identifier());
  ::setenv("VESK_APP_ID", "bad\xff", 1);
  EXPECT_EQ(app_id(), vesk_process::storage::bundle_identifier());
  if (saved) {
    ::setenv("VESK_APP_ID", restore.c_str(), 1);
  } else {
    ::unsetenv("VESK_APP_ID");
  }
}

TEST(SystemKeychain, UsesAnInstalledStore) {
  auto memory = std::make_shared<MemoryStore>();
  use_store(memory);
  ASSERT_TRUE(vesk_part_keychain::set("k", Secret::from("s"), Protection::WhenUnlocked));
  EXPECT_EQ(vesk_part_keychain::get("k")->as_str(), "s");
  // Looking under app_id() shows that the free functions file their items under the application's
  // id as the service name.
  EXPECT_EQ(memory->label_and_guard(app_id(), "k")->second, Guard::WhenUnlocked);
  EXPECT_THAT(*vesk_part_keychain::entries(), ElementsAre(Entry{"k", Protection::WhenUnlocked}));
  // The free functions take no store argument, so the installed store is state outside this test
  // and has to be taken out again at the end.
  use_store(nullptr);
}

}  // namespace
