// The item list on the GTK back end under a private X server: a task's row menu, where the list's
// leading swipe joins the row's own menu, lists "Complete" once, and choosing it completes the
// task; after a change of view no row stays selected, and a click on the row that was selected
// selects it again; the header's title wraps between its words at every width.
#include "../scene/scene_support.hpp"

#include <veskapp/navigation/middle.hpp>
#include <veskapp/navigation/shell.hpp>

#include <vesk/launch.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veskapp::navigation {
namespace {

namespace gtk_testing = vesk_toolkit_gtk::testing;

std::optional<scene::Scene>& list_planner() {
  static std::optional<scene::Scene> held;
  return held;
}

// The widget of the node with the element id, when it has one.
GtkWidget* widget_with_id(std::string_view id) {
  GtkWidget* found = nullptr;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    if (tree == nullptr) return;
    std::vector<vesk_core::tree::RNode> pending{tree->root_node()};
    while (!pending.empty()) {
      const vesk_core::tree::RNode node = pending.back();
      pending.pop_back();
      const vesk_core::tree::NodeData* data = tree->node_data(node);
      if (data == nullptr) continue;
      if (data->element_id == id && data->has_view()) {
        found = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(data->view));
      }
      for (vesk_core::tree::RNode child : data->children) pending.push_back(child);
    }
  });
  return found;
}

// The first mapped widget under `widget` (popovers included) that `match` accepts.
GtkWidget* find_under(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
  if (match(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* inner = find_under(child, match)) return inner;
  }
  return nullptr;
}

struct MenuEntry {
  std::string label;
  std::string action;
  GVariant* target = nullptr;  // owned
};

void entries_of(GMenuModel* model, std::vector<MenuEntry>& out) {
  for (gint i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* label = nullptr;
    gchar* action = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label) != 0) {
      g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      out.push_back(MenuEntry{
          label, action != nullptr ? action : "",
          g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr)});
    }
    g_free(label);
    g_free(action);
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
        entries_of(inner, out);
        g_object_unref(inner);
      }
    }
  }
}

struct Drive {
  std::string task;
  int phase = 0;
  int ticks = 0;
  std::vector<std::string> menu;
  bool chose = false;
  bool completed = false;
};

void close_window() {
  if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
    gtk_window_close(window);
  }
}

// Clicks the middle of the label showing `text` in the list with the mouse button; false while
// it is not on screen.
bool click_label(GtkWidget* list, std::string_view text, unsigned button = 1) {
  GtkWidget* label = find_under(list, [text](GtkWidget* widget) {
    return GTK_IS_LABEL(widget) &&
           std::string_view(gtk_label_get_text(GTK_LABEL(widget))) == text &&
           gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0;
  });
  if (label == nullptr) return false;
  const auto at = gtk_testing::root_point(label, gtk_widget_get_width(label) / 2.0,
                                          gtk_widget_get_height(label) / 2.0);
  if (!at) return false;
  gtk_testing::click_at(at->first, at->second, button);
  return true;
}

// The options of the test's window, `width` × `height`, under the test's application id (set
// before GTK starts).
vesk_spec::WindowOptions list_window(int width, int height) {
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerItemListTest", 1);
  vesk_spec::WindowOptions options;
  options.title = "Planner item list test";
  options.width = width;
  options.height = height;
  return options;
}

// The planner over a fresh database in memory, held by list_planner(), showing the view.
scene::Scene& open_list_planner(std::string view) {
  scene::testing::install_catalog();
  auto opened = scene::Scene::open(scene::testing::memory_database());
  if (!opened) std::abort();
  list_planner().emplace(std::move(*opened));
  list_planner()->view.set(std::move(view));
  return *list_planner();
}

gboolean drive(gpointer data) {
  auto* run = static_cast<Drive*>(data);
  if (++run->ticks > 1500) {  // 30 seconds at most
    close_window();
    return G_SOURCE_REMOVE;
  }
  GtkWidget* list = widget_with_id("item_list");
  if (list == nullptr || !gtk_widget_get_mapped(list)) return G_SOURCE_CONTINUE;
  if (run->phase == 0) {
    if (click_label(list, "Buy milk", 3)) run->phase = 1;
    return G_SOURCE_CONTINUE;
  }
  if (run->phase == 1) {
    GtkWidget* popover = find_under(list, [](GtkWidget* widget) {
      return GTK_IS_POPOVER_MENU(widget) && gtk_widget_get_mapped(widget);
    });
    if (popover == nullptr) return G_SOURCE_CONTINUE;
    std::vector<MenuEntry> entries;
    entries_of(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover)), entries);
    for (const MenuEntry& entry : entries) run->menu.push_back(entry.label);
    for (const MenuEntry& entry : entries) {
      if (entry.label == "Complete" && !run->chose) {
        run->chose =
            gtk_widget_activate_action_variant(popover, entry.action.c_str(), entry.target) != 0;
      }
    }
    for (MenuEntry& entry : entries) {
      if (entry.target != nullptr) g_variant_unref(entry.target);
    }
    gtk_popover_popdown(GTK_POPOVER(popover));
    run->phase = 2;
    if (!run->chose) {
      close_window();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  const scene::DocumentHandle task = list_planner()->item(run->task);
  run->completed = task && task->get("done") == "1";
  if (!run->completed) return G_SOURCE_CONTINUE;
  close_window();
  return G_SOURCE_REMOVE;
}

