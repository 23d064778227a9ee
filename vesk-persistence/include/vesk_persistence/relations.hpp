// Relations between model tables. A to-one relation ties each child row to at most one parent
// row through a foreign-key column; a join relation links rows of two tables many-to-many
// through a join table. Both answer from SQLite with the container's unsaved edits laid over,
// memoize their answers, and wake the readers of their relation fields when rows change. The
// per-thread registry of open containers lets code holding only a store id find its container
// and the relation declared under a field name. Everything here runs on the container's thread.
#pragma once

#include <vesk_persistence/borrow_cell.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/join_row.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/queries/snapshot.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vesk_persistence::relations {

// What deleting a row does to the rows related to it. In declared foreign keys the rules read
// "SET NULL", "CASCADE" and "RESTRICT".
enum class DeleteRule : std::uint8_t { SetNull = 0, Cascade = 1, Deny = 2 };

// The singular of a plural table name, by English endings on the bytes of the name
// ("categories" → "category", "buses" → "bus", "dishes" → "dish", "tasks" → "task").
std::string singular(std::string_view name);

using KeyList = std::vector<std::uint64_t>;

// How a to-one relation reaches the child rows in memory (keys are row handles).
struct ToOneAccess {
  // The parent key held by a resident child row; none when the row is not held or has none.
  std::function<std::optional<std::uint64_t>(std::uint64_t)> fk_reader;
  // Sets a child row's parent field through its store (announced like any field edit).
  std::function<void(std::uint64_t, std::optional<std::uint64_t>)> fk_writer;
  std::function<void(std::uint64_t)> child_deleter;
  // Makes the child rows resident.
  std::function<void(const KeyList&)> child_loader;
  // The order value held by a resident child row.
  std::function<std::optional<double>(std::uint64_t)> order_reader;
};

// Everything a to-one relation is made of. Names are static texts.
struct ToOneSetup {
  // The query layer's names: parent table, parent-side name, parent key column, child table,
  // child key column, child-side field name, foreign-key column.
  RelInfo info;
  std::uint64_t parent_table = 0;
  std::uint64_t child_table = 0;
  std::optional<std::string_view> order_field;
  std::optional<std::string_view> order_column;
  DeleteRule rule = DeleteRule::SetNull;
  // True when the file itself carries out the rule when a parent row is deleted (foreign keys
  // on, and the column declares the same ON DELETE action).
  bool engine_enforced = false;
  ToOneAccess access;
};

class ToOneRel {
 public:
  ToOneRel(std::weak_ptr<ContainerInner> container, ToOneSetup setup);

  const RelInfo& info() const { return setup_.info; }
  std::uint64_t parent_table() const { return setup_.parent_table; }
  std::uint64_t child_table() const { return setup_.child_table; }
  DeleteRule rule() const { return setup_.rule; }
  std::string_view parent_name() const { return setup_.info.name; }
  std::string_view child_field() const { return setup_.info.inverse; }
  const std::optional<std::string_view>& order_field() const { return setup_.order_field; }

  // The children of a parent in order (by the order column, then the key), unsaved edits laid
  // over; empty for a parent whose deletion is pending.
  KeyList children_of(std::uint64_t parent) const;
  KeyList children_of_raw(std::uint64_t parent) const;
  std::optional<std::uint64_t> parent_of(std::uint64_t child) const;
  double read_order(std::uint64_t child) const;
  void set_fk(std::uint64_t child, std::optional<std::uint64_t> parent) const;
  // Drops the memoized children of the parent (and what was learned about them).
  void forget(std::uint64_t parent) const;
  void invalidate_all() const;
  void child_added(std::uint64_t child) const;
  void child_removed(std::uint64_t child) const;
  void order_changed(std::uint64_t child) const;
  // After the child's parent field was set in memory: wakes the old and the new parent.
  void reparent(std::uint64_t child) const;
  // Applies the delete rule to the children of a deleted parent row.
  void parent_deleted(const ModelContainer& container, std::uint64_t parent) const;

