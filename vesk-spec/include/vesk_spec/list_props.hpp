// Records of the collection and navigation kinds: the data sources through which native lists
// and outline views ask for rows and report edits, row-change deltas, and the creation and patch
// records of "vesk.list", "vesk.list_item", "vesk.tree", "vesk.nav", "vesk.nav_page",
// "vesk.nav_menu", "vesk.cover", "vesk.inspector", "vesk.inspector_pane", "vesk.split" and
// "vesk.split_pane".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/icon.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/list_viewport.hpp"
#include "vesk_spec/menu.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/shared_column.hpp"
#include "vesk_spec/shared_fn.hpp"
#include "vesk_spec/symbol.hpp"

namespace vesk_spec {

// The opaque native pointer of a list or outline cell view that the back end created; the tree
// turns it into a view handle with `Toolkit::adopt`.
using CellHandle = void*;

// One swipe action of a list row.
struct ListSwipeAction {
  std::string title;
  std::optional<ink::Ink> tint;  // fills the action's background
  std::uint8_t style = 0;        // 0 normal, 1 destructive
  std::optional<Symbol> symbol;  // shown as the action's image
  bool operator==(const ListSwipeAction&) const = default;
};

// What became of a reordering drop.
struct ReorderDrop {
  enum Kind : std::uint8_t { Refused, Unmoved, Moved };
  Kind kind = Refused;
  std::uint64_t to = 0;  // the row moved to, for Moved
  bool operator==(const ReorderDrop&) const = default;
};

// Rows may be moved by dragging. `target` (from row, proposed row) answers a negative row to
// refuse, else the row the moved row goes to; `perform` (from row, to row) moves it.
struct ListReorder {
  SharedFn<std::int64_t(std::uint64_t, std::uint64_t)> target;
  SharedFn<void(std::uint64_t, std::uint64_t)> perform;

  // The row the moved row `from` would take after its own removal when dropped at the native
  // row `drop_row` of a list of `count` rows: the drop row clamped to 0..count, minus one when
  // the moved row lies before it, at most the last row.
  static std::uint64_t proposed_row(std::uint64_t from, std::int64_t drop_row, std::uint64_t count);
  // Where the drop indicator shows while dragging: the answer of `target`, clamped to the last
  // row; none when it refuses (or the list is empty).
  std::optional<std::uint64_t> indicator(std::uint64_t from, std::int64_t drop_row,
                                         std::uint64_t count) const;
  // The drop: asks `target` again; a refusal does nothing, an answer equal to `from` accepts
  // without a move, any other answer is passed to `perform`.
  ReorderDrop drop(std::uint64_t from, std::int64_t drop_row, std::uint64_t count) const;
};

// Rows may be deleted.
struct ListDelete {
  SharedFn<bool(std::uint64_t)> can_delete;
  SharedFn<void(std::uint64_t)> delete_row;
};

// Rows have swipe actions: `actions` (row, edge) lists them, `perform` (row, edge, action
// index) runs the chosen one.
struct ListSwipe {
  SharedFn<std::vector<ListSwipeAction>(std::uint64_t, SwipeEdge)> actions;
  SharedFn<void(std::uint64_t, SwipeEdge, std::uint64_t)> perform;
};

// The callbacks through which a native list asks for rows and reports what the user did. Rows
// index the flat row sequence (headers and supplement rows included). Copies share every
// callback. Empty optional callbacks are absent.
struct ListSource {
  SharedFn<void(std::uint64_t)> on_first_row;       // optional
  SharedFn<void(const ListViewport&)> on_viewport;  // optional
  SharedFn<void()> on_left_end;                     // optional
  SharedFn<bool(std::uint64_t)> is_supplement;      // optional
  SharedFn<std::uint64_t()> row_count;
  SharedFn<bool(std::uint64_t)> is_header;  // optional
  SharedFn<std::uint64_t(std::uint64_t)> row_key;
  // Optional: the keys of all `row_count` rows at once, as `row_key` gives them one by one (a
  // list of 10,000 rows reads them on every reload).
  SharedFn<std::vector<std::uint64_t>()> row_keys;
  SharedFn<void(std::uint64_t, CellHandle)> bind;
  SharedFn<void(std::uint64_t, CellHandle)> bind_marked;
  SharedFn<void(CellHandle)> recycle;
  SharedFn<void(CellHandle)> release;
  SharedFn<void(CellHandle, double)> layout;
  SharedFn<double(CellHandle)> height;
  std::optional<ListReorder> reorder;
  std::optional<ListDelete> delete_rows;
  std::optional<ListSwipe> swipe;

