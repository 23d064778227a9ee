// Piece operations: named requests that outside code sends to one element without knowing its
// piece type ("evaluate this script in the web view behind that element"). Pieces register an
// operation for their element kind and a name; the caller names a node, the operation and one
// text argument, and gets the answer later through a one-shot reply. Per thread, main thread.
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vesk_core::piece_ops {

// What an operation answers: a text on success, an error text on failure.
using OperationResult = std::expected<std::string, std::string>;
// Called at most once, at once or later; dropping it unanswered is allowed.
using Reply = std::move_only_function<void(OperationResult)>;
// An operation: the node, the argument (borrowed for the call) and the reply. Shared, so that a
// lookup hands out a handle and releases the registry before calling it.
using Operation =
    std::shared_ptr<const std::function<void(tree::RNode node, std::string_view argument, Reply)>>;

// The name under which the automation runner asks a web view to evaluate a script (the argument)
// and answer its result. Only the automation runner's authenticated channel may send it; nothing
// else in the framework calls `piece_operation`.
inline constexpr std::string_view kWebViewEval = "vesk.webview.eval";

// Stores the operation for (kind, name), both static texts; a later registration for the same
// pair replaces the earlier one, which is released after the registry is. A null operation
// withdraws the pair's operation.
void register_piece_operation(std::string_view kind, std::string_view name, Operation operation);

// Runs the operation registered for the node's kind and the name with the argument and the
// reply, outside the registry and the tree. True when one was found and called; false (the reply
// dropped uncalled) for a stale node or an unregistered pair. Stops with "vesk: no tree
// installed on this thread" without a tree.
bool piece_operation(tree::RNode node, std::string_view name, std::string_view argument,
                     Reply reply);

// The registry: (kind, name) → operation; empty on each new thread.
using OperationMap = std::map<std::pair<std::string_view, std::string_view>, Operation>;

// The piece-operations module's group of the per-thread root.
struct TlsGroupSlots {
  LoanedCell<OperationMap> operations;
};

}  // namespace vesk_core::piece_ops

VESK_CORE_ROOT_GROUP(vesk_core::piece_ops::TlsGroupSlots)

namespace vesk_core::piece_ops {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::operations> OPERATIONS{};

}  // namespace vesk_core::piece_ops
