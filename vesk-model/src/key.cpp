// Model keys: the process-wide wide-key table, handles and display.
#include <vesk_model/key.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace vesk_model {

namespace {

// The two halves mirror each other: `keys[i]` is stored in `handles` under `i | kWideBit`. Entries
// stay for good once interned, which keeps a handle valid for the whole process. `lock` guards
// both containers.
struct WideKeys {
  std::shared_mutex lock;
  std::atomic<bool> poisoned{false};
  std::vector<WideKey> keys;
  std::unordered_map<WideKey, std::uint64_t> handles;
};

WideKeys& wide_keys() {
  static WideKeys* const table = new WideKeys();  // lives until the process ends
  return *table;
}

[[noreturn]] void fatal_poisoned() {
  vesk::fatal("key interner poisoned");
}

// Spreads the input bits over the whole word. Every step can be inverted, so different inputs give
// different results; 0 stays 0.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

Key Key::text(std::string_view text) {
  return Key(Kind::Text, 0, 0, std::make_shared<const std::string>(text));
}

Key Key::text(std::shared_ptr<const std::string> text) {
  // A null pointer becomes an empty string, making the key equal to one built from "".
  if (!text) text = std::make_shared<const std::string>();
  return Key(Kind::Text, 0, 0, std::move(text));
}

bool operator==(const Key& a, const Key& b) {
  if (a.kind_ != b.kind_) return false;
  // Sharing one string settles equality without comparing characters; separately allocated strings
  // are compared by content.
  if (a.kind_ == Key::Kind::Text) return a.text_ == b.text_ || a.text_value() == b.text_value();
  return a.a_ == b.a_ && a.b_ == b.b_;
}

std::uint64_t Key::wide_handle() const {
  // Requires a key that has a wide form. For an integer below `kWideBit`, `WideKey::of` returns
  // nullopt and this dereference would be undefined.
  return intern_wide(*WideKey::of(*this));
}

std::optional<Key> Key::of_handle(std::uint64_t handle) {
  // Without the wide bit the handle is the integer itself: 5 gives the integer key 5. With it, the
  // remaining bits index the table, so `kWideBit | 2` gives the third key interned, or nullopt if
  // fewer than three exist.
  if ((handle & kWideBit) == 0) return Key::integer(handle);
  const std::uint64_t index = handle & ~kWideBit;
  WideKeys& table = wide_keys();
  std::shared_lock lock(table.lock);
  if (table.poisoned.load(std::memory_order_acquire)) fatal_poisoned();
  if (index >= table.keys.size()) return std::nullopt;
  return table.keys[index].to_key();
}

std::optional<WideKey> WideKey::of(const Key& key) {
  switch (key.kind()) {
    case Key::Kind::Int:
      // Smaller integers serve as their own handles and need no table entry. Larger ones would
      // collide with the wide bit, so they are interned.
      if (key.a_ < kWideBit) return std::nullopt;
      return WideKey(Kind::Int, key.a_, 0, nullptr);
    case Key::Kind::Uuid:
      return WideKey(Kind::Uuid, key.a_, key.b_, nullptr);
    case Key::Kind::Text:
      return WideKey(Kind::Text, 0, 0, key.text_);
    case Key::Kind::Pair:
      return WideKey(Kind::Pair, key.a_, key.b_, nullptr);
  }
  return std::nullopt;
}

Key WideKey::to_key() const {
  switch (kind_) {
    case Kind::Uuid:
      return Key(Key::Kind::Uuid, a_, b_, nullptr);
    case Kind::Text:
      return Key(Key::Kind::Text, 0, 0, text_);
    case Kind::Pair:
      return Key(Key::Kind::Pair, a_, b_, nullptr);
    case Kind::Int:
      break;
  }
  return Key(Key::Kind::Int, a_, 0, nullptr);
}

// Must agree with `operator==`: text is hashed by content, and a null text counts as empty in
// both.
std::size_t WideKey::hash() const {
  if (kind_ == Kind::Text) {
    return std::hash<std::string_view>{}(text_ ? std::string_view(*text_) : std::string_view()) ^
           0x5bd1e995u;
  }
  // The kind goes into the mix so that a Uuid and a Pair made of the same two words get different
  // inputs to the outer `mix`.
  return static_cast<std::size_t>(
      mix(a_ ^ mix(b_ + static_cast<std::uint64_t>(kind_) * 0x9e3779b97f4a7c15ull)));
}

bool operator==(const WideKey& a, const WideKey& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == WideKey::Kind::Text) {
    if (a.text_ == b.text_) return true;
    const std::string_view x = a.text_ ? std::string_view(*a.text_) : std::string_view();
    const std::string_view y = b.text_ ? std::string_view(*b.text_) : std::string_view();
    return x == y;
  }
  return a.a_ == b.a_ && a.b_ == b.b_;
}

