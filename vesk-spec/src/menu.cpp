/*
 * Maps menu roles to display titles, and to one byte and back. A role's numeric value is its
 * title's position in the table, so new titles must follow the enumerator order; the table's size
 * also bounds what the decoder accepts.
 */
#include "vesk_spec/menu.hpp"

#include <array>

namespace vesk_spec {

namespace {

constexpr std::array<std::string_view, 15> kRoleTitles = {
    "Cut",
    "Copy",
    "Paste",
    "Select All",
    "Undo",
    "Redo",
    "Delete",
    "About",
    "Quit",
    "Settings\u2026",
    "Minimize",
    "Close",
    "Enter Full Screen",
    "New Window",
    "Check for Updates\u2026",
};

}  // namespace

std::string_view menu_role_title(MenuRole role) {
  const auto index = static_cast<std::size_t>(role);
  return index < kRoleTitles.size() ? kRoleTitles[index] : std::string_view();
}

// No role becomes 255, which decode_menu_role, like every byte from 15 up, turns back into
// nullopt.
std::uint8_t encode_menu_role(std::optional<MenuRole> role) {
  return role ? static_cast<std::uint8_t>(*role) : 255;
}

std::optional<MenuRole> decode_menu_role(std::uint8_t byte) {
  if (byte >= kRoleTitles.size()) return std::nullopt;
  return static_cast<MenuRole>(byte);
}

}  // namespace vesk_spec
