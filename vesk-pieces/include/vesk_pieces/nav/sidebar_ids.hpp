// The element ids of the sidebars: the flat list, the sectioned outline and their rows
// ("sidebar" keyed with the row id).
#pragma once

#include <vesk_core/element_id.hpp>

namespace vesk_pieces::nav {

extern const vesk_core::element_id::Declaration kNavMenuId;
extern const vesk_core::element_id::Declaration kReorderListId;
extern const vesk_core::element_id::Declaration kSectionsId;
extern const vesk_core::element_id::Declaration kSidebarRowId;

}  // namespace vesk_pieces::nav
