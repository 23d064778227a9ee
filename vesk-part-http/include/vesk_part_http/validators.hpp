// Cache validators: the entity tag and modification date of a polled resource, kept between
// fetches and sent back as a conditional request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_http {
struct Response;
}

namespace vesk_part_http::validators {

// The text trimmed of white space when it is usable in a header: 1 to 8192 bytes, no control
// byte (below 32) and no DEL; otherwise none.
std::optional<std::string> valid(std::string_view text);

struct CacheValidators {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;

  // True when neither field is usable.
  bool is_empty() const;
  // The pair to keep after `response`: fresh values on 2xx, fresh-or-kept on 304, else unchanged.
  CacheValidators updated(const Response& response) const;

  friend bool operator==(const CacheValidators&, const CacheValidators&) = default;
};

}  // namespace vesk_part_http::validators
