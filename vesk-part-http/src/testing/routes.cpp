// The test server's fixed routes and its generated bodies.
#include "connection.hpp"

#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/request.hpp>

#include <openssl/evp.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

namespace vesk_part_http::testing {
namespace {

// For /upload, route hashes the body as it arrives; for other paths it first reads the whole body,
// then picks a handler by the number of path segments and the first one, with a 404 when none
// fits. Generated bodies need no stored data: the byte at an index follows from the index, so
// bytes can start a range anywhere and pattern_sha256 can hash the same content without a
// connection. Handlers pass a failed socket write back to the caller. Hit counts and digests in
// Shared are used under their own mutexes, while the nonce is just read here.
constexpr std::uint64_t kMaxGenerated = 8589934592ULL;
constexpr std::string_view kRealm = "Vesk test";

// An incremental SHA-256.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
  }
  void update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
  }
  // Ends the computation: after EVP_DigestFinal_ex the context takes no more data without a new
  // init, so this must be the last call on the object.
  std::string finish_hex() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    return hex(digest);
  }

 private:
  // Owns the OpenSSL context and frees it with the object; being a unique_ptr, it also makes the
  // class movable but not copyable.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Writes the pattern from index `first` on and must give the same values as pattern_byte. It
// replaces the multiplication per byte by an addition: with wrap-around modulo 2^64, adding the
// constant once moves the product from index i to i + 1.
void fill_pattern(std::span<std::uint8_t> out, std::uint64_t first) {
  std::uint64_t product = first * 0x9E3779B97F4A7C15ULL;
  for (std::uint8_t& byte : out) {
    byte = static_cast<std::uint8_t>(product >> 56);
    product += 0x9E3779B97F4A7C15ULL;
  }
}

// Splits at '/' after dropping leading slashes, and returns views into `path`. "/" gives one empty
// segment, so the result has at least one element; "/status/204/" gives three, the last one empty,
// and so misses the two-segment routes.
std::vector<std::string_view> segments_of(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> segments;
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// A view of the same memory, not a copy, so `body` must outlive it.
std::string_view body_text(const Bytes& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Sends a chunked body slowly, with the pause between chunks. With the defaults that is 10 chunks
// of 1024 bytes and 9 pauses of 100 ms, so about 0.9 seconds.
IoResult<> drip(Connection& connection, const Incoming& incoming, bool keep_alive) {
  const std::uint64_t chunks = std::min<std::uint64_t>(incoming.query_u64("chunks", 10), 10000);
  std::uint64_t size = incoming.query_u64("size", 1024);
  // At least 1, because a chunk of size 0 would mark the end of the body.
  size = std::clamp<std::uint64_t>(size, 1, 1048576);
  const std::uint64_t delay = std::min<std::uint64_t>(incoming.query_u64("delay_ms", 100), 10000);
  if (auto head = write_head(connection, 200, {{"Content-Type", "application/octet-stream"}}, false,
                             0, keep_alive);
      !head)
    return head;
  // The head is the whole answer to HEAD; chunks after it would be taken for the start of the next
  // response.
  if (incoming.method == "HEAD") return {};
  std::string data;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Chunk sizes are hexadecimal on the wire: 1024 is sent as 400.
    if (auto w = connection.write(fmt::format("{:x}\r\n", size)); !w) return w;
    // Each chunk repeats one letter, from 'a' to 'z' and then from 'a' again, so a reader can tell
    // the chunks apart.
    data.assign(static_cast<std::size_t>(size), static_cast<char>('a' + i % 26));
    if (auto w = connection.write(data); !w) return w;
    if (auto w = connection.write("\r\n"); !w) return w;
  }
  // The zero chunk and the empty trailer section end the body; with chunks=0 this is all that
  // follows the head.
  return connection.write("0\r\n\r\n");
}

IoResult<> cache(Connection& connection, const Incoming& incoming, Shared& shared,
                 std::string_view seconds_text, bool keep_alive) {
  // A lifetime that is not a number counts as 60 seconds, and the ETag below is built from the
  // number, so /cache/abc and /cache/60 share a tag.
  const std::uint64_t seconds = parse_u64(seconds_text).value_or(60);
  const std::string tag = fmt::format("\"vesk-cache-{}\"", seconds);
  // A matching validator is answered before the counter is touched, so revalidation leaves the
  // number in the body unchanged.
  if (incoming.header("if-none-match") == tag) {
    return respond(connection, incoming.method, 304, {{"ETag", tag}}, "", keep_alive);
  }
  std::uint64_t count;
  {
    std::lock_guard lock(shared.hits_mutex);
    // The prefix keeps this count of generated bodies apart from the request count that serve
    // stores in the same map under the plain path. The number is copied out under the lock, so the
    // response is written without holding it.
    count = ++shared.hits["generated:" + incoming.path];
  }
  return respond(connection, incoming.method, 200,
                 {{"Cache-Control", fmt::format("public, max-age={}", seconds)},
                  {"ETag", tag},
                  text_content_type()},
                 fmt::format("generated {}", count), keep_alive);
}

// Replies with the byte count and the SHA-256 of the request body, both updated piece by piece, so
// memory use does not grow with the upload.
IoResult<> upload(Connection& connection, const Incoming& incoming, bool keep_alive) {
  Sha256 digest;
  std::uint64_t count = 0;
  auto read = read_body(connection, incoming, [&](std::span<const std::uint8_t> piece) {
    digest.update(piece);
    count += piece.size();
  });
  if (!read) return read;
  return respond(connection, incoming.method, 200, {text_content_type()},
                 fmt::format("{} {}", count, digest.finish_hex()), keep_alive);
}

// A missing, unreadable or unlisted status gives 302; for example status=307 is used as it is,
// while status=200 becomes 302.
std::uint16_t redirect_status(const Incoming& incoming) {
  auto status = parse_u64(incoming.query_value("status").value_or(""));
  if (status &&
      (*status == 301 || *status == 302 || *status == 303 || *status == 307 || *status == 308)) {
    return static_cast<std::uint16_t>(*status);
  }
  return 302;
}

}  // namespace

