#include "vesk_spec/a11y.hpp"

#include <array>
#include <utility>

namespace vesk_spec {

Role Role::for_kind(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, Kind>, 7> kRoles = {{
      {"vesk.button", Button},
      {"vesk.toggle", Toggle},
      {"vesk.slider", Slider},
      {"vesk.text_field", TextInput},
      {"vesk.image", Image},
      {"vesk.progress", Meter},
      {"vesk.tree", Tree},
  }};
  for (const auto& [key, role] : kRoles) {
    if (key == kind) return Role(role);
  }
  return Role(None);
}

std::string to_string(const Role& role) {
  static constexpr std::string_view kNames[] = {
      "None",  "Button", "Toggle", "Slider",   "TextInput", "Heading", "Image",
      "Meter", "Group",  "Tree",   "TreeItem", "Tab",       "TabList"};
  if (role.kind == Role::Heading) return "Heading(" + std::to_string(role.level) + ")";
  const auto index = static_cast<std::size_t>(role.kind);
  return index < std::size(kNames) ? std::string(kNames[index]) : std::string();
}

Role A11yProps::resolved_role(std::string_view kind) const {
  return role.kind != Role::None ? role : Role::for_kind(kind);
}

void A11yProps::merge(const A11yProps& other) {
  if (other.label) label = other.label;
  if (other.hint) hint = other.hint;
  if (other.value) value = other.value;
  if (other.identifier) identifier = other.identifier;
  if (other.role.kind != Role::None) role = other.role;
  hidden = hidden || other.hidden;
  flagged = flagged || other.flagged;
  if (other.selected) selected = other.selected;
}

}  // namespace vesk_spec
