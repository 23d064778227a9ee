// Window chrome under a window manager (openbox) on a private X server: drag regions move their
// window through the manager (a control inside one keeps its press, a double click maximizes),
// the title-bar buttons follow what the window allows, in its header bar and in what the manager
// offers; and with a compositing manager, a window without shadow draws none and a transparent
// backdrop shows what lies behind the window.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backend.hpp"
#include "chrome_internal.hpp"
#include "support.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;

TEST(ChromeLayout, TheDecorationLayoutKeepsOnlyTheAllowedButtonsOnTheirSides) {
  struct Case {
    const char* layout;
    bool minimizable, maximizable, closable;
    const char* expected;
  };
  const Case cases[] = {
      {"menu:minimize,maximize,close", true, true, true, "menu:minimize,maximize,close"},
      {"menu:minimize,maximize,close", false, true, true, "menu:maximize,close"},
      {"menu:minimize,maximize,close", true, false, false, "menu:minimize"},
      {"close,minimize:menu", false, true, true, "close:menu"},
      {"icon:minimize, maximize ,close", true, false, true, "icon:minimize,close"},
      {":close", true, true, false, ":"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chrome::allowed_layout(c.layout, c.minimizable, c.maximizable, c.closable),
              c.expected)
        << c.layout;
  }
}

class ManagedChromeTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    manager_.emplace();
    ASSERT_TRUE(manager_->running()) << "openbox did not start";
    if (composited_) {
      compositor_.emplace();
      ASSERT_TRUE(compositor_->running()) << "xcompmgr did not start";
    }
    ShownWindowTest::SetUp();
    ASSERT_TRUE(pump_until(testing::window_manager_seen, std::chrono::seconds(30)));
  }
  ~ManagedChromeTest() override = default;

  static bool focused(GtkWindow* window) {
    return pump_until([&] {
      if (gtk_window_is_active(window)) return true;
      gtk_window_present(window);
      return false;
    });
  }

  static GtkWindow* window_of_view(const View& content) {
    return static_cast<GtkWindow*>(window_of(content));
  }

  // The window's top-left corner on the desktop.
  vesk_geometry::Point origin(const View& content) {
    return toolkit.window_frame(content).value_or(vesk_geometry::Rect{}).origin;
  }

  bool composited_ = false;
  std::optional<testing::WindowManager> manager_;
  std::optional<testing::Compositor> compositor_;
};

// The buttons the header bar shows, by their style class.
std::vector<std::string> title_buttons(GtkWidget* header) {
  std::vector<std::string> found;
  const auto walk = [&](auto&& self, GtkWidget* widget) -> void {
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget)) {
      for (const char* name : {"minimize", "maximize", "close"}) {
        if (gtk_widget_has_css_class(widget, name)) found.emplace_back(name);
      }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      self(self, child);
    }
  };
  walk(walk, header);
  return found;
}

// Whether the window asks the window manager for the Motif function (all of them when it names
// none); the manager's menus, keys and its own title bar follow them.
bool offers(GtkWindow* window, unsigned long function) {
  const auto hints = testing::window_longs(GTK_WIDGET(window), "_MOTIF_WM_HINTS");
  if (hints.size() < 2 || (hints[0] & 1) == 0 || (hints[1] & 1) != 0) return true;
  return (hints[1] & function) != 0;
}

