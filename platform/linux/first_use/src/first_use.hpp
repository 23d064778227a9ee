// Libraries loaded at the first call of one of their functions (libidn2, libpsl, libuuid, libwslay,
// libyaml): what the program asks of the loader. The functions themselves are defined under the
// libraries' own names, hidden, in this library's sources, one per library family.
#pragma once

#include <vesk_platform_loader/lazy_library.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#define VESK_FIRST_USE_HIDDEN extern "C" __attribute__((visibility("hidden")))

namespace vesk_platform_first_use {

// Tests only: the file to open instead of the library's ("libidn2", "libpsl", "libuuid",
// "libwslay" or "libyaml"); false for another name, or once that library was loaded or tried.
bool use_library_file_for_tests(const std::string& library, std::string file);

namespace detail {

inline constexpr const char* kLogTarget = "vesk_platform_first_use";

// The library's functions, loading it at the first call; stops the program when it cannot be
// loaded (the reason is logged by the loader and printed), as the dynamic loader would have
// refused to start a program linked with it.
template <typename Functions>
const Functions& loaded(vesk_platform_loader::LazyLibrary<Functions>& library, const char* what) {
  if (const Functions* functions = library.functions()) return *functions;
  std::fprintf(stderr, "%s could not be loaded: %s\n", what, library.error().c_str());
  std::fflush(stderr);
  std::abort();
}

// Each library family's test hook (see use_library_file_for_tests).
bool use_idn2_file(std::string file);
bool use_psl_file(std::string file);
bool use_uuid_file(std::string file);
bool use_wslay_file(std::string file);
bool use_yaml_file(std::string file);

}  // namespace detail
}  // namespace vesk_platform_first_use
