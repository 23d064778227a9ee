// Checks shared by the rich-text fuzz targets: read an input, require valid styled text, and
// require that writing and reading again reaches a fixed point after one round.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk_spec/styled/styled_text.hpp"

namespace styled_fuzz {

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

inline void check_valid(const vesk_spec::styled::StyledText& s) {
  const auto valid = s.validate();
  if (!valid) std::fprintf(stderr, "invalid: %s\n", valid.error().c_str());
  check(valid.has_value(), "reader output is valid");
}

// `read(write(read(input)))` is read and written once more and must not change again.
template <typename Read, typename Write>
void check_reader(std::string_view input, Read read, Write write, bool check_fixed_point = true) {
  const vesk_spec::styled::StyledText first = read(input);
  check_valid(first);
  const vesk_spec::styled::StyledText second = read(write(first));
  check_valid(second);
  if (!check_fixed_point) return;
  const vesk_spec::styled::StyledText third = read(write(second));
  check(third == second, "writing and reading again is stable");
}

}  // namespace styled_fuzz
