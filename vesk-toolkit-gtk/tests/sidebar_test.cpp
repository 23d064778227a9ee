// The sidebar in a shown window: rows from items and sections, quiet and reported selections,
// patches that reload one row or all, cells with badges, icons and progress rings, drops and row
// menus.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <X11/keysym.h>

#include "resource_roots.hpp"
#include "sidebar_internal.hpp"
#include "support.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::Event;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;
using sidebar::DropProposal;
using sidebar::MenuRow;

props::NavMenuRows three_items() {
  props::NavMenuRows rows;
  rows.titles = {"A", "B", "C"};
  rows.section_titles = {"Lists", std::nullopt, "Tags"};
  return rows;
}

class SidebarTest : public ShownWindowTest {
 protected:
  void TearDown() override {
    if (menu) toolkit.release(*menu);
    sidebar::set_items_hook({});
  }

  GtkWidget* show(props::NavMenuProps p, double height = 300) {
    content = open();
    menu = toolkit.realize("vesk.nav_menu", p, NodeId(9));
    toolkit.insert(*content, *menu, 0);
    toolkit.set_frame(*menu, {{0, 0}, {220, height}}, std::nullopt);
    GtkWidget* handle = widget(*menu);
    const std::size_t rows = sidebar::probe(handle)->rows.size();
    EXPECT_TRUE(pump_until([&] {
      const auto cells = sidebar::bound_cells(handle);
      return cells.size() == rows && (rows == 0 || gtk_widget_get_height(cells.front().second) > 0);
    }));
    pump();
    return handle;
  }

  void patch(props::NavMenuPatch menu_patch) {
    toolkit.update(*menu, "vesk.nav_menu", menu_patch, std::nullopt);
  }

  sidebar::Probe seen() { return *sidebar::probe(widget(*menu)); }

  GtkWidget* cell_of(std::size_t row) {
    for (const auto& [r, cell] : sidebar::bound_cells(widget(*menu))) {
      if (r == row) return cell;
    }
    return nullptr;
  }

  sidebar::CellProbe cell(std::size_t row) { return *sidebar::cell_probe(cell_of(row)); }

  GtkSelectionModel* selection() {
    return gtk_list_view_get_model(GTK_LIST_VIEW(sidebar::list_view_of(widget(*menu))));
  }

  std::vector<Event> menu_events() const {
    std::vector<Event> out;
    for (const auto& [node, event] : events) {
      if (node == NodeId(9)) out.push_back(event);
    }
    return out;
  }

  std::optional<View> content;
  std::optional<View> menu;
};

// A folder of item images that is removed afterwards: "half" has artwork over half its side,
// "full" over all of it.
class Images {
 public:
  Images() {
    write("half", 64, "<rect x=\"16\" y=\"16\" width=\"32\" height=\"32\" fill=\"#000\"/>");
    write("full", 16, "<rect width=\"16\" height=\"16\" fill=\"#000\"/>");
  }
  ~Images() {
    for (const auto& path : written_) std::filesystem::remove(path);
  }

 private:
  void write(const char* name, int side, const char* body) {
    written_.push_back(testing::kResourceRoots.svg() / (std::string(name) + ".svg"));
    std::ofstream svg(written_.back());
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\"" << side
        << "\">" << body << "</svg>";
  }
  std::vector<std::filesystem::path> written_;
};

// ---- Rows and selection ----

