/*
 * Answers and edits many-to-many membership kept in a join table, merging the rows saved in the
 * file with changes still pending in memory. Member lists come from a query, are corrected by the
 * container's dirty rows, and are then memoized once per side until forget_pair or invalidate_all
 * drops them. Linking and unlinking go through the join store, under a handle built from both keys
 * with the left one first. Deleting a member row either leaves the saved join rows to the file's
 * foreign keys or removes each pair here, and then applies the cascade rule.
 */
#include <vesk_persistence/relations.hpp>

#include "../lib/container_inner.hpp"

#include <vesk_model/change.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace vesk_persistence::relations {

namespace {

bool is_deleted(const std::optional<DirtyRow>& state) {
  return state && std::holds_alternative<DirtyDeleted>(*state);
}

bool is_inserted(const std::optional<DirtyRow>& state) {
  return state && std::holds_alternative<DirtyInserted>(*state);
}

std::uint64_t pair_handle(std::uint64_t left, std::uint64_t right) {
  return vesk_model::Key::pair(left, right).handle();
}

// Gives nothing for a handle that is unknown or does not stand for a pair, so callers can skip
// such rows instead of misreading them.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pair_of(std::uint64_t handle) {
  const auto key = vesk_model::Key::of_handle(handle);
  if (!key || key->kind() != vesk_model::Key::Kind::Pair) return std::nullopt;
  return key->pair_value();
}

}  // namespace

// The name is taken from setup_ because the setup parameter has already been moved from. This
// relies on setup_ being declared before table_sql_ in the class, since members are initialized in
// declaration order.
JoinRel::JoinRel(std::weak_ptr<ContainerInner> container, JoinSetup setup)
    : container_(std::move(container)),
      setup_(std::move(setup)),
      table_sql_(ident(setup_.info.join_model)) {}

// Locks the container for the length of one operation. The relation itself holds it weakly, so
// callers must handle an empty result.
std::optional<ModelContainer> JoinRel::alive() const {
  if (auto inner = container_.lock()) return ModelContainer(std::move(inner));
  return std::nullopt;
}

// Throughout this class, left tells which side the given key is on: true selects the owner column,
// false the target column.
std::string JoinRel::own_column(bool left) const {
  return ident(left ? setup_.info.join_owner_col : setup_.info.join_target_col);
}

std::string JoinRel::other_column(bool left) const {
  return own_column(!left);
}

// Tries the memo first, then gives an empty list for a row that is marked deleted, and otherwise
// rebuilds the list through members_of_raw.
KeyList JoinRel::members_of(std::uint64_t key, bool left) const {
  {
    // The borrow ends with this block, because members_of_raw borrows the same memo mutably to
    // store its result.
    const auto memo = left ? rights_of_.borrow() : lefts_of_.borrow();
    if (const auto found = memo->find(key); found != memo->end()) return found->second;
  }
  if (const auto container = alive();
      container &&
      is_deleted(container->dirty_state_of(left ? setup_.left_table : setup_.right_table, key))) {
    return {};
  }
  return members_of_raw(key, left);
}

