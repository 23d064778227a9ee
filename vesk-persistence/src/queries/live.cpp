/*
 * Keeps the answers of registered queries up to date as models change. Creating a query registers
 * it, works out which related tables it depends on and answers it once; later changes only flag
 * the queries they could affect, and a pass over the flagged ones runs them again. A new answer is
 * compared with the old one, and the version signal that readers track moves only if they differ.
 * When a run fails, the previous answer stays and the error is published on the query and the
 * container.
 */
#include <vesk_persistence/live_query.hpp>
#include <vesk_persistence/queries/snapshot.hpp>
#include <vesk_persistence/sql.hpp>

#include "../lib/container_inner.hpp"

#include <algorithm>
#include <limits>

namespace vesk_persistence {

namespace {

constexpr std::uint64_t kReservedRow = std::numeric_limits<std::uint64_t>::max();

// Hands out strong pointers so that the borrow of the list ends before any query runs, and each
// state survives the caller's loop even if its last outside owner goes away.
std::vector<std::shared_ptr<QueryState>> live_queries(ContainerInner& inner, bool prune) {
  std::vector<std::shared_ptr<QueryState>> out;
  auto queries = inner.queries.borrow_mut();
  if (prune) std::erase_if(*queries, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : *queries) {
    if (auto query = weak.lock()) out.push_back(std::move(query));
  }
  return out;
}

bool holds(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether a statement the save pass ran writes the table, by its leading words and the quoted
// name after them (as the container's own builders write them).
bool writes_table(std::string_view sql, std::string_view table) {
  for (const std::string_view prefix :
       {std::string_view("INSERT INTO "), std::string_view("INSERT OR REPLACE INTO "),
        std::string_view("UPDATE "), std::string_view("DELETE FROM ")}) {
    if (!sql.starts_with(prefix)) continue;
    const auto name = quoted_name(sql.substr(prefix.size()));
    // The first prefix that fits settles the answer, as no statement can start with two of them.
    // The name is compared whole, so a table whose name merely begins alike does not count.
    return name && *name == table;
  }
  return false;
}

// Read untracked, so that code which triggers a requery does not come to depend on the version it
// is raising.
void bump(const QueryState& query) {
  query.version.set(query.version.get_untracked() + 1);
}

// Writes the signal only if there is an error to remove, which spares its watchers a write on each
// successful run.
void clear_query_error(const QueryState& query) {
  if (query.error.get_untracked().has_value()) query.error.set(std::nullopt);
}

void fail_query(ContainerInner& inner, const QueryState& query, const DbError& error) {
  inner.last_error.set(to_string(error));
  query.error.set(error);
}

// Copies the fetch so that the borrow of results ends here and is not held while the database
// runs.
queries::Fetch fetch_of(const QueryState& query) {
  const auto results = query.results.borrow();
  return queries::Fetch{results->fetch.limit, results->fetch.pred, results->fetch.sorts};
}

DbError unsupported(const queries::CompileErr& error) {
  return DbError(DbErrorKind::Unsupported, error.message());
}

// Runs a fallback plan and calls `keep` for every key whose row the whole predicate keeps.
DbResult<void> run_fallback(const ModelContainer& container, const queries::Fetch& fetch,
                            const queries::FallbackPlan& plan,
                            const std::function<bool(std::uint64_t)>& keep) {
  // The row callback returns nothing and so cannot stop the query; once keep has said no, the
  // remaining rows are read but ignored.
  bool full = false;
  return container.conn()->query(plan.sql, plan.params, [&](const Row& row) {
    if (full) return;
    std::vector<Value> values;
    values.reserve(row.len());
    for (std::size_t i = 0; i < row.len(); ++i) values.push_back(row.get(i));
    // The fallback plan selects the key first. A row whose key cannot be converted is passed over.
    const auto key = values.empty() ? std::nullopt : value_to_handle(values.front());
    if (!key) return;
    const queries::FallbackRow view(plan.columns, values);
    // Only True keeps the row. An unknown result, as from a null column, drops it just as a WHERE
    // clause would.
    if (fetch.pred.eval3(*key, view) == queries::Truth::True) full = !keep(*key);
  });
}

}  // namespace

// A pending Reload already tells the reader to take the whole list, so later steps add nothing to
// it. Otherwise steps pile up in order, since each one builds on the list left by those before it.
void QueryEvents::add(std::vector<Delta> steps) {
  if (std::holds_alternative<Reload>(state_)) return;
  if (auto* pending = std::get_if<std::vector<Delta>>(&state_)) {
    pending->insert(pending->end(), steps.begin(), steps.end());
    return;
  }
  state_ = std::move(steps);
}

// Both signals are created inside scope, so scope has to be initialised before them. It is
// detached and lasts until the destructor disposes of it.
QueryState::QueryState(std::string_view table_, std::uint64_t table_id_, queries::Fetch fetch,
                       std::optional<RawQuery> raw_, bool count_only_)
    : scope(vesk_reactive::Scope::detached()),
      raw(std::move(raw_)),
      table(table_),
      version(vesk_reactive::Signal<std::uint64_t>::new_in(scope, 0)),
      error(vesk_reactive::Signal<std::optional<DbError>>::new_in(scope, std::nullopt)),
      table_id(table_id_),
      results(queries::ResultSet(std::move(fetch)), "a live query's results"),
      count_only(count_only_) {}

QueryState::~QueryState() {
  scope.dispose();
}

// Tracking the version subscribes the reading code, so it runs again when a requery raises the
// number. The keys are returned as a copy.
std::vector<std::uint64_t> LiveQuery::keys() const {
  state_->version.track();
  return state_->results.borrow()->keys;
}

// The number is set by create and requery for count-only queries.
std::uint64_t LiveQuery::count() const {
  state_->version.track();
  return state_->count;
}

// The list holds weak pointers, so registering does not keep a query alive; expired entries are
// removed in mark_queries_stale.
void ModelContainer::register_query(const std::shared_ptr<QueryState>& query) const {
  inner_->queries.borrow_mut()->push_back(query);
}

// Flags the queries a change could affect without running any. The change's components narrow it
// down: the table alone, then the row, then a field named by the label. When it is unclear whether
// a query is affected, it is flagged, as a needless run costs less than a stale answer.
void ModelContainer::mark_queries_stale(const vesk_model::Change& change) const {
  const std::size_t n = change.components.size();
  if (n == 0) return;
  const auto live = live_queries(*inner_, true);
  if (live.empty()) return;
  // Changes on the reserved row do not flag any query.
  if (n >= 2 && change.components[1] == kReservedRow) return;
  const std::uint64_t table = change.components[0];
  std::optional<std::string> table_name;
  std::optional<std::string> column;
  {
    const auto tables = inner_->tables.borrow();
    const auto found = tables->find(table);
    if (found != tables->end()) {
      table_name = found->second.model_table;
      // Only a change to one field has a column. It stays empty as well when the table is not
      // registered, and a Set without a column flags every predicate query on that table.
      if (n >= 3) {
        const auto& fields = found->second.fields;
        const auto at = std::find(fields.begin(), fields.end(), change.label);
        const auto position = static_cast<std::size_t>(at - fields.begin());
        // A field the table does not list maps to a column no query reads.
        column = at != fields.end() && position < found->second.columns.size()
                     ? found->second.columns[position]
                     : std::string(1, '\0');
      }
    }
  }
  const vesk_model::Op op = change.op;
  const bool structural = op == vesk_model::Op::Insert || op == vesk_model::Op::Delete;
  // Tells whether a change reaches the query through a relation. Any change to a join table
  // counts, as it can link or unlink rows; on a target table an insert, a delete or a whole-table
  // change counts, but a Set only if it touches a watched field or column.
  const auto watch_hits = [&](const QueryState& query) {
    const auto watches = query.watches.borrow();
    for (const RelWatch& watch : *watches) {
      if (watch.via && *watch.via == table) return true;
      if (watch.target != table) continue;
      if (n == 1) return true;
      if (structural) return true;
      if (op == vesk_model::Op::Set &&
          (holds(watch.fields, change.label) || (column && holds(watch.columns, *column)))) {
        return true;
      }
    }
    return false;
  };
  for (const auto& query : live) {
    if (query->stale) continue;
    if (query->raw) {
      // Raw SQL is not analysed for columns, so any change to a table it lists is enough.
      if (table_name && std::find(query->raw->tables.begin(), query->raw->tables.end(),
                                  *table_name) != query->raw->tables.end()) {
        query->stale = true;
      }
      continue;
    }
    bool mark = false;
    if (query->table_id == table) {
      if (n == 1 || structural) {
        mark = true;
      } else if (op == vesk_model::Op::Set) {
        if (!column) {
          mark = true;
        } else {
          // On the query's own table a Set matters if the column is filtered or sorted by, if it
          // is a foreign key the relations go through, or if a relation leads back to this same
          // table.
          mark = query->results.borrow()->deps.touches_local(*column) ||
                 holds(*query->extra_columns.borrow(), *column) || watch_hits(*query);
        }
      } else {
        mark = watch_hits(*query);
      }
    } else {
      mark = watch_hits(*query);
    }
    if (mark) {
      query->stale = true;
      // requery_all and requery_tables clear only stale, so touched still makes the next
      // run_deferred_requeries answer the query again.
      query->touched = true;
    }
  }
}

void ModelContainer::run_deferred_requeries(const std::vector<Statement>& statements) const {
  for (const auto& query : live_queries(*inner_, false)) {
    const bool flagged = query->stale || query->touched;
    // Cleared before the requery, because readers woken by it may make new edits, and the flags
    // those set must survive.
    query->stale = false;
    query->touched = false;
    if (!query->raw) {
      if (flagged) requery(query);
      continue;
    }
    // Raw queries also run when the pass wrote one of their tables, even if no change had flagged
    // them.
    bool written = false;
    for (const auto& table : query->raw->tables) {
      for (const auto& statement : statements) {
        if (writes_table(statement.first, table)) written = true;
      }
    }
    if (flagged || written) requery(query);
  }
}

// Runs the query again and tells readers only about a real difference. A count is compared
// directly; for a list, adopt reports no change, a reset, or the steps from the old list to the
// new.
void ModelContainer::requery(const std::shared_ptr<QueryState>& query) const {
  if (query->count_only) {
    const std::uint64_t count = answer_count(query);
    if (count != query->count) {
      query->count = count;
      bump(*query);
    }
    return;
  }
  // The answer is complete before results is borrowed for writing, since answering borrows results
  // as well.
  std::vector<std::uint64_t> keys = answer(query);
  const Adoption adoption = query->results.borrow_mut()->adopt(std::move(keys));
  if (std::holds_alternative<AdoptUnchanged>(adoption)) return;
  if (std::holds_alternative<AdoptReset>(adoption)) {
    query->events.borrow_mut()->reload();
  } else {
    query->events.borrow_mut()->add(std::get<std::vector<Delta>>(adoption));
  }
  // Raised last, so that a reader woken by the version finds the keys and the events already in
  // place.
  bump(*query);
}

void ModelContainer::requery_all() const {
  for (const auto& query : live_queries(*inner_, false)) {
    query->stale = false;
    requery(query);
  }
}

// Raw queries are matched by table name, the others by store id, so the names are first translated
// to ids. A name that is not registered can still match a raw query.
void ModelContainer::requery_tables(const std::vector<std::string>& names) const {
  std::vector<std::uint64_t> ids;
  {
    const auto tables = inner_->tables.borrow();
    for (const auto& [id, hooks] : *tables) {
      if (std::find(names.begin(), names.end(), hooks.model_table) != names.end()) {
        ids.push_back(id);
      }
    }
  }
  const auto named = [&](std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  for (const auto& query : live_queries(*inner_, false)) {
    bool rerun = false;
    if (query->raw) {
      for (const auto& table : query->raw->tables) {
        if (std::find(names.begin(), names.end(), table) != names.end()) rerun = true;
      }
    } else {
      rerun = named(query->table_id);
      // A query also depends on the tables its relations lead to and on the join tables between
      // them.
      for (const RelWatch& watch : *query->watches.borrow()) {
        if (named(watch.target) || (watch.via && named(*watch.via))) rerun = true;
      }
    }
    if (!rerun) continue;
    query->stale = false;
    requery(query);
  }
}

std::vector<std::uint64_t> ModelContainer::answer(const std::shared_ptr<QueryState>& query) const {
  // With the table detached an empty answer is correct and not a failure, so an earlier error is
  // removed.
  if (table_detached(query->table)) {
    clear_query_error(*query);
    return {};
  }
  DbResult<std::vector<std::uint64_t>> keys;
  if (query->raw) {
    keys = select_ids_checked(query->raw->sql, query->raw->params);
  } else {
    const queries::Fetch fetch = fetch_of(*query);
    // One snapshot serves both compile steps, so the fallback is built from the same table
    // information that led to it.
    const SqlSnapshot snapshot = sql_snapshot();
    auto compiled = queries::compile_fetch(query->table, fetch, snapshot);
    if (compiled) {
      // Only a missing fold function can be made up for in memory; every other compile error is
      // reported as unsupported.
      keys = select_ids_checked(compiled->first, compiled->second);
    } else if (compiled.error().kind == queries::CompileErr::Kind::NoFold) {
      auto plan = queries::compile_fallback(query->table, fetch, snapshot);
      if (!plan) {
        keys = std::unexpected(unsupported(plan.error()));
      } else {
        std::vector<std::uint64_t> kept;
        const std::size_t limit = fetch.limit.value_or(std::numeric_limits<std::size_t>::max());
        // The callback adds a key before it tests the size, so a limit of 0 needs its own case or
        // one key would slip in. With a limit of 2, the second key makes the test 2 < 2 false and
        // ends the collecting.
        auto done = limit == 0 ? DbResult<void>()
                               : run_fallback(*this, fetch, *plan, [&](std::uint64_t key) {
                                   kept.push_back(key);
                                   return kept.size() < limit;
                                 });
        if (done) {
          keys = std::move(kept);
        } else {
          keys = std::unexpected(std::move(done.error()));
        }
      }
    } else {
      keys = std::unexpected(unsupported(compiled.error()));
    }
  }
  // On failure the previous keys are returned, so readers keep the last good list and learn of the
  // problem through the error signal.
  if (!keys) {
    fail_query(*inner_, *query, keys.error());
    return query->results.borrow()->keys;
  }
  clear_query_error(*query);
  return std::move(*keys);
}

// Follows the same path as answer but yields a number. A raw query has no count statement of its
// own, so its ids are selected and counted.
std::uint64_t ModelContainer::answer_count(const std::shared_ptr<QueryState>& query) const {
  if (table_detached(query->table)) {
    clear_query_error(*query);
    return 0;
  }
  DbResult<std::uint64_t> count;
  if (query->raw) {
    auto keys = select_ids_checked(query->raw->sql, query->raw->params);
    if (keys) {
      count = keys->size();
    } else {
      count = std::unexpected(std::move(keys.error()));
    }
  } else {
    const queries::Fetch fetch = fetch_of(*query);
    const std::uint64_t limit =
        fetch.limit ? *fetch.limit : std::numeric_limits<std::uint64_t>::max();
    const SqlSnapshot snapshot = sql_snapshot();
    auto compiled = queries::compile_count(query->table, fetch, snapshot);
    if (compiled) {
      // The row callback cannot return an error, so a result of the wrong type is noted here and
      // examined after the query.
      std::optional<DbError> decode;
      std::uint64_t rows = 0;
      auto done = conn()->query(compiled->first, compiled->second, [&](const Row& row) {
        const Value value = row.get(0);
        if (const auto* integer = value.if_int()) {
          // The unsigned conversion of a negative number would be huge, so anything not above 0
          // becomes 0.
          rows = *integer > 0 ? static_cast<std::uint64_t>(*integer) : 0;
        } else {
          decode = decode_error("INTEGER", value);
        }
      });
      if (!done) {
        count = std::unexpected(std::move(done.error()));
      } else if (decode) {
        count = std::unexpected(std::move(*decode));
      } else {
        // The counting statement ignores the limit, so it is applied here: 120 matching rows with
        // a limit of 50 count as 50.
        count = std::min(rows, limit);
      }
    } else if (compiled.error().kind == queries::CompileErr::Kind::NoFold) {
      auto plan = queries::compile_fallback(query->table, fetch, snapshot);
      if (!plan) {
        count = std::unexpected(unsupported(plan.error()));
      } else {
        std::uint64_t kept = 0;
        // Counting goes over all rows because the callback returns true each time; the limit is
        // applied afterwards.
        auto done = run_fallback(*this, fetch, *plan, [&](std::uint64_t) {
          ++kept;
          return true;
        });
        if (done) {
          count = std::min(kept, limit);
        } else {
          count = std::unexpected(std::move(done.error()));
        }
      }
    } else {
      count = std::unexpected(unsupported(compiled.error()));
    }
  }
  if (!count) {
    fail_query(*inner_, *query, count.error());
    return query->count;
  }
  clear_query_error(*query);
  return *count;
}

// Derives from the fetch which other tables can change its answer, then replaces the earlier
// watches as a whole.
void ModelContainer::rewire_watches(const std::shared_ptr<QueryState>& query,
                                    const queries::Fetch& fetch) const {
  std::vector<RelWatch> watches;
  std::vector<std::string_view> extra;
  // Copied, so the borrow of the specs ends before the tables are borrowed below.
  const std::vector<FkSpec> fks = *inner_->fk_specs.borrow();
  for (const queries::RelatedDep& dep : fetch.dependencies().related) {
    // To-one and join relations come with the relation layer; declared foreign keys now.
    for (const FkSpec& fk : fks) {
      if (fk.model != dep.model || fk.name != dep.relation) continue;
      // Setting the foreign key points a row at another target and can change the answer, yet the
      // predicate does not name this column, so it is kept as an extra one.
      if (dep.model == query->table && !holds(extra, fk.fk_col)) extra.push_back(fk.fk_col);
      std::optional<std::uint64_t> target;
      {
        const auto tables = inner_->tables.borrow();
        for (const auto& [id, hooks] : *tables) {
          if (hooks.model_table == fk.target) {
            target = id;
            break;
          }
        }
      }
      // Without a registered target table there is no id to compare changes with, so no watch is
      // added.
      if (target) {
        RelWatch watch{std::nullopt, {}, dep.columns, *target};
        // The link also depends on the target column, so a change there counts even if the nested
        // predicate does not read it.
        if (!holds(watch.columns, fk.target_col)) watch.columns.push_back(fk.target_col);
        watches.push_back(std::move(watch));
      }
      break;
    }
  }
  *query->watches.borrow_mut() = std::move(watches);
  *query->extra_columns.borrow_mut() = std::move(extra);
}

namespace live {

namespace {

// For a table that is not registered the id is computed from its name, so a query can be created
// before its table is known.
std::uint64_t store_id_of(const ModelContainer& container, std::string_view table) {
  const auto tables = container.inner()->tables.borrow();
  for (const auto& [id, hooks] : *tables) {
    if (hooks.model_table == table) return id;
  }
  return model_store_id(table);
}

// Common path for all three kinds of query. Registration comes before the first answer, so a
// change made while that answer is produced can already flag the query.
LiveQuery create(const ModelContainer& container, std::string_view table, queries::Fetch fetch,
                 std::optional<RawQuery> raw, bool count_only) {
  // Read before raw is moved into the state.
  const bool predicate = !raw;
  // The fetch is copied and not moved, because rewire_watches needs it afterwards.
  auto state = std::make_shared<QueryState>(table, store_id_of(container, table), fetch,
                                            std::move(raw), count_only);
  container.register_query(state);
  if (predicate) container.rewire_watches(state, fetch);
  if (count_only) {
    state->count = container.answer_count(state);
  } else {
    std::vector<std::uint64_t> keys = container.answer(state);
    // The first answer is stored directly: there is no earlier list to compare with, so no events
    // are recorded and the version stays at 0.
    state->results.borrow_mut()->reset(std::move(keys));
  }
  // Edits made before the query existed and not yet written are not in that answer: the next
  // pass re-runs it once they are.
  if (container.has_pending_changes()) {
    state->stale = true;
    state->touched = true;
  }
  return LiveQuery(std::move(state));
}

}  // namespace

LiveQuery keys(const ModelContainer& container, std::string_view table, queries::Fetch fetch) {
  return create(container, table, std::move(fetch), std::nullopt, false);
}

LiveQuery count(const ModelContainer& container, std::string_view table, queries::Fetch fetch) {
  return create(container, table, std::move(fetch), std::nullopt, true);
}

// The empty fetch is a mere placeholder: answering takes the raw branch, and no watches are
// derived, as the tables listed in the RawQuery decide when it runs again.
LiveQuery raw(const ModelContainer& container, std::string_view table, RawQuery raw) {
  return create(container, table, queries::Fetch{}, std::move(raw), false);
}

}  // namespace live

}  // namespace vesk_persistence