TEST_F(SidebarTest, SectionsBeginHeaderRowsAndOnlyItemRowsReportSelection) {
  props::NavMenuProps p;
  p.rows = three_items();
  GtkWidget* handle = show(p);
  EXPECT_TRUE(gtk_widget_has_css_class(sidebar::list_view_of(handle), "navigation-sidebar"));
  EXPECT_EQ(seen().rows,
            (std::vector<MenuRow>{
                {std::nullopt, "Lists"}, {0, ""}, {1, ""}, {std::nullopt, "Tags"}, {2, ""}}));
  EXPECT_TRUE(cell(0).header);
  EXPECT_EQ(cell(0).title, "Lists");
  EXPECT_EQ(cell(2).title, "B");
  EXPECT_FALSE(cell(2).header);

  // The user selects B (row 2): the event names the item, not the row.
  gtk_selection_model_select_item(selection(), 2, TRUE);
  // Headers are not selectable rows; a header selected anyway reports nothing.
  gtk_selection_model_select_item(selection(), 3, TRUE);
  gtk_selection_model_unselect_all(selection());
  EXPECT_EQ(menu_events(), (std::vector<Event>{Event(Event::Selected{1})}));

  // Selections made by patches are quiet.
  events.clear();
  patch(props::NavMenuPatch::Select{1});
  EXPECT_EQ(seen().selected_row, 2u);
  patch(props::NavMenuPatch::Select{std::nullopt});
  EXPECT_EQ(seen().selected_row, std::nullopt);
  patch(props::NavMenuPatch::Select{7});  // no such item
  EXPECT_EQ(seen().selected_row, std::nullopt);
  EXPECT_TRUE(menu_events().empty());

  // Measured without a proposal: 220 wide and as tall as a column lets it be.
  EXPECT_EQ(toolkit.measure(*menu, "vesk.nav_menu", {}),
            (vesk_geometry::Size{220, sidebar::kMenuFillHeight}));
  EXPECT_EQ(toolkit.measure(*menu, "vesk.nav_menu", {180, std::nullopt}),
            (vesk_geometry::Size{180, sidebar::kMenuFillHeight}));
  EXPECT_EQ(toolkit.measure(*menu, "vesk.nav_menu", {180, 90}), (vesk_geometry::Size{180, 90}));
}

TEST_F(SidebarTest, ARealizedSelectionShowsQuietlyAndWrongPropsGiveNoSidebar) {
  props::NavMenuProps p;
  p.rows = three_items();
  p.selected = 2;
  show(p);
  EXPECT_EQ(seen().selected_row, 4u);
  EXPECT_TRUE(menu_events().empty());
  const View other = toolkit.realize("vesk.nav_menu", props::ListProps{}, NodeId(10));
  EXPECT_FALSE(sidebar::is_sidebar(widget(other)));
}

// A sidebar moved to another parent has every row made anew by GTK 4.8, which takes each cell off
// its item before it tears the item down: every cell no longer shown stops counting as bound (the
// keys read the bound cells on every press), and the rows show again in cells of their own. A cell
// whose item loses it before it is unbound stops counting too.
// A sidebar with sections is an outline, and takes typing as one does: letters typed into the
// focused sidebar choose the next item whose title begins with them (or has a word that does),
// ignoring case and accents, as a click would (reported); an arrow key begins the typing afresh.
TEST_F(SidebarTest, LettersTypedIntoTheFocusedSidebarChooseTheMatchingItem) {
  props::NavMenuProps p;
  p.rows.titles = {"Inbox",
                   "Groceries",
                   "Birthday gifts",
                   "Projects",
                   "Errands",
                   "\xc3\x89"
                   "clair"};
  p.rows.section_titles = {"Views", "Lists", std::nullopt, std::nullopt, std::nullopt, "Tags"};
  GtkWidget* handle = show(p, 420);
  GtkWidget* view = sidebar::list_view_of(handle);
  ASSERT_TRUE(painted(view));
  GtkWidget* groceries = cell_of(3);
  ASSERT_NE(groceries, nullptr);
  const auto at = testing::root_point(groceries, gtk_widget_get_width(groceries) / 2.0,
                                      gtk_widget_get_height(groceries) / 2.0);
  ASSERT_TRUE(at);
  // A click the X server takes before the window is on its screen goes nowhere: click again
  // until the row is chosen.
  bool chosen = false;
  for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
    testing::click_at(at->first, at->second);
    chosen = pump_until([&] { return !menu_events().empty(); }, std::chrono::seconds(6));
  }
  ASSERT_TRUE(chosen) << "the click chose no row";
  EXPECT_EQ(menu_events().back(), Event(Event::Selected{1}));

  // The keys typed in one go (as a person types a word: within a second of each other), and the
  // items they choose, in order.
  const auto type = [&](std::initializer_list<unsigned> keysyms,
                        std::vector<std::uint64_t> chosen) {
    const std::size_t before = menu_events().size();
    for (const unsigned keysym : keysyms) {
      testing::key(keysym, true);
      testing::key(keysym, false);
    }
    std::vector<Event> expected;
    for (const std::uint64_t item : chosen) expected.emplace_back(Event::Selected{item});
    const auto typed = [&] {
      const std::vector<Event> all = menu_events();
      return std::vector<Event>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    EXPECT_TRUE(pump_until([&] { return typed().size() >= expected.size(); }))
        << "typing chose " << typed().size() << " items";
    EXPECT_EQ(typed(), expected);
  };
  type({XK_p, XK_r, XK_o}, {3});  // Projects
  type({XK_Up}, {2});             // Birthday gifts, by the arrow
  // Groceries (the only title that begins with g), then "gi": no title begins with it, but
  // "gifts" does.
  type({XK_g, XK_i}, {1, 2});
  type({XK_Down}, {3});
  type({XK_e, XK_c}, {4, 5});  // Errands, then "ec": Éclair, its accent left aside
  EXPECT_EQ(seen().selected_row, 8u);
}

