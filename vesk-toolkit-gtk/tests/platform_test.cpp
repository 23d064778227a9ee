// The platform on the GLib main loop: posting from any thread, delayed jobs, contained failures,
// the user's languages, the application's run from start to its end, and the desktop's colour
// scheme read from a stand-in Settings portal on the test's session bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vesk_core/frames.hpp>
#include <vesk_log/capture.hpp>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/window.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/settings_portal.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;

// Toolkits handed to a run's start function stay alive until the process ends, as the element
// tree keeps its own. They are listed here, plain pointers in static storage, so the leak checker
// still sees them in use at exit.
std::array<vesk_spec::Toolkit*, 4> kept_toolkits{};

template <typename T>
T* keep_until_exit(std::unique_ptr<vesk_spec::Toolkit> toolkit) {
  auto* kept = static_cast<T*>(toolkit.get());
  for (auto*& slot : kept_toolkits) {
    if (slot == nullptr) {
      slot = toolkit.release();
      break;
    }
  }
  static_cast<void>(toolkit.release());
  return kept;
}

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::start_gtk()) << "run through scripts/with-display"; }
  GtkPlatform platform;
};

TEST_F(PlatformTest, PostsFromFourThreadsRunOnTheMainThreadInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 1000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_main = 0;
  int ran = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        platform.post([&, t, i] {
          if (!is_main_thread()) ++off_main;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(pump_until([&] { return ran == kThreads * kPosts; }));
  EXPECT_EQ(off_main, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts));
    EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << "thread " << t;
  }
}

TEST_F(PlatformTest, DelayedPostOfZeroNeverRunsInsideTheCall) {
  bool returned = false;
  std::optional<bool> returned_when_run;
  platform.post_delayed(0, [&] { returned_when_run = returned; });
  returned = true;
  ASSERT_TRUE(pump_until([&] { return returned_when_run.has_value(); }));
  EXPECT_TRUE(*returned_when_run);
}

