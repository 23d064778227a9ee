// A second file of the test-support library's conformance cases.
#include <vesk_core/conformance/registry.hpp>

namespace {

VESK_TEST(library_anonymous_case) {
  return vesk_core::conformance::Case().shot("first");
}

}  // namespace
