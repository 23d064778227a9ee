// The navigation shell on the GTK back end under a private X server: the sidebar's tools are
// "organize" and "servers" (GTK has an application menu, so the settings row stays out), and a
// click on the servers row shows its page in place of the item list.
#include "../scene/scene_support.hpp"

#include <veskapp/navigation/shell.hpp>

#include <vesk_piece_settings/model.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veskapp::navigation {
namespace {

namespace gtk_testing = vesk_toolkit_gtk::testing;

// The scene lives in a function-local static so that both the builder passed to vesk::main and the
// timer callback can reach it. It is empty until the builder fills it, so dereferencing it is
// valid only between that emplace and the reset at the end of the test.
std::optional<scene::Scene>& planner() {
  static std::optional<scene::Scene> held;
  return held;
}

// The widgets of the nodes with the element id, and how many nodes of each kind the tree holds.
struct TreeLook {
  std::map<std::string, int> kinds;
  GtkWidget* widget = nullptr;
};
// Walks the whole live tree with an explicit stack, so one pass gives both the kind counts and the
// widget. The result stays empty when the tree access yields something other than a Tree. If
// several nodes carry the id, the last one visited wins.
TreeLook look(std::string_view id) {
  TreeLook seen;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    if (tree == nullptr) return;
    std::vector<vesk_core::tree::RNode> pending{tree->root_node()};
    while (!pending.empty()) {
      const vesk_core::tree::RNode node = pending.back();
      pending.pop_back();
      const vesk_core::tree::NodeData* data = tree->node_data(node);
      if (data == nullptr) continue;
      ++seen.kinds[std::string(data->kind)];
      // A node is counted by kind even before it has a view, but only one with a view can supply a
      // widget.
      if (data->element_id == id && data->has_view()) {
        seen.widget = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(data->view));
      }
      for (vesk_core::tree::RNode child : data->children) pending.push_back(child);
    }
  });
  return seen;
}

// Every label under the widget with its text.
void labels_under(GtkWidget* widget, std::vector<std::pair<std::string, GtkWidget*>>& out) {
  if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)), widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    labels_under(child, out);
  }
}

// Filled in by the timer callback and read by the test once vesk::main has returned.
struct Drive {
  int phase = 0;
  int ticks = 0;
  std::vector<std::string> sidebar;
  bool clicked = false;
  bool list_before = false;
  // Starts at the failing value, so a run that never gets past the click cannot pass the check on
  // the hidden list.
  bool list_after = true;
  int scrolls_before = 0;
  int scrolls_after = 0;
  std::optional<std::string> view_after;
};

void close_window() {
  if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
    gtk_window_close(window);
  }
}

