/*
 * Sets up a temporary folder private to the user and puts files into it without replacing existing
 * ones. The folder is created first and then judged by what is really on disk, while new contents
 * become visible under their final name only once they are completely written.
 */
#include "private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace vesk_spec::detail {

bool is_private_dir(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat describes a symbolic link itself, not its destination, so a link fails the S_ISDIR test
  // below.
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> private_user_dir(std::string_view prefix) {
  std::error_code error;
  const auto temp = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  auto folder = temp / (std::string(prefix) + "-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // EEXIST was let through above, so this check decides whether the entry already there is
  // acceptable.
  if (!is_private_dir(folder)) return std::nullopt;
  return folder;
}

bool write_new_file(const std::filesystem::path& target, std::string_view contents) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  bool written = true;
  std::size_t done = 0;
  while (done < contents.size()) {
    // A write may take only part of the bytes, so the loop continues from `done`.
    const ssize_t count = ::write(fd, contents.data() + done, contents.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) written = false;
  bool linked = false;
  if (written) {
    // link fails with EEXIST when the name is taken, where a rename would replace the entry.
    if (::link(name.data(), target.c_str()) == 0) {
      linked = true;
    } else if (errno == EEXIST) {
      linked = ::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
  }
  ::unlink(name.data());
  return linked;
}

}  // namespace vesk_spec::detail
