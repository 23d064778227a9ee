// Digest sign-in: reading a 401's challenges, answering the one this client can answer, and the
// nonce the server gave, used again for the requests that follow until the server calls it
// stale or stops taking it.
#include "state.hpp"

#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/url.hpp>

#include <fmt/format.h>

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

// The challenge as this client answers it; none for an algorithm it does not compute (the
// -sess variants, SHA-512-256 …), a qop list without "auth", or a missing realm or nonce.
std::optional<DigestChallenge> answerable_digest(const ParsedChallenge& challenge) {
  if (challenge.scheme.kind != Scheme::Digest) return std::nullopt;
  if (!challenge.param("realm") || !challenge.param("nonce")) return std::nullopt;
  const std::string algorithm = challenge.param("algorithm").value_or("MD5");
  const bool sha256 = equals_ignore_case(algorithm, "SHA-256");
  if (!sha256 && !equals_ignore_case(algorithm, "MD5")) return std::nullopt;
  if (auto qop = challenge.param("qop")) {
    bool auth = false;
    std::string_view rest = *qop;
    while (true) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item == "auth") auth = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (!auth) return std::nullopt;
  }
  return DigestChallenge{challenge,
                         equals_ignore_case(challenge.param("stale").value_or(""), "true"), sha256};
}

}  // namespace

std::optional<DigestChallenge> digest_challenge(const Headers& headers) {
  std::optional<DigestChallenge> chosen;
  for (const ParsedChallenge& challenge : www_challenges(headers)) {
    auto candidate = answerable_digest(challenge);
    if (!candidate) continue;
    // SHA-256 before MD5 when the server offers both.
    const bool stronger = candidate->sha256 && (!chosen || !chosen->sha256);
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
  if (!parsed) return std::nullopt;
  return vesk_part_http::client::digest_authorization_value(challenge.challenge, user, password,
                                                            *parsed, method.text(), count);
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
