// An item store in memory, for tests and for runs without a keyring: the same behaviour as the
// Secret Service store at the interface, with switches to lock it, make it keep no guards, make
// an operation fail once, and count the calls that reach it. Any thread.
#pragma once

#include <vesk_platform_keychain/store.hpp>

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

namespace vesk_platform_keychain {

class MemoryStore final : public Store {
 public:
  enum class Operation : std::uint8_t { Put, Read, Attributes, List, Remove };

  struct Options {
    // False: every query with data protection answers MissingEntitlement, as a store that
    // cannot record guards.
    bool keeps_guards = true;
    PresencePrompter prompter;
  };

  MemoryStore();
  explicit MemoryStore(Options options);
  ~MemoryStore() override;

  Status put(const ItemQuery& item, std::span<const std::uint8_t> data, std::string_view label,
             Guard guard) override;
  Status read(const ItemQuery& item, const ReadOptions& options, const DataSink& sink) override;
  std::expected<std::optional<ItemAttributes>, Status> attributes(const ItemQuery& item) override;
  std::expected<std::vector<ItemAttributes>, Status> list(const ItemQuery& service) override;
  Status remove(const ItemQuery& item) override;
  Honour honours(Guard guard) const override;

  // A locked store lists items and their attributes but hands out no data unless interaction is
  // allowed (then the unlock prompt is taken to succeed unless `unlock_refused`).
  void set_locked(bool locked, bool unlock_refused = false);
  void set_prompter(PresencePrompter prompter);
  // The next operation of this kind answers `status` and changes nothing.
  void fail_next(Operation operation, Status status);

  // Calls that reached the store, of any kind.
  std::size_t calls() const;
  std::size_t item_count() const;
  // The label and guard of an item, for inspection.
  std::optional<std::pair<std::string, Guard>> label_and_guard(std::string_view service,
                                                               std::string_view account) const;

 private:
  struct Item {
    std::vector<std::uint8_t> data;
    std::string label;
    Guard guard = Guard::Unspecified;
  };
  using Key = std::pair<std::string, std::string>;

  // Takes an injected failure or the missing-guards answer for this call; Success otherwise.
  Status begin_locked(Operation operation, const ItemQuery& query);
  static void clear(Item& item);

  Options options_;
  mutable std::mutex mutex_;
  std::map<Key, Item> items_;
  std::map<Operation, Status> failures_;
  bool locked_ = false;
  bool unlock_refused_ = false;
  std::size_t calls_ = 0;
};

}  // namespace vesk_platform_keychain