TEST_F(PlatformTest, DelayedPostWaitsItsDelay) {
  const gint64 start = g_get_monotonic_time();
  gint64 ran_at = 0;
  platform.post_delayed(50, [&] { ran_at = g_get_monotonic_time(); });
  ASSERT_TRUE(pump_until([&] { return ran_at != 0; }));
  EXPECT_GE(ran_at - start, 50'000);
}

TEST_F(PlatformTest, AFailingJobIsContainedAndLogged) {
  vesk_log::Capture capture;
  bool next_ran = false;
  platform.post([] { throw std::runtime_error("boom"); });
  platform.post([&] { next_ran = true; });
  ASSERT_TRUE(pump_until([&] { return next_ran; }));
  EXPECT_EQ(capture.count_containing("panic contained at an FFI boundary: boom"), 1u);
}

// Changing the environment is safe only while no other thread reads it, so the hints are read in
// a fresh process that starts no GTK (whose worker threads read the environment); the languages
// set there stay out of the other tests, too.
TEST(PlatformLocale, LocaleHintsFollowLanguageThenLang) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GtkPlatform platform;
        ::setenv("LANGUAGE", "de_AT:fr", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "en_US.UTF-8", 1);
        const std::vector<std::string> hints = platform.locale_hints();
        for (const std::string& hint : hints) std::fprintf(stderr, "hint %s\n", hint.c_str());
        std::_Exit(hints == std::vector<std::string>{"de-AT", "fr", "en-US"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A run from start to end: the start function sees the first window before it shows, gets the
// content size, and closing the first window ends the run.
TEST(PlatformRun, StartComesBeforeTheWindowShowsAndClosingTheFirstWindowQuits) {
  ASSERT_TRUE(testing::start_gtk());
  Backend backend = create();
  vesk_spec::WindowOptions options;
  options.title = "Vesk";
  bool started = false;
  bool visible_at_start = true;
  vesk_geometry::Size size_at_start;
  GtkWindow* first = nullptr;
  backend.platform->run(std::move(backend.toolkit), options,
                        [&](std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content,
                            vesk_geometry::Size size) {
                          started = true;
                          size_at_start = size;
                          first = static_cast<GtkWindow*>(window_of(content));
                          visible_at_start =
                              first != nullptr && gtk_widget_get_visible(GTK_WIDGET(first));
                          keep_until_exit<vesk_spec::Toolkit>(std::move(toolkit));
                          // Once shown, the user closes it.
                          g_timeout_add(
                              10,
                              [](gpointer data) -> gboolean {
                                auto* window = static_cast<GtkWindow*>(data);
                                if (!gtk_widget_get_mapped(GTK_WIDGET(window)))
                                  return G_SOURCE_CONTINUE;
                                gtk_window_close(window);
                                return G_SOURCE_REMOVE;
                              },
                              first);
                        });
  EXPECT_TRUE(started);
  EXPECT_FALSE(visible_at_start);
  EXPECT_EQ(size_at_start, (vesk_geometry::Size{480, 640}));
}

}  // namespace
}  // namespace vesk_toolkit_gtk

namespace vesk_toolkit_gtk {
namespace {

// With the keep-running switch on, closing the first window only hides it; the run ends when
// the application quits.
TEST(PlatformRun, KeepRunningOutlivesTheFirstWindow) {
  ASSERT_TRUE(testing::start_gtk());
  Backend backend = create();
  struct Steps {
    GtkWindow* first = nullptr;
    GtkToolkit* toolkit = nullptr;
    bool closed = false;
    bool hidden_when_quitting = false;
    bool quit_asked = false;
  } steps;
  backend.platform->run(std::move(backend.toolkit), vesk_spec::WindowOptions{},
                        [&](std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content,
                            vesk_geometry::Size) {
                          steps.first = static_cast<GtkWindow*>(window_of(content));
                          steps.toolkit = keep_until_exit<GtkToolkit>(std::move(toolkit));
                          steps.toolkit->set_keep_running(true);
                          g_timeout_add(
                              10,
                              [](gpointer data) -> gboolean {
                                auto* steps = static_cast<Steps*>(data);
                                if (!steps->closed) {
                                  if (!gtk_widget_get_mapped(GTK_WIDGET(steps->first)))
                                    return G_SOURCE_CONTINUE;
                                  gtk_window_close(steps->first);
                                  steps->closed = true;
                                  return G_SOURCE_CONTINUE;
                                }
                                // Still running after the close: now quit.
                                steps->hidden_when_quitting =
                                    !gtk_widget_get_visible(GTK_WIDGET(steps->first));
                                steps->quit_asked = true;
                                steps->toolkit->quit_app();
                                return G_SOURCE_REMOVE;
                              },
                              &steps);
                        });
  EXPECT_TRUE(steps.closed);
  EXPECT_TRUE(steps.quit_asked);
  EXPECT_TRUE(steps.hidden_when_quitting);
}

// A run that ended leaves nothing behind for a later run in the same process (an application
// restarted in place): no window of it stays, the keep-running switch it turned on is off again,
// and the next application gets the back end's actions of its own.
TEST(PlatformRun, ASecondRunStartsAfreshAfterOneThatKeptRunning) {
  ASSERT_TRUE(testing::start_gtk());
  struct Run {
    GtkWindow* first = nullptr;
    GtkToolkit* toolkit = nullptr;
    bool keep_running = false;
    bool closed = false;
    bool had_actions = false;
    bool timed_out = false;
  };
  // Closes the first window once it shows; with keep-running on, quits after the close. A run
  // still going twenty seconds after the close is ended and marked.
  const auto run = [](Run& steps) {
    Backend backend = create();
    backend.platform->run(
        std::move(backend.toolkit), vesk_spec::WindowOptions{},
        [&steps](std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content,
                 vesk_geometry::Size) {
          steps.first = static_cast<GtkWindow*>(window_of(content));
          g_object_add_weak_pointer(G_OBJECT(steps.first),
                                    reinterpret_cast<gpointer*>(&steps.first));
          steps.toolkit = keep_until_exit<GtkToolkit>(std::move(toolkit));
          if (steps.keep_running) steps.toolkit->set_keep_running(true);
          steps.had_actions =
              state().app != nullptr &&
              g_action_group_has_action(G_ACTION_GROUP(state().app), "vesk-copy");
          g_timeout_add(
              10,
              [](gpointer data) -> gboolean {
                auto* steps = static_cast<Run*>(data);
                if (!steps->closed) {
                  if (!gtk_widget_get_mapped(GTK_WIDGET(steps->first))) return G_SOURCE_CONTINUE;
                  gtk_window_close(steps->first);
                  steps->closed = true;
                  if (steps->keep_running) steps->toolkit->quit_app();
                  return G_SOURCE_CONTINUE;
                }
                return G_SOURCE_CONTINUE;
              },
              &steps);
          g_timeout_add(
              20000,
              [](gpointer data) -> gboolean {
                auto* steps = static_cast<Run*>(data);
                if (!steps->closed) return G_SOURCE_CONTINUE;
                steps->timed_out = true;
                steps->toolkit->quit_app();
                return G_SOURCE_REMOVE;
              },
              &steps);
        });
    // The run's sources go with it.
    while (g_source_remove_by_user_data(&steps)) {
    }
  };

  Run before;
  before.keep_running = true;
  run(before);
  EXPECT_TRUE(before.closed);
  EXPECT_FALSE(before.timed_out);
  EXPECT_EQ(before.first, nullptr) << "the first window outlived its run";
  EXPECT_EQ(first_window(), nullptr);

  Run after;
  run(after);
  EXPECT_TRUE(after.closed);
  EXPECT_TRUE(after.had_actions);
  EXPECT_FALSE(after.timed_out) << "closing the first window did not end the second run";
  EXPECT_EQ(after.first, nullptr);
}

// A frame remembered from a larger screen (taller than this one's work area, near its bottom right
// corner, and narrower than the window's smallest width): the content is laid out at once at the
// size the window is fitted to, never at the options' size first; the whole window comes up inside
// the work area; and the content is told the size it really got.
TEST(PlatformRun, ARememberedFrameTooLargeForTheScreenComesUpWholeAtTheSizeItGot) {
  ASSERT_TRUE(testing::start_gtk());
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vesk-main-frame-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  ::setenv("VESK_DATA_DIR", folder.c_str(), 1);
  ::unsetenv("VESK_SCRIPT");
  ::unsetenv("VESK_WINDOW");
  vesk_core::frames::save("vesk.main", vesk_geometry::Rect{{1100, 900}, {320, 3000}}, false);
  vesk_spec::WindowOptions options;
  options.width = 900;
  options.height = 700;
  options.min_size = vesk_geometry::Size{420, 200};
  struct Run {
    GtkWindow* first = nullptr;
    GtkWidget* content = nullptr;
    vesk_geometry::Size at_start;
    std::vector<vesk_geometry::Size> reported;
    std::optional<vesk_geometry::Rect> frame;
    std::optional<vesk_geometry::Rect> area;
    bool settled = false;
    gint64 deadline = 0;
  } run;
  Backend backend = create();
  backend.platform->run(
      std::move(backend.toolkit), options,
      [&run](std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content,
             vesk_geometry::Size size) {
        run.at_start = size;
        run.first = static_cast<GtkWindow*>(window_of(content));
        run.content = widget_from(content);
        toolkit->set_event_sink([&run](vesk_spec::NodeId, const vesk_spec::Event& event) {
          if (const auto* resized = std::get_if<vesk_spec::Event::WindowResized>(&event)) {
            run.reported.push_back(resized->size);
          }
        });
        keep_until_exit<GtkToolkit>(std::move(toolkit));
        run.deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        // Once the content was told the size it has, and that size stays, the run ends.
        g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
              auto* run = static_cast<Run*>(data);
              if (!gtk_widget_get_mapped(GTK_WIDGET(run->first))) return G_SOURCE_CONTINUE;
              const vesk_geometry::Size has{
                  static_cast<double>(gtk_widget_get_width(run->content)),
                  static_cast<double>(gtk_widget_get_height(run->content))};
              run->settled = !run->reported.empty() && run->reported.back() == has;
              if (!run->settled && g_get_monotonic_time() < run->deadline) {
                return G_SOURCE_CONTINUE;
              }
              run->frame = frame_of(run->first);
              run->area = work_area_near(run->first);
              gtk_window_close(run->first);
              return G_SOURCE_REMOVE;
            },
            &run);
      });
  ::unsetenv("VESK_DATA_DIR");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(run.area.has_value());
  ASSERT_TRUE(run.frame.has_value());
  // Laid out first at the fitted size (as narrow as the window can be, no taller than the work
  // area), which is the size the content got: no other size is reported.
  EXPECT_GE(run.at_start.width, 420);
  EXPECT_LT(run.at_start.width, 900);
  EXPECT_LT(run.at_start.height, run.area->size.height);
  EXPECT_TRUE(run.settled) << "the content was never told the size it has";
  for (const vesk_geometry::Size& size : run.reported) {
    EXPECT_EQ(size, run.at_start) << "laid out at another size";
  }
  const vesk_geometry::Rect& frame = *run.frame;
  const vesk_geometry::Rect& area = *run.area;
  EXPECT_GE(frame.origin.x, area.origin.x);
  EXPECT_GE(frame.origin.y, area.origin.y);
  EXPECT_LE(frame.origin.x + frame.size.width, area.origin.x + area.size.width)
      << "the window reaches past the screen's right edge";
  EXPECT_LE(frame.origin.y + frame.size.height, area.origin.y + area.size.height)
      << "the window reaches past the screen's bottom";
}

}  // namespace
}  // namespace vesk_toolkit_gtk

