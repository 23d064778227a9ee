// The keychain against a real keyring daemon on a private session bus (scripts/with-keyring
// starts one for this binary). The tests run in order; the last one locks the keyring.
#include <vesk_part_keychain/keychain.hpp>

#include <vesk_platform_keychain/secret_service_store.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

namespace {

using namespace vesk_part_keychain;
using ::testing::ElementsAre;
using vesk_platform_keychain::Guard;
using vesk_platform_keychain::SecretServiceStore;
using vesk_platform_keychain::Verdict;
using vesk_process::Support;

constexpr const char* kService = "app.tarnwick.integration";

// The keychain under test and the tests themselves share one store object, so a test can install a
// prompter or list raw items behind the keychain. Each test gets a new fixture, but the daemon's
// items outlive it, hence the cleanup in TearDown.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so without a bus address no
    // test goes on to store items.
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run through scripts/with-keyring";
  }
  void TearDown() override {
    // Leave the keyring empty for the next test.
    if (auto listed = keychain_.entries()) {
      // The result is dropped on purpose: a removal that fails here does not fail the test.
      for (const Entry& entry : *listed) (void)keychain_.remove(entry.key);
    }
  }

  // Runs an executor until the one-shot result is there. Two layers can be empty: the outer
  // optional when the coroutine did not finish, the inner result when no answer was delivered.
  // Both become the platform error "abandoned", so the caller compares an ordinary SecretResult.
  static SecretResult await(vesk_async::Oneshot<SecretResult> future) {
    vesk_async::testing::TestExecutor executor;
    std::optional<vesk_async::Oneshot<SecretResult>::Result> got;
    // The receiver and the output are parameters, not captures: parameters live in the coroutine
    // frame, while captures would die with the temporary lambda at the end of this statement.
    executor.spawn(
        [](vesk_async::Oneshot<SecretResult> receiver,
           std::optional<vesk_async::Oneshot<SecretResult>::Result>& out)
            -> vesk_async::Task<void> { out.emplace(co_await receiver); }(std::move(future), got));
    EXPECT_TRUE(executor.run_until([&] { return got.has_value(); }));
    if (!got || !*got) return std::unexpected(KeychainError::platform("abandoned"));
    return std::move(**got);
  }

  std::shared_ptr<SecretServiceStore> store_ = std::make_shared<SecretServiceStore>();
  Keychain keychain_{Keychain::Options{store_, kService}};
};

TEST_F(KeyringTest, StoreReadListAndRemoveRoundTrip) {
  EXPECT_EQ(keychain_.support(), Support::Native);
  EXPECT_EQ(keychain_.backend(), "data-protection-keychain");
  EXPECT_TRUE(keychain_.entries()->empty());  // the probe item is gone again

  // "planner-b" goes in before "planner-a", so the listing below, which expects "planner-a" first,
  // shows sorted order and not insertion order.
  ASSERT_TRUE(keychain_.set("planner-b", Secret::from("app password"), Protection::WhenUnlocked));
  ASSERT_TRUE(keychain_.set("planner-a", Secret::from("другой"), Protection::AfterFirstUnlock));
  EXPECT_EQ(keychain_.get("planner-b")->as_str(), "app password");
  EXPECT_EQ(keychain_.get("planner-a")->as_str(), "другой");
  EXPECT_EQ(keychain_.contains("planner-a"), true);
  EXPECT_THAT(*keychain_.entries(), ElementsAre(Entry{"planner-a", Protection::AfterFirstUnlock},
                                                Entry{"planner-b", Protection::WhenUnlocked}));

  ASSERT_TRUE(keychain_.remove("planner-b"));
  EXPECT_EQ(keychain_.get("planner-b"), std::unexpected(KeychainError::NotFound));
  // Removing a missing key is an error, not a silent success, while contains answers a plain false
  // for it.
  EXPECT_EQ(keychain_.remove("planner-b"), std::unexpected(KeychainError::NotFound));
  EXPECT_EQ(keychain_.contains("planner-b"), false);
  EXPECT_THAT(*keychain_.entries(), ElementsAre(Entry{"planner-a", Protection::AfterFirstUnlock}));
}

// The object path of the one item stored under the key ("" when there is not exactly one).
std::string item_path(const char* key) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) return {};
  // The table is made without destroy functions, so it borrows its strings. That is why literals
  // and the caller's key can go in through const_cast, and why key must outlive the search.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(key));
  GList* items =
      secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  std::string path;
  // With two matches items->next is set and the path stays empty, so a duplicate is reported like
  // a missing item. The path is copied into the string before the proxies that own it are
  // released.
  if (!error && items && !items->next)
    path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(items->data));
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  if (error) g_error_free(error);
  return path;
}

