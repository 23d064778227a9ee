// Server trust: the certificate chain a server presents with the platform's verdict, the
// public-key pins a client may require per host, and the client identity it may present.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vesk_part_http/types.hpp>

namespace vesk_part_http::client {

using Digest = std::array<std::uint8_t, 32>;

struct ServerTrust {
  std::string host;
  // DER certificates, the server's own first.
  std::vector<Bytes> chain;
  std::optional<std::string> error;
  bool trusted = false;

  // The pin texts of the chain's keys, in chain order, leaving out unreadable certificates.
  std::vector<std::string> pins() const;
};

// Reads a pin ("sha256/" and standard Base64, or the Base64 alone); none unless 32 bytes result.
std::optional<std::array<std::uint8_t, 32>> parse_pin(std::string_view text);
// "sha256/" and the Base64 of the digest.
std::string pin_string(const std::array<std::uint8_t, 32>& digest);
// The SHA-256 of a DER certificate's SubjectPublicKeyInfo; none when the certificate cannot be
// walked.
std::optional<std::array<std::uint8_t, 32>> spki_sha256(std::span<const std::uint8_t> der);

// Public-key pins per host pattern (an exact host, or "*." and a domain for its subdomains).
class Trust {
 public:
  struct Entry {
    std::string pattern;
    // None: the host is pinned, but no key matches this entry.
    std::optional<Digest> pin;
  };

  Trust pin(std::string pattern, std::optional<Digest> digest) && {
    entries_.push_back({std::move(pattern), digest});
    return std::move(*this);
  }
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // The pins of every entry covering `host`, in entry order; empty when the host is not pinned.
  std::vector<std::optional<Digest>> pins_for(std::string_view host) const;

 private:
  std::vector<Entry> entries_;
};

enum class PinDecision { Accept, Reject, Open };
// The decision pins take on a server's trust: accept a trusted chain holding a pinned key,
// reject a pinned host's chain without one, leave the rest open (handler or platform default).
PinDecision decide_pins(const Trust& trust, const ServerTrust& server);

// A client certificate with its key as PKCS#12 data and the passphrase that opens it; neither
// is ever shown.
struct Identity {
  std::shared_ptr<const Bytes> pkcs12_bytes;
  std::string passphrase;

  // "Identity { pkcs12_bytes: <n bytes>, .. }".
  std::string debug() const;
};

}  // namespace vesk_part_http::client
