// The container's side of relations: the table record of a join table, the forwarding of model
// changes to the relations, and dropping their memos.
#include <vesk_persistence/relations.hpp>

#include "../lib/container_inner.hpp"

#include <vesk_model/change.hpp>
#include <vesk_model/undo.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace vesk_persistence {

namespace {

using relations::JoinRow;
using relations::JoinStore;
using Rows = vesk_model::Keyed<JoinRow>;

// The order left, right, position has to match the column list built in register_join_hooks, as
// values and columns are paired by index.
std::vector<Value> join_values(const JoinRow& row, bool ordered) {
  std::vector<Value> values{key_param(row.left), key_param(row.right)};
  if (ordered) values.emplace_back(row.position);
  return values;
}

// All or nothing: one row with a missing or unreadable id fails the whole batch, so callers never
// receive a partial list.
DbResult<std::vector<JoinRow>> decode_rows(const std::vector<std::vector<Value>>& rows,
                                           std::string_view table, bool ordered) {
  std::vector<JoinRow> out;
  out.reserve(rows.size());
  for (const auto& values : rows) {
    const auto left = values.size() > 0 ? value_to_handle(values[0]) : std::nullopt;
    const auto right = values.size() > 1 ? value_to_handle(values[1]) : std::nullopt;
    if (!left || !right) {
      return db_error(
          DbErrorKind::Decode,
          fmt::format("`{}` holds a membership whose ids will not read as keys", table));
    }
    // Stays 0.0 for an unordered table and for a position that is missing or not a number. An
    // integer 3 is widened to 3.0.
    double position = 0.0;
    if (ordered && values.size() > 2) {
      if (const auto* real = values[2].if_real()) {
        position = *real;
      } else if (const auto* integer = values[2].if_int()) {
        position = static_cast<double>(*integer);
      }
    }
    out.push_back(JoinRow{*left, *right, position});
  }
  return out;
}

bool touches(const std::vector<std::string>& tables, std::string_view name) {
  return std::find(tables.begin(), tables.end(), name) != tables.end();
}

}  // namespace

