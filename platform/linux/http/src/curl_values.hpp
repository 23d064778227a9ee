// Conversions between libcurl's and OpenSSL's values and the HTTP client's own: errors, response
// heads, cookies of the shared cookie store, TLS versions and transfer metrics. Pure functions,
// so that they can be tested without a network.
#pragma once

#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_part_http::platform {

// The host of a URL written in the plain form the client itself writes — scheme "http" or
// "https" in lowercase, no user part, a host of lowercase letters, digits, '-' and '.' (a
// name, or a dotted IPv4 address) or a bracketed IPv6 address, an optional decimal port, and
// printable ASCII after it —, brackets removed: the host libcurl connects to for that URL. Nothing
// for any other URL (numeric host forms libcurl rewrites, zone ids, user parts, spaces…), which
// is read by libcurl's own URL reader instead.
std::optional<std::string_view> plain_url_host(std::string_view url);

// The client's error for a libcurl result code, with libcurl's message for it (its error buffer,
// or the code's general text when the buffer is empty). TLS failures read "{message} ({code})".
HttpError map_error(int code, std::string_view message);

// Collects the header lines of one exchange as libcurl hands them over and yields each final
// response head (interim 1xx heads are skipped).
class HeadReader {
 public:
  // One line with its line end. Returns the head when `line` ends it.
  std::optional<client::Head> line(std::string_view line, std::string_view url) {
    if (!read(line)) return std::nullopt;
    return take(url);
  }
  // `line` without making a result for every line: true when `line` ended a final head, which
  // `take` then gives (once, before the next line).
  bool read(std::string_view line);
  client::Head take(std::string_view url);

 private:
  std::uint16_t status_ = 0;
  bool started_ = false;
  Headers headers_;
};

// A cookie from one line of libcurl's cookie list (the Netscape cookie-file form); none for a
// line that is not one.
std::optional<client::Cookie> cookie_of(std::string_view line);

// Whether a header name is `lower` (a name in lowercase ASCII) in any case, as equals_ignore_case
// tells; written out here so that the checks made on every request and answer are inlined.
inline bool is_name(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c != lower[i] && !(c >= 'A' && c <= 'Z' && static_cast<char>(c - 'A' + 'a') == lower[i])) {
      return false;
    }
  }
  return true;
}

// Whether two byte strings are equal; inlined (a comparison with a literal becomes a few
// compares), where std::string_view's own goes through an out-of-line compare.
inline bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || __builtin_memcmp(a.data(), b.data(), a.size()) == 0);
}

// Raises the upload mark to `count` when it is higher; only then is progress reported.
inline bool raise_mark(std::uint64_t& mark, std::uint64_t count) {
  if (count <= mark) return false;
  mark = count;
  return true;
}

// "TLS 1.2" for 0x0303 and so on; "0x" and four hexadecimal digits for anything else.
std::string tls_version_name(std::uint16_t version);

// The timings libcurl reports for a finished exchange, in microseconds from its start.
struct CurlTimes {
  std::int64_t name_lookup = 0;
  std::int64_t connect = 0;
  std::int64_t tls_connect = 0;
  std::int64_t start_transfer = 0;
  std::int64_t total = 0;
  // Connections made for this exchange (0 when it reused one).
  long new_connections = 0;
};
// The durations of the Metrics record from libcurl's timings.
void fill_durations(const CurlTimes& times, client::Metrics& metrics);

}  // namespace vesk_part_http::platform
