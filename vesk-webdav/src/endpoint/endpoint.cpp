// Endpoints, resource paths and href resolution: raw-text refusals, the canonical written form
// of a path, and the checks that keep every resolved URL inside the endpoint's collection.
#include <vesk_log/utf8.hpp>
#include <vesk_webdav/endpoint.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk_webdav::endpoint {

using vesk_part_http::url::Url;

namespace {

// Turns URL text into a canonical endpoint, resolves hrefs against it and builds encoded relative
// resource paths. URL text is checked raw, then parsed, then has its path decoded and rebuilt
// segment by segment, so that different escapings of one path end in one written form. Resolving
// an href repeats those steps and then compares origin and path prefix with the endpoint's own
// URL. Resource paths take another route: segments arrive unencoded, are checked and encoded in
// one pass into a per-thread buffer, and are then copied into the path's own block. One byte table
// decides for both routes which bytes are escaped.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How a byte of a path segment is written: as it is, percent-encoded, or (for a resource path's
// segment) not at all: ASCII control characters, "/" and "\".
enum class SegmentByte : std::uint8_t { Plain = 0, Encoded, Refused };

// Plain must stay 0: the value-initialised table starts out as Plain, and append_segment ORs four
// entries together and compares the result with 0. "%" is among the encoded bytes, so a literal
// percent sign is written "%25" and cannot be read back as the start of an escape.
constexpr std::array<SegmentByte, 256> kSegmentBytes = [] {
  std::array<SegmentByte, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
      table[c] = SegmentByte::Refused;
    } else if (c > 0x7F) {
      table[c] = SegmentByte::Encoded;
    }
  }
  for (unsigned char c : std::string_view(" \"#%<>?^`{}")) table[c] = SegmentByte::Encoded;
  return table;
}();

// Refused bytes count as well, so encode_segment writes "/" as "%2F" where append_segment rejects
// it.
bool in_segment_set(unsigned char c) {
  return kSegmentBytes[c] != SegmentByte::Plain;
}

// Control characters U+0000…U+001F and U+007F…U+009F, or "\", in UTF-8 text.
bool has_control_or_backslash(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '\\') return true;
    // In UTF-8, U+0080 to U+009F are the byte pairs C2 80 to C2 9F. The lead byte alone does not
    // decide: C2 A0 passes.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Empty pieces are kept: "/a/" gives "", "a" and "", and an empty text gives one empty piece. The
// pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(at, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::unexpected<Error> unsafe() {
  return std::unexpected(Error(Error::UnsafeHref{}));
}

// "/dav/" becomes "/dav", and "/" becomes the empty string.
std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// The URL's text with `path` in place of its path.
std::string with_path(const Url& url, const std::string& path) {
  // The parts are joined as the URL hands them over, with no encoding here, so `path` must already
  // be in its written form.
  std::string out = url.scheme() + ":";
  if (auto host = url.host()) {
    out += "//";
    if (!url.username().empty() || !url.password().empty()) {
      out += url.username();
      if (!url.password().empty()) out += ":" + url.password();
      out += "@";
    }
    out += *host;
    if (url.port()) out += ":" + std::to_string(*url.port());
  }
  out += path;
  if (url.query()) out += "?" + *url.query();
  if (url.fragment()) out += "#" + *url.fragment();
  return out;
}

}  // namespace

namespace {

// Appends the segment's encoding: each run of characters that stay as they are in one piece.
void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Bytes before `start` are already written; those from `start` up to `i` are pending and go out
  // in one append when an escape is due.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!in_segment_set(c)) continue;
    out.append(text.data() + start, i - start);
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
    out.append(escaped, 3);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

// Appends one segment of a resource path in its encoding, in the same pass as its checks; false
// (with `out` partly written) for a segment that is empty, "." or "..", holds "/", "\", a
// control character or invalid UTF-8.
bool append_segment(std::string& out, std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (segment.empty() || segment == "." || segment == "..") return false;
  bool ascii = true;
  std::size_t start = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(segment.data());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Runs of bytes that stay as they are, four at a time.
    while (i + 4 <= segment.size() && (static_cast<unsigned>(kSegmentBytes[bytes[i]]) |
                                       static_cast<unsigned>(kSegmentBytes[bytes[i + 1]]) |
                                       static_cast<unsigned>(kSegmentBytes[bytes[i + 2]]) |
                                       static_cast<unsigned>(kSegmentBytes[bytes[i + 3]])) == 0) {
      i += 4;
    }
    // The four-byte steps can land exactly on the end, where reading bytes[i] would be out of
    // range.
    if (i == segment.size()) break;
    const unsigned char c = bytes[i];
    const SegmentByte kind = kSegmentBytes[c];
    if (kind == SegmentByte::Plain) continue;
    if (kind == SegmentByte::Refused) return false;
    if (c >= 0x80) {
      ascii = false;
      // U+0080…U+009F, the C1 control characters.
      if (c == 0xC2 && i + 1 < segment.size()) {
        const auto next = static_cast<unsigned char>(segment[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return false;
      }
    }
    out.append(segment.data() + start, i - start);
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
    out.append(escaped, 3);
    start = i + 1;
  }
  out.append(segment.data() + start, segment.size() - start);
  // ASCII bytes are valid UTF-8 by definition, so the full check is paid for only when a byte of
  // 0x80 or more was seen.
  return ascii || vesk_log::is_valid_utf8(segment);
}

}  // namespace

std::string encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_encoded(out, text);
  return out;
}