TEST(PlannerItemListGtk, ATasksRowMenuListsCompleteOnceAndChoosingItCompletesTheTask) {
  const vesk_spec::WindowOptions options = list_window(900, 700);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  Drive run;
  g_timeout_add(20, drive, &run);
  vesk::main(options, [&run]() -> vesk_core::build::AnyPiece {
    scene::Scene& planner = open_list_planner("inbox");
    run.task = planner.create(model::Kind::task, "Buy milk", {}).value_or(std::string());
    return middle(planner);
  });

  std::size_t completes = 0;
  for (const std::string& label : run.menu) completes += label == "Complete" ? 1 : 0;
  EXPECT_EQ(completes, 1u) << ::testing::PrintToString(run.menu);
  EXPECT_NE(std::find(run.menu.begin(), run.menu.end(), "Move to Trash"), run.menu.end())
      << ::testing::PrintToString(run.menu);
  EXPECT_TRUE(run.chose);
  EXPECT_TRUE(run.completed);
  list_planner().reset();
}

// The rows the native list under the widget holds selected.
std::vector<guint> selected_rows(GtkWidget* widget) {
  GtkWidget* view = find_under(widget, [](GtkWidget* each) { return GTK_IS_LIST_VIEW(each); });
  std::vector<guint> rows;
  if (view == nullptr) return rows;
  GtkBitset* set = gtk_selection_model_get_selection(gtk_list_view_get_model(GTK_LIST_VIEW(view)));
  for (guint at = 0; at < gtk_bitset_get_size(set); ++at) {
    rows.push_back(gtk_bitset_get_nth(set, at));
  }
  gtk_bitset_unref(set);
  return rows;
}

struct Reselect {
  std::string task;
  int phase = 0;
  int ticks = 0;
  int since = 0;
  bool first_pick = false;
  std::vector<guint> after_change{99};
  bool second_pick = false;
};

gboolean reselect(gpointer data) {
  auto* run = static_cast<Reselect*>(data);
  if (++run->ticks > 1500) {  // 30 seconds at most
    close_window();
    return G_SOURCE_REMOVE;
  }
  GtkWidget* list = widget_with_id("item_list");
  if (list == nullptr || !gtk_widget_get_mapped(list)) return G_SOURCE_CONTINUE;
  scene::Scene& scene = *list_planner();
  switch (run->phase) {
    case 0:  // a click on the first task selects it
      if (click_label(list, "Alpha")) run->phase = 1;
      return G_SOURCE_CONTINUE;
    case 1:  // then the sidebar shows every open item: the same rows
      if (scene.selected.get_untracked() != run->task) return G_SOURCE_CONTINUE;
      run->first_pick = true;
      Selection(scene).write(std::string("all"));
      run->phase = 2;
      run->since = run->ticks;
      return G_SOURCE_CONTINUE;
    case 2:  // the list lets go of the row (it is given a few turns to)
      run->after_change = selected_rows(list);
      if (!run->after_change.empty() && run->ticks - run->since < 25) return G_SOURCE_CONTINUE;
      if (click_label(list, "Alpha")) {
        run->phase = 3;
        run->since = run->ticks;
      }
      return G_SOURCE_CONTINUE;
    default:  // and a click on the same row selects it again
      run->second_pick = scene.selected.get_untracked() == run->task;
      if (!run->second_pick && run->ticks - run->since < 100) return G_SOURCE_CONTINUE;
      close_window();
      return G_SOURCE_REMOVE;
  }
}

TEST(PlannerItemListGtk, AfterAViewChangeNoRowStaysSelectedAndTheSameRowCanBePickedAgain) {
  const vesk_spec::WindowOptions options = list_window(900, 700);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  Reselect run;
  g_timeout_add(20, reselect, &run);
  vesk::main(options, [&run]() -> vesk_core::build::AnyPiece {
    scene::Scene& planner = open_list_planner("inbox");
    run.task = planner.create(model::Kind::task, "Alpha", {}).value_or(std::string());
    static_cast<void>(planner.create(model::Kind::task, "Beta", {}));
    return middle(planner);
  });

  EXPECT_TRUE(run.first_pick);
  EXPECT_EQ(run.after_change, std::vector<guint>{});
  EXPECT_TRUE(run.second_pick);
  list_planner().reset();
}

