// The URL reader of the HTTP client: absolute URLs and references relative to a base, read and
// written back in normalised form the way web browsers do (lower-case schemes and hosts,
// IDN hosts in their ASCII form, IPv4 and IPv6 addresses, default ports dropped, dot segments
// resolved, unsafe characters percent-encoded).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_part_http::url {

enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
 public:
  // Reads `input` as a URL, relative to `base` when one is given; none when it does not read.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  // Reads `reference` relative to this URL.
  std::optional<Url> join(std::string_view reference) const { return parse(reference, this); }

  // The whole URL in normalised form.
  std::string href() const;
  // The whole URL without its user name and password.
  std::string href_without_credentials() const;

  // The scheme without ":", lower case.
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host ("[::1]" for IPv6); none when the URL has no host.
  std::optional<std::string> host() const;
  // The host without the brackets of an IPv6 address.
  std::optional<std::string> host_name() const;
  std::optional<HostKind> host_kind() const {
    return host_ ? std::optional<HostKind>(host_kind_) : std::nullopt;
  }
  bool host_is_ip() const {
    return host_ && (host_kind_ == HostKind::Ipv4 || host_kind_ == HostKind::Ipv6);
  }
  // The IPv4 address as a number, when the host is one.
  std::optional<std::uint32_t> ipv4() const;
  // The IPv6 address as eight pieces, when the host is one.
  std::optional<std::array<std::uint16_t, 8>> ipv6() const;
  // The explicit port; none when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's default port.
  std::optional<std::uint16_t> port_or_known_default() const;
  // The serialised path ("/a/b", or the opaque text of a URL such as "mailto:x").
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The serialised origin ("https://example.com:8443"); none for an opaque origin.
  std::optional<std::string> origin() const;
  // True when both URLs have the same tuple origin; opaque origins never equal another.
  bool same_origin(const Url& other) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class Parser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised
  HostKind host_kind_ = HostKind::Empty;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace vesk_part_http::url
