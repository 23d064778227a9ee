// Whatever a server sends as a challenge: reading never fails hard, every parameter name is lower
// case, and an answer built from a chosen challenge is a single header line that a Digest check
// reads back.
#include <vesk_part_http/client/auth.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_part_http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<client::ParsedChallenge> challenges;
  client::parse_value(text, challenges);
  for (const auto& challenge : challenges) {
    for (const auto& [name, value] : challenge.params) {
      for (char c : name) {
        if (c >= 'A' && c <= 'Z') std::abort();
      }
    }
  }
  static const url::Url target = *url::Url::parse("https://h.test/p?q");
  for (bool questions : {false, true}) {
    auto chosen = client::choose_challenge(challenges, questions);
    if (!chosen) continue;
    const client::Resolution creds{client::Resolution::Credentials, "us\"er", "pw"};
    auto value = client::authorization_value(*chosen, creds, target, "GET");
    if (!value) continue;
    if (value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    if (chosen->scheme.kind == client::Scheme::Digest && !chosen->param("qop") &&
        (chosen->param("algorithm").value_or("MD5") == "MD5") &&
        !client::verify_digest(*value, "us\"er", "pw", "GET")) {
      std::abort();
    }
  }
  return 0;
}
