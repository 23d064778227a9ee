// The application's user defaults on Linux: text values under text keys in one file of a folder
// (the configuration folder). Every change rewrites the file whole under an advisory lock, as a
// temporary file that is synced and renamed over the old one, so no reader ever sees half a file.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_platform_preferences {

class DefaultsFile {
 public:
  // The file's name inside the folder; the lock file adds ".lock", the temporary file ".tmp".
  static constexpr std::string_view kFileName = "vesk-preferences.txt";

  // Nothing is read or created here. The folder must exist before the first write.
  explicit DefaultsFile(std::filesystem::path folder);
  DefaultsFile(const DefaultsFile&) = delete;
  DefaultsFile& operator=(const DefaultsFile&) = delete;

  // The value stored under the key, as the file holds it now (another process's writes are
  // seen). Any thread.
  std::optional<std::string> get(std::string_view key);
  bool contains(std::string_view key);
  // Every key and value, for inspection.
  std::map<std::string, std::string, std::less<>> values();

  // Stores the value and writes the file out durably; true when the write-out succeeded. After a
  // failed write the file and what `get` answers stay as they were.
  bool set(std::string_view key, std::string_view value);

  struct Removal {
    bool was_present = false;  // a value was stored under the key before
    bool written = false;      // the file no longer holds it (true when there was nothing to do)
  };
  // Removes the key and writes the file out; a key without value leaves the file untouched.
  Removal remove(std::string_view key);

  const std::filesystem::path& path() const { return path_; }

 private:
  using Values = std::map<std::string, std::string, std::less<>>;
  struct Identity {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified_seconds = 0, modified_nanoseconds = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };

  // Brings the cached values up to date with the file when it changed.
  void refresh_locked();
  // Writes `next` out under the file lock after `change` applied to the values on disk; false
  // when any step failed.
  template <typename Change>
  bool rewrite_locked(Change change, bool* changed);

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::mutex mutex_;
  Values values_;
  Identity loaded_;
  bool loaded_once_ = false;
};

// The file's text form of a set of values: a header line, then one line per key, key and value
// separated by a tab, with backslash, tab, line feed and carriage return escaped.
std::string encode_values(const std::map<std::string, std::string, std::less<>>& values);
// Reads the text form; lines that are not well formed are skipped.
std::map<std::string, std::string, std::less<>> decode_values(std::string_view text);

}  // namespace vesk_platform_preferences
