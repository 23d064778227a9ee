// The item store over the desktop's Secret Service (the user's keyring daemon, reached through
// libsecret on the session bus). Items of all applications share the store; ours carry the
// schema "dev.vesk.Keychain" with the attributes service, account and protection.
#pragma once

#include <vesk_platform_keychain/store.hpp>

#include <mutex>

namespace vesk_platform_keychain {

// Secret Service facts of this store:
// - A write replaces an item with the same attributes in one step (the Secret Service creates
//   items with replacement), so a failed write leaves the earlier item in place.
// - The keyring's collection is unlocked at login and stays so; a locked collection hands out no
//   data without an unlock prompt (allowed only when interaction is).
// - Presence-guarded items are read only after the installed presence prompter confirmed the
//   person; without a prompter such items cannot be written or read.
class SecretServiceStore final : public Store {
 public:
  explicit SecretServiceStore(PresencePrompter prompter = {});

  Status put(const ItemQuery& item, std::span<const std::uint8_t> data, std::string_view label,
             Guard guard) override;
  Status read(const ItemQuery& item, const ReadOptions& options, const DataSink& sink) override;
  std::expected<std::optional<ItemAttributes>, Status> attributes(const ItemQuery& item) override;
  std::expected<std::vector<ItemAttributes>, Status> list(const ItemQuery& service) override;
  Status remove(const ItemQuery& item) override;
  // After-first-unlock is kept; when-unlocked is weaker (the keyring does not lock with the
  // screen); user presence is weaker with a prompter (checked in the process, not by the
  // daemon) and not possible without one.
  Honour honours(Guard guard) const override;

  // Installs the prompter that verifies presence for guarded items (replacing the previous one).
  void set_prompter(PresencePrompter prompter);

 private:
  PresencePrompter prompter() const;

  mutable std::mutex mutex_;
  PresencePrompter prompter_;
};

}  // namespace vesk_platform_keychain
