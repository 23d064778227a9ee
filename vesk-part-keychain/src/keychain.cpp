/*
 * Turns operations on keyed secrets into queries on one item store, and the store's status codes
 * into KeychainError kinds. An operation on a key checks it, takes the service name and asks State
 * for the data-protection answer; both go into the query, so reads, writes and listings address
 * the same set of items. State is shared because a presence read runs on a thread that can outlive
 * its Keychain. The free functions at the end forward to one process-wide Keychain, built on first
 * use and replaced under a mutex.
 */
#include <vesk_part_keychain/keychain.hpp>

#include <vesk_platform_keychain/secret_service_store.hpp>
#include <vesk_process/env.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_process/utf8.hpp>

#include <vesk_log/log.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk_part_keychain {

namespace store = vesk_platform_keychain;
using vesk_process::Support;

namespace {

constexpr std::string_view kTarget = "vesk_part_keychain";
constexpr std::string_view kThreadName = "vesk-keychain";

// Meant for failed statuses: Success has no kind of its own and would come out as a Platform
// error. Callers that can say more about a code, such as set with DuplicateItem or AuthFailed,
// test it before coming here.
KeychainError status_error(const store::Status& status) {
  switch (status.code) {
    case store::Code::MissingEntitlement:
      return KeychainError::platform(
          "the data protection keychain needs the keychain-access-groups entitlement");
    // Keychain::get relies on this mapping: it takes Locked as the sign to look at the item's
    // attributes and find out whether presence is what is missing.
    case store::Code::InteractionNotAllowed:
      return KeychainError::Locked;
    case store::Code::DataTooLarge:
      return KeychainError::TooLarge;
    case store::Code::ItemNotFound:
      return KeychainError::NotFound;
    case store::Code::AuthFailed:
      return KeychainError::VerificationFailed;
    case store::Code::NotAvailable:
      return KeychainError::Unreachable;
    case store::Code::UserCanceled:
      return KeychainError::Dismissed;
    case store::Code::PresenceUnavailable:
      return KeychainError::NoPasscode;
    case store::Code::Unreadable:
      return KeychainError::Unreadable;
    case store::Code::Success:
    case store::Code::DuplicateItem:
    case store::Code::Other:
      break;
  }
  // The store's message wins; without one the code's name stands in, so the Platform text still
  // says which code came back.
  return KeychainError::platform(status.message.empty() ? std::string(store::code_name(status.code))
                                                        : status.message);
}

store::Guard guard_of(Protection protection) {
  switch (protection) {
    case Protection::WhenUnlocked:
      return store::Guard::WhenUnlocked;
    case Protection::AfterFirstUnlock:
      return store::Guard::AfterFirstUnlock;
    case Protection::UserPresence:
      return store::Guard::UserPresence;
  }
  return store::Guard::WhenUnlocked;
}

// Not an exact inverse of guard_of: Unspecified, which set writes when data protection is not
// usable, also maps to WhenUnlocked.
Protection protection_of(store::Guard guard) {
  switch (guard) {
    case store::Guard::UserPresence:
      return Protection::UserPresence;
    case store::Guard::AfterFirstUnlock:
      return Protection::AfterFirstUnlock;
    case store::Guard::WhenUnlocked:
    case store::Guard::Unspecified:
      break;
  }
  return Protection::WhenUnlocked;
}

// Reads an item's bytes straight into a secret.
store::Status read_into(store::Store& items, const store::ItemQuery& query,
                        const store::ReadOptions& options, std::optional<Secret>& out) {
  // The bytes go from the store's span into the Secret with no plain buffer in between. If the
  // store reports success without calling the lambda, out stays empty, and the callers turn that
  // into Unreadable.
  return items.read(query, options,
                    [&](std::span<const std::uint8_t> data) { out = Secret::from_bytes(data); });
}

}  // namespace

