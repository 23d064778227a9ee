// The outline operations a tree piece and automation call.
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree_driver/outline_ops.hpp>

#include <utility>

namespace vesk_core::tree_driver {

void install_tree(tree::RNode outline, TreeDriver driver) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.install_tree(outline, std::move(driver)); });
}

std::shared_ptr<const TreeDriver> tree_driver(tree::RNode outline) {
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.tree_driver(outline); });
}

void tree_reload(tree::RNode outline) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.tree_reload(outline); });
}

void tree_set_expanded(tree::RNode outline, std::uint64_t item, bool expanded) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.tree_set_expanded(outline, item, expanded); });
}

void tree_set_selected(tree::RNode outline, std::vector<std::uint64_t> items) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.tree_set_selected(outline, std::move(items)); });
}

void tree_reveal(tree::RNode outline, std::uint64_t item) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.tree_reveal(outline, item); });
}

std::expected<void, std::string> tree_try_move(tree::RNode outline, std::uint64_t item,
                                               std::optional<std::uint64_t> parent,
                                               std::optional<std::uint64_t> index) {
  const std::shared_ptr<const TreeDriver> driver = tree_driver(outline);
  if (!driver) return std::unexpected(std::string("no tree at this node"));
  if (!driver->moves) return std::unexpected(std::string("tree is not movable"));
  const TreeMovesDriver& moves = *driver->moves;
  if (moves.refuse && moves.refuse(item, parent, index)) {
    return std::unexpected(std::string("move denied by the guard"));
  }
  if (moves.perform) moves.perform(item, parent, index);
  return {};
}

std::vector<VisibleRow> tree_visible_rows(const TreeDriver& driver) {
  struct Pending {
    std::optional<std::uint64_t> item;  // none: the root
    std::size_t depth = 0;
  };
  std::vector<VisibleRow> rows;
  std::vector<Pending> stack{Pending{std::nullopt, 0}};
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    if (next.item) {
      rows.push_back(VisibleRow{*next.item, next.depth - 1});
      const bool open = driver.is_expandable && driver.is_expandable(*next.item) &&
                        driver.is_expanded && driver.is_expanded(*next.item);
      if (!open) continue;
    }
    const std::uint64_t children = driver.child_count ? driver.child_count(next.item) : 0;
    if (children == 0 || !driver.child_at) continue;
    for (std::uint64_t index = children; index-- > 0;) {
      stack.push_back(Pending{driver.child_at(next.item, index), next.depth + 1});
    }
  }
  return rows;
}

}  // namespace vesk_core::tree_driver
