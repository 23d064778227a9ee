/*
 * Registers relations on a container and finds them again later. A setup step made by declare runs
 * its body against a Registrar, which creates join tables, checks whether the file enforces the
 * matching foreign keys, and attaches the relation objects to the container. Containers are
 * tracked per thread through weak references, and lookups by store or by relation name walk those
 * still alive. check_restrict uses the attached relations to refuse a delete while children or
 * memberships remain.
 */
#include <vesk_persistence/relations.hpp>

#include "../lib/container_inner.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vesk_persistence::relations {

namespace {

std::string drop_trailing_s(std::string_view name) {
  if (name.ends_with('s')) name.remove_suffix(1);
  return std::string(name);
}

using Registry = BorrowCell<std::vector<std::weak_ptr<ContainerInner>>>;

// The list is thread-local, so lookups see just the containers registered on the calling thread.
Registry& registry() {
  thread_local Registry containers({}, "the thread's container registry");
  return containers;
}

// Collects strong handles first, so callers can work through the containers without keeping the
// registry borrowed and without one expiring midway.
std::vector<ModelContainer> live_containers() {
  std::vector<ModelContainer> out;
  const auto containers = registry().borrow();
  for (const auto& weak : *containers) {
    if (auto inner = weak.lock()) out.emplace_back(std::move(inner));
  }
  return out;
}

// The result is compared with the action text in the file's schema, so the spelling must match
// exactly; Deny corresponds to RESTRICT.
std::string_view on_delete_text(DeleteRule rule) {
  switch (rule) {
    case DeleteRule::SetNull:
      return "SET NULL";
    case DeleteRule::Cascade:
      return "CASCADE";
    case DeleteRule::Deny:
      return "RESTRICT";
  }
  return "SET NULL";
}

// Whether the file enforces foreign keys and `column` of `table` declares `action` on delete.
bool file_enforces(const ModelContainer& container, std::string_view table, std::string_view column,
                   std::string_view action) {
  auto enabled = container.foreign_keys_enabled();
  // A setting or schema that cannot be read counts as not enforced, which makes the relation carry
  // out the delete rule in memory.
  if (!enabled || !*enabled) return false;
  auto schema = container.file_schema(TableName{std::string(table), std::nullopt});
  if (!schema) return false;
  for (const FileColumn& declared : schema->columns) {
    // The first column with this name settles the answer; one without a foreign key, or with
    // another action, gives false.
    if (declared.name == column) return declared.fk && declared.fk->on_delete == action;
  }
  return false;
}

}  // namespace

// Works by suffix alone, and the order of the tests matters. "categories" becomes "category",
// "boxes" becomes "box" and "dishes" becomes "dish", while "tags" falls through to the last step
// and becomes "tag". A name that matches no suffix comes back unchanged.
std::string singular(std::string_view name) {
  if (name.size() <= 2) return drop_trailing_s(name);
  if (name.ends_with("ies")) return std::string(name.substr(0, name.size() - 3)) + "y";
  if (name.ends_with("ses") || name.ends_with("xes") || name.ends_with("zes")) {
    return std::string(name.substr(0, name.size() - 2));
  }
  if (name.size() == 3) return drop_trailing_s(name);
  if (name.ends_with("ches") || name.ends_with("shes")) {
    return std::string(name.substr(0, name.size() - 2));
  }
  return drop_trailing_s(name);
}

// Expired entries are swept out on each registration, which keeps the list from growing as
// containers come and go.
void register_container(const ModelContainer& container) {
  auto containers = registry().borrow_mut();
  std::erase_if(*containers, [](const auto& weak) { return weak.expired(); });
  containers->push_back(container.inner());
}

// Counts entries, including containers that have expired since the last registration.
std::size_t registered_containers() {
  return registry().borrow()->size();
}

std::optional<ModelContainer> container_for_store(std::uint64_t store) {
  for (ModelContainer& container : live_containers()) {
    if (container.inner()->tables.borrow()->contains(store)) return std::move(container);
  }
  return std::nullopt;
}

// The flag in a join result tells which side the name was found on: true for the left. The left
// name is tested first, which decides the case of a join from a table to itself where both names
// are equal.
std::optional<Wired> find_relation(std::uint64_t table, std::string_view name) {
  for (const ModelContainer& container : live_containers()) {
    for (const auto& relation : container.to_one_relations()) {
      if (relation->parent_table() == table && relation->parent_name() == name) {
        return Wired(WiredToOne{relation});
      }
    }
    for (const auto& relation : container.join_relations()) {
      if (relation->left_table() == table && relation->left_name() == name) {
        return Wired(WiredJoin{relation, true});
      }
      // A join without an inverse name cannot be found from its right side.
      if (relation->right_table() == table && relation->right_name() &&
          *relation->right_name() == name) {
        return Wired(WiredJoin{relation, false});
      }
    }
  }
  return std::nullopt;
}

// Keeps the first failure, so a later one does not hide the original cause.
void Registrar::fail(std::string message) {
  if (!failure_) failure_ = DbError(DbErrorKind::Schema, std::move(message));
}

namespace detail {

// Gives a name only when exactly one column is marked as key; no key and a composite key both
// yield nothing.
std::optional<std::string_view> single_key(const ModelSchema& schema) {
  std::optional<std::string_view> key;
  for (const ColumnSpec& column : schema.columns) {
    if (!column.key) continue;
    if (key) return std::nullopt;
    key = column.name;
  }
  return key;
}

}  // namespace detail

