// The platform transport's response cache: HTTP's caching rules for a shared cache, a memory
// tier and one file per response in the cache folder, both dropping their least recently used
// responses to stay within their capacities (on disk, the file's modification time is its last
// use).
#include "response_cache.hpp"

#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_process/storage.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vesk_part_http::platform {
namespace {

namespace fs = std::filesystem;

// Decides, from request and response headers, whether a response may be kept, how long it stays
// fresh and when a kept one must be checked with the server, and keeps such responses in two
// tiers. A lookup strips the URL's fragment, tries memory, then the URL's file, and copies a file
// hit into memory; a stored response replaces both copies, so a URL has one variant at a time. The
// rules are plain functions over headers and times, while the cache object holds the shared state.
// disk_mutex_ covers changes to the files and their running total, mutex_ the memory tier and the
// capacities; code needing both takes disk_mutex_ first.
constexpr std::string_view kMagic = "vesk-http-cache 1\n";
// The folder scan picks files by this extension, so a half-written file, which ends in ".partial"
// instead, is neither counted nor trimmed.
constexpr std::string_view kSuffix = ".entry";
// What a stored response costs in memory beyond its body: its headers and bookkeeping.
constexpr std::uint64_t kEntryOverhead = 512;
// The longest heuristic freshness: a day.
constexpr auto kHeuristicLimit = std::chrono::hours(24);

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Changes A to Z alone and ignores the locale, so header and directive names compare the same on
// every system.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Delta-seconds: digits only; a value past 2^31 counts as 2^31 (as the rules ask).
std::optional<std::int64_t> delta_seconds(std::string_view text) {
  // An empty value or any other character, a sign included, gives none; each caller decides what
  // that means. The clamp runs at each digit, so value * 10 stays far below the 64-bit limit
  // however long the text is.
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 31);
  }
  return value;
}

// Every value of the headers of that name, cut at commas outside quoted strings, trimmed.
std::vector<std::string> list_items(const Headers& headers, std::string_view name) {
  // For example, the value a, "b,c",,d gives three items: a, "b,c" with its quotes kept, and d.
  // The empty item is dropped.
  std::vector<std::string> items;
  for (const auto& [header, value] : headers) {
    if (!equals_ignore_case(header, name)) continue;
    std::string current;
    // Starts afresh for each header line, so a quote left open in one line cannot swallow the
    // commas of the next.
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"') quoted = !quoted;
      // Inside quotes a backslash takes the next character with it, so an escaped quote does not
      // end the quoted string. Both characters are kept as they came.
      if (c == '\\' && quoted && i + 1 < value.size()) {
        current += c;
        current += value[++i];
        continue;
      }
      if (c == ',' && !quoted) {
        if (!trim_blanks(current).empty()) items.emplace_back(trim_blanks(current));
        current.clear();
        continue;
      }
      current += c;
    }
    if (!trim_blanks(current).empty()) items.emplace_back(trim_blanks(current));
  }
  return items;
}

// The statuses that may be stored and given a guessed lifetime without any explicit expiry. Both
// storable and freshness_lifetime ask here, so a change to the list moves both. 206 is listed, yet
// storable refuses it earlier.
bool heuristically_cacheable(std::uint16_t status) {
  switch (status) {
    case 200:
    case 203:
    case 204:
    case 206:
    case 300:
    case 301:
    case 308:
    case 404:
    case 405:
    case 410:
    case 414:
    case 501:
      return true;
    default:
      return false;
  }
}

// Headers that describe one connection or the body's transfer rather than the response, and
// cookies (which one client's answer must not hand to another).
bool kept_header(std::string_view name) {
  for (const std::string_view dropped :
       {"connection", "keep-alive", "proxy-connection", "te", "trailer", "transfer-encoding",
        "upgrade", "set-cookie", "set-cookie2"}) {
    if (equals_ignore_case(name, dropped)) return false;
  }
  return true;
}

