// The element ids of the planner's root screens.
#include <veskapp/res/element_ids.hpp>

namespace veskapp::res::ids {

VESK_DECLARE_ELEMENT_ID(RETRY_STORAGE, "retry_storage");

}  // namespace veskapp::res::ids
