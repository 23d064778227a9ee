// Navigation hosts in a shown window: stacked pages under the header, presentation changes, tabs
// and the choices they report, the first placement of the dividers, the sidebar toggle, the back
// button and the sizes pages report.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "backend.hpp"
#include "navigation_rules.hpp"
#include "panes_internal.hpp"
#include "sidebar_internal.hpp"
#include "support.hpp"
#include "vesk_core/layout.hpp"
#include "vesk_core/layout/stack.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/props.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/keysym.h>

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;
using props::NavPatch;
using props::NavPresentation;
using props::Pane;

constexpr NodeId kHost{70};
constexpr NodeId kMenu{90};

props::NavProps nav_props(NavPresentation presentation, std::string title = "Root") {
  props::NavProps p;
  p.title = std::move(title);
  p.presentation = presentation;
  return p;
}

class NavigationTest : public ShownWindowTest {
 protected:
  View host(const props::NavProps& p, Rect frame = {{0, 0}, {400, 300}}) {
    content = open();
    View view = toolkit.realize("vesk.nav", p, kHost);
    toolkit.insert(content, view, 0);
    toolkit.set_frame(view, frame, std::nullopt);
    return view;
  }

  View page(std::uint64_t node, Pane pane = Pane::Content) {
    props::NavPageProps p;
    p.pane = pane;
    return toolkit.realize("vesk.nav_page", p, NodeId(node));
  }

  void patch(const View& view, NavPatch nav) {
    toolkit.update(view, "vesk.nav", nav, std::nullopt);
    pump();
  }

  static panes::NavState& state(const View& view) { return *panes::nav_state(widget(view)); }
  // A split host 460 by 300 with a list column 200 wide and a page in each of its three panes:
  // the host and its detail page.
  std::pair<View, View> split_with_three_pages() {
    props::NavProps p = nav_props(NavPresentation::Split);
    p.list_width = 200.0;
    View view = host(p, {{0, 0}, {460, 300}});
    toolkit.insert(view, page(71, Pane::Sidebar), 0);
    toolkit.insert(view, page(72, Pane::List), 1);
    View detail = page(73);
    toolkit.insert(view, detail, 2);
    return {std::move(view), std::move(detail)};
  }

  std::optional<Size> last_size(NodeId node) const {
    std::optional<Size> size;
    for (const auto& [to, event] : events) {
      if (const auto* resized = std::get_if<ev::Resized>(&event); resized && to == node) {
        size = resized->size;
      }
    }
    return size;
  }

  // Pumps until the page's last report has the height.
  bool reports(NodeId node, Size size) {
    return pump_until([&] { return last_size(node) == size; }, std::chrono::seconds(30));
  }

  template <typename T>
  std::vector<std::pair<NodeId, T>> sent() const {
    std::vector<std::pair<NodeId, T>> out;
    for (const auto& [to, event] : events) {
      if (const auto* e = std::get_if<T>(&event)) out.emplace_back(to, *e);
    }
    return out;
  }

  static std::string label_text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

  View content;
};

TEST_F(NavigationTest, AStackShowsTheHeaderOnlyOverTwoOrMorePages) {
  const View view = host(nav_props(NavPresentation::Stack));
  panes::NavState& s = state(view);
  ASSERT_TRUE(s.header.has_value());
  EXPECT_FALSE(gtk_widget_get_visible(s.sidebar_host));
  const View root = page(71);
  toolkit.insert(view, root, 0);
  ASSERT_TRUE(reports(NodeId(71), {400, 300}));
  EXPECT_FALSE(gtk_widget_get_visible(s.header->bar));

  const View pushed = page(72);
  toolkit.insert(view, pushed, 1);
  patch(view, NavPatch::Push{"Detail"});
  EXPECT_TRUE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(label_text(s.header->title_label), "Detail");
  EXPECT_FALSE(gtk_widget_get_visible(widget(root)));
  EXPECT_TRUE(gtk_widget_get_visible(widget(pushed)));
  EXPECT_EQ(s.shown_index, 1u);
  ASSERT_TRUE(reports(NodeId(72), {400, 266}));
  EXPECT_EQ(gtk_widget_get_height(s.header->bar), 34);
  EXPECT_EQ(panes::slot_of(widget(root)).top, 34);

  patch(view, NavPatch::SetTitle{"Renamed"});
  EXPECT_EQ(label_text(s.header->title_label), "Renamed");
  EXPECT_EQ(s.titles, (std::vector<std::string>{"Root", "Renamed"}));

  patch(view, NavPatch::Pop{});
  EXPECT_FALSE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(label_text(s.header->title_label), "Root");
  EXPECT_TRUE(gtk_widget_get_visible(widget(root)));
  EXPECT_FALSE(gtk_widget_get_visible(widget(pushed)));
  EXPECT_EQ(s.shown_index, 0u);
  ASSERT_TRUE(reports(NodeId(71), {400, 300}));

  // Popping again never drops the root title.
  toolkit.remove(view, pushed);
  patch(view, NavPatch::Pop{});
  EXPECT_EQ(s.titles, std::vector<std::string>{"Root"});
  EXPECT_EQ(label_text(s.header->title_label), "Root");
  EXPECT_EQ(s.pages.size(), 1u);
}

