// The element ids of the navigation shell.
#include <veskapp/navigation/shell_ids.hpp>

namespace veskapp::navigation::ids {

VESK_DECLARE_ELEMENT_ID(NAV, "nav");

}  // namespace veskapp::navigation::ids
