// Whatever the answer: parsing never fails hard, gives a whole answer or one error, every
// resource of an answer lies inside the endpoint with a status line code in range, and the
// queries on it never fail.
#include <vesk_webdav/multistatus.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_webdav;
  static const endpoint::Endpoint endpoint = *endpoint::Endpoint::make("https://h.test/dav/");
  multistatus::Limits limits;
  limits.max_nodes = 20000;
  auto parsed = multistatus::MultiStatus::parse(std::span(data, size), endpoint,
                                                "https://h.test/dav/f/", limits);
  if (!parsed) {
    const std::string_view code = parsed.error().display();
    if (code != "dav.invalid_xml" && code != "dav.limit" && code != "dav.unsafe_href") std::abort();
    return 0;
  }
  for (const auto& resource : parsed->resources) {
    if (!resource.href.starts_with("https://h.test/dav")) std::abort();
    if (resource.status && (*resource.status < 100 || *resource.status > 599)) std::abort();
    for (const auto& group : resource.properties) {
      if (group.status < 100 || group.status > 599) std::abort();
      for (const auto& property : group.properties) {
        if (property.xml.empty() || property.xml.front() != '<' || property.xml.back() != '>') {
          std::abort();
        }
      }
    }
    (void)resource.is_collection();
    (void)resource.etag();
    (void)resource.content_length();
  }
  (void)parsed->has_failures();
  (void)multistatus::debug(*parsed);
  return 0;
}
