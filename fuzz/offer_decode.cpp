// Feeds arbitrary bytes to the transfer offer decoder and to the URI-list decoder. A decoded
// offer must encode back to exactly the input (the form has one spelling) and respect the
// limits; decoded paths must be absolute, free of zero bytes, and between 1 and 256.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vesk_spec/transfer.hpp"

namespace {

using namespace vesk_spec::transfer;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_paths(const std::optional<std::vector<std::filesystem::path>>& paths) {
  if (!paths) return;
  check(!paths->empty() && paths->size() <= kMaxPaths);
  for (const auto& path : *paths) {
    const std::string& bytes = path.native();
    check(!bytes.empty() && bytes.front() == '/');
    check(bytes.find('\0') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_paths(file_paths(bytes));

  const auto offer = Offer::decode(bytes);
  if (!offer) return 0;
  check(!offer->items.empty() && offer->items.size() <= kMaxItems);
  for (const auto& item : offer->items) {
    check(!item.representations.empty() && item.representations.size() <= kMaxRepresentations);
    for (const auto& representation : item.representations) {
      check(valid_mime(representation.mime) && representation.mime != kOfferMime);
      const auto found = item.get(representation.mime);
      check(found && found->data() == representation.bytes->data());
      if (representation.mime == kUriListMime) check_paths(file_paths(representation.data()));
    }
  }
  const auto encoded = offer->encode();
  check(encoded && std::equal(encoded->begin(), encoded->end(), bytes.begin(), bytes.end()));
  return 0;
}
