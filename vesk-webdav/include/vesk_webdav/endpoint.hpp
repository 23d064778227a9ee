// The validated base URL of one WebDAV collection, resource paths below it, and the resolution
// of hrefs from answers. Every resource has exactly one written form, so URLs built here and
// URLs read from answers compare as plain strings, and nothing outside the collection is named.
#pragma once

#include <vesk_webdav/error.hpp>

#include <vesk_part_http/url.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vesk_webdav::endpoint {

// A percent-encoded path relative to an endpoint: no leading "/", a trailing "/" for a folder,
// empty for the endpoint's own collection. Its text is made once and shared by its copies: a
// request, its retries and the caller that made it hold one text.
class ResourcePath {
 public:
  ResourcePath() = default;

  // Each segment encoded and joined with "/"; `directory` adds a trailing "/". Fails with
  // InvalidPath for a segment that is empty, "." or "..", holds "/", "\", a control character
  // or invalid UTF-8.
  static std::expected<ResourcePath, Error> from_segments(std::span<const std::string> segments,
                                                          bool directory);
  static std::expected<ResourcePath, Error> from_segments(
      std::initializer_list<std::string> segments, bool directory) {
    return from_segments(std::span<const std::string>(segments.begin(), segments.size()),
                         directory);
  }
  // The path of the resource `name` in the folder of `folder`'s segments: the same as
  // from_segments of those segments followed by `name`, not a directory.
  static std::expected<ResourcePath, Error> member(std::span<const std::string> folder,
                                                   std::string_view name);
  // As member, with the segment `first` before the folder's.
  static std::expected<ResourcePath, Error> member(std::string_view first,
                                                   std::span<const std::string> folder,
                                                   std::string_view name);

  std::string_view text() const { return {text_.get(), size_}; }
  friend bool operator==(const ResourcePath& a, const ResourcePath& b) {
    return a.text() == b.text();
  }

 private:
  // Holds a copy of `text`, none when it is empty.
  explicit ResourcePath(std::string_view text);
  std::shared_ptr<const char[]> text_;
  std::size_t size_ = 0;
};

class Endpoint {
 public:
  // https only ("new" in other tongues).
  static std::expected<Endpoint, Error> make(std::string_view text);
  // Also "http" on the loopback hosts 127.0.0.1 and [::1] (not "localhost").
  static std::expected<Endpoint, Error> loopback(std::string_view text);
  static std::expected<Endpoint, Error> parse(std::string_view text, bool allow_loopback_http);

  // The canonical URL text, ending in "/".
  const std::string& text() const { return text_; }
  const vesk_part_http::url::Url& parsed() const { return url_; }
  // The URL text followed by the path's text.
  std::string url(const ResourcePath& path) const {
    std::string out;
    out.reserve(text_.size() + path.text().size());
    out += text_;
    out += path.text();
    return out;
  }
  // The absolute URL of `href` read relative to `base` (the URL of the request that got the
  // answer); UnsafeHref unless it names this endpoint's collection or something inside it.
  std::expected<std::string, Error> resolve_href(std::string_view base,
                                                 std::string_view href) const;

  friend bool operator==(const Endpoint& a, const Endpoint& b) { return a.text_ == b.text_; }

 private:
  Endpoint(vesk_part_http::url::Url url, std::string text)
      : url_(std::move(url)), text_(std::move(text)) {}
  vesk_part_http::url::Url url_;
  std::string text_;
};

// Refuses raw text holding control characters or "\", or a path piece that decodes to "." or
// ".." or to invalid UTF-8 (UnsafeHref).
std::expected<void, Error> reject_ambiguous(std::string_view text);
// The URL with its path in the one canonical written form; UnsafeHref for a path that cannot
// have one.
std::expected<vesk_part_http::url::Url, Error> canonicalize_path(
    const vesk_part_http::url::Url& url);

// `text` with the bytes of the segment set percent-encoded (upper-case hexadecimal).
std::string encode_segment(std::string_view text);
// Percent-decodes `text`; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace vesk_webdav::endpoint
