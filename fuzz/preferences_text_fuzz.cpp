// Whatever a preferences file or a stored value holds: reading never fails, and what was read
// writes back to a text that reads the same again.
#include <vesk_part_preferences/typed/pref_value.hpp>
#include <vesk_platform_preferences/defaults_file.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename T>
void round_trip(std::string_view text) {
  using vesk_part_preferences::typed::PrefValue;
  const std::optional<T> value = PrefValue<T>::decode(text);
  if (!value) return;
  const std::optional<T> again = PrefValue<T>::decode(PrefValue<T>::encode(*value));
  if (!again) std::abort();
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(*value) ? !std::isnan(*again) : *again != *value) std::abort();
  } else {
    if (*again != *value) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto values = vesk_platform_preferences::decode_values(text);
  if (vesk_platform_preferences::decode_values(vesk_platform_preferences::encode_values(values)) !=
      values) {
    std::abort();
  }
  round_trip<bool>(text);
  round_trip<std::int32_t>(text);
  round_trip<std::int64_t>(text);
  round_trip<std::uint32_t>(text);
  round_trip<std::uint64_t>(text);
  round_trip<double>(text);
  return 0;
}
