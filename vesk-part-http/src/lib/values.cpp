// Requests, responses, errors, validators and the small encoders they use.
#include <vesk_part_http/http_date.hpp>

#include <vesk_log/debug_text.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/validators.hpp>

#include "../text.hpp"

#include <openssl/sha.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>

namespace vesk_part_http {

// ---- shared vocabulary ----

WallTime wall_now() {
  // The system clock may tick finer than a microsecond; the cast cuts the rest off, so times made
  // here share the precision of the parsed HTTP dates.
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

namespace {
// The eight bytes of `w` with A–Z made lower case and every other byte kept. For a byte h below
// 0x80, h + 0x3F has its high bit set from 'A' up and h + 0x25 from '[' up; neither sum carries
// into the next byte.
std::uint64_t lower_eight(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Clearing the high bits first keeps the two sums below inside their own bytes: the largest case
  // is 0x7F + 0x3F = 0xBE.
  const std::uint64_t low_seven = w & ~kHighs;
  const std::uint64_t from_a = low_seven + kOnes * (0x80 - 'A');
  const std::uint64_t past_z = low_seven + kOnes * (0x80 - 'Z' - 1);
  // For 'K' (0x4B) the sums are 0x8A and 0x70, so the high bits differ and the byte is marked. For
  // '[' (0x5B) they are 0x9A and 0x80, so the marks cancel. Masking with ~w leaves out bytes from
  // 0x80 up, whose low seven bits could look like a capital.
  const std::uint64_t upper = (from_a ^ past_z) & ~w & kHighs;
  // A mark of 0x80 shifted by two is 0x20, the bit that separates the cases in ASCII: 0x4B becomes
  // 0x6B, 'k'.
  return w | (upper >> 2);
}
}  // namespace

// Compares eight bytes at a time and finishes the last zero to seven singly. The size check comes
// first because both loops index `b` by the length of `a`.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    // memcpy reads the eight bytes without needing aligned input. Byte order does not matter,
    // since lower_eight treats each byte alone and the two words are only tested for equality.
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    // Words that are already equal skip the folding, which is the cheap path for names written in
    // the same case.
    if (x != y && lower_eight(x) != lower_eight(y)) return false;
  }
  for (; i < a.size(); ++i) {
    if (text::lower(a[i]) != text::lower(b[i])) return false;
  }
  return true;
}

// Returns a copy of the first match in list order, so with duplicate names the later values are
// not seen here. A header with an empty value gives an empty string, which differs from nullopt.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignore_case(key, name)) return value;
  }
  return std::nullopt;
}

