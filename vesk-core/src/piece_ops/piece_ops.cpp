// The per-thread registry of piece operations and the call of one for a node's kind.
#include <vesk_core/piece_ops.hpp>
#include <vesk_core/tree/access.hpp>

#include <optional>
#include <utility>

namespace vesk_core::piece_ops {

void register_piece_operation(std::string_view kind, std::string_view name, Operation operation) {
  Operation replaced = OPERATIONS.with([&](OperationMap& operations) -> Operation {
    const auto key = std::make_pair(kind, name);
    if (!operation || !*operation) {
      const auto found = operations.find(key);
      if (found == operations.end()) return nullptr;
      Operation withdrawn = std::move(found->second);
      operations.erase(found);
      return withdrawn;
    }
    return std::exchange(operations[key], std::move(operation));
  });
  // Released here, with the registry free again: its destruction may register or look up.
  replaced.reset();
}

bool piece_operation(tree::RNode node, std::string_view name, std::string_view argument,
                     Reply reply) {
  const std::optional<std::string_view> kind =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.node_kind(node); });
  if (!kind) return false;
  Operation operation = OPERATIONS.with_shared([&](const OperationMap& operations) -> Operation {
    const auto found = operations.find({*kind, name});
    return found == operations.end() ? nullptr : found->second;
  });
  if (!operation) return false;
  (*operation)(node, argument, std::move(reply));
  return true;
}

}  // namespace vesk_core::piece_ops