TEST_F(KeyringTest, StoringAgainReplacesTheItemAlsoAcrossProtectionLevels) {
  ASSERT_TRUE(keychain_.set("k", Secret::from("first"), Protection::WhenUnlocked));
  const std::string first = item_path("k");
  // Without this check two failed lookups would both give "" and the comparison after the second
  // write would pass.
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(keychain_.set("k", Secret::from("second"), Protection::WhenUnlocked));
  // Replaced in place by the daemon: the same item, never a moment without one.
  EXPECT_EQ(item_path("k"), first);
  EXPECT_EQ(keychain_.get("k")->as_str(), "second");
  ASSERT_TRUE(keychain_.set("k", Secret::from("third"), Protection::AfterFirstUnlock));
  const auto listed = store_->list({kService, std::nullopt, true});
  // The third write changes the guard as well as the value. Had the item with the old guard stayed
  // beside the new one, the list would hold two entries.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().guard, Guard::AfterFirstUnlock);
  EXPECT_EQ(keychain_.get("k")->as_str(), "third");
}

TEST_F(KeyringTest, BinarySecretsUpToTheLimitTravelUnchanged) {
  std::vector<std::uint8_t> bytes(kMaxSecretBytes);
  // The factor 7 is odd, so the pattern runs through all 256 byte values, zero included: index 37
  // gives 259, stored as 3. A step that treated the secret as text or stopped at a zero byte would
  // change it.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const Secret secret = Secret::from_bytes(bytes);
  ASSERT_TRUE(keychain_.set("binary", secret, Protection::WhenUnlocked));
  EXPECT_EQ(keychain_.get("binary"), secret);
  EXPECT_EQ(keychain_.set("binary", Secret::from_bytes(std::vector<std::uint8_t>(65537)),
                          Protection::WhenUnlocked),
            std::unexpected(KeychainError::TooLarge));
}

TEST_F(KeyringTest, PresenceItemsNeedThePrompter) {
  EXPECT_EQ(keychain_.protection_support(Protection::UserPresence), Support::Unsupported);
  EXPECT_EQ(keychain_.set("vault", Secret::from("s"), Protection::UserPresence),
            std::unexpected(KeychainError::Unsupported));

  std::vector<std::string> reasons;
  store_->set_prompter([&](std::string_view reason) {
    // Reason and thread name go into one string, so a single comparison below checks both what was
    // asked and where the prompter ran.
    reasons.push_back(std::string(reason) + " @" + vesk_async::current_thread_name());
    return Verdict::Present;
  });
  EXPECT_EQ(keychain_.protection_support(Protection::UserPresence), Support::Emulated);
  ASSERT_TRUE(keychain_.set("vault", Secret::from("opened"), Protection::UserPresence));
  EXPECT_EQ(keychain_.get("vault"), std::unexpected(KeychainError::NeedsPresence));
  EXPECT_EQ(await(keychain_.get_future("vault", "Open the vault"))->as_str(), "opened");
  // Exactly one entry also shows that neither set nor the refused get called the prompter.
  EXPECT_THAT(reasons, ElementsAre("Open the vault @vesk-keychain"));
  EXPECT_THAT(*keychain_.entries(), ElementsAre(Entry{"vault", Protection::UserPresence}));
}

TEST_F(KeyringTest, TheProcessKeychainUsesTheSecretService) {
  ::setenv("VESK_APP_ID", kService, 1);
  // Written through the free function and read back through the fixture's keychain, which works
  // when both use the same service name, here given by VESK_APP_ID.
  ASSERT_TRUE(vesk_part_keychain::set("shared", Secret::from("s"), Protection::WhenUnlocked));
  EXPECT_EQ(keychain_.get("shared")->as_str(), "s");
  EXPECT_EQ(vesk_part_keychain::backend(), "data-protection-keychain");
  ::unsetenv("VESK_APP_ID");
}

// Last: locks the keyring (unlocking would need a prompt).
TEST_F(KeyringTest, ALockedKeyringHandsOutNoSecretWithoutAPrompt) {
  // The item has to be stored while the keyring is still open, since the test then reads it in the
  // locked state.
  ASSERT_TRUE(keychain_.set("k", Secret::from("s"), Protection::WhenUnlocked));
  GError* error = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  // The list borrows the collection. g_list_free frees the nodes alone, so the collection is
  // released by its own unref.
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  // Checked after the cleanup, because a failed ASSERT returns at once and would skip the unrefs.
  ASSERT_EQ(error, nullptr);

  // A locked keyring still tells which items exist: a stored key gives Locked, an unknown one
  // NotFound, and contains needs no secret to answer.
  EXPECT_EQ(keychain_.get("k"), std::unexpected(KeychainError::Locked));
  EXPECT_EQ(keychain_.get("absent"), std::unexpected(KeychainError::NotFound));
  EXPECT_EQ(keychain_.contains("k"), true);
}

}  // namespace