// A two-phase poll: phase 0 waits for the servers row and clicks it, phase 1 waits for the page to
// change. Returning G_SOURCE_CONTINUE means "not yet, look again on the next tick", so nothing
// here blocks the main loop.
gboolean drive(gpointer data) {
  auto* run = static_cast<Drive*>(data);
  if (++run->ticks > 1500) {  // 30 seconds at most
    close_window();
    return G_SOURCE_REMOVE;
  }
  if (run->phase == 0) {
    const TreeLook menu = look("nav_menu");
    if (menu.widget == nullptr || !gtk_widget_get_mapped(menu.widget)) return G_SOURCE_CONTINUE;
    std::vector<std::pair<std::string, GtkWidget*>> labels;
    labels_under(menu.widget, labels);
    GtkWidget* servers = nullptr;
    // Phase 0 can run many times, and without the clear each retry would add the same labels
    // again.
    run->sidebar.clear();
    for (const auto& [text, widget] : labels) {
      run->sidebar.push_back(text);
      if (text == "Sync servers") servers = widget;
    }
    if (servers != nullptr && gtk_widget_get_width(servers) == 0 && GTK_IS_SCROLLED_WINDOW(menu.widget)) {
      // The tools are the last rows: scroll the sidebar to its end.
      GtkAdjustment* adjustment =
          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(menu.widget));
      // The largest value an adjustment can take is its upper bound less one page: content 900
      // high in a page of 600 scrolls to 300.
      gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment) -
                                               gtk_adjustment_get_page_size(adjustment));
    }
    // After scrolling, the row gets its size only in a later layout pass, so the click waits for
    // another tick.
    if (servers == nullptr || gtk_widget_get_width(servers) == 0) return G_SOURCE_CONTINUE;
    TreeLook before = look("item_list");
    GtkWidget* list = before.widget;
    // The scroll count and list state must be taken before the click, as phase 1 compares against
    // them.
    run->scrolls_before = before.kinds[std::string(vesk_spec::kind::kScroll)];
    run->list_before = list != nullptr && gtk_widget_get_mapped(list);
    const auto at = gtk_testing::root_point(servers, gtk_widget_get_width(servers) / 2.0,
                                            gtk_widget_get_height(servers) / 2.0);
    if (!at) return G_SOURCE_CONTINUE;
    gtk_testing::click_at(at->first, at->second);
    run->clicked = true;
    // The phase advances only after a click was sent, so the row is clicked once.
    run->phase = 1;
    return G_SOURCE_CONTINUE;
  }
  TreeLook after = look("item_list");
  run->view_after = planner()->view.get_untracked();
  run->list_after = after.widget != nullptr && gtk_widget_get_mapped(after.widget);
  run->scrolls_after = after.kinds[std::string(vesk_spec::kind::kScroll)];
  // The view key, the hidden list and the extra scroll view may arrive on different ticks, so all
  // three must hold together. The fields are rewritten on each tick, and after a timeout the test
  // reports the last state seen.
  if (run->view_after != "servers" || run->list_after ||
      run->scrolls_after <= run->scrolls_before) {
    return G_SOURCE_CONTINUE;
  }
  close_window();
  return G_SOURCE_REMOVE;
}

TEST(PlannerShellGtk, TheToolsAreOrganizeAndServersAndServersShowsItsPageInPlaceOfTheList) {
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerShellTest", 1);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  vesk_spec::WindowOptions options;
  options.title = "Planner shell test";
  options.width = 1220;
  options.height = 800;
  Drive run;
  // The timer must be added before vesk::main, which holds the thread until the window closes.
  // Early ticks may find no sidebar yet and simply retry.
  g_timeout_add(20, drive, &run);
  vesk::main(options, []() -> vesk_core::build::AnyPiece {
    scene::testing::install_catalog();
    auto opened = scene::Scene::open(scene::testing::memory_database());
    if (!opened) std::abort();
    planner().emplace(std::move(*opened));
    static_cast<void>(planner()->create(model::Kind::task, "Buy milk", {}));
    // Settings that would sit in the sidebar on a back end without an application menu.
    const vesk_piece_settings::Prefs settings(
        vesk_piece_settings::Installed::create({}, std::nullopt, std::nullopt, true));
    return shell(*planner(), settings);
  });

  const std::set<std::string> shown(run.sidebar.begin(), run.sidebar.end());
  EXPECT_TRUE(shown.contains("Tools"));
  EXPECT_TRUE(shown.contains("Manage lists and groups"));
  EXPECT_TRUE(shown.contains("Sync servers"));
  EXPECT_TRUE(shown.contains("Inbox"));
  EXPECT_FALSE(shown.contains("Preferences"));
  EXPECT_FALSE(shown.contains("Settings"));
  ASSERT_TRUE(run.clicked) << "the servers row never showed";
  EXPECT_TRUE(run.list_before);
  EXPECT_EQ(run.view_after, "servers");
  EXPECT_FALSE(run.list_after);
  EXPECT_GT(run.scrolls_after, run.scrolls_before);  // the page scrolls
  // Releases the scene here instead of leaving it to static destruction at process exit.
  planner().reset();
}

}  // namespace
}  // namespace veskapp::navigation
