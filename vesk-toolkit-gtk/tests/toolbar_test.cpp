// Window toolbars in a shown window's header bar: the bar's name and layout, few native changes
// for a move, emptying and renumbering, covers, the settle deadline, what the items report, and
// item symbols that follow the dark appearance.
#include <chrono>
#include <cmath>
#include <optional>

#include "panes_internal.hpp"
#include "search_slot_internal.hpp"
#include "support.hpp"
#include "toolbar_give_way_internal.hpp"
#include "toolbar_internal.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_testing/pictures.hpp"
#include "vesk_toolkit_gtk/renderers.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/keysym.h>

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::Event;
using vesk_spec::NodeId;
using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarOp;
using vesk_spec::ToolbarPatch;
using vesk_spec::ToolbarValue;
using vesk_spec::View;
namespace tb = vesk_spec::toolbar;
namespace props = vesk_spec::props;

ToolbarItem item(std::string id, std::uint8_t column, std::uint8_t placement,
                 vesk_spec::ToolbarItemKind kind = tb::Button{}, std::uint64_t action = 0) {
  ToolbarItem made;
  made.label = id;
  made.id = std::move(id);
  made.column = column;
  made.placement = static_cast<vesk_spec::ToolbarPlacement>(placement);
  made.kind = std::move(kind);
  made.action = action;
  return made;
}

std::vector<ToolbarOp> inserts(const std::vector<ToolbarItem>& items) {
  std::vector<ToolbarOp> ops;
  for (std::size_t i = 0; i < items.size(); ++i) ops.emplace_back(tb::Insert{items[i], i});
  return ops;
}

std::uint64_t number_of(const std::string& name) {
  return std::stoull(name.substr(std::string("vesk.toolbar.").size()));
}

class ToolbarTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    ShownWindowTest::SetUp();
    root = open();
    window = GTK_WINDOW(window_of(root));
  }

  bool edit(const std::vector<ToolbarOp>& ops) { return toolkit.edit_toolbar(root, ops); }
  void patch(ToolbarPatch change) { toolkit.update_toolbar(root, change); }
  std::vector<std::string> shown() {
    const auto seen = toolbar::probe(window);
    return seen ? seen->shown : std::vector<std::string>{};
  }
  GtkWidget* item_widget(std::string_view id) { return toolbar::item_widget(window, id); }

  // A navigation host titled `title` filling 900 by 400 points of the window, which takes the
  // same title.
  View nav_host(const std::string& title, NodeId node) {
    gtk_window_set_title(window, title.c_str());
    props::NavProps nav;
    nav.title = title;
    const View host = toolkit.realize("vesk.nav", nav, node);
    toolkit.insert(root, host, 0);
    toolkit.set_frame(host, {{0, 0}, {900, 400}}, std::nullopt);
    return host;
  }

  // What the items reported (window and application events left out).
  std::vector<Event> unaddressed() const {
    std::vector<Event> out;
    for (const auto& [node, event] : events) {
      if (node == NodeId::invalid() && (std::holds_alternative<Event::MenuAction>(event) ||
                                        std::holds_alternative<Event::ToolbarChanged>(event))) {
        out.push_back(event);
      }
    }
    return out;
  }

  // A search item in a bar too narrow for its field (a window 100 points wide), so that it shows
  // as a button opening the field in a popover, and an empty view far below it to click outside
  // the popover on. The parts are null when they did not show.
  struct NarrowSearch {
    GtkWidget* slot = nullptr;
    GtkWidget* field = nullptr;
    GtkWidget* button = nullptr;
    View away;
  };
  NarrowSearch narrow_search() {
    NarrowSearch shown;
    if (!edit(inserts({item("search", 0, 1, tb::Search{"", "Find", {}}, 5)}))) return shown;
    shown.slot = item_widget("search");
    shown.field = toolbar::search_entry_of(shown.slot);
    shown.button = toolbar::search_slot_button(shown.slot);
    if (shown.field == nullptr || shown.button == nullptr) return NarrowSearch{};
    vesk_spec::WindowRequest request;
    request.size = vesk_geometry::Size{100, 300};
    toolkit.apply_window(root, request);
    GtkWidget* button = shown.button;
    GtkWidget* field = shown.field;
    if (!pump_until(
            [&] { return gtk_widget_get_mapped(button) && !gtk_widget_get_mapped(field); })) {
      return NarrowSearch{};
    }
    // Far from the button, inside the window: a click there closes the popover.
    shown.away = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(31));
    toolkit.insert(root, shown.away, 0);
    toolkit.set_frame(shown.away, {{0, 200}, {100, 80}}, std::nullopt);
    if (!pump_until([&] { return gtk_widget_get_mapped(widget(shown.away)); })) {
      return NarrowSearch{};
    }
    return shown;
  }

  // Clicks the middle of `clicked` and waits until `field` has the keyboard.
  void click_into(GtkWidget* clicked, GtkWidget* field) {
    const auto at = testing::root_point(clicked, gtk_widget_get_width(clicked) / 2.0,
                                        gtk_widget_get_height(clicked) / 2.0);
    ASSERT_TRUE(at.has_value());
    testing::click_at(at->first, at->second);
    ASSERT_TRUE(pump_until([&] {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
      return gtk_widget_get_mapped(field) && focus != nullptr &&
             (focus == field || gtk_widget_is_ancestor(focus, field));
    })) << "the field has no keyboard";
  }

  View root;
  GtkWindow* window = nullptr;
};

