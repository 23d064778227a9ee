// Window toolbars as values: the items and their kinds, the values toolbar controls report, the
// edits of a toolbar's item list and the changes addressed to one item, and the mirror that a
// back end or the window layer keeps of a toolbar's items and applies every edit to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_spec/icon.hpp"
#include "vesk_spec/menu.hpp"

namespace vesk_spec {

namespace toolbar {
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Submitted {
  std::string text;
  bool operator==(const Submitted&) const = default;
};
struct Toggled {
  bool on = false;
  bool operator==(const Toggled&) const = default;
};
struct Selected {
  std::uint64_t index = 0;
  bool operator==(const Selected&) const = default;
};
}  // namespace toolbar

// The value a toolbar control reports or holds.
struct ToolbarValue
    : std::variant<toolbar::Text, toolbar::Submitted, toolbar::Toggled, toolbar::Selected> {
  using Text = toolbar::Text;
  using Submitted = toolbar::Submitted;
  using Toggled = toolbar::Toggled;
  using Selected = toolbar::Selected;

  using variant::variant;

  bool operator==(const ToolbarValue& other) const;
};

// Where an item sits in its toolbar column, one byte: 0 and 1 the leading group, 2 the middle
// group, 3 to 5 the trailing group.
enum class ToolbarPlacement : std::uint8_t {};

// One segment of a segmented toolbar item: its label (also its tooltip) and an optional image
// shown in place of the label.
struct ToolbarSegment {
  std::string label;
  std::optional<Icon> icon;

  bool operator==(const ToolbarSegment&) const = default;
};

namespace toolbar {
// A bordered item showing its icon, or its label without one.
struct Button {
  bool operator==(const Button&) const = default;
};
struct Toggle {
  bool on = false;
  bool operator==(const Toggle&) const = default;
};
struct Menu {
  std::vector<MenuItem> items;
  bool operator==(const Menu&) const = default;
};
// A search field that reports every change.
struct Search {
  std::string text;
  std::string placeholder;
  std::vector<std::string> choices;
  bool operator==(const Search&) const = default;
};
struct Segmented {
  std::vector<ToolbarSegment> segments;
  std::size_t selected = 0;
  bool operator==(const Segmented&) const = default;
};
// A text showing the item's label; not interactive.
struct Label {
  bool operator==(const Label&) const = default;
};
// The platform's fixed space.
struct Space {
  bool operator==(const Space&) const = default;
};
}  // namespace toolbar

struct ToolbarItemKind
    : std::variant<toolbar::Button, toolbar::Toggle, toolbar::Menu, toolbar::Search,
                   toolbar::Segmented, toolbar::Label, toolbar::Space> {
  using Button = toolbar::Button;
  using Toggle = toolbar::Toggle;
  using Menu = toolbar::Menu;
  using Search = toolbar::Search;
  using Segmented = toolbar::Segmented;
  using Label = toolbar::Label;
  using Space = toolbar::Space;

  using variant::variant;
  ToolbarItemKind() : variant(toolbar::Button{}) {}

  bool operator==(const ToolbarItemKind& other) const;
};

// The id of the item that a back end realises as the platform's own sidebar toggle.
inline constexpr std::string_view kSidebarToggleId = "vesk::sidebar_toggle";

// One item of a window toolbar.
struct ToolbarItem {
  std::string id;  // unique within the toolbar; every edit addresses items by it
  std::string label;
  std::optional<std::string> tooltip;  // the label stands in when absent
  std::optional<Icon> icon;
  ToolbarItemKind kind;
  std::uint64_t action = 0;  // 0 means none
  bool enabled = true;
  std::uint8_t column = 0;  // the pane of the window's split view: 0 the whole window
  ToolbarPlacement placement{};

  bool operator==(const ToolbarItem&) const = default;
};

namespace toolbar {
struct Remove {
  std::string id;
  bool operator==(const Remove&) const = default;
};
struct Insert {
  ToolbarItem item;
  std::size_t at = 0;
  bool operator==(const Insert&) const = default;
};
}  // namespace toolbar

// An edit of a toolbar's item list.
struct ToolbarOp : std::variant<toolbar::Remove, toolbar::Insert> {
  using Remove = toolbar::Remove;
  using Insert = toolbar::Insert;

  using variant::variant;

  // Remove takes out every item with the id; Insert puts a copy of the item at the smaller of
  // `at` and the list's length.
  void apply_to(std::vector<ToolbarItem>& items) const;

  bool operator==(const ToolbarOp& other) const;
};

namespace toolbar {
struct Probe {
  bool operator==(const Probe&) const = default;
};
struct SetText {
  std::string text;
  bool operator==(const SetText&) const = default;
};
struct SetToggle {
  bool on = false;
  bool operator==(const SetToggle&) const = default;
};
struct SetSelected {
  std::size_t index = 0;
  bool operator==(const SetSelected&) const = default;
};
struct SetEnabled {
  bool enabled = false;
  bool operator==(const SetEnabled&) const = default;
};
struct SetChoices {
  std::vector<std::string> choices;
  bool operator==(const SetChoices&) const = default;
};
struct SetLabel {
  std::string label;
  std::optional<std::string> tooltip;
  bool operator==(const SetLabel&) const = default;
};
struct SetPlaceholder {
  std::string placeholder;
  bool operator==(const SetPlaceholder&) const = default;
};
}  // namespace toolbar

// A change addressed to the first toolbar item with `id`.
struct ToolbarPatch {
  using Change = std::variant<toolbar::Probe, toolbar::SetText, toolbar::SetToggle,
                              toolbar::SetSelected, toolbar::SetEnabled, toolbar::SetChoices,
                              toolbar::SetLabel, toolbar::SetPlaceholder>;

  std::string id;
  Change change;

  // Applies the change to the first item with the id. False when there is none or the change
  // does not fit its kind: text, choices and placeholder need a Search item, the toggle state a
  // Toggle item, the selection a Segmented item with more segments than the index; enabled and
  // label fit every kind. Probe changes nothing and answers whether the item is a Search item.
  bool apply_to(std::vector<ToolbarItem>& items) const;

  bool operator==(const ToolbarPatch&) const = default;
};

// The items a window's toolbar holds, in display order.
class ToolbarMirror {
 public:
  ToolbarMirror() = default;
  explicit ToolbarMirror(std::vector<ToolbarItem> items) : items_(std::move(items)) {}

  const std::vector<ToolbarItem>& items() const { return items_; }

  // The first item with the id, or null; valid until the mirror changes.
  const ToolbarItem* get(std::string_view id) const;
  void apply(const ToolbarOp& op) { op.apply_to(items_); }
  bool patch(const ToolbarPatch& patch) { return patch.apply_to(items_); }
  // Inserts at the smaller of `at` and the length.
  void insert(std::size_t at, ToolbarItem item);
  // Removes and returns the first item with the id.
  std::optional<ToolbarItem> remove(std::string_view id);
  // The first item whose action is `action`; 0 finds nothing.
  const ToolbarItem* by_action(std::uint64_t action) const;

 private:
  std::vector<ToolbarItem> items_;
};

}  // namespace vesk_spec