TEST_F(SidebarTest, EveryCellGtkTearsDownStopsCountingAsBound) {
  props::NavMenuProps p;
  p.rows = three_items();
  GtkWidget* handle = show(p);
  const std::size_t rows = seen().rows.size();
  std::vector<GtkWidget*> before = sidebar::bound_widgets(handle);
  ASSERT_EQ(before.size(), rows);
  // Kept alive here, so that what the sidebar still holds can be looked at.
  for (GtkWidget* cell : before) g_object_ref(cell);
  GtkWidget* other = testing::move_into_new_box(handle, widget(*content));
  GtkWidget* list = sidebar::list_view_of(handle);
  const auto shown_anew = [&] {
    const std::vector<GtkWidget*> bound = sidebar::bound_widgets(handle);
    if (bound.size() != rows) return false;
    for (GtkWidget* cell : bound) {
      if (std::find(before.begin(), before.end(), cell) != before.end() ||
          !gtk_widget_is_ancestor(cell, list)) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(pump_until(shown_anew)) << sidebar::bound_widgets(handle).size() << " cells bound";
  for (GtkWidget* cell : before) g_object_unref(cell);

  // GTK's order when it tears an item down: the cell comes off the item, then the item is unbound.
  GtkWidget* cell = sidebar::bound_widgets(handle).front();
  GtkListItem* item = sidebar::item_of_cell(cell);
  ASSERT_NE(item, nullptr);
  g_object_ref(cell);
  gtk_list_item_set_child(item, nullptr);
  g_signal_emit_by_name(gtk_list_view_get_factory(GTK_LIST_VIEW(list)), "unbind", item);
  const std::vector<GtkWidget*> after = sidebar::bound_widgets(handle);
  EXPECT_EQ(std::find(after.begin(), after.end(), cell), after.end())
      << "a cell off its item still counts as bound";
  gtk_list_item_set_child(item, cell);
  g_signal_emit_by_name(gtk_list_view_get_factory(GTK_LIST_VIEW(list)), "bind", item);
  g_object_unref(cell);

  testing::move_back_from_box(handle, other, widget(*content));
}

TEST_F(SidebarTest, ItemsPatchesReloadNamedRowsOnlyOrEverythingWithTheNewSelection) {
  props::NavMenuProps p;
  p.rows = three_items();
  show(p);
  patch(props::NavMenuPatch::Select{0});
  std::vector<GtkWidget*> hooked;
  sidebar::set_items_hook([&](GtkWidget* handle) { hooked.push_back(handle); });

  props::NavMenuRows renamed = three_items();
  renamed.titles.edit()[1] = "Bee";
  renamed.badges = {std::nullopt, "4"};
  patch(props::NavMenuPatch::Columns{std::nullopt, renamed, std::vector<std::uint64_t>{1}});
  EXPECT_EQ(seen().reloaded_rows, (std::vector<std::size_t>{2}));
  EXPECT_EQ(seen().reloads, 0u);
  EXPECT_EQ(seen().selected_row, 1u);  // kept
  EXPECT_EQ(cell(2).title, "Bee");
  EXPECT_EQ(cell(2).badge, "4");
  EXPECT_EQ(cell(1).title, "A");

  // Without changed rows everything reloads and the patch's selection is shown, quietly.
  props::NavMenuRows two;
  two.titles = {"X", "Y"};
  patch(props::NavMenuPatch::Columns{1, two, std::nullopt});
  EXPECT_EQ(seen().reloads, 1u);
  EXPECT_EQ(seen().rows.size(), 2u);
  EXPECT_EQ(seen().selected_row, 1u);
  ASSERT_TRUE(pump_until([&] { return sidebar::bound_cells(widget(*menu)).size() == 2; }));
  EXPECT_EQ(cell(0).title, "X");  // bound cells show the new items
  EXPECT_FALSE(cell(0).header);
  // Rows keeps the selected item.
  patch(props::NavMenuPatch::Rows{three_items()});
  EXPECT_EQ(seen().reloads, 2u);
  EXPECT_EQ(seen().selected_row, 2u);
  ASSERT_TRUE(pump_until([&] { return sidebar::bound_cells(widget(*menu)).size() == 5; }));
  EXPECT_TRUE(cell(0).header);
  EXPECT_EQ(cell(2).title, "B");
  EXPECT_TRUE(menu_events().empty());
  EXPECT_EQ(hooked, (std::vector<GtkWidget*>(3, widget(*menu))));

  // The navigation containers find the titles below any view holding the sidebar.
  const auto titles = sidebar::menu_titles(widget(*content));
  ASSERT_TRUE(titles.has_value());
  EXPECT_EQ(titles->first, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(titles->second, NodeId(9));
}

// ---- Cells ----

TEST_F(SidebarTest, TheBadgeIsTwoPointsBelowTheTitleAndAtLeastNine) {
  props::NavMenuProps p;
  p.rows.titles = {"Inbox"};
  p.rows.badges = {"12"};
  show(p);
  GtkWidget* title = nullptr;
  for (GtkWidget* child = gtk_widget_get_first_child(cell_of(0)); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child) && title == nullptr) title = child;  // the first: a heading follows
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(cell(0).badge, "12");
  for (const auto& [css_points, badge] : {std::pair{13, 11.0}, std::pair{10, 9.0}}) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string text = "label { font-size: " + std::to_string(css_points) + "px; }";
    gtk_css_provider_load_from_data(css, text.c_str(), -1);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(title), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_USER);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The style applies on the next frame.
    EXPECT_TRUE(pump_until([&] {
      sidebar::refit_cell(cell_of(0));
      return cell(0).title_points == css_points;
    }));
    EXPECT_DOUBLE_EQ(cell(0).title_points, css_points);
    EXPECT_DOUBLE_EQ(cell(0).badge_points, badge) << css_points;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_remove_provider(gtk_widget_get_style_context(title), GTK_STYLE_PROVIDER(css));
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(css);
  }
}

