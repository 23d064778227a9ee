// Reading the process environment the way the framework's switches need it: as text (valid
// UTF-8 only) or as the raw bytes the operating system holds (paths).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_process {

// The variable's value when it is set and valid UTF-8, else nothing. Reads the environment
// afresh on every call.
std::optional<std::string> env_text(std::string_view name);

// The variable's value as bytes when it is set (it need not be valid UTF-8), else nothing.
std::optional<std::string> env_bytes(std::string_view name);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace vesk_process
