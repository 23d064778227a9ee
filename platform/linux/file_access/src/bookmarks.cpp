/*
 * Turns a bookmark into a flat byte record and back, and compares such a record with the file
 * system. make_bookmark checks the path, stats it and encodes what it found; resolve_bookmark
 * decodes first, then stats the stored path and compares identities. Both ways go through
 * valid_path, so a record from make_bookmark passes the path check when it is read again.
 * encode_bookmark itself writes whatever path it is given.
 */
#include <vesk_platform_file_access/bookmarks.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vesk_platform_file_access {
namespace {

// 26 bytes: magic at 0, version at 4, flags at 5, device at 6, inode at 14, path length at 22.
// decode_bookmark reads at these fixed offsets, so both change together.
constexpr std::size_t kHeader = 4 + 1 + 1 + 8 + 8 + 4;
constexpr std::uint8_t kReadOnlyFlag = 0x01;

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Shifting, rather than copying memory, keeps the record the same whatever the machine's byte
  // order.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
std::uint64_t get_u64(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // From the last byte down, so bytes[0] ends up lowest. The span must hold at least 8 bytes.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  return value;
}
std::uint32_t get_u32(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  return value;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The smallest code point that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and
    // so is refused as overlong.
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which reads up to text[i + length - 1]. i is below the size here,
    // so the subtraction cannot wrap.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool valid_path(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.size() <= kMaxBookmarkPath &&
         path.find('\0') == std::string_view::npos && valid_utf8(path);
}

}  // namespace

std::vector<std::uint8_t> encode_bookmark(const Bookmark& bookmark) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeader + bookmark.path.size());
  out.insert(out.end(), std::begin(kBookmarkMagic), std::end(kBookmarkMagic));
  out.push_back(kBookmarkVersion);
  out.push_back(bookmark.read_only ? kReadOnlyFlag : 0);
  put_u64(out, bookmark.device);
  put_u64(out, bookmark.inode);
  put_u32(out, static_cast<std::uint32_t>(bookmark.path.size()));
  out.insert(out.end(), bookmark.path.begin(), bookmark.path.end());
  return out;
}

std::expected<Bookmark, std::string> decode_bookmark(std::span<const std::uint8_t> bytes) {
  // The size is tested first: the comparison reads four bytes, and the reads below go up to offset
  // 25 without another check.
  if (bytes.size() < kHeader ||
      !std::equal(std::begin(kBookmarkMagic), std::end(kBookmarkMagic), bytes.begin())) {
    return std::unexpected("not a bookmark");
  }
  if (bytes[4] != kBookmarkVersion) return std::unexpected("unsupported bookmark version");
  const std::uint8_t flags = bytes[5];
  if ((flags & ~kReadOnlyFlag) != 0) return std::unexpected("unknown bookmark flags");
  Bookmark bookmark;
  bookmark.read_only = (flags & kReadOnlyFlag) != 0;
  bookmark.device = get_u64(bytes.subspan(6, 8));
  bookmark.inode = get_u64(bytes.subspan(14, 8));
  const std::uint32_t length = get_u32(bytes.subspan(22, 4));
  // The size is at least kHeader by now, so the subtraction cannot wrap. Equality refuses cut and
  // extended records alike: an 11-byte path needs exactly 37 bytes.
  if (length > kMaxBookmarkPath || bytes.size() - kHeader != length) {
    return std::unexpected("bookmark length does not match its data");
  }
  bookmark.path.assign(reinterpret_cast<const char*>(bytes.data() + kHeader), length);
  if (!valid_path(bookmark.path)) return std::unexpected("bookmark path is not valid");
  return bookmark;
}

std::expected<std::vector<std::uint8_t>, std::string> make_bookmark(const std::string& path,
                                                                    bool read_only) {
  if (!valid_path(path)) return std::unexpected("bookmark path is not valid");
  struct stat info {};
  // stat follows symbolic links, so the identity recorded is that of the link's target.
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::strerror(errno));
  return encode_bookmark(Bookmark{path, static_cast<std::uint64_t>(info.st_dev),
                                  static_cast<std::uint64_t>(info.st_ino), read_only});
}

std::expected<Resolved, std::string> resolve_bookmark(std::span<const std::uint8_t> bytes) {
  auto bookmark = decode_bookmark(bytes);
  if (!bookmark) return std::unexpected(std::move(bookmark.error()));
  struct stat info {};
  if (::stat(bookmark->path.c_str(), &info) != 0) {
    return std::unexpected(std::string("bookmarked file not found: ") + std::strerror(errno));
  }
  // Inode numbers are unique only within one device, so both must match. A stale bookmark still
  // resolves, and the caller decides what to do with the path.
  const bool stale = static_cast<std::uint64_t>(info.st_dev) != bookmark->device ||
                     static_cast<std::uint64_t>(info.st_ino) != bookmark->inode;
  return Resolved{std::move(bookmark->path), stale};
}

bool start_access(const std::string&) {
  return false;
}
void stop_access(const std::string&) {}

}  // namespace vesk_platform_file_access