TEST_F(ManagedChromeTest, TheTitleBarShowsAndTheWindowManagerIsAskedForOnlyWhatTheWindowAllows) {
  g_object_set(gtk_settings_get_default(), "gtk-decoration-layout", "menu:minimize,maximize,close",
               nullptr);
  struct Case {
    const char* name;
    void (*change)(vesk_spec::WindowRequest&);
    std::vector<std::string> buttons;
    unsigned long withheld;  // the Motif function no longer asked for
  };
  const Case cases[] = {
      {"not minimizable", [](auto& r) { r.minimizable = false; }, {"maximize", "close"}, 8},
      {"not maximizable", [](auto& r) { r.maximizable = false; }, {"minimize", "close"}, 16},
      {"not closable", [](auto& r) { r.closable = false; }, {"minimize", "maximize"}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const View content = open();
    GtkWindow* window = window_of_view(content);
    ASSERT_TRUE(focused(window));
    auto* header = static_cast<GtkWidget*>(header_bar_of(window));
    ASSERT_NE(header, nullptr);
    const std::vector<std::string> all{"minimize", "maximize", "close"};
    EXPECT_TRUE(pump_until([&] { return title_buttons(header) == all; }));
    EXPECT_TRUE(pump_until([&] { return offers(window, c.withheld); }));

    vesk_spec::WindowRequest request;
    c.change(request);
    toolkit.apply_window(content, request);
    EXPECT_TRUE(pump_until([&] { return title_buttons(header) == c.buttons; }))
        << title_buttons(header).size() << " buttons";
    EXPECT_TRUE(pump_until([&] { return !offers(window, c.withheld); }));

    // Allowed again, the button and the action come back.
    vesk_spec::WindowRequest back;
    back.minimizable = true;
    back.maximizable = true;
    back.closable = true;
    toolkit.apply_window(content, back);
    EXPECT_TRUE(pump_until([&] { return title_buttons(header) == all; }));
    EXPECT_TRUE(pump_until([&] { return offers(window, c.withheld); }));
    forget_window(content);
  }
}

// A drag region at the top of the window with a button in it.
struct RegionFixture {
  View region;
  GtkWidget* button = nullptr;
  int clicks = 0;
};

TEST_F(ManagedChromeTest, ADragRegionMovesItsWindowButNotFromAButtonAndADoubleClickMaximizes) {
  const View content = open();
  GtkWindow* window = window_of_view(content);
  ASSERT_TRUE(focused(window));
  RegionFixture fixture;
  fixture.region = toolkit.realize("vesk.container", {}, NodeId(20));
  toolkit.insert(content, fixture.region, 0);
  toolkit.set_frame(fixture.region, {{0, 0}, {480, 60}}, std::nullopt);
  GtkWidget* region = widget(fixture.region);
  fixture.button = gtk_button_new_with_label("Press");
  gtk_widget_set_parent(fixture.button, region);
  set_child_frame(fixture.button, {{380, 10}, {80, 40}});
  g_signal_connect(fixture.button, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer data) { ++*static_cast<int*>(data); }),
                   &fixture.clicks);
  toolkit.set_drag_region(fixture.region, true);
  // Laid out: the region and the button have their sizes.
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(fixture.button) && gtk_widget_get_width(fixture.button) > 0 &&
           gtk_widget_get_width(region) == 480;
  })) << gtk_widget_get_width(fixture.button)
      << " " << gtk_widget_get_width(region);

  // A press on the button inside the region is the button's: it clicks, the window stays.
  const vesk_geometry::Point settled = origin(content);
  const auto on_button =
      testing::root_point(fixture.button, gtk_widget_get_width(fixture.button) / 2.0,
                          gtk_widget_get_height(fixture.button) / 2.0);
  ASSERT_TRUE(on_button.has_value());
  testing::move_pointer(on_button->first, on_button->second);
  testing::pump();
  testing::button(1, true);
  testing::move_pointer(on_button->first + 2, on_button->second + 1);
  testing::pump();
  testing::button(1, false);
  EXPECT_TRUE(pump_until([&] { return fixture.clicks == 1; }));
  EXPECT_EQ(origin(content), settled);

  const vesk_geometry::Point before = origin(content);
  const auto grab = testing::root_point(region, 100, 30);
  ASSERT_TRUE(grab.has_value());
  testing::move_pointer(grab->first, grab->second);
  testing::pump();
  testing::button(1, true);
  // The manager moves the window while the pointer moves with the button held.
  int step = 0;
  const bool moved = pump_until([&] {
    ++step;
    testing::move_pointer(grab->first + 120 + step % 2, grab->second + 90);
    const vesk_geometry::Point now = origin(content);
    return now.x >= before.x + 100 && now.y >= before.y + 70;
  });
  EXPECT_TRUE(moved) << "the window stayed at " << origin(content).x << "," << origin(content).y;
  // It follows the pointer to where the drag ends.
  testing::move_pointer(grab->first + 120, grab->second + 90);
  const vesk_geometry::Point dragged{before.x + 120, before.y + 90};
  EXPECT_TRUE(pump_until([&] { return origin(content) == dragged; }))
      << origin(content).x << "," << origin(content).y;
  testing::button(1, false);
  EXPECT_EQ(fixture.clicks, 1);
  // The manager lets the pointer go once it has seen the button go up.
  ASSERT_TRUE(pump_until([] { return !testing::pointer_grabbed(); }));

  // A double click on the region does the title bar's double click: maximizing.
  g_object_set(gtk_settings_get_default(), "gtk-titlebar-double-click", "toggle-maximize", nullptr);
  const auto again = testing::root_point(region, 100, 30);
  ASSERT_TRUE(again.has_value());
  testing::click_at(again->first, again->second);
  testing::click_at(again->first, again->second);
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_maximized(window); }));

  // Unregistered, the view is a region no more.
  toolkit.set_drag_region(fixture.region, false);
  EXPECT_FALSE(chrome::is_drag_region(region));
}

