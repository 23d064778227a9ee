// Whatever a server sends as Set-Cookie: reading never fails hard, an accepted cookie has a
// lower-case domain the response's host belongs to and a path beginning with "/", and a cookie
// the jar can write reads back from its file line unchanged.
#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/url.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_part_http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const url::Url kUrls[] = {*url::Url::parse("https://a.example.com/docs/page"),
                                   *url::Url::parse("http://192.168.0.1/"),
                                   *url::Url::parse("https://com/")};
  const WallTime now{std::chrono::microseconds(1'700'000'000'000'000)};
  for (const auto& url : kUrls) {
    const auto cookie = client::parse_set_cookie(url, text, now);
    if (!cookie) continue;
    if (cookie->name.empty() || !cookie->path.starts_with('/')) std::abort();
    for (char c : cookie->domain) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
    const std::string host = *url.host_name();
    if (cookie->host_only && cookie->domain != host) std::abort();
    if (!host.ends_with(cookie->domain)) std::abort();
    if (const auto line = client::encode_cookie_line(*cookie)) {
      auto back = client::decode_cookie_line(*line);
      if (!back) std::abort();
      // The file keeps whole seconds.
      auto expected = *cookie;
      expected.expires = std::chrono::time_point_cast<std::chrono::seconds>(*cookie->expires);
      if (!(*back == expected)) std::abort();
    }
  }
  return 0;
}
