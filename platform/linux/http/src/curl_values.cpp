// Conversions from libcurl's values to the HTTP client's.
#include "curl_values.hpp"

#include <curl/curl.h>

#include <fmt/core.h>

#include <arpa/inet.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <tuple>

namespace vesk_part_http::platform {
namespace {

// Blanks off the start; blanks and line ends off the end. Every byte above the space is kept at
// the first look (most are), before the four that go are looked for.
[[gnu::always_inline]] inline std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto c = static_cast<unsigned char>(text[start]);
    if (c > ' ' || (c != ' ' && c != '\t')) break;
    ++start;
  }
  return text.substr(start);
}

[[gnu::always_inline]] inline std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c > ' ' || (c != ' ' && c != '\t' && c != '\r' && c != '\n')) break;
    --end;
  }
  return text.substr(0, end);
}

[[gnu::always_inline]] inline std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

// Decimal digits only (as std::from_chars reads them, whole); none for anything else or a value
// past 64 bits. Written out: a status code and a length are read for every answer.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<Duration> span(std::int64_t from, std::int64_t to) {
  if (to <= 0) return std::nullopt;
  return std::chrono::microseconds(to > from ? to - from : 0);
}

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#';
}

bool plain_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A name libcurl could read as a number (its IPv4 forms take decimal, octal and hexadecimal
// parts): only letters of hexadecimal numbers, 'x', digits and dots, and at least one digit.
bool maybe_numeric_host(std::string_view host) {
  bool digit = false;
  for (const char c : host) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (!((c >= 'a' && c <= 'f') || c == 'x' || c == '.')) {
      return false;
    }
  }
  return digit;
}

// True when every byte is a printable ASCII character other than a backslash (what libcurl
// keeps as it is in a path, query or fragment); eight bytes at a time, the rest one by one.
bool plain_path_bytes(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: as signed bytes, 0x21 to 0x7f are the ones above 0x20 (0x80 and more are
  // negative); of those, 0x7f and the backslash are not plain.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7f);
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i excluded =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, del), _mm_cmpeq_epi8(bytes, backslash));
    const __m128i plain = _mm_andnot_si128(excluded, _mm_cmpgt_epi8(bytes, space));
    if (_mm_movemask_epi8(plain) != 0xffff) return false;
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A byte of 0x80 or more, one below 0x21, one of 0x7f (0x7f + 1 sets the high bit), or a
    // backslash (zero after the exclusive or): any of them sends the word to the byte check.
    const std::uint64_t backslash = word ^ (kOnes * 0x5c);
    const std::uint64_t flagged = word | ((word - kOnes * 0x21) & ~word) | (word + kOnes) |
                                  ((backslash - kOnes) & ~backslash);
    if (flagged & kHighs) break;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
  }
  return true;
}

std::optional<std::string_view> read_authority_host(std::string_view authority);

}  // namespace

std::optional<std::string_view> plain_url_host(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  // The authority last read to a host on this thread, with where the host lies in it: a client
  // sends its requests to one server, whose authority need not be read again each time.
  thread_local std::string known_authority;
  thread_local std::size_t known_host_start = 0;
  thread_local std::size_t known_host_length = 0;
  // The authority ends at the first '/', '?' or '#'. The known one has none of them: when the
  // URL goes on with it and one of them (or ends), that is where its authority ends.
  const std::size_t known_size = known_authority.size();
  std::size_t authority_end = 0;
  const bool known = known_size > 0 && rest.size() >= known_size &&
                     same_bytes(rest.substr(0, known_size), known_authority) &&
                     (rest.size() == known_size || ends_authority(rest[known_size]));
  if (known) {
    authority_end = known_size;
  } else {
    while (authority_end < rest.size() && !ends_authority(rest[authority_end])) ++authority_end;
  }
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view after = rest.substr(authority_end);
  if (!plain_path_bytes(after)) return std::nullopt;
  if (known) return authority.substr(known_host_start, known_host_length);
  const auto host_of = read_authority_host(authority);
  if (host_of) {
    known_authority.assign(authority);
    known_host_start = static_cast<std::size_t>(host_of->data() - authority.data());
    known_host_length = host_of->size();
  }
  return host_of;
}

namespace {

// The host of a URL's authority in the plain form, brackets removed; none for any other form.
std::optional<std::string_view> read_authority_host(std::string_view authority) {
  std::string_view host;
  std::string_view port_part;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    port_part = authority.substr(close + 1);
    if (host.empty() || host.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    for (const char c : host) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      if (!hex && c != ':' && c != '.') return std::nullopt;
    }
    char text[INET6_ADDRSTRLEN] = {};
    host.copy(text, host.size());
    in6_addr address;
    if (inet_pton(AF_INET6, text, &address) != 1) return std::nullopt;
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    port_part = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.front() == '-' || host.find("..") != std::string_view::npos) {
      return std::nullopt;
    }
    for (const char c : host) {
      if (!plain_name_byte(c)) return std::nullopt;
    }
    if (maybe_numeric_host(host)) {
      // Only the plain dotted form of an IPv4 address, which libcurl keeps as it is.
      if (host.size() >= INET_ADDRSTRLEN) return std::nullopt;
      char text[INET_ADDRSTRLEN] = {};
      host.copy(text, host.size());
      in_addr address;
      if (inet_pton(AF_INET, text, &address) != 1) return std::nullopt;
    }
  }
  if (!port_part.empty()) {
    // ":" and one to five digits, at most 65535.
    const std::string_view digits = port_part.substr(1);
    if (port_part.front() != ':' || digits.empty() || digits.size() > 5) return std::nullopt;
    const auto port = decimal(digits);
    if (!port || *port > 65535) return std::nullopt;
  }
  return host;
}

}  // namespace

