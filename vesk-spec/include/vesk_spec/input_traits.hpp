// The text-input traits of a text field: what it holds (for autofill), secure entry and
// automatic completion.
#pragma once

#include <cstdint>
#include <optional>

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
  // The most characters the field keeps (the field cuts longer text; back ends ignore it).
  std::optional<std::uint32_t> max_length;
  bool read_only = false;    // selectable but not editable
  std::uint8_t further = 0;  // passed through; nothing sets it and back ends ignore it

  bool operator==(const InputTraits&) const = default;
};

}  // namespace vesk_spec
