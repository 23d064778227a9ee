/*
 * Stores text keys and values in one escaped text file and answers from a parsed copy that is
 * reread when the file's identity changes. Reads take the instance mutex, refresh that copy and
 * look in it. Writes share one routine that locks a separate lock file, rereads the data, applies
 * a change to a copy of the values and swaps the file by rename. The mutex orders threads that
 * share an instance, while the file lock orders separate instances and processes. Methods ending
 * in `_locked` expect the mutex to be held already.
 */
#include <vesk_platform_preferences/defaults_file.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <string>
#include <utility>

namespace vesk_platform_preferences {

namespace {

// Begins with '#', so decode_values passes over it as a comment line.
constexpr std::string_view kHeader = "# vesk preferences 1\n";

// Tab and line feed separate fields and lines in the file, so they must not appear raw inside a
// key or value; backslash is doubled because it introduces the escapes.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Yields nothing for an unknown escape or a lone backslash at the end, which makes decode_values
// drop the whole line.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Gives up the descriptor before closing it, so the destructor does not close it a second time,
  // and reports close errors that the destructor would ignore.
  bool close_checked() {
    const int f = std::exchange(fd, -1);
    return ::close(f) == 0;
  }
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The file's contents, or nothing when it cannot be read; an absent file reads as empty.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

// The map is sorted by key, so equal sets of values give identical text.
std::string encode_values(const std::map<std::string, std::string, std::less<>>& values) {
  std::string out(kHeader);
  for (const auto& [key, value] : values) {
    append_escaped(out, key);
    out.push_back('\t');
    append_escaped(out, value);
    out.push_back('\n');
  }
  return out;
}

std::map<std::string, std::string, std::less<>> decode_values(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still consumed whole; without this case, npos + 1 would
    // wrap to 0 and the loop would not advance.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    // The first raw tab is the separator, since tabs inside an encoded key are written as
    // backslash and t.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::optional<std::string> key = unescape(line.substr(0, tab));
    std::optional<std::string> value = unescape(line.substr(tab + 1));
    if (!key || !value) continue;
    // When a key occurs twice, the later line wins.
    values.insert_or_assign(std::move(*key), std::move(*value));
  }
  return values;
}

DefaultsFile::DefaultsFile(std::filesystem::path folder)
    : folder_(std::move(folder)), path_(folder_ / kFileName) {}

void DefaultsFile::refresh_locked() {
  Identity now;
  struct stat info {};
  // When stat fails, `now` keeps exists = false, and the values below become empty.
  if (::stat(path_.c_str(), &info) == 0) {
    now = Identity{true,
                   static_cast<unsigned long long>(info.st_dev),
                   static_cast<unsigned long long>(info.st_ino),
                   static_cast<unsigned long long>(info.st_size),
                   static_cast<long long>(info.st_mtim.tv_sec),
                   static_cast<long long>(info.st_mtim.tv_nsec)};
  }
  // A write renames a new file into place, so inode or modification time gives away a change even
  // when the size is the same.
  if (loaded_once_ && now == loaded_) return;
  std::optional<std::string> text = now.exists ? read_file(path_) : std::string();
  if (!text) return;  // unreadable now: keep what was read last
  values_ = decode_values(*text);
  // This identity was taken before the read. If the file is replaced in between, the next stat
  // differs from it and the contents are read again.
  loaded_ = now;
  loaded_once_ = true;
}

// Returns true with `*changed` false when `change` declines, leaving the file alone. On failure,
// `*changed` tells whether it got as far as having something to write.
template <typename Change>
bool DefaultsFile::rewrite_locked(Change change, bool* changed) {
  *changed = false;
  const std::filesystem::path lock_path = path_.string() + ".lock";
  // The lock sits on its own file because each write replaces the data file; a lock on that would
  // stay with the old inode. It is released when `lock` closes on return.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return false;
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  // Start from the file as it is now: another process may have written since the last read.
  loaded_once_ = false;
  refresh_locked();
  // refresh_locked sets the flag only after a successful read. Stopping here keeps stale cached
  // values from being written over a file that could not be read.
  if (!loaded_once_) return false;
  // `change` works on a copy, so a failed write leaves the cached values matching the old file.
  Values next = values_;
  if (!change(next)) return true;
  *changed = true;

  const std::filesystem::path temp_path = path_.string() + ".tmp";
  // The fixed name works because the file lock admits one writer at a time; O_TRUNC clears
  // whatever an interrupted write left behind.
  Fd temp(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (temp.fd < 0) return false;
  // Contents are synced and closed before the rename, so the final name does not point to data
  // that has yet to reach the disk.
  const bool written =
      write_all(temp.fd, encode_values(next)) && ::fsync(temp.fd) == 0 && temp.close_checked();
  if (!written || ::rename(temp_path.c_str(), path_.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return false;
  }
  // Make the rename itself durable.
  Fd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so the outcome of this sync does not affect the result.
  if (folder.fd >= 0) ::fsync(folder.fd);
  loaded_once_ = false;
  refresh_locked();
  return true;
}

std::optional<std::string> DefaultsFile::get(std::string_view key) {
  std::lock_guard guard(mutex_);
  refresh_locked();
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

// Takes no lock itself: get() locks mutex_, which is not recursive.
bool DefaultsFile::contains(std::string_view key) {
  return get(key).has_value();
}

std::map<std::string, std::string, std::less<>> DefaultsFile::values() {
  std::lock_guard guard(mutex_);
  refresh_locked();
  return values_;
}

bool DefaultsFile::set(std::string_view key, std::string_view value) {
  std::lock_guard guard(mutex_);
  bool changed = false;
  return rewrite_locked(
      [&](Values& values) {
        values.insert_or_assign(std::string(key), std::string(value));
        // Reports a change even for an equal value, so each successful set rewrites the file.
        return true;
      },
      &changed);
}

DefaultsFile::Removal DefaultsFile::remove(std::string_view key) {
  std::lock_guard guard(mutex_);
  Removal removal;
  bool changed = false;
  const bool ok = rewrite_locked(
      [&](Values& values) {
        auto found = values.find(key);
        if (found == values.end()) return false;
        values.erase(found);
        return true;
      },
      &changed);
  // `changed` means the key was found in the freshly read file, so it was present whether or not
  // the write then succeeded.
  if (changed) {
    removal.was_present = true;
    removal.written = ok;
  } else {
    // Nothing to remove, or the file could not even be read and locked: ask the cache.
    refresh_locked();
    removal.was_present = values_.find(key) != values_.end();
    // A key still in the cache here was not removed, giving {true, false}; an absent key gives
    // {false, true}.
    removal.written = !removal.was_present;
  }
  return removal;
}

}  // namespace vesk_platform_preferences
