/*
 * Keeps track of which child rows point at which parent, combining the foreign keys saved in the
 * file with edits pending in memory. Two memos mirror each other, parent to children and child to
 * parent; children_of_raw fills them together and forget clears them together. When a child is
 * added, removed, reordered or moved, the affected parents are forgotten first and announced
 * afterwards. Deleting a parent applies the relation's rule, either through the file's own foreign
 * key action or row by row in memory.
 */
#include <vesk_persistence/relations.hpp>

#include "../lib/container_inner.hpp"

#include <vesk_model/change.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vesk_persistence::relations {

namespace {

bool is_deleted(const std::optional<DirtyRow>& state) {
  return state && std::holds_alternative<DirtyDeleted>(*state);
}

}  // namespace

ToOneRel::ToOneRel(std::weak_ptr<ContainerInner> container, ToOneSetup setup)
    : container_(std::move(container)),
      setup_(std::move(setup)),
      table_sql_(ident(setup_.info.target)) {}

std::optional<ModelContainer> ToOneRel::alive() const {
  if (auto inner = container_.lock()) return ModelContainer(std::move(inner));
  return std::nullopt;
}

// A parent marked deleted has no children as far as callers are concerned; parent_deleted uses the
// raw variant to still reach them.
KeyList ToOneRel::children_of(std::uint64_t parent) const {
  if (const auto container = alive();
      container && is_deleted(container->dirty_state_of(setup_.parent_table, parent))) {
    return {};
  }
  return children_of_raw(parent);
}

// Builds the list from the file, corrects it with the dirty child rows, and stores it in both
// memos. Without a container it returns an empty list and memoizes nothing.
KeyList ToOneRel::children_of_raw(std::uint64_t parent) const {
  {
    const auto memo = children_.borrow();
    if (const auto found = memo->find(parent); found != memo->end()) return found->second;
  }
  const auto container = alive();
  if (!container) return {};
  const std::string key = ident(setup_.info.target_key);
  // Without an order column the children are sorted by key; with one, the key breaks ties so that
  // the order is stable.
  const std::string order = setup_.order_column ? ident(*setup_.order_column) : key;
  KeyList children = container->select_id_column(
      fmt::format("SELECT {0} FROM {1} WHERE {2} = ? ORDER BY {3}, {0}", key, table_sql_,
                  ident(setup_.info.target_col), order),
      {key_param(parent)});

  const auto& access = setup_.access;
  // If the file lists children 10 and 11 for parent 1, and in memory 10 has moved to parent 2
  // while 12 was inserted under 1, the result is 11 and 12.
  for (const auto& [row, state] : container->dirty_rows_of(setup_.child_table)) {
    const bool belongs =
        !std::holds_alternative<DirtyDeleted>(state) && access.fk_reader(row) == parent;
    const auto listed = std::find(children.begin(), children.end(), row);
    if (listed != children.end()) {
      if (!belongs) children.erase(listed);
      continue;
    }
    if (!belongs) continue;
    // A row without an order value counts as infinity, so no other value exceeds it and it goes to
    // the end. Equal values keep the new row behind the existing ones.
    if (setup_.order_field) {
      const double value =
          access.order_reader(row).value_or(std::numeric_limits<double>::infinity());
      const auto at = std::find_if(children.begin(), children.end(), [&](std::uint64_t other) {
        return access.order_reader(other).value_or(0.0) > value;
      });
      children.insert(at, row);
    } else {
      children.insert(std::lower_bound(children.begin(), children.end(), row), row);
    }
  }

  auto memo = children_.borrow_mut();
  auto parents = parents_.borrow_mut();
  // The reverse entries let child_removed and reparent find the list a child was in after its
  // foreign key has changed or gone.
  for (const std::uint64_t child : children) (*parents)[child] = parent;
  (*memo)[parent] = children;
  return children;
}

// Reads what the file holds and ignores pending edits, which is how reparent learns the previous
// parent after the value in memory has changed.
std::optional<std::uint64_t> ToOneRel::stored_parent(const ModelContainer& container,
                                                     std::uint64_t child) const {
  const KeyList found = container.select_id_column(
      fmt::format("SELECT {} FROM {} WHERE {} = ?", ident(setup_.info.target_col), table_sql_,
                  ident(setup_.info.target_key)),
      {key_param(child)});
  if (found.empty()) return std::nullopt;
  return found.front();
}

// The memo comes first, then the foreign key held in memory, and the file last. The memo can
// therefore still name the old parent until that list is forgotten.
std::optional<std::uint64_t> ToOneRel::parent_of(std::uint64_t child) const {
  {
    const auto parents = parents_.borrow();
    if (const auto found = parents->find(child); found != parents->end()) return found->second;
  }
  if (auto held = setup_.access.fk_reader(child)) return held;
  if (const auto container = alive()) return stored_parent(*container, child);
  return std::nullopt;
}

// Prefers the value in memory, then the saved one; a missing column, container or value gives 0.
double ToOneRel::read_order(std::uint64_t child) const {
  if (auto held = setup_.access.order_reader(child)) return *held;
  const auto container = alive();
  if (!setup_.order_column || !container) return 0.0;
  return container
      ->select_real(fmt::format("SELECT {} FROM {} WHERE {} = ?", ident(*setup_.order_column),
                                table_sql_, ident(setup_.info.target_key)),
                    {key_param(child)})
      .value_or(0.0);
}