const std::string kFlexible(toolbar::kFlexibleSpace);
const std::string kTracking(toolbar::kSidebarTracking);
const std::string kList(toolbar::kListSeparator);

TEST_F(ToolbarTest, TheFirstBarStandsInTheHeaderBarLaidOutAcrossThePanes) {
  ASSERT_TRUE(edit(inserts({item("sidebar", 1, 3), item("list0", 2, 0), item("list4", 2, 4),
                            item("detail", 3, 2), item("window", 0, 1)})));
  const auto seen = toolbar::probe(window);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->name.rfind("vesk.toolbar.", 0), 0u);
  // Without a split view in the window the list separator is left out.
  EXPECT_EQ(shown(), (std::vector<std::string>{kFlexible, "sidebar", kTracking, "list0", kFlexible,
                                               "list4", "detail", "window"}));
  GtkWidget* strip = gtk_widget_get_parent(item_widget("detail"));
  EXPECT_NE(gtk_widget_get_ancestor(strip, GTK_TYPE_HEADER_BAR), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(item_widget(kTracking)));  // kept, never drawn

  // With a split view the separator takes its place after the list pane's items.
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_parent(paned, widget(root));
  ASSERT_TRUE(edit({tb::Insert{item("more", 0, 1), 9}}));
  EXPECT_EQ(shown(), (std::vector<std::string>{kFlexible, "sidebar", kTracking, "list0", kFlexible,
                                               "list4", kList, "detail", "window", "more"}));
  gtk_widget_unparent(paned);
  // A view in no window has no bar.
  const View loose = toolkit.realize("vesk.container", props::ContainerProps{}, NodeId(3));
  EXPECT_FALSE(toolkit.edit_toolbar(loose, inserts({item("x", 0, 1)})));
}

// The sidebar toggle toggles the window's navigation host as its presentation lets it; in a
// stack, which has no sidebar column and titles its own levels, the toggle and the window's title
// leave the header bar, so that the bar holds the window no wider than its content's least width.
TEST_F(ToolbarTest, TheSidebarToggleAndTheTitleGiveWayToAStack) {
  const View host = nav_host("Planner", NodeId(40));
  const std::string toggle(toolbar::kSidebarToggle);
  ASSERT_TRUE(edit(inserts({item(toggle, 1, 1), item("new", 2, 1)})));
  GtkWidget* button = toolbar::give_way_child(item_widget(toggle));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(GTK_IS_BUTTON(button));
  GtkWidget* header = gtk_widget_get_ancestor(button, GTK_TYPE_HEADER_BAR);
  ASSERT_NE(header, nullptr);
  // Over columns the title lies over the detail pane, in the bar's strip.
  GtkWidget* title = toolbar::shown_title(window);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(title), gtk_widget_get_parent(item_widget(toggle)));
  GtkWidget* own_title = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header));
  EXPECT_FALSE(own_title != nullptr && gtk_widget_get_visible(own_title));
  GtkWidget* label = toolbar::give_way_child(title);
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Planner");
  gtk_window_set_title(window, "Renamed");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Renamed");
  panes::NavState& s = *panes::nav_state(widget(host));
  EXPECT_TRUE(gtk_widget_get_visible(item_widget(toggle)));
  EXPECT_TRUE(gtk_widget_get_visible(title));
  g_signal_emit_by_name(button, "clicked");
  EXPECT_FALSE(gtk_widget_get_visible(s.sidebar_host));
  g_signal_emit_by_name(button, "clicked");
  EXPECT_TRUE(gtk_widget_get_visible(s.sidebar_host));

  toolkit.update(host, "vesk.nav",
                 props::NavPatch(props::NavPatch::Present{props::NavPresentation::Stack}),
                 std::nullopt);
  EXPECT_FALSE(gtk_widget_get_visible(item_widget(toggle)));
  EXPECT_FALSE(gtk_widget_get_visible(title));
  EXPECT_FALSE(own_title != nullptr && gtk_widget_get_visible(own_title));
  // A stack's sidebar column stays empty and hidden, whatever asks.
  g_signal_emit_by_name(button, "clicked");
  EXPECT_FALSE(gtk_widget_get_visible(s.sidebar_host));

  toolkit.update(host, "vesk.nav",
                 props::NavPatch(props::NavPatch::Present{props::NavPresentation::Split}),
                 std::nullopt);
  EXPECT_TRUE(gtk_widget_get_visible(item_widget(toggle)));
  EXPECT_TRUE(gtk_widget_get_visible(title));
  EXPECT_TRUE(gtk_widget_get_visible(s.sidebar_host));
  toolkit.release(host);
}

