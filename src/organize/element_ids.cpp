// The element ids of the organize page.
#include <veskapp/organize/element_ids.hpp>

namespace veskapp::organize::ids {

VESK_DECLARE_ELEMENT_ID(LIST_NAME, "list_name");
VESK_DECLARE_ELEMENT_ID(GROUP_NAME, "group_name");
VESK_DECLARE_ELEMENT_ID(NEW_LIST, "new_list");
VESK_DECLARE_ELEMENT_ID(NEW_GROUP, "new_group");

}  // namespace veskapp::organize::ids
