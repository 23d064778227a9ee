// Routes and percent-coded text of any bytes: decoding gives valid UTF-8, encoding decodes back
// to the same text, and a parsed route (whose segments are never empty) is written and read back
// unchanged.
#include <vesk_core/nav/route.hpp>

#include <vesk_process/env.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace nav = vesk_core::nav;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string decoded = nav::percent_decode(text);
  if (!vesk_process::is_valid_utf8(decoded)) std::abort();
  if (nav::percent_decode(nav::percent_encode(decoded)) != decoded) std::abort();

  const nav::Route route = nav::parse_route(text);
  for (const std::string& segment : route.segments) {
    if (segment.empty() || !vesk_process::is_valid_utf8(segment)) std::abort();
  }
  for (const nav::Param& param : route.params) {
    if (!vesk_process::is_valid_utf8(param.first) || !vesk_process::is_valid_utf8(param.second)) {
      std::abort();
    }
  }
  if (nav::parse_route(nav::encode_route(route.segments, route.params)) != route) std::abort();
  return 0;
}
