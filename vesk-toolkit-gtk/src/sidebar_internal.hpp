// The sidebar ("vesk.nav_menu") on a GtkListView with the "navigation-sidebar" style class: its
// rows over the items and sections, cells with icon, progress ring, title, badge and accessory,
// quiet programmatic selection, row menus and moving items by drag and drop. Main thread only;
// the library's sources and its tests include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sidebar_rules.hpp"
#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/toolkit.hpp"

namespace vesk_toolkit_gtk::sidebar {

// The drag type of sidebar rows ("<bundle identifier>.vesk.nav-row").
std::string row_drag_type();

// The fill of an icon's image (`icon_fill` of the image scaled bilinearly into a square of
// `kFillSquare` pixels), scaling no more of the square than it takes to find the fill.
double image_fill(GdkPixbuf* image);

// Creates the sidebar of a node: a GtkScrolledWindow (the node's native handle) holding the
// GtkListView.
GtkWidget* realize(vesk_spec::NodeId node, const vesk_spec::props::NavMenuProps& props);
bool is_sidebar(GtkWidget* handle);
GtkWidget* list_view_of(GtkWidget* handle);
void apply_patch(GtkWidget* handle, const vesk_spec::props::NavMenuPatch& patch);
// The proposed size, else 220 wide and as tall as its column lets it be (`menu_size`).
vesk_geometry::Size measure(GtkWidget* handle, const vesk_spec::SizeProposal& proposal);
void forget(GtkWidget* handle);

// The titles and node of the first sidebar found from `view` down, depth first (the view itself
// first); none when there is no sidebar there.
std::optional<std::pair<std::vector<std::string>, vesk_spec::NodeId>> menu_titles(GtkWidget* view);
// The title of the item selected in the first sidebar found from `view` down, depth first; none
// when that sidebar has no item selected or there is none.
std::optional<std::string> selected_title(GtkWidget* view);
// Whether `focus` lies in a sidebar from `view` down.
bool holds(GtkWidget* view, GtkWidget* focus);
// Gives the keyboard focus to the chosen row of the first sidebar found from `view` down: the
// selected row, else the row selected last (going back up a stack clears the selection); false
// when there is no sidebar, no such row or the row is not built.
bool focus_chosen_row(GtkWidget* view);
// Called with the sidebar's handle after its items changed, its selection was set or it was
// inserted somewhere (the navigation containers label their tabs from it). One hook per thread;
// empty clears it.
void set_items_hook(std::function<void(GtkWidget*)> hook);
// Runs the hook for a handle that is a sidebar.
void items_changed(GtkWidget* handle);

// ---- What a sidebar shows, for tests ----

struct Probe {
  std::vector<MenuRow> rows;
  std::optional<std::size_t> selected_row;
  std::uint64_t reloads = 0;               // whole reloads
  std::vector<std::size_t> reloaded_rows;  // single rows refreshed, in order
};
std::optional<Probe> probe(GtkWidget* handle);

struct RingProbe {
  double extent = 0;  // the share of the circle the arc covers
  bool spinning = false;
  bool ticking = false;  // spun on the frame clock
  std::uint64_t draws = 0;
  std::optional<GdkRGBA> stroke;  // the colours of the last drawing
  std::optional<GdkRGBA> fill;
};
struct CellProbe {
  bool header = false;
  std::string title;
  std::optional<std::string> badge;
  double badge_points = 0;
  double title_points = 0;
  bool icon = false;
  int icon_side = 0;
  bool accessory = false;
  GtkWidget* ring_widget = nullptr;
  std::optional<RingProbe> ring;
};
// The cell widgets bound now, by row.
std::vector<std::pair<std::size_t, GtkWidget*>> bound_cells(GtkWidget* handle);
// Every cell the sidebar counts as bound, as it keeps them (none of them is looked into).
std::vector<GtkWidget*> bound_widgets(GtkWidget* handle);
// The list item a cell was made for.
GtkListItem* item_of_cell(GtkWidget* cell);
std::optional<CellProbe> cell_probe(GtkWidget* cell);
// Fits the cell to its title's font again (badge size, icon side), as a style change does.
void refit_cell(GtkWidget* cell);

// Drag and drop: what a drag of the row carries, the decision for a drop, and the drop itself
// (false when refused; a move sends its event).
std::optional<std::string> drag_payload(GtkWidget* handle, std::size_t row);
DropDecision decide(GtkWidget* handle, bool from_this_sidebar,
                    std::optional<std::string_view> payload, DropProposal proposal);
bool accept_drop(GtkWidget* handle, bool from_this_sidebar, std::optional<std::string_view> payload,
                 DropProposal proposal);
// Where a drop at y (list view coordinates) is proposed: onto a header row's middle, else into
// the gap nearest the pointer; past the last row the end.
DropProposal proposal_at(GtkWidget* handle, double y);

// The row's context menu (a new reference), none for a header, a row past the end or an item
// without menu entries.
std::optional<GMenu*> row_menu_model(GtkWidget* handle, std::size_t row);

}  // namespace vesk_toolkit_gtk::sidebar
