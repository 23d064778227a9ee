// Any text made into a folder name must stay one safe path component.
#include <vesk_process/env.hpp>
#include <vesk_process/storage.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = vesk_process::storage::folder_name(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (name.empty() || name == "." || name == ".." || !vesk_process::is_valid_utf8(name)) {
    std::abort();
  }
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) std::abort();
  }
  return 0;
}
