// Texts reported for chosen files: a file URL gives an absolute path without zero bytes or none,
// any other URL gives none, and a file name is one non-empty component.
#include <vesk_pieces/file_access/file_url.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const vesk_pieces::file_access::FileUrl url(text);
  const auto path = url.local_path();
  if (text.size() > 6 && text.starts_with("file://")) {
    if (path && (!path->is_absolute() || path->native().find('\0') != std::string::npos)) {
      std::abort();
    }
  } else if (text.find("://") != std::string::npos) {
    if (path) std::abort();
  } else if (!path || path->native() != text) {
    std::abort();
  }
  if (const auto name = url.file_name()) {
    if (name->empty() || name->find_first_of("/\\") != std::string::npos) std::abort();
  }
  return 0;
}