// A window asked to become narrow while its host still shows columns must be let narrow: the
// host turns into a stack once it is narrow, and a window manager holds the window to the least
// width its header bar asks for when the size is asked. The sidebar toggle and the title, which
// only columns show, ask for no width of their own.
TEST_F(ToolbarTest, ColumnsHoldTheWindowNoWiderThanAStackWould) {
  const View host = nav_host("A planner with a long title", NodeId(41));
  const std::string toggle(toolbar::kSidebarToggle);
  ASSERT_TRUE(edit(inserts({item(toggle, 1, 1), item("new", 2, 1), item("note", 2, 1)})));
  const auto least_width = [&] {
    int minimum = 0, natural = 0;
    gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural,
                       nullptr, nullptr);
    return minimum;
  };
  const auto present = [&](props::NavPresentation presentation) {
    toolkit.update(host, "vesk.nav", props::NavPatch(props::NavPatch::Present{presentation}),
                   std::nullopt);
    pump();
  };
  present(props::NavPresentation::Stack);
  const int stack = least_width();
  present(props::NavPresentation::Split);
  ASSERT_TRUE(gtk_widget_get_visible(item_widget(toggle)));
  // Only the bar's 6-point spacing beside each of the two is left (a long title and the
  // toggle's button asked for 85 points more).
  EXPECT_LE(least_width(), stack + 2 * 6);
  // Given the room, both show: the title over the detail pane of a window as wide as the host.
  // (As for every item of the bar, a title too long for the bar takes the room of what gives way
  // beside it.)
  vesk_spec::WindowRequest wide;
  wide.size = vesk_geometry::Size{900, 400};
  toolkit.apply_window(root, wide);
  gtk_window_set_title(window, "Planner");
  GtkWidget* button = toolbar::give_way_child(item_widget(toggle));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_child_visible(button); }));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(button) > 0; }));
  GtkWidget* title = toolbar::shown_title(window);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(
      pump_until([&] { return gtk_widget_get_child_visible(toolbar::give_way_child(title)); }));
  toolkit.release(host);
}

// Over a host showing three columns each pane's items lie over that pane: the sidebar's at its
// trailing end, the list's leading items at the list's start and its trailing ones at the second
// divider, the detail pane's and the window's over the detail pane with the window's title. They
// follow a moved divider, and a hidden sidebar's items go before the list's.
TEST_F(ToolbarTest, EachPanesItemsLieOverItAndFollowTheDividers) {
  vesk_spec::WindowRequest wide;
  wide.size = vesk_geometry::Size{1100, 500};
  toolkit.apply_window(root, wide);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(root)) == 1100; }));
  gtk_window_set_title(window, "Planner");
  props::NavProps nav;
  nav.title = "Planner";
  nav.list_width = 300;
  const View host = toolkit.realize("vesk.nav", nav, NodeId(42));
  toolkit.insert(root, host, 0);
  toolkit.set_frame(host, {{0, 0}, {1100, 500}}, std::nullopt);
  ASSERT_TRUE(edit(inserts({item("side", 1, 1), item("new", 2, 0), item("find", 2, 4),
                            item("share", 3, 1), item("info", 0, 1)})));
  panes::NavState& s = *panes::nav_state(widget(host));
  ASSERT_NE(s.list_host, nullptr);
  EXPECT_EQ(shown(), (std::vector<std::string>{kFlexible, "side", kTracking, "new", kFlexible,
                                               "find", kList, "share", "info"}));
  const auto x_range = [&](GtkWidget* w) -> std::pair<double, double> {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(w, GTK_WIDGET(window), &bounds)) return {-1, -1};
    return {bounds.origin.x, bounds.origin.x + bounds.size.width};
  };
  const auto within = [&](std::string_view id, GtkWidget* pane) {
    const auto [left, right] = x_range(item_widget(id));
    const auto [from, to] = x_range(pane);
    return right > left && left >= from - 1 && right <= to + 1;
  };
  // Where each item stands against its pane: the sidebar's and the list's trailing items end
  // within a spacing of their panes' ends, the list's leading one starts within two of its start.
  const auto laid_over = [&] {
    const auto side = x_range(item_widget("side"));
    const auto sidebar = x_range(s.sidebar_host);
    const auto find = x_range(item_widget("find"));
    const auto list = x_range(s.list_host);
    const auto added = x_range(item_widget("new"));
    return within("side", s.sidebar_host) && within("new", s.list_host) &&
           within("find", s.list_host) && within("share", s.content_host) &&
           within("info", s.content_host) && sidebar.second - side.second <= 14 &&
           list.second - find.second <= 14 && added.first - list.first <= 14;
  };
  const auto report = [&] {
    std::string text;
    for (const char* id : {"side", "new", "find", "share", "info"}) {
      const auto [left, right] = x_range(item_widget(id));
      text += std::string(id) + " " + std::to_string(left) + ".." + std::to_string(right) + "; ";
    }
    for (GtkWidget* pane : {s.sidebar_host, s.list_host, s.content_host}) {
      const auto [left, right] = x_range(pane);
      text += "pane " + std::to_string(left) + ".." + std::to_string(right) + "; ";
    }
    return text;
  };
  EXPECT_TRUE(pump_until(laid_over)) << report();
  // The window's title lies over the detail pane, after its items.
  GtkWidget* title = toolbar::shown_title(window);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(pump_until([&] {
    return gtk_widget_get_width(title) > 0 && within("share", s.content_host) &&
           x_range(title).first >= x_range(item_widget("info")).second &&
           x_range(title).second <= x_range(s.content_host).second;
  })) << report();

  // The user drags both dividers: the items follow.
  const int first = gtk_paned_get_position(GTK_PANED(s.outer));
  gtk_paned_set_position(GTK_PANED(s.outer), first + 60);
  const int second = gtk_paned_get_position(GTK_PANED(s.inner));
  gtk_paned_set_position(GTK_PANED(s.inner), second - 40);
  EXPECT_TRUE(pump_until([&] {
    return x_range(s.sidebar_host).second >= first + 59 && laid_over();
  })) << report();

  // The sidebar hidden: its toggle-like item goes before the list's, which stay over the list.
  toolkit.toggle_sidebar(host);
  ASSERT_FALSE(gtk_widget_get_visible(s.sidebar_host));
  EXPECT_TRUE(pump_until([&] {
    return x_range(item_widget("side")).second <= x_range(item_widget("new")).first &&
           within("new", s.list_host) && within("find", s.list_host) &&
           within("share", s.content_host);
  })) << report();
  toolkit.release(host);
}