TEST_F(SidebarTest, IconsAreSizedByTheirFillAndRingsFollowProgressPatches) {
  Images images;
  props::NavMenuProps p;
  p.rows.titles = {"Half", "Full", "Plain"};
  p.rows.icons = {"half", "full", std::nullopt};
  show(p);
  ASSERT_TRUE(cell(0).icon);
  // The half-filled artwork gets twice the title font's height (its image is larger); the full
  // one keeps its own smaller size.
  EXPECT_LT(cell(0).icon_side, 64);
  EXPECT_GT(cell(0).icon_side, cell(1).icon_side);
  EXPECT_EQ(cell(1).icon_side, 16);
  EXPECT_FALSE(cell(2).icon);

  using Ring = props::NavMenuPatch::RowProgress;
  patch(props::NavMenuPatch::Progress{{Ring{0, std::nullopt}, Ring{1, 1.4}, Ring{2, 0.5}}});
  ASSERT_TRUE(cell(0).ring.has_value());
  EXPECT_TRUE(cell(0).ring->spinning);
  EXPECT_TRUE(cell(0).ring->ticking);
  EXPECT_DOUBLE_EQ(cell(0).ring->extent, 0.25);
  ASSERT_TRUE(cell(1).ring.has_value());
  EXPECT_DOUBLE_EQ(cell(1).ring->extent, 1.0);  // a fraction past 1 draws the full ring
  EXPECT_FALSE(cell(2).ring.has_value());       // no icon, no ring

  // Spinning again keeps the ring; a fraction stops the spin; no entry removes the ring.
  GtkWidget* spinning = cell(0).ring_widget;
  patch(props::NavMenuPatch::Progress{{Ring{0, std::nullopt}, Ring{1, -0.2}}});
  EXPECT_EQ(cell(0).ring_widget, spinning);
  EXPECT_DOUBLE_EQ(cell(1).ring->extent, 0.0);
  patch(props::NavMenuPatch::Progress{{Ring{0, 0.5}}});
  EXPECT_FALSE(cell(0).ring->ticking);
  EXPECT_DOUBLE_EQ(cell(0).ring->extent, 0.5);
  EXPECT_EQ(cell(1).ring_widget, nullptr);

  // The theme's variant recolours a ring that stays.
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  ASSERT_TRUE(pump_until([&] { return cell(0).ring->draws > 0; }));
  const auto light = cell(0).ring->stroke;
  const std::uint64_t draws = cell(0).ring->draws;
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(pump_until([&] { return cell(0).ring->draws > draws; }));
  const auto dark = cell(0).ring->stroke;
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  ASSERT_TRUE(light.has_value() && dark.has_value());
  EXPECT_NE(light->red, dark->red);
  EXPECT_EQ(cell(0).ring_widget, spinning);

  // New items clear every ring until progress names them again.
  patch(props::NavMenuPatch::Columns{std::nullopt, p.rows, std::nullopt});
  ASSERT_TRUE(pump_until([&] { return cell_of(0) != nullptr; }));
  EXPECT_FALSE(cell(0).ring.has_value());
}