std::string app_id() {
  if (std::optional<std::string> id = vesk_process::env_text("VESK_APP_ID"); id && !id->empty()) {
    return *id;
  }
  return std::string(vesk_process::storage::bundle_identifier());
}

std::expected<void, KeychainError> check_key(std::string_view key) {
  // The limit counts bytes, not characters: 64 two-byte characters make 128 and pass, 65 make 130
  // and fail.
  if (key.empty() || key.size() > kMaxKeyBytes) return std::unexpected(KeychainError::BadKey);
  for (std::size_t at = 0; at < key.size();) {
    const vesk_process::utf8::Decoded decoded = vesk_process::utf8::decode(key, at);
    // Tests decoded code points, not raw bytes. U+0105 is encoded as C4 85 and passes although 85
    // lies in the refused range, while U+0085, encoded as C2 85, is refused.
    if (!decoded.valid || decoded.code < 0x20 || (decoded.code >= 0x7F && decoded.code <= 0x9F)) {
      return std::unexpected(KeychainError::BadKey);
    }
    at += decoded.length;
  }
  return {};
}

// What the keychain and its reader threads share: the store and its data-protection answer.
struct Keychain::State {
  std::shared_ptr<store::Store> items;
  std::string service;
  vesk_async::ThreadStarter start_thread;
  std::once_flag probed;
  bool usable = true;

  // With no fixed service the id is looked up again on each call, so a changed VESK_APP_ID moves
  // later operations to another service.
  std::string service_now() const { return service.empty() ? app_id() : service; }

  // The data-protection probe, once: usable unless the store says it cannot keep protection.
  bool data_protection() {
    // Threads arriving during the probe wait for it and then read the same answer. If the store
    // throws, call_once leaves the flag unset and the next caller probes again.
    std::call_once(probed, [this] {
      const std::string owner = service_now();
      const store::ItemQuery probe{owner, kProbeKey, true};
      static constexpr std::uint8_t kProbeData[] = {'p', 'r', 'o', 'b', 'e'};
      const store::Status added = items->put(
          probe, kProbeData, fmt::format("{}: {}", owner, kProbeKey), store::Guard::WhenUnlocked);
      // A duplicate means the probe item was already there, perhaps from a run that ended before
      // deleting it, so it is removed too. The removal's own status does not affect the answer.
      if (added.ok() || added.code == store::Code::DuplicateItem) items->remove(probe);
      // Only MissingEntitlement counts as a no. Another failure, such as NotAvailable, leaves the
      // answer at true, and it is kept for the life of this State.
      usable = added.code != store::Code::MissingEntitlement;
    });
    return usable;
  }

  // Without data protection the store's honours() is not asked. With it, Kept becomes Native,
  // Weaker becomes Emulated and No becomes Unsupported, which is the value set refuses.
  Support protection_support(Protection protection) {
    if (!data_protection()) {
      return protection == Protection::UserPresence ? Support::Unsupported : Support::Emulated;
    }
    switch (items->honours(guard_of(protection))) {
      case store::Honour::Kept:
        return Support::Native;
      case store::Honour::Weaker:
        return Support::Emulated;
      case store::Honour::No:
        break;
    }
    return Support::Unsupported;
  }

  // The read of get_async, on the reader thread: prompts are allowed.
  SecretResult read_present(const std::string& owner, const std::string& key,
                            const std::string& reason) {
    // get_async does not ask for the data-protection answer itself, so the first use of a keychain
    // may run the probe here, on the reader thread.
    const store::ItemQuery query{owner, key, data_protection()};
    std::optional<Secret> secret;
    const store::Status status = read_into(*items, query, {true, reason}, secret);
    if (!status.ok()) return std::unexpected(status_error(status));
    if (!secret) return std::unexpected(KeychainError::Unreadable);
    return std::move(*secret);
  }
};

