// File bookmarks and scoped access on Linux. Files need no grant here, so starting an access
// always answers "not granted" and stopping one does nothing. A bookmark is a small versioned
// record of a file's absolute path and its identity (device and inode) when it was made; it
// follows the path, not a moved file, and is stale when another file now stands at that path.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vesk_platform_file_access {

// The record's first bytes, its version and the largest path it carries.
inline constexpr char kBookmarkMagic[4] = {'V', 'K', 'B', 'M'};
inline constexpr std::uint8_t kBookmarkVersion = 1;
inline constexpr std::size_t kMaxBookmarkPath = 4096;

struct Bookmark {
  std::string path;  // absolute, UTF-8
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool read_only = false;
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// The record's bytes: magic, version, flags (bit 0: read only), device and inode (64-bit little
// endian), the path's length (32-bit little endian) and the path.
std::vector<std::uint8_t> encode_bookmark(const Bookmark& bookmark);
// The record, or a description of what is wrong with the bytes. Any byte sequence is accepted as
// input: lengths are checked before they are used, trailing bytes are refused, and the path must
// be absolute, UTF-8, without NUL bytes and at most kMaxBookmarkPath bytes long.
std::expected<Bookmark, std::string> decode_bookmark(std::span<const std::uint8_t> bytes);

// A bookmark of the file at `path` (absolute and UTF-8), or the description of why the file
// cannot be bookmarked (it cannot be looked at, for one).
std::expected<std::vector<std::uint8_t>, std::string> make_bookmark(const std::string& path,
                                                                    bool read_only);

struct Resolved {
  std::string path;
  bool stale = false;  // the file now at the path is not the bookmarked one
};

// The file a bookmark names, or a description of why it cannot be resolved: malformed data, or no
// file at the path any more.
std::expected<Resolved, std::string> resolve_bookmark(std::span<const std::uint8_t> bytes);

// Scoped access: never granted on Linux (every file is reachable as its permissions allow).
bool start_access(const std::string& path);
void stop_access(const std::string& path);

}  // namespace vesk_platform_file_access