TEST_F(NavigationTest, TheBackButtonAsksTheHostToGoBackAndNeverNeedsItsImage) {
  const View view = host(nav_props(NavPresentation::Stack));
  GtkWidget* back = state(view).header->back;
  g_signal_emit_by_name(back, "clicked");
  const auto backs = sent<ev::BackRequested>();
  ASSERT_EQ(backs.size(), 1u);
  EXPECT_EQ(backs[0].first, kHost);
  EXPECT_FALSE(backs[0].second.flag);

  GdkDisplay* display = gdk_display_get_default();
  const bool has_image =
      gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), "go-previous-symbolic");
  EXPECT_EQ(GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(back))), has_image);

  // A theme without the image gives a button with an arrow character that still works.
  GtkWidget* plain = g_object_ref_sink(panes::make_back_button("vesk-no-such-image-symbolic"));
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(plain)), "‹");
  g_object_unref(plain);
}

TEST_F(NavigationTest, ChangingToAStackPutsTheSidebarPageFirstAndBackAgain) {
  const View view = host(nav_props(NavPresentation::Split));
  panes::NavState& s = state(view);
  EXPECT_TRUE(gtk_widget_get_visible(s.sidebar_host));
  const View sidebar = page(71, Pane::Sidebar);
  const View first = page(72);
  const View second = page(73);
  toolkit.insert(view, sidebar, 0);
  toolkit.insert(view, first, 1);
  toolkit.insert(view, second, 2);
  EXPECT_EQ(gtk_widget_get_parent(widget(sidebar)), s.sidebar_host);
  patch(view, NavPatch::SelectTab{1});
  EXPECT_FALSE(gtk_widget_get_visible(widget(first)));

  patch(view, NavPatch::Present{NavPresentation::Stack});
  EXPECT_FALSE(gtk_widget_get_visible(s.sidebar_host));
  ASSERT_EQ(s.pages.size(), 3u);
  EXPECT_EQ(s.pages[0], widget(sidebar));
  EXPECT_EQ(gtk_widget_get_parent(widget(sidebar)), s.content_host);
  // The page that was shown stays shown, under the header of a three-page stack.
  EXPECT_EQ(s.shown_index, 2u);
  EXPECT_TRUE(gtk_widget_get_visible(widget(second)));
  EXPECT_FALSE(gtk_widget_get_visible(widget(sidebar)));
  ASSERT_TRUE(s.header.has_value());
  EXPECT_TRUE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(label_text(s.header->title_label), "Root");
  EXPECT_FALSE(toolkit.toggle_sidebar(view));

  patch(view, NavPatch::Present{NavPresentation::Split});
  EXPECT_TRUE(gtk_widget_get_visible(s.sidebar_host));
  EXPECT_EQ(gtk_widget_get_parent(widget(sidebar)), s.sidebar_host);
  EXPECT_TRUE(gtk_widget_get_visible(widget(sidebar)));
  EXPECT_EQ(s.pages, (std::vector<GtkWidget*>{widget(first), widget(second)}));
  EXPECT_EQ(s.shown_index, 1u);
  EXPECT_FALSE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(panes::slot_of(widget(second)).top, 0);
  // Columns toggle their sidebar.
  EXPECT_TRUE(toolkit.toggle_sidebar(view));
  EXPECT_FALSE(gtk_widget_get_visible(s.sidebar_host));
  EXPECT_TRUE(toolkit.toggle_sidebar(view));
  EXPECT_TRUE(gtk_widget_get_visible(s.sidebar_host));
}

// A stack hides the sidebar column and the list column, whose dividers GTK leaves where they last
// stood: a press there reaches the page that now fills the host, at every point across it.
TEST_F(NavigationTest, AHiddenColumnsDividerLeavesItsPressesToThePageOverIt) {
  const auto [view, detail] = split_with_three_pages();
  panes::NavState& s = state(view);
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_width(s.content_host) > 0 && panes::divider_position(widget(view), 1) > 0;
  }));
  // Where the two dividers stand side by side.
  const double dividers[] = {panes::divider_position(widget(view), 0),
                             panes::divider_position(widget(view), 1)};
  ASSERT_GT(dividers[0], 100);
  ASSERT_GT(dividers[1], dividers[0] + 100);
  ASSERT_LT(dividers[1], 440);

  patch(view, NavPatch::Present{NavPresentation::Stack});
  props::ButtonProps button_props;
  button_props.title = "Across";
  const View button = toolkit.realize("vesk.button", button_props, NodeId(80));
  toolkit.insert(detail, button, 0);
  toolkit.set_frame(button, {{0, 0}, {460, 200}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(widget(button)) && gtk_widget_get_width(widget(button)) > 400;
  }));
  pump();
  const auto presses = [&] {
    std::size_t n = 0;
    for (const auto& [to, event] : sent<ev::Activated>()) n += to == NodeId(80) ? 1 : 0;
    return n;
  };
  std::size_t expected = 0;
  for (const double divider : dividers) {
    for (const double x : {divider - 5, divider, divider + 5}) {
      SCOPED_TRACE(x);
      const auto at = testing::root_point(widget(button), x, 100);
      ASSERT_TRUE(at.has_value());
      testing::click_at(at->first, at->second);
      ++expected;
      EXPECT_TRUE(pump_until([&] { return presses() == expected; }));
      expected = presses();
    }
  }
}

