// Process-wide test switches.
#include <vesk_core/motion.hpp>
#include <vesk_core/test_switches.hpp>

#include <cstdlib>
#include <string_view>

namespace vesk_core::testing {

namespace {
bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}
}  // namespace

bool forced_reduce_motion() {
  static const bool forced = switched_on("VESK_TEST_FAST") || switched_on("VESK_REDUCE_MOTION");
  return forced;
}

bool fast_animations() {
  return forced_reduce_motion() || REDUCE_MOTION.get();
}

}  // namespace vesk_core::testing
