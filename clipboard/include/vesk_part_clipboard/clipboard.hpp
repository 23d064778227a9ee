// The plain text layer of the system clipboard (the general pasteboard). Every operation of
// this library holds one process-wide pasteboard lock for its whole duration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_clipboard {

// The pasteboard's string, or nothing when it holds none.
std::optional<std::string> get_text();

// True when the pasteboard holds a string.
bool has_text();

// Clears the pasteboard, then puts the text on it; true when the pasteboard accepted it.
bool set_text(std::string_view text);

}  // namespace vesk_part_clipboard