namespace vesk_toolkit_gtk {
namespace {

// ---- The desktop's colour scheme ----

// Runs the platform; `body` runs once on the main loop when the first window shows (it pumps
// the loop itself while it waits), then the first window closes and the run ends.
void run_shown(const std::function<void(GtkToolkit&, GtkWindow*)>& body) {
  struct Run {
    const std::function<void(GtkToolkit&, GtkWindow*)>* body = nullptr;
    GtkToolkit* toolkit = nullptr;
    GtkWindow* first = nullptr;
  } run{&body};
  Backend backend = create();
  backend.platform->run(std::move(backend.toolkit), vesk_spec::WindowOptions{},
                        [&run](std::unique_ptr<vesk_spec::Toolkit> toolkit, vesk_spec::View content,
                               vesk_geometry::Size) {
                          run.first = static_cast<GtkWindow*>(window_of(content));
                          run.toolkit = keep_until_exit<GtkToolkit>(std::move(toolkit));
                          g_timeout_add(
                              10,
                              [](gpointer data) -> gboolean {
                                auto* run = static_cast<Run*>(data);
                                if (!gtk_widget_get_mapped(GTK_WIDGET(run->first)))
                                  return G_SOURCE_CONTINUE;
                                (*run->body)(*run->toolkit, run->first);
                                gtk_window_close(run->first);
                                return G_SOURCE_REMOVE;
                              },
                              &run);
                        });
}

// The lightness (0 to 1) of the window's ground, as GTK draws the window.
double ground(GtkWindow* window) {
  const auto image = testing::render(GTK_WIDGET(window));
  if (!image) return -1;
  const std::uint32_t p = image->at(image->width / 2, image->height / 2);
  return (0.2126 * (p >> 24) + 0.7152 * ((p >> 16) & 0xffu) + 0.0722 * ((p >> 8) & 0xffu)) / 255;
}

// Whether the back end says dark and every window is drawn on a dark ground (light when not).
bool shown(GtkToolkit& toolkit, std::initializer_list<GtkWindow*> windows, bool dark) {
  if (toolkit.dark_mode() != dark) return false;
  return std::all_of(windows.begin(), windows.end(), [&](GtkWindow* window) {
    const double lightness = ground(window);
    return dark ? lightness >= 0 && lightness < 0.3 : lightness > 0.7;
  });
}

std::string grounds(GtkToolkit& toolkit, std::initializer_list<GtkWindow*> windows) {
  std::string text = toolkit.dark_mode() ? "dark_mode true, grounds" : "dark_mode false, grounds";
  for (GtkWindow* window : windows) text += " " + std::to_string(ground(window));
  return text;
}

// Waits until what the portal sent before now has been handled: the application shares this
// connection to the bus, and a read of the portal answered after those messages comes back
// after them, so what the main loop dispatches then includes them.
void caught_up() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
  testing::pump();
}

// Warnings and criticals of GLib, GIO and GTK while it lives.
struct Complaints : testing::LogComplaints {
  Complaints() : LogComplaints({"GLib", "GLib-GIO", "GLib-GObject", "Gtk"}) {}
};

int reapplied = 0;
void count_reapplied(GtkWidget*) {
  ++reapplied;
}

// The desktop's scheme at start, then its changes while the application runs, and how every
// window shows after each.
struct SchemeSteps {
  const char* name;
  bool user_prefers_dark;  // in the user's own GTK settings
  bool read_one;           // false: an older portal, which answers Read only
  std::vector<std::pair<std::uint32_t, bool>> steps;  // the scheme and whether windows are dark
};

void PrintTo(const SchemeSteps& steps, std::ostream* out) {
  *out << steps.name;
}

class DesktopScheme : public ::testing::TestWithParam<SchemeSteps> {};

// Every window takes the variant the desktop's colour scheme asks for, at start and at each
// change, and the views that show inks of the appearance are re-applied; without a preference
// the user's own setting holds.
TEST_P(DesktopScheme, EveryWindowFollowsTheDesktopsColourScheme) {
  const SchemeSteps& c = GetParam();
  if (c.user_prefers_dark) {
    const std::string folder = std::string(g_get_user_config_dir()) + "/gtk-4.0";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    ASSERT_TRUE(g_file_set_contents((folder + "/settings.ini").c_str(),
                                    "[Settings]\ngtk-application-prefer-dark-theme=1\n", -1,
                                    nullptr));
  }
  ASSERT_TRUE(testing::start_gtk());
  testing::SettingsPortal portal({.scheme = c.steps[0].first, .read_one = c.read_one});
  ASSERT_TRUE(portal.serving());
  run_shown([&](GtkToolkit& toolkit, GtkWindow* first) {
    const vesk_spec::OpenedWindow opened = toolkit.open_window(vesk_spec::NodeId(9), {}, false);
    auto* second = static_cast<GtkWindow*>(window_of(opened.root));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(second)); }));
    follow_appearance(GTK_WIDGET(second), count_reapplied);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto [scheme, dark] = c.steps[i];
      const int before = reapplied;
      if (i > 0) {
        portal.set_scheme(scheme);
        caught_up();
        EXPECT_EQ(toolkit.dark_mode(), dark) << "scheme " << scheme << " (step " << i << ")";
      }
      EXPECT_TRUE(pump_until([&] {
        return shown(toolkit, {first, second}, dark);
      })) << "scheme "
          << scheme << " (step " << i << "): " << grounds(toolkit, {first, second});
      if (i > 0 && dark != c.steps[i - 1].second) {
        EXPECT_GT(reapplied, before) << "the views of the appearance were not re-applied";
      }
    }
  });
  EXPECT_GE(portal.reads(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, DesktopScheme,
    ::testing::Values(
        SchemeSteps{"PreferDarkThenNoneThenLight",
                    false,
                    true,
                    {{1, true}, {0, false}, {2, false}, {1, true}}},
        SchemeSteps{"TheUsersOwnHoldsWithoutAPreference",
                    true,
                    true,
                    {{2, false}, {0, true}, {2, false}, {1, true}}},
        SchemeSteps{"AnOlderPortalIsReadToo", false, false, {{1, true}, {2, false}, {1, true}}}),
    [](const ::testing::TestParamInfo<SchemeSteps>& info) { return std::string(info.param.name); });

// An appearance the application forced (at start by VESK_THEME, or chosen later) wins over the
// desktop's scheme and its changes; asking for the system appearance gives the desktop's back.
TEST(DesktopSchemeForced, TheForcedAppearanceWinsUntilTheSystemOneIsAskedFor) {
  ::setenv("VESK_THEME", "light", 1);
  ASSERT_TRUE(testing::start_gtk());
  testing::SettingsPortal portal({.scheme = 1});
  ASSERT_TRUE(portal.serving());
  // What the application asks for (nothing: as it is), what the desktop turns to (nothing: as it
  // is), and whether the window is then dark.
  struct Turn {
    std::optional<vesk_spec::Appearance> asked;
    std::optional<std::uint32_t> desktop;
    bool dark;
    const char* what;
  };
  const Turn turns[] = {
      {std::nullopt, std::nullopt, false, "VESK_THEME=light under a dark desktop"},
      {vesk_spec::Appearance::System, std::nullopt, true, "the system appearance, desktop dark"},
      {vesk_spec::Appearance::Dark, 2, true, "forced dark, the desktop turned light"},
      {vesk_spec::Appearance::Light, 1, false, "forced light, the desktop turned dark"},
      {vesk_spec::Appearance::System, std::nullopt, true, "the system appearance, desktop dark"},
  };
  run_shown([&](GtkToolkit& toolkit, GtkWindow* first) {
    // The desktop's scheme was read before the first turn.
    ASSERT_TRUE(pump_until([&] { return portal.reads() >= 1; }));
    for (const Turn& turn : turns) {
      if (turn.asked) toolkit.set_appearance(*turn.asked);
      if (turn.desktop) portal.set_scheme(*turn.desktop);
      caught_up();
      EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, turn.dark); }))
          << turn.what << ": " << grounds(toolkit, {first});
    }
  });
  ::unsetenv("VESK_THEME");
}

