// The undo stack: capturing changes as a sink, sealing them into units at the end of each turn
// or group, and replaying units backwards and forwards through the watched stores' operations.
#include <vesk_model/undo.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>

#include <vesk_log/fatal.hpp>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace vesk_model {

using vesk_reactive::Scope;
using vesk_reactive::Signal;

// Records changes of watched stores and replays them as undo and redo. A sink feeds capture, which
// collects changes in pending; seal turns them into one unit when a turn ends, when the outermost
// group closes or when undo is called. undo and redo move a unit between the two lists and replay
// it through the store's operations, with applying set so that the replay is not captured again.
// refresh then brings the four signals into line with the lists, so it must follow each change to
// them.
std::string default_labeller(std::string_view label) {
  std::string text(label);
  for (char& c : text) {
    if (c == '-' || c == '_') c = ' ';
  }
  // Only an ASCII lower-case first letter is raised, so "move-row" becomes "Move row".
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

namespace detail {

// State shared by the stack and its open groups. The sink and the turn-end hook hold it weakly, so
// it dies with the last of those owners.
struct UndoInner {
  Scope scope;
  Signal<bool> can_undo;
  Signal<bool> can_redo;
  Signal<std::string> undo_label;
  Signal<std::string> redo_label;
  std::size_t limit = 1;
  std::deque<UndoUnit> undo_units;
  std::vector<UndoUnit> redo_units;
  std::vector<Change> pending;
  // A view, not a copy: the caller's characters must stay valid until the group is sealed.
  std::optional<std::string_view> group_label;
  // Number of open nested groups. Above zero, the end of a turn does not seal, and undo and redo
  // return false.
  std::size_t depth = 0;
  // Held by shared pointer so that apply can keep the operations alive if watch_ops replaces them
  // during a call.
  std::unordered_map<std::uint64_t, std::shared_ptr<const StoreOps>> stores;
  std::optional<SinkId> sink;
  std::shared_ptr<const Labeller> labeller;
  std::optional<ContextHook> context;
  int applying = 0;  // 1 while undoing, 2 while redoing

  UndoInner(Scope s, Signal<bool> cu, Signal<bool> cr, Signal<std::string> ul,
            Signal<std::string> rl)
      : scope(s),
        can_undo(cu),
        can_redo(cr),
        undo_label(ul),
        redo_label(rl),
        labeller(std::make_shared<const Labeller>(default_labeller)) {}

  UndoInner(const UndoInner&) = delete;
  UndoInner& operator=(const UndoInner&) = delete;

  // Gives back what the constructor took: the sink and one standing request for values, which is
  // counted per thread.
  ~UndoInner() {
    if (sink) remove_change_sink(*sink);
    want_values_standing(false);
    // The runtime may be dropping the value that held the last handle; then it cannot be used
    // and the scope stays until the runtime goes.
    if (vesk_reactive::runtime_usable()) scope.dispose();
  }

  void capture(const Change& change) {
    // Changes made under an author are left out, so a second stack watching the same store does
    // not record this one's replay either.
    if (applying != 0 || change.author) return;
    if (change.components.empty() || !stores.contains(change.components[0])) return;
    // A change naming only the store, such as {40}, has no single row to revert. It drops the
    // whole history, including units that belong to other watched stores.
    if (change.components.size() == 1) {
      clear();
      return;
    }
    if (change.components[1] == kStructureKey) return;
    // A Set without the value before it cannot be undone: recording it would make a unit that
    // undo consumes without reverting anything.
    if (change.op == Op::Set && !change.prior) return;
    Change copy = change;
    copy.author.reset();
    pending.push_back(std::move(copy));
  }

  // Does nothing without pending changes, so an idle turn neither adds a unit nor loses the redo
  // list.
  void seal() {
    if (pending.empty()) return;
    UndoUnit unit;
    unit.changes = std::exchange(pending, {});
    if (group_label) {
      unit.label = *group_label;
      group_label.reset();
    } else {
      // Outside a group the first change names the unit: changes labelled "title" then "amount"
      // give "title".
      unit.label = unit.changes.front().label;
    }
    // Captured after the changes were made, so the unit's context belongs to the state that
    // follows it.
    if (context && context->capture) unit.context = context->capture();
    undo_units.push_back(std::move(unit));
    while (undo_units.size() > limit) undo_units.pop_front();
    // The redo units were built on a state that this new unit has just left behind.
    redo_units.clear();
    refresh();
  }

  void refresh() {
    // The local reference keeps the labeller alive even if setting a signal leads to set_labeller.
    const std::shared_ptr<const Labeller> label_of = labeller;
    can_undo.set_if_changed(!undo_units.empty());
    undo_label.set_if_changed(undo_units.empty() ? std::string()
                                                 : (*label_of)(undo_units.back().label));
    can_redo.set_if_changed(!redo_units.empty());
    redo_label.set_if_changed(redo_units.empty() ? std::string()
                                                 : (*label_of)(redo_units.back().label));
  }

  void clear() {
    undo_units.clear();
    redo_units.clear();
    pending.clear();
    refresh();
  }

  // Expects the lists to be updated already, since the last undo unit then describes the current
  // state. With units A and B, undoing B restores A's context, and undoing A restores the base. An
  // empty context is skipped.
  void restore_context() {
    if (!context || !context->restore) return;
    const AnyValue chosen = undo_units.empty() ? context->base : undo_units.back().context;
    if (chosen) context->restore(chosen);
  }

  void apply(const Change& change, bool revert) {
    if (change.components.size() < 2) return;
    const auto it = stores.find(change.components[0]);
    if (it == stores.end()) return;
    const std::shared_ptr<const StoreOps> ops = it->second;
    const std::uint64_t k = change.components[1];
    // The value the store should end up with: the old one when reverting, the new one when
    // replaying forwards.
    const AnyValue& from = revert ? change.prior : change.value;
    switch (change.op) {
      case Op::Set:
        if (!from) return;
        // Two components, such as {40, 1}, name a whole row and replace it. A longer path is a
        // field write, which goes by the change's label and not by the remaining components.
        if (change.components.size() == 2) {
          if (ops->replace) ops->replace(k, from);
        } else if (ops->set) {
          ops->set(k, change.label, from);
        }
        return;
      // For an insert, value holds the row and prior its position. Undo needs only the key.
      case Op::Insert:
        if (revert) {
          if (ops->remove) ops->remove(k);
        } else if (change.value && ops->insert) {
          ops->insert(k, change.value, position(change.prior));
        }
        return;
      // Mirror of Insert: prior holds the deleted row and value the position it had, so undo can
      // put it back there.
      case Op::Delete:
        if (!revert) {
          if (ops->remove) ops->remove(k);
        } else if (change.prior && ops->insert) {
          ops->insert(k, change.prior, position(change.value));
        }
        return;
      case Op::Move:
        // Both ends of a move are positions. A move from 2 to 5 is undone by moving the key to 2
        // and redone by moving it to 5.
        if (const std::size_t* to = from.get<std::size_t>(); to && ops->move) ops->move(k, *to);
        return;
    }
  }

  static std::optional<std::size_t> position(const AnyValue& value) {
    if (const std::size_t* at = value.get<std::size_t>()) return *at;
    // Without a recorded position, placement is left to the store's insert.
    return std::nullopt;
  }

  // Undo and redo from inside a replay (a store operation or sink reacting to it) is misuse.
  void refuse_reentry() const {
    if (applying != 0) {
      vesk::fatal(
          "vesk-model: the undo stack is already replaying (undo or redo was called from "
          "inside a replay)");
    }
  }

  // Replays `unit` (backwards when reverting) in one batch, with the author and `applying` set.
  void replay(const UndoUnit& unit, bool revert) {
    applying = revert ? 1 : 2;
    // Cleared on every way out, so an operation that throws does not leave the stack refusing all
    // later undo and redo calls.
    struct Reset {
      int& applying;
      ~Reset() { applying = 0; }
    } reset{applying};
    with_author(revert ? "undo" : "redo", [&] {
      vesk_reactive::batch([&] {
        if (revert) {
          // Later changes may build on earlier ones: if a row was inserted and then edited, the
          // edit must be reverted while the row still exists.
          for (auto c = unit.changes.rbegin(); c != unit.changes.rend(); ++c) apply(*c, true);
        } else {
          for (const Change& c : unit.changes) apply(c, false);
        }
      });
    });
  }
};

}  // namespace detail

UndoGroup::~UndoGroup() {
  if (!inner_) return;
  detail::UndoInner& inner = *inner_;
  if (inner.depth > 0) --inner.depth;
  // An inner group only lowers the depth; its changes join the unit of the outermost one.
  if (inner.depth == 0) {
    inner.seal();
    // If the group captured nothing, seal left the label in place, and it would otherwise name the
    // next unrelated unit.
    inner.group_label.reset();
  }
}

UndoStack::UndoStack(std::size_t limit) {
  // Detached, so the signals do not depend on whichever scope happens to be active where the stack
  // is built.
  const Scope scope = Scope::detached();
  auto inner = scope.enter([&] {
    return std::make_shared<detail::UndoInner>(scope, Signal<bool>(false), Signal<bool>(false),
                                               Signal<std::string>(std::string()),
                                               Signal<std::string>(std::string()));
  });
  // With a limit of 0, seal would discard each unit as soon as it was added.
  inner->limit = std::max<std::size_t>(limit, 1);
  // Field changes must carry their prior value, because capture skips a Set without one.
  want_values_standing(true);
  // A strong pointer in the sink would keep the state alive, and its destructor, which removes the
  // sink, would never run.
  const std::weak_ptr<detail::UndoInner> weak = inner;
  inner->sink = install_change_sink([weak](const Change& change) {
    if (const auto stack = weak.lock()) stack->capture(change);
  });
  vesk_reactive::on_turn_end([weak] {
    if (const auto stack = weak.lock(); stack && stack->depth == 0) stack->seal();
  });
  inner_ = std::move(inner);
}

void UndoStack::watch_ops(std::uint64_t store_key, StoreOps ops) {
  inner_->stores[store_key] = std::make_shared<const StoreOps>(std::move(ops));
}

bool UndoStack::undo() {
  detail::UndoInner& inner = *inner_;
  inner.refuse_reentry();
  if (inner.depth > 0) return false;
  // Changes made earlier in the same turn become the newest unit and are what gets undone. This
  // also empties the redo list.
  inner.seal();
  if (inner.undo_units.empty()) return false;
  // A store operation may drop the last handle to the stack during the replay; this reference
  // keeps the state alive until the end.
  const std::shared_ptr<detail::UndoInner> keep = inner_;
  // Taken out of the list before the replay, so a clear called meanwhile cannot destroy the unit
  // in use.
  UndoUnit unit = std::move(inner.undo_units.back());
  inner.undo_units.pop_back();
  inner.replay(unit, true);
  inner.redo_units.push_back(std::move(unit));
  inner.restore_context();
  inner.refresh();
  return true;
}

bool UndoStack::redo() {
  detail::UndoInner& inner = *inner_;
  inner.refuse_reentry();
  if (inner.depth > 0) return false;
  if (inner.redo_units.empty()) return false;
  const std::shared_ptr<detail::UndoInner> keep = inner_;
  UndoUnit unit = std::move(inner.redo_units.back());
  inner.redo_units.pop_back();
  inner.replay(unit, false);
  // Pushed directly and not through seal, which would clear the remaining redo units.
  inner.undo_units.push_back(std::move(unit));
  inner.restore_context();
  inner.refresh();
  return true;
}

UndoGroup UndoStack::begin_group(std::string_view label) {
  detail::UndoInner& inner = *inner_;
  if (inner.depth == 0) {
    // Earlier changes of this turn get their own unit and stay out of the group. Nested calls
    // leave the outer label as it is.
    inner.seal();
    inner.group_label = label;
  }
  ++inner.depth;
  return UndoGroup(inner_);
}

void UndoStack::clear() {
  inner_->clear();
}

UndoCheckpoint UndoStack::checkpoint() const {
  return UndoCheckpoint{inner_->undo_units, inner_->redo_units, inner_->pending};
}

// Resets only the history. The stores' contents, open groups and the context are left alone, so
// the caller must bring the stores to the matching state.
void UndoStack::restore_checkpoint(const UndoCheckpoint& checkpoint) {
  inner_->undo_units = checkpoint.undo_units;
  inner_->redo_units = checkpoint.redo_units;
  inner_->pending = checkpoint.pending;
  inner_->refresh();
}

Signal<bool> UndoStack::can_undo() const {
  return inner_->can_undo;
}
Signal<bool> UndoStack::can_redo() const {
  return inner_->can_redo;
}
Signal<std::string> UndoStack::undo_label() const {
  return inner_->undo_label;
}
Signal<std::string> UndoStack::redo_label() const {
  return inner_->redo_label;
}

void UndoStack::set_labeller(Labeller labeller) {
  // An empty labeller selects the default one, so refresh can call it without a check.
  inner_->labeller =
      std::make_shared<const Labeller>(labeller ? std::move(labeller) : Labeller(default_labeller));
  inner_->refresh();
}

// Units already sealed keep the context they captured; the new hook is used from the next seal or
// restore on.
void UndoStack::set_context_hook(std::optional<ContextHook> hook) {
  inner_->context = std::move(hook);
}

std::size_t UndoStack::limit() const {
  return inner_->limit;
}
// Pending changes are not counted until they are sealed.
std::size_t UndoStack::undo_depth() const {
  return inner_->undo_units.size();
}
std::size_t UndoStack::redo_depth() const {
  return inner_->redo_units.size();
}
std::size_t UndoStack::pending_changes() const {
  return inner_->pending.size();
}

}  // namespace vesk_model
