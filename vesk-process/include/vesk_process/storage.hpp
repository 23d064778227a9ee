// Under which name the application keeps its files and where its per-application data, cache
// and configuration folders lie. Pure functions over the environment: nothing is cached and
// the folder functions create nothing; callers create what they need with `create_folder`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk_process::storage {

// The three kinds of folder, in this order.
enum class Kind : std::uint8_t { Data, Cache, Config };

// The application's reverse-domain bundle identifier, fixed when the program is built.
std::string_view bundle_identifier();

// The application id made safe as a folder name: `VESK_APP_ID` when set, valid UTF-8 and not
// empty, else the bundle identifier.
std::string app_id();

// Makes any text safe as one folder name: the characters " * / : < > ? \ | and every control
// character (below U+0020, U+007F to U+009F) become "_", white space is trimmed at both ends,
// and an empty result, "." or ".." becomes "vesk-app". Never fails.
std::string folder_name(std::string_view text);

// The folders of the application id, or nothing when none can be determined.
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> cache_dir();

// The data folder for another name (made safe with `folder_name` first), or nothing.
std::optional<std::filesystem::path> data_dir_for(std::string_view name);

// The rule behind the folder functions; `folder` is an already safe folder name. First match:
// the cache is `VESK_CACHE_DIR` when absolute; with `VESK_DATA_DIR` absolute, data is that path
// and cache and configuration are its "cache" and "config" subfolders; otherwise the XDG base
// folder of the kind (`XDG_DATA_HOME`, `XDG_CACHE_HOME`, `XDG_CONFIG_HOME` when absolute, else
// `HOME` joined with ".local/share", ".cache" or ".config") joined with `folder`. A variable
// that is set but not absolute is ignored.
std::optional<std::filesystem::path> resolve(Kind kind, std::string_view folder);

// Creates the folder and its missing parents. Every folder made here is private to the user
// (permission bits 0700); folders that already exist are left as they are. Returns the system's
// error, or an empty code on success (also when the folder already existed).
std::error_code create_folder(const std::filesystem::path& path);

}  // namespace vesk_process::storage
