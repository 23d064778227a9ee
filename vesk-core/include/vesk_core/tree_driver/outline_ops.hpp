// Operations on a driven native outline through the thread's element tree: installing its
// driver, reloading, expanding, selecting and revealing items; scripted moves for automation;
// and the rows an outline shows. The tree operations run in one tree access and then catch up
// on a pending event pump and deferred closures; they stop the program with "vesk: no tree
// installed on this thread" when the thread has no tree.
#pragma once

#include <vesk_core/tree_driver/tree_state.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_core::tree_driver {

// Attaches the driver to the outline node and hands its native view the outline's data source.
void install_tree(tree::RNode outline, TreeDriver driver);
// The node's driver; null when it has none.
std::shared_ptr<const TreeDriver> tree_driver(tree::RNode outline);
// The native outline reloads every item.
void tree_reload(tree::RNode outline);
void tree_set_expanded(tree::RNode outline, std::uint64_t item, bool expanded);
void tree_set_selected(tree::RNode outline, std::vector<std::uint64_t> items);
// The native outline opens the item's ancestors and scrolls the item into view.
void tree_reveal(tree::RNode outline, std::uint64_t item);

// Moves an item as a drag would, through the driver's guard; the outline is not reloaded (the
// model change reaches the tree piece through its own bindings). Answers why nothing moved.
std::expected<void, std::string> tree_try_move(tree::RNode outline, std::uint64_t item,
                                               std::optional<std::uint64_t> parent,
                                               std::optional<std::uint64_t> index);

// One row of an outline: the item and its depth (0 for the root's children).
struct VisibleRow {
  std::uint64_t key = 0;
  std::size_t depth = 0;

  bool operator==(const VisibleRow&) const = default;
};

// The rows an outline shows when every expanded item is open, in order: an item's children
// follow it only when it is both expandable and expanded.
std::vector<VisibleRow> tree_visible_rows(const TreeDriver& driver);

}  // namespace vesk_core::tree_driver
