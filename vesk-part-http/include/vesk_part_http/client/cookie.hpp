// Cookies: the record, the client's own jar with its ordering rules and its text file, and the
// reading of one Set-Cookie value.
#pragma once

#include <vesk_part_http/types.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_part_http::url {
class Url;
}

namespace vesk_part_http::client {

struct Cookie {
  std::string name;
  // Exactly as received, quotes included.
  std::string value;
  // Lower-case host or domain.
  std::string domain;
  std::string path;
  // None for a session cookie.
  std::optional<WallTime> expires;
  bool secure = false;
  bool http_only = false;
  bool host_only = false;

  std::string debug() const;
  friend bool operator==(const Cookie&, const Cookie&) = default;
};

// Reads one Set-Cookie value received from `url` at `now`; none when the cookie is refused.
std::optional<Cookie> parse_set_cookie(const url::Url& url, std::string_view value, WallTime now);

// One line of the jar's file ("name\tvalue\tdomain\tpath\texpiry\tflags"); none for a session
// cookie, an expiry before 1970, or a tab or line break inside a field.
std::optional<std::string> encode_cookie_line(const Cookie& cookie);
// Reads one line of the jar's file; none when it does not read.
std::optional<Cookie> decode_cookie_line(std::string_view line);

class CookieJar {
 public:
  // A memory-only jar.
  CookieJar() = default;
  // A jar saved to `file` after every change (nothing is read from it here).
  explicit CookieJar(std::filesystem::path file) : file_(std::move(file)) {}
  const std::optional<std::filesystem::path>& file() const { return file_; }

  // The Cookie header value for a request to `url`; none when no cookie matches.
  std::optional<std::string> header_for(const url::Url& url) const;
  // As header_for, for a URL text; none when the text is not a URL.
  std::optional<std::string> header(std::string_view url) const;
  // Copies of the unexpired cookies, in list order.
  std::vector<Cookie> cookies() const;
  // Stores the cookies of one response and saves when one of them was read.
  void store_all(const url::Url& response_url, const std::vector<std::string>& set_cookie_values);
  // Forgets every cookie, then saves.
  void clear();
  // Writes the file (owner-only, through a synced temporary file); nothing for a memory jar.
  // Failures leave the old file as it was.
  void save() const;
  // Fills the list from the file, in the file's order (lines that do not read and cookies
  // already expired are left out; a later line replaces an earlier one of the same name, domain
  // and path); the list stays as it was for a memory jar or a file that cannot be read.
  void load();

  // The entries with their sequence numbers, for inspection.
  std::vector<std::pair<Cookie, std::uint64_t>> entries() const;
  std::string debug() const;

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  std::vector<std::pair<Cookie, std::uint64_t>> entries_;
  std::atomic<std::uint64_t> next_{0};
  // Serialises saves of this jar, which share one temporary file name.
  mutable std::mutex save_mutex_;
};

}  // namespace vesk_part_http::client