TEST_F(ToolbarTest, MovingOneItemOfFourMakesOneAndRemovesOne) {
  ASSERT_TRUE(edit(inserts({item("a", 0, 1), item("b", 0, 1), item("c", 0, 1), item("d", 0, 1)})));
  const auto before = *toolbar::probe(window);
  GtkWidget* a = item_widget("a");
  ASSERT_TRUE(edit({tb::Remove{"d"}, tb::Insert{item("d", 0, 1), 0}}));
  const auto after = *toolbar::probe(window);
  EXPECT_EQ(after.shown, (std::vector<std::string>{kTracking, "d", "a", "b", "c"}));
  EXPECT_EQ(after.made - before.made, 1u);
  EXPECT_EQ(after.removed - before.removed, 1u);
  EXPECT_EQ(item_widget("a"), a);
}

TEST_F(ToolbarTest, EmptyingTakesTheBarAwayAndTheNextOneHasTheNextNumber) {
  ASSERT_TRUE(edit(inserts({item("a", 0, 1), item("b", 0, 1)})));
  const std::uint64_t first = number_of(toolbar::probe(window)->name);
  GtkWidget* header = gtk_widget_get_ancestor(item_widget("a"), GTK_TYPE_HEADER_BAR);
  ASSERT_TRUE(edit({tb::Remove{"a"}, tb::Remove{"b"}}));
  EXPECT_FALSE(toolbar::probe(window).has_value());
  for (GtkWidget* child = gtk_widget_get_first_child(header); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    EXPECT_EQ(toolbar::item_widget(window, "a"), nullptr);
  }
  ASSERT_TRUE(edit(inserts({item("c", 0, 1)})));
  EXPECT_EQ(number_of(toolbar::probe(window)->name), first + 1);
}

TEST_F(ToolbarTest, CoversEmptyTheBarUntilEveryOneHasLeftAndEachCountsOnce) {
  ASSERT_TRUE(edit(inserts({item("a", 0, 1), item("b", 0, 3)})));
  const std::vector<std::string> full = shown();
  std::vector<View> covers;
  for (int i = 0; i < 2; ++i) {
    covers.push_back(toolkit.realize("vesk.cover", props::CoverProps{}, NodeId(20 + i)));
    toolkit.insert(root, covers.back(), 0);
  }
  const auto cover_patch = [&](const View& cover, props::CoverPatch p) {
    toolkit.update(cover, "vesk.cover", p, std::nullopt);
  };
  cover_patch(covers[0], props::CoverPatch::Present{});
  cover_patch(covers[0], props::CoverPatch::Present{});
  cover_patch(covers[1], props::CoverPatch::Present{});
  EXPECT_TRUE(shown().empty());
  // Edits while covered change the mirror only.
  ASSERT_TRUE(edit({tb::Insert{item("c", 0, 1), 2}}));
  EXPECT_TRUE(shown().empty());
  cover_patch(covers[0], props::CoverPatch::Dismiss{});
  EXPECT_TRUE(shown().empty());
  cover_patch(covers[1], props::CoverPatch::Dismiss{});
  EXPECT_EQ(shown(), (std::vector<std::string>{kTracking, "a", "c", kFlexible, "b"}));
  for (const View& cover : covers) toolkit.release(cover);
}

TEST_F(ToolbarTest, TheInterfaceSettlesOnlyAfterTheEditsDeadline) {
  ASSERT_TRUE(edit(inserts({item("a", 0, 1)})));
  const auto edited = std::chrono::steady_clock::now();
  EXPECT_FALSE(toolkit.ui_idle());
  EXPECT_FALSE(toolbar::settled(edited + std::chrono::milliseconds(100)));
  EXPECT_TRUE(toolbar::settled(edited + std::chrono::milliseconds(121)));
  // The first answer after the deadline cleared it.
  EXPECT_TRUE(toolkit.ui_idle());
}