// Lenient on purpose of its callers' checks: a "%" without two hex digits after it is copied
// unchanged, so "%4" stays "%4" while "%41" becomes "A". canonicalize_path refuses such stray
// signs itself before it decodes.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::expected<void, Error> reject_ambiguous(std::string_view text) {
  if (has_control_or_backslash(text)) return unsafe();
  // Query and fragment are left out of the segment check, though the control character and
  // backslash check above covers the whole text.
  const std::string_view before = text.substr(0, text.find_first_of("?#"));
  for (std::string_view piece : split(before, '/')) {
    // Decoding first makes "%2e%2E" count as "..", the same as the plain spelling.
    const std::string decoded = percent_decode(piece);
    if (!vesk_log::is_valid_utf8(decoded) || decoded == "." || decoded == "..") return unsafe();
  }
  return {};
}

std::expected<Url, Error> canonicalize_path(const Url& url) {
  // An opaque path has no segments that could be decoded and rebuilt one by one.
  if (url.has_opaque_path()) return unsafe();
  const std::string path = url.path();
  if (path.empty() || path.front() != '/') return unsafe();
  const std::vector<std::string_view> pieces = split(path, '/');
  std::string rebuilt;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const std::string_view piece = pieces[index];
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] != '%') continue;
      if (i + 2 >= piece.size() || hex_value(piece[i + 1]) < 0 || hex_value(piece[i + 2]) < 0) {
        return unsafe();
      }
    }
    const std::string decoded = percent_decode(piece);
    // An escaped "/" would turn one segment into two for a reader that decodes early, so "a%2Fb"
    // is refused rather than kept.
    if (!vesk_log::is_valid_utf8(decoded) || decoded == "." || decoded == ".." ||
        decoded.find('/') != std::string::npos || has_control_or_backslash(decoded)) {
      return unsafe();
    }
    // Piece 0 is the empty text before the leading "/", so it adds nothing. Decoding and encoding
    // again gives one spelling: "/%41/caf%c3%a9" becomes "/A/caf%C3%A9". Empty segments and a
    // trailing "/" survive.
    if (index > 0) rebuilt += "/" + encode_segment(decoded);
  }
  if (rebuilt.empty()) rebuilt = "/";
  auto again = Url::parse(with_path(url, rebuilt));
  // The parser must read the rebuilt path back unchanged. Otherwise the URL in hand would differ
  // from the path that was just checked.
  if (!again || again->path() != rebuilt) return unsafe();
  return std::move(*again);
}

std::expected<Endpoint, Error> Endpoint::make(std::string_view text) {
  return parse(text, false);
}

std::expected<Endpoint, Error> Endpoint::loopback(std::string_view text) {
  return parse(text, true);
}

// Accepts https with any non-empty host, and plain http only if the caller allows loopback and the
// host is a loopback address. The resulting URL's path ends in "/", which resolve_href relies on.
std::expected<Endpoint, Error> Endpoint::parse(std::string_view text, bool allow_loopback_http) {
  // This has to see the raw text: once a URL is parsed, dot segments may already be resolved and
  // no longer visible.
  if (auto refused = reject_ambiguous(text); !refused) return std::unexpected(refused.error());
  auto url = Url::parse(text);
  const std::unexpected<Error> invalid(Error(Error::InvalidEndpoint{}));
  if (!url) return invalid;
  const std::optional<std::string> host = url->host();
  const bool loopback = allow_loopback_http && host && (*host == "127.0.0.1" || *host == "[::1]");
  if (url->scheme() != "https" && !(url->scheme() == "http" && loopback)) return invalid;
  if (!host || host->empty() || !url->username().empty() || !url->password().empty() ||
      url->query() || url->fragment()) {
    return invalid;
  }
  auto canonical = canonicalize_path(*url);
  if (!canonical) return std::unexpected(canonical.error());
  std::string href = canonical->href();
  // The written form is the endpoint's identity and is read again later: it must pass the same
  // raw-text checks (an escaped "." or ".." taken as the host would not).
  if (auto refused = reject_ambiguous(href); !refused) return std::unexpected(refused.error());
  if (canonical->path().back() != '/') {
    // Query and fragment were refused above, so the end of the href is the end of the path and "/"
    // can simply be appended.
    href += "/";
    auto with_slash = Url::parse(href);
    if (!with_slash) return invalid;
    return Endpoint(std::move(*with_slash), std::move(href));
  }
  return Endpoint(std::move(*canonical), std::move(href));
}