// An unknown column gives an empty type, which add_join turns into a column declared without one.
std::string_view Registrar::key_type(const ModelSchema& schema, std::string_view key) {
  for (const ColumnSpec& column : schema.columns) {
    if (column.name == key) return column.sql_type;
  }
  return {};
}

// Enforcement is looked up on the child table's foreign key column and must match the relation's
// own delete rule, otherwise parent_deleted applies the rule itself.
void Registrar::add_to_one(ToOneSetup setup) {
  setup.engine_enforced = file_enforces(container_, setup.info.target, setup.info.target_col,
                                        on_delete_text(setup.rule));
  container_.add_relation(std::make_shared<ToOneRel>(container_.inner(), std::move(setup)));
}

// Creates the join table and its index, and only then reads back the enforcement and attaches the
// relation.
void Registrar::add_join(JoinSetup setup, std::string_view left_type, std::string_view right_type) {
  // This refers into setup, so it must not be used once setup has been moved into the relation at
  // the end.
  const JoinInfo& info = setup.info;
  const auto column = [](std::string_view name, std::string_view type) {
    return type.empty() ? ident(name) : fmt::format("{} {}", ident(name), type);
  };
  // Join rows go with either of their rows: the file removes them when a member row is deleted.
  const DeclaredFk left_fk{ident(info.owner), std::string(info.owner_key), FkAction::Cascade};
  const DeclaredFk right_fk{ident(info.target), std::string(info.target_key), FkAction::Cascade};
  std::string columns =
      fmt::format("{} NOT NULL{}, {} NOT NULL{}", column(info.join_owner_col, left_type),
                  left_fk.clause(), column(info.join_target_col, right_type), right_fk.clause());
  if (setup.ordered) columns += ", \"position\" REAL NOT NULL DEFAULT 0";
  // The primary key starts with the owner column and so serves lookups from the left; the separate
  // index serves those from the right. Both statements leave an existing table or index as it is,
  // so the step can run again on the same file.
  const std::string statements[] = {
      fmt::format("CREATE TABLE IF NOT EXISTS {} ({}, PRIMARY KEY ({}, {}))",
                  ident(info.join_model), columns, ident(info.join_owner_col),
                  ident(info.join_target_col)),
      fmt::format("CREATE INDEX IF NOT EXISTS {} ON {} ({})",
                  ident(fmt::format("vesk_idx_{}_{}", info.join_model, info.join_target_col)),
                  ident(info.join_model), ident(info.join_target_col)),
  };
  for (const std::string& statement : statements) {
    // The first failing statement ends the registration, and no hooks or relation are added for
    // this join.
    if (auto done = container_.conn()->execute(statement); !done) {
      fail(to_string(done.error()));
      return;
    }
  }
  // Checked against the file rather than assumed, because a table that already existed may have
  // been declared differently. Both columns must cascade, since a delete can come from either
  // side.
  setup.engine_enforced =
      file_enforces(container_, info.join_model, info.join_owner_col, "CASCADE") &&
      file_enforces(container_, info.join_model, info.join_target_col, "CASCADE");
  container_.register_join_hooks(info.join_model, info.join_owner_col, info.join_target_col,
                                 setup.ordered, setup.store);
  container_.add_relation(std::make_shared<JoinRel>(container_.inner(), std::move(setup)));
}

// The body reports problems through the registrar, and the step turns the recorded failure into
// its error result once the body has finished.
SetupStep declare(std::function<void(Registrar&)> body) {
  return [body = std::move(body)](ModelContainer& container) -> DbResult<void> {
    Registrar registrar(container);
    body(registrar);
    if (registrar.failure()) return std::unexpected(*registrar.failure());
    return {};
  };
}

}  // namespace vesk_persistence::relations

namespace vesk_persistence::detail {

// Returns an error for the first Deny relation that still has rows attached. It has to run before
// the row is marked deleted, because children_of gives an empty list for a deleted parent.
DbResult<void> check_restrict(const ModelContainer& container, std::uint64_t store,
                              std::string_view table, std::uint64_t row) {
  using relations::DeleteRule;
  for (const auto& relation : container.to_one_relations()) {
    if (relation->parent_table() != store || relation->rule() != DeleteRule::Deny) continue;
    // The count includes pending changes, so children already deleted or moved in memory no longer
    // block the delete.
    const std::size_t children = relation->children_of(row).size();
    if (children == 0) continue;
    return db_error(DbErrorKind::Deny,
                    fmt::format("`{}` row still referenced by {} `{}` row(s) through `{}` \u2014 "
                                "delete or reparent them first",
                                table, children, relation->info().target, relation->parent_name()));
  }
  for (const auto& relation : container.join_relations()) {
    // Both sides are tested because a table can be joined to itself, and each side has its own
    // rule.
    for (const bool left : {true, false}) {
      const std::uint64_t side = left ? relation->left_table() : relation->right_table();
      const DeleteRule rule = left ? relation->left_rule() : relation->right_rule();
      if (side != store || rule != DeleteRule::Deny) continue;
      const std::size_t members = relation->members_of(row, left).size();
      if (members == 0) continue;
      // A right side without a name of its own is reported under the left name.
      const std::string_view name =
          left ? relation->left_name() : relation->right_name().value_or(relation->left_name());
      return db_error(DbErrorKind::Deny,
                      fmt::format("`{}` row still holds {} membership(s) through `{}` \u2014 "
                                  "unlink them first",
                                  table, members, name));
    }
  }
  return {};
}

}  // namespace vesk_persistence::detail