// Headers of a 304 that do not replace the stored ones: they describe the body or the
// connection.
bool refreshing_header(std::string_view name) {
  // Builds on kept_header, so a 304 cannot bring a cookie or a connection header into a stored
  // response.
  if (!kept_header(name)) return false;
  for (const std::string_view body :
       {"content-length", "content-encoding", "content-range", "content-type"}) {
    if (equals_ignore_case(name, body)) return false;
  }
  return true;
}

// None both for a missing header and for a date that does not parse; callers that must tell the
// two apart, as for Expires, look the header up themselves.
std::optional<WallTime> header_date(const Headers& headers, std::string_view name) {
  const auto value = find_header(headers, name);
  if (!value) return std::nullopt;
  return parse_http_date(trim_blanks(*value));
}

// The request's value of one varied header: all its values joined by ", "; none without any.
std::optional<std::string> varied_value(const Headers& request_headers, std::string_view name) {
  // A header sent empty gives an empty string, a header not sent gives none. The two compare as
  // different, and the file format keeps them apart too.
  std::optional<std::string> joined;
  for (const auto& [header, value] : request_headers) {
    if (!equals_ignore_case(header, name)) continue;
    if (joined) {
      *joined += ", ";
      *joined += trim_blanks(value);
    } else {
      joined = std::string(trim_blanks(value));
    }
  }
  return joined;
}

// Each name the stored response varies on must have the same value in this request as in the one
// that fetched it. Without varied names it matches any request.
bool vary_matches(const StoredResponse& stored, const Headers& request_headers) {
  return std::all_of(stored.varied.begin(), stored.varied.end(), [&](const auto& varied) {
    return varied_value(request_headers, varied.first) == varied.second;
  });
}

// Without a '#', find gives npos and substr keeps the whole URL. Stores, lookups and invalidations
// all go through here, so page#a and page#b share one entry.
std::string strip_fragment(std::string_view url) {
  return std::string(url.substr(0, url.find('#')));
}

// An estimate, with 16 bytes added per header for its bookkeeping. The result is saved beside the
// entry, so what is later subtracted from the memory total is exactly what was added.
std::uint64_t memory_size(const StoredResponse& response) {
  std::uint64_t size = kEntryOverhead + response.url.size();
  for (const auto& [name, value] : response.headers) size += name.size() + value.size() + 16;
  if (response.body) size += response.body->size();
  return size;
}

// ---- the file of one stored response ----

void put_number(std::string& out, std::int64_t value) {
  out += std::to_string(value);
  out += '\n';
}

// Writes length, colon, bytes and newline: "abc" becomes 3:abc and a newline. Because the length
// comes first, the text may itself hold colons or newlines.
void put_text(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
  out += '\n';
}

// The raw tick count. parse_stored reads it back as microseconds, so WallTime has to tick in
// microseconds for the times to survive the round trip.
std::int64_t micros(WallTime time) {
  return time.time_since_epoch().count();
}

// The order of fields here is the file format: parse_stored reads them in the same order, so a
// change to one needs the same change in the other and a new kMagic, which makes older files
// unreadable rather than misread.
std::string serialise(const StoredResponse& response) {
  std::string out(kMagic);
  put_text(out, response.url);
  put_number(out, response.status);
  put_number(out, micros(response.request_time));
  put_number(out, micros(response.response_time));
  put_number(out, static_cast<std::int64_t>(response.varied.size()));
  for (const auto& [name, value] : response.varied) {
    put_text(out, name);
    // The flag tells a header the request lacked (0) from one it sent empty (1); the text after it
    // is empty in both cases.
    put_number(out, value ? 1 : 0);
    put_text(out, value.value_or(""));
  }
  put_number(out, static_cast<std::int64_t>(response.headers.size()));
  for (const auto& [name, value] : response.headers) {
    put_text(out, name);
    put_text(out, value);
  }
  const std::size_t body = response.body ? response.body->size() : 0;
  put_number(out, static_cast<std::int64_t>(body));
  // The body comes last and raw, with no newline after it, so the reader can check its length
  // against all that is left.
  if (body > 0) out.append(reinterpret_cast<const char*>(response.body->data()), body);
  return out;
}

