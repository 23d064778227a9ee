// Transport records, the do-nothing stand-ins, reply handles and trust pins.
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/client/trust.hpp>

#include <vesk_part_http/request.hpp>

#include <fmt/core.h>

#include <algorithm>

namespace vesk_part_http::client {

Capabilities Capabilities::all() {
  // The values are positional, so a flag added to the record needs its own entry here.
  return {true, true, true, true, true, true, true, true, true, true, true, true, true, true, true};
}

std::string Capabilities::debug() const {
  return fmt::format(
      "Capabilities {{ streaming: {}, upload_streaming: {}, upload_progress: {}, "
      "manual_redirects: {}, auth_questions: {}, native_auth_schemes: {}, server_trust: {}, "
      "client_identity: {}, platform_cookies: {}, platform_cache: {}, metrics: {}, "
      "websockets: {}, websocket_ping: {}, websocket_headers: {}, wait_for_connectivity: {} }}",
      streaming, upload_streaming, upload_progress, manual_redirects, auth_questions,
      native_auth_schemes, server_trust, client_identity, platform_cookies, platform_cache, metrics,
      websockets, websocket_ping, websocket_headers, wait_for_connectivity);
}

// A missing body and a null byte pointer both count as a known length of 0. For a file the length
// recorded in the body is used without looking at the disk, and a stream's own length is passed on
// as it stands.
std::optional<std::uint64_t> Prepared::body_length() const {
  if (std::holds_alternative<std::monostate>(body)) return 0;
  if (const auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&body)) {
    return *bytes ? (*bytes)->size() : 0;
  }
  if (const auto* file = std::get_if<PreparedFile>(&body)) return file->length;
  return std::get<StreamBody>(body).length;
}

// Nothing is sent. The completion, if there is one, runs with a cancelled error before this call
// returns.
void ClosedSocket::send(Message, Completion completion) {
  if (completion) completion(HttpError::cancelled());
}

void ClosedSocket::ping(Completion completion) {
  if (completion) completion(HttpError::cancelled());
}

ReplyGrip::ReplyGrip(ReplyGrip&& other) noexcept
    : asker_(std::move(other.asker_)), id_(other.id_), answered_(other.answered_) {
  // Marks the source as answered so that its destructor does not resolve the same id with the
  // default while the new grip still holds it.
  other.answered_ = true;
}

// A grip dropped without an answer resolves to the default, so the question is not left pending.
// If the asker is already gone, nothing happens.
ReplyGrip::~ReplyGrip() {
  if (answered_) return;
  answered_ = true;
  if (auto asker = asker_.lock()) asker->resolve(id_, {Resolution::Default});
}

void ReplyGrip::answer(Resolution resolution) {
  if (answered_) return;
  // Set before resolve runs, so the first answer wins and neither a repeated call nor the
  // destructor resolves the id again.
  answered_ = true;
  if (auto asker = asker_.lock()) asker->resolve(id_, std::move(resolution));
}

// Collects the pin of every entry covering the host, so several pins for one host all count. Empty
// pins are kept, because decide_pins reads an empty result as a host no entry covers. Comparison
// is byte for byte, so the caller lowercases the host.
std::vector<std::optional<Digest>> Trust::pins_for(std::string_view host) const {
  std::vector<std::optional<Digest>> pins;
  for (const Entry& entry : entries_) {
    std::string_view pattern = entry.pattern;
    bool covers = pattern == host;
    if (!covers && pattern.starts_with("*.")) {
      std::string_view domain = pattern.substr(2);
      // The character before the domain must be a dot. For "*.example.com", "a.example.com" has
      // one at 13 - 11 - 1 = 1 and matches; "badexample.com" has 'd' at index 2 and does not, and
      // "example.com" is too short. Deeper names such as "a.b.example.com" match too.
      covers = host.size() >= pattern.size() && host.ends_with(domain) &&
               host[host.size() - domain.size() - 1] == '.';
    }
    if (covers) pins.push_back(entry.pin);
  }
  return pins;
}

std::string Identity::debug() const {
  // Prints only the size, so the bundle's contents stay out of the text; a null pointer shows as
  // 0.
  return fmt::format("Identity {{ pkcs12_bytes: <{} bytes>, .. }}",
                     pkcs12_bytes ? pkcs12_bytes->size() : 0);
}

}  // namespace vesk_part_http::client