// A section that goes leaves its heading's cell to an item row: that row's icon takes an item
// title's font, as every other item row's does, from the moment it is bound (not from the next
// time the cell is filled).
TEST_F(SidebarTest, AHeadingCellReboundAsAnItemRowSizesItsIconAsItemRowsDo) {
  Images images;
  props::NavMenuProps p;
  p.rows.titles = {"A", "B", "C", "D"};
  p.rows.icons = {"half", "half", "half", "half"};
  p.rows.section_titles = {"Lists", std::nullopt, "Tags", std::nullopt};
  show(p);
  ASSERT_TRUE(cell(0).header);
  ASSERT_TRUE(cell(3).header);
  const int item_side = cell(1).icon_side;
  ASSERT_GT(item_side, 0);
  std::vector<GtkWidget*> heading_cells{cell_of(0), cell_of(3)};

  // Both sections go: every row is an item, some in cells that were headings.
  props::NavMenuRows flat = p.rows;
  flat.section_titles = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  patch(props::NavMenuPatch::Columns{std::nullopt, flat, std::nullopt});
  ASSERT_TRUE(pump_until([&] {
    const auto cells = sidebar::bound_cells(widget(*menu));
    return cells.size() == 4 && !cell(0).header && !cell(3).header;
  }));
  bool rebound = false;
  for (std::size_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(cell(row).icon);
    EXPECT_EQ(cell(row).icon_side, item_side);
    rebound = rebound || std::ranges::find(heading_cells, cell_of(row)) != heading_cells.end();
  }
  EXPECT_TRUE(rebound) << "no heading's cell was bound to an item row";
}

