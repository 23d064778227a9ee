// Whatever bytes arrive as a certificate: the key digest walk never reads outside them, and a
// pin written from a digest reads back to the same digest.
#include <vesk_part_http/client/trust.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_part_http::client;
  const auto digest = spki_sha256(std::span<const std::uint8_t>(data, size));
  if (digest && parse_pin(pin_string(*digest)) != digest) std::abort();
  (void)parse_pin(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