namespace text {

namespace {
// The length of the white-space character encoded at the start of `s`, or 0.
std::size_t space_at_front(std::string_view s) {
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = u(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && s.size() >= 2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;
  // Only three-byte encodings remain from here on, so this check lets the lines below read u(1)
  // and u(2) without going past the end.
  if (s.size() < 3) return 0;
  if (c == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && u(1) == 0x80 && (u(2) <= 0x8A || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF) &&
      u(2) >= 0x80)
    return 3;                                               // U+2000–200A, 2028, 2029, 202F
  if (c == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;  // U+3000
  return 0;
}
// The length of the white-space character encoded at the end of `s`, or 0.
std::size_t space_at_back(std::string_view s) {
  // Tries the last one, two and three bytes and accepts a suffix only if a white-space character
  // fills it exactly. For "a" followed by C2 A0, the suffix A0 alone is no match, while C2 A0
  // returns 2.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}
}  // namespace

// Returns a view into the caller's memory, so it must not outlive that text. Input made up wholly
// of white space shrinks to an empty view, where both helpers return 0 and the loops stop.
std::string_view trim(std::string_view s) {
  while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

std::string lossy_utf8(std::string_view bytes) {
  // Replaces each maximal invalid subsequence with U+FFFD, as decoders commonly do.
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t need = 0;
    // These bounds apply to the first continuation byte only; the later ones may be anything from
    // 0x80 to 0xBF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
      // encode a surrogate, which UTF-8 does not allow.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      // The same idea for four bytes: the lower bound after F0 excludes overlong forms, and the
      // upper bound after F4 excludes values above U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Reached for a stray continuation byte (80 to BF) and for C0, C1 and F5 to FF, which cannot
      // start a sequence. One byte is consumed for one replacement.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      const auto b = static_cast<std::uint8_t>(bytes[j]);
      const std::uint8_t min = got == 0 ? lo : 0x80;
      const std::uint8_t max = got == 0 ? hi : 0xBF;
      // The offending byte is not consumed, so it is read again as a possible start. In E2 82 41
      // the prefix E2 82 becomes one U+FFFD and the 'A' survives.
      if (b < min || b > max) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(bytes.data() + i, j - i);
    } else {
      out += "\xEF\xBF\xBD";
    }
    // `j` is at least i + 1, so the loop moves forward even when no continuation byte fitted.
    i = j;
  }
  return out;
}

// Valid input passes through lossy_utf8 unchanged, while a replacement makes the result differ.
// Text that already holds a properly encoded U+FFFD therefore still counts as valid. The check
// builds a full copy of the input.
bool valid_utf8(std::string_view bytes) {
  return lossy_utf8(bytes) == bytes;
}

}  // namespace text

// ---- errors ----

std::string_view to_string(NetworkRestriction restriction) {
  switch (restriction) {
    case NetworkRestriction::Expensive:
      return "Expensive";
    case NetworkRestriction::Constrained:
      return "Constrained";
    case NetworkRestriction::Cellular:
      return "Cellular";
  }
  // Reached only for a value outside the enumerators; it gives the function a result on that path
  // too.
  return "Expensive";
}

// Which field carries the detail depends on the kind: `text_` for BadUrl, Tls and Io, `number_`
// for Status and BodyTooLarge, and `restriction_` for NetworkRestricted. A new kind needs a case
// here and in debug(), since both otherwise fall through to an empty string.
std::string HttpError::message() const {
  switch (kind_) {
    case Kind::BadUrl:
      return fmt::format("bad url: {}", text_);
    case Kind::Timeout:
      return "request timed out";
    case Kind::Dns:
      return "host name resolution failed";
    case Kind::Connect:
      return "connection failed";
    case Kind::NetworkRestricted:
      return fmt::format("network restricted ({})", to_string(restriction_));
    case Kind::Tls:
      return fmt::format("TLS failure: {}", text_);
    case Kind::Io:
      return text_;
    case Kind::Cancelled:
      return "request cancelled";
    case Kind::Unsupported:
      return "not supported on this platform";
    case Kind::TooManyRedirects:
      return "too many redirects";
    case Kind::Status:
      return fmt::format("unexpected status {}", number_);
    case Kind::BodyTooLarge:
      return fmt::format("response exceeds {} bytes", number_);
  }
  return {};
}

namespace {
std::string debug_quoted(std::string_view text) {
  return vesk_log::debug_quoted(text);
}
}  // namespace

// Names the kind and quotes its text, unlike message(), which words the error as prose. An Io
// error shows its text bare in message() but wrapped as Io(...) here.
std::string HttpError::debug() const {
  switch (kind_) {
    case Kind::BadUrl:
      return "BadUrl(" + debug_quoted(text_) + ")";
    case Kind::Timeout:
      return "Timeout";
    case Kind::Dns:
      return "Dns";
    case Kind::Connect:
      return "Connect";
    case Kind::NetworkRestricted:
      return fmt::format("NetworkRestricted({})", to_string(restriction_));
    case Kind::Tls:
      return "Tls(" + debug_quoted(text_) + ")";
    case Kind::Io:
      return "Io(" + debug_quoted(text_) + ")";
    case Kind::Cancelled:
      return "Cancelled";
    case Kind::Unsupported:
      return "Unsupported";
    case Kind::TooManyRedirects:
      return "TooManyRedirects";
    case Kind::Status:
      return fmt::format("Status({})", number_);
    case Kind::BodyTooLarge:
      // Doubled braces are fmt's escape for literal ones, so a limit of 100 prints as BodyTooLarge
      // { limit: 100 }.
      return fmt::format("BodyTooLarge {{ limit: {} }}", number_);
  }
  return {};
}

// ---- methods ----

namespace {
// The order is tied to Method::Value: parse() casts an index of this table to a Value, and text()
// indexes the table by the stored value. Reordering one without the other would silently rename
// methods.
constexpr std::array<std::string_view, 15> kMethodTexts = {
    "GET",       "POST",  "PUT",  "DELETE", "PATCH", "HEAD",   "OPTIONS", "PROPFIND",
    "PROPPATCH", "MKCOL", "COPY", "MOVE",   "LOCK",  "UNLOCK", "REPORT"};
}

// Letter case is ignored, so "get" matches index 0 and text() then gives back "GET". Text outside
// the table, including the empty string, yields nullopt.
std::optional<Method> Method::parse(std::string_view text) {
  for (std::size_t i = 0; i < kMethodTexts.size(); ++i) {
    if (equals_ignore_case(kMethodTexts[i], text)) return Method(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view Method::text() const {
  return kMethodTexts[value_];
}

// ---- encoders ----

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three, four characters each: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters, padding included.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would wrap
  // for inputs of zero or one byte.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte left gives two characters and two pads: 'M' is 0x4D, the indices are 19 and 16, and
    // the result is "TQ==".
    std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left give three characters and one pad: "Ma" yields the indices 19, 22 and 4,
    // hence "TWE=".
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  // The joined text needs a name of its own because the span passed to base64_encode only points
  // into it.
  std::string joined = std::string(user) + ":" + std::string(password);
  return "Basic " + base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(joined.data()),
                                            joined.size()));
}

// ---- requests ----

Request Request::header(std::string name, std::string value) && {
  // Appends without looking for an existing header of that name, so repeated calls keep every
  // value in call order. As an rvalue-qualified method it moves the request along the chain, and
  // the object it was called on is left moved-from.
  headers_.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Request Request::basic_auth(std::string_view user, std::string_view password) && {
  headers_.emplace_back("Authorization", basic_authorization(user, password));
  return std::move(*this);
}

Request Request::bearer(std::string_view token) && {
  headers_.emplace_back("Authorization", fmt::format("Bearer {}", token));
  return std::move(*this);
}

Request Request::body(Bytes bytes) && {
  // The bytes move into a shared immutable buffer. body(), body_file(), body_stream() and form()
  // all assign the same member, so the last one called decides what is sent.
  body_ = std::make_shared<const Bytes>(std::move(bytes));
  return std::move(*this);
}

Request Request::body_file(std::filesystem::path path) && {
  body_ = client::FileBody{std::move(path)};
  return std::move(*this);
}

Request Request::body_stream(std::unique_ptr<client::Reader> reader,
                             std::optional<std::uint64_t> length) && {
  // Ownership of the reader passes to a SharedReader behind a shared pointer.
  body_ = client::StreamBody{length, std::make_shared<client::SharedReader>(std::move(reader))};
  return std::move(*this);
}

Request Request::form(client::Form form) && {
  body_ = std::move(form);
  return std::move(*this);
}

Request Request::upload_progress(UploadProgress progress) && {
  progress_ = std::make_shared<UploadProgress>(std::move(progress));
  return std::move(*this);
}

Request Request::priority(float value) && {
  // NaN needs its own branch because every comparison with it is false, so clamp would hand it
  // back unchanged. Other values are pulled into range: 1.7 becomes 1.0 and -2 becomes 0.0.
  priority_ = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  return std::move(*this);
}

// Rewrites the request as a revalidation. For methods other than GET and HEAD it changes nothing,
// not even conditional headers that were set by hand.
Request Request::conditional(const validators::CacheValidators& validators) && {
  if (method_ != Method::GET && method_ != Method::HEAD) return std::move(*this);
  // Earlier conditional headers go first, so calling this twice leaves no duplicates. They are
  // removed even when the new validators turn out to be absent or unusable.
  std::erase_if(headers_, [](const auto& pair) {
    return equals_ignore_case(pair.first, "if-none-match") ||
           equals_ignore_case(pair.first, "if-modified-since");
  });
  if (validators.etag) {
    // valid() runs again at this point because the stored strings may come from elsewhere; one it
    // refuses is left out instead of failing the request.
    if (auto tag = validators::valid(*validators.etag))
      headers_.emplace_back("If-None-Match", *tag);
  }
  if (validators.last_modified) {
    if (auto date = validators::valid(*validators.last_modified)) {
      headers_.emplace_back("If-Modified-Since", *date);
    }
  }
  return std::move(*this);
}

Request Request::protocols(std::vector<std::string> protocols) && {
  protocols_ = std::move(protocols);
  return std::move(*this);
}
Request Request::timeout(Duration timeout) && {
  timeout_ = timeout;
  return std::move(*this);
}
Request Request::deadline(Duration deadline) && {
  deadline_ = deadline;
  return std::move(*this);
}
Request Request::allow_expensive(bool allow) && {
  allow_expensive_ = allow;
  return std::move(*this);
}
Request Request::allow_constrained(bool allow) && {
  allow_constrained_ = allow;
  return std::move(*this);
}
Request Request::cache_policy(std::uint8_t code) && {
  cache_policy_ = code;
  return std::move(*this);
}
Request Request::hand_off(bool hand_off) && {
  hand_off_ = hand_off;
  return std::move(*this);
}

// ---- responses ----

std::optional<std::string> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

std::string Response::text() const {
  // Bytes that are not UTF-8 show up as U+FFFD, so the result may differ from `body`, which stays
  // as received.
  return text::lossy_utf8(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// ---- validators ----

namespace validators {

// Trims a validator and returns it if it can go into a header. The limit counts bytes after
// trimming, so 8192 pass and 8193 do not.
std::optional<std::string> valid(std::string_view raw) {
  std::string_view trimmed = text::trim(raw);
  if (trimmed.empty() || trimmed.size() > 8192) return std::nullopt;
  for (char c : trimmed) {
    auto b = static_cast<unsigned char>(c);
    // Refuses control characters, among them CR and LF, which would end the header line early, and
    // a tab inside the value. Bytes from 0x80 up are allowed, and the cast to unsigned keeps them
    // from comparing as negative.
    if (b < 32 || b == 127) return std::nullopt;
  }
  return std::string(trimmed);
}

bool CacheValidators::is_empty() const {
  // A validator that valid() refuses counts as missing, which matches what conditional() would
  // send.
  return !(etag && valid(*etag)) && !(last_modified && valid(*last_modified));
}

// Returns the validators to store after a response and leaves this object as it is. The status
// decides whether old values are merged, replaced or kept.
CacheValidators CacheValidators::updated(const Response& response) const {
  auto fresh = [&](std::string_view name) -> std::optional<std::string> {
    auto value = response.header(name);
    return value ? valid(*value) : std::nullopt;
  };
  if (response.status == 304) {
    auto tag = fresh("etag");
    auto date = fresh("last-modified");
    // A 304 confirms the stored copy, so each old value stays unless the response brings a usable
    // new one.
    return {tag ? tag : etag, date ? date : last_modified};
  }
  if (response.status >= 200 && response.status <= 299) {
    // A 2xx brings new content, so old validators must not survive it: a 200 without an ETag
    // clears the stored tag.
    return {fresh("etag"), fresh("last-modified")};
  }
  // Any other status, such as 500 or 302, says nothing about the stored copy, so its validators
  // stay.
  return *this;
}

}  // namespace validators

// ---- HTTP dates ----

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Accepts plain decimal digits only, with no sign or space. There is no overflow check; the
// callers in this file pass at most four characters, so the value stays within 9999.
std::optional<int> digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<int> month_of(std::string_view s) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == s) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// "08:49:37" into seconds of the day.
std::optional<int> time_of(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  auto h = digits(s.substr(0, 2));
  auto m = digits(s.substr(3, 2));
  auto sec = digits(s.substr(6, 2));
  // The two-digit fields cannot be negative, so upper limits suffice. A leap second written as 60
  // is refused.
  if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 59) return std::nullopt;
  // For "08:49:37" this is 8 * 3600 + 49 * 60 + 37 = 31777.
  return *h * 3600 + *m * 60 + *sec;
}

std::optional<WallTime> make_time(int year, int month, int day, int seconds) {
  if (year < 1970 || year > 9999) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                  std::chrono::day(day)};
  // Rejects days the month lacks, such as 31 Feb, 29 Feb outside leap years, or day 0.
  if (!ymd.ok()) return std::nullopt;
  auto days = std::chrono::sys_days(ymd);
  return std::chrono::time_point_cast<std::chrono::microseconds>(days) +
         std::chrono::seconds(seconds);
}

bool one_of(std::string_view s, const auto& names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

}  // namespace

// Tells the three HTTP date forms apart by length and punctuation. Once a form matches, a bad
// field ends the parse with nullopt instead of trying the next. The weekday must be a real name
// but is not compared with the date.
std::optional<WallTime> parse_http_date(std::string_view s) {
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  if (s.size() == 29 && s[3] == ',' && s[4] == ' ' && s[7] == ' ' && s[11] == ' ' && s[16] == ' ' &&
      s.substr(25) == " GMT") {
    if (!one_of(s.substr(0, 3), kDays)) return std::nullopt;
    auto day = digits(s.substr(5, 2));
    auto month = month_of(s.substr(8, 3));
    auto year = digits(s.substr(12, 4));
    auto time = time_of(s.substr(17, 8));
    if (!day || !month || !year || !time) return std::nullopt;
    return make_time(*year, *month, *day, *time);
  }
  // asctime: "Sun Nov  6 08:49:37 1994".
  if (s.size() == 24 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[19] == ' ') {
    if (!one_of(s.substr(0, 3), kDays)) return std::nullopt;
    auto month = month_of(s.substr(4, 3));
    std::string_view day_text = s.substr(8, 2);
    // asctime pads a single-digit day with a space, which digits() would refuse: " 6" becomes "6".
    if (day_text[0] == ' ') day_text.remove_prefix(1);
    auto day = digits(day_text);
    auto time = time_of(s.substr(11, 8));
    auto year = digits(s.substr(20, 4));
    if (!day || !month || !year || !time) return std::nullopt;
    return make_time(*year, *month, *day, *time);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
  std::size_t comma = s.find(',');
  if (comma != std::string_view::npos && one_of(s.substr(0, comma), kLongDays)) {
    // The slice starts at the comma, so the offsets below hold for every weekday length, from
    // "Monday" to "Wednesday".
    std::string_view rest = s.substr(comma);
    if (rest.size() != 24 || rest[1] != ' ' || rest[4] != '-' || rest[8] != '-' ||
        rest[11] != ' ' || rest.substr(20) != " GMT")
      return std::nullopt;
    auto day = digits(rest.substr(2, 2));
    auto month = month_of(rest.substr(5, 3));
    auto year = digits(rest.substr(9, 2));
    auto time = time_of(rest.substr(12, 8));
    if (!day || !month || !year || !time) return std::nullopt;
    // Two-digit years map to 1970 through 2069: 94 becomes 1994, 70 becomes 1970 and 69 becomes
    // 2069.
    int full_year = *year < 70 ? 2000 + *year : 1900 + *year;
    return make_time(full_year, *month, *day, *time);
  }
  return std::nullopt;
}

std::string format_http_date(WallTime time) {
  const std::time_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  // tm_wday counts from Sunday, so this table starts there, while kDays starts on Monday. Fixed
  // English names keep the output independent of the process locale.
  static constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonthNames = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 784111777 seconds after the epoch gives "Sun, 06 Nov 1994 08:49:37 GMT", a form
  // parse_http_date reads back.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDayNames[parts.tm_wday % 7],
                     parts.tm_mday, kMonthNames[parts.tm_mon % 12], parts.tm_year + 1900,
                     parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace vesk_part_http
