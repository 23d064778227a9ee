// Typed preferences: a Pref describes one preference (key, value type, default, optional
// environment override); its signal, one per key and thread, starts from the stored value and
// writes every later change back to the thread's store. Main thread (per thread) only.
#pragma once

#include <vesk_part_preferences/typed/pref_value.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace vesk_part_preferences::typed {

// The signal listing the keys whose last write or removal the store refused. Created empty on
// first use in a detached scope of its own, so that no disposal removes it.
vesk_reactive::Signal<std::vector<std::string>> persistence_failures();

// Records the store's answer to a write of `key`: a refusal is logged at Warn level and adds the
// key to the failure list once; an accepted write takes the key out of the list.
void note_persistence(std::string_view key, bool accepted);

// Removes the key from the current store, checks that it is gone and notes the outcome.
void remove_checked(std::string_view key);

namespace detail {
struct Registered {
  vesk_reactive::NodeKey key;
  std::source_location location;
};
// The registry of this thread's preference signals; an entry of another value type is absent.
std::optional<Registered> find_signal(std::string_view key, std::type_index type);
void register_signal(std::string_view key, std::type_index type, Registered signal);
// The text stored under the key in the current store.
std::optional<std::string> stored_text(std::string_view key);
// Stores the text in the current store and notes the outcome.
void write_back(std::string_view key, const std::string& text);
// True when the variable is set to a non-empty value.
bool overridden(std::string_view variable);
}  // namespace detail

template <Preferable T>
struct Pref {
  // The preference key ("vesk." for the framework's own).
  std::string_view key;
  // The default value.
  T (*default_value)();
  // A variable that, when set to a non-empty value, makes the signal start from the default.
  std::optional<std::string_view> env = std::nullopt;

  // The thread's signal of this preference, made on the first call for the key: it starts from
  // the default when the override variable is set, else from the stored text decoded (the
  // default when nothing decodable is stored), and lives as long as the thread's runtime.
  // Every later change is written back at the flush: a value equal to the default removes the
  // key, any other value is stored as its text.
  vesk_reactive::Signal<T> signal() const {
    if (std::optional<detail::Registered> found = detail::find_signal(key, typeid(T))) {
      return vesk_reactive::Signal<T>::from_key(found->key, found->location);
    }
    auto made = vesk_reactive::Signal<T>::new_in(vesk_reactive::Scope::root(), initial_value());
    detail::register_signal(key, typeid(T), {made.key(), made.location()});
    vesk_reactive::Scope::root().enter([&] {
      vesk_reactive::watch(
          [made] { return made.get(); },
          [stored_key = std::string(key), fallback = default_value](const T& now, const T&) {
            if (now == fallback()) {
              remove_checked(stored_key);
            } else {
              detail::write_back(stored_key, PrefValue<T>::encode(now));
            }
          });
    });
    return made;
  }

  // Writes the value into the signal; the write-back stores it at the next flush.
  void set(T value) const { signal().set(std::move(value)); }

  // Watches the signal in the current scope: `f` receives every value after the first,
  // untracked.
  template <typename F>
  vesk_reactive::NodeKey watch(F f) const {
    return vesk_reactive::watch([made = signal()] { return made.get(); },
                                [f = std::move(f)](const T& now, const T&) mutable { f(now); });
  }

 private:
  T initial_value() const {
    if (env && detail::overridden(*env)) return default_value();
    std::optional<std::string> text = detail::stored_text(key);
    if (!text) return default_value();
    std::optional<T> decoded = PrefValue<T>::decode(*text);
    return decoded ? std::move(*decoded) : default_value();
  }
};

}  // namespace vesk_part_preferences::typed
