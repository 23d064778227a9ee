// The planner's window going from one column to columns and back on the GTK back end under a
// private X server, over 2,000 open tasks with one of them edited: after fifty such switches the
// element tree holds no more nodes and the process no more memory than after the first two (the
// rows the list showed at each switch are released), and the list shows its rows.
#include "../scene/scene_support.hpp"
#include "shown_widget.hpp"

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>
#include <veskapp/navigation/shell.hpp>

#include <vesk_piece_settings/model.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veskapp::navigation {
namespace {

namespace gtk_testing = vesk_toolkit_gtk::testing;

constexpr int kTasks = 2000;
constexpr int kSwitches = 50;

std::optional<scene::Scene>& planner() {
  static std::optional<scene::Scene> held;
  return held;
}

std::size_t live_nodes() {
  std::size_t count = 0;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    if (auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops)) count = tree->node_count();
  });
  return count;
}

// The labels under the widget that show text.
int labels_under(GtkWidget* widget) {
  int count = GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)) != '\0' ? 1 : 0;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    count += labels_under(child);
  }
  return count;
}

struct Switches {
  int ticks = 0;
  int done = 0;                    // switches made and settled
  int quiet = 0;                   // ticks in a row the live nodes stayed the same
  std::size_t last = 0;            // the live nodes at the last tick
  bool asked = false;              // a switch is under way
  std::vector<std::size_t> nodes;  // after each settled switch
  std::vector<std::uint64_t> memory;
  int rows_shown = 0;  // text labels in the list after the last switch
};

gboolean drive(gpointer data) {
  auto* run = static_cast<Switches*>(data);
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  if (++run->ticks > 6000 || window == nullptr) {  // two minutes at most
    if (window != nullptr) gtk_window_close(window);
    return G_SOURCE_REMOVE;
  }
  if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || shown_widget("item_list") == nullptr) {
    if (!run->asked) return G_SOURCE_CONTINUE;
  }
  // A switch has settled once the element tree holds as many nodes for ten ticks in a row.
  const std::size_t now = live_nodes();
  run->quiet = now == run->last ? run->quiet + 1 : 0;
  run->last = now;
  if (run->quiet < 10) return G_SOURCE_CONTINUE;
  if (run->asked) {
    run->asked = false;
    ++run->done;
    run->nodes.push_back(now);
    run->memory.push_back(vesk_core::lifecycle::resident_memory().value_or(0));
  }
  if (run->done == kSwitches) {
    if (GtkWidget* list = shown_widget("item_list")) run->rows_shown = labels_under(list);
    gtk_window_close(window);
    return G_SOURCE_REMOVE;
  }
  // Odd switches narrow the window, even ones widen it again.
  const bool narrow = run->done % 2 == 0;
  gtk_window_set_default_size(window, narrow ? 320 : 1220, 800);
  run->asked = true;
  run->quiet = 0;
  return G_SOURCE_CONTINUE;
}

TEST(PlannerSwitchGtk, FiftySwitchesBetweenOneColumnAndColumnsLeaveNoRowsBehind) {
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerSwitchTest", 1);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  vesk_spec::WindowOptions options;
  options.title = "Planner switch test";
  options.width = 1220;
  options.height = 800;
  Switches run;
  g_timeout_add(20, drive, &run);
  vesk::main(options, []() -> vesk_core::build::AnyPiece {
    scene::testing::install_catalog();
    database::Database database = scene::testing::memory_database();
    std::vector<database::ImportItem> items;
    for (int i = 0; i < kTasks; ++i) {
      model::Document task =
          model::Document::make(fmt::format("{:032x}", i + 1), model::Kind::task);
      if (task.set("5e1f0c2d9a8b7c6d5e4f3a2b1c0d9e8f", "title", fmt::format("Task {:04}", i))) {
        std::abort();
      }
      items.push_back(database::ImportItem{std::move(task), fmt::format("\"tag-{}\"", i)});
    }
    if (!database.import_group("https://dav.example.com/planner/", items)) std::abort();
    auto opened = scene::Scene::open(std::move(database));
    if (!opened) std::abort();
    planner().emplace(std::move(*opened));
    planner()->view.set(std::string("inbox"));
    planner()->selected.set(fmt::format("{:032x}", 11));
    const vesk_piece_settings::Prefs settings(
        vesk_piece_settings::Installed::create({}, std::nullopt, std::nullopt, false));
    return shell(*planner(), settings);
  });
  planner().reset();

  ASSERT_EQ(run.done, kSwitches) << "the window did not settle after each switch";
  // Switch 2 is the first back to columns; switch 50 the last.
  const std::size_t first = run.nodes[1];
  const std::size_t last = run.nodes[kSwitches - 1];
  EXPECT_LE(last, first + 20) << "live nodes after the 2nd switch: " << first
                              << ", after the 50th: " << last;
  const double kept_mb =
      (static_cast<double>(run.memory[kSwitches - 1]) - static_cast<double>(run.memory[1])) / 1e6;
  // A sanitizer holds freed memory back for a while, so the process's memory grows anyway there;
  // the node count above is the measure then.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(kept_mb, 30) << "memory kept between the 2nd and the 50th switch";
#else
  (void)kept_mb;
#endif
  EXPECT_GT(run.rows_shown, 5) << "the list shows no rows after the last switch";
}

}  // namespace
}  // namespace veskapp::navigation