// ---- Drops and menus ----

TEST_F(SidebarTest, DropsSendMovesOfItemsAndForeignDragsAreRefused) {
  props::NavMenuProps p;
  p.rows.titles = {"A", "B", "C"};
  p.rows.movable = {true, false, true};
  GtkWidget* handle = show(p);
  EXPECT_EQ(sidebar::drag_payload(handle, 0), "0");
  EXPECT_EQ(sidebar::drag_payload(handle, 1), std::nullopt);  // not movable
  EXPECT_EQ(sidebar::drag_payload(handle, 5), std::nullopt);

  p.rows.movable = {true, true, true};
  patch(props::NavMenuPatch::Columns{std::nullopt, p.rows, std::nullopt});
  EXPECT_TRUE(sidebar::accept_drop(handle, true, "0", DropProposal{false, 3}));
  EXPECT_TRUE(sidebar::accept_drop(handle, true, "0", DropProposal{false, 1}));  // no change
  EXPECT_FALSE(sidebar::accept_drop(handle, false, "0", DropProposal{false, 3}));
  EXPECT_FALSE(sidebar::accept_drop(handle, true, "x", DropProposal{false, 3}));
  EXPECT_EQ(menu_events(), (std::vector<Event>{Event(Event::RowMoved{0, 2})}));

  // The proposal under the pointer: the gap nearest to it, the end past the last row.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_height(cell_of(2)) > 0; }));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(cell_of(1)),
                                        sidebar::list_view_of(handle), &bounds));
  const double top = bounds.origin.y, height = bounds.size.height;
  EXPECT_EQ(sidebar::proposal_at(handle, top + 1), (DropProposal{false, 1}));
  EXPECT_EQ(sidebar::proposal_at(handle, top + height - 1), (DropProposal{false, 2}));
  EXPECT_EQ(sidebar::proposal_at(handle, 290), (DropProposal{false, -1}));
}

TEST_F(SidebarTest, RegroupDropsNameTheItemTheSectionAndTheItemBefore) {
  props::NavMenuProps p;
  p.rows.titles = {"A", "B", "C"};
  p.rows.section_titles = {"One", std::nullopt, "Two"};
  p.rows.movable = {true, true, true};
  p.regroup = true;
  GtkWidget* handle = show(p);
  // A (row 1) onto the second header (row 3) lands at the top of that section, before C.
  EXPECT_TRUE(sidebar::accept_drop(handle, true, "1", DropProposal{true, 3}));
  EXPECT_TRUE(sidebar::accept_drop(handle, true, "1", DropProposal{false, 5}));
  EXPECT_FALSE(sidebar::accept_drop(handle, true, "1", DropProposal{false, 0}));
  EXPECT_EQ(menu_events(), (std::vector<Event>{Event(Event::RowDropped{2, 0, 2}),
                                               Event(Event::RowDropped{std::nullopt, 0, 2})}));
  // A header row in the middle of the pointer's row is proposed as the row itself.
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(cell_of(3)),
                                        sidebar::list_view_of(handle), &bounds));
  EXPECT_EQ(sidebar::proposal_at(handle, bounds.origin.y + bounds.size.height / 2),
            (DropProposal{true, 3}));
}

