// The cookie jar: matching and ordering for requests, storing from responses, the jar's file,
// and the reading of Set-Cookie values.
#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/url.hpp>

#include "../text.hpp"

#include <libpsl.h>

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>

namespace vesk_part_http::client {
namespace {

// Parses Set-Cookie values against the URL that answered, keeps the accepted cookies in one list
// with sequence numbers, and picks from it by host, path, scheme and expiry when a request needs
// its Cookie header. Storing and clearing change the list first and then save it; loading replaces
// the list with what the file holds. mutex_ guards the list, and save takes save_mutex_ before
// mutex_, so it has to be called with mutex_ released. Cookies without an expiry stay in memory
// and do not reach the file.
bool is_public_suffix(const std::string& domain) {
  // Loaded on first use and kept for the life of the process; a local static is initialised once
  // even when several threads arrive together. The list built into libpsl serves when psl_latest
  // gives none.
  static const psl_ctx_t* context = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return context && psl_is_public_suffix(context, domain.c_str()) != 0;
}

bool secure_scheme(std::string_view scheme) {
  return scheme == "https" || scheme == "wss";
}

// The cookie path for a response without a Path attribute: its path up to the last "/".
std::string default_path(const url::Url& url) {
  std::string path = url.has_opaque_path() ? std::string() : url.path();
  std::size_t last = path.rfind('/');
  // "/docs/a/page" gives "/docs/a" and "/docs/" gives "/docs". "/page" has its only slash at 0,
  // where the cut would leave nothing, so it gives "/".
  if (last == std::string::npos || last == 0) return "/";
  return path.substr(0, last);
}

// Accepts one optional sign and then digits only. An empty text, a lone sign, another character or
// a number beyond 64 bits gives none, and the caller then falls back to Expires.
std::optional<std::int64_t> parse_max_age(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Accumulate towards the sign so that the smallest value fits.
    if (negative) {
      // The limit is tested before multiplying, as signed overflow is undefined. Division rounds
      // towards zero: at -922337203685477580 a next digit of 8 still passes and gives INT64_MIN,
      // while 9 moves the limit to -922337203685477579 and is refused.
      if (value < (INT64_MIN + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (INT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

// Gives none when the sum would not fit the clock's 64-bit count of microseconds; the cookie then
// has no expiry and lasts as long as the jar.
std::optional<WallTime> add_seconds(WallTime now, std::int64_t seconds) {
  using std::chrono::microseconds;
  constexpr std::int64_t kMax = std::chrono::duration_values<std::int64_t>::max() / 1000000;
  std::int64_t now_seconds = now.time_since_epoch().count() / 1000000;
  // The extra second covers the fraction of `now` that the division by 1000000 dropped.
  if (seconds > kMax - now_seconds - 1) return std::nullopt;
  return now + std::chrono::duration_cast<microseconds>(std::chrono::seconds(seconds));
}

// A prefix counts only at a folder boundary: "/docs" covers "/docs" and "/docs/a" but not
// "/docsearch". The index below is in range because a longer request path is all that remains
// after the first two tests.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// A cookie expires at the very instant named, and one without an expiry does not expire.
bool expired(const Cookie& cookie, WallTime now) {
  return cookie.expires && *cookie.expires <= now;
}

// Creates the missing folders of `folder`, each owner-only.
void make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code error;
  if (std::filesystem::exists(folder, error)) return;
  // Parents come first, since mkdir creates a single level. A failure is not reported here; it
  // shows when save cannot open its file.
  make_private_folders(folder.parent_path());
  ::mkdir(folder.c_str(), 0700);
}

std::filesystem::path partial_path(const std::filesystem::path& file) {
  // "cookies.txt" and "cookies" both give "cookies.partial". The name stays in the same folder
  // because rename can replace a file only within one file system.
  std::filesystem::path temp = file;
  if (file.has_extension()) {
    temp.replace_extension("partial");
  } else {
    temp += ".partial";
  }
  return temp;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text, so the loop drops what was taken and goes on; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string Cookie::debug() const {
  std::string expiry = "None";
  if (expires) {
    expiry = fmt::format(
        "Some({})",
        std::chrono::duration_cast<std::chrono::seconds>(expires->time_since_epoch()).count());
  }
  return fmt::format(
      "Cookie {{ name: \"{}\", value: \"{}\", domain: \"{}\", path: \"{}\", expires: {}, "
      "secure: {}, http_only: {}, host_only: {} }}",
      name, value, domain, path, expiry, secure, http_only, host_only);
}

// None means the cookie is refused: no "=", an empty name, a URL without a host name, a Domain
// that does not cover the host, or Secure over a plain scheme. `now` is passed in so that all
// values of one response share one clock reading.
std::optional<Cookie> parse_set_cookie(const url::Url& url, std::string_view value, WallTime now) {
  std::size_t semicolon = value.find(';');
  std::string_view pair = value.substr(0, semicolon);
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c".
  std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  Cookie cookie;
  cookie.name = std::string(text::trim(pair.substr(0, equals)));
  if (cookie.name.empty()) return std::nullopt;
  cookie.value = std::string(text::trim(pair.substr(equals + 1)));

  auto host = url.host_name();
  if (!host) return std::nullopt;
  const std::string lower_host = text::lowered(*host);
  cookie.domain = lower_host;
  // The cookie belongs to the exact host until a Domain attribute widens it below.
  cookie.host_only = true;
  cookie.path = default_path(url);

  std::optional<WallTime> expires;
  std::optional<std::int64_t> max_age;
  std::optional<std::string> domain_attribute;
  if (semicolon != std::string_view::npos) {
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop. After a trailing ";" start
    // equals size, and the empty piece read there is skipped for its empty name.
    while (start <= attributes.size()) {
      std::size_t end = attributes.find(';', start);
      std::string_view attribute = attributes.substr(
          start, end == std::string_view::npos ? std::string_view::npos : end - start);
      start = end == std::string_view::npos ? attributes.size() + 1 : end + 1;
      std::size_t eq = attribute.find('=');
      // Without "=", eq is npos and the whole piece is the name, as for "Secure".
      std::string_view name = text::trim(attribute.substr(0, eq));
      std::string_view attribute_value =
          eq == std::string_view::npos ? std::string_view() : text::trim(attribute.substr(eq + 1));
      if (name.empty()) continue;
      const std::string key = text::lowered(name);
      if (key == "expires") {
        // When an attribute is repeated the last one counts; for Expires and Max-Age an unreadable
        // repeat also wipes the earlier value.
        expires = parse_http_date(attribute_value);
        if (!expires) {
          // Some servers write the date with dashes: "09-Jun-2030" is tried again as "09 Jun
          // 2030".
          std::string spaced(attribute_value);
          std::replace(spaced.begin(), spaced.end(), '-', ' ');
          expires = parse_http_date(spaced);
        }
      } else if (key == "max-age") {
        max_age = parse_max_age(attribute_value);
      } else if (key == "domain") {
        std::string_view d = attribute_value;
        while (d.starts_with('.')) d.remove_prefix(1);
        // ".example.com" has become "example.com" by now; a value of dots alone is ignored as if
        // there were no Domain.
        if (!d.empty()) domain_attribute = text::lowered(d);
      } else if (key == "path") {
        if (attribute_value.starts_with('/')) cookie.path = std::string(attribute_value);
      } else if (key == "secure") {
        cookie.secure = true;
      } else if (key == "httponly") {
        cookie.http_only = true;
      }
    }
  }

  // For the host "shop.example.com", "example.com" is accepted and widens the cookie, "com" is
  // refused as a public suffix, and "ample.com" is refused because no dot stands before it in the
  // host. An IP address has no parent domain, so only the equal case can accept it.
  if (domain_attribute) {
    const std::string& d = *domain_attribute;
    if (d == lower_host) {
      // A host that is itself a public suffix keeps the cookie to itself: giving it to every
      // name under the suffix would hand it to unrelated sites.
      cookie.host_only = is_public_suffix(d);
    } else if (is_public_suffix(d)) {
      return std::nullopt;
    } else if (lower_host.size() > d.size() && lower_host.ends_with(d) &&
               lower_host[lower_host.size() - d.size() - 1] == '.' && !url.host_is_ip()) {
      cookie.domain = d;
      cookie.host_only = false;
    } else {
      return std::nullopt;
    }
  }

  // Max-Age wins over Expires whenever it could be read, whatever their order.
  if (max_age) {
    if (*max_age >= 1) {
      cookie.expires = add_seconds(now, *max_age);
    } else {
      // Zero or less means delete: the epoch lies in the past, so store_all removes the stored
      // cookie and does not add this one.
      cookie.expires = WallTime{};
    }
  } else {
    cookie.expires = expires;
  }
  // Tested last because Secure may stand anywhere among the attributes.
  if (cookie.secure && !secure_scheme(url.scheme())) return std::nullopt;
  return cookie;
}

// Gives one tab-separated line without its line break, or none for a cookie the file cannot hold.
std::optional<std::string> encode_cookie_line(const Cookie& cookie) {
  if (!cookie.expires) return std::nullopt;
  // decode_cookie_line reads the seconds as unsigned, so a time before 1970 could not be read
  // back.
  if (cookie.expires->time_since_epoch().count() < 0) return std::nullopt;
  for (const std::string* field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
    // A tab or line break inside a field would shift the fields or split the line on reading.
    if (field->find_first_of("\t\n\r") != std::string::npos) return std::nullopt;
  }
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(cookie.expires->time_since_epoch()).count();
  std::string flags;
  if (cookie.secure) flags += 's';
  if (cookie.http_only) flags += 'h';
  if (cookie.host_only) flags += 'o';
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}", cookie.name, cookie.value, cookie.domain,
                     cookie.path, seconds, flags);
}

std::optional<Cookie> decode_cookie_line(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // The sixth field, the flags, may be missing; the flags then keep their defaults.
  if (fields.size() < 5) return std::nullopt;
  std::string_view number = fields[4];
  // from_chars takes no plus sign. The end check after it refuses trailing characters, as in
  // "12x".
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  constexpr std::uint64_t kMaxSeconds =
      static_cast<std::uint64_t>(std::chrono::duration_values<std::int64_t>::max() / 1000000);
  // A larger number would overflow when converted to microseconds.
  if (seconds > kMaxSeconds) return std::nullopt;
  Cookie cookie;
  cookie.name = std::string(fields[0]);
  cookie.value = std::string(fields[1]);
  cookie.domain = std::string(fields[2]);
  cookie.path = std::string(fields[3]);
  cookie.expires = WallTime(std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::seconds(static_cast<std::int64_t>(seconds))));
  if (fields.size() > 5) {
    cookie.secure = fields[5].find('s') != std::string_view::npos;
    cookie.http_only = fields[5].find('h') != std::string_view::npos;
    cookie.host_only = fields[5].find('o') != std::string_view::npos;
  }
  return cookie;
}

std::optional<std::string> CookieJar::header_for(const url::Url& url) const {
  auto host_name = url.host_name();
  if (!host_name) return std::nullopt;
  const std::string host = text::lowered(*host_name);
  const bool secure = secure_scheme(url.scheme());
  const std::string path = url.path();
  const bool ip = url.host_is_ip();
  const WallTime now = wall_now();

  // Matches are copied under the lock, so sorting and joining run without holding up other
  // threads.
  std::vector<std::pair<Cookie, std::uint64_t>> matches;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      const Cookie& cookie = entry.first;
      // Expired entries are only passed over here; store_all is what removes them.
      if (expired(cookie, now)) continue;
      if (cookie.secure && !secure) continue;
      bool domain_ok;
      if (cookie.host_only) {
        domain_ok = host == cookie.domain;
      } else {
        // "example.com" covers "shop.example.com" but not "myexample.com", which lacks the dot
        // before it. An IP host has to be equal.
        domain_ok = host == cookie.domain ||
                    (!ip && host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
                     host[host.size() - cookie.domain.size() - 1] == '.');
      }
      if (!domain_ok || !path_matches(cookie.path, path)) continue;
      matches.push_back(entry);
    }
  }
  if (matches.empty()) return std::nullopt;
  // Longer paths go first, then lower sequence numbers: "/" with 1, "/docs" with 5 and "/" with 3
  // are sent in the order 5, 1, 3.
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
    if (a.first.path.size() != b.first.path.size())
      return a.first.path.size() > b.first.path.size();
    return a.second < b.second;
  });
  std::string out;
  for (const auto& [cookie, sequence] : matches) {
    if (!out.empty()) out += "; ";
    out += cookie.name + "=" + cookie.value;
  }
  return out;
}

