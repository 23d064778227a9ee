/*
 * Converts built-in kinds between key, number and enumerator through one table, and tells which
 * kinds have a text baseline. Unknown keys and numbers give an empty result instead of an error.
 */
#include "vesk_spec/builtin.hpp"

#include <array>

namespace vesk_spec {

namespace {

// A key's position is its number, so the order must match the enumerators. The array type rejects
// surplus keys but does not notice two swapped ones.
constexpr std::array<std::string_view, Builtin::kCount> kKeys = {
    kind::kContainer, kind::kLabel,         kind::kButton,   kind::kToggle,    kind::kSlider,
    kind::kTextField, kind::kTextArea,      kind::kPicker,   kind::kDivider,   kind::kScroll,
    kind::kImage,     kind::kProgress,      kind::kCanvas,   kind::kNav,       kind::kNavPage,
    kind::kNavMenu,   kind::kList,          kind::kListCell, kind::kTree,      kind::kCover,
    kind::kInspector, kind::kInspectorPane, kind::kSplit,    kind::kSplitPane, kind::kListItem,
};

}  // namespace

std::optional<Builtin> Builtin::from_key(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return Builtin(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::optional<Builtin> Builtin::from_number(std::uint8_t number) {
  if (number >= kCount) return std::nullopt;
  return Builtin(static_cast<Value>(number));
}

std::string_view Builtin::key() const {
  return value < kCount ? kKeys[value] : std::string_view();
}

bool kind_has_baseline(std::string_view key) {
  const auto builtin = Builtin::from_key(key);
  // A key outside the table counts as having a baseline.
  if (!builtin) return true;
  switch (builtin->value) {
    case Builtin::Label:
    case Builtin::Button:
    case Builtin::TextField:
    case Builtin::TextArea:
    case Builtin::Picker:
    case Builtin::Tree:
    case Builtin::ListItem:
      return true;
    default:
      return false;
  }
}

}  // namespace vesk_spec