// Whether the window manager has the window maximized, either way.
bool maximized_by_manager(GtkWindow* window) {
  for (const std::string& state : testing::window_atoms(GTK_WIDGET(window), "_NET_WM_STATE")) {
    if (state.rfind("_NET_WM_STATE_MAXIMIZED_", 0) == 0) return true;
  }
  return false;
}

// Forgets the clicks every click gesture inside the widget has counted: the next click is a
// first one, however soon it comes.
void forget_clicks(GtkWidget* widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_CLICK(controller)) gtk_event_controller_reset(controller);
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    forget_clicks(child);
  }
}

// GTK's own double click on the header bar maximizes a resizable window only while it may be
// maximized: one that may not (resizable still) stays as it is, and so does GTK's window action.
TEST_F(ManagedChromeTest, TheHeaderBarsDoubleClickMaximizesOnlyAWindowThatMayBeMaximized) {
  g_object_set(gtk_settings_get_default(), "gtk-titlebar-double-click", "toggle-maximize", nullptr);
  const View content = open();
  GtkWindow* window = window_of_view(content);
  ASSERT_TRUE(focused(window));
  auto* header = static_cast<GtkWidget*>(header_bar_of(window));
  ASSERT_NE(header, nullptr);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(header) > 0; }));
  int releases = 0;
  GtkEventController* seen = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(seen, GTK_PHASE_CAPTURE);
  g_signal_connect(
      seen, "event",
      G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
        if (gdk_event_get_event_type(event) == GDK_BUTTON_RELEASE) {
          ++*static_cast<int*>(data);
        }
        return FALSE;
      }),
      &releases);
  gtk_widget_add_controller(GTK_WIDGET(window), seen);
  // A double click in the middle of the bar, once the window has taken both clicks. GTK counts
  // clicks that follow each other closely into one run and maximizes at the second only: each
  // double click begins a run of its own.
  const auto double_click_bar = [&] {
    forget_clicks(header);
    const auto at = testing::root_point(header, gtk_widget_get_width(header) / 2.0,
                                        gtk_widget_get_height(header) / 2.0);
    ASSERT_TRUE(at.has_value());
    const int before = releases;
    testing::click_at(at->first, at->second);
    testing::click_at(at->first, at->second);
    ASSERT_TRUE(pump_until([&] { return releases == before + 2; }));
  };
  // The window manager hears of a move after anything asked of it before: once the window moved,
  // a maximizing asked for before would have been done.
  const auto moved_on = [&] {
    vesk_spec::WindowRequest moved;
    const vesk_geometry::Point there{origin(content).x + 30, origin(content).y + 20};
    moved.position = there;
    toolkit.apply_window(content, moved);
    return pump_until([&] { return origin(content) == there; });
  };

  vesk_spec::WindowRequest request;
  request.maximizable = false;
  toolkit.apply_window(content, request);
  ASSERT_TRUE(gtk_window_get_resizable(window));
  double_click_bar();
  EXPECT_TRUE(moved_on()) << "the window did not move";
  EXPECT_FALSE(maximized_by_manager(window)) << "the double click maximized the window";
  EXPECT_FALSE(gtk_window_is_maximized(window));
  gtk_widget_activate_action(header, "window.toggle-maximized", nullptr);
  EXPECT_TRUE(moved_on());
  EXPECT_FALSE(maximized_by_manager(window)) << "the window action maximized the window";

  // Allowed again, the double click maximizes.
  request.maximizable = true;
  toolkit.apply_window(content, request);
  double_click_bar();
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_maximized(window); }));
  EXPECT_TRUE(maximized_by_manager(window));
  forget_window(content);
}

class CompositedChromeTest : public ManagedChromeTest {
 protected:
  CompositedChromeTest() { composited_ = true; }
};

// Whether any pixel of the window's own surface outside its widget (the margin GTK keeps around
// a decorated window for its shadow and resize border) is drawn.
std::optional<bool> draws_around(GtkWindow* window) {
  const auto pixels = testing::window_pixels(GTK_WIDGET(window));
  if (!pixels) return std::nullopt;
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  const int left = static_cast<int>(dx);
  const int top = static_cast<int>(dy);
  const int right = left + gtk_widget_get_width(GTK_WIDGET(window));
  const int bottom = top + gtk_widget_get_height(GTK_WIDGET(window));
  if (left <= 0 || top <= 0) return std::nullopt;  // no margin: no shadow to look at
  for (int y = 0; y < pixels->image.height; ++y) {
    for (int x = 0; x < pixels->image.width; ++x) {
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      if (!inside && (pixels->image.at(x, y) & 0xff) != 0) return true;
    }
  }
  return false;
}

