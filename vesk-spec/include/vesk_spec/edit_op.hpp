// The standard edit commands, and the set of them that are possible at a moment.
#pragma once

#include <cstdint>

namespace vesk_spec {

enum class EditOp : std::uint8_t { Cut, Copy, Paste, SelectAll };

// One 32-bit value: bit n set when the edit command with number n is possible now.
struct EditState {
  std::uint32_t bits = 0;

  constexpr EditState with(EditOp op) const {
    return EditState{bits | (std::uint32_t{1} << static_cast<unsigned>(op))};
  }
  constexpr bool allows(EditOp op) const { return (bits >> static_cast<unsigned>(op)) & 1u; }

  constexpr bool operator==(const EditState&) const = default;
};

}  // namespace vesk_spec