TEST_F(ToolbarTest, SearchFieldsReportEachEditOnceAndReturnSubmits) {
  ASSERT_TRUE(edit(inserts({item("search", 0, 1, tb::Search{"", "Find", {}}, 5),
                            item("quiet", 0, 1, tb::Search{}, 0)})));
  GtkWidget* field = toolbar::search_entry_of(item_widget("search"));
  ASSERT_TRUE(field != nullptr && GTK_IS_SEARCH_ENTRY(field));
  patch(ToolbarPatch{"search", tb::Probe{}});
  EXPECT_TRUE(pump_until([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return focus != nullptr && (focus == field || gtk_widget_is_ancestor(focus, field));
  }));
  for (const char* typed : {"a", "b", "c"}) {
    int position = -1;
    gtk_editable_insert_text(GTK_EDITABLE(field), typed, -1, &position);
  }
  g_signal_emit_by_name(field, "activate");
  const auto changed = [](ToolbarValue value) {
    return Event(Event::ToolbarChanged{5, std::move(value)});
  };
  EXPECT_EQ(unaddressed(),
            (std::vector<Event>{changed(tb::Text{"a"}), changed(tb::Text{"ab"}),
                                changed(tb::Text{"abc"}), changed(tb::Submitted{"abc"})}));
  // A text set by the framework is not reported back; Return submits it alone.
  events.clear();
  patch(ToolbarPatch{"search", tb::SetText{"xyz"}});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "xyz");
  g_signal_emit_by_name(field, "activate");
  EXPECT_EQ(unaddressed(), (std::vector<Event>{changed(tb::Submitted{"xyz"})}));
  // A field without an action reports nothing.
  events.clear();
  GtkWidget* quiet = toolbar::search_entry_of(item_widget("quiet"));
  gtk_editable_set_text(GTK_EDITABLE(quiet), "q");
  g_signal_emit_by_name(quiet, "activate");
  EXPECT_TRUE(unaddressed().empty());
}

// A search field in a bar too narrow for it gives way to a search button, so that it holds the
// window no wider than the button does; the button's popover shows the same field (focused, as
// the find command focuses it), whose edits report as before, and the field goes back into the
// bar when the popover closes and into view when the bar is wide again.
TEST_F(ToolbarTest, ASearchFieldGivesWayToAButtonThatOpensItWhereTheBarIsNarrow) {
  std::vector<ToolbarItem> items;
  for (const char* id : {"a", "b", "c", "d"}) {
    ToolbarItem button = item(id, 0, 1);
    button.icon = vesk_spec::Icon(vesk_spec::Symbol::Add);
    items.push_back(button);
  }
  items.push_back(item("search", 0, 1, tb::Search{"", "Find", {}}, 5));
  ASSERT_TRUE(edit(inserts(items)));
  GtkWidget* slot = item_widget("search");
  ASSERT_TRUE(toolbar::is_search_slot(slot));
  GtkWidget* field = toolbar::search_entry_of(slot);
  GtkWidget* button = toolbar::search_slot_button(slot);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(button, nullptr);
  GtkWidget* header = static_cast<GtkWidget*>(header_bar_of(window));
  const auto least_width = [](GtkWidget* widget) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr,
                       nullptr);
    return minimum;
  };
  // The slot asks for no more than its button; the header bar with it is narrower than with the
  // field.
  EXPECT_EQ(least_width(slot), least_width(button));
  EXPECT_LT(least_width(slot), least_width(field));

  const auto resize = [&](double width) {
    vesk_spec::WindowRequest request;
    request.size = vesk_geometry::Size{width, 300};
    toolkit.apply_window(root, request);
  };
  // Wide: the field shows in the bar.
  resize(900);
  EXPECT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(field) && !gtk_widget_get_mapped(button); }));
  EXPECT_FALSE(toolbar::search_slot_collapsed(slot));

  // Narrow: the button does, and the window is as narrow as the bar's other items allow.
  resize(100);
  EXPECT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(button) && !gtk_widget_get_mapped(field); }));
  EXPECT_TRUE(toolbar::search_slot_collapsed(slot));
  EXPECT_LT(gtk_widget_get_width(header),
            least_width(header) - least_width(slot) + least_width(field));

  // Find opens the popover with the field focused; what is typed there reports.
  patch(ToolbarPatch{"search", tb::Probe{}});
  ASSERT_TRUE(pump_until([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return gtk_widget_get_mapped(field) &&
           (focus == field || (focus != nullptr && gtk_widget_is_ancestor(focus, field)));
  })) << "the popover's field never took the focus";
  GtkWidget* popover = gtk_widget_get_ancestor(field, GTK_TYPE_POPOVER);
  ASSERT_NE(popover, nullptr);
  int position = -1;
  gtk_editable_insert_text(GTK_EDITABLE(field), "ab", -1, &position);
  g_signal_emit_by_name(field, "activate");
  const auto changed = [](ToolbarValue value) {
    return Event(Event::ToolbarChanged{5, std::move(value)});
  };
  EXPECT_EQ(unaddressed(),
            (std::vector<Event>{changed(tb::Text{"ab"}), changed(tb::Submitted{"ab"})}));

  // Escape closes the popover; the field is the slot's again, and the text set from outside
  // reaches it.
  g_signal_emit_by_name(field, "stop-search");
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popover); }));
  EXPECT_EQ(gtk_widget_get_parent(field), slot);
  // The keyboard goes back to the button that opened it.
  EXPECT_TRUE(pump_until([&] { return gtk_root_get_focus(GTK_ROOT(window)) != nullptr; }));
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  EXPECT_TRUE(focus == button || (focus != nullptr && gtk_widget_is_ancestor(focus, button)))
      << (focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "nothing");
  patch(ToolbarPatch{"search", tb::SetText{"xyz"}});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "xyz");

  // Wide again: the field is back in view.
  resize(900);
  EXPECT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(field) && !gtk_widget_get_mapped(button); }));
}

