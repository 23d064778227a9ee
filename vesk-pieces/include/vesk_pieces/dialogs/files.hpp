// File helpers of the save panel: staging contents in a new private file, copying a file into
// place through a synced temporary file and a rename, and the small whole-file operations.
#pragma once

#include <vesk_pieces/file_access/file_url.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_pieces::dialogs::files {

// The process id used in staged file names.
std::uint32_t stage_tag();

// The name a save of `name` is staged under: "vesk-save-{tag}-{sanitized name}", with "{n}-"
// after the tag for the n-th retry, cut at a character boundary to 255 bytes.
std::string staged_name(std::string_view name, unsigned attempt);

// Writes `contents` to a new file of `folder` named as above, created exclusively, without
// following links and readable by this user only; an existing name moves on to the next retry.
// The staged path, or none when the file could not be made or written (nothing is left behind).
std::optional<std::filesystem::path> stage(const std::filesystem::path& folder,
                                           std::string_view name,
                                           std::span<const std::uint8_t> contents);

// Copies `from` over `to`: into a new temporary file beside `to`, synced, then renamed over it
// (an existing file keeps its permission bits). False, with `to` untouched and the temporary
// file removed, when any step fails.
bool fs_copy(const std::filesystem::path& from, const std::filesystem::path& to);
// The whole file.
file_access::IoResult<std::vector<std::uint8_t>> fs_read(const std::filesystem::path& path);
// Writes the whole file (created or truncated, a link at the path is not followed); whether it
// succeeded.
bool fs_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Removes the file; errors are ignored.
void fs_remove(const std::filesystem::path& path);

// The path as text, each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(const std::filesystem::path& path);

}  // namespace vesk_pieces::dialogs::files
