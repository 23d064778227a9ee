// Declarations of a test-support library that no code refers to.
#include <vesk_core/element_id.hpp>

namespace vesk_core_test_ids {
VESK_DECLARE_KEYED_ELEMENT_ID(kProbeRow, "vesk_core_probe::row");
VESK_DECLARE_ELEMENT_ID(kProbeDone, "vesk_core_probe::done");
}  // namespace vesk_core_test_ids
