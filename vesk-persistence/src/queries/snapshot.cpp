/*
 * Answers lookups about tables, keys, side tables and relations from lists gathered out of a
 * ModelContainer. sql_snapshot fills those lists from the registered hooks, relations and foreign
 * keys, and the lookups then scan them linearly, so the first match wins. A table or relation
 * registered later does not appear in a snapshot already taken.
 */
#include <vesk_persistence/queries/snapshot.hpp>
#include <vesk_persistence/relations.hpp>
#include <vesk_persistence/sql.hpp>

#include "../lib/container_inner.hpp"

namespace vesk_persistence {

// The pointer leads into tables, so it is valid only until that vector changes.
const TableInfo* SqlSnapshot::find(std::string_view model) const {
  for (const TableInfo& table : tables) {
    if (table.model == model) return &table;
  }
  return nullptr;
}

// None means the model is unknown; an empty string means the table is known but was registered
// without key columns.
std::optional<std::string> SqlSnapshot::key_of(std::string_view model) const {
  const TableInfo* table = find(model);
  if (!table) return std::nullopt;
  return table->key;
}

std::string SqlSnapshot::table_sql(std::string_view model) const {
  const TableInfo* table = find(model);
  // An unknown model is treated as a plain table name and quoted by ident, without a schema.
  return table ? table->table_sql : ident(model);
}

std::optional<std::pair<std::string, std::string>> SqlSnapshot::fts_of(
    std::string_view model) const {
  const TableInfo* table = find(model);
  if (!table) return std::nullopt;
  return table->fts;
}

std::string SqlSnapshot::fts_key_of(std::string_view model) const {
  const TableInfo* table = find(model);
  return table ? table->fts_key : std::string("rowid");
}

std::optional<std::string> SqlSnapshot::geo_of(std::string_view model, std::string_view lat,
                                               std::string_view lon) const {
  const TableInfo* table = find(model);
  if (!table || !table->geo) return std::nullopt;
  const auto& [table_lat, table_lon, side] = *table->geo;
  // The pair must match in order: asking with latitude and longitude swapped finds nothing.
  if (table_lat != lat || table_lon != lon) return std::nullopt;
  return side;
}

// Resolves a name as seen from model, trying to-one relations, then joins, then foreign keys. A
// name present in several lists resolves to the earliest kind.
std::optional<queries::RelSql> SqlSnapshot::relation(std::string_view model,
                                                     std::string_view name) const {
  for (const RelInfo& rel : rels) {
    if (rel.owner == model && rel.name == name) {
      return queries::ToOneForward{std::string(rel.target_key), std::string(rel.target_col),
                                   std::string(rel.owner_col)};
    }
    // Seen from the target, the same record is walked backwards under its inverse name.
    if (rel.target == model && rel.inverse == name) {
      return queries::ToOneInverse{std::string(rel.owner_col), std::string(rel.target_col)};
    }
  }
  for (const JoinInfo& join : joins) {
    if (join.owner == model && join.name == name) {
      return queries::ViaJoin{std::string(join.join_model), std::string(join.join_owner_col),
                              std::string(join.join_target_col), std::string(join.owner_key),
                              std::string(join.target_key)};
    }
    if (join.target == model && join.inverse && *join.inverse == name) {
      // The owner and target columns and keys trade places, so ViaJoin always starts from the side
      // being asked about.
      return queries::ViaJoin{std::string(join.join_model), std::string(join.join_target_col),
                              std::string(join.join_owner_col), std::string(join.target_key),
                              std::string(join.owner_key)};
    }
  }
  for (const FkSpec& fk : fks) {
    if (fk.model != model || fk.name != name) continue;
    const TableInfo* target = find(fk.target);
    // A foreign key whose target table is not in the snapshot ends the search with no result.
    if (!target) return std::nullopt;
    return queries::ForeignKey{std::string(fk.fk_col), std::string(fk.target_col), target->key};
  }
  return std::nullopt;
}

SqlSnapshot ModelContainer::sql_snapshot() const {
  SqlSnapshot snapshot;
  {
    // The borrow ends with this block, before the relations are asked for their info.
    const auto tables = inner_->tables.borrow();
    for (const auto& [id, hooks] : *tables) {
      TableInfo info;
      info.model = hooks.model_table;
      info.table_sql = vesk_persistence::table_sql(hooks.schema, hooks.name);
      // Only the first key column is kept, so for a join table this is the left id column.
      info.key = hooks.key_columns.empty() ? std::string() : hooks.key_columns.front();
      if (hooks.has_fts()) {
        // Side tables are named by suffix in the same schema: a table "place" gets "place_fts"
        // here and "place_geo" below.
        const std::string name = hooks.name + "_fts";
        info.fts.emplace(vesk_persistence::table_sql(hooks.schema, name), ident(name));
      }
      if (hooks.geo) {
        info.geo.emplace(hooks.geo->first, hooks.geo->second,
                         vesk_persistence::table_sql(hooks.schema, hooks.name + "_geo"));
      }
      info.fts_key = hooks.fts_key;
      snapshot.tables.push_back(std::move(info));
    }
  }
  for (const auto& relation : to_one_relations()) snapshot.rels.push_back(relation->info());
  for (const auto& relation : join_relations()) snapshot.joins.push_back(relation->info());
  snapshot.fks = *inner_->fk_specs.borrow();
  snapshot.has_fold = inner_->has_fold;
  return snapshot;
}

// Const because the flag lives in the shared inner state; snapshots taken earlier keep the value
// they copied.
void ModelContainer::set_has_fold(bool on) const {
  inner_->has_fold = on;
}

}  // namespace vesk_persistence