// A theme dark by its name in the user's GTK settings ("Adwaita-dark"): when the application or
// the desktop asks for the light appearance, the windows show its light counterpart; asking for
// the system appearance again gives the user's theme back. GTK_THEME, read by GTK alone, stays.
struct NamedDarkTheme {
  const char* name;
  const char* gtk_theme;  // GTK_THEME, or null
  std::uint32_t desktop;  // the desktop's colour scheme
  std::optional<vesk_spec::Appearance> asked;
  bool dark;  // the windows once asked
};

void PrintTo(const NamedDarkTheme& theme, std::ostream* out) {
  *out << theme.name;
}

class DarkByName : public ::testing::TestWithParam<NamedDarkTheme> {};

TEST_P(DarkByName, TheLightAppearanceShowsTheThemesLightCounterpart) {
  const NamedDarkTheme& c = GetParam();
  const std::string folder = std::string(g_get_user_config_dir()) + "/gtk-4.0";
  ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
  ASSERT_TRUE(g_file_set_contents((folder + "/settings.ini").c_str(),
                                  "[Settings]\ngtk-theme-name=Adwaita-dark\n", -1, nullptr));
  if (c.gtk_theme != nullptr) ::setenv("GTK_THEME", c.gtk_theme, 1);
  ASSERT_TRUE(testing::start_gtk());
  testing::SettingsPortal portal({.scheme = c.desktop});
  ASSERT_TRUE(portal.serving());
  run_shown([&](GtkToolkit& toolkit, GtkWindow* first) {
    ASSERT_TRUE(pump_until([&] { return portal.reads() >= 1; }));
    caught_up();
    if (c.asked) toolkit.set_appearance(*c.asked);
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, c.dark); }))
        << grounds(toolkit, {first});
    // The system appearance under a desktop without preference: the user's dark theme.
    portal.set_scheme(0);
    caught_up();
    toolkit.set_appearance(vesk_spec::Appearance::System);
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, true); }))
        << "back to the system appearance: " << grounds(toolkit, {first});
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme, nullptr);
    EXPECT_STREQ(theme, "Adwaita-dark");
    g_free(theme);
  });
  ::unsetenv("GTK_THEME");
}

