// The planner's window chrome on the GTK back end under a private X server, as a person meets it:
// F10 opens the header bar's menu; a pointer click on its button opens it too and shows "About
// Tarnwick", which opens the About window; the empty panel's mark is drawn sharp at 84 points;
// with the dark appearance the header bar's symbols light up, F10 opens the menu again and its
// Edit › Settings… opens the settings window, whose tab symbols light up too. With
// VESK_TEST_PICTURES naming a folder the test leaves its pictures there. And the About window,
// closed as soon as it shows, again and again, leaves nothing behind that GTK would use after it
// is gone.
#include <veskapp/res/root.hpp>
#include <veskapp/res/window_options.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_piece_settings/general.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/renderers.hpp>
#include <vesk_toolkit_gtk/settings_portal.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskapp {
namespace {

namespace gtk_testing = vesk_toolkit_gtk::testing;

// The text without the isolation marks that set off inserted names.
std::string plain(std::string_view text) {
  std::string out(text);
  for (const std::string_view mark : {"\u2068", "\u2069"}) {
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark)) {
      out.erase(at, mark.size());
    }
  }
  return out;
}

// False while the picture cannot be taken yet (the widget not drawn since it showed).
bool keep_shot(GtkWidget* widget, const std::string& name) {
  if (!vesk_testing::pictures_folder() || widget == nullptr) return true;
  const std::vector<std::uint8_t> png = gtk_testing::png_of(widget);
  if (png.empty()) return false;
  vesk_testing::keep_picture(name, png);
  return true;
}

template <typename Match>
GtkWidget* find_below(GtkWidget* widget, const Match& match) {
  if (widget == nullptr) return nullptr;
  if (match(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_below(child, match)) return found;
  }
  return nullptr;
}

template <typename Match>
void all_below(GtkWidget* widget, const Match& match, std::vector<GtkWidget*>& out) {
  if (match(widget)) out.push_back(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    all_below(child, match, out);
  }
}

GtkWidget* label_below(GtkWidget* widget, std::string_view text) {
  return find_below(widget, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && plain(gtk_label_get_text(GTK_LABEL(w))) == text;
  });
}

// A shown window other than the planner's whose title, without marks, has the words (any window
// for no words).
GtkWindow* shown_window(std::string_view words) {
  GtkWindow* found = nullptr;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels) && found == nullptr; ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    const char* title = gtk_window_get_title(window);
    if (window != vesk_toolkit_gtk::first_window() && title != nullptr &&
        plain(title).find(words) != std::string::npos &&
        gtk_widget_get_mapped(GTK_WIDGET(window))) {
      found = window;
    }
    g_object_unref(window);
  }
  return found;
}

double luminance(std::uint32_t p) {
  return (0.2126 * ((p >> 24) & 0xff) + 0.7152 * ((p >> 16) & 0xff) +
          0.0722 * ((p >> 8) & 0xff)) / 255.0;
}

// The bar's own colour in a picture of it: its leftmost column, half way down.
double bar_luminance(const gtk_testing::Image& image) {
  return luminance(image.at(1, image.height / 2));
}

// How much lighter (positive) or darker than the bar `around` the widget's ink is: the pixel of
// its area that differs most from the bar.
double ink_against_bar(GtkWidget* around, GtkWidget* widget) {
  const auto image = gtk_testing::render(around);
  graphene_rect_t bounds;
  if (!image || !gtk_widget_compute_bounds(widget, around, &bounds)) return 0;
  const double bar = bar_luminance(*image);
  double most = 0;
  for (int y = static_cast<int>(bounds.origin.y);
       y < static_cast<int>(bounds.origin.y + bounds.size.height); ++y) {
    for (int x = static_cast<int>(bounds.origin.x);
         x < static_cast<int>(bounds.origin.x + bounds.size.width); ++x) {
      const double difference = luminance(image->at(x, y)) - bar;
      if (std::abs(difference) > std::abs(most)) most = difference;
    }
  }
  return most;
}

// Whether the bar is drawn dark.
bool dark_bar(GtkWidget* bar) {
  const auto image = gtk_testing::render(bar);
  return image && bar_luminance(*image) < 0.4;
}

