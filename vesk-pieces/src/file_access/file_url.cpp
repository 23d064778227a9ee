/*
 * Reads files named by a path or a URL, and maps system errors to the kinds that callers test. The
 * reading and bookmarking methods first turn the stored text into a local path, and report an
 * error when it names none. Access to a path is a grant held by a movable object, which ends it at
 * most once. The bounded read and a resolved bookmark take such a grant; the plain reads open the
 * path directly.
 */
#include <vesk_pieces/file_access/file_url.hpp>

#include <vesk_platform_file_access/bookmarks.hpp>
#include <vesk_process/env.hpp>
#include <vesk_spec/transfer.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace vesk_pieces::file_access {
namespace {

constexpr const char* kNotReadable = "content:// URIs are not directly readable";

// For errors found here and not by a system call; their code is 0.
IoError error(IoErrorKind kind, std::optional<std::string> message = std::nullopt) {
  return IoError{kind, std::move(message), 0};
}

// Closes the descriptor when dropped.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads at most `most` bytes (all when absent) from `fd`, retrying interrupted reads.
IoResult<std::vector<std::uint8_t>> read_up_to(int fd, std::optional<std::uint64_t> most) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (!most || bytes.size() < *most) {
    std::size_t want = sizeof chunk;
    // The last request shrinks to what is left: for a bound of 100000 the first asks for 65536
    // bytes and, if that is filled, the next for 34464. The loop condition keeps the subtraction
    // from going below zero.
    if (most) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *most - bytes.size()));
    const ssize_t got = ::read(fd, chunk, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // End of file; fewer bytes than `most` is still a success.
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

IoResult<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(IoError::from_errno(errno));
  return read_up_to(file.fd, std::nullopt);
}

}  // namespace

IoError IoError::from_errno(int code) {
  // Codes without a case below stay Other, but keep their number and the system's message.
  IoErrorKind kind = IoErrorKind::Other;
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      kind = IoErrorKind::NotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      kind = IoErrorKind::PermissionDenied;
      break;
    case EEXIST:
      kind = IoErrorKind::AlreadyExists;
      break;
    case EINVAL:
    case ENAMETOOLONG:
      kind = IoErrorKind::InvalidInput;
      break;
    default:
      break;
  }
  return IoError{kind, std::string(std::strerror(code)), code};
}

Access Access::start(std::filesystem::path path) {
  Access access;
  // The grant is asked for before the path is moved into the object, because the call reads it.
  access.granted_ = vesk_platform_file_access::start_access(path.string());
  access.path_ = std::move(path);
  return access;
}

Access& Access::operator=(Access&& other) noexcept {
  if (this != &other) {
    // The grant held so far ends while `path_` still names it; after the next line its path would
    // be lost.
    stop();
    path_ = std::move(other.path_);
    // The source keeps no grant, so a later stop() on it does nothing.
    granted_ = std::exchange(other.granted_, false);
  }
  return *this;
}

void Access::stop() noexcept {
  // Clearing the flag first makes repeated calls harmless, and a grant that was refused is never
  // stopped.
  if (std::exchange(granted_, false)) vesk_platform_file_access::stop_access(path_.string());
}

std::optional<std::filesystem::path> FileUrl::local_path() const {
  if (text_.size() > 6 && text_.starts_with("file://")) {
    if (!vesk_process::is_valid_utf8(text_)) return std::nullopt;
    auto paths = vesk_spec::transfer::file_paths(std::string_view(text_));
    // A URL text can give several paths; the first one stands for the whole.
    if (!paths || paths->empty()) return std::nullopt;
    return std::move(paths->front());
  }
  if (text_.find("://") != std::string::npos) return std::nullopt;
  return std::filesystem::path(text_);
}

IoResult<std::vector<std::uint8_t>> FileUrl::read() const {
  const auto path = local_path();
  if (!path) return std::unexpected(error(IoErrorKind::Unsupported, kNotReadable));
  return read_whole(*path);
}

IoResult<std::string> FileUrl::read_to_string() const {
  const auto path = local_path();
  if (!path) return std::unexpected(error(IoErrorKind::Unsupported, kNotReadable));
  auto bytes = read_whole(*path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  // The check comes after the whole file is read, so one bad byte anywhere fails the call with
  // InvalidData.
  if (!vesk_process::is_valid_utf8(text)) return std::unexpected(error(IoErrorKind::InvalidData));
  return text;
}

IoResult<std::vector<std::uint8_t>> FileUrl::read_bounded(std::uint64_t limit) const {
  const auto path = local_path();
  if (!path) return std::unexpected(error(IoErrorKind::Unsupported));
  if (!vesk_process::is_valid_utf8(path->native())) {
    return std::unexpected(error(IoErrorKind::InvalidInput));
  }
  // Taken before the open and held until the return. Locals are destroyed in reverse order, so the
  // descriptor closes before the grant ends.
  const ScopedRead access = Access::start(*path);
  Descriptor file{::open(path->c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(IoError::from_errno(errno));
  struct stat info {};
  // Asked of the open descriptor and not of the path, so the size belongs to the file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) return std::unexpected(IoError::from_errno(errno));
  // An early refusal without reading. A reported size of 0 proves nothing, as files under /proc
  // show, so those go on to the bounded read.
  if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::unexpected(error(IoErrorKind::InvalidData));
  }
  // One byte more than the limit tells a file that grew since its size was read.
  std::optional<std::uint64_t> most;
  // At the largest limit the addition would wrap to 0 and nothing would be read, so that case
  // reads without a bound. With a limit of 10, a file that grew from 8 to 20 bytes yields 11, and
  // the check below refuses it.
  if (limit != std::numeric_limits<std::uint64_t>::max()) most = limit + 1;
  auto bytes = read_up_to(file.fd, most);
  if (!bytes) return bytes;
  if (bytes->size() > limit) return std::unexpected(error(IoErrorKind::InvalidData));
  return bytes;
}

IoResult<std::vector<std::uint8_t>> FileUrl::bookmark(bool read_only) const {
  const auto path = local_path();
  if (!path || !path->is_absolute() || !vesk_process::is_valid_utf8(path->native())) {
    return std::unexpected(error(IoErrorKind::InvalidInput));
  }
  auto made = vesk_platform_file_access::make_bookmark(path->native(), read_only);
  if (!made) return std::unexpected(error(IoErrorKind::Other, std::move(made.error())));
  return std::move(*made);
}

IoResult<ResolvedBookmark> FileUrl::resolve_bookmark(std::span<const std::uint8_t> data) {
  // Empty and oversized data is refused before it reaches the platform.
  if (data.empty() || data.size() > kMaxBookmarkBytes) {
    return std::unexpected(error(IoErrorKind::InvalidData));
  }
  auto resolved = vesk_platform_file_access::resolve_bookmark(data);
  if (!resolved) return std::unexpected(error(IoErrorKind::Other, std::move(resolved.error())));
  Access access = Access::start(resolved->path);
  if (resolved->path.empty()) return std::unexpected(error(IoErrorKind::InvalidData));
  // The access travels with the URL, so the grant can last as long as the caller keeps the result.
  return ResolvedBookmark{FileUrl(std::move(resolved->path)), std::move(access), resolved->stale};
}

std::optional<std::string> FileUrl::file_name() const {
  std::string_view rest = text_;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  const std::size_t cut = rest.find_last_of("/\\");
  if (cut != std::string_view::npos) rest.remove_prefix(cut + 1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace vesk_pieces::file_access
