/*
 * Directs a thread's typed reads and writes to the store in its slot, or to one shared native
 * store when the slot is empty. An operation marks the slot as in use until it ends; installing,
 * asking for the store or starting another operation on that thread meanwhile is fatal. Stores
 * must therefore not call back into typed preferences.
 */
#include <vesk_part_preferences/typed/store.hpp>

#include "slot.hpp"

#include <vesk_part_preferences/preferences.hpp>

#include <vesk_log/fatal.hpp>

#include <utility>

namespace vesk_part_preferences::typed {

namespace {

struct StoreSlot {
  std::shared_ptr<Store> store;
  bool in_use = false;
};

thread_local StoreSlot t_store_slot;

[[noreturn]] void fail_slot_in_use() {
  vesk::fatal(
      "vesk-part-preferences: the preference store slot is already in use on this thread (a "
      "store operation reached the typed preferences)");
}

std::shared_ptr<Store> native_store() {
  // NativeStore has no members, so one object can serve all threads; it is created on the first
  // call.
  static const std::shared_ptr<Store> store = std::make_shared<NativeStore>();
  return store;
}

}  // namespace

std::optional<std::string> NativeStore::get(std::string_view key) {
  // The qualified name is needed: a bare get would find this method and call itself without end.
  return vesk_part_preferences::get(key);
}
bool NativeStore::set(std::string_view key, std::string_view value) {
  return vesk_part_preferences::set(key, value);
}
bool NativeStore::remove(std::string_view key) {
  return vesk_part_preferences::remove(key);
}

std::optional<std::string> MemoryStore::get(std::string_view key) {
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}
bool MemoryStore::set(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), std::string(value));
  return true;
}
bool MemoryStore::remove(std::string_view key) {
  auto found = values_.find(key);
  if (found == values_.end()) return false;
  values_.erase(found);
  return true;
}

std::shared_ptr<Store> install_store(std::shared_ptr<Store> store) {
  if (t_store_slot.in_use) fail_slot_in_use();
  // The caller gets the previous store back and can later reinstall it; null means the native
  // store was in use.
  return std::exchange(t_store_slot.store, std::move(store));
}

std::shared_ptr<Store> current_store() {
  if (t_store_slot.in_use) fail_slot_in_use();
  return t_store_slot.store ? t_store_slot.store : native_store();
}

namespace detail {

void with_store(const std::function<void(Store&)>& use) {
  if (t_store_slot.in_use) fail_slot_in_use();
  // This copy of the pointer keeps the store alive for the whole call.
  std::shared_ptr<Store> store = t_store_slot.store ? t_store_slot.store : native_store();
  t_store_slot.in_use = true;
  // Frees the slot on return and also when use throws; otherwise every later typed access on this
  // thread would be fatal.
  struct Release {
    ~Release() { t_store_slot.in_use = false; }
  } release;
  use(*store);
}

}  // namespace detail

}  // namespace vesk_part_preferences::typed
