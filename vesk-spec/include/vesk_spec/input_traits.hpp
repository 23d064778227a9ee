// The text-input traits of a text field: what it holds (for autofill), secure entry and
// automatic completion.
#pragma once

#include <cstdint>

namespace vesk_spec {

enum class ContentType : std::uint8_t {
  None,
  Username,
  Password,
  NewPassword,
  OneTimeCode,
  Email,
  Name,
  Telephone,
  Url,
};

// Switching secure entry on or off may rebuild the field as another native class, carrying over
// its text, placeholder, font, states, tooltip, menu, accessibility values, frame, opacity,
// visibility and transform.
struct InputTraits {
  ContentType content_type = ContentType::None;
  bool secure = false;
  bool completion = true;  // automatic text completion

  bool operator==(const InputTraits&) const = default;
};

}  // namespace vesk_spec