// Only the divider's own gestures stop while a column hides: a gesture added to the paned later
// (for its node) keeps its phase and still hears a press on the page that fills the host.
TEST_F(NavigationTest, AGestureAddedToThePanedLaterKeepsWorkingWhenAColumnHides) {
  const auto [view, detail] = split_with_three_pages();
  panes::NavState& s = state(view);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(s.content_host) > 0; }));
  GtkGesture* added = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(added), GTK_PHASE_BUBBLE);
  int pressed = 0;
  g_signal_connect(added, "pressed",
                   G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer count) {
                     ++*static_cast<int*>(count);
                   }),
                   &pressed);
  gtk_widget_add_controller(s.outer, GTK_EVENT_CONTROLLER(added));

  patch(view, NavPatch::Present{NavPresentation::Stack});
  EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(added)),
            GTK_PHASE_BUBBLE);
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(widget(detail)) && gtk_widget_get_width(widget(detail)) > 400;
  }));
  const auto at = testing::root_point(widget(detail), 230, 150);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second);
  EXPECT_TRUE(pump_until([&] { return pressed == 1; })) << "the added gesture heard no press";
}

TEST_F(NavigationTest, TabsAreInsetUnlessTheyAreDocumentTabs) {
  props::NavProps p = nav_props(NavPresentation::Tabs);
  const View plain = host(p, {{0, 0}, {500, 300}});
  panes::NavState& s = state(plain);
  ASSERT_NE(s.notebook, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(s.sidebar_host));
  EXPECT_TRUE(gtk_notebook_get_show_tabs(GTK_NOTEBOOK(s.notebook)));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(s.notebook) > 0; }));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(s.notebook, s.content_host, &bounds));
  EXPECT_EQ(bounds.origin.x, 12);
  EXPECT_EQ(bounds.origin.y, 8);
  EXPECT_EQ(bounds.size.width, 476);
  EXPECT_EQ(bounds.size.height, 280);
  EXPECT_FALSE(toolkit.toggle_sidebar(plain));

  p.document_tabs = props::DocumentTabsConfig{};
  const View documents = toolkit.realize("vesk.nav", p, NodeId(80));
  GtkWidget* notebook = state(documents).notebook;
  EXPECT_FALSE(gtk_notebook_get_show_tabs(GTK_NOTEBOOK(notebook)));
  EXPECT_FALSE(gtk_notebook_get_show_border(GTK_NOTEBOOK(notebook)));
  EXPECT_EQ(panes::slot_frame(panes::slot_of(notebook), {500, 300}), (Rect{{0, 0}, {500, 300}}));
  toolkit.release(documents);
}

TEST_F(NavigationTest, TabsTakeTheMenuTitlesAndReportOnlyTheUsersChoices) {
  const View view = host(nav_props(NavPresentation::Tabs));
  panes::NavState& s = state(view);
  GtkNotebook* notebook = GTK_NOTEBOOK(s.notebook);
  const View sidebar = page(71, Pane::Sidebar);
  toolkit.insert(view, sidebar, 0);
  const View a = page(72), b = page(73), c = page(74);
  for (const View* each : {&a, &b, &c}) toolkit.insert(view, *each, 1);
  ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 3);
  EXPECT_FALSE(s.tab_menu.has_value());

  // The menu arrives in the sidebar page: the tabs take its titles and report to it.
  props::NavMenuProps menu_props;
  menu_props.rows.titles = {"Inbox", "Today", "Later"};
  const View menu = toolkit.realize("vesk.nav_menu", menu_props, kMenu);
  toolkit.insert(sidebar, menu, 0);
  EXPECT_EQ(s.tab_menu, kMenu);
  EXPECT_STREQ(gtk_notebook_get_tab_label_text(notebook, widget(b)), "Today");
  // Renamed items relabel the tabs.
  menu_props.rows.titles = {"Inbox", "Soon", "Later"};
  toolkit.update(menu, "vesk.nav_menu",
                 props::NavMenuPatch(props::NavMenuPatch::Rows{menu_props.rows}), std::nullopt);
  EXPECT_STREQ(gtk_notebook_get_tab_label_text(notebook, widget(b)), "Soon");
  events.clear();

  patch(view, NavPatch::SelectTab{2});
  EXPECT_EQ(gtk_notebook_get_current_page(notebook), 2);
  EXPECT_EQ(s.shown_index, 2u);
  patch(view, NavPatch::SelectTab{7});
  EXPECT_EQ(gtk_notebook_get_current_page(notebook), 2);
  EXPECT_TRUE(sent<ev::Selected>().empty());

  // The user's choice goes to the menu's node.
  gtk_notebook_set_current_page(notebook, 1);
  pump();
  const auto chosen = sent<ev::Selected>();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].first, kMenu);
  EXPECT_EQ(chosen[0].second.row, 1u);

  // Reordering keeps the listed tabs in the new order and skips indices past the pages.
  patch(view, NavPatch::Reorder{{2, 0, 9}});
  ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
  EXPECT_EQ(gtk_notebook_get_nth_page(notebook, 0), widget(c));
  EXPECT_EQ(gtk_notebook_get_nth_page(notebook, 1), widget(a));
  EXPECT_EQ(s.pages, (std::vector<GtkWidget*>{widget(c), widget(a)}));
  // Removing a tab page takes it out of the notebook; nothing is reported.
  toolkit.remove(view, c);
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook), 1);
  EXPECT_EQ(gtk_widget_get_parent(widget(c)), nullptr);
  EXPECT_EQ(sent<ev::Selected>().size(), 1u);
}