// Rebuilds the list without reading the memo or checking whether the key's own row is deleted.
// side_deleted depends on that, as it needs the former members of a row that is going away. The
// result replaces the memo entry for the key.
KeyList JoinRel::members_of_raw(std::uint64_t key, bool left) const {
  const std::string other = other_column(left);
  const std::string ordering = left && setup_.ordered ? "position, " + other : other;
  const auto container = alive();
  if (!container) return {};
  KeyList members =
      container->select_id_column(fmt::format("SELECT {} FROM {} WHERE {} = ? ORDER BY {}", other,
                                              table_sql_, own_column(left), ordering),
                                  {key_param(key)});
  const std::uint64_t other_table = left ? setup_.right_table : setup_.left_table;
  // The file can still hold join rows for members whose deletion has not been written yet, so
  // these are filtered out.
  std::erase_if(members, [&](std::uint64_t member) {
    return is_deleted(container->dirty_state_of(other_table, member));
  });

  // Pending join rows are laid over the saved ones. With saved members {2, 9}, a pending delete of
  // the pair with 9 and a pending insert of the pair with 5, the list ends as {2, 5}.
  for (const auto& [row, state] : container->dirty_rows_of(store_id())) {
    const auto pair = pair_of(row);
    if (!pair) continue;
    const auto [pair_left, pair_right] = *pair;
    if ((left ? pair_left : pair_right) != key) continue;
    const std::uint64_t member = left ? pair_right : pair_left;
    // A pending pair counts only if the member's own row is not deleted too; otherwise an inserted
    // pair would bring a deleted member back into the list.
    const bool wanted = !std::holds_alternative<DirtyDeleted>(state) &&
                        !is_deleted(container->dirty_state_of(other_table, member));
    const auto listed = std::find(members.begin(), members.end(), member);
    if (wanted && listed == members.end()) {
      if (left && setup_.ordered) {
        const double position = position_of(key, member);
        // The strict comparison puts a new member behind those with an equal position: with
        // positions 1, 2 and 3, a newcomer at 2 lands just before the 3.
        const auto at = std::find_if(members.begin(), members.end(), [&](std::uint64_t other_key) {
          return position_of(key, other_key) > position;
        });
        members.insert(at, member);
      } else {
        members.insert(std::lower_bound(members.begin(), members.end(), member), member);
      }
    } else if (!wanted && listed != members.end()) {
      members.erase(listed);
    }
  }
  (*(left ? rights_of_.borrow_mut() : lefts_of_.borrow_mut()))[key] = members;
  return members;
}

// A row loaded in the store wins over the file, as it may carry a position that is not saved yet.
// An unordered relation has no position column to query, so it yields 0, as does a pair found
// nowhere.
double JoinRel::position_of(std::uint64_t left, std::uint64_t right) const {
  const std::uint64_t handle = pair_handle(left, right);
  if (const auto held = setup_.store.with_untracked([&](const vesk_model::Keyed<JoinRow>& rows) {
        const JoinRow* row = rows.get(handle);
        return row ? std::optional<double>(row->position) : std::nullopt;
      })) {
    return *held;
  }
  const auto container = alive();
  if (!setup_.ordered || !container) return 0.0;
  return container
      ->select_real(fmt::format("SELECT position FROM {} WHERE {} = ? AND {} = ?", table_sql_,
                                own_column(true), own_column(false)),
                    {key_param(left), key_param(right)})
      .value_or(0.0);
}

// Checks the cheapest and most current sources first: the pair's dirty state, then the loaded
// rows, and the file last. The dirty state has to come first, because a pair deleted in memory can
// still be present in the file.
bool JoinRel::is_member(std::uint64_t left, std::uint64_t right) const {
  const std::uint64_t handle = pair_handle(left, right);
  const auto container = alive();
  if (container) {
    if (const auto state = container->dirty_state_of(store_id(), handle)) {
      return !std::holds_alternative<DirtyDeleted>(*state);
    }
  }
  if (setup_.store.with_untracked(
          [&](const vesk_model::Keyed<JoinRow>& rows) { return rows.contains(handle); })) {
    return true;
  }
  if (!container) return false;
  // A row that is itself still unsaved cannot have a saved join row, so the query is skipped.
  if (is_inserted(container->dirty_state_of(setup_.left_table, left)) ||
      is_inserted(container->dirty_state_of(setup_.right_table, right))) {
    return false;
  }
  return !container
              ->select_id_column(fmt::format("SELECT 1 FROM {} WHERE {} = ? AND {} = ?", table_sql_,
                                             own_column(true), own_column(false)),
                                 {key_param(left), key_param(right)})
              .empty();
}

// Returns false and leaves the existing position alone when the pair is already linked.
bool JoinRel::link(std::uint64_t left, std::uint64_t right, double position) const {
  if (is_member(left, right)) return false;
  JoinStore store = setup_.store;
  store.restructure(pair_handle(left, right), "link", vesk_model::Op::Insert,
                    [&](vesk_model::Keyed<JoinRow>& rows) {
                      rows.upsert(JoinRow{left, right, position});
                    });
  return true;
}

