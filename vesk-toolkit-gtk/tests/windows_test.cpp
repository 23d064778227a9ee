// Windows and screens on a private X server: content sizes, cascading and centred placement,
// screens, titles, and window states under a window manager.
#include <vesk_core/frames.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <X11/keysym.h>

#include "backend.hpp"
#include "menus_internal.hpp"
#include "support.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
using vesk_spec::WindowState;

class WindowsTest : public ShownWindowTest {
 protected:
  bool has_event(NodeId node, const vesk_spec::Event& event) const {
    for (const auto& [to, seen] : events) {
      if (to == node && seen == event) return true;
    }
    return false;
  }
};

TEST_F(WindowsTest, TheContentGetsTheOptionsSizeAndIsReportedToTheRoot) {
  vesk_spec::WindowOptions options;
  options.title = "Vesk";
  const View content = open(options);
  auto* window = static_cast<GtkWindow*>(window_of(content));
  EXPECT_STREQ(gtk_window_get_title(window), "Vesk");
  ASSERT_TRUE(pump_until([&] {
    return has_event(NodeId(7), vesk_spec::Event(vesk_spec::Event::WindowResized{{480, 640}}));
  })) << gtk_widget_get_width(widget(content))
      << "x" << gtk_widget_get_height(widget(content)) << " window "
      << gtk_widget_get_width(GTK_WIDGET(window)) << "x"
      << gtk_widget_get_height(GTK_WIDGET(window)) << " events " << events.size();
  EXPECT_EQ(gtk_widget_get_width(widget(content)), 480);
  EXPECT_EQ(gtk_widget_get_height(widget(content)), 640);

  toolkit.set_window_title(content, "Renamed");
  EXPECT_STREQ(gtk_window_get_title(window), "Renamed");
  EXPECT_FALSE(toolkit.window_frame(toolkit.realize("vesk.container", {}, NodeId(8))));
}

TEST_F(WindowsTest, WindowsCascadeAndAUtilityWindowIsCentredWithAThirdAbove) {
  const View one = open({}, false, NodeId(7));
  const View two = open({}, false, NodeId(8));
  EXPECT_EQ(toolkit.window_frame(one)->origin, (vesk_geometry::Point{24, 24}));
  EXPECT_EQ(toolkit.window_frame(two)->origin, (vesk_geometry::Point{48, 48}));

  vesk_spec::WindowOptions small;
  small.width = 300;
  small.height = 200;
  const View utility = open(small, true, NodeId(9));
  auto* window = static_cast<GtkWidget*>(window_of(utility));
  const std::vector<vesk_spec::Monitor> screens = toolkit.monitors();
  ASSERT_FALSE(screens.empty());
  // Placed once it has its size.
  auto centred = [&] {
    const auto frame = toolkit.window_frame(utility);
    const vesk_geometry::Point expected =
        centred_origin(screens[0].visible_frame, frame->size, 1.0 / 3.0);
    return std::abs(frame->origin.x - expected.x) <= 1 &&
           std::abs(frame->origin.y - expected.y) <= 1;
  };
  EXPECT_TRUE(pump_until(centred))
      << toolkit.window_frame(utility)->origin.x << ", " << toolkit.window_frame(utility)->origin.y;
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
}

TEST_F(WindowsTest, ScreensAreNumberedFromOneWithTheirFrames) {
  const std::vector<vesk_spec::Monitor> screens = toolkit.monitors();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].id, "1");
  EXPECT_EQ(screens[0].frame, (vesk_geometry::Rect{{0, 0}, {1280, 1024}}));
  EXPECT_DOUBLE_EQ(screens[0].scale, 1);
}

TEST_F(WindowsTest, RoleColoursFallBackToTheirTableWithoutATheme) {
  using vesk_spec::ink::SystemColor;
  const vesk_geometry::Color link = fallback_colour(SystemColor::Link, false);
  EXPECT_EQ(link, (vesk_geometry::Color{0, 102 / 255.0, 204 / 255.0, 1}));
  const vesk_geometry::Color selection = fallback_colour(SystemColor::Selection, true);
  EXPECT_EQ(selection, (vesk_geometry::Color{63 / 255.0, 131 / 255.0, 1, 0.35}));
  // Without a first window the theme is not asked.
  EXPECT_EQ(toolkit.system_color(SystemColor::Link), link);
}

