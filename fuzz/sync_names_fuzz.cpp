// Whatever the text: an accepted transaction file name, member record name or checkpoint object
// name is rebuilt exactly from its pieces.
#include <vesk_sync/membership.hpp>
#include <vesk_sync/state.hpp>
#include <vesk_sync/wire.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (auto parsed = vesk_sync::wire::parse_filename(name)) {
    if (vesk_sync::wire::record_name(parsed->actor, parsed->sequence, parsed->hash) != name) {
      std::abort();
    }
    if (name.size() != 129) std::abort();
  }
  if (auto actor = vesk_sync::membership::member_name(name)) {
    if ("member-" + *actor + ".json" != name) std::abort();
  }
  const bool manifest = vesk_sync::state::is_manifest(name);
  if (manifest && !vesk_sync::state::object_name(name)) std::abort();
  if (manifest && name.size() != 73 && name.size() != 76) std::abort();
  return 0;
}