// The top byte of the wrapped 64-bit product: index 0 gives 0x00, index 1 gives 0x9E and index 2
// gives 0x3C. Must stay in step with fill_pattern, which produces the bytes that are sent.
std::uint8_t pattern_byte(std::uint64_t index) {
  return static_cast<std::uint8_t>((index * 0x9E3779B97F4A7C15ULL) >> 56);
}

std::string pattern_sha256(std::uint64_t length) {
  Sha256 digest;
  std::vector<std::uint8_t> buffer(65536);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, 65536));
    // Starting at `at` continues the pattern across buffers, so the digest does not depend on the
    // buffer size.
    fill_pattern(std::span(buffer.data(), take), at);
    digest.update(std::span(buffer.data(), take));
    at += take;
  }
  return digest.finish_hex();
}

std::string cached_pattern_sha256(Shared& shared, std::uint64_t n) {
  {
    std::lock_guard lock(shared.digests_mutex);
    if (auto found = shared.digests.find(n); found != shared.digests.end()) return found->second;
  }
  // Computed with the mutex released, so a long hash does not hold up requests for other lengths.
  // Two threads asking for a new length together may both compute it; they store the same value.
  std::string digest = pattern_sha256(n);
  std::lock_guard lock(shared.digests_mutex);
  shared.digests[n] = digest;
  return digest;
}