// The application's variant replaces the session's until the system appearance is asked for
// again; asking for it while the session's value holds changes nothing (GTK would reload the
// theme for every reset).
TEST_F(WindowsTest, TheSystemAppearanceResetsOnlyAVariantTheApplicationChose) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean session = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &session, nullptr);
  int notified = 0;
  const gulong handler = g_signal_connect_swapped(
      settings, "notify::gtk-application-prefer-dark-theme",
      G_CALLBACK(+[](int* count) { ++*count; }), &notified);
  const auto dark = [&] {
    gboolean value = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &value, nullptr);
    return value != FALSE;
  };

  toolkit.set_appearance(vesk_spec::Appearance::System);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(dark(), session != FALSE);

  toolkit.set_appearance(vesk_spec::Appearance::Dark);
  EXPECT_TRUE(dark());
  toolkit.set_appearance(vesk_spec::Appearance::Light);
  EXPECT_FALSE(dark());
  const int chosen = notified;
  toolkit.set_appearance(vesk_spec::Appearance::System);
  EXPECT_EQ(notified, chosen + 1);
  EXPECT_EQ(dark(), session != FALSE);
  toolkit.set_appearance(vesk_spec::Appearance::System);
  EXPECT_EQ(notified, chosen + 1);
  g_signal_handler_disconnect(settings, handler);
}

TEST_F(WindowsTest, ClosingAndFocusingWorkOnSecondaryWindowsOnly) {
  const View content = open();
  auto* window = static_cast<GtkWidget*>(window_of(content));
  toolkit.close_window(content);
  EXPECT_FALSE(gtk_widget_get_visible(window));
  EXPECT_TRUE(has_event(NodeId(7), vesk_spec::Event(vesk_spec::Event::WindowClosing{})));
  toolkit.focus_window(content);
  EXPECT_TRUE(gtk_widget_get_visible(window));
}

// A window's content reports its size on a later turn, and the X server answers a resize later
// still: a layout at a size asked for before the window was fitted must not be taken for the
// fitted size falling short (which left the content 60 points short, for good).
TEST_F(WindowsTest, AWindowFittedWhileAnEarlierResizeIsOnItsWayTakesTheFittedSize) {
  vesk_spec::WindowOptions options;
  options.width = 400;
  options.height = 500;
  const View content = open(options);
  auto* window = static_cast<GtkWidget*>(window_of(content));
  auto content_is = [&](int width, int height) {
    return [&, width, height] {
      return gtk_widget_get_width(widget(content)) == width &&
             gtk_widget_get_height(widget(content)) == height;
    };
  };
  ASSERT_TRUE(pump_until(content_is(400, 500)));

  // GTK works out the window's size for the request, then asks the X server for it.
  bool sized = false;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  const gulong handler = g_signal_connect(
      surface, "compute-size", G_CALLBACK(+[](GdkToplevel*, GdkToplevelSize*, gpointer data) {
        *static_cast<bool*>(data) = true;
      }),
      &sized);
  vesk_spec::WindowRequest request;
  request.size = vesk_geometry::Size{400, 560};
  toolkit.apply_window(content, request);
  const bool asked = pump_until([&] { return sized; });
  g_signal_handler_disconnect(surface, handler);
  ASSERT_TRUE(asked);

  toolkit.fit_window(content, 400, 450);
  EXPECT_TRUE(pump_until(content_is(400, 450)))
      << gtk_widget_get_width(widget(content)) << "x" << gtk_widget_get_height(widget(content));
}

// A window reports its content's size on a later turn; a window dropped in between is gone by
// then, and its report must not reach it.
TEST_F(WindowsTest, ASizeReportOfADroppedWindowIsIgnored) {
  const View content = open();
  vesk_spec::WindowRequest request;
  request.size = vesk_geometry::Size{420, 560};
  toolkit.apply_window(content, request);
  // Laid out at the new size, its report posted and not yet run.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(widget(content)) == 420; }));
  const std::size_t before = events.size();
  toolkit.release(content);
  ASSERT_EQ(window_of(content), nullptr);
  testing::pump();
  for (std::size_t i = before; i < events.size(); ++i) {
    EXPECT_FALSE(std::holds_alternative<vesk_spec::Event::WindowResized>(events[i].second));
  }
}

