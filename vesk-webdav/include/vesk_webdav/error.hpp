// The WebDAV transport's one error type, the network states admission refuses, the outcome of a
// failed write, and the records of a parsed multistatus answer (which the Partial error carries).
#pragma once

#include <vesk_part_http/error.hpp>
#include <vesk_part_http/types.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace vesk_webdav {

namespace endpoint {
class Endpoint;
}

class Error;
using Duration = vesk_part_http::Duration;

namespace policy {
enum class NetworkState : std::uint8_t { Available, Offline, Constrained, Expensive };
// The name ("Offline").
std::string_view to_string(NetworkState state);
}  // namespace policy

// Whether a failed request may nevertheless have taken effect on the server.
enum class WriteOutcome : std::uint8_t { NotSent, MayHaveApplied };
// The name ("MayHaveApplied").
std::string_view to_string(WriteOutcome outcome);

namespace multistatus {

struct PropertyName {
  // Empty when the element has no namespace.
  std::string namespace_name;
  std::string local;
  friend bool operator==(const PropertyName&, const PropertyName&) = default;
};

struct Property {
  PropertyName name;
  // Every text node inside the element, at any depth, in document order.
  std::string text;
  // Names of the element's child elements.
  std::vector<PropertyName> children;
  // The element's source text from its start tag through its end tag.
  std::string xml;
  friend bool operator==(const Property&, const Property&) = default;
};

struct PropertyStatus {
  std::vector<Property> properties;
  std::uint16_t status = 0;
  friend bool operator==(const PropertyStatus&, const PropertyStatus&) = default;
};

// The bounds of one parse.
struct Limits {
  std::uint64_t max_bytes = 8388608;
  std::uint32_t max_depth = 64;
  std::uint32_t max_responses = 10000;
  std::uint32_t max_nodes = 400000;
  friend bool operator==(const Limits&, const Limits&) = default;
};

struct Resource {
  // The resolved absolute URL.
  std::string href;
  std::vector<PropertyStatus> properties;
  // The status of the resource as a whole, when given.
  std::optional<std::uint16_t> status;

  // Queries look only at property groups with a 2xx status, in order.
  bool is_collection() const;
  std::optional<std::string> etag() const;
  std::optional<std::uint64_t> content_length() const;
  const Property* property(std::string_view namespace_name, std::string_view local) const;
  friend bool operator==(const Resource&, const Resource&) = default;
};

struct MultiStatus {
  std::vector<Resource> resources;
  std::optional<std::string> sync_token;

  // Parses a 207 body within `limits`, resolving every href against `request_url` inside
  // `endpoint`. Fails with Limit, Xml or the href's error; never gives part of an answer.
  static std::expected<MultiStatus, Error> parse(std::span<const std::uint8_t> body,
                                                 const endpoint::Endpoint& endpoint,
                                                 std::string_view request_url,
                                                 const Limits& limits);
  // True when a resource or a property group has a status outside 200…299.
  bool has_failures() const;
  friend bool operator==(const MultiStatus&, const MultiStatus&) = default;
};

// Diagnostic renderings listing the fields by name.
std::string debug(const PropertyName& value);
std::string debug(const Property& value);
std::string debug(const PropertyStatus& value);
std::string debug(const Resource& value);
std::string debug(const MultiStatus& value);

}  // namespace multistatus

class Error {
 public:
  struct InvalidEndpoint {};
  struct InvalidPath {};
  struct UnsafeHref {};
  struct InvalidEntityTag {};
  struct Xml {};
  struct Limit {};
  struct LocalIo {
    std::error_code error;
  };
  struct Deferred {
    policy::NetworkState state;
  };
  struct Transport {
    vesk_part_http::HttpError source;
    WriteOutcome outcome;
  };
  struct Status {
    std::uint16_t status = 0;
    std::optional<Duration> retry_after;
    WriteOutcome outcome = WriteOutcome::NotSent;
    // A 401 whose challenges all ask for a sign-in this client does not use (NTLM, Negotiate,
    // Digest with another algorithm …): the credentials were never tried.
    bool foreign_sign_in = false;
  };
  struct Redirect {
    std::uint16_t status = 0;
    WriteOutcome outcome = WriteOutcome::NotSent;
  };
  struct Partial {
    multistatus::MultiStatus multistatus;
  };
  // The answer broke the protocol; `cause` says how ("the server sent a weak entity tag"), so
  // that a server setting can be told from a broken answer. `changing`: the server gives strong
  // tags, but the resource changed again before each read could be given one (its tag was weak
  // only because it had just changed, or every check of its tag found it changed): reading it
  // later, once others stop writing it, succeeds.
  struct Protocol {
    std::string cause;
    bool changing = false;
  };

  // The thirteen variants in their order.
  using Value = std::variant<InvalidEndpoint, InvalidPath, UnsafeHref, InvalidEntityTag, Xml, Limit,
                             LocalIo, Deferred, Transport, Status, Redirect, Partial, Protocol>;

  template <typename V>
  requires std::is_constructible_v<Value, V&&> Error(V&& value) : value_(std::forward<V>(value)) {}

  const Value& value() const { return value_; }
  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <typename V>
  const V* as() const {
    return std::get_if<V>(&value_);
  }
  // The status code of a Status error, else none.
  std::optional<std::uint16_t> status() const;
  // What was wrong with the answer, for a Protocol error that says; else none.
  std::optional<std::string_view> cause() const;

  // The variant's code ("dav.status").
  std::string_view display() const;
  // The finer code: "local.insufficient_storage", "network.offline", "http.timeout" …
  std::string diagnostic_code() const;
  // The variant with its fields in order ("Status { status: 503, retry_after: …, outcome: … }").
  std::string debug() const;

 private:
  Value value_;
};

inline std::string to_string(const Error& error) {
  return std::string(error.display());
}

// True for ENOSPC and EDQUOT.
bool is_storage_full(const std::error_code& error);

}  // namespace vesk_webdav
