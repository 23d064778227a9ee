// Display texts, diagnostic codes and debug forms of the WebDAV error and answer types.
#include <vesk_webdav/error.hpp>

#include <fmt/format.h>

#include <cerrno>

namespace vesk_webdav {

namespace policy {
// Turns errors and parsed answers into text for three uses: a fixed code for each kind of error, a
// finer diagnostic code that looks inside some kinds, and a debug form that spells out the fields.
// The error is a variant; the codes come from its index or from testing for one alternative, and
// the debug form from visiting it. An error that carries a multistatus answer hands over to the
// debug functions at the end, which descend from the answer through resources and property groups
// to single properties.
std::string_view to_string(NetworkState state) {
  switch (state) {
    case NetworkState::Available:
      return "Available";
    case NetworkState::Offline:
      return "Offline";
    case NetworkState::Constrained:
      return "Constrained";
    case NetworkState::Expensive:
      return "Expensive";
  }
  return "Available";
}
}  // namespace policy

// Any value other than NotSent reads as "MayHaveApplied", the cautious answer for a write.
std::string_view to_string(WriteOutcome outcome) {
  return outcome == WriteOutcome::NotSent ? "NotSent" : "MayHaveApplied";
}

// An error number has a meaning only within its category, so the same value from another category
// does not count. An exceeded disk quota is treated like a full disk.
bool is_storage_full(const std::error_code& error) {
  return (error.category() == std::generic_category() ||
          error.category() == std::system_category()) &&
         (error.value() == ENOSPC || error.value() == EDQUOT);
}

// Filled for the Status alternative alone. A Redirect carries a status too, but gives nullopt
// here.
std::optional<std::uint16_t> Error::status() const {
  if (auto* s = as<Status>()) return s->status;
  return std::nullopt;
}

// The view points into this error's own string and must not outlive it. An empty cause is reported
// as absent.
std::optional<std::string_view> Error::cause() const {
  if (auto* p = as<Protocol>(); p && !p->cause.empty()) return std::string_view(p->cause);
  return std::nullopt;
}

std::string_view Error::display() const {
  // Indexed by the variant's position, so the order here must match the order of the alternatives
  // in the type. Adding or moving one there without the same change here would shift the codes or
  // read past the end.
  static constexpr std::string_view kCodes[] = {
      "dav.invalid_endpoint", "dav.invalid_path", "dav.unsafe_href", "dav.invalid_etag",
      "dav.invalid_xml",      "dav.limit",        "dav.local_io",    "dav.deferred",
      "dav.transport",        "dav.status",       "dav.redirect",    "dav.partial",
      "dav.protocol",
  };
  return kCodes[value_.index()];
}

// Gives a narrower code where the error holds enough detail, and otherwise falls through to
// display(). A Status without the foreign_sign_in flag, for example, ends as "dav.status".
std::string Error::diagnostic_code() const {
  using vesk_part_http::HttpError;
  using vesk_part_http::NetworkRestriction;
  if (auto* io = as<LocalIo>()) {
    return is_storage_full(io->error) ? "local.insufficient_storage" : "dav.local_io";
  }
  if (auto* deferred = as<Deferred>()) {
    // There is no default case; a value outside the four listed would leave the switch and end at
    // display().
    switch (deferred->state) {
      case policy::NetworkState::Offline:
        return "network.offline";
      case policy::NetworkState::Constrained:
        return "network.constrained";
      case policy::NetworkState::Expensive:
        return "network.expensive";
      case policy::NetworkState::Available:
        return "dav.deferred";
    }
  }
  if (auto* s = as<Status>(); s && s->foreign_sign_in) return "dav.foreign_sign_in";
  if (auto* transport = as<Transport>()) {
    switch (transport->source.kind()) {
      case HttpError::Kind::BadUrl:
        return "http.bad_url";
      case HttpError::Kind::Timeout:
        return "http.timeout";
      case HttpError::Kind::Dns:
        return "http.dns";
      case HttpError::Kind::Connect:
        return "http.connect";
      case HttpError::Kind::NetworkRestricted:
        // A restriction not listed here leaves the inner switch and gets the general transport
        // code below it.
        switch (transport->source.restriction()) {
          case NetworkRestriction::Expensive:
            return "network.expensive";
          case NetworkRestriction::Constrained:
            return "network.constrained";
          case NetworkRestriction::Cellular:
            return "network.cellular";
        }
        return "dav.transport";
      case HttpError::Kind::Tls:
        return "http.tls";
      case HttpError::Kind::Io:
        return "http.io";
      case HttpError::Kind::Cancelled:
        return "http.cancelled";
      case HttpError::Kind::Unsupported:
        return "http.unsupported";
      case HttpError::Kind::BodyTooLarge:
        return "http.body_too_large";
      // These two kinds have no code of their own and share the general transport code.
      case HttpError::Kind::TooManyRedirects:
      case HttpError::Kind::Status:
        return "dav.transport";
    }
  }
  return std::string(display());
}

namespace {
// The text in double quotes with quotes, backslashes and control bytes escaped.
std::string dav_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // As a plain char, a byte of 0x80 or more may be negative and would then pass for a control
    // character. With the cast, UTF-8 text goes through unescaped.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      // Two hex digits, so a tab becomes \x09.
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The count is split as nanoseconds: 1500000000 gives "Some(1.500000000s)". The fraction is padded
// to nine digits, without which 1.05 s would lose its leading zero.
std::string duration_debug(const std::optional<Duration>& value) {
  if (!value) return "None";
  const auto ns = value->count();
  return fmt::format("Some({}.{:09}s)", ns / 1'000'000'000, ns % 1'000'000'000);
}
}  // namespace

std::string Error::debug() const {
  // The branches are picked at compile time by type. The last three have no type test and serve
  // Protocol, so a new alternative needs its own branch above them, or it will be formatted
  // through `cause` and `changing` or fail to compile.
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, InvalidEndpoint>)
          return "InvalidEndpoint";
        else if constexpr (std::is_same_v<V, InvalidPath>)
          return "InvalidPath";
        else if constexpr (std::is_same_v<V, UnsafeHref>)
          return "UnsafeHref";
        else if constexpr (std::is_same_v<V, InvalidEntityTag>)
          return "InvalidEntityTag";
        else if constexpr (std::is_same_v<V, Xml>)
          return "Xml";
        else if constexpr (std::is_same_v<V, Limit>)
          return "Limit";
        else if constexpr (std::is_same_v<V, LocalIo>)
          return fmt::format("LocalIo({})", dav_quoted(v.error.message()));
        else if constexpr (std::is_same_v<V, Deferred>)
          return fmt::format("Deferred({})", policy::to_string(v.state));
        else if constexpr (std::is_same_v<V, Transport>)
          return fmt::format("Transport {{ source: {}, outcome: {} }}", v.source.debug(),
                             to_string(v.outcome));
        else if constexpr (std::is_same_v<V, Status>)
          return fmt::format("Status {{ status: {}, retry_after: {}, outcome: {}{} }}", v.status,
                             duration_debug(v.retry_after), to_string(v.outcome),
                             v.foreign_sign_in ? ", foreign_sign_in: true" : "");
        else if constexpr (std::is_same_v<V, Redirect>)
          return fmt::format("Redirect {{ status: {}, outcome: {} }}", v.status,
                             to_string(v.outcome));
        else if constexpr (std::is_same_v<V, Partial>)
          return fmt::format("Partial({})", multistatus::debug(v.multistatus));
        else if (v.cause.empty() && !v.changing)
          return "Protocol";
        else if (!v.changing)
          return fmt::format("Protocol {{ cause: {} }}", dav_quoted(v.cause));
        else
          return fmt::format("Protocol {{ cause: {}, changing: true }}", dav_quoted(v.cause));
      },
      value_);
}

