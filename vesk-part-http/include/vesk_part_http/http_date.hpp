// HTTP dates in the three forms servers send: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994".
#pragma once

#include <vesk_part_http/types.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_http {

// The instant the text names; none when it is none of the three forms, names an impossible
// date or time, or a year before 1970 or after 9999.
std::optional<WallTime> parse_http_date(std::string_view text);
// The instant in IMF-fixdate form, "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format_http_date(WallTime time);

}  // namespace vesk_part_http
