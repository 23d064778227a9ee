// A second declaration site of one family, in another source file of the same library.
#include <vesk_core/element_id.hpp>

namespace vesk_core_test_ids {
VESK_DECLARE_KEYED_ELEMENT_ID(kProbeRowAgain, "vesk_core_probe::row");
}  // namespace vesk_core_test_ids
