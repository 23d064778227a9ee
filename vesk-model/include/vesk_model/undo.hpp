// UndoStack: grouped, labelled undo and redo of the changes made to watched stores. It listens
// to model changes as a change sink, gathers the changes of one turn (or of an explicit group)
// into one unit, keeps at most `limit` units, and publishes whether undo and redo are possible,
// and their labels, as signals the user interface binds to. Per thread (the main thread).
#pragma once

#include <vesk_model/change.hpp>
#include <vesk_model/store.hpp>
#include <vesk_model/value.hpp>

#include <vesk_reactive/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_model {

// One undoable step: its changes in announcement order, its label and the context captured
// with it.
struct UndoUnit {
  std::vector<Change> changes;
  std::string_view label;
  AnyValue context;
};

// The operations through which a stack replays changes into one store; each answers whether it
// changed anything. `watch` builds them over a store's replay operations.
struct StoreOps {
  std::function<bool(std::uint64_t row, std::string_view field, const AnyValue& value)> set;
  std::function<bool(std::uint64_t row, const AnyValue& row_value,
                     std::optional<std::size_t> position)>
      insert;
  std::function<bool(std::uint64_t row)> remove;
  std::function<bool(std::uint64_t row, std::size_t position)> move;
  // Replaces a whole row (undo and redo of whole-row Set changes).
  std::function<bool(std::uint64_t row, const AnyValue& row_value)> replace;
};

// Extra context kept with each unit: captured when a unit is sealed, restored after every undo
// and redo (the newest undo unit's context, or `base` when the undo side is empty).
struct ContextHook {
  std::function<AnyValue()> capture;
  std::function<void(const AnyValue&)> restore;
  AnyValue base;
};

// A copy of a stack's history (stored values are shared, not copied).
struct UndoCheckpoint {
  std::deque<UndoUnit> undo_units;
  std::vector<UndoUnit> redo_units;
  std::vector<Change> pending;
};

// Turns a unit's label into the text shown.
using Labeller = std::function<std::string(std::string_view)>;

// "-" and "_" become blanks and a leading ASCII lower-case letter is capitalised: "position" →
// "Position", "due_date" → "Due date".
std::string default_labeller(std::string_view label);

namespace detail {
struct UndoInner;
}

// While it exists a group is open: the changes of all its turns become one unit, labelled with
// the group's label, and undo and redo refuse to run. Destroying it ends the group.
class UndoGroup {
 public:
  UndoGroup(UndoGroup&& other) noexcept = default;
  UndoGroup& operator=(UndoGroup&&) = delete;
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;
  ~UndoGroup();

 private:
  friend class UndoStack;
  explicit UndoGroup(std::shared_ptr<detail::UndoInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<detail::UndoInner> inner_;
};

// A shared handle; copies share the stack. Dropping the last handle removes its change sink,
// takes back its request for change values and disposes the scope of its signals.
class UndoStack {
 public:
  // A new stack that keeps at most `limit` units on the undo side; a limit of 0 counts as 1.
  // From now on stores capture the values of their changes.
  explicit UndoStack(std::size_t limit);

  // Makes the store's changes undoable; replaces an earlier registration for the same key.
  template <Row T>
  void watch(const Store<Keyed<T>>& store) {
    watch_ops(store.key(), make_ops(store));
  }
  // Registers replay operations for the store with key `store_key`.
  void watch_ops(std::uint64_t store_key, StoreOps ops);

  // Reverts the newest unit (after sealing the current turn's changes into their own unit).
  // False when there is none or a group is open.
  bool undo();
  // Re-applies the newest undone unit. False when there is none or a group is open.
  bool redo();

  // Opens a group labelled `label` (a static text); see UndoGroup.
  [[nodiscard]] UndoGroup begin_group(std::string_view label);

  // Forgets all history.
  void clear();

  UndoCheckpoint checkpoint() const;
  void restore_checkpoint(const UndoCheckpoint& checkpoint);

  // The signals the user interface shows.
  vesk_reactive::Signal<bool> can_undo() const;
  vesk_reactive::Signal<bool> can_redo() const;
  vesk_reactive::Signal<std::string> undo_label() const;
  vesk_reactive::Signal<std::string> redo_label() const;

  // Replaces the labeller (initially default_labeller) and refreshes the labels.
  void set_labeller(Labeller labeller);
  // Installs or removes the context hook.
  void set_context_hook(std::optional<ContextHook> hook);

  std::size_t limit() const;
  // Units on each side, and changes captured since the last seal (inspection).
  std::size_t undo_depth() const;
  std::size_t redo_depth() const;
  std::size_t pending_changes() const;

  friend bool operator==(const UndoStack& a, const UndoStack& b) { return a.inner_ == b.inner_; }

 private:
  template <Row T>
  static StoreOps make_ops(const Store<Keyed<T>>& watched) {
    Store<Keyed<T>> store = watched;
    StoreOps ops;
    ops.set = [store](std::uint64_t k, std::string_view name, const AnyValue& v) mutable {
      return store.replay_set(k, name, v);
    };
    ops.insert = [store](std::uint64_t k, const AnyValue& row,
                         std::optional<std::size_t> position) mutable {
      return store.replay_insert(k, row, position);
    };
    ops.remove = [store](std::uint64_t k) mutable { return store.replay_delete(k); };
    ops.move = [store](std::uint64_t k, std::size_t to) mutable {
      return store.replay_move(k, to);
    };
    ops.replace = [store](std::uint64_t k, const AnyValue& row) mutable {
      return store.replay_replace(k, row);
    };
    return ops;
  }

  std::shared_ptr<detail::UndoInner> inner_;
};

}  // namespace vesk_model
