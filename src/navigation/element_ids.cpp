// The element ids of the item lists.
#include <veskapp/navigation/element_ids.hpp>

namespace veskapp::navigation::ids {

VESK_DECLARE_ELEMENT_ID(ITEM_LIST, "item_list");
VESK_DECLARE_ELEMENT_ID(SORT, "sort");
VESK_DECLARE_ELEMENT_ID(QUICK_CAPTURE, "quick_capture");
VESK_DECLARE_ELEMENT_ID(CAPTURE, "capture");
VESK_DECLARE_ELEMENT_ID(VIEW_COUNT, "view_count");
VESK_DECLARE_ELEMENT_ID(LIST_HEADER, "list_header");
VESK_DECLARE_KEYED_ELEMENT_ID(ROW_DONE, "row_done");

}  // namespace veskapp::navigation::ids