// Reads the file's fields in order; any flaw makes the whole file unreadable.
class FileReader {
 public:
  // Holds a view, so the text must outlive the reader. Each successful read moves the view past
  // one field; a failed read leaves it where it was.
  explicit FileReader(std::string_view text) : text_(text) {}
  std::optional<std::int64_t> number() {
    const std::size_t end = text_.find('\n');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    std::int64_t value = 0;
    auto [at, error] = std::from_chars(text_.data(), text_.data() + end, value);
    // The digits must reach right up to the newline, so "12x" is refused rather than read as 12.
    if (error != std::errc() || at != text_.data() + end) return std::nullopt;
    text_.remove_prefix(end + 1);
    return value;
  }
  std::optional<std::string> text() {
    const std::size_t colon = text_.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::size_t length = 0;
    auto [at, error] = std::from_chars(text_.data(), text_.data() + colon, length);
    if (error != std::errc() || at != text_.data() + colon) return std::nullopt;
    if (text_.size() < colon + 1 + length + 1 || text_[colon + 1 + length] != '\n') {
      return std::nullopt;
    }
    std::string out(text_.substr(colon + 1, length));
    text_.remove_prefix(colon + 1 + length + 1);
    return out;
  }
  std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

std::optional<StoredResponse> parse_stored(std::string_view text) {
  if (!text.starts_with(kMagic)) return std::nullopt;
  FileReader in(text.substr(kMagic.size()));
  StoredResponse out;
  // All five are read before any is checked. After a failed read the later ones may hold nonsense,
  // but the check below then throws all of them away.
  auto url = in.text();
  auto status = in.number();
  auto asked = in.number();
  auto received = in.number();
  auto varied = in.number();
  if (!url || !status || *status < 0 || *status > 65535 || !asked || !received || !varied ||
      *varied < 0) {
    return std::nullopt;
  }
  out.url = std::move(*url);
  out.status = static_cast<std::uint16_t>(*status);
  out.request_time = WallTime(std::chrono::microseconds(*asked));
  out.response_time = WallTime(std::chrono::microseconds(*received));
  // The count comes from the file and nothing is reserved from it, so a count that is too large
  // ends at the first field that cannot be read.
  for (std::int64_t i = 0; i < *varied; ++i) {
    auto name = in.text();
    auto present = in.number();
    auto value = in.text();
    if (!name || !present || !value) return std::nullopt;
    out.varied.emplace_back(
        std::move(*name), *present ? std::optional<std::string>(std::move(*value)) : std::nullopt);
  }
  auto headers = in.number();
  if (!headers || *headers < 0) return std::nullopt;
  for (std::int64_t i = 0; i < *headers; ++i) {
    auto name = in.text();
    auto value = in.text();
    if (!name || !value) return std::nullopt;
    out.headers.emplace_back(std::move(*name), std::move(*value));
  }
  auto body = in.number();
  // The body must fill the rest exactly: a file cut short or with bytes added at its end is
  // refused.
  if (!body || *body < 0 || static_cast<std::uint64_t>(*body) != in.rest().size()) {
    return std::nullopt;
  }
  out.body = std::make_shared<const Bytes>(in.rest().begin(), in.rest().end());
  return out;
}

std::optional<std::string> read_whole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat info {};
  // The size is only a hint for reserving; the loop below reads to the end of the file whatever
  // fstat said.
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool write_whole(const fs::path& path, std::string_view text) {
  // O_NOFOLLOW makes the open fail if the path itself is a symbolic link, and 0600 lets only the
  // owner read the stored responses.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  while (!text.empty()) {
    // write may take only part of the text, so the loop drops what was written and goes on with
    // the rest.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  return ::close(fd) == 0;
}

struct DiskEntry {
  fs::path path;
  std::uint64_t size = 0;
  struct timespec used {};
};

// A folder that cannot be opened gives an empty list, and an error midway ends the scan with what
// was found so far. Files that vanish between the listing and stat are skipped.
std::vector<DiskEntry> scan_folder(const fs::path& folder) {
  std::vector<DiskEntry> out;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != kSuffix) continue;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    out.push_back(DiskEntry{path, static_cast<std::uint64_t>(info.st_size), info.st_mtim});
  }
  return out;
}

