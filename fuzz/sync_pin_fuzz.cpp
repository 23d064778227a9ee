// Whatever the bytes: a pin read from JSON is written back to exactly those bytes, and the pin
// a package's manifest names carries the manifest's digest.
#include <vesk_sync/lifecycle.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_sync;
  const std::span<const std::uint8_t> input(data, size);
  if (auto pin = lifecycle::CheckpointPin::from_json(input)) {
    const auto written = pin->to_json();
    if (!written || !std::ranges::equal(*written, input)) std::abort();
    if (!pin->space.validate() || !wire::valid_hash(pin->digest)) std::abort();
  }
  const lifecycle::Package package{Bytes(input.begin(), input.end()), {}};
  if (auto pin = package.pin()) {
    if (pin->digest != wire::digest(input)) std::abort();
    if (auto again = lifecycle::CheckpointPin::from_json(pin->to_json().value_or(Bytes{}))) {
      if (*again != *pin) std::abort();
    }
  }
  return 0;
}
