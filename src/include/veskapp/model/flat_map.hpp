// Small ordered maps for the registers of documents: a sorted vector of pairs with the part of
// std::map's interface the model uses, and a text key that holds an actor id in place.
//
// A document holds a map of fields and, per field, two maps keyed by actor ids, nearly always
// with one entry each. As node maps with string keys that came to four allocations and a heap
// copy of the 32-byte id per entry; here each map is one array and an id needs no allocation.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::model {

// A text that keeps up to 32 bytes (an actor id) inside itself and a longer one on the heap.
// Ordered by its bytes (unsigned, shorter first on a common prefix), as std::string is.
class ActorKey {
 public:
  ActorKey() noexcept : size_(0) {}
  ActorKey(std::string_view text) { assign(text); }  // NOLINT: a text converts implicitly
  ActorKey(const std::string& text) : ActorKey(std::string_view(text)) {}  // NOLINT
  ActorKey(const char* text) : ActorKey(std::string_view(text)) {}         // NOLINT
  ActorKey(const ActorKey& other) { assign(other.view()); }
  ActorKey(ActorKey&& other) noexcept : size_(0) { take(other); }
  ActorKey& operator=(const ActorKey& other) {
    if (this != &other) {
      release();
      assign(other.view());
    }
    return *this;
  }
  ActorKey& operator=(ActorKey&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~ActorKey() { release(); }

  const char* data() const noexcept { return on_heap() ? heap_ : inline_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  friend bool operator==(const ActorKey& a, const ActorKey& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const ActorKey& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ActorKey& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const ActorKey& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const ActorKey& a, const ActorKey& b) noexcept {
    return a.view() <=> b.view();
  }

  // For test failure messages.
  friend std::ostream& operator<<(std::ostream& out, const ActorKey& key);

 private:
  static constexpr std::size_t kInline = 32;

  bool on_heap() const noexcept { return size_ > kInline; }

  void assign(std::string_view text) {
    size_ = text.size();
    if (on_heap()) {
      heap_ = new char[size_];
      std::memcpy(heap_, text.data(), size_);
    } else if (size_ != 0) {
      std::memcpy(inline_, text.data(), size_);
    }
  }

  void take(ActorKey& other) noexcept {
    size_ = other.size_;
    if (on_heap()) {
      heap_ = other.heap_;
    } else if (size_ != 0) {
      std::memcpy(inline_, other.inline_, size_);
    }
    other.size_ = 0;
  }

  void release() noexcept {
    if (on_heap()) delete[] heap_;
    size_ = 0;
  }

  union {
    char inline_[kInline];
    char* heap_;
  };
  std::size_t size_;
};

// An ordered map kept as a vector of pairs sorted by key, keys compared as texts by their bytes.
// Lookups take string views. Inserting or erasing moves the entries after the place, and
// invalidates iterators and references into the map, as a vector does.
template <typename Key, typename Value>
class FlatMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using container_type = std::vector<value_type>;
  using size_type = std::size_t;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;

  FlatMap() = default;
  // Like std::map's, the first of two entries with one key is kept.
  FlatMap(std::initializer_list<value_type> entries) {
    for (const auto& entry : entries) emplace(entry.first, entry.second);
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const_iterator cbegin() const noexcept { return entries_.begin(); }
  const_iterator cend() const noexcept { return entries_.end(); }

  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept { entries_.clear(); }
  void reserve(size_type count) { entries_.reserve(count); }

  iterator lower_bound(std::string_view key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key, before);
  }
  const_iterator lower_bound(std::string_view key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key, before);
  }
  iterator find(std::string_view key) {
    const auto at = lower_bound(key);
    return at != entries_.end() && text(at->first) == key ? at : entries_.end();
  }
  const_iterator find(std::string_view key) const {
    const auto at = lower_bound(key);
    return at != entries_.end() && text(at->first) == key ? at : entries_.end();
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

  Value& at(std::string_view key) {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("veskapp::model::FlatMap::at");
    return found->second;
  }
  const Value& at(std::string_view key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("veskapp::model::FlatMap::at");
    return found->second;
  }

  template <typename K>
  Value& operator[](K&& key) {
    return try_emplace(std::forward<K>(key)).first->second;
  }

  template <typename K, typename... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    const std::string_view text_key = key;
    auto at = lower_bound(text_key);
    if (at != entries_.end() && text(at->first) == text_key) return {at, false};
    at = entries_.emplace(at, std::piecewise_construct,
                          std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return {at, true};
  }

  template <typename K, typename V>
  std::pair<iterator, bool> emplace(K&& key, V&& value) {
    return try_emplace(std::forward<K>(key), std::forward<V>(value));
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    return try_emplace(entry.first, entry.second);
  }
  std::pair<iterator, bool> insert(value_type&& entry) {
    return try_emplace(std::move(entry.first), std::move(entry.second));
  }

  template <typename K, typename V>
  std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
    const std::string_view text_key = key;
    auto at = lower_bound(text_key);
    if (at != entries_.end() && text(at->first) == text_key) {
      at->second = std::forward<V>(value);
      return {at, false};
    }
    at = entries_.emplace(at, std::forward<K>(key), std::forward<V>(value));
    return {at, true};
  }