// The image widgets showing a paintable in the widget (symbols), shown now.
std::vector<GtkWidget*> symbols_in(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  all_below(widget, [](GtkWidget* w) {
    return GTK_IS_IMAGE(w) && gtk_widget_get_mapped(w) &&
           gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_PAINTABLE;
  }, out);
  return out;
}

// Pixels of the mark's middle rows across its outline's left side that are neither clear nor
// solid (a sharp edge has at most one per edge and row).
int soft_pixels(const gtk_testing::Image& image) {
  int soft = 0;
  for (int y = 40; y < 44; ++y) {
    for (int x = 0; x < 20; ++x) {
      const std::uint32_t alpha = image.at(x, y) & 0xffu;
      if (alpha > 25 && alpha < 230) ++soft;
    }
  }
  return soft;
}

// Shown and laid out, so that a click finds it where it shows.
bool placed(GtkWidget* widget) {
  return widget != nullptr && gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0 &&
         gtk_widget_get_height(widget) > 0;
}

void click_middle(GtkWidget* widget) {
  const auto at = gtk_testing::root_point(widget, gtk_widget_get_width(widget) / 2.0,
                                          gtk_widget_get_height(widget) / 2.0);
  if (at) gtk_testing::click_at(at->first, at->second);
}

struct Drive {
  int phase = 0;
  int ticks = 0;
  int mark_soft = -1;
  bool mark_solid = false;
  bool menu_opened = false;
  bool about_listed = false;
  bool about_opened = false;
  bool f10_opened = false;
  bool f10_opened_again = false;
  std::vector<double> header_symbols_dark;
  std::vector<double> settings_symbols_dark;
  GtkWidget* popover = nullptr;
};

bool dark_theme() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

GtkWindow* planner_window() {
  return static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
}

GtkWidget* menu_button() {
  return find_below(GTK_WIDGET(planner_window()), [](GtkWidget* w) {
    return GTK_IS_MENU_BUTTON(w) && std::string_view(gtk_widget_get_name(w)) == "vesk-main-menu";
  });
}

// Every symbol's ink clearly lighter than its bar.
bool all_light(const std::vector<double>& contrast) {
  return !contrast.empty() &&
         std::all_of(contrast.begin(), contrast.end(), [](double v) { return v > 0.3; });
}

