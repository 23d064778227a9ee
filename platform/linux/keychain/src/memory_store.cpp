/*
 * Keeps the items in a map from service and account to bytes, label and guard, under one mutex.
 * The five item operations first go through begin_locked, which counts the call and may answer in
 * their place with an injected failure or MissingEntitlement; the other methods skip it and are
 * not counted. An item's bytes are zeroed before it is replaced or erased.
 */
#include <vesk_platform_keychain/memory_store.hpp>

#include <string.h>

namespace vesk_platform_keychain {

MemoryStore::MemoryStore() : MemoryStore(Options{}) {}
MemoryStore::MemoryStore(Options options) : options_(std::move(options)) {}

MemoryStore::~MemoryStore() {
  for (auto& [key, item] : items_) clear(item);
}

// Wipes the whole capacity, not just the size, so bytes left beyond the vector's end go too.
// explicit_bzero is used because the compiler may drop a plain memset of memory about to be freed.
void MemoryStore::clear(Item& item) {
  if (item.data.capacity() > 0) ::explicit_bzero(item.data.data(), item.data.capacity());
  item.data.clear();
}

// The caller holds mutex_. An injected failure wins over the missing-guards answer and is erased
// as it is taken, so the next call of that kind runs normally.
Status MemoryStore::begin_locked(Operation operation, const ItemQuery& query) {
  ++calls_;
  if (auto failure = failures_.find(operation); failure != failures_.end()) {
    Status status = std::move(failure->second);
    failures_.erase(failure);
    return status;
  }
  if (query.data_protection && !options_.keeps_guards) return {Code::MissingEntitlement, {}};
  return {};
}

Status MemoryStore::put(const ItemQuery& item, std::span<const std::uint8_t> data,
                        std::string_view label, Guard guard) {
  std::lock_guard lock(mutex_);
  if (Status status = begin_locked(Operation::Put, item); !status.ok()) return status;
  if (!item.account) return {Code::Other, "an item needs an account"};
  // Copied before the map is touched: if this allocation throws, the earlier item is still whole.
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  Item& stored = items_[Key(item.service, *item.account)];
  // The old bytes are wiped first because the swap hands their buffer to `bytes`, which frees it
  // on return.
  clear(stored);
  stored.data.swap(bytes);
  stored.label = std::string(label);
  stored.guard = item.data_protection ? guard : Guard::Unspecified;
  return {};
}

Status MemoryStore::read(const ItemQuery& item, const ReadOptions& options, const DataSink& sink) {
  Guard guard = Guard::Unspecified;
  PresencePrompter prompter;
  {
    std::lock_guard lock(mutex_);
    if (Status status = begin_locked(Operation::Read, item); !status.ok()) return status;
    auto found = items_.find(Key(item.service, item.account.value_or("")));
    // Without an account the lookup used "", which could match an item stored under an empty
    // account; the first test rules that out.
    if (!item.account || found == items_.end()) return {Code::ItemNotFound, {}};
    if (locked_) {
      if (!options.allow_interaction) return {Code::InteractionNotAllowed, {}};
      if (unlock_refused_) return {Code::UserCanceled, {}};
    }
    guard = found->second.guard;
    prompter = options_.prompter;
  }
  // The prompt blocks: it runs without the store's lock.
  if (Status presence = check_presence(guard, options, prompter); !presence.ok()) return presence;
  std::lock_guard lock(mutex_);
  // Looked up again because the item may have been removed while the prompt was open. The sink
  // runs with mutex_ held, so it must not call back into this store.
  auto found = items_.find(Key(item.service, *item.account));
  if (found == items_.end()) return {Code::ItemNotFound, {}};
  sink(found->second.data);
  return {};
}

std::expected<std::optional<ItemAttributes>, Status> MemoryStore::attributes(
    const ItemQuery& item) {
  std::lock_guard lock(mutex_);
  if (Status status = begin_locked(Operation::Attributes, item); !status.ok()) {
    return std::unexpected(std::move(status));
  }
  auto found = items_.find(Key(item.service, item.account.value_or("")));
  if (!item.account || found == items_.end()) return std::optional<ItemAttributes>();
  return std::optional<ItemAttributes>(ItemAttributes{found->first.second, found->second.guard});
}

std::expected<std::vector<ItemAttributes>, Status> MemoryStore::list(const ItemQuery& service) {
  std::lock_guard lock(mutex_);
  if (Status status = begin_locked(Operation::List, service); !status.ok()) {
    return std::unexpected(std::move(status));
  }
  std::vector<ItemAttributes> found;
  for (const auto& [key, item] : items_) {
    if (key.first == service.service) found.push_back({key.second, item.guard});
  }
  return found;
}

Status MemoryStore::remove(const ItemQuery& item) {
  std::lock_guard lock(mutex_);
  if (Status status = begin_locked(Operation::Remove, item); !status.ok()) return status;
  auto found = items_.find(Key(item.service, item.account.value_or("")));
  if (!item.account || found == items_.end()) return {Code::ItemNotFound, {}};
  clear(found->second);
  items_.erase(found);
  return {};
}

Honour MemoryStore::honours(Guard guard) const {
  if (guard != Guard::UserPresence) return Honour::Kept;
  std::lock_guard lock(mutex_);
  return options_.prompter ? Honour::Kept : Honour::No;
}

void MemoryStore::set_locked(bool locked, bool unlock_refused) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
  unlock_refused_ = unlock_refused;
}

void MemoryStore::set_prompter(PresencePrompter prompter) {
  std::lock_guard lock(mutex_);
  options_.prompter = std::move(prompter);
}

void MemoryStore::fail_next(Operation operation, Status status) {
  std::lock_guard lock(mutex_);
  // Holds one failure per kind: a second call before the operation runs replaces the first.
  failures_[operation] = std::move(status);
}

std::size_t MemoryStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t MemoryStore::item_count() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::optional<std::pair<std::string, Guard>> MemoryStore::label_and_guard(
    std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(Key(service, account));
  if (found == items_.end()) return std::nullopt;
  return std::pair(found->second.label, found->second.guard);
}

}  // namespace vesk_platform_keychain