  // With a hint: the end hint and a key past the last one append without a search.
  template <typename K, typename V>
  iterator insert_or_assign(const_iterator hint, K&& key, V&& value) {
    const std::string_view text_key = key;
    if (hint == cend() && (entries_.empty() || text(entries_.back().first) < text_key)) {
      entries_.emplace_back(std::forward<K>(key), std::forward<V>(value));
      return std::prev(entries_.end());
    }
    return insert_or_assign(std::forward<K>(key), std::forward<V>(value)).first;
  }
  template <typename K, typename V>
  iterator emplace_hint(const_iterator hint, K&& key, V&& value) {
    const std::string_view text_key = key;
    if (hint == cend() && (entries_.empty() || text(entries_.back().first) < text_key)) {
      entries_.emplace_back(std::forward<K>(key), std::forward<V>(value));
      return std::prev(entries_.end());
    }
    return emplace(std::forward<K>(key), std::forward<V>(value)).first;
  }

  size_type erase(std::string_view key) {
    const auto found = find(key);
    if (found == end()) return 0;
    entries_.erase(found);
    return 1;
  }
  iterator erase(const_iterator at) { return entries_.erase(at); }

  // For readers that take entries in any order: appends without keeping the order, for
  // `settle` to restore once the last entry is in. Until then lookups are undefined.
  template <typename K, typename... Args>
  Value& append_unordered(K&& key, Args&&... args) {
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return entries_.back().second;
  }
  // Sorts the appended entries and, of entries with one key, keeps the one appended last.
  void settle() {
    const auto strictly_before = [](const value_type& a, const value_type& b) {
      return text(a.first) < text(b.first);
    };
    if (std::adjacent_find(entries_.begin(), entries_.end(),
                           [&](const value_type& a, const value_type& b) {
                             return !strictly_before(a, b);
                           }) == entries_.end()) {
      return;
    }
    std::stable_sort(entries_.begin(), entries_.end(), strictly_before);
    // Of each run of equal keys keep the last, which stable sorting left last.
    auto out = entries_.begin();
    for (auto in = entries_.begin(); in != entries_.end(); ++in) {
      const auto next = std::next(in);
      if (next != entries_.end() && text(next->first) == text(in->first)) continue;
      if (out != in) *out = std::move(*in);
      ++out;
    }
    entries_.erase(out, entries_.end());
  }

  friend bool operator==(const FlatMap& a, const FlatMap& b) { return a.entries_ == b.entries_; }

 private:
  static std::string_view text(const Key& key) noexcept { return key; }
  static bool before(const value_type& entry, std::string_view key) noexcept {
    return text(entry.first) < key;
  }

  container_type entries_;
};

}  // namespace veskapp::model
