// The element ids of the item lists, by which automation finds their controls.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::navigation::ids {

using vesk_core::element_id::Declaration;

extern const Declaration ITEM_LIST;      // "item_list": the list of the view's items
extern const Declaration SORT;           // "sort": the sort picker
extern const Declaration QUICK_CAPTURE;  // "quick_capture": the quick-capture field
extern const Declaration CAPTURE;        // "capture": the button next to it
extern const Declaration VIEW_COUNT;     // "view_count": the item count in the header
extern const Declaration LIST_HEADER;    // "list_header": the header above the capture field
extern const Declaration ROW_DONE;       // "row_done": a task row's completion button, keyed by id

// The toolbar buttons' ids.
inline constexpr const char* kNewTask = "new_task";
inline constexpr const char* kNewNote = "new_note";

}  // namespace veskapp::navigation::ids
