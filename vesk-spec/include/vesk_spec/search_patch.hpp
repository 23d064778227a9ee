// Changes of an inline search field ("vesk.piece.searchfield" and the search pieces' hosts).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vesk_spec::props {

namespace search_patch {
// The field takes the keyboard focus.
struct Focus {
  bool operator==(const Focus&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Scope {
  std::uint64_t selected = 0;
  bool operator==(const Scope&) const = default;
};
struct Suggestions {
  std::vector<std::string> items;
  bool operator==(const Suggestions&) const = default;
};
}  // namespace search_patch

struct SearchPatch : std::variant<search_patch::Focus, search_patch::Text, search_patch::Scope,
                                  search_patch::Suggestions> {
  using Focus = search_patch::Focus;
  using Text = search_patch::Text;
  using Scope = search_patch::Scope;
  using Suggestions = search_patch::Suggestions;
  using variant::variant;

  bool operator==(const SearchPatch& other) const;
};

}  // namespace vesk_spec::props