// Serves `n` pattern bytes, whole or as one range, optionally slowed to `rate` bytes per second. A
// Range header that is not understood leaves `range` at None and gives the full body with 200.
IoResult<> bytes(Connection& connection, const Incoming& incoming, std::uint64_t n,
                 bool keep_alive) {
  const std::string tag = fmt::format("\"vesk-bytes-{}\"", n);
  const std::uint64_t rate = incoming.query_u64("rate", 0);
  enum class Range { None, Satisfiable, Unsatisfiable } range = Range::None;
  std::uint64_t start = 0;
  std::uint64_t end = n == 0 ? 0 : n - 1;
  const auto if_range = incoming.header("if-range");
  // With an If-Range that does not match the current tag the Range header is ignored, so the
  // client gets the full body instead of a part that may not fit what it holds.
  if (!if_range || *if_range == tag) {
    if (auto header = incoming.header("range")) {
      auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
      };
      std::string_view value = trim(*header);
      if (value.starts_with("bytes=")) {
        std::string_view rest = value.substr(6);
        const std::size_t dash = rest.find('-');
        // Only a single range is handled; a list with a comma falls through to the full body.
        if (rest.find(',') == std::string_view::npos && dash != std::string_view::npos) {
          const std::string_view first = trim(rest.substr(0, dash));
          const std::string_view last = trim(rest.substr(dash + 1));
          const std::uint64_t final_position = n == 0 ? 0 : n - 1;
          // The suffix form asks for the last k bytes: with n = 100, "bytes=-30" gives 70 to 99. A
          // k above n is cut to n, which keeps the subtraction from wrapping and gives the whole
          // body.
          if (first.empty()) {
            if (auto k = parse_u64(last)) {
              if (*k == 0 || n == 0) {
                range = Range::Unsatisfiable;
              } else {
                start = n - std::min(*k, n);
                end = final_position;
                range = Range::Satisfiable;
              }
            }
          } else if (auto s = parse_u64(first)) {
            // An open end such as "bytes=90-" runs to the last byte, and an explicit end past it
            // is cut back: with n = 100, "bytes=90-200" becomes 90 to 99.
            std::optional<std::uint64_t> e = final_position;
            if (!last.empty()) {
              e = parse_u64(last);
              if (e) e = std::min(*e, final_position);
            }
            if (e) {
              start = *s;
              end = *e;
              // The start must lie inside the body: with n = 100, "bytes=100-" is unsatisfiable,
              // and with n = 0 so is "bytes=0-".
              range = start < n && end >= start ? Range::Satisfiable : Range::Unsatisfiable;
            }
          }
        }
      }
    }
  }
  ResponseHeaders headers{
      {"Accept-Ranges", "bytes"}, {"ETag", tag}, {"Content-Type", "application/octet-stream"}};
  if (range == Range::Unsatisfiable) {
    headers.emplace_back("Content-Range", fmt::format("bytes */{}", n));
    return write_head(connection, 416, headers, true, 0, keep_alive);
  }
  std::uint16_t status = 200;
  std::uint64_t first = 0;
  std::uint64_t count = n;
  if (range == Range::Satisfiable) {
    headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", start, end, n));
    status = 206;
    first = start;
    // Both positions are inclusive, so 90 to 99 is 10 bytes.
    count = end - start + 1;
  }
  if (auto head = write_head(connection, status, headers, true, count, keep_alive); !head)
    return head;
  if (incoming.method == "HEAD") return {};
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> buffer(16384);
  std::uint64_t sent = 0;
  while (sent < count) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count - sent, 16384));
    fill_pattern(std::span(buffer.data(), take), first + sent);
    if (auto w = connection.write(std::span<const std::uint8_t>(buffer.data(), take)); !w) return w;
    sent += take;
    if (rate > 0) {
      // Pacing compares the total sent with the time since the start, so late wake-ups do not add
      // up. At rate=16384 the first full piece is due to last one second, and the loop sleeps for
      // what is left of it.
      const auto target =
          std::chrono::duration<double>(static_cast<double>(sent) / static_cast<double>(rate));
      const auto elapsed = std::chrono::steady_clock::now() - began;
      if (elapsed < target) {
        std::this_thread::sleep_for(
            std::chrono::duration_cast<std::chrono::nanoseconds>(target - elapsed));
      }
    }
  }
  return {};
}