std::optional<std::string> CookieJar::header(std::string_view text) const {
  auto url = url::Url::parse(text);
  if (!url) return std::nullopt;
  return header_for(*url);
}

std::vector<Cookie> CookieJar::cookies() const {
  const WallTime now = wall_now();
  std::vector<Cookie> out;
  std::lock_guard lock(mutex_);
  for (const auto& [cookie, sequence] : entries_) {
    if (!expired(cookie, now)) out.push_back(cookie);
  }
  return out;
}

void CookieJar::store_all(const url::Url& response_url, const std::vector<std::string>& values) {
  const WallTime now = wall_now();
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& value : values) {
      auto cookie = parse_set_cookie(response_url, value, now);
      if (!cookie) continue;
      // Set for an expired cookie too, because a deletion also has to reach the file.
      changed = true;
      // Name, domain and path together identify a cookie; host_only and the other flags do not
      // make a second one.
      auto same = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return entry.first.name == cookie->name && entry.first.domain == cookie->domain &&
               entry.first.path == cookie->path;
      });
      std::uint64_t sequence;
      if (same != entries_.end()) {
        // A replacement keeps its number, so an updated cookie holds its place in the header among
        // paths of equal length.
        sequence = same->second;
        entries_.erase(same);
      } else {
        sequence = next_.fetch_add(1);
      }
      if (!expired(*cookie, now)) entries_.emplace_back(std::move(*cookie), sequence);
    }
    std::erase_if(entries_, [&](const auto& entry) { return expired(entry.first, now); });
  }
  // save locks mutex_ itself, so the block above has to end first.
  if (changed) save();
}

