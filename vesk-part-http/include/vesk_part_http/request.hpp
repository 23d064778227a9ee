// Requests and responses of the HTTP client: a request is built by chained consuming steps and
// examined only when it is prepared for sending; a response is a fully received answer.
#pragma once

#include <vesk_part_http/client/form.hpp>
#include <vesk_part_http/client/metrics.hpp>
#include <vesk_part_http/client/reader.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/types.hpp>
#include <vesk_part_http/validators.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_part_http {

class Method {
 public:
  enum Value : std::uint8_t {
    GET,
    POST,
    PUT,
    DELETE,
    PATCH,
    HEAD,
    OPTIONS,
    PROPFIND,
    PROPPATCH,
    MKCOL,
    COPY,
    MOVE,
    LOCK,
    UNLOCK,
    REPORT,
  };
  constexpr Method(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // The member whose wire text equals `text` under ASCII case folding; none otherwise.
  static std::optional<Method> parse(std::string_view text);
  // The wire text ("GET", "PROPFIND" …).
  std::string_view text() const;
  std::uint8_t code() const { return value_; }

 private:
  Value value_;
};

namespace client {

struct FileBody {
  std::filesystem::path path;
  friend bool operator==(const FileBody&, const FileBody&) = default;
};

// The body of a request: nothing, shared bytes, a file read when sending, a one-time stream,
// or a multipart form.
using Payload =
    std::variant<std::monostate, std::shared_ptr<const Bytes>, FileBody, StreamBody, Form>;

}  // namespace client

// Called with the bytes sent so far and the total when known.
using UploadProgress = std::function<void(std::uint64_t sent, std::optional<std::uint64_t> total)>;

class Request {
 public:
  Request(Method method, std::string url) : url_(std::move(url)), method_(method) {}

  const std::string& url() const { return url_; }
  Method method() const { return method_; }
  const Headers& headers() const { return headers_; }
  const std::vector<std::string>& protocols() const { return protocols_; }
  const client::Payload& body() const { return body_; }
  std::optional<float> priority() const { return priority_; }
  std::optional<Duration> timeout() const { return timeout_; }
  std::optional<Duration> deadline() const { return deadline_; }
  const std::shared_ptr<UploadProgress>& progress() const { return progress_; }
  bool allow_expensive() const { return allow_expensive_; }
  bool allow_constrained() const { return allow_constrained_; }
  std::uint8_t cache_policy() const { return cache_policy_; }
  // Whether the transport is to hand the exchange to a thread of its own at once rather than
  // start driving it on the calling thread (which it does for a short exchange when it can).
  bool hand_off() const { return hand_off_; }

  // Appends a header; nothing is checked or replaced here (preparation refuses line breaks).
  Request header(std::string name, std::string value) &&;
  // Appends ("Authorization", "Basic " + Base64 of user:password).
  Request basic_auth(std::string_view user, std::string_view password) &&;
  // Appends ("Authorization", "Bearer " + token).
  Request bearer(std::string_view token) &&;
  Request body(Bytes bytes) &&;
  Request body_file(std::filesystem::path path) &&;
  // A streamed body read once by the transport; clones share the reader.
  Request body_stream(std::unique_ptr<client::Reader> reader,
                      std::optional<std::uint64_t> length) &&;
  Request form(client::Form form) &&;
  Request upload_progress(UploadProgress progress) &&;
  // Clamped to 0…1 (NaN counts as 0).
  Request priority(float value) &&;
  // Adds If-None-Match and If-Modified-Since from usable validators to a GET or HEAD request,
  // replacing any such headers; other methods are left as they are.
  Request conditional(const validators::CacheValidators& validators) &&;
  Request protocols(std::vector<std::string> protocols) &&;
  Request timeout(Duration timeout) &&;
  Request deadline(Duration deadline) &&;
  Request allow_expensive(bool allow) &&;
  Request allow_constrained(bool allow) &&;
  Request cache_policy(std::uint8_t code) &&;
  // Set by a caller with other work of its own on this thread, which a request driven here to
  // its end would hold up until it is done.
  Request hand_off(bool hand_off) &&;

  // In-place changes, for the client's own use (redirects, answers) and for callers that build
  // a request in steps without moving it for each.
  void set_url(std::string url) { url_ = std::move(url); }
  void set_method(Method method) { method_ = method; }
  Headers& headers_mut() { return headers_; }
  void set_body(client::Payload body) { body_ = std::move(body); }
  void set_timeout(Duration timeout) { timeout_ = timeout; }
  void set_deadline(Duration deadline) { deadline_ = deadline; }
  void set_allow_expensive(bool allow) { allow_expensive_ = allow; }
  void set_allow_constrained(bool allow) { allow_constrained_ = allow; }
  void set_cache_policy(std::uint8_t code) { cache_policy_ = code; }
  void set_hand_off(bool hand_off) { hand_off_ = hand_off; }

 private:
  std::string url_;
  Method method_;
  Headers headers_;
  std::vector<std::string> protocols_;
  client::Payload body_;
  std::optional<float> priority_;
  std::optional<Duration> timeout_;
  std::optional<Duration> deadline_;
  std::shared_ptr<UploadProgress> progress_;
  bool allow_expensive_ = true;
  bool allow_constrained_ = true;
  std::uint8_t cache_policy_ = 0;
  bool hand_off_ = false;
};

struct Response {
  std::optional<client::Metrics> metrics;
  Headers headers;
  Bytes body;
  std::string url;
  std::uint16_t status = 0;

  // The first header named `name` (ASCII case folded), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The body as text, each invalid UTF-8 sequence replaced by U+FFFD.
  std::string text() const;
};

// "Basic " followed by the standard Base64 of user, ":" and password.
std::string basic_authorization(std::string_view user, std::string_view password);
// Standard Base64 with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Lower-case hexadecimal, two digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);
// The SHA-256 digest.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

}  // namespace vesk_part_http
