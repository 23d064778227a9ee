// The plain preferences of the application: text values under text keys, kept in the file of
// user defaults in the configuration folder so that they survive a relaunch. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_preferences {

// The text stored under the key, or nothing when there is none (or no configuration folder).
std::optional<std::string> get(std::string_view key);

// Stores the text under the key and writes the defaults out; true when the write-out succeeded
// (false when the configuration folder cannot be found or made, or the file cannot be written).
bool set(std::string_view key, std::string_view value);

// Removes the key and writes the defaults out; true when a value was stored under it before. A
// key without value leaves the defaults unchanged.
bool remove(std::string_view key);

// True when a value is stored under the key.
bool contains(std::string_view key);

}  // namespace vesk_part_preferences