// The header's title as the window shows it at one width.
struct TitleAt {
  int width = 0;
  std::string view;
  std::string title;
  std::vector<std::string> lines;  // the lines of the title label's text, as laid out
  bool illustrated = false;        // the 105 × 64 illustration shows
};

struct Widths {
  std::vector<TitleAt> steps;
  std::size_t at = 0;
  int ticks = 0;
  bool asked = false;
};

// The mapped widget under `widget` allocated `width` × `height`, if any.
GtkWidget* sized_under(GtkWidget* widget, int width, int height) {
  return find_under(widget, [&](GtkWidget* each) {
    return gtk_widget_get_mapped(each) && gtk_widget_get_width(each) == width &&
           gtk_widget_get_height(each) == height;
  });
}

// The width the item list is given in the test's window.
std::optional<vesk_reactive::Signal<double>>& list_width() {
  static std::optional<vesk_reactive::Signal<double>> held;
  return held;
}

gboolean widths(gpointer data) {
  auto* run = static_cast<Widths*>(data);
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  if (++run->ticks > 1500 || window == nullptr || run->at == run->steps.size()) {
    close_window();  // done, or 30 seconds passed
    return G_SOURCE_REMOVE;
  }
  TitleAt& step = run->steps[run->at];
  if (!run->asked) {
    list_planner()->view.set(step.view);
    list_width()->set(static_cast<double>(step.width));
    run->asked = true;
    return G_SOURCE_CONTINUE;
  }
  GtkWidget* list = widget_with_id("item_list");
  GtkWidget* title = find_under(GTK_WIDGET(window), [&](GtkWidget* widget) {
    return GTK_IS_LABEL(widget) && gtk_label_get_text(GTK_LABEL(widget)) == step.title &&
           gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0;
  });
  // The list takes the width and lays out again.
  if (title == nullptr || list == nullptr || gtk_widget_get_width(list) != step.width) {
    return G_SOURCE_CONTINUE;
  }
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(title));
  const char* text = pango_layout_get_text(layout);
  step.lines.clear();
  for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next) {
    const auto* laid = static_cast<PangoLayoutLine*>(line->data);
    step.lines.emplace_back(text + laid->start_index, static_cast<std::size_t>(laid->length));
  }
  step.illustrated = sized_under(GTK_WIDGET(window), 105, 64) != nullptr;
  ++run->at;
  run->asked = false;
  return G_SOURCE_CONTINUE;
}

// The header's title, 22 points bold beside a 105-point illustration, wraps between its words:
// where a word of it would not fit beside the illustration (the list column at its least width,
// 230 points), the illustration gives way rather than the word being broken.
TEST(PlannerItemListGtk, TheHeadersTitleWrapsBetweenWordsAndTheIllustrationGivesWay) {
  const vesk_spec::WindowOptions options = list_window(480, 600);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  Widths run;
  for (const int width : {480, 300, 230}) {
    run.steps.push_back({width, "all", "All open items"});
    run.steps.push_back({width, "inbox", "Inbox"});
  }
  g_timeout_add(20, widths, &run);
  vesk::main(options, []() -> vesk_core::build::AnyPiece {
    scene::Scene& planner = open_list_planner("all");
    static_cast<void>(planner.create(model::Kind::task, "Buy milk", {}));
    list_width().emplace(480.0);
    return vesk_pieces::decorators::decorate(middle(planner))
        .width([] { return list_width()->get(); })
        .any();
  });

  ASSERT_EQ(run.at, run.steps.size()) << "the window never showed every width";
  for (const TitleAt& step : run.steps) {
    SCOPED_TRACE(step.title + " at " + std::to_string(step.width));
    ASSERT_FALSE(step.lines.empty());
    // Every line but the last ends at a blank: no word is broken.
    for (std::size_t i = 0; i + 1 < step.lines.size(); ++i) {
      EXPECT_TRUE(!step.lines[i].empty() && step.lines[i].back() == ' ')
          << ::testing::PrintToString(step.lines);
    }
  }
  // Wide enough, the illustration shows beside the title; at the least width it gives way.
  EXPECT_TRUE(run.steps[0].illustrated);   // All open items at 480
  EXPECT_TRUE(run.steps[3].illustrated);   // Inbox at 300
  EXPECT_FALSE(run.steps[5].illustrated);  // Inbox at 230
  list_planner().reset();
  list_width().reset();
}

}  // namespace
}  // namespace veskapp::navigation