TEST_F(NavigationTest, TheFirstPlacementOfColumnsPutsTheDividersAtTheirWidths) {
  props::NavProps p = nav_props(NavPresentation::Split);
  p.list_width = 300;
  const View view = host(p, {{0, 0}, {900, 400}});
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == 900; }));
  pump();
  EXPECT_EQ(panes::divider_position(widget(view), 0), 240);
  EXPECT_EQ(panes::divider_position(widget(view), 1), 540);
  // The window's toolbar finds the host that has a list column.
  EXPECT_EQ(panes::list_split_view(GTK_WINDOW(gtk_widget_get_root(widget(view)))), widget(view));
  // The user's thickness stays through later placements, within the sidebar's limits.
  pump();
  panes::NavState& s = state(view);
  gtk_paned_set_position(GTK_PANED(s.outer), 500);
  EXPECT_EQ(gtk_paned_get_position(GTK_PANED(s.outer)), 400);
  gtk_paned_set_position(GTK_PANED(s.outer), 200);
  toolkit.set_frame(view, {{0, 0}, {1000, 400}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == 1000; }));
  EXPECT_EQ(panes::divider_position(widget(view), 0), 200);

  // A list column hidden at first is placed when it is first shown.
  p.list_shown = false;
  const View later = toolkit.realize("vesk.nav", p, NodeId(80));
  panes::NavState& t = state(later);
  toolkit.insert(content, later, 1);
  toolkit.set_frame(later, {{0, 0}, {900, 400}}, std::nullopt);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(later)) == 900; }));
  EXPECT_FALSE(gtk_widget_get_visible(t.list_host));
  EXPECT_EQ(panes::divider_position(widget(later), 0), 240);
  const View list = page(81, Pane::List);
  toolkit.insert(later, list, 0);
  EXPECT_EQ(gtk_widget_get_parent(widget(list)), t.list_host);
  patch(later, NavPatch::ListColumn{true});
  EXPECT_TRUE(gtk_widget_get_visible(t.list_host));
  pump();
  EXPECT_EQ(panes::divider_position(widget(later), 1), 540);

  // A released host's dividers may still move; nothing looks at its state any more.
  GtkWidget* outer = t.outer;
  toolkit.release(later);
  EXPECT_EQ(panes::nav_state(outer), nullptr);
  gtk_paned_set_position(GTK_PANED(outer), 100);
  EXPECT_FALSE(toolkit.toggle_sidebar(later));
}

TEST_F(NavigationTest, PagesReportTheirHeightLessTheirTopInset) {
  const View view = host(nav_props(NavPresentation::Stack), {{0, 0}, {400, 300}});
  const View inset = page(71);
  panes::set_page_top_inset(widget(inset), 28);
  toolkit.insert(view, inset, 0);
  ASSERT_TRUE(reports(NodeId(71), {400, 272}));
  toolkit.set_frame(view, {{0, 0}, {400, 20}}, std::nullopt);
  ASSERT_TRUE(reports(NodeId(71), {400, 0}));
  // The layout never frames a page.
  toolkit.set_frame(inset, {{3, 3}, {10, 10}}, std::nullopt);
  EXPECT_EQ(child_frame(widget(inset)), std::nullopt);
}

// Side by side in a narrow host the list column gives up its width first, then the sidebar, so
// that the content keeps room; wider again, both take back what they had.
TEST_F(NavigationTest, ColumnsGiveUpWidthInANarrowHostAndTakeItBack) {
  props::NavProps p = nav_props(NavPresentation::Split);
  p.list_width = 370;
  const View view = host(p, {{0, 0}, {1220, 400}});
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == 1220; }));
  pump();
  EXPECT_EQ(panes::divider_position(widget(view), 0), 240);
  EXPECT_EQ(panes::divider_position(widget(view), 1), 610);
  const double handle = panes::handle_thickness(state(view).outer);
  for (const double width : {900.0, 640.0, 1220.0}) {
    toolkit.set_frame(view, {{0, 0}, {width, 400}}, std::nullopt);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == width; }));
    pump();
    const navigation::ColumnFit fit = navigation::fit_columns(width, handle, 240.0, 370.0, 370.0);
    EXPECT_EQ(panes::divider_position(widget(view), 0), std::lround(fit.sidebar)) << width;
    EXPECT_EQ(panes::divider_position(widget(view), 1), std::lround(fit.sidebar + *fit.list))
        << width;
    // The content column keeps a usable width.
    EXPECT_GE(width - panes::divider_position(widget(view), 1), 210) << width;
  }
  EXPECT_EQ(panes::divider_position(widget(view), 1), 610);
  // Narrow as a stack, then wide again: the host is placed at its new width before it becomes
  // columns again, which take their widths for that width.
  toolkit.set_frame(view, {{0, 0}, {320, 400}}, std::nullopt);
  patch(view, NavPatch::Present{NavPresentation::Stack});
  toolkit.set_frame(view, {{0, 0}, {1220, 400}}, std::nullopt);
  patch(view, NavPatch::Present{NavPresentation::Split});
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == 1220; }));
  pump();
  EXPECT_EQ(panes::divider_position(widget(view), 0), 240);
  EXPECT_EQ(panes::divider_position(widget(view), 1), 610);
}

