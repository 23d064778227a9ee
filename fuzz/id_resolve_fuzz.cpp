// Element-id resolution: never fails unsafely; an id that resolves names a declared family whose
// shape (static or keyed) matches the id.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vesk_script_protocol/ids.hpp"

using namespace vesk_script_protocol::ids;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const IdCatalog catalog = [] {
    IdCatalog result;
    result.declarations = {{"a", false, "p", "1", {}},
                           {"a::b", true, "p", "1", {}},
                           {"row", true, "p", "1", {}},
                           {"a::", true, "p", "1", {}}};
    return result;
  }();
  std::string_view id(reinterpret_cast<const char*>(data), size);
  auto declaration = catalog.resolve(id);
  if (declaration) {
    bool has_key = id.size() > declaration->family.size();
    if (!id.starts_with(declaration->family) || has_key != declaration->keyed) {
      std::fprintf(stderr, "id_resolve_fuzz: resolved to the wrong family\n");
      std::abort();
    }
  }
  return 0;
}
