/*
 * Works out folder paths from environment variables and creates folders on request. The folder
 * functions clean a name with `folder_name` and hand it to `resolve`, which reads the environment
 * afresh on each call. Only `create_folder` touches the file system.
 */
#include <vesk_process/env.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_process/utf8.hpp>

#include <sys/stat.h>

#include <cerrno>

#ifndef VESK_BUNDLE_ID
#define VESK_BUNDLE_ID "app.tarnwick.Tarnwick"
#endif

namespace vesk_process::storage {
namespace fs = std::filesystem;
namespace {

// A path variable that is set and absolute; others are ignored.
std::optional<fs::path> absolute_env(std::string_view name) {
  // Read as raw bytes, since a POSIX path need not be valid UTF-8.
  std::optional<std::string> value = env_bytes(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

bool replaced_in_folder_names(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      // Tests the decoded code point, not single bytes: the byte 0x82 inside the euro sign (E2 82
      // AC) is not taken for the control character U+0082.
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

}  // namespace

std::string_view bundle_identifier() {
  return VESK_BUNDLE_ID;
}

// Replacing comes before trimming, so a leading tab stays as an underscore while a trailing space
// goes: a tab followed by "a/b " gives "_a_b".
std::string folder_name(std::string_view text) {
  // Step 1: replace, character by character. A byte that is not part of well-formed UTF-8
  // cannot be kept safely either and becomes an underscore too.
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, at);
    if (!decoded.valid || replaced_in_folder_names(decoded.code)) {
      replaced.push_back('_');
    } else {
      replaced.append(text.substr(at, decoded.length));
    }
    // An ill-formed byte has length 1, so the loop always advances and each such byte gives its
    // own underscore.
    at += decoded.length;
  }
  // Step 2: trim white space at both ends.
  std::string trimmed(utf8::trim_white_space(replaced));
  // Step 3.
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return "vesk-app";
  return trimmed;
}

std::string app_id() {
  std::optional<std::string> configured = env_text("VESK_APP_ID");
  if (configured && !configured->empty()) return folder_name(*configured);
  return folder_name(bundle_identifier());
}

std::optional<fs::path> resolve(Kind kind, std::string_view folder) {
  if (kind == Kind::Cache) {
    // Checked before `VESK_DATA_DIR`, so the cache override wins when both are set.
    if (std::optional<fs::path> cache = absolute_env("VESK_CACHE_DIR")) return cache;
  }
  if (std::optional<fs::path> data = absolute_env("VESK_DATA_DIR")) {
    switch (kind) {
      case Kind::Data:
        // `folder` is not appended here, so while the variable is set `data_dir_for` returns the
        // same path for every name.
        return data;
      case Kind::Cache:
        return *data / "cache";
      case Kind::Config:
        return *data / "config";
    }
  }
  const char* xdg_variable = "XDG_DATA_HOME";
  const char* home_default = ".local/share";
  if (kind == Kind::Cache) xdg_variable = "XDG_CACHE_HOME", home_default = ".cache";
  if (kind == Kind::Config) xdg_variable = "XDG_CONFIG_HOME", home_default = ".config";
  if (std::optional<fs::path> base = absolute_env(xdg_variable)) return *base / folder;
  if (std::optional<fs::path> home = absolute_env("HOME")) {
    // With `HOME` as "/home/u" and the folder "notes", the cache becomes "/home/u/.cache/notes".
    return *home / home_default / folder;
  }
  return std::nullopt;
}

std::optional<fs::path> data_dir() {
  return resolve(Kind::Data, app_id());
}
std::optional<fs::path> config_dir() {
  return resolve(Kind::Config, app_id());
}
std::optional<fs::path> cache_dir() {
  return resolve(Kind::Cache, app_id());
}

std::optional<fs::path> data_dir_for(std::string_view name) {
  return resolve(Kind::Data, folder_name(name));
}

std::error_code create_folder(const fs::path& path) {
  if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
  fs::path current;
  for (const fs::path& part : path) {
    if (part.empty()) continue;  // a trailing separator
    current /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b" in turn. Creating first and checking afterwards
    // means that a folder made meanwhile by another process simply counts as existing.
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    const int error = errno;
    if (error != EEXIST) return std::error_code(error, std::generic_category());
    struct stat status {};
    // `stat` follows symbolic links, so a link to a directory is accepted as a parent, while a
    // regular file in the way ends the walk.
    if (::stat(current.c_str(), &status) != 0) {
      return std::error_code(errno, std::generic_category());
    }
    if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

}  // namespace vesk_process::storage