// One step of the walk through the chrome each time it is called; false once done.
bool step(Drive& run) {
  GtkWindow* window = planner_window();
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return true;
  GtkWidget* button = menu_button();
  switch (run.phase) {
    case 0: {
      GtkWidget* mark = find_below(GTK_WIDGET(window), [](GtkWidget* w) {
        return GTK_IS_PICTURE(w) && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) == 84 &&
               gtk_widget_get_height(w) == 84;
      });
      if (!placed(button) || mark == nullptr) return true;
      const auto image = gtk_testing::render(mark);
      if (!image) return true;
      keep_shot(GTK_WIDGET(window), "planner-window");
      keep_shot(mark, "planner-mark");
      run.mark_soft = soft_pixels(*image);
      run.mark_solid = (image->at(10, 42) & 0xffu) == 255u && (image->at(5, 42) & 0xffu) == 0u;
      run.popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
      // F10 with the pointer over the planner's window (the keyboard follows the pointer here).
      const auto inside = gtk_testing::root_point(GTK_WIDGET(window), 200, 200);
      if (!inside || run.popover == nullptr) return true;
      gtk_testing::move_pointer(inside->first, inside->second);
      if (!gtk_window_is_active(window)) return true;
      gtk_testing::key(XK_F10, true);
      gtk_testing::key(XK_F10, false);
      run.phase = 1;
      return true;
    }
    case 1: {
      if (!gtk_widget_get_mapped(run.popover)) return true;
      run.f10_opened = true;
      gtk_popover_popdown(GTK_POPOVER(run.popover));
      run.phase = 2;
      return true;
    }
    case 2: {
      if (gtk_widget_get_mapped(run.popover)) return true;
      click_middle(button);
      run.phase = 3;
      return true;
    }
    case 3: {
      if (!gtk_widget_get_mapped(run.popover)) return true;
      run.menu_opened = true;
      GtkWidget* about = label_below(run.popover, "About Tarnwick");
      if (!placed(about)) return true;
      run.about_listed = true;
      if (!keep_shot(run.popover, "planner-menu")) return true;
      click_middle(about);
      run.phase = 4;
      return true;
    }
    case 4: {
      GtkWindow* about = shown_window("About Tarnwick");
      if (about == nullptr) return true;
      run.about_opened = true;
      if (!keep_shot(GTK_WIDGET(about), "planner-about")) return true;
      gtk_window_close(about);
      // As Settings → Appearance → Dark does.
      vesk_piece_settings::apply_appearance(vesk_piece_settings::Appearance::Dark);
      run.phase = 5;
      return true;
    }
    case 5: {
      auto* header = static_cast<GtkWidget*>(vesk_toolkit_gtk::header_bar_of(window));
      if (!dark_theme() || !dark_bar(header)) return true;
      const std::vector<GtkWidget*> symbols = symbols_in(header);
      run.header_symbols_dark.clear();
      for (GtkWidget* symbol : symbols) {
        run.header_symbols_dark.push_back(ink_against_bar(header, symbol));
      }
      // The theme may still be on its way.
      if ((symbols.size() < 2 || !all_light(run.header_symbols_dark)) && run.ticks < 1000) {
        return true;
      }
      keep_shot(header, "planner-header-dark");
      // The settings window, through the menu opened by F10 again (after the menu was used):
      // Edit, then Settings….
      const auto inside = gtk_testing::root_point(GTK_WIDGET(window), 200, 200);
      if (!inside) return true;
      gtk_testing::move_pointer(inside->first, inside->second);
      gtk_testing::key(XK_F10, true);
      gtk_testing::key(XK_F10, false);
      run.phase = 6;
      return true;
    }
    case 6: {
      if (!gtk_widget_get_mapped(run.popover)) return true;
      run.f10_opened_again = true;
      GtkWidget* edit = label_below(run.popover, "Edit");
      if (!placed(edit)) return true;
      click_middle(edit);
      run.phase = 7;
      return true;
    }
    case 7: {
      GtkWidget* settings = label_below(run.popover, "Settings…");
      if (!placed(settings)) return true;
      if (!keep_shot(run.popover, "planner-menu-edit-dark")) return true;
      click_middle(settings);
      run.phase = 8;
      return true;
    }
    case 8: {
      // Titled by the group it shows.
      GtkWindow* settings = shown_window("");
      if (settings == nullptr) return true;
      auto* bar = static_cast<GtkWidget*>(vesk_toolkit_gtk::header_bar_of(settings));
      if (bar == nullptr || !dark_bar(bar)) return true;
      const std::vector<GtkWidget*> symbols = symbols_in(bar);
      run.settings_symbols_dark.clear();
      for (GtkWidget* symbol : symbols) run.settings_symbols_dark.push_back(ink_against_bar(bar, symbol));
      if ((symbols.size() < 2 || !all_light(run.settings_symbols_dark)) && run.ticks < 1200) {
        return true;
      }
      return !keep_shot(GTK_WIDGET(settings), "planner-settings-dark");
    }
    default:
      return false;
  }
}

