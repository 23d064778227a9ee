// Folders in the shared temporary folder that only this user can read or write, and files in
// them that are created without ever replacing one that exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk_spec::detail {

// The system temporary folder / "{prefix}-{effective uid}", created with mode 0700 when missing.
// None when it cannot be created, or when what is there is not a folder of its own (a symbolic
// link, another owner, or group or other permission bits set).
std::optional<std::filesystem::path> private_user_dir(std::string_view prefix);

// True when `folder` is a real folder (not a link) owned by this user with no group or other
// permission bits.
bool is_private_dir(const std::filesystem::path& folder);

// Writes `contents` to `target` only if nothing exists there: the bytes go to a fresh file in the
// same folder first, which is then linked to the final name in one step. True when the file now
// holds these contents or another writer got there first with a regular file; false on errors.
bool write_new_file(const std::filesystem::path& target, std::string_view contents);

}  // namespace vesk_spec::detail
