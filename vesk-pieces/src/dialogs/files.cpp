/*
 * Writes, copies, reads and removes files for the dialogs with plain POSIX calls, and turns path
 * bytes into text that can be shown. Saves are staged under a name that carries the process id,
 * and a copy is built in a temporary file beside its target and then renamed over it. Both create
 * with O_EXCL and try the next name when one is taken, up to a fixed number of attempts.
 * Descriptors belong to a small owning type, so early returns close them, while the writing paths
 * close by hand to learn whether that succeeded.
 */
#include <vesk_pieces/dialogs/dialogs.hpp>
#include <vesk_pieces/dialogs/files.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/utf8.h>

#include <atomic>
#include <cerrno>

namespace vesk_pieces::dialogs::files {
namespace {

constexpr std::size_t kMaxComponent = 255;
constexpr unsigned kAttempts = 100;

// Closes the descriptor when dropped.
struct Descriptor {
  int fd = -1;
  ~Descriptor() { close(); }
  // The descriptor is given up before the call, so the destructor cannot close the same number
  // twice. With nothing open the answer is true.
  bool close() {
    if (fd < 0) return true;
    const int result = ::close(std::exchange(fd, -1));
    return result == 0;
  }
};

// Cuts `text` (valid UTF-8 from `from` on) to at most `most` bytes at a character boundary.
void cut_to(std::string& text, std::size_t most) {
  if (text.size() <= most) return;
  // A continuation byte at `end` means that the cut would split a character, so it moves back to
  // that character's first byte. "aé" is 3 bytes; cut to 2 it starts on the second byte of é,
  // steps back to 1 and leaves "a".
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than offered; the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool copy_all(int from, int to) {
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = ::read(from, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!write_all(to, std::span(chunk, static_cast<std::size_t>(got)))) return false;
  }
}

}  // namespace

std::uint32_t stage_tag() {
  return static_cast<std::uint32_t>(::getpid());
}

std::string staged_name(std::string_view name, unsigned attempt) {
  // The prefix comes first so that the cut below shortens the caller's name and not the part that
  // tells saves apart. For process 1234 and "a.txt", attempt 0 gives "vesk-save-1234-a.txt" and
  // attempt 2 gives "vesk-save-1234-2-a.txt".
  std::string component = fmt::format("vesk-save-{}-", stage_tag());
  if (attempt > 0) component += fmt::format("{}-", attempt);
  component += sanitize_name(name);
  cut_to(component, kMaxComponent);
  return component;
}

std::optional<std::filesystem::path> stage(const std::filesystem::path& folder,
                                           std::string_view name,
                                           std::span<const std::uint8_t> contents) {
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path path = folder / staged_name(name, attempt);
    Descriptor file{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) {
      if (errno == EEXIST) continue;  // another save's file, or something planted there
      return std::nullopt;
    }
    // The close is checked too, because some file systems report a failed write only then. A file
    // that is not complete is removed.
    if (!write_all(file.fd, contents) || !file.close()) {
      ::unlink(path.c_str());
      return std::nullopt;
    }
    return path;
  }
  return std::nullopt;
}

bool fs_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Shared by all copies of the process, so that two running at once pick different temporary
  // names.
  static std::atomic<std::uint64_t> counter{0};
  const std::string target_name = to.filename().string();
  if (target_name.empty() || target_name == "." || target_name == "..") return false;
  Descriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) return false;

  std::filesystem::path temporary;
  Descriptor out;
  for (unsigned attempt = 0; attempt < kAttempts && out.fd < 0; ++attempt) {
    const std::string tail = fmt::format(".vesk-{}-{}.tmp", stage_tag(), counter.fetch_add(1));
    std::string component = "." + target_name;
    // The tail has to survive whole. ".vesk-1234-0.tmp" takes 16 bytes, which leaves 239 for the
    // dot and the target's name.
    cut_to(component, kMaxComponent - tail.size());
    // In the target's own folder, since a rename cannot cross file systems.
    temporary = to.parent_path() / (component + tail);
    out.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out.fd < 0 && errno != EEXIST) return false;
  }
  if (out.fd < 0) return false;

  bool done = copy_all(source.fd, out.fd);
  struct stat existing {};
  // A replaced regular file hands its permission bits to the copy. A symbolic link is not followed
  // here, and the rename replaces the link itself.
  if (done && ::lstat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    done = ::fchmod(out.fd, existing.st_mode & 07777) == 0;
  }
  // The contents reach the disk before the name points at them; otherwise a crash could leave the
  // target's name on an incomplete file.
  done = done && ::fsync(out.fd) == 0;
  // The close stands first so that it runs even when an earlier step failed.
  done = out.close() && done;
  done = done && ::rename(temporary.c_str(), to.c_str()) == 0;
  if (!done) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the file is in place whether or not this succeeds.
  const std::filesystem::path parent = to.parent_path().empty() ? "." : to.parent_path();
  Descriptor folder{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return true;
}

file_access::IoResult<std::vector<std::uint8_t>> fs_read(const std::filesystem::path& path) {
  return file_access::FileUrl(path.string()).read();
}

bool fs_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Writes in place, unlike fs_copy: the old contents go at the open, and a failure can leave a
  // partial file. A symbolic link as the last component makes the open fail.
  Descriptor file{
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (file.fd < 0) return false;
  return write_all(file.fd, bytes) && file.close();
}

void fs_remove(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

std::string lossy_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  std::string out;
  out.reserve(native.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(native.data());
  // ICU indexes with 32-bit signed integers, so text past INT32_MAX bytes is left out.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(native.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past one character or one ill-formed sequence, for which `c` is negative. The
    // bytes "a", 0xFF, "b" come out as "a", U+FFFD, "b".
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) {
      out.append(native, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

}  // namespace vesk_pieces::dialogs::files