gboolean drive(gpointer data) {
  auto* run = static_cast<Drive*>(data);
  const bool more = ++run->ticks < 1500 && step(*run);  // 30 seconds at most
  if (more) return G_SOURCE_CONTINUE;
  if (GtkWindow* window = planner_window()) gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

TEST(PlannerChromeGtk, TheMenuButtonOpensAboutTheMarkIsSharpAndSymbolsLightUpInTheDark) {
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerChromeTest", 1);
  ::setenv("TARNWICK_WALKTHROUGH", "1", 1);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  Drive run;
  g_timeout_add(20, drive, &run);
  vesk::main(res::window_options(), [] { return root(); });

  EXPECT_TRUE(run.menu_opened) << "a click on the header bar's menu button opened nothing";
  EXPECT_TRUE(run.about_listed) << "the opened menu shows no About Tarnwick";
  EXPECT_TRUE(run.about_opened) << "choosing About Tarnwick showed no About window";
  EXPECT_TRUE(run.f10_opened) << "F10 opened no menu";
  EXPECT_TRUE(run.f10_opened_again) << "F10 opened no menu after the menu was used";
  EXPECT_TRUE(run.mark_solid);
  EXPECT_GE(run.mark_soft, 0) << "the empty panel's mark never showed at 84 points";
  EXPECT_LE(run.mark_soft, 8) << "the mark's edges are blurred";
  ASSERT_GE(run.header_symbols_dark.size(), 2u) << "the header bar showed no symbols";
  for (double contrast : run.header_symbols_dark) EXPECT_GT(contrast, 0.3) << "a dark symbol on the dark bar";
  ASSERT_GE(run.settings_symbols_dark.size(), 2u) << "the settings window showed no tab symbols";
  for (double contrast : run.settings_symbols_dark) EXPECT_GT(contrast, 0.3) << "a dark symbol on the dark bar";
}

// GTK's and GObject's warnings and criticals while it lives (a use of a freed widget shows as one
// before it crashes).
struct GtkComplaints : gtk_testing::LogComplaints {
  GtkComplaints() : LogComplaints({"Gtk", "GLib-GObject"}) {}
};

struct AboutRounds {
  int ticks = 0;
  int rounds = 0;
  bool asked = false;
  int asked_at = 0;
};

// Opens the About window through the menu's command and closes it as soon as it shows, again
// and again.
gboolean open_and_close_about(gpointer data) {
  auto* run = static_cast<AboutRounds*>(data);
  GtkWindow* window = planner_window();
  if (++run->ticks > 2000 || run->rounds >= 30) {
    if (window != nullptr) gtk_window_close(window);
    return G_SOURCE_REMOVE;
  }
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return G_SOURCE_CONTINUE;
  if (!run->asked) {
    // Once the last one is gone (a window still closing is not opened again).
    if (shown_window("About Tarnwick") == nullptr && vesk_core::windows::open_about()) {
      run->asked = true;
      run->asked_at = run->ticks;
    }
  } else if (GtkWindow* about = shown_window("About Tarnwick")) {
    gtk_window_close(about);
    run->asked = false;
    ++run->rounds;
  } else if (run->ticks - run->asked_at > 50) {
    run->asked = false;  // asked while the last one was still going: ask again
  }
  return G_SOURCE_CONTINUE;
}

TEST(PlannerChromeGtk, TheAboutWindowClosedAsSoonAsItShowsLeavesNothingBehind) {
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerChromeTest", 1);
  ::setenv("TARNWICK_WALKTHROUGH", "1", 1);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  const GtkComplaints complaints;
  AboutRounds run;
  g_timeout_add(10, open_and_close_about, &run);
  vesk::main(res::window_options(), [] { return root(); });
  EXPECT_EQ(run.rounds, 30);
  EXPECT_EQ(complaints.count(), 0) << "GTK used a freed window";
}

// ---- Symbols in the dark, by every route the desktop asks for it ----

// The planner's steps, one each time `step` is called on the main loop (every 20 ms) until it
// answers false or `ticks` passed; then the planner's window closes and the run ends.
struct Walk {
  std::function<bool(Walk&)> step;
  int ticks = 0;
  int limit = 1500;
  int phase = 0;
};

gboolean walk_on(gpointer data) {
  auto* walk = static_cast<Walk*>(data);
  const bool more = ++walk->ticks < walk->limit && walk->step(*walk);
  if (more) return G_SOURCE_CONTINUE;
  if (GtkWindow* window = planner_window()) gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

void run_planner(Walk& walk) {
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerChromeTest", 1);
  ::setenv("TARNWICK_WALKTHROUGH", "1", 1);
  g_timeout_add(20, walk_on, &walk);
  vesk::main(res::window_options(), [] { return root(); });
}

GtkWidget* named_prefix(GtkWidget* widget, std::string_view prefix) {
  return find_below(widget, [&](GtkWidget* w) {
    return gtk_widget_get_mapped(w) && std::string_view(gtk_widget_get_name(w)).starts_with(prefix);
  });
}

GtkWidget* picture_in(GtkWidget* widget) {
  return find_below(widget, [](GtkWidget* w) {
    return GTK_IS_PICTURE(w) && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0;
  });
}

// The lightness of what the picture draws (its opaque pixels), 0 to 1; -1 when it drew nothing.
double ink_lightness(GtkWidget* picture) {
  const auto image = picture != nullptr ? gtk_testing::render(picture) : std::nullopt;
  if (!image) return -1;
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const std::uint32_t p = image->at(x, y);
      if ((p & 0xffu) < 160u) continue;
      sum += luminance(p);
      ++count;
    }
  }
  return count == 0 ? -1 : sum / count;
}

