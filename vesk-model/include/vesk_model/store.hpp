// Store<Keyed<T>>: an ordered collection of rows of one model type, keyed by each row's model
// key, behind a reader-writer lock, with a version counter. Writes that change rows announce
// themselves (change.hpp) after the lock is released, so sinks (persistence, undo stacks) learn
// of them and observers of the row, the field or the store's structure are woken.
#pragma once

#include <vesk_model/change.hpp>
#include <vesk_model/key.hpp>
#include <vesk_model/path.hpp>
#include <vesk_model/value.hpp>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk_model {

// A row's identity: its model key. A row may also offer `handle()` (for example a cached one);
// otherwise the handle is its key's handle.
template <typename T>
concept Identified = requires(const T& row) {
  { row.key() } -> std::convertible_to<Key>;
};

// Field access by name: read_field gives the field's current value (nothing for an unknown
// name); apply_field sets it and answers true when the name is a field of the row and the value
// has the field's type, and otherwise changes nothing and answers false.
template <typename T>
concept ApplyField = requires(const T& row, T& target, std::string_view name, const AnyValue& v) {
  { row.read_field(name) } -> std::same_as<AnyValue>;
  { target.apply_field(name, v) } -> std::same_as<bool>;
};

// What a store's rows must be.
template <typename T>
concept Row = std::copyable<T> && Identified<T> && ApplyField<T>;

// The handle of a row: its own `handle()` when it has one, else its key's handle.
template <Identified T>
std::uint64_t row_handle(const T& row) {
  if constexpr (requires {
                  { row.handle() } -> std::convertible_to<std::uint64_t>;
                }) {
    return row.handle();
  } else {
    return Key(row.key()).handle();
  }
}

// The handle of a row's key, typed by the row type.
template <typename T>
struct ModelId {
  std::uint64_t handle = 0;

  ModelId() = default;
  explicit ModelId(std::uint64_t h) : handle(h) {}
  // The handle of the Text key of `text`.
  explicit ModelId(std::string_view text) : handle(Key::text(text).handle()) {}

  friend bool operator==(ModelId, ModelId) = default;
};

// The contents of a keyed store: rows in order and the index from handle to position. Edits
// made through `restructure` may change the fields directly; an edit that shifts positions
// without fixing `positions` sets `stale`, and the store rebuilds the index before it unlocks.
template <Row T>
class Keyed {
 public:
  std::vector<T> rows;
  std::unordered_map<std::uint64_t, std::size_t> positions;
  bool stale = false;

  // The handles of all rows, in row order.
  std::vector<std::uint64_t> keys() const {
    std::vector<std::uint64_t> out;
    out.reserve(rows.size());
    for (const T& row : rows) out.push_back(row_handle(row));
    return out;
  }
  std::size_t len() const { return rows.size(); }

  // Empties `positions` (keeping its allocation) and indexes every row in order; clears `stale`.
  void rebuild_index() {
    positions.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) positions[row_handle(rows[i])] = i;
    stale = false;
  }

  // Where the row is, through the index (which must be current).
  std::optional<std::size_t> position_of(std::uint64_t handle) const {
    const auto it = positions.find(handle);
    if (it == positions.end()) return std::nullopt;
    return it->second;
  }
  const T* get(std::uint64_t handle) const {
    const auto pos = position_of(handle);
    return pos ? &rows[*pos] : nullptr;
  }
  T* get(std::uint64_t handle) {
    const auto pos = position_of(handle);
    return pos ? &rows[*pos] : nullptr;
  }
  bool contains(std::uint64_t handle) const { return positions.contains(handle); }

  // Edit helpers that keep the index current.
  // Appends `row`, or replaces the row with the same handle in place. Returns its position.
  std::size_t upsert(T row) {
    const std::uint64_t handle = row_handle(row);
    if (const auto pos = position_of(handle)) {
      rows[*pos] = std::move(row);
      return *pos;
    }
    positions[handle] = rows.size();
    rows.push_back(std::move(row));
    return rows.size() - 1;
  }
  // Inserts `row` at `position` (appends when it is beyond the end), shifting later rows. A row
  // with the same handle already present is refused (false).
  bool insert_at(std::size_t position, T row) {
    const std::uint64_t handle = row_handle(row);
    if (positions.contains(handle)) return false;
    if (position >= rows.size()) {
      positions[handle] = rows.size();
      rows.push_back(std::move(row));
      return true;
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
    rebuild_index();
    return true;
  }
  // Removes the row and gives it back; nothing when absent.
  std::optional<T> remove(std::uint64_t handle) {
    const auto pos = position_of(handle);
    if (!pos) return std::nullopt;
    const bool last = *pos + 1 == rows.size();
    std::optional<T> removed(std::move(rows[*pos]));
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*pos));
    if (last) {
      positions.erase(handle);
    } else {
      rebuild_index();
    }
    return removed;
  }
  // Moves the row to `to`; false when the row is missing or `to` is not below the row count.
  bool move_to(std::uint64_t handle, std::size_t to) {
    const auto from = position_of(handle);
    if (!from || to >= rows.size()) return false;
    if (*from == to) return true;
    T row = std::move(rows[*from]);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*from));
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), std::move(row));
    rebuild_index();
    return true;
  }

  // The row's position, found through the index and checked against the rows; when an edit left
  // the index wrong, found by scanning.
  std::optional<std::size_t> locate(std::uint64_t handle) const {
    if (const auto pos = position_of(handle);
        pos && *pos < rows.size() && row_handle(rows[*pos]) == handle) {
      return pos;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (row_handle(rows[i]) == handle) return i;
    }
    return std::nullopt;
  }
};