// A page's new size reaches the framework before the frame that shows the page at that size is
// painted, so that what the framework lays out in it is never drawn for another size: a column
// narrowed with its rows still as wide as before, or a page just shown with its rows at the width
// the framework guessed for it. Every frame painted while the host changes width, and after a
// detail page comes, shows each page at the size it last reported.
TEST_F(NavigationTest, APagesNewSizeIsReportedBeforeTheFrameThatShowsIt) {
  props::NavProps p = nav_props(NavPresentation::Split, "Planner");
  p.list_width = 370;
  const View view = host(p, {{0, 0}, {1220, 400}});
  const std::vector<std::pair<NodeId, View>> pages = {{NodeId(71), page(71, Pane::Sidebar)},
                                                      {NodeId(72), page(72, Pane::List)},
                                                      {NodeId(73), page(73)}};
  toolkit.insert(view, pages[0].second, 0);
  toolkit.insert(view, pages[1].second, 1);

  // At every frame painted, the pages shown at a size they have not reported.
  using Self = std::remove_pointer_t<decltype(this)>;
  struct Watch {
    const Self* test;
    std::vector<std::pair<NodeId, View>> shown;
    int frames = 0;
    std::vector<std::string> stale;
  } watch{this, {pages[0], pages[1]}};
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget(view));
  ASSERT_NE(clock, nullptr);
  void (*on_paint)(GdkFrameClock*, gpointer) = [](GdkFrameClock*, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    ++w->frames;
    for (const auto& [node, page] : w->shown) {
      GtkWidget* shown = widget(page);
      if (!gtk_widget_get_mapped(shown)) continue;
      const Size size{static_cast<double>(gtk_widget_get_width(shown)),
                      static_cast<double>(gtk_widget_get_height(shown))};
      const std::optional<Size> reported = w->test->last_size(node);
      if (reported == size) continue;
      w->stale.push_back("frame " + std::to_string(w->frames) + ": page " +
                         std::to_string(node.value) + " drawn at " +
                         std::to_string(static_cast<int>(size.width)) + " x " +
                         std::to_string(static_cast<int>(size.height)) + ", reported " +
                         (reported ? std::to_string(static_cast<int>(reported->width)) + " x " +
                                         std::to_string(static_cast<int>(reported->height))
                                   : std::string("nothing")));
    }
  };
  const gulong handler = g_signal_connect(clock, "paint", G_CALLBACK(on_paint), &watch);

  // Every shown page reported the size it has, and a frame was painted since.
  const auto settled = [&] {
    const int from = watch.frames;
    gtk_widget_queue_draw(widget(view));
    return pump_until([&] {
      for (const auto& [node, page] : watch.shown) {
        GtkWidget* shown = widget(page);
        const Size size{static_cast<double>(gtk_widget_get_width(shown)),
                        static_cast<double>(gtk_widget_get_height(shown))};
        if (last_size(node) != size) return false;
      }
      return watch.frames > from;
    });
  };
  ASSERT_TRUE(settled());
  for (const double width : {900.0, 640.0, 1220.0}) {
    toolkit.set_frame(view, {{0, 0}, {width, 400}}, std::nullopt);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(view)) == width; }));
    ASSERT_TRUE(settled()) << width;
  }
  toolkit.insert(view, pages[2].second, 2);
  watch.shown.push_back(pages[2]);
  ASSERT_TRUE(settled());
  toolkit.set_frame(view, {{0, 0}, {640, 400}}, std::nullopt);
  ASSERT_TRUE(settled());
  g_signal_handler_disconnect(clock, handler);
  EXPECT_GT(watch.frames, 5);
  for (const std::string& frame : watch.stale) ADD_FAILURE() << frame;
}

// Work posted while the framework lays out for a size reported in the frame's layout phase (a
// list filling the rows GTK bound for the page's new place) is done before that frame is painted.
TEST_F(NavigationTest, WorkPostedForAReportedSizeIsDoneBeforeTheFrameIsPainted) {
  const View view = host(nav_props(NavPresentation::Split), {{0, 0}, {900, 400}});
  const View detail = page(73);
  toolkit.insert(view, detail, 0);
  ASSERT_TRUE(pump_until([&] { return last_size(NodeId(73)).has_value(); }));
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget(view));
  ASSERT_NE(clock, nullptr);
  int frames = 0;
  const gulong handler = g_signal_connect(
      clock, "paint",
      G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &frames);
  // The frame the report came in, and the frame the posted work was done in.
  std::vector<std::pair<int, int>> done;
  toolkit.set_event_sink([&](NodeId node, const vesk_spec::Event& event) {
    events.emplace_back(node, event);
    if (node != NodeId(73) || !std::holds_alternative<ev::Resized>(event)) return;
    post_before_paint([&, reported = frames] { done.emplace_back(reported, frames); });
  });
  for (const double width : {700.0, 1100.0}) {
    const std::size_t before = done.size();
    toolkit.set_frame(view, {{0, 0}, {width, 400}}, std::nullopt);
    ASSERT_TRUE(pump_until([&] { return done.size() > before; })) << width;
  }
  g_signal_handler_disconnect(clock, handler);
  for (const auto& [reported, worked] : done) EXPECT_EQ(worked, reported);
}