 private:
  std::optional<ModelContainer> alive() const;
  void notify(std::uint64_t parent) const;
  void announce(std::uint64_t parent) const;
  std::optional<std::uint64_t> stored_parent(const ModelContainer& container,
                                             std::uint64_t child) const;

  std::weak_ptr<ContainerInner> container_;
  ToOneSetup setup_;
  std::string table_sql_;
  mutable BorrowCell<std::unordered_map<std::uint64_t, KeyList>> children_{
      {}, "a to-one relation's children memo"};
  mutable BorrowCell<std::unordered_map<std::uint64_t, std::uint64_t>> parents_{
      {}, "a to-one relation's parents memo"};
};

// Everything a join relation is made of. Names are static texts.
struct JoinSetup {
  // The query layer's names: join table, left table, left-side name, left key column, right
  // table, right key column, the join table's left and right columns, right-side name.
  JoinInfo info;
  JoinStore store{0};
  std::function<void(std::uint64_t)> left_deleter;
  std::function<void(std::uint64_t)> right_deleter;
  std::uint64_t left_table = 0;
  std::uint64_t right_table = 0;
  bool ordered = false;
  DeleteRule left_rule = DeleteRule::SetNull;
  DeleteRule right_rule = DeleteRule::SetNull;
  // True when the file removes a deleted row's join rows itself.
  bool engine_enforced = false;
};

class JoinRel {
 public:
  JoinRel(std::weak_ptr<ContainerInner> container, JoinSetup setup);

  const JoinInfo& info() const { return setup_.info; }
  std::string_view table_name() const { return setup_.info.join_model; }
  std::string_view left_name() const { return setup_.info.name; }
  const std::optional<std::string_view>& right_name() const { return setup_.info.inverse; }
  std::uint64_t left_table() const { return setup_.left_table; }
  std::uint64_t right_table() const { return setup_.right_table; }
  std::uint64_t store_id() const { return setup_.store.key(); }
  const JoinStore& store() const { return setup_.store; }
  bool ordered() const { return setup_.ordered; }
  DeleteRule left_rule() const { return setup_.left_rule; }
  DeleteRule right_rule() const { return setup_.right_rule; }

  // The members on the other side of a row (`left`: the key is a left row), unsaved edits laid
  // over: right members of a left row by position (ordered) then key; left members by key.
  KeyList members_of(std::uint64_t key, bool left) const;
  KeyList members_of_raw(std::uint64_t key, bool left) const;
  double position_of(std::uint64_t left, std::uint64_t right) const;
  bool is_member(std::uint64_t left, std::uint64_t right) const;
  // True when the pair was new (and is now linked, unsaved).
  bool link(std::uint64_t left, std::uint64_t right, double position) const;
  // True when the pair existed (and is now unlinked, unsaved).
  bool unlink(std::uint64_t left, std::uint64_t right) const;
  void forget_pair(std::uint64_t left, std::uint64_t right) const;
  void invalidate_all() const;
  // A join row was added, removed or moved: drops both rows' members and wakes their readers.
  void row_added(std::uint64_t key) const;
  // A left (`left`) or right row was deleted: removes its memberships and applies the rule.
  void side_deleted(bool left, std::uint64_t key) const;

 private:
  std::optional<ModelContainer> alive() const;
  void remove_pair(std::uint64_t left, std::uint64_t right) const;
  std::string own_column(bool left) const;
  std::string other_column(bool left) const;

  std::weak_ptr<ContainerInner> container_;
  JoinSetup setup_;
  std::string table_sql_;
  mutable BorrowCell<std::unordered_map<std::uint64_t, KeyList>> rights_of_{
      {}, "a join relation's right members memo"};
  mutable BorrowCell<std::unordered_map<std::uint64_t, KeyList>> lefts_of_{
      {}, "a join relation's left members memo"};
};