// Returns the same handle for equal keys, whichever thread asks. Known keys are found under the
// shared lock, so lookups do not block one another.
std::uint64_t intern_wide(const WideKey& key) {
  WideKeys& table = wide_keys();
  {
    std::shared_lock lock(table.lock);
    if (table.poisoned.load(std::memory_order_acquire)) fatal_poisoned();
    if (const auto it = table.handles.find(key); it != table.handles.end()) return it->second;
  }
  std::unique_lock lock(table.lock);
  if (table.poisoned.load(std::memory_order_acquire)) fatal_poisoned();
  // Looks again because another thread may have added the key between releasing the shared lock
  // and getting the exclusive one; skipping this would give one key two handles.
  if (const auto it = table.handles.find(key); it != table.handles.end()) return it->second;
  const int uncaught = std::uncaught_exceptions();
  struct Poison {
    WideKeys& table;
    int uncaught;
    // Runs before `lock` is released, since it is declared later. Comparing counts detects an
    // exception leaving this call even when the call itself happens during another unwinding. Once
    // the flag is set, later table access ends in `fatal_poisoned`, even if the rollback below
    // succeeded.
    ~Poison() {
      if (std::uncaught_exceptions() > uncaught) table.poisoned.store(true);
    }
  } poison{table, uncaught};
  // Taken before the push, so it equals the new key's index: the first key gets `kWideBit | 0`,
  // the second `kWideBit | 1`.
  const std::uint64_t handle = static_cast<std::uint64_t>(table.keys.size()) | kWideBit;
  table.keys.push_back(key);
  try {
    table.handles.emplace(key, handle);
  } catch (...) {
    table.keys.pop_back();  // keep the two halves of the table in step
    throw;
  }
  return handle;
}

std::size_t interned_keys() {
  WideKeys& table = wide_keys();
  std::shared_lock lock(table.lock);
  if (table.poisoned.load(std::memory_order_acquire)) fatal_poisoned();
  return table.keys.size();
}

std::string to_string(const Key& key) {
  switch (key.kind()) {
    case Key::Kind::Int:
      return fmt::format("{}", key.int_value());
    case Key::Kind::Uuid: {
      const Uuid u = key.uuid_value();
      // A high word of 0x0123456789abcdef prints as 01234567-89ab-cdef; a low word of
      // 0x0011223344556677 follows as 0011-223344556677.
      return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", u.high >> 32,
                         (u.high >> 16) & 0xFFFF, u.high & 0xFFFF, u.low >> 48,
                         u.low & 0xFFFFFFFFFFFFull);
    }
    case Key::Kind::Text:
      return std::string(key.text_value());
    case Key::Kind::Pair: {
      const auto [first, second] = key.pair_value();
      // For display only, as the kind is lost: the pair of 3 and 4 and the text "3:4" give the
      // same string.
      return fmt::format("{}:{}", first, second);
    }
  }
  return {};
}

}  // namespace vesk_model
