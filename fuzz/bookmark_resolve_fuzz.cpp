// Bookmark data of any bytes: a record that decodes encodes back to the same bytes, and resolving
// never yields anything but an absolute path.
#include <vesk_pieces/file_access/file_url.hpp>
#include <vesk_platform_file_access/bookmarks.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto record = vesk_platform_file_access::decode_bookmark(bytes)) {
    const auto again = vesk_platform_file_access::encode_bookmark(*record);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
    if (record->path.empty() || record->path.front() != '/') std::abort();
  }
  const auto resolved = vesk_pieces::file_access::FileUrl::resolve_bookmark(bytes);
  if (resolved) {
    const auto path = resolved->file.local_path();
    if (!path || !path->is_absolute()) std::abort();
  } else if (size == 0 &&
             resolved.error().kind != vesk_pieces::file_access::IoErrorKind::InvalidData) {
    std::abort();
  }
  return 0;
}
