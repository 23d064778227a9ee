// The element ids of the organize page: the name fields and create buttons of its two sections.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::organize::ids {

using vesk_core::element_id::Declaration;

extern const Declaration LIST_NAME;   // "list_name": the new list's name
extern const Declaration GROUP_NAME;  // "group_name": the new group's name
extern const Declaration NEW_LIST;    // "new_list": the button creating a list
extern const Declaration NEW_GROUP;   // "new_group": the button creating a group

}  // namespace veskapp::organize::ids
