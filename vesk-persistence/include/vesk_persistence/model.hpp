// Model tables: the mapping between a model type and the rows of one SQLite table, and its
// registration with a container. A registered model keeps its rows in a keyed model store; the
// container learns of every edit of that store through its change sink and writes the edits at
// the end of the turn.
#pragma once

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/sql.hpp>
#include <vesk_persistence/table_hooks.hpp>
#include <vesk_persistence/value.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_model/store.hpp>
#include <vesk_model/undo.hpp>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_set>
#include <vector>

namespace vesk_persistence {

// One column of a model table.
struct ColumnSpec {
  std::string_view name;      // the SQL column
  std::string_view field;     // the model field whose changes write it
  std::string_view sql_type;  // the declared type ("TEXT", "INTEGER", "REAL", "BLOB")
  bool key = false;
  bool not_null = false;
  bool indexed = false;  // a plain index "vesk_idx_{table}_{column}"
  bool unique = false;   // a unique index "vesk_uidx_{table}_{column}"
  std::optional<Value> default_value;
  // A blob field (`blob::Blob`): read as NULL with the row, its bytes fetched on demand.
  bool deferred = false;
};

// The two coordinate columns of a spatial index; the model's key must be an integer.
struct GeoIndex {
  std::string_view lat;
  std::string_view lon;
};

struct ModelSchema {
  std::string_view table;
  std::vector<ColumnSpec> columns;
  // The text columns of a full-text side table "{table}_fts", kept current by triggers; empty
  // for none. Queries reach it through `Pred::Matches`.
  std::vector<std::string_view> fts = {};
  // A spatial side table "{table}_geo" over two coordinate columns; queries reach it through
  // `Pred::Within`.
  std::optional<GeoIndex> geo = {};
};

// A model type: a row of a keyed model store that also maps to a table row. `to_row` gives the
// values in the schema's column order; `from_row` reads them back.
template <typename M>
concept Model = vesk_model::Row<M> && requires(const M& model, const Row& row) {
  { M::schema() } -> std::same_as<ModelSchema>;
  { model.to_row() } -> std::same_as<std::vector<Value>>;
  { M::from_row(row) } -> std::same_as<DbResult<M>>;
};

namespace detail {
// The CREATE TABLE and CREATE INDEX statements of a schema.
std::vector<std::string> create_statements(const ModelSchema& schema,
                                           const std::optional<std::string>& database = {});
// A side table of a model table (full-text or spatial): its unquoted name, its CREATE statement,
// its triggers (name and CREATE text) and the statement that fills it from the table.
struct SideTable {
  std::string name;
  std::string create;
  std::vector<std::pair<std::string, std::string>> triggers;
  std::string fill;
};
std::vector<SideTable> side_tables(const ModelSchema& schema, const TableHooks& hooks);
// Creates the table and its indexes, keeps the fingerprint, and enters the hooks and the store.
DbResult<void> register_table(ModelContainer& container, const ModelSchema& schema,
                              std::uint64_t store_id, TableHooks hooks, std::type_index type,
                              std::shared_ptr<void> store);
// The store registered for `type`, or null.
std::shared_ptr<void> find_store(const ModelContainer& container, std::type_index type);
// Refuses (Deny) the delete of a row that a relation with the deny rule still ties to rows.
DbResult<void> check_restrict(const ModelContainer& container, std::uint64_t store,
                              std::string_view table, std::uint64_t row);
}  // namespace detail

// The store id of a model's table: a hash of its name.
inline std::uint64_t model_store_id(std::string_view table) {
  return vesk_model::field_key(fmt::format("vesk_persistence.table.{}", table)) &
         ~vesk_model::kWideBit;
}

// The setup step that registers model M: creates its table and indexes when missing and makes
// its keyed store one of the container's tables. With `database`, the table lives in that
// attached database (whose side tables, if any, must exist already).
template <Model M>
SetupStep register_model(std::optional<std::string> database = std::nullopt) {
  return [database](ModelContainer& container) -> DbResult<void> {
    const ModelSchema schema = M::schema();
    const std::uint64_t store_id = model_store_id(schema.table);
    auto store = std::make_shared<vesk_model::Store<vesk_model::Keyed<M>>>(store_id);
    TableHooks hooks;
    hooks.name = std::string(schema.table);
    hooks.model_table = hooks.name;
    hooks.schema = database;
    for (const ColumnSpec& column : schema.columns) {
      hooks.columns.emplace_back(column.name);
      hooks.column_names.emplace_back(column.name);
      hooks.fields.emplace_back(column.field);
      hooks.deferred.push_back(column.deferred);
      if (column.key) hooks.key_columns.emplace_back(column.name);
    }
    for (const std::string_view column : schema.fts) hooks.fts_columns.emplace_back(column);
    if (!hooks.key_columns.empty()) hooks.fts_key = hooks.key_columns.front();
    if (schema.geo) hooks.geo.emplace(std::string(schema.geo->lat), std::string(schema.geo->lon));
    std::vector<std::size_t> key_positions;
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
      if (schema.columns[i].key) key_positions.push_back(i);
    }
    hooks.row_values = [store](std::uint64_t handle) {
      return store->with_untracked([&](const vesk_model::Keyed<M>& rows) {
        const M* row = rows.get(handle);
        return row ? std::optional<std::vector<Value>>(row->to_row()) : std::nullopt;
      });
    };
    hooks.all_rows = [store] {
      return store->with_untracked([](const vesk_model::Keyed<M>& rows) {
        std::vector<std::pair<std::uint64_t, std::vector<Value>>> out;
        out.reserve(rows.rows.size());
        for (const M& row : rows.rows) out.emplace_back(vesk_model::row_handle(row), row.to_row());
        return out;
      });
    };
    hooks.resident_keys = [store] {
      return store->with_untracked([](const vesk_model::Keyed<M>& rows) { return rows.keys(); });
    };
    hooks.resident_count = [store] {
      return store->with_untracked([](const vesk_model::Keyed<M>& rows) { return rows.len(); });
    };
    hooks.holds = [store](std::uint64_t handle) {
      return store->with_untracked(
          [&](const vesk_model::Keyed<M>& rows) { return rows.contains(handle); });
    };
    hooks.load_rows =
        [store](std::vector<std::vector<Value>> rows) -> DbResult<std::vector<std::uint64_t>> {
      std::vector<M> models;
      std::vector<std::uint64_t> keys;
      for (const auto& values : rows) {
        auto model = M::from_row(ValuesRow(values));
        if (!model) return std::unexpected(std::move(model.error()));
        keys.push_back(vesk_model::row_handle(*model));
        models.push_back(std::move(*model));
      }
      // Rows read from the database are the container's own: never recorded as unsaved.
      vesk_model::with_author("database", [&] { store->populate(std::move(models)); });
      return keys;
    };
    hooks.load_from = [store](const auto& source, const std::function<bool(std::uint64_t)>& skip,
                              std::size_t expected) -> DbResult<std::vector<std::uint64_t>> {
      std::vector<M> models;
      models.reserve(expected);
      std::optional<DbError> failure;
      auto done = source([&](const Row& row) {
        if (failure) return;
        auto model = M::from_row(row);
        if (!model) {
          failure = std::move(model.error());
          return;
        }
        models.push_back(std::move(*model));
      });
      if (!done) return std::unexpected(std::move(done.error()));
      if (failure) return std::unexpected(std::move(*failure));
      store->with_untracked([&](const vesk_model::Keyed<M>& rows) {
        if (rows.len() == 0 && !skip) return;
        std::erase_if(models, [&](const M& model) {
          const std::uint64_t handle = vesk_model::row_handle(model);
          return rows.contains(handle) || (skip && skip(handle));
        });
      });
      std::vector<std::uint64_t> keys;
      keys.reserve(models.size());
      for (const M& model : models) keys.push_back(vesk_model::row_handle(model));
      // Rows read from the database are the container's own: never recorded as unsaved.
      vesk_model::with_author("database", [&] { store->populate(std::move(models)); });
      return keys;
    };
    hooks.evict = [store](std::span<const std::uint64_t> candidates, std::size_t count) {
      const auto take = candidates.first(std::min(count, candidates.size()));
      return store->depopulate_many(take);
    };
    hooks.replace_rows = [store](std::vector<std::vector<Value>> rows) -> DbResult<bool> {
      std::vector<M> fresh;
      for (const auto& values : rows) {
        auto model = M::from_row(ValuesRow(values));
        if (!model) return std::unexpected(std::move(model.error()));
        fresh.push_back(std::move(*model));
      }
      // Refreshes are the container's own: announced, so that readers wake, but never saved.
      return vesk_model::with_author("database", [&] {
        bool changed = false;
        std::vector<std::uint64_t> held = store->with_untracked(
            [](const vesk_model::Keyed<M>& contents) { return contents.keys(); });
        std::unordered_set<std::uint64_t> seen;
        for (M& model : fresh) {
          const std::uint64_t handle = vesk_model::row_handle(model);
          seen.insert(handle);
          const bool same = store->with_untracked([&](const vesk_model::Keyed<M>& contents) {
            const M* current = contents.get(handle);
            return current && current->to_row() == model.to_row();
          });
          if (same) continue;
          changed = true;
          store->restructure(handle, "refresh", vesk_model::Op::Set,
                             [&](vesk_model::Keyed<M>& contents) { contents.upsert(model); });
        }
        for (const std::uint64_t handle : held) {
          if (seen.contains(handle)) continue;
          changed = true;
          store->restructure(handle, "delete", vesk_model::Op::Delete,
                             [&](vesk_model::Keyed<M>& contents) { contents.remove(handle); });
        }
        return changed;
      });
    };
    hooks.dispose = [store] { store->dispose_contents(); };
    hooks.watch_undo = [store](vesk_model::UndoStack& stack) { stack.watch(*store); };
    std::vector<std::pair<std::size_t, std::string_view>> deferred_columns;
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
      if (schema.columns[i].deferred) deferred_columns.emplace_back(i, schema.columns[i].name);
    }
    hooks.deferred_values = [store, deferred_columns](std::span<const std::uint64_t> handles) {
      std::vector<std::tuple<std::uint64_t, std::string_view, std::vector<std::uint8_t>>> out;
      if (deferred_columns.empty()) return out;
      store->with_untracked([&](const vesk_model::Keyed<M>& rows) {
        for (const std::uint64_t handle : handles) {
          const M* row = rows.get(handle);
          if (!row) continue;
          const std::vector<Value> values = row->to_row();
          for (const auto& [position, column] : deferred_columns) {
            if (position >= values.size()) continue;
            if (const auto* bytes = values[position].if_blob()) {
              out.emplace_back(handle, column, *bytes);
            }
          }
        }
      });
      return out;
    };
    if (key_positions.size() == 1) {
      hooks.key_where = [key = ident(schema.columns[key_positions[0]].name)](std::uint64_t h) {
        return Condition(key + " = ?", {key_param(h)});
      };
    } else {
      std::vector<std::string> key_names;
      for (const std::size_t i : key_positions) key_names.push_back(ident(schema.columns[i].name));
      hooks.key_where = [store, key_names, key_positions](std::uint64_t handle) {
        const auto values = store->with_untracked([&](const vesk_model::Keyed<M>& rows) {
          const M* row = rows.get(handle);
          return row ? std::optional<std::vector<Value>>(row->to_row()) : std::nullopt;
        });
        // A row that is no longer held cannot name its key columns: select nothing.
        if (!values || key_names.empty()) return Condition("0", {});
        Condition condition;
        for (std::size_t i = 0; i < key_names.size(); ++i) {
          if (i > 0) condition.first += " AND ";
          condition.first += key_names[i] + " = ?";
          condition.second.push_back(key_positions[i] < values->size() ? (*values)[key_positions[i]]
                                                                       : Value());
        }
        return condition;
      };
    }
    return detail::register_table(container, schema, store_id, std::move(hooks),
                                  std::type_index(typeid(M)), store);
  };
}