INSTANTIATE_TEST_SUITE_P(
    Routes, DarkByName,
    ::testing::Values(
        NamedDarkTheme{"ForcedLight", nullptr, 0, vesk_spec::Appearance::Light, false},
        NamedDarkTheme{"DesktopPrefersLight", nullptr, 2, std::nullopt, false},
        NamedDarkTheme{"ForcedDark", nullptr, 2, vesk_spec::Appearance::Dark, true},
        NamedDarkTheme{"GtkThemeStays", "Adwaita:dark", 0, vesk_spec::Appearance::Light, true}),
    [](const ::testing::TestParamInfo<NamedDarkTheme>& info) {
      return std::string(info.param.name);
    });

// With no portal on the bus the application starts and runs as it would without a desktop
// preference, complaining about nothing; a portal that comes later is read and followed, and
// when it goes the desktop states no preference again.
TEST(DesktopSchemeAbsent, APortalThatComesLaterIsFollowedAndNoneIsNoPreference) {
  ASSERT_TRUE(testing::start_gtk());
  Complaints complaints;
  vesk_log::Capture capture;
  run_shown([&](GtkToolkit& toolkit, GtkWindow* first) {
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, false); }))
        << grounds(toolkit, {first});
    std::optional<testing::SettingsPortal> portal(testing::SettingsPortal::Options{.scheme = 1});
    ASSERT_TRUE(portal->serving());
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, true); }))
        << "a portal that came later: " << grounds(toolkit, {first});
    portal.reset();
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, false); }))
        << "the portal went: " << grounds(toolkit, {first});
  });
  EXPECT_EQ(complaints.count(), 0);
  EXPECT_TRUE(capture.messages(vesk_log::Level::Warn).empty());
  EXPECT_TRUE(capture.messages(vesk_log::Level::Error).empty());
}