// Does not check membership itself: unlink does so beforehand, and side_deleted passes pairs it
// has just listed.
void JoinRel::remove_pair(std::uint64_t left, std::uint64_t right) const {
  const std::uint64_t handle = pair_handle(left, right);
  JoinStore store = setup_.store;
  if (vesk_model::values_wanted() &&
      !store.with_untracked(
          [&](const vesk_model::Keyed<JoinRow>& rows) { return rows.contains(handle); })) {
    // The removal carries the row, so that undoing it brings the pair back with its position.
    store.populate({JoinRow{left, right, position_of(left, right)}});
  }
  store.restructure(handle, "unlink", vesk_model::Op::Delete,
                    [&](vesk_model::Keyed<JoinRow>& rows) { rows.remove(handle); });
}

bool JoinRel::unlink(std::uint64_t left, std::uint64_t right) const {
  if (!is_member(left, right)) return false;
  remove_pair(left, right);
  return true;
}

// One pair shows up in two lists, the left row's and the right row's, so both memo entries have to
// go.
void JoinRel::forget_pair(std::uint64_t left, std::uint64_t right) const {
  rights_of_.borrow_mut()->erase(left);
  lefts_of_.borrow_mut()->erase(right);
}

void JoinRel::invalidate_all() const {
  rights_of_.borrow_mut()->clear();
  lefts_of_.borrow_mut()->clear();
}

void JoinRel::row_added(std::uint64_t key) const {
  const auto pair = pair_of(key);
  if (!pair) return;
  // The memos are dropped before anything is announced, so a listener that rereads the members
  // gets a rebuilt list.
  forget_pair(pair->first, pair->second);
  vesk_model::announce({setup_.left_table, pair->first, vesk_model::field_key(setup_.info.name)},
                       setup_.info.name);
  // The right side is announced only if the relation has an inverse name, since the announcement
  // is keyed by that name.
  if (const auto& right_name = setup_.info.inverse) {
    vesk_model::announce({setup_.right_table, pair->second, vesk_model::field_key(*right_name)},
                         *right_name);
  }
}

// Here left says which side the deleted row was on, and that side's rule decides what happens to
// the members on the other side.
void JoinRel::side_deleted(bool left, std::uint64_t key) const {
  const DeleteRule rule = left ? setup_.left_rule : setup_.right_rule;
  const auto container = alive();
  KeyList former;
  if (container && setup_.engine_enforced && container->engine_cascade_allowed()) {
    // The file drops the saved join rows itself when the delete is written.
    (left ? rights_of_.borrow_mut() : lefts_of_.borrow_mut())->erase(key);
    {
      // No pairs are removed one by one on this path, so lists on the other side that mention the
      // deleted key must be dropped here.
      auto others = left ? lefts_of_.borrow_mut() : rights_of_.borrow_mut();
      std::erase_if(*others, [&](const auto& entry) {
        return std::find(entry.second.begin(), entry.second.end(), key) != entry.second.end();
      });
    }
    container->note_engine_cascade(setup_.info.join_model);
    if (rule != DeleteRule::Cascade) return;
    // The file removes the join rows but not the members, so a cascade still needs the list to
    // find members left without a partner.
    former = members_of_raw(key, left);
  } else {
    former = members_of_raw(key, left);
    for (const std::uint64_t member : former) {
      if (left) {
        remove_pair(key, member);
      } else {
        remove_pair(member, key);
      }
    }
  }
  if (rule != DeleteRule::Cascade) return;
  for (const std::uint64_t member : former) {
    const KeyList partners = members_of(member, !left);
    // A member goes only when no other partner holds it. If row 1 is deleted with members 5 and 6,
    // and 6 is also linked to row 2, then 5 is deleted and 6 stays. An empty partner list counts
    // as orphaned too, because all_of is true for an empty range.
    const bool only_this = std::all_of(partners.begin(), partners.end(),
                                       [&](std::uint64_t partner) { return partner == key; });
    if (!only_this) continue;
    if (left) {
      setup_.right_deleter(member);
    } else {
      setup_.left_deleter(member);
    }
  }
}

}  // namespace vesk_persistence::relations