void press_keys(std::initializer_list<unsigned> keys) {
  for (const unsigned k : keys) gtk_testing::key(k, true);
  for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) gtk_testing::key(*k, false);
}

// A way the desktop or the user asks for the dark appearance: set before GTK starts (`before`),
// before the planner's window is made (`after`) or once it shows (`shown`).
struct DarkRoute {
  const char* name;
  bool dark;
  void (*before)();
  void (*after)();
  void (*shown)() = nullptr;  // once the planner's window shows
};

void PrintTo(const DarkRoute& route, std::ostream* out) {
  *out << route.name;
}

class PlannerDark : public ::testing::TestWithParam<DarkRoute> {};

// The stand-in for the desktop's Settings portal while a route needs one.
std::unique_ptr<gtk_testing::SettingsPortal>& desktop_portal() {
  static std::unique_ptr<gtk_testing::SettingsPortal> portal;
  return portal;
}

// The completion circle of a task row, the "+" of Add and the content header's picture take
// the ink of the appearance the theme really shows: light on dark, dark on light.
TEST_P(PlannerDark, SymbolsTakeTheInkOfTheAppearanceShown) {
  const DarkRoute& route = GetParam();
  if (route.before != nullptr) route.before();
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  if (route.after != nullptr) route.after();
  double done = -1, add = -1, hills = -1;
  const auto lit = [&](double ink) { return route.dark ? ink > 0.6 : ink >= 0 && ink < 0.4; };
  Walk walk;
  walk.step = [&](Walk& w) {
    GtkWindow* window = planner_window();
    if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return true;
    if (w.phase == 0) {
      // A new task (Ctrl+N) gives a row with its completion circle.
      const auto inside = gtk_testing::root_point(GTK_WIDGET(window), 200, 200);
      if (!inside || named_prefix(GTK_WIDGET(window), "capture") == nullptr) return true;
      gtk_testing::move_pointer(inside->first, inside->second);
      if (!gtk_window_is_active(window)) return true;
      if (route.shown != nullptr) route.shown();
      press_keys({XK_Control_L, XK_n});
      w.phase = 1;
      return true;
    }
    GtkWidget* row_done = named_prefix(GTK_WIDGET(window), "row_done");
    GtkWidget* hills_picture = find_below(GTK_WIDGET(window), [](GtkWidget* p) {
      return GTK_IS_PICTURE(p) && gtk_widget_get_mapped(p) && gtk_widget_get_width(p) == 105 &&
             gtk_widget_get_height(p) == 64;
    });
    if (row_done == nullptr || hills_picture == nullptr) return true;
    done = ink_lightness(picture_in(row_done));
    add = ink_lightness(picture_in(named_prefix(GTK_WIDGET(window), "capture")));
    hills = ink_lightness(hills_picture);
    // The desktop's scheme may come after the window shows: measured again until it shows.
    if (!lit(done) || !lit(add) || !lit(hills)) return true;
    keep_shot(GTK_WIDGET(window), std::string("planner-symbols-") + route.name);
    return false;
  };
  run_planner(walk);
  desktop_portal().reset();
  EXPECT_TRUE(lit(done)) << "the completion circle's ink: " << done;
  EXPECT_TRUE(lit(add)) << "the ink of Add's +: " << add;
  EXPECT_TRUE(lit(hills)) << "the header picture's ink: " << hills;
}

