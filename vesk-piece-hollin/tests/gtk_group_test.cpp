// The publisher's group in the settings on the GTK back end under a private X server, with the
// feed's host out of reach: installing and the first frame fetch nothing; selecting the group
// shows its page at once from the cache while the request waits; a refused connection is logged
// and leaves the page; under automation nothing is requested. Each test is a process of its own.
#include <vesk_piece_hollin/feed_testing.hpp>
#include <vesk_piece_hollin/hollin.hpp>

#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/pages.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace gtk_testing = vesk_toolkit_gtk::testing;
namespace http = vesk_part_http;
using vesk_piece_settings::InstalledRef;

// mkdtemp replaces the six X characters inside the string's own buffer, so after the call
// `pattern` holds the real path and can be returned as it is. Each call makes a new, empty folder;
// the caller has to remove it, which TearDown does.
std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hollin-gtk-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A loopback port that nothing listens on: bound, read and closed again.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port asked for is 0 and the kernel picks a free one. That is why the
  // address has to be read back with getsockname before the socket is closed.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The element ids of the installed tree's nodes that have native views.
std::set<std::string> shown_ids() {
  // The set is filled by reference inside the callback and returned afterwards. The walk uses its
  // own stack instead of recursion, and the visiting order does not matter because the result is a
  // set.
  std::set<std::string> ids;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    // With another kind of tree the set stays empty, so a caller's `contains` answers false and
    // its polling goes on.
    if (tree == nullptr) return;
    std::vector<vesk_core::tree::RNode> pending{tree->root_node()};
    while (!pending.empty()) {
      const vesk_core::tree::RNode node = pending.back();
      pending.pop_back();
      const vesk_core::tree::NodeData* data = tree->node_data(node);
      // A node without data is skipped together with everything below it, since its children are
      // listed in that data.
      if (data == nullptr) continue;
      if (data->element_id) ids.insert(*data->element_id);
      for (vesk_core::tree::RNode child : data->children) pending.push_back(child);
    }
  });
  return ids;
}

// Null while no window is open; drawn() and run() both check for that before they use it.
GtkWindow* window() {
  return static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
}

// Mapped alone is not enough: the width also has to be above zero, so layout has given the window
// a size. The tests poll this from their steps before they select anything.
bool drawn() {
  auto* widget = reinterpret_cast<GtkWidget*>(window());
  return widget != nullptr && gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0;
}

vesk_spec::WindowOptions options() {
  vesk_spec::WindowOptions made;
  made.title = "Hollin test";
  made.width = 760;
  made.height = 860;
  return made;
}

// Installs settings with the General group and the publisher's provider, as the planner does,
// and shows the settings window's body in the main window.
InstalledRef* g_installed = nullptr;
// The builder runs inside vesk::main, so `g_installed` is null until then. `installed` is static
// so that the pointer stays valid after the builder returns; a second call would assign to the
// same object.
vesk_core::RootBuilder settings_root() {
  return []() -> vesk_piece_settings::AnyPiece {
    static InstalledRef installed;
    installed = vesk_piece_settings::Preferences()
                    .group(vesk_piece_settings::general_group({{"en", "English"}}))
                    .provider(vesk_piece_hollin::PROVIDER)
                    .install()
                    .installed();
    g_installed = &installed;
    return vesk_piece_settings::window_shell(installed);
  };
}

// Runs the application, calling `step` every 20 ms with the tick number until it answers false
// or 30 seconds passed; then closes the window.
void run(const std::function<bool(int)>& step) {
  // The timer gets a pointer to this local, so it must outlive the ticks. It does because run()
  // stays in vesk::main while the loop delivers them.
  struct Drive {
    std::function<bool(int)> step;
    int ticks = 0;
  } drive{step};
  // Registered before vesk::main, which holds this thread until the application ends.
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* running = static_cast<Drive*>(data);
        ++running->ticks;
        // Ticks count from 1, and 1500 ticks of 20 ms make the 30 seconds. At tick 1501 the step
        // is no longer called, so a test that never got its state learns of it from the checks
        // after run().
        if (running->ticks > 1500 || !running->step(running->ticks)) {
          if (GtkWindow* open = window()) gtk_window_close(open);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &drive);
  vesk::main(options(), settings_root());
}

