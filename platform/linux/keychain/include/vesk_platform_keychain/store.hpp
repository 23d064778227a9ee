// The item store behind the keychain: generic-password items named by a service and an account,
// each with a label, a protection guard and secret bytes. The Secret Service store and the
// in-memory store implement it; the keychain library speaks only to this interface.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_platform_keychain {

// How an item is protected, as the store records it with the item.
enum class Guard : std::uint8_t {
  Unspecified,       // stored without protection (a store that keeps no guards)
  WhenUnlocked,      // readable while the store is unlocked
  AfterFirstUnlock,  // readable once the store was unlocked after start-up
  UserPresence,      // readable only after the person at the device was verified
};

// Outcome of a store operation.
enum class Code : std::uint8_t {
  Success,
  ItemNotFound,
  DuplicateItem,
  InteractionNotAllowed,  // locked, or a prompt would be needed and none is allowed
  AuthFailed,             // the verification did not pass
  NotAvailable,           // the store cannot be reached
  UserCanceled,           // the person dismissed the prompt
  DataTooLarge,
  MissingEntitlement,   // the store cannot keep protection guards
  PresenceUnavailable,  // no way to verify the person's presence here
  Unreadable,           // the item exists but holds no readable data
  Other,                // anything else; the message says what
};

// The code's name ("ItemNotFound").
std::string_view code_name(Code code);

struct Status {
  Code code = Code::Success;
  std::string message;  // the store's own words (for Other), never secret data

  bool ok() const { return code == Code::Success; }
  friend bool operator==(const Status&, const Status&) = default;
};

// Names an item (service and account) or every item of a service (no account).
struct ItemQuery {
  std::string_view service;
  std::optional<std::string_view> account;
  // Keep and enforce the protection guard of items (when the store can).
  bool data_protection = false;
};

struct ItemAttributes {
  std::string account;
  Guard guard = Guard::Unspecified;
  friend bool operator==(const ItemAttributes&, const ItemAttributes&) = default;
};

// The answer of a presence check.
enum class Verdict : std::uint8_t { Present, Dismissed, Failed, Unavailable };

// Asks the person at the device to confirm their presence, showing `reason`; blocks until they
// answer. Called on the keychain's reader thread, never on the main thread.
using PresencePrompter = std::function<Verdict(std::string_view reason)>;

struct ReadOptions {
  // Prompts are allowed (to unlock the store, or to verify presence for a guarded item).
  bool allow_interaction = false;
  // What a prompt tells the person.
  std::string_view reason;
};

// How far a store keeps a guard's promise.
enum class Honour : std::uint8_t { Kept, Weaker, No };

// Receives an item's bytes; the view is valid only during the call and is cleared afterwards.
using DataSink = std::function<void(std::span<const std::uint8_t>)>;

class Store {
 public:
  virtual ~Store() = default;

  // Stores the item, replacing in one step any item with the same service and account, so
  // that a failed write leaves the earlier item as it was. With `data_protection` the guard is
  // recorded with the item.
  virtual Status put(const ItemQuery& item, std::span<const std::uint8_t> data,
                     std::string_view label, Guard guard) = 0;

  // Hands the item's bytes to `sink`. Without `allow_interaction` it never prompts: a locked
  // store or a presence-guarded item answers InteractionNotAllowed.
  virtual Status read(const ItemQuery& item, const ReadOptions& options, const DataSink& sink) = 0;

  // The item's attributes without its data; nothing when there is no such item.
  virtual std::expected<std::optional<ItemAttributes>, Status> attributes(
      const ItemQuery& item) = 0;

  // The attributes of every item of the service, in no particular order.
  virtual std::expected<std::vector<ItemAttributes>, Status> list(const ItemQuery& service) = 0;

  // Deletes the item; ItemNotFound when there is none.
  virtual Status remove(const ItemQuery& item) = 0;

  // How far the store keeps the guard's promise for items it records the guard of.
  virtual Honour honours(Guard guard) const = 0;
};

// The presence check shared by the stores: Success when `guard` needs none or the prompter
// confirmed presence, else the code that says why not.
Status check_presence(Guard guard, const ReadOptions& options, const PresencePrompter& prompter);

// The guard's text as items record it ("when-unlocked", ...; "" for Unspecified), and back.
std::string_view guard_text(Guard guard);
Guard guard_from_text(std::string_view text);

}  // namespace vesk_platform_keychain
