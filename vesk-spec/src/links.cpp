#include "vesk_spec/links.hpp"

namespace vesk_spec {

std::string route_of_url(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) return std::string(url);
  return std::string(url.substr(separator + 3));
}

}  // namespace vesk_spec