// An environment variable set (or unset) for the life of the object, restored afterwards.
class EnvSetting {
 public:
  EnvSetting(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvSetting() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The main window, presented as at launch, with its frame kept in a private data folder.
class MainWindowTest : public WindowsTest {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vesk-main-frame-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    data_.emplace("VESK_DATA_DIR", folder_.string());
    WindowsTest::SetUp();
  }
  void TearDown() override {
    data_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Makes and presents the main window for options of 400 × 300, launched by a script or not.
  View present(bool scripted) {
    const EnvSetting window("VESK_WINDOW",
                            scripted ? std::optional<std::string>("") : std::nullopt);
    const View content = toolkit.make_window(options_, false, std::nullopt);
    present_first_window(options_);
    return content;
  }
  // Waits until the content is `width` × `height`.
  bool content_becomes(const View& content, int width, int height) {
    const bool reached = pump_until([&] {
      return gtk_widget_get_width(widget(content)) == width &&
             gtk_widget_get_height(widget(content)) == height;
    });
    EXPECT_TRUE(reached) << gtk_widget_get_width(widget(content)) << "x"
                         << gtk_widget_get_height(widget(content)) << " for " << width << "x"
                         << height;
    return reached;
  }

 private:
  std::filesystem::path folder_;
  std::optional<EnvSetting> data_;
  const EnvSetting script_{"VESK_SCRIPT", std::nullopt};
  vesk_spec::WindowOptions options_ = [] {
    vesk_spec::WindowOptions options;
    options.width = 400;
    options.height = 300;
    return options;
  }();
};

// The main window reopens with the content size it had when the last run ended, not the
// options' size; a scripted launch ignores what was kept.
TEST_F(MainWindowTest, ReopensAtItsRememberedContentSize) {
  vesk_core::frames::save("vesk.main", vesk_geometry::Rect{{60, 40}, {520, 380}}, false);
  ASSERT_TRUE(vesk_core::frames::load("vesk.main"));

  struct Case {
    bool scripted;
    int width;
    int height;
  };
  for (const Case c : {Case{false, 520, 380}, Case{true, 400, 300}}) {
    SCOPED_TRACE(c.scripted ? "scripted" : "not scripted");
    const View content = present(c.scripted);
    if (!content_becomes(content, c.width, c.height)) continue;
    // Nothing pulls it back later.
    testing::pump();
    EXPECT_EQ(gtk_widget_get_width(widget(content)), c.width);
    EXPECT_EQ(gtk_widget_get_height(widget(content)), c.height);
  }
}

// The main window's first frame shows its content at the size it was first laid out at (what
// the plan gives the framework), whatever the window draws around it: its default size counts
// the header bar and the window's own frame besides, so no first frame shows the content cut
// off at its right and bottom edges, and no correction of the window's size follows.
TEST_F(MainWindowTest, TheFirstFrameShowsTheContentAtTheSizeItWasFirstLaidOutAt) {
  const EnvSetting scripted("VESK_WINDOW", std::string(""));
  for (const std::uint8_t chrome : {0, 1, 2}) {
    SCOPED_TRACE(chrome);  // a header bar, the bar over the content, no frame
    vesk_spec::WindowOptions options;
    options.width = 400;
    options.height = 300;
    options.chrome = chrome;
    const View content = toolkit.make_window(options, false, std::nullopt);
    const FirstWindowPlan plan = plan_first_window(options);
    EXPECT_EQ(plan.content, (vesk_geometry::Size{400, 300}));
    present_first_window(options, plan);
    GtkWidget* box = widget(content);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(box);
    ASSERT_NE(clock, nullptr);
    struct Shown {
      GtkWidget* box;
      std::vector<std::pair<int, int>> sizes;
    } shown{box, {}};
    void (*on_paint)(GdkFrameClock*, gpointer) = [](GdkFrameClock*, gpointer data) {
      auto* s = static_cast<Shown*>(data);
      if (!gtk_widget_get_mapped(s->box)) return;
      s->sizes.emplace_back(gtk_widget_get_width(s->box), gtk_widget_get_height(s->box));
    };
    const gulong handler = g_signal_connect(clock, "paint", G_CALLBACK(on_paint), &shown);
    EXPECT_TRUE(pump_until([&] { return !shown.sizes.empty(); }));
    EXPECT_TRUE(painted(box, 2));
    g_signal_handler_disconnect(clock, handler);
    ASSERT_FALSE(shown.sizes.empty());
    for (const auto& [width, height] : shown.sizes) {
      EXPECT_EQ(width, 400);
      EXPECT_EQ(height, 300);
    }
  }
}

// The main window's frame is kept when it closes and gives the next run its size; a scripted
// launch keeps nothing.
TEST_F(MainWindowTest, KeepsItsFrameForTheNextRunUnlessScripted) {
  // One run: the window opens, the user makes it larger, then closes it.
  auto run = [&](bool scripted, int width, int height) {
    const View content = present(scripted);
    content_becomes(content, width, height);
    vesk_spec::WindowRequest request;
    request.size = vesk_geometry::Size{width + 60.0, height + 40.0};
    toolkit.apply_window(content, request);
    content_becomes(content, width + 60, height + 40);
    remember_first_frame();
  };

  run(true, 400, 300);
  EXPECT_EQ(vesk_core::frames::load("vesk.main"), std::nullopt);
  run(false, 400, 300);
  const auto kept = vesk_core::frames::load("vesk.main");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->rect.size, (vesk_geometry::Size{460, 340}));
  EXPECT_FALSE(kept->maximized);
  run(false, 460, 340);
  EXPECT_EQ(vesk_core::frames::load("vesk.main")->rect.size, (vesk_geometry::Size{520, 380}));
}

// GDK learns of the window manager when it starts: the manager comes first.
class ManagedWindowsTest : public UnderWindowManager<WindowsTest> {};

TEST_F(ManagedWindowsTest, MaximizedOnAMinimizedWindowUnminimizesThenMaximizes) {
  const View content = open();
  auto* window = static_cast<GtkWindow*>(window_of(content));
  auto state = [&] {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
  };
  ASSERT_TRUE(focused(window));
  vesk_spec::WindowRequest minimize;
  minimize.state = WindowState::Minimized;
  toolkit.apply_window(content, minimize);
  ASSERT_TRUE(pump_until([&] { return (state() & GDK_TOPLEVEL_STATE_MINIMIZED) != 0; }));
  ASSERT_TRUE(pump_until([&] {
    return has_event(
        NodeId(7), vesk_spec::Event(vesk_spec::Event::WindowStateChanged{WindowState::Minimized}));
  }));

  vesk_spec::WindowRequest maximize;
  maximize.state = WindowState::Maximized;
  toolkit.apply_window(content, maximize);
  ASSERT_TRUE(pump_until([&] {
    const GdkToplevelState now = state();
    return (now & GDK_TOPLEVEL_STATE_MAXIMIZED) != 0 && (now & GDK_TOPLEVEL_STATE_MINIMIZED) == 0;
  }));
  ASSERT_TRUE(pump_until([&] {
    return has_event(
        NodeId(7), vesk_spec::Event(vesk_spec::Event::WindowStateChanged{WindowState::Maximized}));
  }));
}

TEST_F(ManagedWindowsTest, LimitsHoldTheContentSizeAndEmptyLimitsFreeIt) {
  const View content = open();
  auto* window = static_cast<GtkWindow*>(window_of(content));
  ASSERT_TRUE(focused(window));
  GtkWidget* inner = widget(content);
  const auto settles_at = [&](int width, int height) {
    return pump_until([&] {
      return gtk_widget_get_width(inner) == width && gtk_widget_get_height(inner) == height;
    });
  };
  const auto ask = [&](double width, double height) {
    vesk_spec::WindowRequest request;
    request.size = vesk_geometry::Size{width, height};
    toolkit.apply_window(content, request);
  };
  const auto limit = [&](vesk_spec::WindowLimits limits) {
    vesk_spec::WindowRequest request;
    request.limits = limits;
    toolkit.apply_window(content, request);
  };
  limit({vesk_geometry::Size{300, 200}, vesk_geometry::Size{500, 400}});
  // Taller than the new maximum: it shrinks within it.
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_height(inner) <= 400; }))
      << gtk_widget_get_width(inner) << "x" << gtk_widget_get_height(inner);
  // The window manager holds it at the maximum, GTK at the minimum.
  ask(800, 700);
  EXPECT_TRUE(settles_at(500, 400)) << gtk_widget_get_width(inner) << "x"
                                    << gtk_widget_get_height(inner);
  ask(100, 100);
  EXPECT_TRUE(settles_at(300, 200)) << gtk_widget_get_width(inner) << "x"
                                    << gtk_widget_get_height(inner);

  // No limits: it grows past the old maximum and shrinks below the old minimum.
  limit({});
  ask(800, 700);
  EXPECT_TRUE(pump_until([&] {
    return gtk_widget_get_width(inner) >= 700 && gtk_widget_get_height(inner) >= 600;
  })) << gtk_widget_get_width(inner) << "x" << gtk_widget_get_height(inner);
  ask(260, 150);
  EXPECT_TRUE(pump_until([&] {
    return gtk_widget_get_width(inner) < 300 && gtk_widget_get_height(inner) < 200;
  })) << gtk_widget_get_width(inner) << "x" << gtk_widget_get_height(inner);
}

