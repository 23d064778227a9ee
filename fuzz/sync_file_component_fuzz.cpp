// Whatever the text: an accepted file-name component is 1 to 240 bytes with no forbidden byte and
// no space or full stop at either end, and the asset folder built with it as the kind keeps it
// unchanged.
#include <vesk_sync/assets.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (vesk_sync::assets::valid_file_component(text)) {
    if (text.empty() || text.size() > 240) std::abort();
    if (text.front() == ' ' || text.front() == '.' || text.back() == ' ' || text.back() == '.') {
      std::abort();
    }
    if (text.find_first_of(std::string_view("\"*/:<>?\\|\0", 10)) != std::string_view::npos) {
      std::abort();
    }
  }
  const std::string hash(64, 'a');
  auto folder = vesk_sync::assets::directory("8c3e5f0a-1b2c-4d5e-8f90-a1b2c3d4e5f6", text, hash);
  if (!folder || (*folder)[1] != text || (*folder)[2] != "aa") std::abort();
  return 0;
}
