// Whatever the bytes: reading a package never crashes, and with the pin its own manifest names
// (so that verification goes past the digest) a package that reads is exactly what exporting it
// writes, and every operation on it answers without crashing.
#include <vesk_sync/lifecycle.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace vesk_sync;
using lifecycle::CheckpointPin;
using lifecycle::Package;

CheckpointPin stranger() {
  return CheckpointPin{identity::Space{5, "plain-json-v1", "1b4e28ba-2fa1-41d2-883f-0016d3cca427",
                                       "vesk-sync:bookmark:5"},
                       std::string(64, '0'), "vesk-sync:bookmark:5"};
}

// The manifest of a package, read from its framing without any check but its bounds.
std::span<const std::uint8_t> manifest_of(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return {};
  const std::size_t length = (std::size_t{bytes[8]} << 24) | (std::size_t{bytes[9]} << 16) |
                             (std::size_t{bytes[10]} << 8) | std::size_t{bytes[11]};
  if (bytes.size() - 12 < length) return {};
  return bytes.subspan(12, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (Package::from_bytes(input, stranger())) std::abort();

  const auto manifest = manifest_of(input);
  const Package bare{Bytes(manifest.begin(), manifest.end()), {}};
  const auto pin = bare.pin();
  if (!pin) return 0;
  if (pin->digest != wire::digest(manifest)) std::abort();
  (void)bare.verify(*pin);

  auto package = Package::from_bytes(input, *pin);
  if (!package) return 0;
  const auto written = package->export_bytes();
  if (!written || !std::ranges::equal(*written, input)) std::abort();
  if (package->byte_count() > lifecycle::kMaxContentBytes) std::abort();
  const auto verified = package->verify(*pin);
  if (!verified || verified->body.objects.size() != package->objects.size()) std::abort();
  const auto base = package->base(*pin);
  if (!base || base->size() != 2) std::abort();
  const auto destination = package->destination(*pin);
  if (!destination) std::abort();
  const bool starts = package->baseline(*pin, *destination).has_value();
  if (Package::verify_backup(input, *pin).has_value() != starts) std::abort();
  if (auto recovered = package->recover(*pin)) {
    if (!starts || recovered->base != pin->digest) std::abort();
  }
  return 0;
}