// The keyed store of model M. A model that is not registered stops the program.
template <Model M>
vesk_model::Store<vesk_model::Keyed<M>> cache(const ModelContainer& container) {
  auto store = detail::find_store(container, std::type_index(typeid(M)));
  if (!store) {
    vesk::fatal(fmt::format("model `{}` is not in this container's schema!", M::schema().table));
  }
  return *std::static_pointer_cast<vesk_model::Store<vesk_model::Keyed<M>>>(store);
}

// A row of model M held by its container's store: the store, the row's key handle and the
// row's model node, through which the row is read reactively.
template <Model M>
struct RowRef {
  vesk_model::Store<vesk_model::Keyed<M>> store;
  std::uint64_t key = 0;
  vesk_model::NodeId node;
};

// Adds `value` to M's store; the next save writes it. A value whose key is held already
// replaces the held one in place, so the store never holds two rows with one key.
template <Model M>
void insert(const ModelContainer& container, M value) {
  auto store = cache<M>(container);
  const std::uint64_t key = vesk_model::row_handle(value);
  store.restructure(key, "create", vesk_model::Op::Insert,
                    [&](vesk_model::Keyed<M>& rows) { rows.upsert(std::move(value)); });
}

// Removes the row with this key from M's store; the next save deletes it from the file. The
// delete is announced also for a row that is not held, so a row can be deleted unloaded.
// Refused with Deny, changing nothing, while a relation with the deny rule still ties the row
// to children or members.
template <Model M>
DbResult<void> delete_row(const ModelContainer& container, const vesk_model::Key& key) {
  const std::uint64_t handle = key.handle();
  auto store = cache<M>(container);
  if (auto allowed = detail::check_restrict(container, store.key(), M::schema().table, handle);
      !allowed) {
    return allowed;
  }
  if (vesk_model::values_wanted()) {
    // The change record carries the whole row; a failed load only leaves it out.
    const std::uint64_t one[] = {handle};
    (void)container.fault_into(store.key(), one);
  }
  store.restructure(handle, "delete", vesk_model::Op::Delete,
                    [&](vesk_model::Keyed<M>& rows) { rows.remove(handle); });
  return {};
}
template <Model M>
DbResult<void> delete_row(const ModelContainer& container, std::string_view key) {
  return delete_row<M>(container, vesk_model::Key::text(key));
}

// A reference to the row with this key, loading it when it is not held; nothing when the file
// has no such row.
template <Model M>
DbResult<std::optional<RowRef<M>>> try_get(const ModelContainer& container,
                                           const vesk_model::Key& key) {
  auto store = cache<M>(container);
  const std::uint64_t handle = key.handle();
  const auto held = [&] {
    return store.with_untracked([&](const vesk_model::Keyed<M>& rows) {
      const auto position = rows.position_of(handle);
      return position && *position < rows.len();
    });
  };
  if (!held()) {
    const std::uint64_t one[] = {handle};
    if (auto loaded = container.fault_into(store.key(), one); !loaded) {
      return std::unexpected(std::move(loaded.error()));
    }
    if (!held()) return std::optional<RowRef<M>>();
  }
  const vesk_model::NodeId node = vesk_model::intern(store.node(), handle);
  return std::optional<RowRef<M>>(RowRef<M>{std::move(store), handle, node});
}
template <Model M>
DbResult<std::optional<RowRef<M>>> try_get(const ModelContainer& container, std::string_view key) {
  return try_get<M>(container, vesk_model::Key::text(key));
}

}  // namespace vesk_persistence