  // Every required callback is present.
  bool is_complete() const;
  // Tells the source which rows are visible after the visible area changed, while the native
  // list shows `shown_rows` rows: `on_viewport` when present (only while `row_count` equals the
  // rows shown and that is not zero); otherwise `on_first_row` with the first row clamped to the
  // last row; with neither, nothing. Answers whether a callback was told.
  bool notify_visible(const ListViewport& viewport, std::uint64_t shown_rows) const;
};

// One byte: a proposed outline move is allowed (0) or refused (1).
enum class MoveVerdict : std::uint8_t { Allow = 0, Refuse = 1 };

// Items may be moved by dragging. Both callbacks take the moved item, the proposed new parent
// (none for the root) and the proposed index among its children (none for a drop onto it).
struct TreeMoves {
  SharedFn<MoveVerdict(std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>)>
      verdict;
  SharedFn<void(std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>)> perform;

  // The drop: asks the verdict again and performs only on Allow; answers whether it performed.
  bool drop(std::uint64_t item, std::optional<std::uint64_t> parent,
            std::optional<std::uint64_t> index) const;
};

// The callbacks of an outline view. Items are 64-bit keys; an absent item is the invisible
// root. Copies share every callback.
struct TreeSource {
  SharedFn<std::uint64_t(std::optional<std::uint64_t>)> child_count;
  SharedFn<std::uint64_t(std::optional<std::uint64_t>, std::uint64_t)> child;
  SharedFn<bool(std::uint64_t)> is_expandable;
  SharedFn<bool(std::uint64_t)> is_group;  // group rows are never selected
  SharedFn<bool(std::uint64_t)> item_flag;
  SharedFn<void(std::uint64_t, CellHandle)> bind;
  SharedFn<void(CellHandle)> recycle;
  SharedFn<void(CellHandle, double)> layout;
  SharedFn<void(CellHandle, vesk_geometry::Size)> layout_size;
  SharedFn<double(CellHandle)> height;
  SharedFn<std::string(std::uint64_t)> type_select;
  SharedFn<std::vector<MenuItem>(std::uint64_t)> menu;  // optional
  std::optional<TreeMoves> moves;

  // Every required callback is present.
  bool is_complete() const;
};

}  // namespace vesk_spec

namespace vesk_spec::props {

// ---- Row deltas ----

namespace row_delta {
struct Insert {
  std::uint64_t row = 0;
  bool operator==(const Insert&) const = default;
};
struct Remove {
  std::uint64_t row = 0;
  bool operator==(const Remove&) const = default;
};
struct Move {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const Move&) const = default;
};
}  // namespace row_delta

// One change of the rows a list shows; a list of deltas applies strictly in order.
struct RowDelta : std::variant<row_delta::Insert, row_delta::Remove, row_delta::Move> {
  using Insert = row_delta::Insert;
  using Remove = row_delta::Remove;
  using Move = row_delta::Move;
  using variant::variant;

  // The delta with `first_row` added to every index (both of a Move): how the tree forwards a
  // splice of one section of a sectioned list.
  RowDelta offset(std::uint64_t first_row) const;

  VESK_SPEC_VARIANT_EQ(RowDelta)
};

// A splice of at most this many deltas is animated row by row; a larger one is applied at once.
inline constexpr std::size_t kMaxAnimatedSplice = 64;

// Whether a splice fits a list that shows `shown_rows` rows and whose source now reports
// `source_rows`: starting from the rows shown, each Insert(i) needs i ≤ count and adds one, each
// Remove(i) needs i < count and removes one, each Move(a, b) needs a and b below the count; and
// the final count must equal `source_rows`. A splice that does not fit reloads the list.
bool splice_fits(std::span<const RowDelta> deltas, std::uint64_t shown_rows,
                 std::uint64_t source_rows);

// ---- "vesk.list", "vesk.list_item" ----

namespace row_height {
struct Fixed {
  double points = 0;
  bool operator==(const Fixed&) const = default;
};
struct Automatic {
  bool operator==(const Automatic&) const = default;
};
}  // namespace row_height

// A fixed row height in points, or automatic (the back end's own height).
struct RowHeight : std::variant<row_height::Automatic, row_height::Fixed> {
  using Fixed = row_height::Fixed;
  using Automatic = row_height::Automatic;
  using variant::variant;

