// Applications that can open a URL, a URL scheme, a MIME type or a file-name extension, as a
// back end finds them, and the errors of looking them up or opening with one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_spec::applications {

struct Application {
  std::string url;   // the application's location as absolute URL text
  std::string name;  // display name without a trailing ".app"

  bool operator==(const Application&) const = default;
};

struct ApplicationHandlers {
  std::optional<Application> default_handler;  // the platform's default handler
  std::vector<Application> all;                // by `name` ignoring case, then by `url`

  // Sorts `all` by name ignoring ASCII case, then by url, and drops duplicates.
  static std::vector<Application> sorted(std::vector<Application> applications);

  bool operator==(const ApplicationHandlers&) const = default;
};

namespace query {
// Made absolute first; a text that cannot be made a URL is an error.
struct Url {
  std::string text;
  bool operator==(const Url&) const = default;
};
// A letter followed by letters, digits, "+", "-" or "."; anything else gives an empty answer.
struct Scheme {
  std::string text;
  bool operator==(const Scheme&) const = default;
};
// Two parts around one "/"; anything else gives an empty answer.
struct MimeType {
  std::string text;
  bool operator==(const MimeType&) const = default;
};
// Without ".", "/", "\" or white space; anything else gives an empty answer.
struct Extension {
  std::string text;
  bool operator==(const Extension&) const = default;
};
}  // namespace query

// The subject of a handler query, four members in this order.
struct ApplicationQuery
    : std::variant<query::Url, query::Scheme, query::MimeType, query::Extension> {
  using Url = query::Url;
  using Scheme = query::Scheme;
  using MimeType = query::MimeType;
  using Extension = query::Extension;
  using variant::variant;

  // Whether a scheme, MIME type or extension has its valid form (always true for a URL, whose
  // check is the platform's).
  bool is_well_formed() const;

  bool operator==(const ApplicationQuery& other) const;
};

struct ApplicationError {
  enum class Kind : std::uint8_t { InvalidUrl, NotFound, OpenFailed, Unsupported };

  Kind kind = Kind::OpenFailed;
  std::string message;

  bool operator==(const ApplicationError&) const = default;
};

}  // namespace vesk_spec::applications
