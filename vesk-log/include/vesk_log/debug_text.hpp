// The debug form of a text, as error values, records and log lines show it: in double quotes,
// with quotes, backslashes and control characters escaped so the result stays on one line.
#pragma once

#include <string>
#include <string_view>

namespace vesk_log {

// `"a\"b"`, `"\n"`, `"\0"`, and other control bytes as `\u{1b}`; every other byte is kept.
std::string debug_quoted(std::string_view text);

}  // namespace vesk_log
