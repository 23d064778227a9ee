// Accessibility properties of a node and its role, as pieces contribute them, the element tree
// merges them and the back end hands them to the platform's accessibility tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_spec {

// The accessibility role of a node; None means the role follows from the node's kind.
struct Role {
  enum Kind : std::uint8_t {
    None,
    Button,
    Toggle,
    Slider,
    TextInput,
    Heading,  // with a heading `level`
    Image,
    Meter,
    Group,
    Tree,
    TreeItem,
    Tab,
    TabList,
  };

  Kind kind = None;
  std::uint8_t level = 0;  // read for Heading only

  constexpr Role() = default;
  constexpr Role(Kind k) : kind(k) {}
  static constexpr Role heading(std::uint8_t level) {
    Role role(Heading);
    role.level = level;
    return role;
  }

  // The role a built-in element kind implies: "vesk.button" Button, "vesk.toggle" Toggle,
  // "vesk.slider" Slider, "vesk.text_field" TextInput, "vesk.image" Image, "vesk.progress"
  // Meter, "vesk.tree" Tree; None for every other kind.
  static Role for_kind(std::string_view kind);

  friend constexpr bool operator==(const Role& a, const Role& b) {
    return a.kind == b.kind && (a.kind != Heading || a.level == b.level);
  }
};

// The debug text: the case name, a heading with its level ("Heading(2)").
std::string to_string(const Role& role);

struct A11yProps {
  std::optional<std::string> label;       // the accessibility label
  std::optional<std::string> hint;        // the help text
  std::optional<std::string> value;       // the accessibility value
  std::optional<std::string> identifier;  // the accessibility identifier
  Role role;
  bool hidden = false;           // the view and its subtree leave the accessibility tree
  bool flagged = false;          // merged like `hidden`
  std::optional<bool> selected;  // when present, the accessibility selected state

  // The explicit role, or the role the kind implies when none is set.
  Role resolved_role(std::string_view kind) const;

  // Folds `other` into these props: each of its present strings replaces ours, its role replaces
  // ours unless None, `hidden` and `flagged` become the or of both, and its `selected` replaces
  // ours when present. What `other` leaves unset never clears anything.
  void merge(const A11yProps& other);

  bool operator==(const A11yProps&) const = default;
};

}  // namespace vesk_spec
