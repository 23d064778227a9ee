// The driver's text checks: values read back and names given are checked as UTF-8, and repaired
// (each ill-formed sequence becomes one U+FFFD) where they are shown or passed on.
#pragma once

#include <vesk_log/utf8.hpp>

namespace vesk_persistence::detail {

using vesk_log::is_valid_utf8;
using vesk_log::utf8_lossy;

}  // namespace vesk_persistence::detail