void ToOneRel::set_fk(std::uint64_t child, std::optional<std::uint64_t> parent) const {
  // The child is loaded first so that the write has a row in memory to act on.
  setup_.access.child_loader({child});
  setup_.access.fk_writer(child, parent);
}

void ToOneRel::forget(std::uint64_t parent) const {
  KeyList dropped;
  {
    auto memo = children_.borrow_mut();
    const auto found = memo->find(parent);
    if (found == memo->end()) return;
    // The list is moved out so that the first borrow can end before the reverse entries are
    // erased. A parent without a memo entry has no reverse entries to clear either, hence the
    // early return.
    dropped = std::move(found->second);
    memo->erase(found);
  }
  auto parents = parents_.borrow_mut();
  for (const std::uint64_t child : dropped) parents->erase(child);
}

void ToOneRel::invalidate_all() const {
  children_.borrow_mut()->clear();
  parents_.borrow_mut()->clear();
}

void ToOneRel::announce(std::uint64_t parent) const {
  vesk_model::announce({setup_.parent_table, parent, vesk_model::field_key(setup_.info.name)},
                       setup_.info.name);
}

// Forgetting comes first, so a listener that reads the children during the announcement does not
// get the old list.
void ToOneRel::notify(std::uint64_t parent) const {
  forget(parent);
  announce(parent);
}

void ToOneRel::child_added(std::uint64_t child) const {
  if (const auto parent = setup_.access.fk_reader(child)) notify(*parent);
}

// The memoized parent is preferred because it owns the cached list that still contains the child.
void ToOneRel::child_removed(std::uint64_t child) const {
  std::optional<std::uint64_t> memoized;
  {
    const auto parents = parents_.borrow();
    if (const auto found = parents->find(child); found != parents->end()) memoized = found->second;
  }
  if (memoized) {
    notify(*memoized);
    return;
  }
  // During a refresh the search stops at the memo, with no lookup in memory or in the file.
  if (const auto container = alive(); container && container->inner()->refreshing) return;
  if (const auto parent = parent_of(child)) notify(*parent);
}

void ToOneRel::order_changed(std::uint64_t child) const {
  if (const auto parent = parent_of(child)) notify(*parent);
}

// Called once the foreign key in memory has its new value; the old parent comes from the memo or,
// outside a refresh, from the file.
void ToOneRel::reparent(std::uint64_t child) const {
  const std::optional<std::uint64_t> now = setup_.access.fk_reader(child);
  std::optional<std::uint64_t> before;
  {
    const auto parents = parents_.borrow();
    if (const auto found = parents->find(child); found != parents->end()) before = found->second;
  }
  if (!before) {
    if (const auto container = alive(); container && !container->inner()->refreshing) {
      before = stored_parent(*container, child);
    }
  }
  if (before) {
    // For a child moved from parent 1 to parent 2, both lists are dropped before either parent is
    // announced, so a listener on 1 that also reads 2 sees the move complete. If the key was
    // cleared or did not change, just the previous parent is announced.
    const bool moved = now && *now != *before;
    forget(*before);
    if (moved) forget(*now);
    announce(*before);
    if (moved) announce(*now);
    return;
  }
  if (now) notify(*now);
}

void ToOneRel::parent_deleted(const ModelContainer& container, std::uint64_t parent) const {
  const auto& access = setup_.access;
  // Deny is kept off this path, because its case below has to record an error when children
  // remain.
  if (setup_.rule != DeleteRule::Deny && setup_.engine_enforced &&
      container.engine_cascade_allowed()) {
    // The file cascades or nulls the saved children when the delete is written; only children
    // that exist in memory alone are handled here.
    forget(parent);
    container.note_engine_cascade(setup_.info.target);
    for (const auto& [row, state] : container.dirty_rows_of(setup_.child_table)) {
      // Saved children are left to the file; an inserted row is unknown to it, so the rule must be
      // applied to that row here.
      if (!std::holds_alternative<DirtyInserted>(state) || access.fk_reader(row) != parent) {
        continue;
      }
      if (setup_.rule == DeleteRule::Cascade) {
        access.child_deleter(row);
      } else {
        access.fk_writer(row, std::nullopt);
      }
    }
    return;
  }
  // The children are collected before the memo is dropped, and through the raw variant because the
  // parent may already be marked deleted.
  const KeyList children = children_of_raw(parent);
  forget(parent);
  if (children.empty()) return;
  switch (setup_.rule) {
    case DeleteRule::SetNull:
      // All children are loaded in one call, so that each has a row in memory when its foreign key
      // is cleared.
      access.child_loader(children);
      for (const std::uint64_t child : children) access.fk_writer(child, std::nullopt);
      break;
    case DeleteRule::Cascade:
      // Deleting does not need the row contents, so they are loaded only when changes are to carry
      // values.
      if (vesk_model::values_wanted()) access.child_loader(children);
      for (const std::uint64_t child : children) access.child_deleter(child);
      break;
    case DeleteRule::Deny:
      // The delete is not stopped at this point: the children keep their foreign keys and the
      // problem is recorded as the container's last error. The check that refuses such a delete up
      // front is check_restrict.
      container.inner()->last_error.set(
          fmt::format("deny: `{}` was deleted while `{}` rows still reference it \u2014 use "
                      "ModelContainer::delete for deny relations",
                      setup_.info.name, setup_.info.inverse));
      break;
  }
}

}  // namespace vesk_persistence::relations