// A static inside a function is made at its first use, so the shared cache does not depend on the
// order in which other files' statics are set up.
ResponseCache*& shared_slot() {
  static ResponseCache* cache = nullptr;
  return cache;
}

std::mutex& shared_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// ---- rules ----

CacheDirectives CacheDirectives::of(const Headers& headers) {
  // Flags add up over all items, while for a repeated directive with a number the last one wins.
  // Unknown directives are ignored.
  CacheDirectives out;
  bool any = false;
  for (const std::string& item : list_items(headers, "cache-control")) {
    any = true;
    const std::size_t equals = item.find('=');
    // Without '=', equals is npos and the whole item is the name. For max-age="60" the name is
    // max-age, and the quotes come off below, giving 60.
    const std::string name = lower_ascii(trim_blanks(std::string_view(item).substr(0, equals)));
    std::string value;
    if (equals != std::string::npos) {
      value = std::string(trim_blanks(std::string_view(item).substr(equals + 1)));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
    }
    const bool has_value = equals != std::string::npos;
    if (name == "no-store") {
      out.no_store = true;
    } else if (name == "no-cache") {
      // With field names it still means: ask the server before using the response.
      out.no_cache = true;
    } else if (name == "private") {
      out.is_private = true;
    } else if (name == "public") {
      out.is_public = true;
    } else if (name == "must-revalidate") {
      out.must_revalidate = true;
    } else if (name == "proxy-revalidate") {
      out.proxy_revalidate = true;
    } else if (name == "max-age") {
      // A value that does not read makes the response stale rather than fresh.
      out.max_age = delta_seconds(value).value_or(0);
    } else if (name == "s-maxage") {
      out.s_maxage = delta_seconds(value).value_or(0);
    } else if (name == "min-fresh") {
      // Unlike max-age, a value that does not read leaves min-fresh unset, so the request then
      // asks for nothing extra. max-stale with such a value likewise grants nothing.
      out.min_fresh = delta_seconds(value);
    } else if (name == "max-stale") {
      if (!has_value) {
        out.max_stale_any = true;
      } else {
        out.max_stale = delta_seconds(value);
      }
    }
  }
  if (!any) {
    for (const std::string& item : list_items(headers, "pragma")) {
      if (equals_ignore_case(item, "no-cache")) out.no_cache = true;
    }
  }
  return out;
}

// An ETag or a Last-Modified lets the server answer 304; without either, a stale response cannot
// be checked and has to be fetched again.
bool StoredResponse::has_validator() const {
  return find_header(headers, "etag").has_value() ||
         find_header(headers, "last-modified").has_value();
}

bool storable(std::string_view method, const Headers& request_headers, std::uint16_t status,
              const Headers& response_headers) {
  // The method is compared exactly, so "get" is refused too.
  if (method != "GET") return false;
  // 206 holds only part of a body and 304 none, so neither can stand as a complete stored
  // response.
  if (status < 200 || status == 206 || status == 304) return false;
  const CacheDirectives request = CacheDirectives::of(request_headers);
  const CacheDirectives response = CacheDirectives::of(response_headers);
  if (request.no_store || response.no_store || response.is_private) return false;
  for (const std::string& varied : list_items(response_headers, "vary")) {
    // "*" says the response depends on more than the request's headers, so no later request could
    // be matched to it.
    if (varied == "*") return false;
  }
  // An answer to a request with credentials may be for that client alone, so a shared cache keeps
  // it only when the server says so with one of these directives.
  if (find_header(request_headers, "authorization") &&
      !(response.is_public || response.s_maxage || response.must_revalidate)) {
    return false;
  }
  const bool explicit_expiry =
      response.max_age || response.s_maxage || find_header(response_headers, "expires");
  return explicit_expiry || response.is_public || heuristically_cacheable(status);
}

