// Arbitrary text to the base64 decoder (which never fails), and arbitrary bytes through an
// encode and decode round trip.
#include <vesk_script/png.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = vesk_script::b64decode(text);
  if (decoded.size() > size / 4 * 3) std::abort();
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string encoded = vesk_script::b64encode(bytes);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  const auto back = vesk_script::b64decode(encoded);
  if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
  return 0;
}
