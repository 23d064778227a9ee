// The settings panel: where the back end renders one (toolkit key "gtk") and more than one group
// is visible, the settings window shows a native panel whose window chrome selects the group
// (one item per group) over the selected group's page, and whose window follows the page's
// height. The piece is neutral: one element of kind "vesk-piece-settings.panel" with its props,
// patches, layout and selection event; the back end's renderer makes the native view. Main
// thread only.
#pragma once

#include <vesk_piece_settings/model.hpp>

#include <vesk_core/layout.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_piece_settings {

inline constexpr std::string_view kPanelKind = "vesk-piece-settings.panel";
// The value event an item's selection delivers to the element; its text is the group id.
inline constexpr std::string_view kPanelSelect = "vesk-piece-settings:select";
// The smallest content height of the panel, in points.
inline constexpr double kPanelMinHeight = 120.0;

// One group in the panel's chrome.
struct PanelItem {
  std::string id;
  std::string title;  // the title's text when the panel was made
  std::optional<GroupIcon> icon;
};

// Shared by the element's layout and the native view.
struct PanelShared {
  double wanted_height = 0;  // the content height the layout last asked for
  double max_height = 0;     // the largest content height the screen allows; 0: no limit
  std::function<void()> on_fit;  // called when `wanted_height` changes
  bool calling = false;          // guards `on_fit` against re-entrant use

  // Calls `on_fit` unless it is running already.
  void request_fit();
};

// The creation record.
struct PanelProps {
  std::vector<PanelItem> items;
  std::string selected;
  std::shared_ptr<PanelShared> shared;
};

// The patch record.
struct PanelPatch {
  struct Selected {
    std::string id;
  };
  struct Titles {
    std::vector<std::pair<std::string, std::string>> titles;  // (group id, title) of every group
  };
  std::variant<Selected, Titles> value;
};

// The first child at the full width, as tall as it asks (rounded up, at least 120 points, at
// most `max_height` when that is set); a height that moves by 0.5 points or more becomes
// `wanted_height` and asks for a fit.
class PanelLayout final : public vesk_core::layout::Layout {
 public:
  explicit PanelLayout(std::shared_ptr<PanelShared> shared) : shared_(std::move(shared)) {}

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops,
                              std::span<const vesk_core::tree::RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const vesk_core::tree::RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  std::shared_ptr<PanelShared> shared_;
};

// The panel piece: one native element holding the page of the selected group only.
class Panel {
 public:
  Panel(std::vector<PanelItem> items, InstalledRef installed)
      : items(std::move(items)), installed(std::move(installed)) {}

  vesk_core::tree::RNode build(vesk_core::build::BuildCx& cx) &&;

  std::vector<PanelItem> items;
  InstalledRef installed;
};

// Whether a renderer of the panel's kind is in this program (process-wide): the library that
// renders it sets this when it starts. Without one the settings window keeps the composed
// sidebar, so that no placeholder stands in for the settings.
void set_panel_rendered(bool rendered);
bool panel_rendered();

// The panel for the settings window, or none: the back end is not "gtk", no renderer of the
// panel is present, or fewer than two groups are visible. A selection naming no visible group becomes the first group; the window being
// built is titled with the selected group's title (else the settings title).
std::optional<AnyPiece> panel_shell(const InstalledRef& installed);

}  // namespace vesk_piece_settings
