#include <vesk_part_preferences/preferences.hpp>

#include <vesk_platform_preferences/defaults_file.hpp>
#include <vesk_process/storage.hpp>

#include <filesystem>
#include <memory>
#include <mutex>

namespace vesk_part_preferences {

namespace {

using vesk_platform_preferences::DefaultsFile;

// The defaults file of the current configuration folder. The folder is looked up afresh on
// every call (it follows the environment); the file object is kept while it stays the same.
std::shared_ptr<DefaultsFile> defaults(bool for_writing) {
  static std::mutex mutex;
  static std::shared_ptr<DefaultsFile> file;
  std::optional<std::filesystem::path> folder = vesk_process::storage::config_dir();
  if (!folder) return nullptr;
  if (for_writing && vesk_process::storage::create_folder(*folder)) return nullptr;
  std::lock_guard guard(mutex);
  if (!file || file->path() != *folder / DefaultsFile::kFileName) {
    file = std::make_shared<DefaultsFile>(*folder);
  }
  return file;
}

}  // namespace

std::optional<std::string> get(std::string_view key) {
  std::shared_ptr<DefaultsFile> file = defaults(false);
  if (!file) return std::nullopt;
  return file->get(key);
}

bool set(std::string_view key, std::string_view value) {
  std::shared_ptr<DefaultsFile> file = defaults(true);
  return file && file->set(key, value);
}

bool remove(std::string_view key) {
  std::shared_ptr<DefaultsFile> file = defaults(false);
  if (!file) return false;
  if (!file->contains(key)) return false;
  return file->remove(key).was_present;
}

bool contains(std::string_view key) {
  std::shared_ptr<DefaultsFile> file = defaults(false);
  return file && file->contains(key);
}

}  // namespace vesk_part_preferences