namespace detail {

// "store poisoned"
[[noreturn]] void fatal_store_poisoned();
// Whether the trigger map has (store node, row) or its node has observed paths or children.
bool path_observed(Path path);

// Marks `flag` when destroyed by a failure that unwinds through it.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(std::atomic<bool>& flag)
      : flag_(flag), uncaught_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > uncaught_) flag_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool>& flag_;
  int uncaught_;
};

}  // namespace detail

template <typename Contents>
class Store;

// A copyable handle to one shared store. The contents may be read from several threads; writes,
// their announcements and the wakes that follow happen on the writing thread (the main thread).
template <Row T>
class Store<Keyed<T>> {
 public:
  using Contents = Keyed<T>;

  // A new empty store with the key `key`; its node is the one interned for (root, key) on the
  // calling thread, pinned for the life of the thread so that it stays current.
  explicit Store(std::uint64_t key) : shared_(std::make_shared<Shared>()), key_(key) {
    node_ = intern(Path{NodeId::root(), key});
    pin(node_);
  }

  std::uint64_t key() const { return key_; }
  NodeId node() const { return node_; }
  std::uint64_t version() const { return shared_->version.load(std::memory_order_acquire); }
  // True when both handles name the same store.
  bool same_store(const Store& other) const { return shared_ == other.shared_; }