Keychain::Keychain(Options options) : state_(std::make_shared<State>()) {
  state_->items = std::move(options.store);
  state_->service = std::move(options.service);
  // The constructor does not touch the store; the probe waits for the first operation that needs
  // its answer.
  state_->start_thread = options.start_thread
                             ? std::move(options.start_thread)
                             : vesk_async::ThreadStarter(&vesk_async::start_detached_thread);
}

SecretResult Keychain::get(std::string_view key) {
  if (auto valid = check_key(key); !valid) return std::unexpected(valid.error());
  const std::string owner = state_->service_now();
  const store::ItemQuery query{owner, key, state_->data_protection()};
  std::optional<Secret> secret;
  // The false here forbids prompting, where read_present passes true together with the reason.
  const store::Status status = read_into(*state_->items, query, {false, {}}, secret);
  if (status.ok()) {
    if (!secret) return std::unexpected(KeychainError::Unreadable);
    return std::move(*secret);
  }
  // Locked alone is ambiguous, so the attributes decide. A refused read of a UserPresence item
  // goes InteractionNotAllowed, Locked, then NeedsPresence; the same refusal for a WhenUnlocked
  // item stays Locked. An item with no attributes any more gives NotFound.
  const KeychainError error = status_error(status);
  if (error.kind != KeychainError::Locked) return std::unexpected(error);
  // Locked: the store is locked, or the item needs the person's presence.
  auto attributes = state_->items->attributes(query);
  if (!attributes) return std::unexpected(status_error(attributes.error()));
  if (!*attributes) return std::unexpected(KeychainError::NotFound);
  if ((*attributes)->guard == store::Guard::UserPresence) {
    return std::unexpected(KeychainError::NeedsPresence);
  }
  return std::unexpected(error);
}