  // The fixed height, or `automatic` for an automatic height.
  double resolve(double automatic) const;

  VESK_SPEC_VARIANT_EQ(RowHeight)
};

// The native list's configuration; rows come from the attached `ListSource`. The list has one
// column, no header, no spacing between cells, a clear background and one overlay scroller.
struct ListProps {
  RowHeight row_height;       // automatic: 44 points
  bool double_click = false;  // a double click activates the clicked row
  bool selectable = true;     // without it rows show no selection highlight
  bool multiple = false;      // several rows may be selected
  bool reorderable = false;   // rows can be dragged within this list only
  bool sticky_headers = false;
  std::uint8_t grid = 0;     // 1 draws separator lines between rows; other values none
  std::string delete_title;  // the native delete action's title; empty: the back end's own
  bool deletable = false;    // rows offer the native delete action
  bool swipeable = false;    // rows offer swipe actions
  bool editing = false;      // the list starts in its editing mode
  bool inset = false;        // the inset table style
  bool operator==(const ListProps&) const = default;
};

// A row shown by the back end's own row view.
struct ListItemProps {
  std::string title;
  std::string subtitle;
  std::string detail;
  std::optional<Icon> icon;
  std::optional<ink::Ink> tint;  // applied to the icon
  bool checked = false;          // a trailing check mark in the accent colour

  // The non-empty ones of title, subtitle and detail joined by ", ".
  std::string accessibility_label() const;

  bool operator==(const ListItemProps&) const = default;
};

namespace list_patch {
struct Reload {
  bool operator==(const Reload&) const = default;
};
struct Splice {
  std::vector<RowDelta> deltas;
  bool operator==(const Splice&) const = default;
};
// The row whose height is recomputed, and the value it is recomputed from.
struct RowResized {
  std::uint64_t row = 0;
  double height = 0;
  bool operator==(const RowResized&) const = default;
};
struct ScrollToEnd {
  bool operator==(const ScrollToEnd&) const = default;
};
// The row is clamped to the last row; nothing happens on an empty list.
struct ScrollTo {
  std::uint64_t row = 0;
  bool operator==(const ScrollTo&) const = default;
};
// Changes the native selection without echoing it back.
struct Select {
  std::vector<std::uint64_t> rows;
  bool operator==(const Select&) const = default;
};
// Puts the list into or out of its editing mode; a back end without list editing ignores it.
struct Editing {
  bool editing = false;
  bool operator==(const Editing&) const = default;
};
}  // namespace list_patch

struct ListPatch : std::variant<list_patch::Reload, list_patch::Splice, list_patch::RowResized,
                                list_patch::ScrollToEnd, list_patch::ScrollTo, list_patch::Select,
                                list_patch::Editing> {
  using Reload = list_patch::Reload;
  using Splice = list_patch::Splice;
  using RowResized = list_patch::RowResized;
  using ScrollToEnd = list_patch::ScrollToEnd;
  using ScrollTo = list_patch::ScrollTo;
  using Select = list_patch::Select;
  using Editing = list_patch::Editing;
  using variant::variant;

  // After Reload, Splice, ScrollToEnd and ScrollTo the back end schedules a pass that realises
  // the rows that became visible.
  bool realises_rows() const;
  // The row `ScrollTo(row)` scrolls to in a list of `count` rows: clamped to the last row; none
  // for an empty list.
  static std::optional<std::uint64_t> scroll_row(std::uint64_t row, std::uint64_t count);

  VESK_SPEC_VARIANT_EQ(ListPatch)
};

namespace list_item_patch {
struct Title {
  std::string text;
  bool operator==(const Title&) const = default;
};
struct Subtitle {
  std::string text;
  bool operator==(const Subtitle&) const = default;
};
struct Detail {
  std::string text;
  bool operator==(const Detail&) const = default;
};
struct Icon {
  std::optional<vesk_spec::Icon> icon;
  bool operator==(const Icon&) const = default;
};
struct Tint {
  std::optional<ink::Ink> tint;
  bool operator==(const Tint&) const = default;
};
struct Checked {
  bool checked = false;
  bool operator==(const Checked&) const = default;
};
}  // namespace list_item_patch