// A stack shows one column at a time: the sidebar page at its root, the list column's page as a
// level of its own above it, and a pushed detail above that; the header's back button and the
// title follow the levels.
TEST_F(NavigationTest, AStackShowsTheListColumnAsALevelOfItsOwn) {
  props::NavProps p = nav_props(NavPresentation::Stack, "Planner");
  p.list_width = 370;
  const View view = host(p, {{0, 0}, {320, 400}});
  panes::NavState& s = state(view);
  const View sidebar = page(71, Pane::Sidebar);
  const View list = page(72, Pane::List);
  toolkit.insert(view, sidebar, 0);
  toolkit.insert(view, list, 1);
  props::NavMenuProps menu_props;
  menu_props.rows.titles = {"Inbox", "Today"};
  const View menu = toolkit.realize("vesk.nav_menu", menu_props, kMenu);
  toolkit.insert(sidebar, menu, 0);
  EXPECT_FALSE(gtk_widget_get_visible(s.list_host));
  EXPECT_EQ(s.pages, std::vector<GtkWidget*>{widget(sidebar)});
  ASSERT_TRUE(reports(NodeId(71), {320, 400}));

  toolkit.update(menu, "vesk.nav_menu", props::NavMenuPatch(props::NavMenuPatch::Select{1}),
                 std::nullopt);
  patch(view, NavPatch::ContentLevel{true});
  patch(view, NavPatch::ContentLevel{true});  // said twice, entered once
  EXPECT_EQ(s.pages, (std::vector<GtkWidget*>{widget(sidebar), widget(list)}));
  EXPECT_EQ(gtk_widget_get_parent(widget(list)), s.content_host);
  EXPECT_FALSE(gtk_widget_get_visible(s.list_host));
  EXPECT_FALSE(gtk_widget_get_visible(widget(sidebar)));
  EXPECT_TRUE(gtk_widget_get_visible(widget(list)));
  EXPECT_TRUE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(label_text(s.header->title_label), "Today");
  ASSERT_TRUE(reports(NodeId(72), {320, 366}));
  // Another item chosen in the sidebar retitles the level.
  toolkit.update(menu, "vesk.nav_menu", props::NavMenuPatch(props::NavMenuPatch::Select{0}),
                 std::nullopt);
  EXPECT_EQ(label_text(s.header->title_label), "Inbox");

  // A detail over the list; back to the list; back to the sidebar.
  const View detail = page(73);
  toolkit.insert(view, detail, 2);
  patch(view, NavPatch::Push{"Buy milk"});
  EXPECT_EQ(s.titles, (std::vector<std::string>{"Planner", "Inbox", "Buy milk"}));
  EXPECT_FALSE(gtk_widget_get_visible(widget(list)));
  EXPECT_TRUE(gtk_widget_get_visible(widget(detail)));
  ASSERT_TRUE(reports(NodeId(73), {320, 366}));
  patch(view, NavPatch::Pop{});
  toolkit.remove(view, detail);
  EXPECT_TRUE(gtk_widget_get_visible(widget(list)));
  EXPECT_EQ(label_text(s.header->title_label), "Inbox");
  patch(view, NavPatch::ContentLevel{false});
  EXPECT_EQ(s.pages, std::vector<GtkWidget*>{widget(sidebar)});
  EXPECT_EQ(gtk_widget_get_parent(widget(list)), s.list_host);
  EXPECT_TRUE(gtk_widget_get_visible(widget(sidebar)));
  EXPECT_FALSE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(s.titles, std::vector<std::string>{"Planner"});
  toolkit.release(menu);
}

