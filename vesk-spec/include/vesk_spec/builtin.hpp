// The kinds of element-tree nodes that every back end realises itself, their kind keys, and
// which kinds take part in text-baseline alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_spec {

// The kind keys of the built-in kinds, and of layout-only nodes (created without a native view).
namespace kind {
inline constexpr std::string_view kContainer = "vesk.container";
inline constexpr std::string_view kLabel = "vesk.label";
inline constexpr std::string_view kButton = "vesk.button";
inline constexpr std::string_view kToggle = "vesk.toggle";
inline constexpr std::string_view kSlider = "vesk.slider";
inline constexpr std::string_view kTextField = "vesk.text_field";
inline constexpr std::string_view kTextArea = "vesk.text_area";
inline constexpr std::string_view kPicker = "vesk.picker";
inline constexpr std::string_view kDivider = "vesk.divider";
inline constexpr std::string_view kScroll = "vesk.scroll";
inline constexpr std::string_view kImage = "vesk.image";
inline constexpr std::string_view kProgress = "vesk.progress";
inline constexpr std::string_view kCanvas = "vesk.canvas";
inline constexpr std::string_view kNav = "vesk.nav";
inline constexpr std::string_view kNavPage = "vesk.nav_page";
inline constexpr std::string_view kNavMenu = "vesk.nav_menu";
inline constexpr std::string_view kList = "vesk.list";
inline constexpr std::string_view kListCell = "vesk.list_cell";
inline constexpr std::string_view kTree = "vesk.tree";
inline constexpr std::string_view kCover = "vesk.cover";
inline constexpr std::string_view kInspector = "vesk.inspector";
inline constexpr std::string_view kInspectorPane = "vesk.inspector_pane";
inline constexpr std::string_view kSplit = "vesk.split";
inline constexpr std::string_view kSplitPane = "vesk.split_pane";
inline constexpr std::string_view kListItem = "vesk.list_item";
inline constexpr std::string_view kLayout = "vesk.layout";
}  // namespace kind

// The 25 built-in kinds; the enumerator's value is the kind's number.
struct Builtin {
  enum Value : std::uint8_t {
    Container,
    Label,
    Button,
    Toggle,
    Slider,
    TextField,
    TextArea,
    Picker,
    Divider,
    Scroll,
    Image,
    Progress,
    Canvas,
    Nav,
    NavPage,
    NavMenu,
    List,
    ListCell,
    Tree,
    Cover,
    Inspector,
    InspectorPane,
    Split,
    SplitPane,
    ListItem,
  };

  static constexpr std::size_t kCount = 25;
  // The number stored for a kind that is not built in.
  static constexpr std::uint8_t kNone = 255;

  Value value = Container;

  constexpr Builtin() = default;
  constexpr Builtin(Value v) : value(v) {}

  // The built-in kind of a key; the match is exact and case-sensitive, so "vesk.nav2" and
  // "Vesk.label" are not built in.
  static std::optional<Builtin> from_key(std::string_view key);
  // The kind of a stored number; none for 255 and any other number past the last kind.
  static std::optional<Builtin> from_number(std::uint8_t number);
  // The stored number: the kind's number, or 255 for none.
  static constexpr std::uint8_t number(std::optional<Builtin> kind) {
    return kind ? static_cast<std::uint8_t>(kind->value) : kNone;
  }

  // The kind key, such as "vesk.label".
  std::string_view key() const;

  constexpr bool operator==(const Builtin&) const = default;
};

// Whether the layout engine aligns nodes of this kind on their first text baseline: true for
// label, button, text field, text area, picker, tree and list item, and for every key that is not
// built in ("vesk.layout" included); false for the other built-in kinds.
bool kind_has_baseline(std::string_view key);

}  // namespace vesk_spec