// The first source present decides: s-maxage, max-age, Expires, then a guess from Last-Modified.
// With s-maxage=60 and max-age=600 the lifetime is 60 seconds.
Duration freshness_lifetime(std::uint16_t status, const Headers& headers, WallTime response_time) {
  const CacheDirectives directives = CacheDirectives::of(headers);
  if (directives.s_maxage) return std::chrono::seconds(*directives.s_maxage);
  if (directives.max_age) return std::chrono::seconds(*directives.max_age);
  // Expires is measured from the server's own Date, so a difference between the two clocks does
  // not change the lifetime.
  const WallTime date = header_date(headers, "date").value_or(response_time);
  if (const auto expires = find_header(headers, "expires")) {
    // An Expires that does not read (such as "0") means already expired.
    const auto when = parse_http_date(trim_blanks(*expires));
    if (!when || *when <= date) return Duration::zero();
    return std::chrono::duration_cast<Duration>(*when - date);
  }
  if (!heuristically_cacheable(status) && !directives.is_public) return Duration::zero();
  const auto modified = header_date(headers, "last-modified");
  if (!modified || *modified >= date) return Duration::zero();
  // modified lies before date, so the difference is negative and dividing by -10 gives a positive
  // tenth. Last changed 10 hours before Date gives 1 hour; 30 days would give 3 days and is cut to
  // 24 hours.
  const Duration tenth = std::chrono::duration_cast<Duration>(*modified - date) / -10;
  return std::min<Duration>(tenth, kHeuristicLimit);
}

Duration current_age(const Headers& headers, WallTime request_time, WallTime response_time,
                     WallTime now) {
  const WallTime date = header_date(headers, "date").value_or(response_time);
  Duration age_value{};
  if (const auto age = find_header(headers, "age")) {
    if (const auto seconds = delta_seconds(*age)) age_value = std::chrono::seconds(*seconds);
  }
  // The differences are clamped at zero, so a clock that runs behind or is set back cannot make
  // the age negative.
  const Duration apparent = std::max<Duration>(
      Duration::zero(), std::chrono::duration_cast<Duration>(response_time - date));
  const Duration delay = std::max<Duration>(
      Duration::zero(), std::chrono::duration_cast<Duration>(response_time - request_time));
  // Example in seconds: Date 100, asked at 103, received at 105, Age 4. apparent is 5, Age plus
  // the delay is 4 + 2 = 6, so initial is 6; at 115 the response has been held for 10 and its age
  // is 16.
  const Duration initial = std::max(apparent, age_value + delay);
  const Duration resident = std::max<Duration>(
      Duration::zero(), std::chrono::duration_cast<Duration>(now - response_time));
  return initial + resident;
}

// Fresh means use it as it is, Validate means ask the server with the stored validator, None means
// fetch as if nothing were stored. It does not check Vary; the lookup has done that.
CacheUse cache_use(const StoredResponse& stored, const Headers& request_headers, WallTime now) {
  const CacheDirectives request = CacheDirectives::of(request_headers);
  const CacheDirectives response = CacheDirectives::of(stored.headers);
  if (request.no_store) return CacheUse::None;
  const bool must_ask = request.no_cache || response.no_cache;
  Duration lifetime = freshness_lifetime(stored.status, stored.headers, stored.response_time);
  Duration age = current_age(stored.headers, stored.request_time, stored.response_time, now);
  if (request.max_age)
    lifetime = std::min<Duration>(lifetime, std::chrono::seconds(*request.max_age));
  // Asking for 30 more seconds of freshness is the same as being 30 seconds older: with a lifetime
  // of 60 and an age of 40, the 70 no longer passes.
  if (request.min_fresh) age += std::chrono::seconds(*request.min_fresh);
  // The comparison is strict, so a lifetime of zero is stale even at age zero.
  bool fresh = lifetime > age;
  // A request may accept a stale response unless the server forbade serving it stale.
  if (!fresh && !response.must_revalidate && !response.proxy_revalidate && !response.s_maxage &&
      (request.max_stale_any ||
       (request.max_stale && age - lifetime <= std::chrono::seconds(*request.max_stale)))) {
    fresh = true;
  }
  // no-cache on either side wins over freshness and max-stale, so even a fresh response is then
  // checked with the server.
  if (fresh && !must_ask) return CacheUse::Fresh;
  return stored.has_validator() ? CacheUse::Validate : CacheUse::None;
}