IoResult<> route(Connection& connection, const Incoming& incoming, Shared& shared,
                 bool keep_alive) {
  // Must come before the body is collected, since upload reads it from the connection itself.
  if (incoming.path == "/upload") return upload(connection, incoming, keep_alive);
  Bytes body;
  // The body is read even for routes that ignore it; on a kept connection the leftover bytes would
  // otherwise be parsed as the next request head.
  if (auto read = read_body(connection, incoming,
                            [&](std::span<const std::uint8_t> piece) {
                              body.insert(body.end(), piece.begin(), piece.end());
                            });
      !read) {
    return read;
  }
  const std::string_view method = incoming.method;
  // `headers` is taken by value because the content type is appended to it.
  auto text = [&](std::uint16_t status, std::string_view content,
                  ResponseHeaders headers = {}) -> IoResult<> {
    headers.push_back(text_content_type());
    return respond(connection, method, status, headers, content, keep_alive);
  };
  const auto segments = segments_of(incoming.path);
  const std::size_t count = segments.size();
  const std::string_view first = segments[0];

  if (count == 1) {
    if (first.empty()) {
      return text(200, method == "GET" || method == "HEAD" ? std::string("vesk-http-ok")
                                                           : "vesk-http-ok:" + incoming.method);
    }
    if (first == "headers") {
      std::string lines;
      for (const auto& [name, value] : incoming.headers) lines += name + ": " + value + "\n";
      return text(200, lines);
    }
    if (first == "cookies") return text(200, incoming.header("cookie").value_or("none"));
    if (first == "echo") {
      ResponseHeaders headers{{"X-Vesk-Method", incoming.method}};
      // The request's own type is sent back; without one the response has no Content-Type either.
      if (auto type = incoming.header("content-type")) headers.emplace_back("Content-Type", *type);
      return respond(connection, method, 200, headers, body_text(body), keep_alive);
    }
    if (first == "redirect-to") {
      return respond(connection, method, redirect_status(incoming),
                     {{"Location", incoming.query_value("url").value_or("/")}}, "", keep_alive);
    }
    if (first == "drip") return drip(connection, incoming, keep_alive);
  } else if (count == 2) {
    const std::string_view second = segments[1];
    if (first == "redirect") {
      auto n = parse_u64(second);
      if (!n || *n > UINT32_MAX) return text(400, "bad count");
      // Counts down to the end of the chain: /redirect/2 leads to /redirect/1, then /redirect/0,
      // which answers 200.
      if (*n == 0) return text(200, "redirected");
      return respond(connection, method, 302, {{"Location", fmt::format("/redirect/{}", *n - 1)}},
                     "", keep_alive);
    }
    if (first == "status") {
      auto code = parse_u64(second);
      // Codes outside 200 to 599, and text that is not a number, are answered with 400.
      const std::uint16_t status =
          code && *code >= 200 && *code <= 599 ? static_cast<std::uint16_t>(*code) : 400;
      return text(status, fmt::format("status {}", status));
    }
    if (first == "delay") {
      const std::uint64_t ms = std::min<std::uint64_t>(parse_u64(second).value_or(0), 60000);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return text(200, fmt::format("waited {}", ms));
    }
    if (first == "cache") return cache(connection, incoming, shared, second, keep_alive);
    if (first == "bytes") {
      // A count that is not a number becomes 0, an empty body; large ones are cut to
      // kMaxGenerated.
      const std::uint64_t n = std::min(parse_u64(second).value_or(0), kMaxGenerated);
      return bytes(connection, incoming, n, keep_alive);
    }
    if (first == "bearer") {
      // A missing header compares unequal to the string, so it takes the 401 path like a wrong
      // token.
      if (incoming.header("authorization") == "Bearer " + std::string(second)) {
        return text(200, "authenticated");
      }
      return text(401, "token required",
                  {{"WWW-Authenticate", fmt::format("Bearer realm=\"{}\"", kRealm)}});
    }
    if (first == "cookies" && (second == "set" || second == "delete")) {
      ResponseHeaders headers;
      // One Set-Cookie per query pair, then a redirect to /cookies, which shows what the client
      // sends back. Deleting uses the same Path as setting, since a client tells cookies apart by
      // path as well as name.
      for (const auto& [name, value] : incoming.query) {
        headers.emplace_back("Set-Cookie", second == "set"
                                               ? fmt::format("{}={}; Path=/", name, value)
                                               : fmt::format("{}=; Path=/; Max-Age=0", name));
      }
      headers.emplace_back("Location", "/cookies");
      return respond(connection, method, 302, headers, "", keep_alive);
    }
  } else if (count == 3) {
    const std::string user(segments[1]);
    const std::string password(segments[2]);
    if (first == "bytes" && segments[2] == "sha256") {
      const std::uint64_t n = parse_u64(segments[1]).value_or(0);
      return text(200, cached_pattern_sha256(shared, n));
    }
    if (first == "basic-auth") {
      if (incoming.header("authorization") == basic_authorization(user, password)) {
        return text(200, "authenticated " + user);
      }
      return text(401, "credentials required",
                  {{"WWW-Authenticate", fmt::format("Basic realm=\"{}\"", kRealm)}});
    }
    if (first == "digest-auth") {
      const auto authorization = incoming.header("authorization");
      // The header must carry this server's nonce as well as pass verify_digest; the presence test
      // comes first because the later operands dereference the optional.
      if (authorization &&
          authorization->find("nonce=\"" + shared.nonce + "\"") != std::string::npos &&
          client::verify_digest(*authorization, user, password, incoming.method)) {
        return text(200, "authenticated " + user);
      }
      return text(
          401, "credentials required",
          {{"WWW-Authenticate", fmt::format("Digest realm=\"{}\", qop=\"auth\", algorithm=MD5, "
                                            "nonce=\"{}\", opaque=\"vesk\"",
                                            kRealm, shared.nonce)}});
    }
  }
  return text(404, "not found");
}

}  // namespace vesk_part_http::testing
