// The element ids of the navigation shell.
#include <veskapp/navigation/shell_ids.hpp>

namespace veskapp::navigation::ids {

VESK_DECLARE_ELEMENT_ID(NAV, "nav");
VESK_DECLARE_ELEMENT_ID(EDIT_STATUS, "edit_status");

}  // namespace veskapp::navigation::ids
