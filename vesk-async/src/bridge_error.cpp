/*
 * Maps an error's kind to its display text; for Message the view points into the Error and lasts
 * no longer than its string.
 */
#include <vesk_bridge/error.hpp>

namespace vesk_bridge {

std::string_view Error::text() const noexcept {
  switch (kind_) {
    case Kind::Unsupported:
      return "unsupported on this platform";
    case Kind::Message:
      return message_;
    case Kind::InvalidUtf8:
      return "invalid UTF-8 across the bridge";
    case Kind::Unavailable:
      return "platform runtime unavailable";
  }
  return "unsupported on this platform";
}

}  // namespace vesk_bridge