// One changed field of a list item; the back end keeps the record per node and re-dresses the
// row after applying the patch to it.
struct ListItemPatch
    : std::variant<list_item_patch::Title, list_item_patch::Subtitle, list_item_patch::Detail,
                   list_item_patch::Icon, list_item_patch::Tint, list_item_patch::Checked> {
  using Title = list_item_patch::Title;
  using Subtitle = list_item_patch::Subtitle;
  using Detail = list_item_patch::Detail;
  using Icon = list_item_patch::Icon;
  using Tint = list_item_patch::Tint;
  using Checked = list_item_patch::Checked;
  using variant::variant;

  // The text patches as plain functions that pieces pass around.
  static ListItemPatch title(std::string text) { return Title{std::move(text)}; }
  static ListItemPatch subtitle(std::string text) { return Subtitle{std::move(text)}; }
  static ListItemPatch detail(std::string text) { return Detail{std::move(text)}; }

  // Replaces the one field of `props` that the patch names.
  void apply(ListItemProps& props) const;

  VESK_SPEC_VARIANT_EQ(ListItemPatch)
};

// ---- "vesk.tree" ----

// The outline view's configuration; items come from the attached `TreeSource`.
struct TreeProps {
  RowHeight row_height;  // automatic: 24 points, or the platform's own in the sidebar style
  std::optional<double> indentation;  // points per level
  bool sidebar_style = false;         // the platform's source-list look with floating groups
  bool selectable = true;
  bool multiple = false;
  bool reorderable = false;
  bool operator==(const TreeProps&) const = default;
};

namespace tree_patch {
struct Reload {
  bool operator==(const Reload&) const = default;
};
// Changed without reporting it back as a user action.
struct SetExpanded {
  std::uint64_t item = 0;
  bool expanded = false;
  bool operator==(const SetExpanded&) const = default;
};
// An empty list deselects all; keys that are not shown are skipped.
struct Select {
  std::vector<std::uint64_t> items;
  bool operator==(const Select&) const = default;
};
struct Reveal {
  std::uint64_t item = 0;
  bool operator==(const Reveal&) const = default;
};
}  // namespace tree_patch

struct TreePatch : std::variant<tree_patch::Reload, tree_patch::SetExpanded, tree_patch::Select,
                                tree_patch::Reveal> {
  using Reload = tree_patch::Reload;
  using SetExpanded = tree_patch::SetExpanded;
  using Select = tree_patch::Select;
  using Reveal = tree_patch::Reveal;
  using variant::variant;

  // After Reload, SetExpanded and Reveal the back end schedules a pass that realises the rows
  // that became visible.
  bool realises_rows() const;

  VESK_SPEC_VARIANT_EQ(TreePatch)
};

// ---- "vesk.nav", "vesk.nav_page", "vesk.nav_menu" ----

// One byte: how a navigation container shows its columns.
enum class NavPresentation : std::uint8_t {
  Split = 0,         // the sidebar beside the content
  Stack = 1,         // a single column under a navigation header; the sidebar folded away
  Tabs = 2,          // a single column with no header; the sidebar folded away
  AdaptiveTabs = 3,  // shown like Split, kept as its own value
};

// Whether the sidebar shows beside the content (Split and AdaptiveTabs).
constexpr bool shows_sidebar(NavPresentation presentation) {
  return presentation == NavPresentation::Split || presentation == NavPresentation::AdaptiveTabs;
}

// The pane of a navigation container in which a page is shown.
enum class Pane : std::uint8_t { Sidebar = 0, List = 1, Content = 2 };

// The document-tabs configuration of a navigation host, carried through unchanged.
struct DocumentTabsConfig {
  std::array<std::string, 2> texts;
  bool flag = false;
  bool operator==(const DocumentTabsConfig&) const = default;
};

// The plain values of a page search.
struct SearchProps {
  std::string text;
  std::string prompt;
  std::vector<std::string> scopes;
  std::vector<std::string> suggestions;
  std::uint64_t selected_scope = 0;
  std::array<bool, 2> flags{};
  std::uint8_t placement = 2;  // 1 toolbar, 2 inline
  bool operator==(const SearchProps&) const = default;
};

// The navigation container: a split of up to three columns (sidebar, list, content).
struct NavProps {
  std::string title;  // the first title of the navigation header
  // With a width the navigation has a collapsible middle list column, between
  // min(list_width, 220) and max(list_width, 560) points thick.
  std::optional<double> list_width;
  bool list_shown = true;
  NavPresentation presentation = NavPresentation::Split;
  std::optional<DocumentTabsConfig> document_tabs;
  std::optional<SearchProps> search;
  bool automatic = false;       // no presentation was asked for: the host chose it itself
  bool sidebar_toggle = false;  // the sidebar page's toolbar offers the sidebar toggle
  bool operator==(const NavProps&) const = default;
};