void set_gtk_theme_dark() {
  ::setenv("GTK_THEME", "Adwaita:dark", 1);
}
void name_dark_theme() {
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita-dark", nullptr);
}
void prefer_dark() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}
// As Settings › Appearance › Dark does.
void force_dark() {
  vesk_piece_settings::apply_appearance(vesk_piece_settings::Appearance::Dark);
}
// The desktop prefers dark: its Settings portal on the session bus says so.
void desktop_prefers_dark() {
  desktop_portal() = std::make_unique<gtk_testing::SettingsPortal>(
      gtk_testing::SettingsPortal::Options{.scheme = 1});
  ASSERT_TRUE(desktop_portal()->serving());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PlannerDark,
    ::testing::Values(DarkRoute{"GtkThemeVariable", true, set_gtk_theme_dark, nullptr},
                      DarkRoute{"DarkThemeName", true, nullptr, name_dark_theme},
                      DarkRoute{"PreferDark", true, nullptr, prefer_dark},
                      DarkRoute{"ForcedAppearance", true, nullptr, nullptr, force_dark},
                      DarkRoute{"DesktopColourScheme", true, nullptr, desktop_prefers_dark},
                      DarkRoute{"Light", false, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DarkRoute>& info) { return std::string(info.param.name); });

// ---- A long session ----

bool toplevel_has(GtkWindow* window, GdkToplevelState flag) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface != nullptr && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & flag) != 0;
}

// One step of a scripted session: `act` runs once, then `done` is asked every tick (it may act
// again, as a person who waits for a menu to show before clicking in it) until it holds.
struct SessionStep {
  std::string what;
  std::function<void()> act;
  std::function<bool()> done;
};

// Runs the steps of `round` again and again, `rounds` times; the first step that does not hold
// within 1,500 ticks (30 seconds at least) ends the session and is kept in `failed`.
struct Session {
  std::function<std::vector<SessionStep>(int round)> round;
  int rounds = 0;
  int at_round = 0;
  std::vector<SessionStep> steps;
  std::size_t at_step = 0;
  bool acted = false;
  int waited = 0;
  std::string failed;

  // False once the session is over.
  bool tick() {
    if (at_round >= rounds || !failed.empty()) return false;
    if (steps.empty()) steps = round(at_round);
    SessionStep& now = steps[at_step];
    if (!acted) {
      if (now.act) now.act();
      acted = true;
      waited = 0;
      return true;
    }
    if (!now.done()) {
      if (++waited > 1500) failed = fmt_failure(now.what);
      return failed.empty();
    }
    acted = false;
    if (++at_step == steps.size()) {
      at_step = 0;
      steps.clear();
      ++at_round;
    }
    return true;
  }

  std::string fmt_failure(const std::string& what) const {
    return "round " + std::to_string(at_round + 1) + ": " + what;
  }
};

GtkWidget* placed_row(GtkWidget* popover, std::string_view title) {
  GtkWidget* label = label_below(popover, title);
  return placed(label) ? label : nullptr;
}

// Clicks the row of the shown menu once it is placed; true once clicked.
std::function<bool()> click_row(GtkWidget** popover, std::string title) {
  return [popover, title, clicked = false]() mutable {
    if (clicked) return true;
    GtkWidget* row = *popover != nullptr ? placed_row(*popover, title) : nullptr;
    if (row == nullptr) return false;
    click_middle(row);
    clicked = true;
    return true;
  };
}

