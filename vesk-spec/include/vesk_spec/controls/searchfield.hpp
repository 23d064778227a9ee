// Creation and change records of the inline search field extension kind
// ("vesk.piece.searchfield"). Not the page search of the list records (`props::SearchProps`):
// this field has only its text and a placeholder.
#pragma once

#include <string>
#include <string_view>

namespace vesk_spec::controls::searchfield {

inline constexpr std::string_view kKind = "vesk.piece.searchfield";

struct SearchProps {
  std::string text;
  std::string placeholder;  // empty for none
  bool operator==(const SearchProps&) const = default;
};

// Sets the text unless the field already shows exactly it.
struct SearchTextPatch {
  std::string text;
  bool operator==(const SearchTextPatch&) const = default;
};

}  // namespace vesk_spec::controls::searchfield
