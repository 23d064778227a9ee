// Locale tags of any bytes: the layout direction comes out, deterministically, and a tag that
// names no language is left to right.
#include <vesk_core/direction.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tag(reinterpret_cast<const char*>(data), size);
  const vesk_geometry::LayoutDirection first = vesk_core::direction_of_locale(tag);
  if (vesk_core::direction_of_locale(tag) != first) std::abort();
  if ((tag.empty() || tag.front() == '-' || tag.front() == '_') &&
      first != vesk_geometry::LayoutDirection::LeftToRight) {
    std::abort();
  }
  return 0;
}
