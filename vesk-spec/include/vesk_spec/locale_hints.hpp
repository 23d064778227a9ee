// The user's preferred languages as the POSIX locale environment names them, for back ends whose
// platform keeps no list of preferred languages.
#pragma once

#include <string>
#include <vector>

namespace vesk_spec {

// Languages from LANGUAGE (a ":"-separated list), LC_ALL, LC_MESSAGES and LANG, in that order:
// codeset cut off at the first ".", "_" turned into "-", "C", "POSIX", empty entries and
// repeats dropped, unset or non-UTF-8 variables skipped. May be empty.
std::vector<std::string> posix_locale_hints();

}  // namespace vesk_spec