struct NavPageProps {
  std::string title;
  bool immersive = false;  // the page hides the sidebar while it is shown
  // Sidebar pages of a selector are 0, its content-list pages 1; every other page is Content.
  Pane pane = Pane::Content;
  bool operator==(const NavPageProps&) const = default;
};

// The per-row columns of a navigation menu, one entry per row in every list that is not empty.
// Copies of the rows share the lists (a sender may keep what it sent without a second copy).
struct NavMenuRows {
  SharedColumn<std::string> ids;  // route strings; may be empty
  SharedColumn<std::string> titles;
  SharedColumn<std::optional<std::string>> icons;  // image names
  SharedColumn<std::optional<std::string>> badges;
  SharedColumn<std::optional<std::string>> section_titles;  // a header shown before the row
  SharedColumn<std::optional<ink::Ink>> icon_tints;
  SharedColumn<std::vector<MenuItem>> menus;  // context menus
  SharedColumn<std::optional<std::string>> trailing_icons;
  SharedColumn<std::optional<ink::Ink>> trailing_icon_tints;
  SharedColumn<bool> movable;  // may be empty
  SharedColumn<bool> sorted;   // may be empty
  bool operator==(const NavMenuRows&) const = default;
};

// The sidebar menu.
struct NavMenuProps {
  std::optional<std::uint64_t> selected;
  NavMenuRows rows;
  bool regroup = false;  // drops move rows into other sections rather than reorder them
  bool operator==(const NavMenuProps&) const = default;
};

namespace nav_patch {
// The newest page view alone is shown and its title pushed on the title stack.
struct Push {
  std::string title;
  bool immersive = false;
  bool operator==(const Push&) const = default;
};
struct Pop {
  bool operator==(const Pop&) const = default;
};
struct SetTitle {
  std::string title;
  bool operator==(const SetTitle&) const = default;
};
// Whether back navigation is guarded; not every back end reads it.
struct Guard {
  bool guarded = false;
  bool operator==(const Guard&) const = default;
};
// Ignored when equal to the current presentation.
struct Present {
  NavPresentation presentation = NavPresentation::Split;
  bool operator==(const Present&) const = default;
};
// Shows the page at this index (as the selected tab, or alone); an index at or past the number
// of pages leaves the view unchanged.
struct SelectTab {
  std::uint64_t row = 0;
  bool operator==(const SelectTab&) const = default;
};
// The new page order: for each new position, the page's old position.
struct Reorder {
  std::vector<std::uint64_t> order;
  bool operator==(const Reorder&) const = default;
};
// Shows or collapses the middle list column.
struct ListColumn {
  bool shown = false;
  bool operator==(const ListColumn&) const = default;
};
// Enters (true) or leaves the content-list level of a stack that composes that column itself;
// back ends with a native content column ignore it.
struct ContentLevel {
  bool entered = false;
  bool operator==(const ContentLevel&) const = default;
};
}  // namespace nav_patch

struct NavPatch : std::variant<nav_patch::Push, nav_patch::Pop, nav_patch::SetTitle,
                               nav_patch::Guard, nav_patch::Present, nav_patch::SelectTab,
                               nav_patch::Reorder, nav_patch::ListColumn, nav_patch::ContentLevel> {
  using Push = nav_patch::Push;
  using Pop = nav_patch::Pop;
  using SetTitle = nav_patch::SetTitle;
  using Guard = nav_patch::Guard;
  using Present = nav_patch::Present;
  using SelectTab = nav_patch::SelectTab;
  using Reorder = nav_patch::Reorder;
  using ListColumn = nav_patch::ListColumn;
  using ContentLevel = nav_patch::ContentLevel;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(NavPatch)
};

namespace nav_menu_patch {
// New rows and selection; `changed_rows`, when present, names the rows whose display values
// changed while ids, section titles and menus stayed the same (absent: every row is new).
struct Columns {
  std::optional<std::uint64_t> selected;
  NavMenuRows rows;
  std::optional<std::vector<std::uint64_t>> changed_rows;
  bool operator==(const Columns&) const = default;
};
// New rows, the selection left as it is.
struct Rows {
  NavMenuRows rows;
  bool operator==(const Rows&) const = default;
};
struct RowIcon {
  std::uint64_t row = 0;
  std::optional<std::string> icon;
  bool operator==(const RowIcon&) const = default;
};
// None deselects all.
struct Select {
  std::optional<std::uint64_t> row;
  bool operator==(const Select&) const = default;
};
// The progress a row shows: a fraction from 0 to 1, or none for progress of unknown extent.
struct RowProgress {
  std::uint64_t row = 0;
  std::optional<double> fraction;
  bool operator==(const RowProgress&) const = default;
};
// The rows that show progress now; rows not listed show none.
struct Progress {
  std::vector<RowProgress> rows;
  bool operator==(const Progress&) const = default;
};
}  // namespace nav_menu_patch

