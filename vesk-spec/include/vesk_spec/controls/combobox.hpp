// Creation and change records of the combo box extension kind ("vesk.piece.combobox"): editable
// text with a list of suggested items.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_spec::controls::combobox {

inline constexpr std::string_view kKind = "vesk.piece.combobox";

struct ComboProps {
  std::vector<std::string> items;
  std::string text;
  std::string placeholder;  // empty for none
  bool operator==(const ComboProps&) const = default;
};

namespace combo_patch {
// Replaces every item.
struct Items {
  std::vector<std::string> items;
  bool operator==(const Items&) const = default;
};
// Sets the text unless the control already shows exactly it.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
}  // namespace combo_patch

struct ComboPatch : std::variant<combo_patch::Items, combo_patch::Text> {
  using Items = combo_patch::Items;
  using Text = combo_patch::Text;
  using variant::variant;
  bool operator==(const ComboPatch& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

}  // namespace vesk_spec::controls::combobox
