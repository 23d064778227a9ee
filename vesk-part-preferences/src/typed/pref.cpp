/*
 * Connects typed preferences to the store and to the signals registered for them, all per thread.
 * Signals are kept by key together with their value type, so a lookup succeeds only when both
 * match. Writes go through the store slot first and then report to a shared list of keys whose
 * last write or removal did not take effect. That list is itself a signal, created on first use.
 */
#include <vesk_part_preferences/typed/pref.hpp>

#include "slot.hpp"

#include <vesk_process/env.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>

#include <algorithm>
#include <map>

namespace vesk_part_preferences::typed {

namespace {

constexpr std::string_view kTarget = "vesk_part_preferences::typed";

struct RegistryEntry {
  std::type_index type;
  detail::Registered signal;
};

struct Registry {
  std::map<std::string, RegistryEntry, std::less<>> signals;
  bool in_use = false;
};

thread_local Registry t_registry;
thread_local std::optional<vesk_reactive::Signal<std::vector<std::string>>> t_failures;

// Takes the registry for one operation; taking it twice is a fatal programming error.
template <typename F>
decltype(auto) with_registry(F&& f) {
  // The flag guards against re-entry on the same thread; other threads have their own registry. A
  // nested call could change the map while the outer one still holds an iterator into it.
  if (t_registry.in_use) {
    vesk::fatal(
        "vesk-part-preferences: the preference signal registry is already in use on this "
        "thread");
  }
  t_registry.in_use = true;
  // The destructor clears the flag after the result is built, and also when f throws, so the
  // registry does not stay locked.
  struct Release {
    ~Release() { t_registry.in_use = false; }
  } release;
  return std::forward<F>(f)(t_registry.signals);
}

}  // namespace

namespace detail {

std::optional<Registered> find_signal(std::string_view key, std::type_index type) {
  return with_registry([&](auto& signals) -> std::optional<Registered> {
    auto found = signals.find(key);
    // A key registered under another type counts as not found, so a caller does not receive a
    // signal of the wrong value type.
    if (found == signals.end() || found->second.type != type) return std::nullopt;
    return found->second.signal;
  });
}

void register_signal(std::string_view key, std::type_index type, Registered signal) {
  with_registry([&](auto& signals) {
    // Registering a key again replaces its entry, even when the type differs.
    signals.insert_or_assign(std::string(key), RegistryEntry{type, signal});
  });
}

std::optional<std::string> stored_text(std::string_view key) {
  std::optional<std::string> text;
  with_store([&](Store& store) { text = store.get(key); });
  return text;
}

void write_back(std::string_view key, const std::string& text) {
  bool accepted = false;
  with_store([&](Store& store) { accepted = store.set(key, text); });
  // By now with_store has released the slot, so code that reacts to the failure list can use typed
  // preferences without hitting the fatal check.
  note_persistence(key, accepted);
}

bool overridden(std::string_view variable) {
  // A variable set to the empty text counts as not overriding.
  std::optional<std::string> value = vesk_process::env_bytes(variable);
  return value && !value->empty();
}

}  // namespace detail

vesk_reactive::Signal<std::vector<std::string>> persistence_failures() {
  if (!t_failures) {
    t_failures.emplace(vesk_reactive::Signal<std::vector<std::string>>::new_in(
        vesk_reactive::Scope::detached(), {}));
  }
  return *t_failures;
}

void note_persistence(std::string_view key, bool accepted) {
  const vesk_reactive::Signal<std::vector<std::string>> failures = persistence_failures();
  // Read untracked, so that a caller running inside a reactive computation does not come to depend
  // on the failure list.
  const bool listed = failures.with_untracked([&](const std::vector<std::string>& keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  });
  if (!accepted) {
    vesk_log::warn(kTarget,
                   "vesk-part-preferences: the store refused to write `{}`; the value will not "
                   "survive a relaunch",
                   key);
    // Checking first keeps each key in the list once and leaves the signal alone when nothing
    // changes.
    if (!listed) failures.update([&](std::vector<std::string>& keys) { keys.emplace_back(key); });
  } else if (listed) {
    failures.update([&](std::vector<std::string>& keys) { std::erase(keys, key); });
  }
}

void remove_checked(std::string_view key) {
  bool accepted = false;
  detail::with_store([&](Store& store) {
    store.remove(key);
    // The store's own answer is false for a key that had no value, which is no failure. Reading
    // the key back tells whether it is really gone.
    accepted = !store.get(key).has_value();
  });
  note_persistence(key, accepted);
}

}  // namespace vesk_part_preferences::typed
