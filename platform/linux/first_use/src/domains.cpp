// libidn2 and libpsl: a host name's ASCII form and the public suffix check of cookies. libcurl,
// loaded at the first request, keeps its own calls of them inside those libraries; both bring
// libunistring, which the program no longer maps at start either.
#include "first_use.hpp"

#include <idn2.h>
#include <libpsl.h>

#include <cstdint>
#include <string>
#include <utility>

namespace vesk_platform_first_use {
namespace {

struct Idn2Functions {
  int (*lookup_u8)(const uint8_t*, uint8_t**, int);
  void (*free)(void*);
};

struct PslFunctions {
  const psl_ctx_t* (*builtin)();
  psl_ctx_t* (*latest)(const char*);
  int (*is_public_suffix)(const psl_ctx_t*, const char*);
};

bool resolve_idn2(vesk_platform_loader::Symbols& look_up, Idn2Functions& f) {
  return look_up("idn2_lookup_u8", f.lookup_u8) && look_up("idn2_free", f.free);
}

bool resolve_psl(vesk_platform_loader::Symbols& look_up, PslFunctions& f) {
  return look_up("psl_builtin", f.builtin) && look_up("psl_latest", f.latest) &&
         look_up("psl_is_public_suffix", f.is_public_suffix);
}

vesk_platform_loader::LazyLibrary<Idn2Functions>& idn2_library() {
  // Lives to the end of the process.
  static auto* library = new vesk_platform_loader::LazyLibrary<Idn2Functions>(
      "libidn2", "libidn2.so.0", detail::kLogTarget, resolve_idn2);
  return *library;
}

vesk_platform_loader::LazyLibrary<PslFunctions>& psl_library() {
  // Lives to the end of the process.
  static auto* library = new vesk_platform_loader::LazyLibrary<PslFunctions>(
      "libpsl", "libpsl.so.5", detail::kLogTarget, resolve_psl);
  return *library;
}

const Idn2Functions& idn2() {
  return detail::loaded(idn2_library(), "libidn2");
}
const PslFunctions& psl() {
  return detail::loaded(psl_library(), "libpsl");
}

}  // namespace

bool detail::use_idn2_file(std::string file) {
  return idn2_library().use_file_for_tests(std::move(file));
}

bool detail::use_psl_file(std::string file) {
  return psl_library().use_file_for_tests(std::move(file));
}

}  // namespace vesk_platform_first_use

using vesk_platform_first_use::idn2;
using vesk_platform_first_use::psl;

VESK_FIRST_USE_HIDDEN int(idn2_lookup_u8)(const uint8_t* source, uint8_t** lookup, int flags) {
  return idn2().lookup_u8(source, lookup, flags);
}

VESK_FIRST_USE_HIDDEN void(idn2_free)(void* pointer) {
  if (pointer != nullptr) idn2().free(pointer);
}

VESK_FIRST_USE_HIDDEN const psl_ctx_t*(psl_builtin)() {
  return psl().builtin();
}

VESK_FIRST_USE_HIDDEN psl_ctx_t*(psl_latest)(const char* file) {
  return psl().latest(file);
}

VESK_FIRST_USE_HIDDEN int(psl_is_public_suffix)(const psl_ctx_t* context, const char* domain) {
  return psl().is_public_suffix(context, domain);
}