// The answer of a relation lookup.
struct WiredToOne {
  std::shared_ptr<ToOneRel> relation;
};
struct WiredJoin {
  std::shared_ptr<JoinRel> relation;
  // True when reached from the left side.
  bool left = true;
};
using Wired = std::variant<WiredToOne, WiredJoin>;

// The thread's registry of open containers (held weakly). Opening a container registers it.
void register_container(const ModelContainer& container);
// The first registered live container that persists the store.
std::optional<ModelContainer> container_for_store(std::uint64_t store);
// The relation listed under `name` on rows of `table`: a to-one relation by its parent-side
// name, or a join relation by one of its side names (left before right).
std::optional<Wired> find_relation(std::uint64_t table, std::string_view name);
// The number of entries in the registry, dead ones included (for tests).
std::size_t registered_containers();

// A to-one relation from Child rows to Parent rows. Names are static texts; `child_field` is
// the model field (and label) of the child column `fk_column` that holds the parent's key.
template <typename Child>
struct ToOne {
  std::string_view parent_name;
  std::string_view child_field;
  std::string_view fk_column;
  DeleteRule rule = DeleteRule::SetNull;
  std::function<std::optional<std::uint64_t>(const Child&)> parent;
  std::function<void(Child&, std::optional<std::uint64_t>)> set_parent;
  // Siblings are ordered by this field (held by `order_column`) when both are given.
  std::optional<std::string_view> order_field = std::nullopt;
  std::optional<std::string_view> order_column = std::nullopt;
  std::function<std::optional<double>(const Child&)> order = nullptr;
};

// A join relation between Left and Right rows through the join table `table`, which is
// created when missing. Names are static texts.
struct Join {
  std::string_view table;
  std::string_view left_column;
  std::string_view right_column;
  std::string_view left_name;
  std::optional<std::string_view> right_name = std::nullopt;
  bool ordered = false;
  DeleteRule left_rule = DeleteRule::SetNull;
  DeleteRule right_rule = DeleteRule::SetNull;
};

namespace detail {
// Removes a row from its store as a delete, without the relation checks of `delete_row`.
template <Model M>
void remove_row(const std::weak_ptr<ContainerInner>& weak, std::uint64_t handle) {
  const auto inner = weak.lock();
  if (!inner) return;
  const ModelContainer container(inner);
  auto store = cache<M>(container);
  if (vesk_model::values_wanted()) {
    const std::uint64_t one[] = {handle};
    (void)container.fault_into(store.key(), one);
  }
  store.restructure(handle, "delete", vesk_model::Op::Delete,
                    [&](vesk_model::Keyed<M>& rows) { rows.remove(handle); });
}
// The single key column of a schema; none for a table keyed by several columns or none.
std::optional<std::string_view> single_key(const ModelSchema& schema);
}  // namespace detail

// The collector through which a container's relations are declared. The first failure of a
// declaration sequence is kept and reported; later declarations still run.
class Registrar {
 public:
  explicit Registrar(ModelContainer container) : container_(std::move(container)) {}

  const ModelContainer& container() const { return container_; }
  const std::optional<DbError>& failure() const { return failure_; }
  // Keeps the message as a Schema failure unless one is kept already.
  void fail(std::string message);

