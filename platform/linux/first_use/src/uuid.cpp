// libuuid: the random ids of records sent to a sync server.
#include "first_use.hpp"

#include <uuid/uuid.h>

#include <string>
#include <utility>

namespace vesk_platform_first_use {
namespace {

// Mirrors the signatures in uuid/uuid.h, with uuid_t written as the unsigned char pointer it
// becomes as a parameter.
struct UuidFunctions {
  void (*generate_random)(unsigned char*);
  void (*unparse_lower)(const unsigned char*, char*);
};

// The chain stops at the first look_up that returns false, so true means that both lookups
// succeeded.
bool resolve_uuid(vesk_platform_loader::Symbols& look_up, UuidFunctions& f) {
  return look_up("uuid_generate_random", f.generate_random) &&
         look_up("uuid_unparse_lower", f.unparse_lower);
}

vesk_platform_loader::LazyLibrary<UuidFunctions>& uuid_library() {
  // Lives to the end of the process.
  static auto* library = new vesk_platform_loader::LazyLibrary<UuidFunctions>(
      "libuuid", "libuuid.so.1", detail::kLogTarget, resolve_uuid);
  return *library;
}

// The forwarders use this reference unchecked: loaded() has no failure value to give them, and a
// missing library ends the process here.
const UuidFunctions& uuid() {
  return detail::loaded(uuid_library(), "libuuid");
}

}  // namespace

bool detail::use_uuid_file(std::string file) {
  return uuid_library().use_file_for_tests(std::move(file));
}

}  // namespace vesk_platform_first_use

using vesk_platform_first_use::uuid;

VESK_FIRST_USE_HIDDEN void(uuid_generate_random)(uuid_t out) {
  uuid().generate_random(out);
}

VESK_FIRST_USE_HIDDEN void(uuid_unparse_lower)(const uuid_t value, char* out) {
  uuid().unparse_lower(value, out);
}