void Keychain::get_async(std::string_view key, std::string_view reason, Completion done) {
  if (auto valid = check_key(key); !valid) return done(std::unexpected(valid.error()));
  if (vesk_process::utf8::trim_white_space(reason).empty()) {
    return done(std::unexpected(KeychainError::EmptyReason));
  }
  // The completion is taken exactly once: by the thread, or here when no thread starts.
  struct Pending {
    std::mutex mutex;
    std::optional<Completion> done;
    // Whoever calls first gets the completion and leaves nullopt behind, so a second caller finds
    // nothing to call.
    std::optional<Completion> take() {
      std::lock_guard lock(mutex);
      return std::exchange(done, std::nullopt);
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->done.emplace(std::move(done));
  // The key and reason are copied because the caller's views may be gone when the thread runs.
  // Holding state keeps the store alive even if the Keychain is destroyed meanwhile, and the
  // service name is fixed at the time of the call.
  auto body = [state = state_, owner = state_->service_now(), key = std::string(key),
               reason = std::string(reason), pending]() {
    // Taken before the read starts, so once the thread is under way the calling thread can no
    // longer deliver a result of its own.
    std::optional<Completion> deliver = pending->take();
    if (!deliver) return;
    SecretResult result = std::unexpected(KeychainError::Unreadable);
    // A standard exception from the store becomes a Platform error with its message, so the
    // completion is still called.
    try {
      result = state->read_present(owner, key, reason);
    } catch (const std::exception& failure) {
      result = std::unexpected(KeychainError::platform(failure.what()));
    }
    // Kept apart from the read's try block: an exception thrown by the completion is logged and
    // does not lead to a second call with an error.
    try {
      (*deliver)(std::move(result));
    } catch (const std::exception& failure) {
      vesk_log::error(kTarget, "vesk-part-keychain: the read completion failed: {}",
                      failure.what());
    } catch (...) {
      vesk_log::error(kTarget, "vesk-part-keychain: the read completion failed");
    }
  };
  // A true result leaves delivery to the thread. On false, pending still holds the completion,
  // because this function keeps its own reference besides the one in body.
  if (state_->start_thread(std::string(kThreadName), std::move(body))) return;
  const std::string why = "the system refused a new thread";
  std::fputs(fmt::format("vesk-part-keychain: could not start the read thread: {}\n", why).c_str(),
             stderr);
  // The caller is told instead of waiting for a result that never comes.
  if (std::optional<Completion> deliver = pending->take()) {
    (*deliver)(std::unexpected(
        KeychainError::platform(fmt::format("could not start the read thread: {}", why))));
  }
}

vesk_async::Oneshot<SecretResult> Keychain::get_future(std::string_view key,
                                                       std::string_view reason) {
  auto [deliver, receive] = vesk_async::oneshot<SecretResult>();
  // Key and reason errors are sent before get_future returns, so the receiver may already hold its
  // result. The sender can be moved into the lambda because Completion accepts move-only
  // callables.
  get_async(key, reason, [deliver = std::move(deliver)](SecretResult result) mutable {
    std::move(deliver).send(std::move(result));
  });
  // The explicit move is needed: a structured binding is not moved implicitly on return.
  return std::move(receive);
}

std::expected<void, KeychainError> Keychain::set(std::string_view key, const Secret& secret,
                                                 Protection protection) {
  if (auto valid = check_key(key); !valid) return valid;
  // Exactly 65536 bytes pass and 65537 do not. Like the key check, this comes before the store is
  // contacted, even for the probe.
  if (secret.size() > kMaxSecretBytes) return std::unexpected(KeychainError::TooLarge);
  const bool usable = state_->data_protection();
  // A level the store cannot honour is refused, never stored weaker.
  if (state_->protection_support(protection) == Support::Unsupported) {
    return std::unexpected(KeychainError::Unsupported);
  }
  const std::string owner = state_->service_now();
  const store::ItemQuery query{owner, key, usable};
  // Without data protection the store gets Unspecified instead of a level. UserPresence does not
  // get this far in that case, since protection_support has already called it Unsupported.
  const store::Status status =
      state_->items->put(query, secret.bytes(), fmt::format("{}: {}", owner, key),
                         usable ? guard_of(protection) : store::Guard::Unspecified);
  if (status.ok()) return {};
  if (status.code == store::Code::DuplicateItem) {
    return std::unexpected(KeychainError::platform("the item reappeared during replace"));
  }
  // While writing a presence item, AuthFailed is reported as NoPasscode; for the other levels it
  // goes through status_error and becomes VerificationFailed.
  if (status.code == store::Code::AuthFailed && protection == Protection::UserPresence) {
    return std::unexpected(KeychainError::NoPasscode);
  }
  return std::unexpected(status_error(status));
}

std::expected<void, KeychainError> Keychain::remove(std::string_view key) {
  if (auto valid = check_key(key); !valid) return valid;
  const std::string owner = state_->service_now();
  const store::Status status =
      state_->items->remove(store::ItemQuery{owner, key, state_->data_protection()});
  if (!status.ok()) return std::unexpected(status_error(status));
  return {};
}

std::expected<bool, KeychainError> Keychain::contains(std::string_view key) {
  if (auto valid = check_key(key); !valid) return std::unexpected(valid.error());
  const std::string owner = state_->service_now();
  auto attributes =
      state_->items->attributes(store::ItemQuery{owner, key, state_->data_protection()});
  if (!attributes) return std::unexpected(status_error(attributes.error()));
  // A missing item is an empty optional inside a successful result and gives false, while a store
  // failure has already returned as an error.
  return attributes->has_value();
}

std::expected<std::vector<Entry>, KeychainError> Keychain::entries() {
  const std::string owner = state_->service_now();
  // A query with no account asks for the items of the whole service. ItemNotFound then means there
  // are none, and the caller gets an empty list, not an error.
  auto listed =
      state_->items->list(store::ItemQuery{owner, std::nullopt, state_->data_protection()});
  if (!listed) {
    if (listed.error().code == store::Code::ItemNotFound) return std::vector<Entry>();
    return std::unexpected(status_error(listed.error()));
  }
  std::vector<Entry> found;
  for (store::ItemAttributes& item : *listed) {
    // An empty account cannot be a key, since check_key refuses it, so such an item could not be
    // read or removed through this class.
    if (item.account.empty()) continue;
    found.push_back({std::move(item.account), protection_of(item.guard)});
  }
  // Strings compare as unsigned bytes, so "Z" sorts before "a" and non-ASCII keys follow the ASCII
  // ones. Equal keys stay in the store's order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return found;
}

Support Keychain::support() {
  return state_->data_protection() ? Support::Native : Support::Emulated;
}

Support Keychain::protection_support(Protection protection) {
  return state_->protection_support(protection);
}

std::string_view Keychain::backend() {
  return state_->data_protection() ? "data-protection-keychain" : "login-keychain";
}

namespace {

// The mutex guards both pointers. The Secret Service store is held apart from current, so it and
// its prompter survive a period in which use_store has put another store in place.
struct SystemKeychain {
  std::mutex mutex;
  std::shared_ptr<store::SecretServiceStore> secret_service;
  std::shared_ptr<Keychain> current;
};

SystemKeychain& system_state() {
  static SystemKeychain* state = new SystemKeychain();  // lives until the process ends
  return *state;
}

// Call with state.mutex held; the lazy creation has no lock of its own.
std::shared_ptr<store::SecretServiceStore> secret_service_locked(SystemKeychain& state) {
  if (!state.secret_service) state.secret_service = std::make_shared<store::SecretServiceStore>();
  return state.secret_service;
}

}  // namespace

std::shared_ptr<Keychain> system_keychain() {
  SystemKeychain& state = system_state();
  std::lock_guard lock(state.mutex);
  if (!state.current) {
    // The options left out stay empty, so this keychain uses app_id() and the default thread
    // starter.
    state.current = std::make_shared<Keychain>(Keychain::Options{secret_service_locked(state)});
  }
  // Callers get their own reference and work after the lock is released, so a use_store during an
  // operation lets it finish on the old keychain.
  return state.current;
}

void use_store(std::shared_ptr<store::Store> items) {
  SystemKeychain& state = system_state();
  std::lock_guard lock(state.mutex);
  // Null only clears the pointer; the next system_keychain() call builds a new Keychain, whose new
  // State probes again.
  state.current = items ? std::make_shared<Keychain>(Keychain::Options{std::move(items)}) : nullptr;
}

void set_presence_prompter(store::PresencePrompter prompter) {
  SystemKeychain& state = system_state();
  std::lock_guard lock(state.mutex);
  // Creates the store if needed, so a prompter can be installed before first use. It also reaches
  // a keychain already running over this store, as both share the one object.
  secret_service_locked(state)->set_prompter(std::move(prompter));
}

// This and the forwarders below fetch the current keychain on each call, so a store set by
// use_store takes effect from the next call.
SecretResult get(std::string_view key) {
  return system_keychain()->get(key);
}
void get_async(std::string_view key, std::string_view reason, Completion done) {
  system_keychain()->get_async(key, reason, std::move(done));
}
vesk_async::Oneshot<SecretResult> get_future(std::string_view key, std::string_view reason) {
  return system_keychain()->get_future(key, reason);
}
std::expected<void, KeychainError> set(std::string_view key, const Secret& secret,
                                       Protection protection) {
  return system_keychain()->set(key, secret, protection);
}
std::expected<void, KeychainError> remove(std::string_view key) {
  return system_keychain()->remove(key);
}
std::expected<bool, KeychainError> contains(std::string_view key) {
  return system_keychain()->contains(key);
}
std::expected<std::vector<Entry>, KeychainError> entries() {
  return system_keychain()->entries();
}
// Like protection_support and backend below, this may trigger the probe, so a plain question can
// write and delete an item in the store.
Support support() {
  return system_keychain()->support();
}
Support protection_support(Protection protection) {
  return system_keychain()->protection_support(protection);
}
std::string_view backend() {
  return system_keychain()->backend();
}

}  // namespace vesk_part_keychain