// Opens the submenu `title` of the shown menu with the pointer (hovered, a row opens its submenu
// by itself after a moment; else a click does); true once its row `inner` shows.
std::function<bool()> open_submenu(GtkWidget** popover, std::string title, std::string inner) {
  return [popover, title, inner, hovered_at = -1, waited = 0]() mutable {
    if (*popover == nullptr) return false;
    if (placed_row(*popover, inner) != nullptr) return true;
    GtkWidget* row = placed_row(*popover, title);
    if (row == nullptr) return false;
    const auto at = gtk_testing::root_point(row, gtk_widget_get_width(row) / 2.0,
                                            gtk_widget_get_height(row) / 2.0);
    if (!at) return false;
    if (hovered_at < 0) {
      gtk_testing::move_pointer(at->first, at->second);
      hovered_at = 0;
    } else if (++waited == 75) {
      gtk_testing::click_at(at->first, at->second);
    }
    return false;
  };
}

bool focus_in_search(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  return focus != nullptr && gtk_widget_get_ancestor(focus, GTK_TYPE_SEARCH_ENTRY) != nullptr;
}

// The steps of a long session after which F10 and Ctrl+W once stopped answering, each round: the
// window's menu by F10 and Escape and by the pointer, Edit › Settings… opening the settings window,
// the dark appearance switched, Ctrl+W closing the settings window, View › Enter Full Screen, the
// bar at the top edge and F10 there, Window › Zoom, Ctrl+F, minimize and restore. F10, Ctrl+W and
// the other shortcuts keep answering, round after round.
TEST(PlannerChromeGtk, F10AndCtrlWStillAnswerAfterALongSessionOfMenusWindowsAndStates) {
  gtk_testing::WindowManager manager;
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  const GtkComplaints complaints;
  GtkWidget* popover = nullptr;
  GtkWindow* settings = nullptr;
  Session session;
  session.rounds = 6;
  session.round = [&](int round) {
    GtkWindow* window = planner_window();
    GtkWidget* button = menu_button();
    popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
    const auto over_window = [window] {
      if (const auto at = gtk_testing::root_point(GTK_WIDGET(window), 300, 300)) {
        gtk_testing::move_pointer(at->first, at->second);
      }
    };
    const auto menu_open = [&popover] { return gtk_widget_get_mapped(popover); };
    const auto menu_closed = [&popover] { return !gtk_widget_get_mapped(popover); };
    const auto f10 = [] { press_keys({XK_F10}); };
    const auto escape = [] { press_keys({XK_Escape}); };
    // Clicks the menu button until its menu shows: a window that just left a state may still be
    // laying out, and a click where the button was is lost.
    const auto clicked_open = [button, &popover, waited = 0]() mutable {
      if (gtk_widget_get_mapped(popover)) return true;
      if (waited++ % 50 == 0 && placed(button)) click_middle(button);
      return false;
    };
    std::vector<SessionStep> steps;
    steps.push_back({"the planner's window has the focus", over_window, [window] {
                       if (gtk_window_is_active(window)) return true;
                       gtk_window_present(window);
                       return false;
                     }});
    steps.push_back({"F10 opens the window's menu", f10, menu_open});
    steps.push_back({"Escape closes the menu", escape, menu_closed});
    steps.push_back({"a click opens the window's menu", nullptr, clicked_open});
    steps.push_back({"Edit opens", nullptr, open_submenu(&popover, "Edit", "Settings…")});
    steps.push_back({"Settings… is chosen", nullptr, click_row(&popover, "Settings…")});
    steps.push_back({"the settings window opens and has the focus", nullptr, [&settings] {
                       if (settings == nullptr) {
                         settings = shown_window("");
                         // Closing may destroy it: the pointer is cleared then.
                         if (settings != nullptr) {
                           g_object_add_weak_pointer(G_OBJECT(settings),
                                                     reinterpret_cast<gpointer*>(&settings));
                         }
                       }
                       return settings != nullptr && gtk_window_is_active(settings);
                     }});
    const bool dark = round % 2 == 0;
    steps.push_back({"the appearance switches",
                     [dark] {
                       vesk_piece_settings::apply_appearance(
                           dark ? vesk_piece_settings::Appearance::Dark
                                : vesk_piece_settings::Appearance::System);
                     },
                     [dark] { return dark_theme() == dark; }});
    steps.push_back({"Ctrl+W closes the settings window",
                     [] {
                       press_keys({XK_Control_L, XK_w});
                     },
                     [&settings] {
                       if (settings != nullptr && gtk_widget_get_visible(GTK_WIDGET(settings))) {
                         return false;
                       }
                       if (settings != nullptr) {
                         g_object_remove_weak_pointer(G_OBJECT(settings),
                                                      reinterpret_cast<gpointer*>(&settings));
                       }
                       settings = nullptr;
                       return true;
                     }});
    steps.push_back({"the planner's window has the focus again", over_window,
                     [window] { return gtk_window_is_active(window); }});
    steps.push_back({"F10 opens the window's menu after Settings… was chosen", f10, menu_open});
    steps.push_back({"Escape closes it", escape, menu_closed});
    steps.push_back({"a click opens the window's menu again", nullptr, clicked_open});
    steps.push_back({"View opens", nullptr, open_submenu(&popover, "View", "Enter Full Screen")});
    steps.push_back({"Enter Full Screen enters full screen", nullptr,
                     [window, click = click_row(&popover, "Enter Full Screen")]() mutable {
                       return click() && toplevel_has(window, GDK_TOPLEVEL_STATE_FULLSCREEN);
                     }});
    steps.push_back({"the header bar shows at the top edge in full screen",
                     [] { gtk_testing::move_pointer(400, 0); },
                     [window] {
                       auto* bar = static_cast<GtkWidget*>(vesk_toolkit_gtk::header_bar_of(window));
                       return placed(bar) && placed(menu_button());
                     }});
    steps.push_back({"F10 opens the window's menu in full screen", f10, [window, &popover] {
                       // The bar's menu button may be another once the menu was rebuilt.
                       GtkWidget* shown =
                           GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(menu_button())));
                       return gtk_widget_get_mapped(shown) && (popover = shown) != nullptr &&
                              toplevel_has(window, GDK_TOPLEVEL_STATE_FULLSCREEN);
                     }});
    steps.push_back({"Escape closes it in full screen", escape, menu_closed});
    steps.push_back({"Ctrl+Super+F leaves full screen",
                     [over_window] {
                       over_window();
                       press_keys({XK_Control_L, XK_Super_L, XK_f});
                     },
                     [window] { return !toplevel_has(window, GDK_TOPLEVEL_STATE_FULLSCREEN); }});
    steps.push_back({"a click opens the window's menu for Zoom", nullptr, clicked_open});
    steps.push_back({"Window opens", nullptr, open_submenu(&popover, "Window", "Zoom")});
    steps.push_back(
        {"Zoom maximizes", nullptr, [window, click = click_row(&popover, "Zoom")]() mutable {
           return click() && toplevel_has(window, GDK_TOPLEVEL_STATE_MAXIMIZED);
         }});
    steps.push_back({"Ctrl+F goes to the search field after Zoom was chosen",
                     [] {
                       press_keys({XK_Control_L, XK_f});
                     },
                     [window] { return focus_in_search(window); }});
    steps.push_back({"Zoom restores",
                     [] {
                       g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()),
                                                      "vesk-zoom", nullptr);
                     },
                     [window] { return !toplevel_has(window, GDK_TOPLEVEL_STATE_MAXIMIZED); }});
    steps.push_back({"Ctrl+M minimizes",
                     [] {
                       press_keys({XK_Control_L, XK_m});
                     },
                     [window] { return toplevel_has(window, GDK_TOPLEVEL_STATE_MINIMIZED); }});
    steps.push_back({"the window shows again", [window] { gtk_window_present(window); },
                     [window] {
                       return gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                              !toplevel_has(window, GDK_TOPLEVEL_STATE_MINIMIZED);
                     }});
    return steps;
  };
  Walk walk;
  walk.limit = 100000;
  walk.step = [&](Walk&) {
    // Once the window and its menu button show.
    const bool started = session.at_round > 0 || !session.steps.empty();
    if (!started && !placed(menu_button())) return true;
    return session.tick();
  };
  run_planner(walk);
  EXPECT_EQ(session.failed, "");
  EXPECT_EQ(session.at_round, session.rounds);
  EXPECT_EQ(complaints.count(), 0);
}

}  // namespace
}  // namespace veskapp
