// The one error type of the HTTP client, and the network restrictions it can name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_part_http {

// Why network conditions refused a request.
enum class NetworkRestriction : std::uint8_t { Expensive, Constrained, Cellular };

// "Expensive", "Constrained" or "Cellular".
std::string_view to_string(NetworkRestriction restriction);

class HttpError {
 public:
  enum class Kind : std::uint8_t {
    BadUrl,
    Timeout,
    Dns,
    Connect,
    NetworkRestricted,
    Tls,
    Io,
    Cancelled,
    Unsupported,
    TooManyRedirects,
    Status,
    BodyTooLarge,
  };

  static HttpError bad_url(std::string url) { return HttpError(Kind::BadUrl, std::move(url)); }
  static HttpError timeout() { return HttpError(Kind::Timeout); }
  static HttpError dns() { return HttpError(Kind::Dns); }
  static HttpError connect() { return HttpError(Kind::Connect); }
  static HttpError network_restricted(NetworkRestriction restriction) {
    HttpError e(Kind::NetworkRestricted);
    e.restriction_ = restriction;
    return e;
  }
  static HttpError tls(std::string text) { return HttpError(Kind::Tls, std::move(text)); }
  static HttpError io(std::string text) { return HttpError(Kind::Io, std::move(text)); }
  static HttpError cancelled() { return HttpError(Kind::Cancelled); }
  static HttpError unsupported() { return HttpError(Kind::Unsupported); }
  static HttpError too_many_redirects() { return HttpError(Kind::TooManyRedirects); }
  static HttpError status(std::uint16_t code) {
    HttpError e(Kind::Status);
    e.number_ = code;
    return e;
  }
  static HttpError body_too_large(std::size_t limit) {
    HttpError e(Kind::BodyTooLarge);
    e.number_ = limit;
    return e;
  }

  Kind kind() const { return kind_; }
  // The text of BadUrl, Tls and Io; empty for the others.
  const std::string& text() const { return text_; }
  NetworkRestriction restriction() const { return restriction_; }
  std::uint16_t status_code() const { return static_cast<std::uint16_t>(number_); }
  std::size_t limit() const { return static_cast<std::size_t>(number_); }

  // The display text ("request timed out", "response exceeds 1048576 bytes" …).
  std::string message() const;
  // The debug form: the member name with its payload ("BadUrl(\"x\")", "BodyTooLarge { limit: 5
  // }").
  std::string debug() const;

  friend bool operator==(const HttpError&, const HttpError&) = default;

 private:
  explicit HttpError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  NetworkRestriction restriction_ = NetworkRestriction::Expensive;
  std::uint64_t number_ = 0;
};

}  // namespace vesk_part_http