// In a narrow bar the search button opens its field every time: opened with a click and closed
// with Escape or a click outside, three times over, the popover is as wide as the field and the
// field shows at its full size each time, and GTK has nothing to complain about.
TEST_F(ToolbarTest, TheSearchButtonShowsItsFieldAtEveryOpening) {
  const NarrowSearch search = narrow_search();
  ASSERT_NE(search.button, nullptr);
  GtkWidget* slot = search.slot;
  GtkWidget* field = search.field;
  GtkWidget* button = search.button;
  const View away = search.away;
  const testing::LogComplaints complaints({"Gtk", "GLib-GObject"});
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    const auto at = testing::root_point(button, gtk_widget_get_width(button) / 2.0,
                                        gtk_widget_get_height(button) / 2.0);
    ASSERT_TRUE(at.has_value());
    testing::click_at(at->first, at->second);
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(pump_until([&] {
      popover = gtk_widget_get_ancestor(field, GTK_TYPE_POPOVER);
      return popover != nullptr && gtk_widget_get_mapped(popover) && gtk_widget_get_mapped(field) &&
             gtk_widget_get_width(field) >= 200;
    })) << "the popover showed no field";
    EXPECT_GE(gtk_widget_get_width(popover), 200);
    EXPECT_GE(gtk_widget_get_height(field), 20);
    EXPECT_TRUE(pump_until([&] {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
      return focus != nullptr && (focus == field || gtk_widget_is_ancestor(focus, field));
    })) << "the field has no keyboard";
    if (opening == 2) {
      const auto outside = testing::root_point(widget(away), 50, 40);
      ASSERT_TRUE(outside.has_value());
      testing::click_at(outside->first, outside->second);
    } else {
      testing::key(XK_Escape, true);
      testing::key(XK_Escape, false);
    }
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popover); }));
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_parent(field) == slot; }));
  }
  pump();
  EXPECT_EQ(complaints.count(), 0);
}

// A click outside the narrow bar's search popover closes it and leaves the search on, as the
// field's text: the button then shows it, lit in the selection colour with the text as its tooltip,
// so no filter is on unseen; Escape, or the text emptied from outside, puts the button back.
TEST_F(ToolbarTest, ASearchLeftOnByAClickOutsideItsPopoverShowsOnItsButton) {
  const NarrowSearch search = narrow_search();
  ASSERT_NE(search.button, nullptr);
  GtkWidget* slot = search.slot;
  GtkWidget* field = search.field;
  GtkWidget* button = search.button;
  const View away = search.away;
  // The share of the button's pixels on screen in the theme's selection colour (GTK's default
  // blue), 0 to 1: a thin focus ring at most while it is plain, its whole face once lit.
  const auto blue_share = [&] {
    const auto at = testing::root_point(button, 0, 0);
    const int width = gtk_widget_get_width(button);
    const int height = gtk_widget_get_height(button);
    if (!at || width <= 0 || height <= 0) return 0.0;
    const std::optional<testing::Image> shown =
        testing::screen_pixels(at->first, at->second, width, height);
    if (!shown) return 0.0;
    int blue = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = shown->at(x, y);
        const int r = static_cast<int>(p >> 24), g = static_cast<int>((p >> 16) & 0xff),
                  b = static_cast<int>((p >> 8) & 0xff);
        blue += std::abs(r - 0x35) < 40 && std::abs(g - 0x84) < 40 && std::abs(b - 0xe4) < 40;
      }
    }
    return static_cast<double>(blue) / (width * height);
  };
  const auto lit = [&] { return gtk_widget_has_css_class(button, "vesk-search-on"); };
  const auto open_and_type = [&](std::initializer_list<unsigned> keys) {
    click_into(button, field);
    if (HasFatalFailure()) return;
    for (const unsigned key : keys) {
      testing::key(key, true);
      testing::key(key, false);
    }
  };
  painted(button);
  EXPECT_LT(blue_share(), 0.3);
  EXPECT_FALSE(lit());

  open_and_type({XK_a, XK_b});
  ASSERT_TRUE(
      pump_until([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(field))) == "ab"; }));
  events.clear();
  const auto outside = testing::root_point(widget(away), 50, 40);
  ASSERT_TRUE(outside.has_value());
  testing::click_at(outside->first, outside->second);
  ASSERT_TRUE(pump_until(
      [&] { return gtk_widget_get_parent(field) == slot && gtk_widget_get_mapped(button); }));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "ab") << "the search was dropped";
  EXPECT_TRUE(unaddressed().empty()) << "the search changed";
  EXPECT_TRUE(lit());
  EXPECT_STREQ(gtk_widget_get_tooltip_text(button), "ab");
  EXPECT_TRUE(pump_until([&] { return blue_share() > 0.5; })) << "the button is not lit";
  if (const auto corner = testing::root_point(GTK_WIDGET(window), 0, 0)) {
    vesk_testing::keep_picture("toolbar-search-left-on",
                               testing::screen_png(corner->first, corner->second,
                                                   gtk_widget_get_width(GTK_WIDGET(window)), 60));
  }

  // Escape in the field clears the search, and the button is plain again.
  open_and_type({XK_Escape});
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_parent(field) == slot; }));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "");
  EXPECT_FALSE(lit());
  EXPECT_TRUE(pump_until([&] { return blue_share() < 0.3; })) << "the button is still lit";
  // A search set from outside lights it; emptied from outside, it is plain.
  patch(ToolbarPatch{"search", tb::SetText{"xyz"}});
  EXPECT_TRUE(lit());
  patch(ToolbarPatch{"search", tb::SetText{""}});
  EXPECT_FALSE(lit());
}

