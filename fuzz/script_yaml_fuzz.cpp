// Script documents: reading never fails unsafely (alias bombs and deep nesting end in an error),
// and a script that reads writes a text that reads back to the same script.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk_script_protocol/format.hpp"

using namespace vesk_script_protocol::format;

namespace {
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "script_yaml_fuzz: %s\n", what);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = Script::from_yaml(text);
  if (!script) {
    require(!script.error().message.empty(), "empty error message");
    return 0;
  }
  std::string written = script->to_yaml();
  auto again = Script::from_yaml(written);
  require(again.has_value(), "written script does not read back");
  require(*again == *script, "script changed through writing");
  require(again->to_yaml() == written, "writing is not stable");
  return 0;
}
