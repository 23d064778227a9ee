// The keychain: small secrets of the application (passwords, tokens) kept in the system's secret
// store under text keys. Synchronous store, read, remove, existence and listing, and a read on a
// thread of its own for items that need the person's presence (the check prompts and blocks).
#pragma once

#include <vesk_part_keychain/error.hpp>
#include <vesk_part_keychain/secret.hpp>

#include <vesk_platform_keychain/store.hpp>
#include <vesk_process/support.hpp>

#include <vesk_async/oneshot.hpp>
#include <vesk_async/thread_start.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_part_keychain {

// How an item is protected; the levels keep this order.
enum class Protection : std::uint8_t {
  WhenUnlocked,      // readable while the device (here: the keyring) is unlocked; this device only
  AfterFirstUnlock,  // readable after the first unlock since start-up; this device only
  UserPresence,      // readable only with the person present; read it with get_async/get_future
};

// One listed item.
struct Entry {
  std::string key;
  Protection protection = Protection::WhenUnlocked;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr std::size_t kMaxKeyBytes = 128;
// The key of the item written and deleted once per process to learn whether the store keeps
// protection levels.
inline constexpr std::string_view kProbeKey = "dev.vesk.keychain.probe";

using SecretResult = std::expected<Secret, KeychainError>;
// Receives the result of a presence read once.
using Completion = std::move_only_function<void(SecretResult)>;

// The keychain's application id (the items' service): `VESK_APP_ID` when set, valid UTF-8 and
// not empty, unchanged; else the application's bundle identifier.
std::string app_id();

// Nothing when the key has 1 to 128 bytes of valid UTF-8 without control characters (below
// U+0020, U+007F to U+009F); else BadKey.
std::expected<void, KeychainError> check_key(std::string_view key);

// One keychain over one item store, with the store's data-protection answer, learnt once at
// the first operation that needs it. Every key is checked first: a bad key reaches no store.
class Keychain {
 public:
  struct Options {
    std::shared_ptr<vesk_platform_keychain::Store> store;
    // The items' service; empty: app_id() at each operation.
    std::string service;
    // Starts the presence reader thread; empty: vesk_async::start_detached_thread.
    vesk_async::ThreadStarter start_thread;
  };

  explicit Keychain(Options options);
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // Reads the secret without ever prompting. An item that needs presence gives NeedsPresence.
  SecretResult get(std::string_view key);

  // Reads an item that may need the person's presence on a "vesk-keychain" thread, prompting
  // with `reason`, and calls `done` once with the result on that thread. Key and reason errors
  // (a reason empty after trimming white space) reach `done` at once on the calling thread;
  // when no thread can be started `done` gets a Platform error on the calling thread.
  void get_async(std::string_view key, std::string_view reason, Completion done);

  // get_async delivering into a one-shot that the main-thread task awaits.
  vesk_async::Oneshot<SecretResult> get_future(std::string_view key, std::string_view reason);

  // Stores the secret under the key, replacing any item with that key in one step (a failed
  // write keeps the earlier secret). TooLarge above 65536 bytes; Unsupported for a protection
  // level the store cannot honour.
  std::expected<void, KeychainError> set(std::string_view key, const Secret& secret,
                                         Protection protection);

  // Deletes the item; NotFound when there is none.
  std::expected<void, KeychainError> remove(std::string_view key);

  // Whether an item exists, asking only for its attributes.
  std::expected<bool, KeychainError> contains(std::string_view key);

  // The application's items sorted by key (byte order).
  std::expected<std::vector<Entry>, KeychainError> entries();

  // Full when the store keeps protection levels (the data-protection keychain), else partial.
  vesk_process::Support support();
  // Without the data-protection keychain: unsupported for UserPresence, partial otherwise. With
  // it: as far as the store keeps the level's promise (full, partial, or unsupported).
  vesk_process::Support protection_support(Protection protection);
  // "data-protection-keychain" or "login-keychain".
  std::string_view backend();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process's keychain, over the desktop's Secret Service unless use_store replaced it.
std::shared_ptr<Keychain> system_keychain();

// Makes the process's keychain one over `store` (for tests, or runs without a keyring); the
// data-protection answer is learnt afresh. Null goes back to the Secret Service.
void use_store(std::shared_ptr<vesk_platform_keychain::Store> store);

// Installs the presence prompter of the Secret Service store (the launcher's or a test's). Until
// one is installed, UserPresence items can be neither written nor read there.
void set_presence_prompter(vesk_platform_keychain::PresencePrompter prompter);

// The operations of the process's keychain (see Keychain).
SecretResult get(std::string_view key);
void get_async(std::string_view key, std::string_view reason, Completion done);
vesk_async::Oneshot<SecretResult> get_future(std::string_view key, std::string_view reason);
std::expected<void, KeychainError> set(std::string_view key, const Secret& secret,
                                       Protection protection);
std::expected<void, KeychainError> remove(std::string_view key);
std::expected<bool, KeychainError> contains(std::string_view key);
std::expected<std::vector<Entry>, KeychainError> entries();
vesk_process::Support support();
vesk_process::Support protection_support(Protection protection);
std::string_view backend();

}  // namespace vesk_part_keychain