  template <Model Parent, Model Child>
  void to_one(ToOne<Child> declaration) {
    const ModelSchema parent = Parent::schema();
    const ModelSchema child = Child::schema();
    if (!vesk_persistence::detail::find_store(container_, typeid(Parent)) ||
        !vesk_persistence::detail::find_store(container_, typeid(Child))) {
      fail(fmt::format("relation `{}`: `{}` and `{}` must be registered first",
                       declaration.parent_name, parent.table, child.table));
      return;
    }
    const auto parent_key = detail::single_key(parent);
    const auto child_key = detail::single_key(child);
    if (!parent_key || !child_key || !declaration.parent || !declaration.set_parent) {
      fail(
          fmt::format("relation `{}`: both tables need one key column, and the parent field "
                      "needs a reader and a writer",
                      declaration.parent_name));
      return;
    }
    auto store = cache<Child>(container_);
    std::weak_ptr<ContainerInner> weak = container_.inner();
    ToOneSetup setup;
    setup.info = RelInfo{parent.table, declaration.parent_name, *parent_key,          child.table,
                         *child_key,   declaration.child_field, declaration.fk_column};
    setup.parent_table = model_store_id(parent.table);
    setup.child_table = store.key();
    setup.rule = declaration.rule;
    if (declaration.order_field && declaration.order_column && declaration.order) {
      setup.order_field = declaration.order_field;
      setup.order_column = declaration.order_column;
      setup.access.order_reader = [store, order = declaration.order](std::uint64_t row) {
        return store.with_untracked([&](const vesk_model::Keyed<Child>& rows) {
          const Child* held = rows.get(row);
          return held ? order(*held) : std::nullopt;
        });
      };
    } else {
      setup.access.order_reader = [](std::uint64_t) { return std::optional<double>(); };
    }
    setup.access.fk_reader = [store, read = declaration.parent](std::uint64_t row) {
      return store.with_untracked([&](const vesk_model::Keyed<Child>& rows) {
        const Child* held = rows.get(row);
        return held ? read(*held) : std::nullopt;
      });
    };
    setup.access.fk_writer = [store, write = declaration.set_parent,
                              field = declaration.child_field](
                                 std::uint64_t row, std::optional<std::uint64_t> parent) mutable {
      store.write_field(row, field, [&](Child& held) { write(held, parent); });
    };
    setup.access.child_deleter = [weak](std::uint64_t row) {
      detail::remove_row<Child>(weak, row);
    };
    setup.access.child_loader = [weak, id = store.key()](const KeyList& rows) {
      if (const auto inner = weak.lock()) (void)ModelContainer(inner).fault_into(id, rows);
    };
    add_to_one(std::move(setup));
  }

  template <Model Left, Model Right>
  void join(Join declaration) {
    const ModelSchema left = Left::schema();
    const ModelSchema right = Right::schema();
    if (!vesk_persistence::detail::find_store(container_, typeid(Left)) ||
        !vesk_persistence::detail::find_store(container_, typeid(Right))) {
      fail(fmt::format("relation `{}`: `{}` and `{}` must be registered first",
                       declaration.left_name, left.table, right.table));
      return;
    }
    const auto left_key = detail::single_key(left);
    const auto right_key = detail::single_key(right);
    if (!left_key || !right_key) {
      fail(fmt::format("relation `{}`: both tables need one key column", declaration.left_name));
      return;
    }
    std::weak_ptr<ContainerInner> weak = container_.inner();
    JoinSetup setup;
    setup.info = JoinInfo{
        declaration.table,     left.table, declaration.left_name,   *left_key,
        right.table,           *right_key, declaration.left_column, declaration.right_column,
        declaration.right_name};
    setup.store = JoinStore(model_store_id(declaration.table));
    setup.left_table = model_store_id(left.table);
    setup.right_table = model_store_id(right.table);
    setup.ordered = declaration.ordered;
    setup.left_rule = declaration.left_rule;
    setup.right_rule = declaration.right_rule;
    setup.left_deleter = [weak](std::uint64_t row) { detail::remove_row<Left>(weak, row); };
    setup.right_deleter = [weak](std::uint64_t row) { detail::remove_row<Right>(weak, row); };
    add_join(std::move(setup), key_type(left, *left_key), key_type(right, *right_key));
  }

 private:
  static std::string_view key_type(const ModelSchema& schema, std::string_view key);
  void add_to_one(ToOneSetup setup);
  // Creates the join table when missing, registers its hooks and adds the relation.
  void add_join(JoinSetup setup, std::string_view left_type, std::string_view right_type);

  ModelContainer container_;
  std::optional<DbError> failure_;
};

// The setup step that declares relations: runs `declare` with a registrar and fails with the
// registrar's first failure. Models must be registered by earlier steps.
SetupStep declare(std::function<void(Registrar&)> declare);

}  // namespace vesk_persistence::relations