// A host that becomes a stack while a detail shows puts the list level under the detail; side by
// side again, the list goes back to its column beside the detail.
TEST_F(NavigationTest, ChangingPresentationMovesTheListLevelUnderTheDetailAndBack) {
  props::NavProps p = nav_props(NavPresentation::Split, "Planner");
  p.list_width = 370;
  const View view = host(p, {{0, 0}, {900, 400}});
  panes::NavState& s = state(view);
  const View sidebar = page(71, Pane::Sidebar);
  const View list = page(72, Pane::List);
  const View detail = page(73);
  toolkit.insert(view, sidebar, 0);
  toolkit.insert(view, list, 1);
  toolkit.insert(view, detail, 2);
  patch(view, NavPatch::Push{"Buy milk"});
  EXPECT_TRUE(gtk_widget_get_visible(s.list_host));

  patch(view, NavPatch::Present{NavPresentation::Stack});
  EXPECT_FALSE(gtk_widget_get_visible(s.list_host));
  patch(view, NavPatch::ContentLevel{true});
  EXPECT_EQ(s.pages, (std::vector<GtkWidget*>{widget(sidebar), widget(list), widget(detail)}));
  EXPECT_TRUE(gtk_widget_get_visible(widget(detail)));
  EXPECT_FALSE(gtk_widget_get_visible(widget(list)));
  EXPECT_EQ(label_text(s.header->title_label), "Buy milk");
  EXPECT_FALSE(toolkit.toggle_sidebar(view));

  patch(view, NavPatch::Present{NavPresentation::Split});
  EXPECT_FALSE(s.content_level);
  EXPECT_EQ(s.pages, std::vector<GtkWidget*>{widget(detail)});
  EXPECT_EQ(gtk_widget_get_parent(widget(list)), s.list_host);
  EXPECT_EQ(gtk_widget_get_parent(widget(sidebar)), s.sidebar_host);
  EXPECT_TRUE(gtk_widget_get_visible(s.list_host));
  EXPECT_TRUE(gtk_widget_get_visible(widget(detail)));
  EXPECT_FALSE(gtk_widget_get_visible(s.header->bar));
  EXPECT_EQ(s.titles, (std::vector<std::string>{"Planner", "Buy milk"}));
  // A level asked for side by side is no level.
  patch(view, NavPatch::ContentLevel{true});
  EXPECT_FALSE(s.content_level);
}

// A change of width never puts a field's text up for replacement: typing in the list's field, the
// window made narrow shows the detail over the list, and the focus lands on that level itself,
// not on its field with all its text selected, so what is typed next edits nothing. Back at the
// list the field has the keyboard again with its caret where it was, and wide again it keeps it.
TEST_F(NavigationTest, AChangeOfWidthLeavesTypedTextAndTheDetailsFieldAlone) {
  props::NavProps p = nav_props(NavPresentation::Split, "Planner");
  p.list_width = 370;
  const View view = host(p, {{0, 0}, {900, 400}});
  const View sidebar = page(71, Pane::Sidebar);
  const View list = page(72, Pane::List);
  const View detail = page(73);
  toolkit.insert(view, sidebar, 0);
  toolkit.insert(view, list, 1);
  toolkit.insert(view, detail, 2);
  patch(view, NavPatch::Push{"Buy milk"});
  const auto field_in = [&](const View& in, std::uint64_t node, std::string text) {
    props::TextFieldProps field_props;
    field_props.text = std::move(text);
    View field = toolkit.realize("vesk.text_field", field_props, NodeId(node));
    toolkit.insert(in, field, 0);
    toolkit.set_frame(field, {{10, 10}, {200, 30}}, std::nullopt);
    return field;
  };
  const View capture = field_in(list, 80, "");
  const View title = field_in(detail, 81, "Buy milk");
  const auto text_of = [](const View& field) {
    return std::string(gtk_editable_get_text(GTK_EDITABLE(widget(field))));
  };
  const auto has_keyboard = [&](const View& field) {
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(widget(view)));
    return focus != nullptr &&
           (focus == widget(field) || gtk_widget_is_ancestor(focus, widget(field)));
  };
  const auto type = [](std::initializer_list<unsigned> keys) {
    for (const unsigned key : keys) {
      testing::key(key, true);
      testing::key(key, false);
    }
  };
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(widget(capture)) && gtk_widget_get_width(widget(capture)) > 0;
  }));
  const auto at = testing::root_point(widget(capture), 20, 15);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second);
  ASSERT_TRUE(pump_until([&] { return has_keyboard(capture); }));
  type({XK_a, XK_b, XK_c});
  ASSERT_TRUE(pump_until([&] { return text_of(capture) == "abc"; }));

  // Narrow: the detail shows over the list, and the focus lands on it, on none of its fields.
  patch(view, NavPatch::Present{NavPresentation::Stack});
  patch(view, NavPatch::ContentLevel{true});
  ASSERT_TRUE(pump_until([&] {
    return gtk_root_get_focus(gtk_widget_get_root(widget(view))) == widget(detail);
  })) << "the focus did not land on the detail";
  EXPECT_FALSE(has_keyboard(title));
  EXPECT_FALSE(gtk_editable_get_selection_bounds(GTK_EDITABLE(widget(title)), nullptr, nullptr));
  type({XK_x, XK_y, XK_z});
  pump();
  EXPECT_EQ(text_of(title), "Buy milk");
  EXPECT_EQ(text_of(capture), "abc");
  // Tab goes on into the detail.
  type({XK_Tab});
  EXPECT_TRUE(pump_until([&] { return has_keyboard(title); }));

  // Back to the list: its field has the keyboard, the caret after what was typed.
  patch(view, NavPatch::Pop{});
  toolkit.remove(view, detail);
  ASSERT_TRUE(pump_until([&] { return has_keyboard(capture); }));
  type({XK_d});
  EXPECT_TRUE(pump_until([&] { return text_of(capture) == "abcd"; })) << text_of(capture);

  // Wide again: the field still shows, and keeps the keyboard.
  patch(view, NavPatch::Present{NavPresentation::Split});
  ASSERT_TRUE(pump_until([&] { return has_keyboard(capture); }));
  type({XK_e});
  EXPECT_TRUE(pump_until([&] { return text_of(capture) == "abcde"; })) << text_of(capture);
}

