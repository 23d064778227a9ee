// The containers that place their children themselves: the pane container widget, pages that
// report their size, the two-pane split ("vesk.split"), the inspector ("vesk.inspector") and the
// navigation host ("vesk.nav") with its header, stacked pages and tabs. Main thread only; the
// library's sources and its tests include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navigation_rules.hpp"
#include "split_rules.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/toolkit.hpp"

namespace vesk_toolkit_gtk::panes {

// ---- The pane container ("VeskPanes") ----

// A container whose children fill it, each within its slot; it asks for no size of its own.
GtkWidget* panes_new();
bool is_panes(GtkWidget* widget);

// Where a child of a pane container sits: inset from the edges, or a fixed height below its top.
struct Slot {
  double top = 0;
  double left = 0;
  double right = 0;
  double bottom = 0;
  std::optional<double> height;
};
void set_slot(GtkWidget* child, const Slot& slot);
Slot slot_of(GtkWidget* child);
// The rectangle a slot gives in a container of `size`.
vesk_geometry::Rect slot_frame(const Slot& slot, vesk_geometry::Size size);

// Runs `hook` with the new size each time the container is allocated, before its children are.
void panes_before_allocate(GtkWidget* panes, std::function<void(int width, int height)> hook);
// Replaces the default placement of the children (each fills its slot).
void panes_layout(GtkWidget* panes, std::function<void(int width, int height)> layout);
// Gives a child of a pane container its rectangle (measuring it first, as GTK wants).
void allocate_child(GtkWidget* child, const vesk_geometry::Rect& rect);
// Appends `child` (taking it from any earlier parent).
void panes_add(GtkWidget* panes, GtkWidget* child);

// ---- Pages ----

// A page of a navigation host, split or inspector: a container box that reports its size to its
// node; the layout never frames it, its container does.
bool is_page(GtkWidget* widget);
// The pane a navigation page asked for (none: the content area).
std::optional<vesk_spec::props::Pane> page_pane(GtkWidget* page);
void forget_page_pane(GtkWidget* page);
// The top inset taken from the height a page reports.
void set_page_top_inset(GtkWidget* page, double inset);

// ---- The split ----

struct SplitState {
  vesk_spec::NodeId node;
  GtkWidget* paned = nullptr;  // the divider between `first` and `second`
  GtkWidget* first = nullptr;
  GtkWidget* second = nullptr;
  vesk_spec::props::SplitAxis axis = vesk_spec::props::SplitAxis::SideBySide;
  split::SplitTrack track;
  bool placing = false;     // the back end itself moves the divider
  double last_usable = -1;  // the usable length of the last allocation
};

// A split host (a pane container holding the paned) for the node; props of another type give an
// even split with a minimum of 80 side by side.
GtkWidget* make_split(vesk_spec::NodeId node, const vesk_spec::AnyRecord& props);
void update_split(GtkWidget* host, const vesk_spec::props::SplitPatch& patch);
// The split host's state, null for other widgets.
SplitState* split_state(GtkWidget* host);
// The thickness of a paned's handle along its axis.
double handle_thickness(GtkWidget* paned);

// ---- The inspector ----

struct InspectorState {
  GtkWidget* main = nullptr;
  GtkWidget* inspector = nullptr;
  GtkWidget* separator = nullptr;
  double width = 280;
  bool leading = false;
  bool shown = false;
};

// An inspector: a main area and a column of fixed width shown or hidden beside it.
GtkWidget* make_inspector(const vesk_spec::AnyRecord& props);
void update_inspector(GtkWidget* view, const vesk_spec::props::InspectorPatch& patch);
InspectorState* inspector_state(GtkWidget* view);

// ---- The navigation host ----

// The back button of a header: the "go-previous-symbolic" icon, or a "‹" label when the icon
// theme has no image of that name (`icon_name` replaces the name for tests).
GtkWidget* make_back_button(const char* icon_name = "go-previous-symbolic");

struct NavHeader {
  GtkWidget* bar = nullptr;
  GtkWidget* title_label = nullptr;
  GtkWidget* back = nullptr;
};

struct NavState {
  vesk_spec::NodeId node;
  GtkWidget* outer = nullptr;  // the host's paned: sidebar │ rest
  GtkWidget* inner = nullptr;  // list │ content, when the host has a list column
  GtkWidget* sidebar_host = nullptr;
  GtkWidget* list_host = nullptr;
  GtkWidget* content_host = nullptr;
  std::optional<double> list_width;
  std::vector<GtkWidget*> pages;  // each holds a reference
  std::string title;
  // The title of each stacked level, the host's first; the last one shows in the header. Kept in
  // every presentation, so that a stack made later titles the pages pushed before it.
  std::vector<std::string> titles;
  std::optional<NavHeader> header;
  GtkWidget* notebook = nullptr;  // tabs, made only at creation with the tab presentation
  GtkWidget* sidebar_page = nullptr;
  GtkWidget* list_page = nullptr;
  std::size_t shown_index = 0;
  std::optional<vesk_spec::NodeId> tab_menu;  // the sidebar menu that tab choices report to
  bool list_shown = true;
  bool sidebar_collapsed = false;
  std::uint8_t presentation = 0;
  bool placing = false;  // the back end itself moves a divider
  // In a stack, the list column's page stands as a level of its own (above the sidebar, below
  // the detail) while this is set; its column stays hidden.
  bool content_level = false;
  // The thickness the sidebar and list columns take when the host is wide enough: the first
  // placement's, then what the user drags them to.
  double sidebar_wanted = 0;
  std::optional<double> list_wanted;
  double placed_width = 0;  // the width the layout last placed the host at
  int fitted_width = 0;     // the host width the columns were last fitted to
  // The window whose keys the host hears for going back, and the controller it added there.
  GWeakRef key_window;
  GtkEventController* back_keys = nullptr;
  NavState();
  ~NavState();
  NavState(const NavState&) = delete;
  NavState& operator=(const NavState&) = delete;
};

NavState* nav_state(GtkWidget* view);
// Divider positions in the host's coordinates: divider 0 (after the sidebar) and, with a list
// column, divider 1 (after the list).
double divider_position(GtkWidget* host, int index);

// A sidebar menu changed: the tab host it lies in labels its tabs with the menu's titles and
// reports tab choices to the menu's node.
void adopt_menu_for_tabs(GtkWidget* menu);
// A navigation host for the node; props of another type give the column presentation with no
// list column and an empty title.
GtkWidget* make_nav(vesk_spec::NodeId node, const vesk_spec::AnyRecord& props);
void update_nav(GtkWidget* host, const vesk_spec::props::NavPatch& patch);
// Insertion into and removal from a navigation host (false: `host` is none).
bool nav_insert(GtkWidget* host, GtkWidget* child);
void nav_remove(GtkWidget* host, GtkWidget* child);
// The placement of a host `width` wide by the layout: its columns fitted to that width.
void nav_placed(GtkWidget* host, double width);
bool nav_toggle_sidebar(GtkWidget* host);
// Whether choosing a row of the widget (a list) opens another level: it lies in the sidebar, or
// the list standing as a level of its own, of a host that shows one column at a time.
bool opens_level(GtkWidget* widget);
// The first navigation host in the window, or null.
GtkWidget* first_nav_host(GtkWindow* window);
// Drops a released host's state.
void release_nav(GtkWidget* host);

// The paned of the navigation host in `window` that has a list column (the first found).
GtkWidget* list_split_view(GtkWindow* window);

// ---- Entry points of the toolkit ----

std::optional<vesk_spec::View> realize(std::string_view kind, const vesk_spec::AnyRecord& props,
                                       vesk_spec::NodeId node);
// True when `kind` is one of these containers (the patch was handled or ignored).
bool update(GtkWidget* widget, std::string_view kind, const vesk_spec::AnyRecord& patch);
// True when `parent` is one of these containers and placed the child.
bool insert(GtkWidget* parent, GtkWidget* child);
// True when the child was taken out of its container here.
bool remove(GtkWidget* parent, GtkWidget* child);
// True when the frame was handled here: pages keep the place their container gives them, and
// navigation hosts and inspectors are framed at once and place their dividers.
bool set_frame(GtkWidget* widget, const vesk_geometry::Rect& frame);
void release(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk::panes