// A failed ASSERT leaves only this function, not the step that called it.
void select_hollin() {
  ASSERT_NE(g_installed, nullptr);
  (*g_installed)->selected.set("hollin");
  // Applies the selection's effects before returning, so the caller can read the new page in the
  // same tick, with no turn of the main loop in between.
  vesk_reactive::flush_sync();
}

// Keeps the window's picture in the folder VESK_TEST_PICTURES names.
void save_screenshot(const std::string& name) {
  if (!vesk_testing::pictures_folder()) return;
  const std::vector<std::uint8_t> png = gtk_testing::png_of(reinterpret_cast<GtkWidget*>(window()));
  if (const auto kept = vesk_testing::keep_picture(name, png)) {
    ::testing::Test::RecordProperty("screenshot", kept->string());
  }
}

class HollinGtk : public ::testing::Test {
 protected:
  // The environment is set before GTK starts and before run() builds the settings. If the last
  // assertion fails, the test body is skipped but TearDown still runs.
  void SetUp() override {
    ::unsetenv("VESK_THEME");
    ::unsetenv("VESK_LOCALE");
    ::unsetenv("VESK_SCRIPT");
    ::setenv("VESK_APP_ID", "app.tarnwick.Tarnwick", 1);
    cache_ = fresh_folder();
    ::setenv("VESK_CACHE_DIR", cache_.c_str(), 1);
    ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  }
  void TearDown() override {
    // The session is global and would otherwise keep the simulation after the test body that set
    // it.
    http::session::Session::global().set_simulation(std::nullopt);
    std::filesystem::remove_all(cache_);
  }

  // Must be called before run(). The token "cached" and the id "hello" come back as the element
  // ids `hollin_app:cached` and `hollin_news:hello`. The stream is a temporary, so the file is
  // written and closed when the statement ends.
  void prepare_cache() {
    std::filesystem::create_directories(cache_ / "hollin");
    std::ofstream(cache_ / "hollin" / "apps.json")
        << R"({"schema": 1, "apps": [{"token": "cached", "name": {"en": "Cached app"},
               "summary": {"en": "From the cache folder"},
               "page": "https://apps.hollin.org/cached/"}],
              "announcements": [{"id": "hello", "title": {"en": "Hello from the cache"}}]})";
  }

  std::filesystem::path cache_;
};

TEST_F(HollinGtk, ThePageShowsAtOnceFromTheCacheWhileTheFeedWaits) {
  prepare_cache();
  http::simulation::Simulation simulation;
  http::simulation::SimConditions paused;
  paused.paused = true;
  simulation.set_conditions(paused);
  // Matches whatever is requested, so no request can slip past the simulation to the network.
  simulation.rule([](std::string_view, std::string_view) { return true; },
                  [](http::client::Prepared) {
                    // The answer lists no apps. If it got through despite the pause, the cached
                    // app would be expected to vanish from the page, which the checks on `later`
                    // would notice.
                    return std::expected<http::simulation::Reply, http::HttpError>(
                        http::simulation::Reply::ok(R"({"schema": 1, "apps": []})"));
                  });
  http::session::Session::global().set_simulation(simulation);

  // Also marks the phase: empty means the settings have not shown yet, which is different from a
  // count of 0.
  std::optional<std::size_t> requests_at_first_frame;
  std::set<std::string> same_turn;
  bool busy_after_select = false;
  std::set<std::string> later;
  bool still_waiting = false;
  int selected_at = 0;
  run([&](int tick) {
    if (!requests_at_first_frame) {
      if (!drawn() || !shown_ids().contains("theme_picker")) return true;
      // Read before the selection, because selecting starts the refresh.
      requests_at_first_frame = simulation.requests().size();
      EXPECT_FALSE(shown_ids().contains("hollin_mission"));
      select_hollin();
      same_turn = shown_ids();
      busy_after_select = vesk_piece_hollin::feed::testing::busy();
      selected_at = tick;
      return true;
    }
    // Waits 15 ticks, about 300 ms: selected at tick 5, the page is sampled again at tick 20.
    if (tick < selected_at + 15) return true;
    later = shown_ids();
    still_waiting = vesk_piece_hollin::feed::testing::busy();
    save_screenshot("hollin-group");
    return false;
  });

  // Has to stop the test here, since the next line dereferences the optional.
  ASSERT_TRUE(requests_at_first_frame) << "the settings never showed";
  EXPECT_EQ(*requests_at_first_frame, 0u) << "installing and the first frame fetch nothing";
  for (std::string_view id : {"hollin_mission", "hollin_promise", "hollin_website", "hollin_donate",
                              "hollin_app:cached", "hollin_news:hello", "hollin_all_apps"}) {
    EXPECT_TRUE(same_turn.contains(std::string(id))) << id << " in the turn of the selection";
    EXPECT_TRUE(later.contains(std::string(id))) << id << " later";
  }
  EXPECT_TRUE(busy_after_select) << "selecting the group started a refresh";
  EXPECT_TRUE(still_waiting) << "the held request is still waiting";
}

