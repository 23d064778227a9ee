// The row builders a list hands its native list driver: item rows built lazily on a cell's host
// from a slot of signals (rebound, not rebuilt, when the cell is reused) and plain rows built
// from a callback that takes no item (header, footer and empty-state rows).
#pragma once

#include <vesk_pieces/structure/each.hpp>
#include <vesk_pieces/structure/row_conn.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/list/list_state.hpp>

#include <vesk_reactive/scope.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk_pieces::structure {

// A callback shared by several owners (handlers, reactions, driver callbacks).
template <typename F>
using SharedCallback = std::shared_ptr<const std::function<F>>;

template <typename F, typename Callable>
SharedCallback<F> share_callback(Callable&& callable) {
  return std::make_shared<const std::function<F>>(std::forward<Callable>(callable));
}

namespace detail {
// The rebind of a row that no item is bound to: it ignores every index.
const vesk_core::list::Rebind& ignoring_rebind();
// Builds `piece` under the cell node in a new child scope of the current one, leaving that
// scope and disposing it when the build fails.
vesk_core::list::BuiltRow build_plain_row(vesk_core::build::AnyPiece piece,
                                          vesk_core::build::RNode cell);
}  // namespace detail

// The builder of item rows over `conn`: given a source row and a cell node it makes the row's
// scope (a child of the scope current at the call), a slot of item i in it, and builds `row` of
// that slot under the cell in a content scope below the row scope, so that disposing the row
// scope drops the content's effects before the slot's signals. An index past the items builds
// nothing and its rebind does nothing. The rebind writes item j's key, then item j, into the
// slot. A failing build disposes the row scope and fails on.
template <typename T, typename K>
std::function<vesk_core::list::BuiltRow(std::uint64_t, vesk_core::build::RNode)> slot_builder(
    std::shared_ptr<const RowConn<T, K>> conn,
    SharedCallback<vesk_core::build::AnyPiece(ItemSlot<T, K>)> row) {
  return [conn = std::move(conn), row = std::move(row)](
             std::uint64_t index, vesk_core::build::RNode cell) -> vesk_core::list::BuiltRow {
    const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    vesk_core::list::Rebind rebind;
    try {
      rebind = scope.enter([&]() -> vesk_core::list::Rebind {
        std::optional<ItemSlot<T, K>> slot = conn->slot_at(static_cast<std::size_t>(index));
        if (!slot) return detail::ignoring_rebind();
        in_row_scope([&] {
          vesk_core::build::BuildCx cx{cell};
          return std::move((*row)(*slot)).build(cx);
        });
        return std::make_shared<const std::function<void(std::uint64_t)>>(
            [conn, slot = *slot](std::uint64_t to) {
              conn->rebind(slot, static_cast<std::size_t>(to));
            });
      });
    } catch (...) {
      scope.dispose();
      throw;
    }
    return vesk_core::list::BuiltRow{scope, std::move(rebind)};
  };
}

// The builder of a plain row: `piece` is called for every cell it builds.
inline std::function<vesk_core::list::BuiltRow(vesk_core::build::RNode)> slot_builder_plain(
    SharedCallback<vesk_core::build::AnyPiece()> piece) {
  return [piece = std::move(piece)](vesk_core::build::RNode cell) {
    return detail::build_plain_row((*piece)(), cell);
  };
}

}  // namespace vesk_pieces::structure
