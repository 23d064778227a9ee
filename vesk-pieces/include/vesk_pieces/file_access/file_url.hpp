// Files the file dialogs hand back: the reported text (a "file://" URL or a plain path), its local
// path, whole and bounded reads, and bookmarks that reach the same file again in a later run,
// with the scoped access they come with. Errors are I/O errors with a kind and, for some, a
// message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::file_access {

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  Unsupported,
  Other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::optional<std::string> message;
  int code = 0;  // the system's error number when the error came from the system

  // The error of a failed system call with `code` as errno.
  static IoError from_errno(int code);
  friend bool operator==(const IoError&, const IoError&) = default;
};

template <typename T>
using IoResult = std::expected<T, IoError>;

// A scoped access to a file: started when the value is made (when the platform grants one) and
// stopped when it is dropped. Move-only.
class Access {
 public:
  Access() = default;
  // Starts an access on `path`, remembering whether it was granted.
  static Access start(std::filesystem::path path);
  Access(Access&& other) noexcept
      : path_(std::move(other.path_)), granted_(std::exchange(other.granted_, false)) {}
  Access& operator=(Access&& other) noexcept;
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  ~Access() { stop(); }

  const std::filesystem::path& path() const { return path_; }
  bool granted() const { return granted_; }

 private:
  void stop() noexcept;

  std::filesystem::path path_;
  bool granted_ = false;
};

// The access held while a bounded read runs.
using ScopedRead = Access;

class FileUrl;

// A resolved bookmark: the file (its plain path), the access that keeps it reachable, and whether
// the bookmark should be made again.
struct ResolvedBookmark;

// The largest bookmark accepted by `resolve_bookmark`.
inline constexpr std::size_t kMaxBookmarkBytes = 1'048'576;

class FileUrl {
 public:
  FileUrl() = default;
  explicit FileUrl(std::string text) : text_(std::move(text)) {}

  // The text exactly as reported; also the display form.
  const std::string& text() const { return text_; }

  // A "file://" URL (more than 6 bytes): its first decoded path, none when it has none or is not
  // UTF-8; any other text holding "://": none; the empty text: the empty path; otherwise the
  // text as a path.
  std::optional<std::filesystem::path> local_path() const;

  // The whole file at the local path. Without a local path: Unsupported, "content:// URIs are not
  // directly readable".
  IoResult<std::vector<std::uint8_t>> read() const;
  // As `read`, and InvalidData when the contents are not UTF-8.
  IoResult<std::string> read_to_string() const;
  // The whole file when it holds at most `limit` bytes (else InvalidData), read inside a scoped
  // access. Unsupported without a local path; InvalidInput when the path is not UTF-8.
  IoResult<std::vector<std::uint8_t>> read_bounded(std::uint64_t limit) const;

  // Bookmark data for the file. InvalidInput when the local path is missing, relative or not
  // UTF-8; Other with the platform's text when it refuses.
  IoResult<std::vector<std::uint8_t>> bookmark(bool read_only) const;
  // The file named by bookmark data; InvalidData for empty or oversized data or data without a
  // path, Other with the platform's text when the platform refuses it. Data read back from
  // stored files is untrusted: every length is checked before use.
  static IoResult<ResolvedBookmark> resolve_bookmark(std::span<const std::uint8_t> data);

  // The last component of the text after trailing '/' and '\' are dropped (split at either);
  // none when it is empty. Nothing is decoded.
  std::optional<std::string> file_name() const;

  friend bool operator==(const FileUrl&, const FileUrl&) = default;

 private:
  std::string text_;
};

struct ResolvedBookmark {
  FileUrl file;
  Access access;
  bool stale = false;
};

inline const std::string& to_string(const FileUrl& url) {
  return url.text();
}

}  // namespace vesk_pieces::file_access
