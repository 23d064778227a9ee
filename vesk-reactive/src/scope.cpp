// Scopes: creation, entering, disposal of subtrees, clean-ups and context values.
#include "runtime_internal.hpp"

#include <vesk_reactive/scope.hpp>

namespace vesk_reactive {

namespace {

ScopeKey insert_scope(Runtime& rt, ScopeData data) {
  const ScopeKey key = rt.scopes.insert(std::move(data));
  // A null key means the table had no slot left. Stopping here lets callers use the returned key
  // unchecked.
  if (key.is_null()) fatal_table_full("scope");
  return key;
}

// Fills the gap with the last child, so the list doesn't keep creation order: removing A from [A,
// B, C] leaves [C, B]. A key that isn't in the list changes nothing.
void remove_child(std::vector<ScopeKey>& children, ScopeKey child) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i] == child) {
      children[i] = children.back();
      children.pop_back();
      return;
    }
  }
}

}  // namespace

Scope Scope::root() {
  Borrow borrow;
  return Scope(borrow->root);
}

Scope Scope::current() {
  Borrow borrow;
  return Scope(borrow->current);
}

Scope Scope::child() {
  Borrow borrow;
  Runtime& rt = borrow.rt();
  const ScopeKey parent = rt.current;
  ScopeData data;
  data.parent = parent;
  ScopeData* parent_data = rt.scopes.get(parent);
  // A parent at depth 2 gives 3. If the current key no longer resolves, the child still gets that
  // key as its parent, but starts at depth 1 and is listed nowhere.
  data.depth = parent_data ? parent_data->depth + 1 : 1;
  const ScopeKey key = insert_scope(rt, std::move(data));
  // Looked up again because `parent_data` was fetched before the insertion, which may have moved
  // the records.
  if (ScopeData* live_parent = rt.scopes.get(parent)) live_parent->children.push_back(key);
  return Scope(key);
}

Scope Scope::create_child(Scope parent) {
  return parent.enter([] { return Scope::child(); });
}

// Sets no parent and joins no child list, so disposing the scope that is current here does not
// reach it; it lives until it is disposed itself.
Scope Scope::detached() {
  Borrow borrow;
  return Scope(insert_scope(borrow.rt(), ScopeData{}));
}

bool Scope::is_alive() const {
  Borrow borrow;
  return borrow->scopes.contains(key_);
}

void Scope::dispose() const {
  std::vector<ScopeKey> children;
  {
    Borrow borrow;
    const ScopeData* data = borrow->scopes.get(key_);
    if (!data) return;
    // Copied because each child's dispose() removes it from the original list, and the runtime
    // must be free for those calls.
    children = data->children;
  }
  for (const ScopeKey child : children) Scope(child).dispose();

  std::vector<Cleanup> node_cleanups;
  std::vector<Cleanup> own_cleanups;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    if (!rt.scopes.contains(key_)) return;  // a child's clean-up disposed it already
    // The record, its context values and its child list go here, with the runtime held.
    ScopeData data = rt.scopes.take(key_);
    rt.live_owner = ScopeKey{Runtime::kNoScope};
    if (ScopeData* parent = rt.scopes.get(data.parent)) remove_child(parent->children, key_);
    own_cleanups.swap(data.cleanups);
    data.contexts.clear();
    remove_nodes(rt, data.nodes, node_cleanups);
  }
  // Clean-ups run after the borrow ends, so they can use scopes themselves. Descendants' have
  // already run, then come those of this scope's nodes, then its own. By now `key_` is dead:
  // is_alive() gives false and on_cleanup() drops what it is given.
  run_cleanups(node_cleanups);
  run_cleanups(own_cleanups);
}

void Scope::on_cleanup(Cleanup f) const {
  {
    Borrow borrow;
    if (ScopeData* data = borrow->scopes.get(key_)) {
      data->cleanups.push_back(std::move(f));
      return;
    }
  }
  // A disposed scope never runs it; `f` is dropped here, with the runtime released.
}

namespace detail {

// Returns the scope that was current, which the caller must hand to leave_scope(); nested entries
// therefore unwind in reverse order.
ScopeKey enter_scope(ScopeKey scope) {
  Borrow borrow;
  return std::exchange(borrow->current, scope);
}

void leave_scope(ScopeKey previous) noexcept {
  if (!t_runtime_cell.runtime) fatal_runtime_destroyed();
  Borrow borrow;
  borrow->current = previous;
}

void provide_context(ScopeKey scope, TypeTag type, std::unique_ptr<ContextValue> value) {
  {
    Borrow borrow;
    ScopeData* data = borrow->scopes.get(scope);
    if (data) {
      for (auto& [tag, stored] : data->contexts) {
        if (tag == type) {
          stored = std::move(value);  // the previous value is destroyed here
          return;
        }
      }
      data->contexts.emplace_back(type, std::move(value));
      return;
    }
  }
  // Dead scope: `value` is destroyed on return, with the runtime released.
}

// Walks from `scope` towards the root, so the nearest value of the type hides those further up. A
// dead starting scope ends the walk at once, even if its ancestors live.
bool find_context(ScopeKey scope, TypeTag type, FunctionRef<void(const ContextValue&)> copy) {
  Borrow borrow;
  Runtime& rt = borrow.rt();
  for (ScopeKey at = scope;;) {
    const ScopeData* data = rt.scopes.get(at);
    if (!data) return false;
    for (const auto& [tag, stored] : data->contexts) {
      if (tag == type) {
        // Called with the runtime still held, so the entry can't be replaced or disposed during
        // the copy.
        copy(*stored);
        return true;
      }
    }
    at = data->parent;
  }
}

}  // namespace detail

}  // namespace vesk_reactive
