// Element-id families that the executor's tests address.
#include <vesk_core/element_id.hpp>

namespace vesk_script_test_ids {
VESK_DECLARE_ELEMENT_ID(kTarget, "script_probe::target");
VESK_DECLARE_KEYED_ELEMENT_ID(kRow, "script_probe::row");
}  // namespace vesk_script_test_ids
