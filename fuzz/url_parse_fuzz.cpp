// Whatever the input: reading a URL never fails hard, and a URL that reads writes back to a text
// that reads again to the same URL, also as a reference against a fixed base.
#include <vesk_part_http/url.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk_part_http::url::Url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Url base = *Url::parse("https://user:pass@example.com:8443/a/b/c?q#f");
  for (const Url* against : {static_cast<const Url*>(nullptr), &base}) {
    const auto url = Url::parse(text, against);
    if (!url) continue;
    const std::string href = url->href();
    const auto again = Url::parse(href);
    if (!again || again->href() != href) std::abort();
    (void)url->origin();
    if (url->host_is_ip() && !url->ipv4() && !url->ipv6()) std::abort();
  }
  return 0;
}
