// Challenge reading and the answers to Basic, Bearer and Digest challenges.
#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/request.hpp>

#include "../text.hpp"

#include <openssl/evp.h>

#include <fmt/core.h>

#include <atomic>
#include <chrono>

namespace vesk_part_http::client {
namespace {

// Atomic, so calls on several threads draw different numbers. It is mixed into each client nonce,
// which keeps two nonces made at the same clock reading from hashing the same seed.
std::atomic<std::uint64_t> g_cnonces{1};

// Views the characters as bytes without copying them, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Space plus the control range from tab to carriage return, independent of the locale. Bytes of
// 0x80 and above never count.
bool is_space(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Backslash and quote escaped, so that a value cannot end its quoted string early.
std::string quote(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Hashes "counter:nanoseconds" with SHA-256 and keeps the first 8 bytes as hexadecimal text.
std::string client_nonce() {
  const std::uint64_t n = g_cnonces.fetch_add(1);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // A system clock set before its epoch gives a negative count, which is read as 0; the counter
  // still makes the seed differ.
  if (nanos < 0) nanos = 0;
  const std::string seed = fmt::format("{}:{}", n, nanos);
  auto digest = sha256(bytes_of(seed));
  return hex(std::span(digest.data(), 8));
}

}  // namespace

// Names are compared exactly. push_param stores them in lower case, so ask with a lower-case name.
// Of duplicates, the first one wins.
std::optional<std::string> ParsedChallenge::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Adds one "name=value" piece to the challenge read last. A piece met before any scheme has no
// owner and is dropped.
void push_param(std::vector<ParsedChallenge>& challenges, std::string_view piece) {
  if (challenges.empty()) return;
  std::size_t equals = piece.find('=');
  // Without a "=", or with nothing before it, the piece is not a pair and is kept whole under the
  // name "token68".
  if (equals == std::string_view::npos || text::trim(piece.substr(0, equals)).empty()) {
    challenges.back().params.emplace_back("token68", std::string(piece));
    return;
  }
  std::string name = text::lowered(text::trim(piece.substr(0, equals)));
  std::string_view raw = text::trim(piece.substr(equals + 1));
  std::string value;
  // The length check stops a lone quote from counting as both the opening and the closing one.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Undoes the escaping, so a\"b is stored as a"b. A backslash at the very end has nothing to
      // escape and stays as it is.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
  } else {
    value = std::string(raw);
  }
  challenges.back().params.emplace_back(std::move(name), std::move(value));
}

// Splits at commas outside quotes, then decides for each piece whether it opens a challenge or
// continues the last. For example, Digest realm="a, b", nonce=x gives two pieces: the first opens
// a Digest challenge with its realm, the second adds the nonce to it. Results are appended, so the
// challenges of several header values can gather in one list.
void parse_value(std::string_view value, std::vector<ParsedChallenge>& challenges) {
  std::vector<std::string> pieces;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // Both characters of an escape are kept, since push_param removes the backslash later.
    // Skipping past the second one keeps an escaped quote from ending the quoted part.
    if (quoted && c == '\\' && i + 1 < value.size()) {
      current += c;
      current += value[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      pieces.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next piece is
      // collected.
      current.clear();
      continue;
    }
    current += c;
  }
  // No comma follows the last piece. With an unclosed quote, this piece holds everything after the
  // last split.
  pieces.push_back(std::move(current));
  for (const std::string& raw : pieces) {
    std::string_view piece = text::trim(raw);
    if (piece.empty()) continue;
    std::size_t space = 0;
    while (space < piece.size() && !is_space(piece[space])) ++space;
    std::string_view token = piece.substr(0, space);
    // A first word that contains "=" is a parameter; without one it is a scheme name.
    if (token.find('=') != std::string_view::npos) {
      push_param(challenges, piece);
      continue;
    }
    ParsedChallenge challenge;
    const std::string lower = text::lowered(token);
    if (lower == "basic") {
      challenge.scheme.kind = Scheme::Basic;
    } else if (lower == "bearer") {
      challenge.scheme.kind = Scheme::Bearer;
    } else if (lower == "digest") {
      challenge.scheme.kind = Scheme::Digest;
    } else if (lower == "ntlm") {
      challenge.scheme.kind = Scheme::Ntlm;
    } else if (lower == "negotiate") {
      challenge.scheme.kind = Scheme::Negotiate;
    } else {
      challenge.scheme = {Scheme::Other, std::string(token)};
    }
    // Must come before push_param, which writes to the last challenge in the list.
    challenges.push_back(std::move(challenge));
    std::string_view rest = text::trim(piece.substr(space));
    if (!rest.empty()) push_param(challenges, rest);
  }
}

// Ranks Digest 3, Basic 2, Bearer 1 and the rest 0. With `auth_questions` set, only Bearer and
// unrecognised schemes stay eligible, and the result is none if neither is offered.
std::optional<ParsedChallenge> choose_challenge(const std::vector<ParsedChallenge>& challenges,
                                                bool auth_questions) {
  std::optional<ParsedChallenge> chosen;
  int best = -1;
  for (const auto& challenge : challenges) {
    int key;
    switch (challenge.scheme.kind) {
      case Scheme::Digest:
        key = auth_questions ? -1 : 3;
        break;
      case Scheme::Basic:
        key = auth_questions ? -1 : 2;
        break;
      case Scheme::Bearer:
        key = 1;
        break;
      case Scheme::Other:
        key = 0;
        break;
      default:
        key = auth_questions ? -1 : 0;
    }
    // The ">=" lets the later of two equally ranked challenges win.
    if (key >= 0 && key >= best) {
      best = key;
      chosen = challenge;
    }
  }
  return chosen;
}

// `length` is set by the digest call, 16 for MD5, so only the filled part of the buffer is
// converted.
std::string md5_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return hex(std::span<const std::uint8_t>(digest, length));
}

// The algorithm name is matched without regard to case. Any other name, such as "MD5-sess", gives
// none.
std::optional<std::string> digest_hash(std::string_view algorithm, std::string_view text) {
  const std::string name = text::lowered(algorithm);
  if (name == "md5") return md5_hex(bytes_of(text));
  if (name == "sha-256") {
    auto digest = sha256(bytes_of(text));
    return hex(digest);
  }
  return std::nullopt;
}

// A token is sent as Bearer whatever the challenge's scheme. Credentials go out as Digest for a
// Digest challenge and as Basic for every other one.
std::optional<std::string> authorization_value(const ParsedChallenge& challenge,
                                               const Resolution& resolution, const url::Url& url,
                                               std::string_view method) {
  if (resolution.kind == Resolution::Token) return "Bearer " + resolution.secret;
  if (resolution.kind != Resolution::Credentials) return std::nullopt;
  const std::string& user = resolution.user;
  const std::string& password = resolution.secret;
  if (challenge.scheme.kind != Scheme::Digest) return basic_authorization(user, password);
  return digest_authorization_value(challenge, user, password, url, method);
}

std::optional<std::string> digest_authorization_value(const ParsedChallenge& challenge,
                                                      std::string_view user_text,
                                                      std::string_view password,
                                                      const url::Url& url, std::string_view method,
                                                      std::uint32_t count) {
  const std::string user(user_text);
  auto realm = challenge.param("realm");
  auto nonce = challenge.param("nonce");
  if (!realm || !nonce) return std::nullopt;
  const std::string algorithm = challenge.param("algorithm").value_or("MD5");
  // Path and query only. The same string is hashed into `ha2` and sent as the uri parameter, and
  // the two must agree for the response to verify.
  std::string uri = url.path();
  if (url.query()) uri += "?" + *url.query();
  auto opaque = challenge.param("opaque");
  // Values travel inside quoted strings; a line break or NUL cannot be written safely at all.
  for (const std::string* value :
       std::initializer_list<const std::string*>{&user, &*realm, &*nonce, &uri}) {
    if (text::has_line_break_or_nul(*value)) return std::nullopt;
  }
  if (opaque && text::has_line_break_or_nul(*opaque)) return std::nullopt;
  if (text::has_line_break_or_nul(algorithm)) return std::nullopt;

  auto ha1 = digest_hash(algorithm, fmt::format("{}:{}:{}", user, *realm, password));
  if (!ha1) return std::nullopt;
  // Dereferenced unchecked: digest_hash fails only on the algorithm name, and `ha1` has already
  // shown that this one is supported.
  auto ha2 = *digest_hash(algorithm, std::string(method) + ":" + uri);
  bool auth_mode = false;
  if (auto qop = challenge.param("qop")) {
    std::size_t start = 0;
    // Looks for "auth" in a comma-separated list, so "auth-int, auth" matches on its second item.
    // The "<=" admits an empty list or a trailing comma, each read as one empty item.
    while (start <= qop->size()) {
      std::size_t comma = qop->find(',', start);
      std::string_view item = text::trim(std::string_view(*qop).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (item == "auth") auth_mode = true;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::string response;
  std::string cnonce;
  // Eight hexadecimal digits: a count of 1 becomes 00000001. The hash and the header use this same
  // text.
  const std::string nc = fmt::format("{:08x}", count);
  if (auth_mode) {
    cnonce = client_nonce();
    response =
        *digest_hash(algorithm, *ha1 + ":" + *nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
  } else {
    response = *digest_hash(algorithm, *ha1 + ":" + *nonce + ":" + ha2);
  }
  // The hashes above take the raw values; escaping happens only here, where they enter quoted
  // strings.
  std::string value = "Digest username=" + quote(user) + ", realm=" + quote(*realm) +
                      ", nonce=" + quote(*nonce) + ", uri=" + quote(uri) +
                      ", algorithm=" + algorithm + ", response=" + quote(response);
  if (auth_mode) value += ", qop=auth, nc=" + nc + ", cnonce=" + quote(cnonce);
  if (opaque) value += ", opaque=" + quote(*opaque);
  return value;
}

// The server's side of the exchange: reads the client's header with the same challenge parser and
// recomputes the response from the known user and password.
bool verify_digest(std::string_view header, std::string_view user, std::string_view password,
                   std::string_view method) {
  if (!header.starts_with("Digest ")) return false;
  std::vector<ParsedChallenge> parsed;
  parse_value(header, parsed);
  if (parsed.empty()) return false;
  const ParsedChallenge& c = parsed.front();
  auto realm = c.param("realm");
  auto nonce = c.param("nonce");
  auto uri = c.param("uri");
  auto response = c.param("response");
  auto username = c.param("username");
  if (!realm || !nonce || !uri || !response || !username || *username != user) return false;
  auto md5 = [](const std::string& s) { return md5_hex(bytes_of(s)); };
  const std::string ha1 = md5(std::string(user) + ":" + *realm + ":" + std::string(password));
  const std::string ha2 = md5(std::string(method) + ":" + *uri);
  auto qop = c.param("qop");
  auto nc = c.param("nc");
  auto cnonce = c.param("cnonce");
  std::string expected;
  // The longer form needs all three values; if one is missing, the form without them is computed,
  // matching the two forms digest_authorization_value writes.
  if (qop && nc && cnonce) {
    expected = md5(ha1 + ":" + *nonce + ":" + *nc + ":" + *cnonce + ":" + *qop + ":" + ha2);
  } else {
    expected = md5(ha1 + ":" + *nonce + ":" + ha2);
  }
  return *response == expected;
}

}  // namespace vesk_part_http::client