// Escape in a search field clears it, in the bar and in the narrow bar's popover (which it
// closes): the empty text reports like any edit, so no filter stays on unseen.
TEST_F(ToolbarTest, EscapeInASearchFieldClearsIt) {
  ASSERT_TRUE(edit(inserts({item("search", 0, 1, tb::Search{"", "Find", {}}, 5)})));
  GtkWidget* slot = item_widget("search");
  GtkWidget* field = toolbar::search_entry_of(slot);
  GtkWidget* button = toolbar::search_slot_button(slot);
  const auto resize = [&](double width) {
    vesk_spec::WindowRequest request;
    request.size = vesk_geometry::Size{width, 300};
    toolkit.apply_window(root, request);
  };
  const auto changed = [](std::string text) {
    return Event(Event::ToolbarChanged{5, ToolbarValue(tb::Text{std::move(text)})});
  };
  const auto type_and_escape = [&](GtkWidget* clicked) {
    click_into(clicked, field);
    if (HasFatalFailure()) return;
    events.clear();
    for (const unsigned key : {XK_a, XK_b, XK_Escape}) {
      testing::key(key, true);
      testing::key(key, false);
    }
    EXPECT_TRUE(pump_until([&] { return unaddressed().size() >= 3; }));
    EXPECT_EQ(unaddressed(), (std::vector<Event>{changed("a"), changed("ab"), changed("")}));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "");
  };
  // In the bar.
  resize(900);
  ASSERT_TRUE(pump_until(
      [&] { return gtk_widget_get_width(widget(root)) == 900 && gtk_widget_get_mapped(field); }));
  pump();
  type_and_escape(field);
  // In the narrow bar's popover, which Escape closes too.
  resize(100);
  ASSERT_TRUE(pump_until(
      [&] { return gtk_widget_get_width(widget(root)) < 900 && gtk_widget_get_mapped(button); }));
  pump();
  type_and_escape(button);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_parent(field) == slot; }));
}

TEST_F(ToolbarTest, ButtonsTogglesAndLinkedSegmentsReportAndPatchesStayQuiet) {
  std::vector<vesk_spec::ToolbarSegment> segments{{"One", {}}, {"Two", {}}, {"Three", {}}};
  ASSERT_TRUE(edit(inserts(
      {item("press", 0, 1, tb::Button{}, 7), item("toggle", 0, 1, tb::Toggle{false}, 8),
       item("segments", 0, 1, tb::Segmented{segments, 3}, 9), item("label", 0, 1, tb::Label{})})));
  GtkWidget* group = item_widget("segments");
  int width = 0, height = 0;
  gtk_widget_get_size_request(group, &width, &height);
  EXPECT_EQ(width, 132);
  EXPECT_EQ(height, 24);
  for (GtkWidget* segment = gtk_widget_get_first_child(group); segment != nullptr;
       segment = gtk_widget_get_next_sibling(segment)) {
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(segment)));  // 3 selects none
  }
  EXPECT_TRUE(GTK_IS_LABEL(item_widget("label")));

  g_signal_emit_by_name(item_widget("press"), "clicked");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item_widget("toggle")), TRUE);
  gtk_toggle_button_set_active(
      GTK_TOGGLE_BUTTON(gtk_widget_get_next_sibling(gtk_widget_get_first_child(group))), TRUE);
  EXPECT_EQ(unaddressed(),
            (std::vector<Event>{Event(Event::MenuAction{7}),
                                Event(Event::ToolbarChanged{8, ToolbarValue(tb::Toggled{true})}),
                                Event(Event::ToolbarChanged{9, ToolbarValue(tb::Selected{1})})}));

  events.clear();
  patch(ToolbarPatch{"toggle", tb::SetToggle{false}});
  patch(ToolbarPatch{"segments", tb::SetSelected{2}});
  patch(ToolbarPatch{"segments", tb::SetSelected{3}});  // past the segments: nothing
  patch(ToolbarPatch{"press", tb::SetEnabled{false}});
  patch(ToolbarPatch{"label", tb::SetLabel{"Renamed", std::nullopt}});
  EXPECT_TRUE(unaddressed().empty());
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(item_widget("toggle"))));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gtk_widget_get_last_child(group))));
  EXPECT_FALSE(gtk_widget_get_sensitive(item_widget("press")));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(item_widget("label"))), "Renamed");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(item_widget("label")), "Renamed");
}