namespace vesk_part_http::client {
namespace {

// One DER element: tag, the bytes of its whole encoding, and its content.
struct Element {
  std::uint8_t tag;
  // Both spans view the caller's buffer and are valid only as long as it lives.
  std::span<const std::uint8_t> whole;
  std::span<const std::uint8_t> content;
};

// Reads the element at the front of the data and ignores what follows it, so callers step on by
// the size of whole. Truncated input gives null.
std::optional<Element> read_element(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  const std::uint8_t tag = data[0];
  std::size_t length = data[1];
  std::size_t header = 2;
  // In the long form the low bits count the big-endian length bytes that follow: 82 01 0A gives
  // count 2, length 266 and a header of 4. A count of 0 is the indefinite form, which DER forbids.
  if (length >= 0x80) {
    const std::size_t count = length - 0x80;
    if (count < 1 || count > 4 || data.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[2 + i];
    header += count;
  }
  // Subtracting is safe from wrapping because the header is already known to fit, whereas header +
  // length could overflow a narrow size type.
  if (length > data.size() - header) return std::nullopt;
  return Element{tag, data.subspan(0, header + length), data.subspan(header, length)};
}

}  // namespace

// Walks an X.509 certificate to its public key info and hashes that, so a certificate renewed with
// the same key keeps its pin. Any malformed step gives null.
std::optional<std::array<std::uint8_t, 32>> spki_sha256(std::span<const std::uint8_t> der) {
  auto certificate = read_element(der);
  if (!certificate || certificate->tag != 0x30 || certificate->content.size() < 2)
    return std::nullopt;
  auto tbs = read_element(certificate->content);
  if (!tbs || tbs->tag != 0x30 || tbs->content.size() < 2) return std::nullopt;
  std::span<const std::uint8_t> rest = tbs->content;
  auto first = read_element(rest);
  if (!first) return std::nullopt;
  // The version field is optional. When it is absent, the first element is the serial number and
  // must stay for the loop below.
  if (first->tag == 0xA0) rest = rest.subspan(first->whole.size());
  // Steps over serial number, signature algorithm, issuer, validity and subject, which precede the
  // key info in that order.
  for (int i = 0; i < 5; ++i) {
    if (rest.size() < 2) return std::nullopt;
    auto skipped = read_element(rest);
    if (!skipped) return std::nullopt;
    rest = rest.subspan(skipped->whole.size());
  }
  if (rest.empty()) return std::nullopt;
  auto spki = read_element(rest);
  if (!spki || spki->tag != 0x30) return std::nullopt;
  // The hash covers tag and length as well as content, as public key pins conventionally do.
  return sha256(spki->whole);
}

std::optional<std::array<std::uint8_t, 32>> parse_pin(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= 9 && text.front() <= 13)))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || (text.back() >= 9 && text.back() <= 13)))
    text.remove_suffix(1);
  if (text.starts_with("sha256/")) text.remove_prefix(7);
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else {
      return std::nullopt;
    }
    // Only the low count bits still matter; older ones shift out of the unsigned value harmlessly.
    // "AQ" adds 0 and 16, making 12 bits, and 16 >> 4 yields the byte 1.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
      if (out.size() > 32) return std::nullopt;
    }
  }
  // A full digest takes 43 characters, or 258 bits; the last 2 bits are dropped.
  if (out.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> digest{};
  std::copy(out.begin(), out.end(), digest.begin());
  return digest;
}

std::string pin_string(const std::array<std::uint8_t, 32>& digest) {
  return "sha256/" + base64_encode(digest);
}

std::vector<std::string> ServerTrust::pins() const {
  std::vector<std::string> out;
  for (const Bytes& certificate : chain) {
    // Certificates that do not parse are skipped, so positions here may differ from those in the
    // chain.
    if (auto digest = spki_sha256(certificate)) out.push_back(pin_string(*digest));
  }
  return out;
}

PinDecision decide_pins(const Trust& trust, const ServerTrust& server) {
  std::string host = server.host;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto pins = trust.pins_for(host);
  // No covering entry means pinning has no say for this host.
  if (pins.empty()) return PinDecision::Open;
  std::vector<std::array<std::uint8_t, 32>> digests;
  for (const Bytes& certificate : server.chain) {
    if (auto digest = spki_sha256(certificate)) digests.push_back(*digest);
  }
  for (const auto& pin : pins) {
    // An empty pin matches nothing, yet it kept the list from being empty, so a host with only
    // empty pins ends in Reject.
    if (!pin) continue;
    for (const auto& digest : digests) {
      // A pin may match any certificate in the chain, not just the first. A match gives Accept
      // only if the server is also marked trusted; otherwise the result is Open.
      if (*pin == digest) return server.trusted ? PinDecision::Accept : PinDecision::Open;
    }
  }
  return PinDecision::Reject;
}

}  // namespace vesk_part_http::client