namespace multistatus {

using vesk_webdav::dav_quoted;

std::string debug(const PropertyName& value) {
  return fmt::format("PropertyName {{ namespace: {}, local: {} }}",
                     dav_quoted(value.namespace_name), dav_quoted(value.local));
}

namespace {
// The debug overload is looked up by the item's type when the template is instantiated, so it also
// finds overloads that are defined further down.
template <typename T>
std::string list(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every item but the first, so an empty list prints as "[]".
    if (i) out += ", ";
    out += debug(items[i]);
  }
  return out + "]";
}
}  // namespace

// The children are names rather than whole properties, so the output does not nest any deeper;
// `xml` is printed in full as quoted text.
std::string debug(const Property& value) {
  return fmt::format("Property {{ name: {}, text: {}, children: {}, xml: {} }}", debug(value.name),
                     dav_quoted(value.text), list(value.children), dav_quoted(value.xml));
}

std::string debug(const PropertyStatus& value) {
  return fmt::format("PropertyStatus {{ properties: {}, status: {} }}", list(value.properties),
                     value.status);
}

// A resource's own status is optional and prints as "Some(404)" or "None", whereas a property
// group's status is a bare number.
std::string debug(const Resource& value) {
  return fmt::format("Resource {{ href: {}, properties: {}, status: {} }}", dav_quoted(value.href),
                     list(value.properties),
                     value.status ? fmt::format("Some({})", *value.status) : "None");
}

std::string debug(const MultiStatus& value) {
  // "None" means that there is no token; an empty token would print as Some("").
  return fmt::format(
      "MultiStatus {{ resources: {}, sync_token: {} }}", list(value.resources),
      value.sync_token ? fmt::format("Some({})", dav_quoted(*value.sync_token)) : "None");
}

}  // namespace multistatus

}  // namespace vesk_webdav
