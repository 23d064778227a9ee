// The platform on the GLib main loop: posting from any thread, delayed jobs, contained failures,
// the user's languages, and the application's run from start to its end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <vesk_log/capture.hpp>

#include "backend.hpp"
#include "vesk_spec/window.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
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
  // still going two seconds after the close is ended and marked.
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
          g_timeout_add(2000, [](gpointer data) -> gboolean {
            auto* steps = static_cast<Run*>(data);
            if (!steps->closed) return G_SOURCE_CONTINUE;
            steps->timed_out = true;
            steps->toolkit->quit_app();
            return G_SOURCE_REMOVE;
          }, &steps);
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

}  // namespace
}  // namespace vesk_toolkit_gtk
