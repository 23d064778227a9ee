// Checking and repairing UTF-8, shared by every library that takes bytes from outside (sockets,
// files, servers, databases, links) and must refuse or repair what is not text.
#pragma once

#include <string>
#include <string_view>

namespace vesk_log {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no truncated sequence, no
// overlong form, no surrogate half and nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` made well-formed: each ill-formed sequence (the longest prefix that could have begun a
// character, at least one byte) becomes one U+FFFD; well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view text);

}  // namespace vesk_log