TEST_F(CompositedChromeTest, AWindowWithoutShadowDrawsNothingAroundItself) {
  ASSERT_TRUE(gdk_display_is_composited(gdk_display_get_default()));
  const View shadowed = open({}, false, NodeId(7));
  vesk_spec::WindowOptions plain;
  plain.shadow = 0;
  const View bare = open(plain, false, NodeId(8));
  GtkWindow* with = window_of_view(shadowed);
  GtkWindow* without = window_of_view(bare);
  EXPECT_TRUE(pump_until([&] { return draws_around(with) == std::optional<bool>(true); }))
      << "the window with a shadow drew none";
  EXPECT_TRUE(pump_until([&] { return draws_around(without) == std::optional<bool>(false); }))
      << "the window without shadow drew one";
}

TEST_F(CompositedChromeTest, ATransparentBackdropShowsWhatLiesBehindTheWindow) {
  ASSERT_TRUE(gdk_display_is_composited(gdk_display_get_default()));
  // A red window behind, where the transparent one will lie.
  GtkWidget* behind = gtk_window_new();
  gtk_window_set_decorated(GTK_WINDOW(behind), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(behind), 600, 600);
  GtkCssProvider* red = gtk_css_provider_new();
  gtk_css_provider_load_from_data(red, "window.behind { background: rgb(255, 0, 0); }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(red),
                                             GTK_STYLE_PROVIDER_PRIORITY_USER);
  g_object_unref(red);
  gtk_widget_add_css_class(behind, "behind");
  gtk_window_present(GTK_WINDOW(behind));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(behind); }));
  // The manager places a window once it maps it: it is moved until it stays.
  ASSERT_TRUE(pump_until([&] {
    move_window(GTK_WINDOW(behind), {0, 0});
    const auto frame = frame_of(GTK_WINDOW(behind));
    return frame && frame->origin == vesk_geometry::Point{0, 0};
  }));

  vesk_spec::WindowOptions options;
  options.backdrop = 4;
  options.width = 300;
  options.height = 200;
  options.placement = vesk_spec::WindowPlacement::TopLeft{40, 40};
  const View content = open(options);
  GtkWindow* window = window_of_view(content);
  ASSERT_TRUE(focused(window));
  ASSERT_TRUE(pump_until([&] {
    move_window(window, {40, 40});
    return origin(content) == vesk_geometry::Point{40, 40};
  }));
  GtkWidget* inner = widget(content);

  // A window of a visual with alpha, whose content is clear.
  std::optional<testing::WindowPixels> own;
  std::uint32_t centre = 0xffffffff;
  EXPECT_TRUE(pump_until([&] {
    own = testing::window_pixels(GTK_WIDGET(window));
    if (!own) return false;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
    const graphene_point_t middle = GRAPHENE_POINT_INIT(150, 100);
    graphene_point_t point{};
    if (!gtk_widget_compute_point(inner, GTK_WIDGET(window), &middle, &point)) return false;
    centre = own->image.at(static_cast<int>(point.x + dx), static_cast<int>(point.y + dy));
    return (centre & 0xff) == 0;
  })) << "the content's pixel is "
      << std::hex << centre;
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->depth, 32);

  // On screen, the red window shows through.
  const auto at = testing::root_point(inner, 150, 100);
  ASSERT_TRUE(at.has_value());
  std::uint32_t shown = 0;
  EXPECT_TRUE(pump_until([&] {
    const auto screen = testing::screen_pixels(at->first, at->second, 1, 1);
    shown = screen ? screen->at(0, 0) : 0;
    return shown == 0xff0000ff;
  })) << "the screen shows "
      << std::hex << shown;

  // The header bar keeps its look: it is not clear.
  auto* header = static_cast<GtkWidget*>(header_bar_of(window));
  ASSERT_NE(header, nullptr);
  const auto on_bar = testing::root_point(header, 5, gtk_widget_get_height(header) / 2.0);
  ASSERT_TRUE(on_bar.has_value());
  // The screen showed red at the content before the compositor had drawn the window there as
  // well, so the bar's pixel is waited for: a clear bar would stay red.
  std::uint32_t on_screen = 0;
  EXPECT_TRUE(pump_until([&] {
    const auto bar = testing::screen_pixels(on_bar->first, on_bar->second, 1, 1);
    on_screen = bar ? bar->at(0, 0) : 0xff0000ffu;
    return on_screen != 0xff0000ffu;
  })) << "the header bar shows "
      << std::hex << on_screen;
  gtk_window_destroy(GTK_WINDOW(behind));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