// Joins a href from an answer to `base` and returns its canonical text, or an error if it leaves
// the collection. The base gets no checks of its own beyond parsing; the joined result is what
// gets judged.
std::expected<std::string, Error> Endpoint::resolve_href(std::string_view base,
                                                         std::string_view href) const {
  // The href is checked before joining, because joining "../x" would consume the dots that this
  // check looks for.
  if (auto refused = reject_ambiguous(href); !refused) return std::unexpected(refused.error());
  auto base_url = Url::parse(base);
  if (!base_url) return unsafe();
  auto joined = Url::parse(href, &*base_url);
  if (!joined) return unsafe();
  auto result = canonicalize_path(*joined);
  if (!result) return std::unexpected(result.error());
  const auto origin = result->origin();
  // A result without an origin is refused first, so two absent origins cannot pass as equal.
  if (!origin || origin != url_.origin()) return unsafe();
  if (!result->username().empty() || !result->password().empty() || result->query() ||
      result->fragment()) {
    return unsafe();
  }
  const std::string path = result->path();
  const std::string own = url_.path();
  // `own` ends in "/", so with "/dav/" the path "/dav/a" passes and "/davx/a" does not. The second
  // test lets the collection itself be named without its slash, as "/dav".
  if (path.rfind(own, 0) != 0 && path != strip_trailing_slashes(own)) return unsafe();
  return result->href();
}

// The stored text has no terminating null, so `size_` is the only record of its length. An empty
// path leaves `text_` unset and allocates nothing.
ResourcePath::ResourcePath(std::string_view text) : size_(text.size()) {
  if (text.empty()) return;
  // One block for the count and the characters.
  std::shared_ptr<char[]> made = std::make_shared_for_overwrite<char[]>(text.size());
  std::memcpy(made.get(), text.data(), text.size());
  text_ = std::move(made);
}

namespace {

// Where a path's text is written before it is copied into the path's own block: one buffer per
// thread, kept with its capacity, so that making a path allocates only that block.
std::string& path_scratch() {
  // The next call on the same thread clears the buffer, so a caller must copy the text out before
  // anything else asks for it. Text left behind by a failed build is dropped the same way.
  thread_local std::string scratch;
  scratch.clear();
  return scratch;
}

}  // namespace

// Joins unencoded segments: {"a", "b c"} with `directory` set becomes "a/b%20c/". No segments give
// the empty path, with no slash even for a directory.
std::expected<ResourcePath, Error> ResourcePath::from_segments(
    std::span<const std::string> segments, bool directory) {
  std::string& text = path_scratch();
  // Room for the separators and the raw bytes. Escapes can need more, in which case the string
  // grows.
  std::size_t size = segments.size() + 1;
  for (const std::string& segment : segments) size += segment.size();
  text.reserve(size);
  for (const std::string& segment : segments) {
    if (!text.empty()) text += '/';
    if (!append_segment(text, segment)) return std::unexpected(Error(Error::InvalidPath{}));
  }
  if (directory && !segments.empty()) text += '/';
  return ResourcePath(std::string_view(text));
}

namespace {

// The member's path text: each segment of `lead` and `folder`, then `name`, encoded and joined.
std::expected<void, Error> member_of(std::span<const std::string_view> lead,
                                     std::span<const std::string> folder, std::string_view name,
                                     std::string& text) {
  // `text` must come in empty, since the segments are appended to it. With no lead and no folder
  // the result is just the encoded name.
  std::size_t size = lead.size() + folder.size() + name.size() + 1;
  for (std::string_view segment : lead) size += segment.size();
  for (const std::string& segment : folder) size += segment.size();
  text.reserve(size);
  for (std::string_view segment : lead) {
    if (!append_segment(text, segment)) return std::unexpected(Error(Error::InvalidPath{}));
    text += '/';
  }
  for (const std::string& segment : folder) {
    if (!append_segment(text, segment)) return std::unexpected(Error(Error::InvalidPath{}));
    text += '/';
  }
  if (!append_segment(text, name)) return std::unexpected(Error(Error::InvalidPath{}));
  return {};
}

}  // namespace

std::expected<ResourcePath, Error> ResourcePath::member(std::span<const std::string> folder,
                                                        std::string_view name) {
  std::string& text = path_scratch();
  if (auto made = member_of({}, folder, name, text); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return ResourcePath(std::string_view(text));
}

// Puts one more segment ahead of `folder` without building a new list: "x", {"a"} and "f" give
// "x/a/f".
std::expected<ResourcePath, Error> ResourcePath::member(std::string_view first,
                                                        std::span<const std::string> folder,
                                                        std::string_view name) {
  std::string& text = path_scratch();
  const std::string_view lead[] = {first};
  if (auto made = member_of(lead, folder, name, text); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return ResourcePath(std::string_view(text));
}

}  // namespace vesk_webdav::endpoint
