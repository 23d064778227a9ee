// The list operations a list piece calls, each one access of the thread's tree.
#include <vesk_core/list/list_ops.hpp>
#include <vesk_core/tree/access.hpp>

#include <utility>

namespace vesk_core::list {

// Forwards list operations to the thread's tree: each function opens one with_tree access and
// makes one TreeOps call inside it, so two calls from a list piece are two separate accesses. The
// driver, the deltas and the selected rows are taken by value and handed on with std::move.
void install_list(RNode list, ListDriver driver) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.install_list(list, std::move(driver)); });
}

void list_reload(RNode list) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_reload(list); });
}

void list_splice(RNode list, std::vector<vesk_spec::props::RowDelta> deltas) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_splice(list, std::move(deltas)); });
}

void list_set_selected(RNode list, std::vector<std::size_t> rows) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_set_selected(list, std::move(rows)); });
}

void list_set_editing(RNode list, bool editing) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_set_editing(list, editing); });
}

void list_scroll_to_row(RNode list, std::size_t row, std::uint8_t alignment, bool animated) {
  // The flag true asks for a given row; list_scroll_to_end passes false, with 0 standing in for
  // row and alignment.
  tree::with_tree(
      [&](tree::TreeOps& tree) { tree.list_scroll(list, true, row, alignment, animated); });
}

void list_scroll_to_end(RNode list, bool animated) {
  tree::with_tree([&](tree::TreeOps& tree) { tree.list_scroll(list, false, 0, 0, animated); });
}

}  // namespace vesk_core::list