struct NavMenuPatch
    : std::variant<nav_menu_patch::Columns, nav_menu_patch::Rows, nav_menu_patch::RowIcon,
                   nav_menu_patch::Select, nav_menu_patch::Progress> {
  using Columns = nav_menu_patch::Columns;
  using Rows = nav_menu_patch::Rows;
  using RowIcon = nav_menu_patch::RowIcon;
  using Select = nav_menu_patch::Select;
  using RowProgress = nav_menu_patch::RowProgress;
  using Progress = nav_menu_patch::Progress;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(NavMenuPatch)
};

// Whether a refresh the navigation menu asked for is running.
struct RefreshPatch {
  bool running = false;
  bool operator==(const RefreshPatch&) const = default;
};

// ---- "vesk.cover" ----

// With `sheet` or `half_height` the cover is a sheet window, else an overlay over the window's
// main content. `half_height` lowers the sheet's minimum width to 160 points (else 300); `large`
// selects the large sheet size (at most 880 × 1040 points, else 620 × 640; at least 320 high).
struct CoverProps {
  bool sheet = false;
  bool half_height = false;
  bool large = false;

  bool as_sheet() const { return sheet || half_height; }

  bool operator==(const CoverProps&) const = default;
};

namespace cover_patch {
struct Present {
  bool dismiss_disabled = false;  // the user may not dismiss the cover
  std::optional<ink::Ink> fill;   // the cover's background
  bool operator==(const Present&) const = default;
};
struct Dismiss {
  bool operator==(const Dismiss&) const = default;
};
// Whether the user may dismiss the cover; not every back end reads it.
struct DismissDisabled {
  bool disabled = false;
  bool operator==(const DismissDisabled&) const = default;
};
}  // namespace cover_patch

struct CoverPatch
    : std::variant<cover_patch::Present, cover_patch::Dismiss, cover_patch::DismissDisabled> {
  using Present = cover_patch::Present;
  using Dismiss = cover_patch::Dismiss;
  using DismissDisabled = cover_patch::DismissDisabled;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(CoverPatch)
};

// ---- "vesk.inspector", "vesk.inspector_pane", "vesk.split", "vesk.split_pane" ----

struct InspectorProps {
  bool shown = false;  // the inspector pane starts shown
  bool operator==(const InspectorProps&) const = default;
};

struct InspectorPatch {
  bool shown = false;
  bool operator==(const InspectorPatch&) const = default;
};

struct InspectorPaneProps {
  bool inspector = false;  // set for the inspector side, clear for the main side
  bool operator==(const InspectorPaneProps&) const = default;
};

// One byte: 0 the panes side by side, 1 the panes stacked.
enum class SplitAxis : std::uint8_t { SideBySide = 0, Stacked = 1 };

// The divider's position as a share of the split's extent, clamped to 0..1 (0.5 for
// not-a-number, the share of a split without a record).
double clamp_fraction(double fraction);

struct SplitProps {
  double fraction = 0.5;
  double min_extent = 0;  // kept with the fraction: the smallest pane extent in points
  SplitAxis axis = SplitAxis::SideBySide;
  bool operator==(const SplitProps&) const = default;
};

namespace split_patch {
struct Axis {
  SplitAxis axis = SplitAxis::SideBySide;
  bool operator==(const Axis&) const = default;
};
// Clamped to 0..1 with `clamp_fraction`.
struct Fraction {
  double fraction = 0.5;
  bool operator==(const Fraction&) const = default;
};
}  // namespace split_patch

struct SplitPatch : std::variant<split_patch::Axis, split_patch::Fraction> {
  using Axis = split_patch::Axis;
  using Fraction = split_patch::Fraction;
  using variant::variant;
  VESK_SPEC_VARIANT_EQ(SplitPatch)
};

struct SplitPaneProps {
  bool second = false;  // set for the second pane, clear for the first
  bool operator==(const SplitPaneProps&) const = default;
};

}  // namespace vesk_spec::props