HttpError map_error(int code, std::string_view message) {
  std::string text(message.empty() ? curl_easy_strerror(static_cast<CURLcode>(code)) : message);
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpError::cancelled();
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpError::bad_url(std::move(text));
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::timeout();
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpError::dns();
    case CURLE_COULDNT_CONNECT:
      return HttpError::connect();
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError::too_many_redirects();
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpError::tls(fmt::format("{} ({})", text, code));
    default:
      return HttpError::io(std::move(text));
  }
}

bool HeadReader::read(std::string_view line) {
  const std::string_view content = trim(line);
  if (!started_) {
    if (content.empty()) return false;
    // The status line: "HTTP/1.1 200 OK" or "HTTP/2 200".
    started_ = true;
    headers_.clear();
    // The list goes out with each head: room for a usual answer's fields up front spares the
    // list's regrowth on every answer.
    headers_.reserve(12);
    status_ = 0;
    const std::size_t space = content.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = content.substr(space + 1);
      code = code.substr(0, code.find(' '));
      status_ =
          static_cast<std::uint16_t>(std::min<std::uint64_t>(decimal(code).value_or(0), 65535));
    }
    return false;
  }
  if (content.empty()) {
    started_ = false;
    return !(status_ >= 100 && status_ < 200);
  }
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // A folded continuation of the previous value.
    headers_.back().second += ' ';
    headers_.back().second += content;
    return false;
  }
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return false;
  // The line is trimmed already: the name can only have blanks before the colon, the value only
  // after it. Both are made in the list's own entry, not moved into it.
  headers_.emplace_back(std::piecewise_construct,
                        std::forward_as_tuple(trim_end(content.substr(0, colon))),
                        std::forward_as_tuple(trim_start(content.substr(colon + 1))));
  return false;
}

client::Head HeadReader::take(std::string_view url) {
  client::Head head;
  head.status = status_;
  head.url.assign(url);
  head.headers = std::move(headers_);
  headers_.clear();
  // One look at the fields for the content coding and the first Content-Length.
  bool encoded = false;
  const std::string* length = nullptr;
  for (const auto& [name, value] : head.headers) {
    if (is_name(name, "content-encoding")) {
      if (!is_name(value, "identity")) encoded = true;
    } else if (!length && is_name(name, "content-length")) {
      length = &value;
    }
  }
  if (!encoded && length) head.expected_length = decimal(trim(*length));
  return head;
}

std::optional<client::Cookie> cookie_of(std::string_view line) {
  bool http_only = false;
  if (line.starts_with("#HttpOnly_")) {
    http_only = true;
    line.remove_prefix(10);
  } else if (line.starts_with('#')) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
  while (fields.size() < 6) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  client::Cookie cookie;
  std::string_view domain = fields[0];
  while (domain.starts_with('.')) domain.remove_prefix(1);
  cookie.domain = std::string(domain);
  for (char& c : cookie.domain) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  cookie.host_only = fields[1] != "TRUE";
  cookie.path = std::string(fields[2]);
  cookie.secure = fields[3] == "TRUE";
  if (auto seconds = decimal(fields[4]); seconds && *seconds > 0) {
    const std::uint64_t limit = 253402300799ULL;  // the end of year 9999
    cookie.expires = WallTime(std::chrono::seconds(std::min(*seconds, limit)));
  }
  cookie.name = std::string(fields[5]);
  cookie.value = std::string(fields[6]);
  cookie.http_only = http_only;
  return cookie;
}

std::string tls_version_name(std::uint16_t version) {
  switch (version) {
    case 0x0301:
      return "TLS 1.0";
    case 0x0302:
      return "TLS 1.1";
    case 0x0303:
      return "TLS 1.2";
    case 0x0304:
      return "TLS 1.3";
    default:
      return fmt::format("0x{:04x}", version);
  }
}

void fill_durations(const CurlTimes& times, client::Metrics& metrics) {
  if (times.new_connections > 0) {
    metrics.dns_duration = span(0, times.name_lookup);
    metrics.connect_duration = span(times.name_lookup, times.connect);
    if (times.tls_connect > 0) metrics.tls_duration = span(times.connect, times.tls_connect);
  }
  metrics.first_byte_duration = span(0, times.start_transfer);
  metrics.total_duration = span(0, times.total);
}

}  // namespace vesk_part_http::platform
