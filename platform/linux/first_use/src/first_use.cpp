// The test hook of every library loaded at its first call.
#include "first_use.hpp"

#include <string>
#include <utility>

namespace vesk_platform_first_use {

bool use_library_file_for_tests(const std::string& library, std::string file) {
  if (library == "libidn2") return detail::use_idn2_file(std::move(file));
  if (library == "libpsl") return detail::use_psl_file(std::move(file));
  if (library == "libuuid") return detail::use_uuid_file(std::move(file));
  if (library == "libwslay") return detail::use_wslay_file(std::move(file));
  if (library == "libyaml") return detail::use_yaml_file(std::move(file));
  return false;
}

}  // namespace vesk_platform_first_use