// The framework's layout over views of this toolkit, for a column of leaf views: each child
// measured by the toolkit and framed where the layout places it.
class SidebarColumnOps final : public vesk_core::layout::LayoutOps {
 public:
  struct Leaf {
    View view;
    std::string kind;
  };
  SidebarColumnOps(GtkToolkit& toolkit, std::vector<Leaf> leaves)
      : toolkit_(toolkit), leaves_(std::move(leaves)) {}

  std::vector<vesk_core::layout::RNode> nodes() const {
    std::vector<vesk_core::layout::RNode> out;
    for (std::uint32_t i = 0; i < leaves_.size(); ++i) out.push_back({i, 1});
    return out;
  }

  Size measure_child(vesk_core::layout::RNode child, const vesk_spec::SizeProposal& p) override {
    const Leaf& leaf = leaves_.at(child.index);
    return toolkit_.measure(leaf.view, leaf.kind, p);
  }
  void place_child(vesk_core::layout::RNode child, const Rect& rect) override {
    toolkit_.set_frame(leaves_.at(child.index).view, rect, std::nullopt);
  }
  void place_child_native(vesk_core::layout::RNode child, const Rect& rect) override {
    place_child(child, rect);
  }
  vesk_core::layout::LayoutFlex flex_of(vesk_core::layout::RNode) override { return {}; }
  std::vector<vesk_core::layout::RNode> children_of(vesk_core::layout::RNode) override {
    return {};
  }
  Size measure_leaf(const vesk_spec::SizeProposal&) override { return {}; }
  std::optional<double> baseline_of(vesk_core::layout::RNode, Size) override {
    return std::nullopt;
  }
  void set_scroll_content(Size) override {}
  double scroll_bar_inset(bool) override { return 0; }
  void report_overflow(double, double) override {}

 private:
  GtkToolkit& toolkit_;
  std::vector<Leaf> leaves_;
};

// The navigation shell's sidebar column: a heading over the sidebar in a column with 4 points
// between them, in the sidebar page; the sidebar takes the rest of the page's height and shows
// every row without scrolling, also after the page grows.
TEST_F(NavigationTest, ASidebarUnderAHeadingFillsTheRestOfItsPage) {
  const View view = host(nav_props(NavPresentation::Split), {{0, 0}, {900, 600}});
  const View sidebar_page = page(71, Pane::Sidebar);
  toolkit.insert(view, sidebar_page, 0);
  const View column = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(72));
  toolkit.insert(sidebar_page, column, 0);
  const View heading =
      toolkit.realize("vesk.label", props::LabelProps{.text = "Planner"}, NodeId(73));
  toolkit.insert(column, heading, 0);
  props::NavMenuProps menu_props;
  menu_props.rows.titles = {"Inbox", "Today", "Upcoming", "Starred", "Errands",
                            "Home",  "Work",  "Organize", "Servers"};
  menu_props.rows.section_titles = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    "Lists",      std::nullopt, std::nullopt, "Tools"};
  const View menu = toolkit.realize("vesk.nav_menu", menu_props, NodeId(74));
  toolkit.insert(column, menu, 1);
  GtkWidget* scrolled = widget(menu);

  SidebarColumnOps ops(toolkit, {{heading, "vesk.label"}, {menu, "vesk.nav_menu"}});
  const auto children = ops.nodes();
  vesk_core::layout::StackLayout stack(4.0, vesk_core::layout::StackLayout::kStart,
                                       vesk_core::layout::StackLayout::kVertical);
  // What the page's own layout does with its one child: measured under the page's size and
  // placed at its top left corner at that size.
  const auto lay_out = [&](Size page_size) {
    const Size size = stack.measure(ops, children, {page_size.width, page_size.height});
    toolkit.set_frame(column, {{0, 0}, size}, std::nullopt);
    stack.place(ops, children, {{0, 0}, size});
  };
  for (const double height : {600.0, 700.0}) {
    toolkit.set_frame(view, {{0, 0}, {900, height}}, std::nullopt);
    ASSERT_TRUE(pump_until([&] {
      const auto size = last_size(NodeId(71));
      return size && size->height == height;
    }));
    const Size page_size = *last_size(NodeId(71));
    lay_out(page_size);
    const Size heading_size = toolkit.measure(heading, "vesk.label", {page_size.width, {}});
    ASSERT_TRUE(pump_until([&] {
      return gtk_widget_get_height(scrolled) == static_cast<int>(height - heading_size.height - 4);
    })) << "the sidebar is "
        << gtk_widget_get_height(scrolled) << " high in a page of " << height;
    // Every row shows: the list does not scroll.
    ASSERT_TRUE(pump_until([&] {
      const std::size_t rows = sidebar::probe(scrolled)->rows.size();
      return sidebar::bound_cells(scrolled).size() == rows;
    }));
    pump();
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    EXPECT_LE(gtk_adjustment_get_upper(adjustment), gtk_adjustment_get_page_size(adjustment));
  }
  toolkit.release(menu);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
