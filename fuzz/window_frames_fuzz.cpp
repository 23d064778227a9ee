// Lines of the remembered window frames file: parsing any bytes never fails, a record has a
// finite frame with a width and height above zero, and writing it back gives a line that reads
// as the same record.
#include <vesk_core/frames.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto parsed = vesk_core::frames::parse(line);
  if (!parsed) return 0;
  const vesk_geometry::Rect& rect = parsed->frame.rect;
  if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !(rect.size.width > 0) ||
      !(rect.size.height > 0) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height)) {
    std::abort();
  }
  if (parsed->key.find('\t') != std::string_view::npos) std::abort();
  const std::string written =
      vesk_core::frames::format_line(parsed->key, rect, parsed->frame.maximized);
  const auto again = vesk_core::frames::parse(written);
  if (!again || again->key != parsed->key || !(again->frame == parsed->frame)) std::abort();
  return 0;
}