StoredResponse refreshed(const StoredResponse& stored, const Headers& not_modified,
                         WallTime request_time, WallTime response_time) {
  // The copy keeps the status, URL, varied values and body, the body being shared rather than
  // copied. The new times restart the age from the 304.
  StoredResponse out = stored;
  out.request_time = request_time;
  out.response_time = response_time;
  // Names the 304 carries (in its order), each replacing the stored values of that name.
  std::vector<std::string> replaced;
  for (const auto& [name, value] : not_modified) {
    if (!refreshing_header(name)) continue;
    const std::string key = lower_ascii(name);
    // Stored values are erased only the first time a name appears. If the 304 carries the same
    // name twice, erasing again would remove the first new value.
    if (std::find(replaced.begin(), replaced.end(), key) == replaced.end()) {
      replaced.push_back(key);
      std::erase_if(out.headers, [&](const auto& h) { return equals_ignore_case(h.first, key); });
    }
    out.headers.emplace_back(name, value);
  }
  return out;
}

// ---- the cache ----

ResponseCache::ResponseCache(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

// The folder is looked up once, when the cache is made. Without a cache folder, folder_ stays
// empty and only the memory tier works.
ResponseCache& ResponseCache::shared() {
  std::lock_guard lock(shared_mutex());
  ResponseCache*& slot = shared_slot();
  if (slot == nullptr) {
    std::optional<fs::path> folder;
    if (auto base = vesk_process::storage::cache_dir()) folder = *base / "vesk-http-cache";
    slot = new ResponseCache(std::move(folder));  // lives to the end of the process
  }
  return *slot;
}

// Puts the shared cache back to empty with capacities of zero, so nothing is kept until grow is
// called again. shared() runs before the two locks are taken, and disk_used_ is cleared because
// its total belonged to the old folder.
void use_shared_cache_folder_for_tests(std::optional<fs::path> folder) {
  ResponseCache& cache = ResponseCache::shared();
  std::lock_guard disk_lock(cache.disk_mutex_);
  std::lock_guard lock(cache.mutex_);
  cache.folder_ = std::move(folder);
  cache.memory_.clear();
  cache.by_url_.clear();
  cache.memory_used_ = 0;
  cache.memory_capacity_ = 0;
  cache.disk_capacity_ = 0;
  cache.disk_used_.reset();
}

// Capacities only rise here, so several users of the shared cache get the largest size any of them
// asked for.
void ResponseCache::grow(std::uint64_t memory, std::uint64_t disk) {
  std::lock_guard lock(mutex_);
  memory_capacity_ = std::max(memory_capacity_, memory);
  disk_capacity_ = std::max(disk_capacity_, disk);
}

std::pair<std::uint64_t, std::uint64_t> ResponseCache::capacities() const {
  std::lock_guard lock(mutex_);
  return {memory_capacity_, disk_capacity_};
}

// folder_ must be set. The name comes from the first 16 bytes of the URL's digest, so it has a
// fixed length and no character of the URL; since it does not show the URL, the file stores the
// URL in full.
fs::path ResponseCache::file_of(std::string_view url) const {
  const auto digest =
      sha256(std::span(reinterpret_cast<const std::uint8_t*>(url.data()), url.size()));
  return *folder_ / (hex(std::span(digest).first(16)) + std::string(kSuffix));
}

std::shared_ptr<const StoredResponse> ResponseCache::read_file(std::string_view url) const {
  const fs::path path = file_of(url);
  auto text = read_whole(path);
  if (!text) return nullptr;
  auto parsed = parse_stored(*text);
  // Another URL with the same name (a digest collision) is not this one; a damaged file goes.
  if (!parsed) {
    ::unlink(path.c_str());
    return nullptr;
  }
  if (parsed->url != url) return nullptr;
  // Its modification time is its last use.
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return std::make_shared<const StoredResponse>(std::move(*parsed));
}

// The caller holds mutex_. A response above an eighth of the capacity is not kept, so one large
// body cannot push out nearly everything else: with a capacity of 800 the limit is 100.
void ResponseCache::remember_locked(std::shared_ptr<const StoredResponse> response) {
  const std::uint64_t size = memory_size(*response);
  if (memory_capacity_ == 0 || size > memory_capacity_ / 8) return;
  // Removes an entry for the same URL first; otherwise its size would stay in the total and its
  // list node would lose its index entry.
  forget_locked(response->url);
  memory_.push_front(Held{response, size});
  by_url_[response->url] = memory_.begin();
  memory_used_ += size;
  while (memory_used_ > memory_capacity_ && !memory_.empty()) {
    const Held& last = memory_.back();
    memory_used_ -= last.size;
    // last refers into the list, so the index entry goes before the node does. Callers already
    // given the response keep it alive through their shared pointer.
    by_url_.erase(last.response->url);
    memory_.pop_back();
  }
}

void ResponseCache::forget_locked(std::string_view url) {
  auto found = by_url_.find(std::string(url));
  if (found == by_url_.end()) return;
  memory_used_ -= found->second->size;
  memory_.erase(found->second);
  by_url_.erase(found);
}

std::shared_ptr<const StoredResponse> ResponseCache::find(std::string_view url_text,
                                                          const Headers& request_headers) {
  const std::string url = strip_fragment(url_text);
  {
    std::lock_guard lock(mutex_);
    auto found = by_url_.find(url);
    if (found != by_url_.end()) {
      // splice moves the node without copying it, so the iterator held in by_url_ stays valid.
      memory_.splice(memory_.begin(), memory_, found->second);
      auto response = found->second->response;
      // On a mismatch the file is not tried, as it would hold the same URL's single variant. The
      // entry stays for requests that do match.
      return vary_matches(*response, request_headers) ? response : nullptr;
    }
    // The lock ends after this check, so other lookups in memory need not wait for the file read
    // below.
    if (!folder_ || disk_capacity_ == 0) return nullptr;
  }
  auto response = read_file(url);
  if (!response) return nullptr;
  {
    std::lock_guard lock(mutex_);
    // Goes into memory even if the varied headers turn out not to match, since a later request for
    // the URL may match.
    remember_locked(response);
  }
  return vary_matches(*response, request_headers) ? response : nullptr;
}

void ResponseCache::store(StoredResponse response, const Headers& request_headers) {
  response.url = strip_fragment(response.url);
  std::erase_if(response.headers, [](const auto& h) { return !kept_header(h.first); });
  response.varied.clear();
  for (const std::string& name : list_items(response.headers, "vary")) {
    // Recorded from the request that got this response; varied_value gives none for a header the
    // request did not send.
    response.varied.emplace_back(lower_ascii(name), varied_value(request_headers, name));
  }
  if (!response.body) response.body = std::make_shared<const Bytes>();
  auto shared = std::make_shared<const StoredResponse>(std::move(response));
  std::uint64_t disk_capacity;
  {
    std::lock_guard lock(mutex_);
    forget_locked(shared->url);
    // forget_locked has already run because remember_locked may decline the new response, and the
    // old one must not stay in that case.
    remember_locked(shared);
    disk_capacity = disk_capacity_;
  }
  if (!folder_) return;
  std::lock_guard disk_lock(disk_mutex_);
  const std::string text = serialise(*shared);
  const fs::path path = file_of(shared->url);
  struct stat old {};
  // The old size is taken before the rename replaces the file, because the running total needs it
  // afterwards.
  const bool had = ::stat(path.c_str(), &old) == 0;
  if (disk_capacity == 0 || text.size() > disk_capacity / 8) {
    // Not kept on disk; an older answer for the URL must not stay there either.
    if (had && ::unlink(path.c_str()) == 0 && disk_used_) {
      *disk_used_ -= std::min<std::uint64_t>(*disk_used_, static_cast<std::uint64_t>(old.st_size));
    }
    return;
  }
  if (vesk_process::storage::create_folder(*folder_)) return;
  fs::path temporary = path;
  temporary += ".partial";
  // Writing beside the target and renaming lets a reader see either the old file or the complete
  // new one. A failure removes the partial file, and the memory copy stays.
  if (!write_whole(temporary, text) || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  // While there is no total yet, nothing is added: trim_disk_locked will count the folder with the
  // new file in it. Otherwise a total of 1000, an old file of 300 and a new one of 500 give 1200.
  if (disk_used_) {
    if (had)
      *disk_used_ -= std::min<std::uint64_t>(*disk_used_, static_cast<std::uint64_t>(old.st_size));
    *disk_used_ += text.size();
  }
  std::lock_guard lock(mutex_);
  trim_disk_locked(path);
}

// The caller holds both mutexes: disk_mutex_ for the files and disk_used_, mutex_ for
// disk_capacity_. Most of the work happens only once the total passes the capacity.
void ResponseCache::trim_disk_locked(const fs::path& keep) {
  if (!disk_used_) {
    std::uint64_t total = 0;
    for (const DiskEntry& entry : scan_folder(*folder_)) total += entry.size;
    disk_used_ = total;
  }
  if (*disk_used_ <= disk_capacity_) return;
  std::vector<DiskEntry> entries = scan_folder(*folder_);
  std::sort(entries.begin(), entries.end(), [](const DiskEntry& a, const DiskEntry& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec
                                          : a.used.tv_nsec < b.used.tv_nsec;
  });
  // Counted again from the files themselves, so any drift in the running total is put right
  // whenever a trim happens.
  std::uint64_t total = 0;
  for (const DiskEntry& entry : entries) total += entry.size;
  for (const DiskEntry& entry : entries) {
    if (total <= disk_capacity_) break;
    // The file just written is passed over even if its time is not the newest. A file that cannot
    // be removed still counts, and the loop goes on to the next oldest.
    if (entry.path == keep) continue;
    if (::unlink(entry.path.c_str()) == 0) total -= entry.size;
  }
  disk_used_ = total;
}

// Drops the URL from both tiers; removing only the memory copy would let the next lookup bring the
// response back from its file.
void ResponseCache::invalidate(std::string_view url_text) {
  const std::string url = strip_fragment(url_text);
  {
    std::lock_guard lock(mutex_);
    forget_locked(url);
  }
  if (!folder_) return;
  std::lock_guard disk_lock(disk_mutex_);
  const fs::path path = file_of(url);
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::unlink(path.c_str()) == 0 && disk_used_) {
    *disk_used_ -= std::min<std::uint64_t>(*disk_used_, static_cast<std::uint64_t>(old.st_size));
  }
}

void ResponseCache::clear() {
  {
    std::lock_guard lock(mutex_);
    memory_.clear();
    by_url_.clear();
    memory_used_ = 0;
  }
  if (!folder_) return;
  std::lock_guard disk_lock(disk_mutex_);
  std::error_code error;
  for (fs::directory_iterator it(*folder_, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    // Partial files go too, as one left by an interrupted write would be found by no scan.
    if (path.extension() == kSuffix || path.extension() == ".partial") ::unlink(path.c_str());
  }
  disk_used_ = 0;
}

// Adds up the files as they are now instead of using disk_used_, which is empty until the first
// count. It takes no lock, so the sum may miss a change made meanwhile.
std::uint64_t ResponseCache::disk_usage() const {
  if (!folder_) return 0;
  std::uint64_t total = 0;
  for (const DiskEntry& entry : scan_folder(*folder_)) total += entry.size;
  return total;
}

}  // namespace vesk_part_http::platform
