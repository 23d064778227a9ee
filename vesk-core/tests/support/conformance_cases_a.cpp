// Conformance cases of a test-support library that no code refers to; defined out of name order
// so that the list shows definition order.
#include <vesk_core/conformance/registry.hpp>

namespace vesk_core_test_cases::library {

VESK_TEST(library_zeta_case) {
  return vesk_core::conformance::Case().headless().proves_duty("kept-by-the-linker");
}

VESK_TEST(library_alpha_case) {
  return vesk_core::conformance::Case().headless();
}

}  // namespace vesk_core_test_cases::library
