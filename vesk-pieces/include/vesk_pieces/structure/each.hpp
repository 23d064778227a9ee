// Keyed repetition: `each` builds one row per item of a keyed item source, each in its own
// scope from a slot of signals, and keeps the rows in step with the items: rows whose key token
// survives keep their nodes and state and are only rebound, new tokens get new rows, vanished
// ones are disposed and removed, and the rows are put in order with one tree call.
#pragma once

#include <vesk_pieces/structure/branch_host.hpp>
#include <vesk_pieces/structure/items.hpp>

#include <vesk_core/build.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk_pieces::structure {

// Runs `f` in a new child scope of the current scope and answers its result.
template <typename F>
decltype(auto) in_row_scope(F&& f) {
  return vesk_reactive::Scope::child().enter(std::forward<F>(f));
}

// One live row of a repetition.
template <typename T, typename K>
struct EachRow {
  ItemSlot<T, K> slot;
  vesk_reactive::Scope scope;  // owns the slot and, through a child scope, the row's content
  vesk_core::build::RNode node;
  std::uint64_t token = 0;
};

namespace detail {

// The tree steps of an update, each one access of its own.
bool host_exists(vesk_core::build::RNode host);
void remove_row_node(vesk_core::build::RNode node);
void reorder_rows(vesk_core::build::RNode host, std::vector<vesk_core::build::RNode> nodes);
// Runs a pending pump and the deferred work.
void catch_up();
// After a failed update: every scope is disposed (failures of their clean-ups are dropped) and
// the host is emptied, when it still exists.
void discard_rows(vesk_core::build::RNode host, const std::vector<vesk_reactive::Scope>& scopes);

template <typename T, typename K, typename Builder>
class EachState {
 public:
  EachState(vesk_core::build::RNode host, std::shared_ptr<ItemsConn<T, K>> conn, Builder builder)
      : host_(host),
        owner_(vesk_reactive::Scope::current()),
        conn_(std::move(conn)),
        builder_(std::move(builder)) {}

  const std::shared_ptr<ItemsConn<T, K>>& conn() const { return conn_; }

  // Brings the rows in step with the tokens of the latest refresh.
  void update(const std::vector<std::uint64_t>& tokens) {
    if (!host_exists(host_)) return;
    if (updating_) fail_reentered();
    updating_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{updating_};

    std::vector<EachRow<T, K>> old = std::exchange(rows_, {});
    std::vector<EachRow<T, K>> next;
    next.reserve(tokens.size());
    std::optional<vesk_reactive::Scope> building;
    try {
      for (std::size_t j = 0; j < tokens.size(); ++j) {
        auto found = old.begin();
        while (found != old.end() && found->token != tokens[j]) ++found;
        if (found != old.end()) {
          EachRow<T, K> row = std::move(*found);
          old.erase(found);
          // The row is the new list's before user code runs, so a failure finds it there.
          next.push_back(std::move(row));
          conn_->rebind(next.back().slot, j);
          continue;
        }
        const vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(owner_);
        building = scope;
        std::optional<std::pair<ItemSlot<T, K>, vesk_core::build::RNode>> made =
            scope.enter([&]() -> std::optional<std::pair<ItemSlot<T, K>, vesk_core::build::RNode>> {
              std::optional<ItemSlot<T, K>> slot = conn_->slot_at(j);
              if (!slot) return std::nullopt;
              const vesk_core::build::RNode node = in_row_scope([&] {
                vesk_core::build::BuildCx cx{host_};
                return vesk_core::build::build_piece(builder_(*slot), cx);
              });
              return std::pair{*slot, node};
            });
        building.reset();
        if (!made) {
          scope.dispose();
          continue;
        }
        next.push_back(EachRow<T, K>{made->first, scope, made->second, tokens[j]});
      }
      while (!old.empty()) {
        EachRow<T, K> row = std::move(old.front());
        old.erase(old.begin());
        // Clean-ups run while the row's nodes are still in the tree.
        building = row.scope;
        row.scope.dispose();
        building.reset();
        remove_row_node(row.node);
      }
      std::vector<vesk_core::build::RNode> nodes;
      nodes.reserve(next.size());
      for (const EachRow<T, K>& row : next) nodes.push_back(row.node);
      reorder_rows(host_, std::move(nodes));
      catch_up();
    } catch (...) {
      // A half-done update shows nothing rather than rows the list does not know: every row
      // goes, and the next update builds them again.
      std::vector<vesk_reactive::Scope> scopes;
      if (building) scopes.push_back(*building);
      for (const EachRow<T, K>& row : next) scopes.push_back(row.scope);
      for (const EachRow<T, K>& row : old) scopes.push_back(row.scope);
      discard_rows(host_, scopes);
      throw;
    }
    rows_ = std::move(next);
  }

  // The live rows, in display order (for tests and diagnostics).
  const std::vector<EachRow<T, K>>& rows() const { return rows_; }

 private:
  [[noreturn]] static void fail_reentered();

  vesk_core::build::RNode host_;
  vesk_reactive::Scope owner_;
  std::shared_ptr<ItemsConn<T, K>> conn_;
  Builder builder_;
  std::vector<EachRow<T, K>> rows_;
  bool updating_ = false;
};

[[noreturn]] void fail_each_reentered();

template <typename T, typename K, typename Builder>
void EachState<T, K, Builder>::fail_reentered() {
  fail_each_reentered();
}

}  // namespace detail

// The piece `each` makes: a keyed item source and a row builder (an ItemSlot by value in, a
// piece out).
template <typename T, typename K, typename Builder>
struct Each {
  Items<T, K> items;
  Builder builder;

  // Builds the host under the context's parent and one row per item, then follows the source.
  // Answers the host.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) && {
    const vesk_core::build::RNode host = make_transparent_host(cx);
    auto state = std::make_shared<detail::EachState<T, K, Builder>>(host, connect(std::move(items)),
                                                                    std::move(builder));
    const std::vector<std::uint64_t> first =
        vesk_reactive::untrack([&] { return state->conn()->refresh(); });
    state->update(first);
    vesk_reactive::watch([state] { return state->conn()->refresh(); },
                         [state](const std::vector<std::uint64_t>& tokens,
                                 const std::vector<std::uint64_t>&) { state->update(tokens); });
    return host;
  }
};

// Repeats the row piece the builder makes once per item of the source. Reads nothing yet.
template <typename T, typename K, typename Builder>
Each<T, K, Builder> each(Items<T, K> items, Builder builder) {
  return Each<T, K, Builder>{std::move(items), std::move(builder)};
}

}  // namespace vesk_pieces::structure
