// Operations on a driven native list through the thread's element tree: installing its driver,
// reloading, splicing, selecting, scrolling and switching its editing mode. Each runs in one
// tree access and then catches up on a pending event pump and deferred closures; each stops the
// program with "vesk: no tree installed on this thread" when the thread has no tree.
#pragma once

#include <vesk_core/list/list_state.hpp>

#include <vesk_spec/list_props.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk_core::list {

// Attaches the driver to the list node (with a display-row map when it shows more than its
// source rows) and hands the node's native view the list's data source.
void install_list(RNode list, ListDriver driver);
// The native list reloads every row; the display-row map is solved again.
void list_reload(RNode list);
// A splice counted in source rows: shifted past the leading display rows, or a reload for lists
// with sections or an empty row.
void list_splice(RNode list, std::vector<vesk_spec::props::RowDelta> deltas);
// Selects source rows in the native list (rows it does not show are left out).
void list_set_selected(RNode list, std::vector<std::size_t> rows);
void list_set_editing(RNode list, bool editing);
// Scrolls to a source row (clamped to the last row); `alignment` is the native list's position
// byte.
void list_scroll_to_row(RNode list, std::size_t row, std::uint8_t alignment, bool animated);
void list_scroll_to_end(RNode list, bool animated);

}  // namespace vesk_core::list