TEST_F(HollinGtk, ARefusedConnectionIsLoggedAndThePageStays) {
  // Set before run(), so the first refresh already goes to the closed port. No simulation is
  // installed in this test; the refusal comes from the real loopback interface.
  ASSERT_TRUE(vesk_piece_hollin::feed::testing::set_address(
      "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/v1/apps.json"));
  vesk_log::Capture capture;
  bool selected = false;
  std::set<std::string> after;
  std::size_t logged = 0;
  run([&](int) {
    if (!selected) {
      if (!drawn() || !shown_ids().contains("theme_picker")) return true;
      select_hollin();
      selected = true;
      return true;
    }
    // Both conditions are needed. The log check keeps the step from ending before the failure has
    // been reported, and the busy check keeps it from sampling while a retry is still running.
    if (vesk_piece_hollin::feed::testing::busy() ||
        capture.count_containing("Hollin: the feed did not load: ") == 0) {
      return true;
    }
    after = shown_ids();
    logged = capture.count_containing("Hollin: the feed did not load: ");
    return false;
  });
  ASSERT_TRUE(selected);
  // A failed refresh may be retried at once: the settings evaluate a live page's sections more
  // than once when they build it, so a refusal this fast can be logged twice.
  EXPECT_GE(logged, 1u);
  // Checks every matching record, since there may be more than one; other messages are ignored.
  for (const vesk_log::CapturedRecord& record : capture.records()) {
    if (record.message.starts_with("Hollin: the feed did not load: ")) {
      EXPECT_EQ(record.target, "vesk_piece_hollin::feed");
      EXPECT_EQ(record.level, vesk_log::Level::Debug);
    }
  }
  EXPECT_TRUE(after.contains("hollin_mission"));
  EXPECT_TRUE(after.contains("hollin_all_apps"));
  // The built-in feed beside this binary: the planner itself is left out.
  EXPECT_TRUE(after.contains("hollin_app:brackenfold"));
  EXPECT_FALSE(after.contains("hollin_app:tarnwick"));
  // A refused connection does not count as a check, so no time is recorded.
  EXPECT_EQ(vesk_piece_hollin::feed::testing::last_check(), std::nullopt);
}

TEST_F(HollinGtk, UnderAutomationNothingIsRequested) {
  ::setenv("VESK_SCRIPT", "1", 1);
  // The cache is filled on purpose: the cached app's absence then shows that the file was passed
  // over, not that it was missing.
  prepare_cache();
  // Has no rules and is not paused; it serves only to record whether anything was requested.
  http::simulation::Simulation simulation;
  http::session::Session::global().set_simulation(simulation);
  bool selected = false;
  int selected_at = 0;
  std::set<std::string> after;
  run([&](int tick) {
    if (!selected) {
      if (!drawn() || !shown_ids().contains("theme_picker")) return true;
      select_hollin();
      selected = true;
      selected_at = tick;
      return true;
    }
    // Gives a request that starts late the same 15 ticks to appear before the run ends.
    if (tick < selected_at + 15) return true;
    after = shown_ids();
    return false;
  });
  ::unsetenv("VESK_SCRIPT");
  ASSERT_TRUE(selected);
  EXPECT_TRUE(simulation.requests().empty());
  EXPECT_FALSE(vesk_piece_hollin::feed::testing::busy());
  EXPECT_TRUE(after.contains("hollin_app:brackenfold")) << "the built-in feed, not the cache";
  EXPECT_FALSE(after.contains("hollin_app:cached"));
}

}  // namespace