// Describes a join table through the same hooks a model table has, though its rows are JoinRow
// pairs and not models. Each lambda that needs the store captures its own copy, and reads go
// through with_untracked.
void ModelContainer::register_join_hooks(std::string_view table, std::string_view left_column,
                                         std::string_view right_column, bool ordered,
                                         JoinStore store) const {
  TableHooks hooks;
  hooks.key_columns = {std::string(left_column), std::string(right_column)};
  hooks.columns = hooks.key_columns;
  if (ordered) hooks.columns.emplace_back("position");
  hooks.column_names = hooks.columns;
  hooks.fields = hooks.columns;
  // No column of a join table is deferred, which is why deferred_values below returns an empty
  // list.
  hooks.deferred.assign(hooks.columns.size(), false);
  hooks.name = std::string(table);
  hooks.model_table = hooks.name;
  hooks.fts_key = "rowid";
  hooks.key_where = [left = ident(left_column), right = ident(right_column)](std::uint64_t row) {
    const auto key = vesk_model::Key::of_handle(row);
    if (!key || key->kind() != vesk_model::Key::Kind::Pair) {
      // A handle that is not a pair key still gets a well-formed condition without parameters, one
      // that selects only rows whose left id is NULL.
      return Condition(left + " IS NULL", {});
    }
    const auto [l, r] = key->pair_value();
    // The parameters follow the order of the two placeholders, left before right.
    return Condition(fmt::format("{} = ? AND {} = ?", left, right), {key_param(l), key_param(r)});
  };
  hooks.deferred_values = [](std::span<const std::uint64_t>) {
    return std::vector<std::tuple<std::uint64_t, std::string_view, std::vector<std::uint8_t>>>();
  };
  hooks.row_values = [store, ordered](std::uint64_t row) {
    return store.with_untracked([&](const Rows& rows) {
      const JoinRow* held = rows.get(row);
      return held ? std::optional<std::vector<Value>>(join_values(*held, ordered)) : std::nullopt;
    });
  };
  hooks.all_rows = [store, ordered] {
    return store.with_untracked([&](const Rows& rows) {
      std::vector<std::pair<std::uint64_t, std::vector<Value>>> out;
      out.reserve(rows.rows.size());
      for (const JoinRow& row : rows.rows) {
        out.emplace_back(vesk_model::row_handle(row), join_values(row, ordered));
      }
      return out;
    });
  };
  hooks.resident_keys = [store] {
    return store.with_untracked([](const Rows& rows) { return rows.keys(); });
  };
  hooks.resident_count = [store] {
    return store.with_untracked([](const Rows& rows) { return rows.len(); });
  };
  hooks.holds = [store](std::uint64_t row) {
    return store.with_untracked([&](const Rows& rows) { return rows.contains(row); });
  };
  hooks.load_rows =
      [store, name = hooks.name,
       ordered](std::vector<std::vector<Value>> rows) -> DbResult<std::vector<std::uint64_t>> {
    // Decoding comes before the store is touched, so a bad row leaves the held memberships as they
    // were.
    auto decoded = decode_rows(rows, name, ordered);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    std::vector<std::uint64_t> keys;
    keys.reserve(decoded->size());
    // The handles are collected first because populate takes the decoded rows by move.
    for (const JoinRow& row : *decoded) keys.push_back(vesk_model::row_handle(row));
    JoinStore target = store;
    target.populate(std::move(*decoded));
    return keys;
  };
  // Loads rows from a streaming source but adds only those not yet held. The rows are gathered in
  // full before decoding, so an error from the source or in any row loads nothing.
  hooks.load_from = [store, name = hooks.name, ordered](
                        const auto& source, const std::function<bool(std::uint64_t)>& skip,
                        std::size_t expected) -> DbResult<std::vector<std::uint64_t>> {
    std::vector<std::vector<Value>> rows;
    rows.reserve(expected);
    auto done = source([&](const Row& row) {
      std::vector<Value> values;
      values.reserve(row.len());
      for (std::size_t i = 0; i < row.len(); ++i) values.push_back(row.get(i));
      rows.push_back(std::move(values));
    });
    if (!done) return std::unexpected(std::move(done.error()));
    auto decoded = decode_rows(rows, name, ordered);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    JoinStore target = store;
    target.with_untracked([&](const Rows& held) {
      std::erase_if(*decoded, [&](const JoinRow& row) {
        const std::uint64_t handle = vesk_model::row_handle(row);
        // A held row wins over the one just read, which keeps its current position. An empty skip
        // function means that nothing further is left out.
        return held.contains(handle) || (skip && skip(handle));
      });
    });
    std::vector<std::uint64_t> keys;
    keys.reserve(decoded->size());
    // Built after the filter, so the returned keys name only the rows handed to populate.
    for (const JoinRow& row : *decoded) keys.push_back(vesk_model::row_handle(row));
    target.populate(std::move(*decoded));
    return keys;
  };
  // Brings the store in line with the given rows by single changes and returns whether anything
  // differed. With A and B held and B and C given, C is inserted, B is written only if its
  // position moved, A is removed, and the result is true.
  hooks.replace_rows = [store, name = hooks.name,
                        ordered](std::vector<std::vector<Value>> rows) -> DbResult<bool> {
    auto decoded = decode_rows(rows, name, ordered);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    JoinStore target = store;
    // Taken before the inserts, so the deletion pass below looks only at rows that were there at
    // the start.
    const std::vector<std::uint64_t> held =
        target.with_untracked([](const Rows& contents) { return contents.keys(); });
    std::unordered_set<std::uint64_t> fresh;
    for (const JoinRow& row : *decoded) fresh.insert(vesk_model::row_handle(row));
    // Rows read back from the file are the container's own: announced, never saved again.
    return vesk_model::with_author("database", [&] {
      bool changed = false;
      for (const JoinRow& row : *decoded) {
        const std::uint64_t handle = vesk_model::row_handle(row);
        // Only the position is copied out, so the read has ended before the store is changed.
        const auto position = target.with_untracked([&](const Rows& contents) {
          const JoinRow* current = contents.get(handle);
          return current ? std::optional<double>(current->position) : std::nullopt;
        });
        if (!position) {
          changed = true;
          target.restructure(handle, "external", vesk_model::Op::Insert,
                             [&](Rows& contents) { contents.upsert(row); });
        } else if (ordered && *position != row.position) {
          changed = true;
          target.write_field(handle, "position",
                             [&](JoinRow& current) { current.position = row.position; });
        }
      }
      for (const std::uint64_t handle : held) {
        if (fresh.contains(handle)) continue;
        changed = true;
        target.restructure(handle, "external", vesk_model::Op::Delete,
                           [&](Rows& contents) { contents.remove(handle); });
      }
      return changed;
    });
  };
  // Takes candidates in the given order, passing over observed rows, until count are found. Fewer
  // may be taken when too many are observed.
  hooks.evict = [store](std::span<const std::uint64_t> candidates, std::size_t count) {
    std::vector<std::uint64_t> taken;
    for (const std::uint64_t row : candidates) {
      if (taken.size() >= count) break;
      if (!store.is_observed(row)) taken.push_back(row);
    }
    JoinStore target = store;
    return target.depopulate_many(taken);
  };
  hooks.dispose = [store] {
    JoinStore target = store;
    target.dispose_contents();
  };
  hooks.watch_undo = [store](vesk_model::UndoStack& stack) { stack.watch(store); };
  // Registering the same store key again replaces its earlier hooks.
  inner_->tables.borrow_mut()->insert_or_assign(store.key(), std::move(hooks));
}

