// Digest sign-in: reading a 401's challenges, answering the one this client can answer, and the
// nonce the server gave, used again for the requests that follow until the server calls it
// stale or stops taking it.
#include "state.hpp"

#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/url.hpp>

#include <openssl/rand.h>

#include <fmt/format.h>

#include <random>

namespace vesk_webdav::client {

namespace {

using vesk_part_http::equals_ignore_case;
using vesk_part_http::client::ParsedChallenge;
using vesk_part_http::client::Scheme;

std::vector<ParsedChallenge> www_challenges(const Headers& headers) {
  std::vector<ParsedChallenge> parsed;
  for (const auto& [name, value] : headers) {
    if (equals_ignore_case(name, "www-authenticate")) {
      vesk_part_http::client::parse_value(value, parsed);
    }
  }
  return parsed;
}

bool digest_unsafe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The challenge as this client answers it; none for an algorithm it does not compute (the
// -sess variants, SHA-512-256 …), a qop list without "auth", or a missing realm or nonce.
std::optional<DigestChallenge> answerable_digest(const ParsedChallenge& challenge) {
  if (challenge.scheme.kind != Scheme::Digest) return std::nullopt;
  auto realm = challenge.param("realm");
  auto nonce = challenge.param("nonce");
  if (!realm || !nonce) return std::nullopt;
  DigestChallenge out;
  out.realm = std::move(*realm);
  out.nonce = std::move(*nonce);
  out.algorithm = challenge.param("algorithm").value_or("MD5");
  if (!equals_ignore_case(out.algorithm, "MD5") && !equals_ignore_case(out.algorithm, "SHA-256")) {
    return std::nullopt;
  }
  out.opaque = challenge.param("opaque");
  if (auto qop = challenge.param("qop")) {
    std::string_view rest = *qop;
    while (true) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item == "auth") out.auth = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (!out.auth) return std::nullopt;
  }
  out.stale = equals_ignore_case(challenge.param("stale").value_or(""), "true");
  for (const std::string* value : {&out.realm, &out.nonce, &out.algorithm}) {
    if (digest_unsafe(*value)) return std::nullopt;
  }
  if (out.opaque && digest_unsafe(*out.opaque)) return std::nullopt;
  return out;
}

// A quoted-string, with quotes and backslashes escaped.
std::string digest_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

std::string digest_cnonce() {
  std::array<std::uint8_t, 8> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  std::string out;
  for (const std::uint8_t byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

}  // namespace

std::optional<DigestChallenge> digest_challenge(const Headers& headers) {
  std::optional<DigestChallenge> chosen;
  for (const ParsedChallenge& challenge : www_challenges(headers)) {
    auto candidate = answerable_digest(challenge);
    if (!candidate) continue;
    // SHA-256 before MD5 when the server offers both.
    const bool stronger = equals_ignore_case(candidate->algorithm, "SHA-256") &&
                          (!chosen || !equals_ignore_case(chosen->algorithm, "SHA-256"));
    if (!chosen || stronger) chosen = std::move(candidate);
  }
  return chosen;
}

bool foreign_sign_in(const Headers& headers) {
  const std::vector<ParsedChallenge> challenges = www_challenges(headers);
  if (challenges.empty()) return false;
  for (const ParsedChallenge& challenge : challenges) {
    if (challenge.scheme.kind == Scheme::Basic || challenge.scheme.kind == Scheme::Bearer) {
      return false;
    }
    if (answerable_digest(challenge)) return false;
  }
  return true;
}

std::optional<std::string> digest_value(const DigestChallenge& challenge, std::uint32_t count,
                                        std::string_view user, std::string_view password,
                                        Method method, std::string_view url) {
  auto parsed = vesk_part_http::url::Url::parse(url);
  if (!parsed || digest_unsafe(user)) return std::nullopt;
  std::string uri = parsed->path();
  if (parsed->query()) uri += "?" + *parsed->query();
  if (digest_unsafe(uri)) return std::nullopt;
  const std::string& algorithm = challenge.algorithm;
  auto ha1 = vesk_part_http::client::digest_hash(
      algorithm, fmt::format("{}:{}:{}", user, challenge.realm, password));
  auto ha2 =
      vesk_part_http::client::digest_hash(algorithm, fmt::format("{}:{}", method.text(), uri));
  if (!ha1 || !ha2) return std::nullopt;
  std::string value = fmt::format("Digest username={}, realm={}, nonce={}, uri={}, algorithm={}",
                                  digest_quoted(user), digest_quoted(challenge.realm),
                                  digest_quoted(challenge.nonce), digest_quoted(uri), algorithm);
  if (challenge.auth) {
    const std::string nc = fmt::format("{:08x}", count);
    const std::string cnonce = digest_cnonce();
    auto response = vesk_part_http::client::digest_hash(
        algorithm, fmt::format("{}:{}:{}:{}:auth:{}", *ha1, challenge.nonce, nc, cnonce, *ha2));
    value += fmt::format(", response={}, qop=auth, nc={}, cnonce={}", digest_quoted(*response), nc,
                         digest_quoted(cnonce));
  } else {
    auto response =
        vesk_part_http::client::digest_hash(algorithm, *ha1 + ":" + challenge.nonce + ":" + *ha2);
    value += ", response=" + digest_quoted(*response);
  }
  if (challenge.opaque) value += ", opaque=" + digest_quoted(*challenge.opaque);
  return value;
}

std::optional<std::string> remembered_digest(const State& state, Method method,
                                             std::string_view url) {
  const Authentication& auth = state.authentication;
  if (auth.kind != Authentication::Basic) return std::nullopt;
  DigestChallenge challenge;
  std::uint32_t count = 0;
  {
    std::lock_guard lock(state.digest_mutex);
    if (!state.digest) return std::nullopt;
    challenge = *state.digest;
    count = ++state.digest_count;
  }
  return digest_value(challenge, count, auth.user, auth.password, method, url);
}

std::optional<std::string> answer_challenge(const State& state, Method method, std::string_view url,
                                            const Headers& headers, bool answered) {
  const Authentication& auth = state.authentication;
  if (auth.kind != Authentication::Basic) return std::nullopt;
  std::optional<DigestChallenge> challenge = digest_challenge(headers);
  // A refusal of an answer to the server's own fresh challenge is a refusal of the credentials,
  // unless the server only found the nonce too old.
  if (!challenge || (answered && !challenge->stale)) return std::nullopt;
  auto value = digest_value(*challenge, 1, auth.user, auth.password, method, url);
  if (!value) return std::nullopt;
  std::lock_guard lock(state.digest_mutex);
  state.digest = std::move(*challenge);
  state.digest_count = 1;
  return value;
}

}  // namespace vesk_webdav::client