// In full screen GTK hides the title bar: the header bar shows over the content while the
// pointer is at the top edge, and its menu opens there by a click and by F10 (the bar hidden),
// and the bar goes back to the title bar when the window leaves full screen.
// The label of the menu item that fires the action (searching submenus and sections), or "".
std::string label_of_action(GMenuModel* model, const char* action) {
  if (model == nullptr) return {};
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* fired = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &fired)) {
      const bool found = std::string_view(fired) == action;
      g_free(fired);
      gchar* label = nullptr;
      if (found && g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
        std::string text = label;
        g_free(label);
        return text;
      }
    }
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* linked = nullptr;
    std::string text;
    while (text.empty() && g_menu_link_iter_get_next(links, nullptr, &linked)) {
      text = label_of_action(linked, action);
      g_object_unref(linked);
    }
    g_object_unref(links);
    if (!text.empty()) return text;
  }
  return {};
}

TEST_F(ManagedWindowsTest, AFullScreenWindowShowsItsHeaderBarAtTheTopEdgeAndF10OpensItsMenu) {
  install_menu_bar(arrange_menu_bar(standard_menu_model(), "Planner"));
  const View content = open();
  auto* window = static_cast<GtkWindow*>(window_of(content));
  ASSERT_TRUE(focused(window));
  GtkWidget* header = static_cast<GtkWidget*>(header_bar_of(window));
  ASSERT_NE(header, nullptr);
  const auto menu_button = [&] {
    GtkWidget* found = nullptr;
    const std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_MENU_BUTTON(w)) found = w;
      for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr && found == nullptr;
           c = gtk_widget_get_next_sibling(c)) {
        walk(c);
      }
    };
    walk(header);
    return found;
  };
  GtkWidget* button = menu_button();
  ASSERT_NE(button, nullptr);
  GtkWidget* menu = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
  const auto shown = [](GtkWidget* w) {
    return gtk_widget_get_mapped(w) && gtk_widget_get_height(w) > 0;
  };
  const auto press = [](unsigned keysym) {
    testing::key(keysym, true);
    testing::key(keysym, false);
  };

  const auto full_screen_command = [] {
    return label_of_action(installed_menu_bar(), "app.vesk-full-screen");
  };
  EXPECT_EQ(full_screen_command(), "Enter Full Screen");
  vesk_spec::WindowRequest full;
  full.state = WindowState::Fullscreen;
  toolkit.apply_window(content, full);
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_fullscreen(window); }));
  // View's command reads as the desktop's does in full screen.
  EXPECT_TRUE(pump_until([&] { return full_screen_command() == "Exit Full Screen"; }))
      << full_screen_command();
  // The pointer in the middle: the bar is out of the way.
  testing::move_pointer(300, 300);
  EXPECT_TRUE(pump_until([&] { return !shown(header); }));

  // At the top edge it shows, and a click opens its menu.
  testing::move_pointer(300, 0);
  ASSERT_TRUE(pump_until([&] { return shown(header) && shown(button); }))
      << "the header bar did not show at the top edge";
  const auto at = testing::root_point(button, gtk_widget_get_width(button) / 2.0,
                                      gtk_widget_get_height(button) / 2.0);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(menu); }));
  // Open, the menu keeps the bar up wherever the pointer goes; closed, the bar hides.
  testing::move_pointer(300, 400);
  testing::pump();
  EXPECT_TRUE(shown(header));
  press(XK_Escape);
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(menu) && !shown(header); }));

  // F10 with the bar hidden shows it with the menu open.
  press(XK_F10);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(menu) && shown(header); }))
      << "F10 opened no menu in full screen";
  press(XK_Escape);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(menu); }));

  // Out of full screen the bar is the window's title bar again, shown above the content.
  vesk_spec::WindowRequest normal;
  normal.state = WindowState::Normal;
  toolkit.apply_window(content, normal);
  ASSERT_TRUE(pump_until([&] { return !gtk_window_is_fullscreen(window) && shown(header); }));
  EXPECT_TRUE(pump_until([&] { return full_screen_command() == "Enter Full Screen"; }))
      << full_screen_command();
  graphene_rect_t bar;
  ASSERT_TRUE(gtk_widget_compute_bounds(header, widget(content), &bar));
  EXPECT_LE(bar.origin.y + bar.size.height, 0.5) << "the bar lies over the content";
  press(XK_F10);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(menu); }));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
