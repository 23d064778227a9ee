// Authentication answers: reading challenge header values, choosing among challenges, and the
// Basic, Bearer and Digest answers, with the server-side check of a Digest answer.
#pragma once

#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/url.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_part_http::client {

struct ParsedChallenge {
  Scheme scheme;
  // Lower-case names, unquoted values, in order; a nameless token is stored as "token68".
  std::vector<std::pair<std::string, std::string>> params;

  // The first parameter of exactly this name.
  std::optional<std::string> param(std::string_view name) const;
};

// Reads one challenge header value, appending its challenges (and parameters of the last one).
void parse_value(std::string_view value, std::vector<ParsedChallenge>& challenges);
// Adds one parameter read from `text` to the last challenge; nothing when there is none.
void push_param(std::vector<ParsedChallenge>& challenges, std::string_view text);
// The preferred challenge: Digest, Basic, Bearer, then the rest; with `auth_questions` only
// Bearer and other schemes qualify. The last of equals wins.
std::optional<ParsedChallenge> choose_challenge(const std::vector<ParsedChallenge>& challenges,
                                                bool auth_questions);

// The Authorization value answering `challenge` for a request to `url` with `method`; none
// when the resolution carries no credentials or the Digest answer cannot be made (missing realm
// or nonce, unsupported algorithm, or a value holding CR, LF or NUL).
std::optional<std::string> authorization_value(const ParsedChallenge& challenge,
                                               const Resolution& resolution, const url::Url& url,
                                               std::string_view method);

// The Digest Authorization value answering `challenge` for a request to `url` with `method`, as
// the `count`th use of the challenge's nonce (1 for the answer to a fresh challenge); none when it
// cannot be made (missing realm or nonce, unsupported algorithm, or a value holding CR, LF or NUL).
std::optional<std::string> digest_authorization_value(const ParsedChallenge& challenge,
                                                      std::string_view user,
                                                      std::string_view password,
                                                      const url::Url& url, std::string_view method,
                                                      std::uint32_t count = 1);

// The lower-case hexadecimal digest of `text` under "MD5" or "SHA-256" (any case); none for
// another algorithm.
std::optional<std::string> digest_hash(std::string_view algorithm, std::string_view text);
std::string md5_hex(std::span<const std::uint8_t> bytes);

// Server side: whether a Digest Authorization value answers correctly for the user, password and
// method (MD5 only).
bool verify_digest(std::string_view header, std::string_view user, std::string_view password,
                   std::string_view method);

}  // namespace vesk_part_http::client