// Returns a copy of the list, so callers loop without holding the borrow, and a relation added
// meanwhile does not disturb them. The join list below works the same way.
std::vector<std::shared_ptr<relations::ToOneRel>> ModelContainer::to_one_relations() const {
  return *inner_->to_one_rels.borrow();
}

std::vector<std::shared_ptr<relations::JoinRel>> ModelContainer::join_relations() const {
  return *inner_->join_rels.borrow();
}

void ModelContainer::add_relation(std::shared_ptr<relations::ToOneRel> relation) const {
  inner_->to_one_rels.borrow_mut()->push_back(std::move(relation));
}

void ModelContainer::add_relation(std::shared_ptr<relations::JoinRel> relation) const {
  inner_->join_rels.borrow_mut()->push_back(std::move(relation));
}

// Routes one change to the relations it concerns. The path is table, row and then any field parts:
// two components mean a whole row, more mean a write inside it. Shorter paths and structure
// changes name no row and are dropped.
void ModelContainer::relations_on_change(const vesk_model::Change& change) const {
  const auto& path = change.components;
  if (path.size() < 2 || path[1] == vesk_model::kStructureKey) return;
  const std::uint64_t table = path[0];
  const std::uint64_t row = path[1];
  const bool whole_row = path.size() == 2;
  using vesk_model::Op;
  for (const auto& relation : to_one_relations()) {
    if (table == relation->child_table()) {
      if (whole_row && change.op == Op::Insert) {
        relation->child_added(row);
      } else if (whole_row && change.op == Op::Delete) {
        relation->child_removed(row);
      } else if (!whole_row && change.op == Op::Set) {
        // A write to the child field moves the row to another parent; a write to the order field
        // only reorders it. If both had the same label, only the first would run.
        if (change.label == relation->child_field()) {
          relation->reparent(row);
        } else if (relation->order_field() && change.label == *relation->order_field()) {
          relation->order_changed(row);
        }
      }
    }
    // Separate from the child test and not an else, because a relation from a table to itself
    // needs both calls when a row is deleted: child_removed first, then parent_deleted.
    if (table == relation->parent_table() && whole_row && change.op == Op::Delete) {
      relation->parent_deleted(*this, row);
    }
  }
  for (const auto& relation : join_relations()) {
    if (table == relation->store_id()) {
      // Inserting or deleting a membership and writing its position all go through row_added, so
      // it also runs for a row that was just deleted.
      if ((whole_row && (change.op == Op::Insert || change.op == Op::Delete)) ||
          (!whole_row && change.op == Op::Set && change.label == "position")) {
        relation->row_added(row);
      }
    }
    if (whole_row && change.op == Op::Delete) {
      if (table == relation->left_table()) {
        relation->side_deleted(true, row);
      } else if (table == relation->right_table()) {
        relation->side_deleted(false, row);
      }
    }
  }
}

void ModelContainer::invalidate_relation_memos() const {
  for (const auto& relation : to_one_relations()) relation->invalidate_all();
  for (const auto& relation : join_relations()) relation->invalidate_all();
}

void ModelContainer::invalidate_relation_memos_of(const std::vector<std::string>& tables) const {
  // An empty list drops nothing; it does not stand for all tables.
  if (tables.empty()) return;
  for (const auto& relation : to_one_relations()) {
    if (touches(tables, relation->info().owner) || touches(tables, relation->info().target)) {
      relation->invalidate_all();
    }
  }
  for (const auto& relation : join_relations()) {
    // Naming the join table itself or the model on either side is enough to drop the memos of this
    // relation.
    const JoinInfo& info = relation->info();
    if (touches(tables, info.join_model) || touches(tables, info.owner) ||
        touches(tables, info.target)) {
      relation->invalidate_all();
    }
  }
}

}  // namespace vesk_persistence