void CookieJar::clear() {
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  // With no entries left this writes an empty file rather than deleting it.
  save();
}

void CookieJar::load() {
  if (!file_) return;
  const int fd = ::open(file_->c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened, such as one not yet written, leaves the current entries as they
  // are.
  if (fd < 0) return;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const WallTime now = wall_now();
  std::lock_guard lock(mutex_);
  entries_.clear();
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto cookie = decode_cookie_line(line);
    // An unreadable or expired line is skipped without giving up the rest.
    if (!cookie || (cookie->expires && *cookie->expires <= now)) continue;
    // If two lines name the same cookie, the later one wins.
    std::erase_if(entries_, [&](const auto& entry) {
      return entry.first.name == cookie->name && entry.first.domain == cookie->domain &&
             entry.first.path == cookie->path;
    });
    // Sequence numbers are not in the file; new ones follow the order of the lines.
    entries_.emplace_back(std::move(*cookie), next_.fetch_add(1));
  }
}

// Writes a temporary file, syncs it and renames it over the old one, so a failure before the
// rename leaves the previous file whole. Failures are not reported.
void CookieJar::save() const {
  if (!file_) return;
  // One save at a time: the text is taken inside, so the last save writes the newest list.
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [cookie, sequence] : entries_) {
      if (auto line = encode_cookie_line(cookie)) {
        text += *line;
        text += '\n';
      }
    }
  }
  make_private_folders(file_->parent_path());
  const std::filesystem::path temp = partial_path(*file_);
  // O_TRUNC clears what an interrupted save left behind, and O_NOFOLLOW makes the open fail on a
  // symbolic link. The mode given here applies only to a newly created file, hence the fchmod that
  // follows.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  // The data has to be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  // close comes first in the condition so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return;
  }
  if (::rename(temp.c_str(), file_->c_str()) != 0) return;
  std::filesystem::path folder = file_->parent_path();
  // Syncing the folder makes the rename itself last through a crash. A bare file name has no
  // parent path, so "." stands for it.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Returns a copy, which lets debug walk the list without holding the lock.
std::vector<std::pair<Cookie, std::uint64_t>> CookieJar::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::string CookieJar::debug() const {
  std::string out = "CookieJar { file: ";
  out += file_ ? fmt::format("Some(\"{}\")", file_->string()) : "None";
  out += ", entries: [";
  bool first = true;
  for (const auto& [cookie, sequence] : entries()) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("({}, {})", cookie.debug(), sequence);
  }
  return out + "] }";
}

}  // namespace vesk_part_http::client
