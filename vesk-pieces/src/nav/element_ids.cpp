// Declares the element ids of the composed menu rows and of the sidebars for the program's id
// catalogue.
#include <vesk_pieces/chrome/menu_button.hpp>
#include <vesk_pieces/nav/sidebar_ids.hpp>

namespace vesk_pieces::menus {
VESK_DECLARE_KEYED_ELEMENT_ID(kMenuItemId, "vesk_menu_item");
}  // namespace vesk_pieces::menus

namespace vesk_pieces::nav {
VESK_DECLARE_ELEMENT_ID(kNavMenuId, "nav_menu");
VESK_DECLARE_ELEMENT_ID(kReorderListId, "nav_reorder_list");
VESK_DECLARE_ELEMENT_ID(kSectionsId, "nav_sections");
VESK_DECLARE_KEYED_ELEMENT_ID(kSidebarRowId, "sidebar");
}  // namespace vesk_pieces::nav