  // Loads rows without announcing them: a row whose handle is present replaces that row in
  // place, others are appended. Adds 1 to the version.
  void populate(std::vector<T> rows) {
    {
      WriteLock lock(*shared_);
      Contents& c = shared_->contents;
      if (c.rows.empty()) {
        // An empty store takes the rows where they are (a whole table loaded at once): each is
        // indexed once, and a handle met again replaces the earlier row in its place.
        c.positions.clear();
        c.positions.reserve(rows.size());
        c.rows = std::move(rows);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
          const auto [at, fresh] = c.positions.try_emplace(row_handle(c.rows[i]), kept);
          if (!fresh) {
            c.rows[at->second] = std::move(c.rows[i]);
            continue;
          }
          if (kept != i) c.rows[kept] = std::move(c.rows[i]);
          ++kept;
        }
        c.rows.erase(c.rows.begin() + static_cast<std::ptrdiff_t>(kept), c.rows.end());
        c.stale = false;
      } else {
        for (T& row : rows) c.upsert(std::move(row));
      }
    }
    bump();
  }

  // Removes the rows with these handles without announcing; returns how many were removed. The
  // version grows only when a row was removed.
  std::size_t depopulate_many(std::span<const std::uint64_t> handles) {
    if (handles.empty()) return 0;
    const std::unordered_set<std::uint64_t> gone(handles.begin(), handles.end());
    std::size_t removed = 0;
    {
      WriteLock lock(*shared_);
      Contents& c = shared_->contents;
      const std::size_t before = c.rows.size();
      c.stale = true;
      std::erase_if(c.rows, [&](const T& row) { return gone.contains(row_handle(row)); });
      c.rebuild_index();
      removed = before - c.rows.size();
    }
    if (removed > 0) bump();
    return removed;
  }

  // Empties the store without announcing; the version is unchanged. Works also on a poisoned
  // store. The old rows are destroyed after the lock is released.
  void dispose_contents() {
    Contents old;
    {
      std::unique_lock lock(shared_->lock);
      std::swap(old.rows, shared_->contents.rows);
      shared_->contents.positions = {};
      shared_->contents.stale = false;
    }
  }

  // Runs `f` on the contents under the read lock and returns its result; subscribes nothing.
  template <typename F>
  decltype(auto) with_untracked(F&& f) const {
    std::shared_lock lock(shared_->lock);
    if (shared_->poisoned.load(std::memory_order_acquire)) detail::fatal_store_poisoned();
    return std::forward<F>(f)(static_cast<const Contents&>(shared_->contents));
  }

  // Whether the row, or anything below it, is observed on this thread.
  bool is_observed(std::uint64_t handle) const {
    return detail::path_observed(Path{node_, handle});
  }

  // The announced structural write: runs `f` on the contents under the write lock, then
  // announces the row `k` (with the values of change.hpp when they are wanted) and then the
  // store's structure, with `label` and `op`. `f` runs and the change is announced also when the
  // row is absent.
  template <typename F>
  void restructure(std::uint64_t k, std::string_view label, Op op, F&& f) {
    const bool want = values_wanted();
    AnyValue prior;
    AnyValue value;
    {
      WriteLock lock(*shared_);
      Contents& c = shared_->contents;
      std::optional<std::size_t> before;
      if (want) {
        before = c.locate(k);
        if (before && (op == Op::Delete || op == Op::Set)) prior = AnyValue::of(c.rows[*before]);
      }
      std::forward<F>(f)(c);
      if (c.stale) c.rebuild_index();
      if (want) {
        const std::optional<std::size_t> after = c.locate(k);
        switch (op) {
          case Op::Insert:
            if (after) {
              value = AnyValue::of(c.rows[*after]);
              prior = AnyValue::of(*after);
            }
            break;
          case Op::Delete:
            if (before) value = AnyValue::of(*before);
            break;
          case Op::Move:
            if (before) prior = AnyValue::of(*before);
            if (after) value = AnyValue::of(*after);
            break;
          case Op::Set:
            // A whole-row replacement carries the rows before and after, so it can be undone.
            if (after) value = AnyValue::of(c.rows[*after]);
            break;
        }
      }
    }
    bump();
    notify_change(key_, node_, k, label, op, std::move(prior), std::move(value));
    notify_change(key_, node_, kStructureKey, label, op, AnyValue(), AnyValue());
  }
  template <typename F>
  void restructure(ModelId<T> id, std::string_view label, Op op, F&& f) {
    restructure(id.handle, label, op, std::forward<F>(f));
  }

  // The announced write of one field: runs `change` on the row under the write lock and
  // announces [key, k, field_key(name)] with label `name` (a static text) and op Set, with the
  // field's old and new values (read_field) when values are wanted and not previewing. A missing
  // row: nothing is changed or announced and the version stays.
  template <typename F>
  void write_field(std::uint64_t k, std::string_view name, F&& change) {
    const bool capture = values_wanted() && !previewing();
    AnyValue prior;
    AnyValue value;
    {
      WriteLock lock(*shared_);
      T* row = shared_->contents.get(k);
      if (!row) return;
      if (capture) prior = row->read_field(name);
      std::forward<F>(change)(*row);
      if (capture) value = row->read_field(name);
    }
    bump();
    const NodeId row_node = intern(Path{node_, k});
    notify_field(key_, row_node, k, name, std::move(prior), std::move(value));
  }

  // --- Replays of undo history (the undo stack's store operations) ---

  // Sets a field through apply_field and makes a plain announcement [key, k, field key] with
  // label `name`. False (nothing announced) when the row is missing or refuses the value.
  bool replay_set(std::uint64_t k, std::string_view name, const AnyValue& v) {
    intern(Path{node_, k});
    {
      WriteLock lock(*shared_);
      T* row = shared_->contents.get(k);
      if (!row || !row->apply_field(name, v)) return false;
    }
    bump();
    const std::uint64_t components[] = {key_, k, field_key(name)};
    announce_op(components, name, Op::Set);
    return true;
  }

  // Inserts a copy of the row held by `row` at `position` (appends when absent or beyond the
  // end) and announces it as "undo" Insert. False when `row` holds no T, or holds a row of
  // another handle, or a row with that handle is already present.
  bool replay_insert(std::uint64_t k, const AnyValue& row, std::optional<std::size_t> position) {
    const T* source = row.get<T>();
    if (!source || row_handle(*source) != k) return false;
    const bool want = values_wanted();
    AnyValue prior;
    AnyValue value;
    {
      WriteLock lock(*shared_);
      Contents& c = shared_->contents;
      if (!c.insert_at(position.value_or(c.rows.size()), *source)) return false;
      if (want) {
        const std::size_t at = *c.position_of(k);
        prior = AnyValue::of(at);
        value = AnyValue::of(c.rows[at]);
      }
    }
    bump();
    notify_change(key_, node_, k, "undo", Op::Insert, std::move(prior), std::move(value));
    notify_change(key_, node_, kStructureKey, "undo", Op::Insert, AnyValue(), AnyValue());
    return true;
  }

  // Removes the row and announces it as "undo" Delete (with the row and its former position when
  // values are wanted); true also when the row was absent.
  bool replay_delete(std::uint64_t k) {
    const bool want = values_wanted();
    AnyValue prior;
    AnyValue value;
    std::optional<T> removed;
    {
      WriteLock lock(*shared_);
      Contents& c = shared_->contents;
      const std::optional<std::size_t> at = c.position_of(k);
      removed = c.remove(k);
      if (want && removed) {
        prior = AnyValue::of(*removed);
        value = AnyValue::of(*at);
      }
    }
    bump();
    notify_change(key_, node_, k, "undo", Op::Delete, std::move(prior), std::move(value));
    notify_change(key_, node_, kStructureKey, "undo", Op::Delete, AnyValue(), AnyValue());
    return true;
  }

  // Moves the row to `to` and announces it as "move" Move (with both positions when values are
  // wanted). False when the row is missing, already there, or a position is out of range.
  bool replay_move(std::uint64_t k, std::size_t to) {
    const bool want = values_wanted();
    std::size_t from = 0;
    {
      WriteLock lock(*shared_);
      Contents& c = shared_->contents;
      const std::optional<std::size_t> at = c.locate(k);
      if (!at || *at == to || to >= c.rows.size()) return false;
      from = *at;
      if (c.position_of(k) != at) c.rebuild_index();
      c.move_to(k, to);
    }
    bump();
    notify_change(key_, node_, k, "move", Op::Move, want ? AnyValue::of(from) : AnyValue(),
                  want ? AnyValue::of(to) : AnyValue());
    notify_change(key_, node_, kStructureKey, "move", Op::Move, AnyValue(), AnyValue());
    return true;
  }

  // Replaces the whole row `k` with a copy of the row held by `row` and announces it as "undo"
  // Set (with the rows before and after when values are wanted). False when the row is missing
  // or `row` holds no T of that handle.
  bool replay_replace(std::uint64_t k, const AnyValue& row) {
    const T* source = row.get<T>();
    if (!source || row_handle(*source) != k) return false;
    const bool want = values_wanted();
    AnyValue prior;
    AnyValue value;
    {
      WriteLock lock(*shared_);
      T* target = shared_->contents.get(k);
      if (!target) return false;
      if (want) prior = AnyValue::of(*target);
      *target = *source;
      if (want) value = row;
    }
    bump();
    notify_change(key_, node_, k, "undo", Op::Set, std::move(prior), std::move(value));
    notify_change(key_, node_, kStructureKey, "undo", Op::Set, AnyValue(), AnyValue());
    return true;
  }

 private:
  struct Shared {
    mutable std::shared_mutex lock;
    std::atomic<bool> poisoned{false};
    Contents contents;
    std::atomic<std::uint64_t> version{0};
  };

  // The write lock: refuses a poisoned store, and poisons it when a failure unwinds while held.
  class WriteLock {
   public:
    explicit WriteLock(Shared& shared) : lock_(shared.lock), poison_(shared.poisoned) {
      if (shared.poisoned.load(std::memory_order_acquire)) {
        lock_.unlock();
        detail::fatal_store_poisoned();
      }
    }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    detail::PoisonOnUnwind poison_;
  };

  void bump() { shared_->version.fetch_add(1, std::memory_order_acq_rel); }

  std::shared_ptr<Shared> shared_;
  NodeId node_;
  std::uint64_t key_;
};

}  // namespace vesk_model
