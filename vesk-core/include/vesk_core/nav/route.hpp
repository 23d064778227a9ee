// Route strings: one line of text naming a place in the application's navigation, a path of
// "/"-separated segments and an optional "?" query of "&"-separated key=value pairs, each piece
// percent-coded on its own. Parsing never fails; encoding and parsing round-trip for non-empty
// segments.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_core::nav {

using Param = std::pair<std::string, std::string>;
using Params = std::vector<Param>;
// The query parameters of the last navigation, shared and never changed once made.
using SharedParams = std::shared_ptr<const Params>;

// A route in structured form.
struct Route {
  std::vector<std::string> segments;  // outermost first
  Params params;                      // in the order written

  bool operator==(const Route&) const = default;
};

// Reads a route: the text is split at its first "?", the path on every "/" and the query on every
// "&" (empty pieces dropped), each query piece at its first "=", every piece percent-decoded.
Route parse_route(std::string_view route);
// Writes segments joined by "/" and, when there are pairs, "?" and key=value pairs joined by "&",
// every piece percent-encoded.
std::string encode_route(std::span<const std::string> segments, std::span<const Param> params);
// Escapes "%", "&", "/", "=" and "?" as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);
// Turns each "%" with two hexadecimal digits into its byte (other "%" stay as they are) and
// replaces what is then not valid UTF-8 with U+FFFD. "+" stays "+".
std::string percent_decode(std::string_view text);

// The query parameters of the last `navigate` (the same shared list until the next one). A plain
// read of the thread's state: it subscribes no reactive computation. Main thread.
SharedParams route_params();
// The value of the first parameter whose key equals `key` exactly, or none.
std::optional<std::string> route_param(std::string_view key);

}  // namespace vesk_core::nav
