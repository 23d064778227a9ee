// Small ordered maps for the registers of documents: a sorted array of pairs with the part of
// std::map's interface the model uses, and a text key that holds an actor id in place.
//
// A document holds a map of fields and, per field, two maps keyed by actor ids, nearly always
// with one entry each. As node maps with string keys that came to four allocations and a heap
// copy of the 32-byte id per entry; here each map is one array and an id needs no allocation,
// and a register's maps keep their one entry inside themselves, so a field needs none either.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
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

// The entries of a FlatMap that keeps up to `kInline` of them inside itself (kInline >= 1): an
// array that moves to the heap when it outgrows that room, with the part of std::vector's
// interface FlatMap uses. Iterators are pointers; any insertion or erasure invalidates them.
template <typename T, std::size_t kInline>
class InlineEntries {
  static_assert(kInline >= 1);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  InlineEntries() noexcept {}
  InlineEntries(const InlineEntries& other) {
    reserve(other.size_);
    std::uninitialized_copy(other.begin(), other.end(), data());
    size_ = other.size_;
  }
  InlineEntries(InlineEntries&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    take(other);
  }
  InlineEntries& operator=(const InlineEntries& other) {
    if (this != &other) {
      InlineEntries copy(other);
      release();
      take(copy);
    }
    return *this;
  }
  InlineEntries& operator=(InlineEntries&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineEntries() { release(); }

  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& back() noexcept { return data()[size_ - 1]; }

  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }

  void reserve(std::size_t count) {
    if (count > capacity()) grow_to(count);
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity()) {
      // The new entry may be made from one of the entries: make it before they move.
      T made(std::forward<Args>(args)...);
      grow_to(2 * size_);
      ::new (static_cast<void*>(end())) T(std::move(made));
    } else {
      ::new (static_cast<void*>(end())) T(std::forward<Args>(args)...);
    }
    ++size_;
    return back();
  }

  template <typename... Args>
  T* emplace(const T* at, Args&&... args) {
    const auto offset = static_cast<std::size_t>(at - begin());
    if (offset == size_) {
      emplace_back(std::forward<Args>(args)...);
      return begin() + offset;
    }
    T made(std::forward<Args>(args)...);
    if (size_ == capacity()) grow_to(2 * size_);
    T* first = begin() + offset;
    ::new (static_cast<void*>(end())) T(std::move(back()));
    std::move_backward(first, end() - 1, end());
    *first = std::move(made);
    ++size_;
    return first;
  }

  T* erase(const T* at) { return erase(at, at + 1); }
  T* erase(const T* first, const T* last) {
    T* const from = begin() + (first - begin());
    const auto count = static_cast<std::size_t>(last - first);
    if (count == 0) return from;
    T* const moved_end = std::move(from + count, end(), from);
    std::destroy(moved_end, end());
    size_ -= count;
    return from;
  }

  friend bool operator==(const InlineEntries& a, const InlineEntries& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool on_heap() const noexcept { return capacity_ > kInline; }
  std::size_t capacity() const noexcept { return capacity_; }
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(room_.inline_bytes)); }
  const T* inline_data() const noexcept {
    return std::launder(reinterpret_cast<const T*>(room_.inline_bytes));
  }
  T* data() noexcept { return on_heap() ? room_.heap : inline_data(); }
  const T* data() const noexcept { return on_heap() ? room_.heap : inline_data(); }

  // Moves the entries to a heap array of room for `count` (at least one more than now).
  void grow_to(std::size_t count) {
    count = std::max(count, kInline + 1);
    T* const fresh = std::allocator<T>().allocate(count);
    std::uninitialized_move(begin(), end(), fresh);
    const std::size_t kept = size_;
    release();
    room_.heap = fresh;
    capacity_ = count;
    size_ = kept;
  }

  // Destroys the entries and frees the heap array; the store is then empty and inline.
  void release() noexcept {
    std::destroy(begin(), end());
    if (on_heap()) std::allocator<T>().deallocate(room_.heap, capacity_);
    size_ = 0;
    capacity_ = kInline;
  }

  // Takes the entries of `other`, which is left empty; this store must be empty and inline.
  void take(InlineEntries& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.on_heap()) {
      room_.heap = other.room_.heap;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.capacity_ = kInline;
      other.size_ = 0;
      return;
    }
    std::uninitialized_move(other.begin(), other.end(), inline_data());
    size_ = other.size_;
    other.clear();
  }

  union Room {
    Room() noexcept {}
    ~Room() {}
    T* heap;
    alignas(T) unsigned char inline_bytes[kInline * sizeof(T)];
  } room_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

// An ordered map kept as an array of pairs sorted by key, keys compared as texts by their bytes.
// Lookups take string views. Inserting or erasing moves the entries after the place, and
// invalidates iterators and references into the map, as a vector does. Up to `kInline` entries
// are kept inside the map itself; more (or any, with kInline 0) go to the heap.
template <typename Key, typename Value, std::size_t kInline = 0>
class FlatMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using container_type = std::conditional_t<kInline == 0, std::vector<value_type>,
                                            InlineEntries<value_type, kInline>>;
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
