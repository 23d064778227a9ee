// Whatever the text: an endpoint that parses is https (or loopback http) without credentials,
// query or fragment, ends in "/", parses again to itself, and resolves its own URL and a member
// to URLs inside itself; the rest of the input read as an href never escapes the endpoint.
#include <vesk_webdav/endpoint.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk_webdav::endpoint::Endpoint;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view text = input.substr(0, split);
  const std::string_view href = split == std::string_view::npos ? "" : input.substr(split + 1);
  for (bool loopback : {false, true}) {
    auto endpoint = Endpoint::parse(text, loopback);
    if (!endpoint) continue;
    const std::string& url = endpoint->text();
    if (url.empty() || url.back() != '/') std::abort();
    if (!url.starts_with("https://") && !(loopback && url.starts_with("http://"))) std::abort();
    if (url.find('?') != std::string::npos || url.find('#') != std::string::npos) std::abort();
    auto again = Endpoint::parse(url, loopback);
    if (!again || again->text() != url) std::abort();
    auto self = endpoint->resolve_href(url, url);
    if (!self || *self != url) std::abort();
    if (auto resolved = endpoint->resolve_href(url, href)) {
      const std::string bare = url.substr(0, url.size() - 1);
      if (!resolved->starts_with(url) && *resolved != bare) std::abort();
    }
  }
  return 0;
}