// A portal that does not answer yet holds nothing up: the first window shows and the application
// runs; the answer, when it comes, is taken.
TEST(DesktopSchemeAbsent, APortalSlowToAnswerDoesNotHoldTheStart) {
  ASSERT_TRUE(testing::start_gtk());
  testing::SettingsPortal portal({.scheme = 1, .hold_answers = true});
  ASSERT_TRUE(portal.serving());
  bool ran = false;
  run_shown([&](GtkToolkit& toolkit, GtkWindow* first) {
    ran = true;
    ASSERT_TRUE(pump_until([&] { return portal.reads() >= 1; }));
    EXPECT_FALSE(toolkit.dark_mode());
    portal.answer_held();
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, true); }))
        << grounds(toolkit, {first});
  });
  EXPECT_TRUE(ran);
}

// Without a session bus at all nothing is read, nothing complains and the run goes as before.
TEST(DesktopSchemeAbsent, WithoutASessionBusTheRunGoesOnAsBefore) {
  // The test main's bus address, where nothing listens, stays in place.
  ::unsetenv("VESK_DISPLAY_BUS");
  ASSERT_TRUE(testing::start_gtk());
  Complaints complaints;
  vesk_log::Capture capture;
  bool ran = false;
  run_shown([&](GtkToolkit& toolkit, GtkWindow* first) {
    ran = true;
    EXPECT_TRUE(pump_until([&] { return shown(toolkit, {first}, false); }))
        << grounds(toolkit, {first});
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(complaints.count(), 0);
  EXPECT_TRUE(capture.messages(vesk_log::Level::Warn).empty());
}

}  // namespace
}  // namespace vesk_toolkit_gtk
