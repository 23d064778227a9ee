// Web links in texts of any bytes: a found link is a slice of the text that starts with the
// scheme in any case, has more than the scheme, no third slash, no stop character and no
// trailing punctuation.
#include <vesk_core/urls.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool starts_with_scheme(std::string_view link, std::string_view scheme) {
  if (link.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = link[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto link = vesk_core::urls::web_link_in(text);
  if (!link) return 0;
  if (link->data() < text.data() || link->data() + link->size() > text.data() + text.size()) {
    std::abort();
  }
  const std::size_t scheme = starts_with_scheme(*link, "https://") ? 8
                             : starts_with_scheme(*link, "http://") ? 7
                                                                    : 0;
  if (scheme == 0 || link->size() <= scheme || (*link)[scheme] == '/') std::abort();
  if (link->find_first_of("\"<>`\x1f \t\n\r") != std::string_view::npos) std::abort();
  const char last = link->back();
  if (std::string_view(".,!'*:;?").find(last) != std::string_view::npos) std::abort();
  // The same text finds the same link again.
  if (vesk_core::urls::web_link_in(text) != link) std::abort();
  return 0;
}