// A click on a bar item leaves the keyboard where it was (a field being typed into keeps it), as
// the item acts: what is typed next never presses the item again.
TEST_F(ToolbarTest, AClickedItemTakesNoFocus) {
  std::vector<vesk_spec::ToolbarSegment> segments{{"One", {}}, {"Two", {}}};
  ASSERT_TRUE(edit(
      inserts({item("press", 0, 1, tb::Button{}, 7), item("toggle", 0, 1, tb::Toggle{false}, 8),
               item("segments", 0, 1, tb::Segmented{segments, 0}, 9),
               item("more", 0, 1, tb::Menu{}, 10)})));
  const View field =
      toolkit.realize("vesk.text_field", vesk_spec::props::TextFieldProps{}, NodeId(30));
  toolkit.insert(root, field, 0);
  toolkit.set_frame(field, {{10, 10}, {200, 30}}, std::nullopt);
  GtkWidget* second_segment = gtk_widget_get_last_child(item_widget("segments"));
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(widget(field)) && gtk_widget_get_width(widget(field)) > 0 &&
           gtk_widget_get_mapped(second_segment);
  }));
  const auto typing_in_field = [&] {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus != nullptr &&
           (focus == widget(field) || gtk_widget_is_ancestor(focus, widget(field)));
  };
  // Typing in the field: a click there first.
  const auto in_field = testing::root_point(widget(field), 20, 15);
  ASSERT_TRUE(in_field.has_value());
  testing::click_at(in_field->first, in_field->second);
  ASSERT_TRUE(pump_until(typing_in_field));
  for (GtkWidget* clicked : {item_widget("press"), item_widget("toggle"), second_segment}) {
    SCOPED_TRACE(G_OBJECT_TYPE_NAME(clicked));
    const std::size_t before = unaddressed().size();
    const auto at = testing::root_point(clicked, gtk_widget_get_width(clicked) / 2.0,
                                        gtk_widget_get_height(clicked) / 2.0);
    ASSERT_TRUE(at.has_value());
    testing::click_at(at->first, at->second);
    EXPECT_TRUE(pump_until([&] { return unaddressed().size() == before + 1; })) << "no action";
    EXPECT_TRUE(typing_in_field()) << "the item took the focus";
  }
  // The menu's popover takes the focus while it is open, never its button.
  GtkWidget* more = item_widget("more");
  EXPECT_FALSE(gtk_widget_get_focus_on_click(more));
  EXPECT_FALSE(gtk_widget_get_focus_on_click(gtk_widget_get_first_child(more)));
}

double luminance(std::uint32_t p) {
  return (0.2126 * ((p >> 24) & 0xff) + 0.7152 * ((p >> 16) & 0xff) + 0.0722 * ((p >> 8) & 0xff)) /
         255.0;
}

// The bar's own colour in its picture: its leftmost column, half way down.
double bar_luminance(const testing::Image& image) {
  return luminance(image.at(1, image.height / 2));
}

// How much lighter (positive) or darker (negative) than the bar the widget's ink is: the pixel
// of its area in the picture of `around` that differs most from the bar.
double ink_against_bar(const testing::Image& image, GtkWidget* around, GtkWidget* widget) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, around, &bounds)) return 0;
  const double bar = bar_luminance(image);
  double most = 0;
  for (int y = static_cast<int>(bounds.origin.y);
       y < static_cast<int>(bounds.origin.y + bounds.size.height); ++y) {
    for (int x = static_cast<int>(bounds.origin.x);
         x < static_cast<int>(bounds.origin.x + bounds.size.width); ++x) {
      const double difference = luminance(image.at(x, y)) - bar;
      if (std::abs(difference) > std::abs(most)) most = difference;
    }
  }
  return most;
}

GtkWidget* image_below(GtkWidget* widget) {
  if (GTK_IS_IMAGE(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = image_below(child)) return found;
  }
  return nullptr;
}

TEST_F(ToolbarTest, ItemSymbolsLightUpInTheDarkAppearance) {
  ToolbarItem add = item("add", 0, 1);
  add.icon = vesk_spec::Icon(vesk_spec::Symbol::Add);
  ASSERT_TRUE(edit(inserts({add})));
  GtkWidget* button = item_widget("add");
  ASSERT_NE(button, nullptr);
  // An item image as other libraries' renderers show it (the settings panel's tabs), in the
  // header bar too.
  auto* other = static_cast<GtkWidget*>(item_image(vesk_spec::Icon(vesk_spec::Symbol::Star), 20));
  ASSERT_NE(other, nullptr);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header_bar_of(window)), other);
  GtkWidget* header = static_cast<GtkWidget*>(header_bar_of(window));
  ASSERT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(button) && gtk_widget_get_mapped(other); }));
  GtkWidget* symbol = image_below(button);
  ASSERT_NE(symbol, nullptr);
  std::optional<testing::Image> light;
  // Drawn once its frame came.
  ASSERT_TRUE(pump_until([&] {
    light = testing::render(header);
    return light.has_value();
  }));
  EXPECT_GT(bar_luminance(*light), 0.6);
  EXPECT_LT(ink_against_bar(*light, header, symbol), -0.3) << "a dark symbol on a light bar";

  struct SystemAgain {
    GtkToolkit& toolkit;
    ~SystemAgain() {
      toolkit.set_appearance(vesk_spec::Appearance::System);
      testing::pump();
    }
  } system_again{toolkit};
  toolkit.set_appearance(vesk_spec::Appearance::Dark);
  ASSERT_TRUE(pump_until([] { return theme_is_dark(); }));
  std::optional<testing::Image> dark;
  // Once the bar is dark, the symbols take its light text colour.
  ASSERT_TRUE(pump_until([&] {
    dark = testing::render(header);
    return dark && bar_luminance(*dark) < 0.4;
  }));
  EXPECT_TRUE(pump_until([&] {
    dark = testing::render(header);
    return dark && ink_against_bar(*dark, header, symbol) > 0.3 &&
           ink_against_bar(*dark, header, other) > 0.3;
  })) << "symbol "
      << ink_against_bar(*dark, header, symbol) << ", other image "
      << ink_against_bar(*dark, header, other);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