TEST_F(SidebarTest, OnlyItemRowsWithEntriesHaveMenus) {
  props::NavMenuProps p;
  p.rows = three_items();
  vesk_spec::MenuItem::Item rename;
  rename.title = "Rename";
  rename.action = 4;
  p.rows.menus = {{}, {vesk_spec::MenuItem(rename)}};
  GtkWidget* handle = show(p);
  EXPECT_EQ(sidebar::row_menu_model(handle, 0), std::nullopt);  // header
  EXPECT_EQ(sidebar::row_menu_model(handle, 1), std::nullopt);  // empty list
  EXPECT_EQ(sidebar::row_menu_model(handle, 4), std::nullopt);  // no entry
  EXPECT_EQ(sidebar::row_menu_model(handle, 9), std::nullopt);
  const auto model = sidebar::row_menu_model(handle, 2);
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(*model)), 1);
  g_object_unref(*model);
}

// An icon's fill, found from bands of its scaled square, is the fill of the whole square.
TEST(SidebarIconFill, IsTheFillOfTheWholeScaledSquare) {
  struct Dot {
    int x, y, width, height;
    guint8 alpha;
  };
  struct Case {
    const char* name;
    int width, height;
    std::vector<Dot> dots;
    bool alpha = true;
  };
  std::vector<Case> cases = {
      {"nothing opaque", 24, 24, {}},
      {"all opaque", 24, 24, {{0, 0, 24, 24, 255}}},
      {"top left pixel", 24, 24, {{0, 0, 1, 1, 255}}},
      {"bottom right pixel", 24, 24, {{23, 23, 1, 1, 255}}},
      {"top right and bottom left", 24, 24, {{23, 0, 1, 1, 255}, {0, 23, 1, 1, 255}}},
      {"faint pixel", 24, 24, {{12, 12, 1, 1, 30}}},
      {"barely seen pixel", 24, 24, {{5, 17, 1, 1, 60}}},
      {"margin of two", 24, 24, {{2, 2, 20, 20, 255}}},
      {"off centre", 24, 24, {{3, 9, 4, 13, 200}, {15, 1, 2, 2, 255}}},
      {"thin line in a band's last row", 24, 24, {{4, 2, 15, 1, 255}}},
      {"tall and narrow", 7, 13, {{3, 4, 1, 2, 255}}},
      {"scaled down", 100, 60, {{10, 7, 70, 1, 255}, {50, 40, 3, 3, 255}}},
      {"one pixel", 1, 1, {{0, 0, 1, 1, 255}}},
      {"no alpha", 24, 24, {}, false},
  };
  // Bars that end at every row and column, from each side, so that each edge of the box falls
  // once on every row and column of the square's bands.
  for (int at = 0; at < 24; ++at) {
    cases.push_back({"bar down to a row", 24, 24, {{11, 0, 1, at + 1, 255}}});
    cases.push_back({"bar up to a row", 24, 24, {{11, at, 1, 24 - at, 255}}});
    cases.push_back({"bar right to a column", 24, 24, {{0, 11, at + 1, 1, 255}}});
    cases.push_back({"bar left to a column", 24, 24, {{at, 11, 24 - at, 1, 255}}});
  }
  for (const Case& c : cases) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, c.width, c.height);
    ASSERT_NE(image, nullptr);
    gdk_pixbuf_fill(image, 0x33669900);
    guchar* pixels = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    for (const Dot& dot : c.dots) {
      for (int y = dot.y; y < dot.y + dot.height; ++y) {
        for (int x = dot.x; x < dot.x + dot.width; ++x) pixels[y * stride + 4 * x + 3] = dot.alpha;
      }
    }
    // The whole square, as the fill was first found.
    GdkPixbuf* square = gdk_pixbuf_scale_simple(image, sidebar::kFillSquare,
                                                sidebar::kFillSquare, GDK_INTERP_BILINEAR);
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(square, FALSE, 0, 0, 0);
    const double whole = sidebar::icon_fill(
        gdk_pixbuf_read_pixels(rgba), gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba),
        gdk_pixbuf_get_rowstride(rgba),
        {static_cast<double>(c.width), static_cast<double>(c.height)});
    EXPECT_EQ(sidebar::image_fill(image), whole) << c.name << " " << &c - cases.data();
    g_object_unref(rgba);
    g_object_unref(square);
    g_object_unref(image);
  }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
