// The settings panel on the GTK back end under a private X server and window manager: the
// settings window of three groups shows one toggle button per group in its header bar; clicking
// the second swaps the page (only one page exists), the window follows the page's height with
// its top edge kept, a new group title relabels its button in place, a reopened window shows
// the group chosen before, and a page taller than the work area allows is cut to its limit.
// Pictures of the window before and after the click are kept in the folder VESK_TEST_PICTURES
// names. The renderer alone:
// its fatal message, patches in place without selection events, and its weak hold on the view.
#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/model.hpp>
#include <vesk_piece_settings/pages.hpp>
#include <vesk_piece_settings/panel.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_pieces/leaves/label.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/renderers.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk_piece_settings;
namespace gtk_testing = vesk_toolkit_gtk::testing;

// What the tree of the settings window holds: how often each element id occurs and the panel's
// widget and frame.
struct PanelLook {
  std::map<std::string, int> ids;
  GtkWidget* panel = nullptr;
  double panel_height = 0;
};

std::optional<PanelLook> look_at_settings() {
  const std::optional<vesk_core::windows::WindowHandle> handle =
      vesk_core::windows::window_by_key("vesk.preferences");
  if (!handle) return std::nullopt;
  PanelLook seen;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    if (tree == nullptr) return;
    std::vector<vesk_core::tree::RNode> pending{handle->node()};
    while (!pending.empty()) {
      const vesk_core::tree::RNode node = pending.back();
      pending.pop_back();
      const vesk_core::tree::NodeData* data = tree->node_data(node);
      if (data == nullptr) continue;
      if (data->element_id) ++seen.ids[*data->element_id];
      if (data->kind == kPanelKind && data->has_view()) {
        seen.panel = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(data->view));
        if (const auto frame = tree->node_frame(node)) seen.panel_height = frame->size.height;
      }
      for (vesk_core::tree::RNode child : data->children) pending.push_back(child);
    }
  });
  return seen;
}

// The group buttons in the header bar of the panel's window: (id, button).
std::vector<std::pair<std::string, GtkWidget*>> buttons_of(GtkWindow* window) {
  std::vector<std::pair<std::string, GtkWidget*>> found;
  auto* header = static_cast<GtkWidget*>(vesk_toolkit_gtk::header_bar_of(window));
  if (header == nullptr) return found;
  GtkWidget* switcher = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header));
  if (switcher == nullptr) return found;
  for (GtkWidget* child = gtk_widget_get_first_child(switcher); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_TOGGLE_BUTTON(child)) found.emplace_back(gtk_widget_get_name(child), child);
  }
  return found;
}

std::string active_of(GtkWindow* window) {
  for (const auto& [id, button] : buttons_of(window)) {
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return id;
  }
  return "";
}

// The text of the button's label (image over label).
std::string label_of(GtkWidget* button) {
  GtkWidget* column = gtk_button_get_child(GTK_BUTTON(button));
  for (GtkWidget* child = column != nullptr ? gtk_widget_get_first_child(column) : nullptr;
       child != nullptr; child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
  }
  return "";
}

// The settings window once its panel shows and the window has taken the page's height.
struct Settled {
  GtkWindow* window = nullptr;
  PanelLook look;
  double content_height = 0;
  int top = 0;
};

std::optional<Settled> settled() {
  std::optional<PanelLook> seen = look_at_settings();
  if (!seen || seen->panel == nullptr || seen->panel_height <= 0) return std::nullopt;
  GtkRoot* root = gtk_widget_get_root(seen->panel);
  if (root == nullptr || !GTK_IS_WINDOW(root) || !gtk_widget_get_mapped(GTK_WIDGET(root))) {
    return std::nullopt;
  }
  const std::optional<double> content = vesk_toolkit_gtk::content_height_of(root);
  if (!content || std::abs(*content - seen->panel_height) >= 1) return std::nullopt;
  const auto origin = gtk_testing::root_point(GTK_WIDGET(root), 0, 0);
  if (!origin) return std::nullopt;
  return Settled{GTK_WINDOW(root), std::move(*seen), *content, origin->second};
}

// The window's picture, kept as `name`.png in the folder VESK_TEST_PICTURES names; its size, or
// none when nothing was drawn.
std::optional<std::pair<int, int>> picture(GtkWindow* window, const std::string& name) {
  const std::optional<gtk_testing::Image> image = gtk_testing::render(GTK_WIDGET(window));
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  if (vesk_testing::pictures_folder()) {
    vesk_testing::keep_picture(name, gtk_testing::png_of(GTK_WIDGET(window)));
  }
  return std::pair{image->width, image->height};
}

// How many distinct colours the picture has in the band of rows [from, to).
std::size_t colours_in(GtkWindow* window, int from, int to) {
  const std::optional<gtk_testing::Image> image = gtk_testing::render(GTK_WIDGET(window));
  if (!image) return 0;
  std::map<std::uint32_t, int> colours;
  for (int y = std::max(from, 0); y < std::min(to, image->height); ++y) {
    for (int x = 0; x < image->width; x += 2) ++colours[image->at(x, y)];
  }
  return colours.size();
}

struct PanelDrive {
  Prefs prefs{nullptr};
  std::optional<vesk_reactive::Signal<std::string>> more_title;
  int phase = 0;
  int ticks = 0;
  int waited = 0;
  // Before the click.
  std::optional<Settled> first;
  std::vector<std::string> ids_before;
  int buttons_with_images = 0;
  std::string active_before;
  std::optional<std::pair<int, int>> picture_before;
  std::size_t header_colours = 0;
  // The content heights of the settings window, frame by frame, from the click on.
  std::vector<double> heights;
  guint height_tick = 0;
  // After the click.
  std::optional<Settled> second;
  std::string selected_after;
  std::string active_after;
  std::string window_title_after;
  std::optional<std::pair<int, int>> picture_after;
  GtkWidget* more_button = nullptr;
  // After the new title.
  std::string relabelled;
  bool same_button = false;
  std::string window_title_relabelled;
  // After reopening.
  std::optional<Settled> reopened;
  std::string active_reopened;
  bool done = false;
};

void finish_panel(PanelDrive& run) {
  run.done = true;
  if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
    gtk_window_close(window);
  }
}

gboolean drive_panel(gpointer data) {
  auto& run = *static_cast<PanelDrive*>(data);
  if (++run.ticks > 2000) {  // 40 seconds at most
    finish_panel(run);
    return G_SOURCE_REMOVE;
  }
  switch (run.phase) {
    case 0: {
      auto* main_window = static_cast<GtkWidget*>(vesk_toolkit_gtk::first_window());
      if (main_window == nullptr || !gtk_widget_get_mapped(main_window)) break;
      run.prefs = Prefs(installed());
      if (!open()) {
        finish_panel(run);
        return G_SOURCE_REMOVE;
      }
      run.phase = 1;
      break;
    }
    case 1: {
      std::optional<Settled> now = settled();
      // Settled for a few turns: the window has taken its final height.
      if (!now || (run.first && std::abs(run.first->content_height - now->content_height) >= 1)) {
        run.first = now;
        run.waited = 0;
        break;
      }
      run.first = now;
      if (++run.waited < 10) break;
      for (const auto& [id, button] : buttons_of(now->window)) {
        run.ids_before.push_back(id);
        GtkWidget* column = gtk_button_get_child(GTK_BUTTON(button));
        GtkWidget* top = column != nullptr ? gtk_widget_get_first_child(column) : nullptr;
        if (top != nullptr && GTK_IS_IMAGE(top) && label_of(button) != "")
          ++run.buttons_with_images;
      }
      run.active_before = active_of(now->window);
      run.picture_before = picture(now->window, "settings-panel-general");
      run.header_colours = colours_in(
          now->window, 0, static_cast<int>(vesk_toolkit_gtk::header_height_of(now->window)));
      for (const auto& [id, button] : buttons_of(now->window)) {
        if (id != "more") continue;
        run.more_button = button;
        const auto at = gtk_testing::root_point(button, gtk_widget_get_width(button) / 2.0,
                                                gtk_widget_get_height(button) / 2.0);
        if (!at) break;
        run.height_tick = gtk_widget_add_tick_callback(
            GTK_WIDGET(now->window),
            [](GtkWidget* window, GdkFrameClock*, gpointer data) -> gboolean {
              if (const auto height = vesk_toolkit_gtk::content_height_of(window)) {
                static_cast<PanelDrive*>(data)->heights.push_back(*height);
              }
              return G_SOURCE_CONTINUE;
            },
            &run, nullptr);
        gtk_testing::click_at(at->first, at->second);
        run.phase = 2;
        run.waited = 0;
      }
      break;
    }
    case 2: {
      std::optional<Settled> now = settled();
      if (!now || now->look.ids["prefs_group:more"] != 1 ||
          std::abs(now->content_height - run.first->content_height) < 1) {
        break;
      }
      if (!run.second || std::abs(run.second->content_height - now->content_height) >= 1) {
        run.second = now;
        run.waited = 0;
        break;
      }
      run.second = now;
      if (++run.waited < 10) break;
      run.selected_after = run.prefs.installed()->selected.get_untracked();
      run.active_after = active_of(now->window);
      run.window_title_after = gtk_window_get_title(now->window);
      run.picture_after = picture(now->window, "settings-panel-more");
      run.more_title->set("Extras");
      run.phase = 3;
      break;
    }
    case 3: {
      if (!run.second) break;
      for (const auto& [id, button] : buttons_of(run.second->window)) {
        if (id != "more") continue;
        run.relabelled = label_of(button);
        run.same_button = button == run.more_button;
      }
      if (run.relabelled != "Extras") break;
      run.window_title_relabelled = gtk_window_get_title(run.second->window);
      gtk_widget_remove_tick_callback(GTK_WIDGET(run.second->window), run.height_tick);
      gtk_window_close(run.second->window);
      run.phase = 4;
      break;
    }
    case 4: {
      if (vesk_core::windows::window_by_key("vesk.preferences")) break;
      if (!open()) {
        finish_panel(run);
        return G_SOURCE_REMOVE;
      }
      run.phase = 5;
      break;
    }
    case 5: {
      std::optional<Settled> now = settled();
      if (!now || buttons_of(now->window).empty()) break;
      run.reopened = now;
      run.active_reopened = active_of(now->window);
      finish_panel(run);
      return G_SOURCE_REMOVE;
    }
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

// A group taller than General: a few toggles.
Group more_group(const vesk_reactive::Signal<std::string>& title) {
  Group group = Group("more", title).icon(vesk_spec::Symbol::Star);
  for (int i = 0; i < 8; ++i) {
    group = std::move(group).row(Row::make("Option " + std::to_string(i + 1),
                                           RowKind::Toggle{vesk_reactive::Signal<bool>::new_in(
                                               vesk_reactive::Scope::root(), i % 2 == 0)}));
  }
  return group;
}

TEST(SettingsPanelGtk, TheHeaderBarSwitchesGroupsAndTheWindowFollowsThePage) {
  ::unsetenv("VESK_THEME");
  ::unsetenv("VESK_LOCALE");
  ::setenv("VESK_APP_ID", "dev.vesk.SettingsPanelTest", 1);
  gtk_testing::WindowManager manager;
  ASSERT_TRUE(manager.running());
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  // The window's height follows the page animated, as the desktop's settings allow.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  PanelDrive run;
  g_timeout_add(20, drive_panel, &run);

  vesk_spec::WindowOptions options;
  options.title = "Panel test";
  options.width = 480;
  options.height = 360;
  vesk::main(options, [&run]() -> AnyPiece {
    run.more_title =
        vesk_reactive::Signal<std::string>::new_in(vesk_reactive::Scope::root(), "More");
    static_cast<void>(Preferences()
                          .skip_registered_providers()
                          .group(general_group({{"en", "English"}}))
                          .group(more_group(*run.more_title))
                          .group(Group("plain", "Plain").row(rows::info("Version", "1.0.2")))
                          .install());
    return text_label(text_of("The planner"));
  });

  ASSERT_TRUE(run.done) << "timed out in phase " << run.phase;
  EXPECT_TRUE(panel_rendered());
  // The settings window: one button per group in the header bar, General chosen, its page only.
  ASSERT_TRUE(run.first) << "the panel never showed";
  EXPECT_EQ(run.ids_before, (std::vector<std::string>{"general", "more", "plain"}));
  // Every button shows an image over its title (a group without an icon shows the gear).
  EXPECT_EQ(run.buttons_with_images, 3);
  EXPECT_EQ(run.active_before, "general");
  EXPECT_EQ(run.first->look.ids["prefs_group:general"], 1);
  EXPECT_EQ(run.first->look.ids["prefs_group:more"], 0);
  EXPECT_EQ(run.first->look.ids["prefs_nav"], 0);
  EXPECT_GE(run.first->content_height, kPanelMinHeight);
  // Clicking the second group's button swaps the page; the window takes the new page's height
  // and keeps its top edge.
  ASSERT_TRUE(run.second) << "the page did not change after the click (phase " << run.phase << ")";
  EXPECT_EQ(run.selected_after, "more");
  EXPECT_EQ(run.active_after, "more");
  EXPECT_EQ(run.window_title_after, "More");
  EXPECT_EQ(run.second->look.ids["prefs_group:general"], 0);
  EXPECT_EQ(run.second->look.ids["prefs_group:more"], 1);
  EXPECT_GT(run.second->content_height, run.first->content_height);
  EXPECT_EQ(run.second->top, run.first->top);
  // It grew over several frames, through heights between the two pages', to the new page's.
  const auto between = std::count_if(run.heights.begin(), run.heights.end(), [&](double h) {
    return h > run.first->content_height + 2 && h < run.second->content_height - 2;
  });
  EXPECT_GE(between, 2) << "the window took the new height at once";
  EXPECT_TRUE(std::is_sorted(run.heights.begin(), run.heights.end()))
      << "the height went back and forth";
  ASSERT_FALSE(run.heights.empty());
  EXPECT_NEAR(run.heights.back(), run.second->content_height, 1.0);
  // A new title relabels the same button, and the window's title follows.
  EXPECT_EQ(run.relabelled, "Extras");
  EXPECT_TRUE(run.same_button);
  EXPECT_EQ(run.window_title_relabelled, "Extras");
  // Reopened, the window shows the group chosen before.
  ASSERT_TRUE(run.reopened) << "the settings window did not reopen";
  EXPECT_EQ(run.active_reopened, "more");
  EXPECT_EQ(run.reopened->look.ids["prefs_group:more"], 1);
  EXPECT_EQ(run.reopened->look.ids["prefs_group:general"], 0);
  // The pictures: the header bar shows its buttons, and the window grew with the page.
  ASSERT_TRUE(run.picture_before && run.picture_after) << "nothing was drawn";
  EXPECT_GT(run.header_colours, 8u) << "the header bar looks empty";
  EXPECT_EQ(run.picture_after->first, run.picture_before->first);
  EXPECT_NEAR(run.picture_after->second - run.picture_before->second,
              run.second->content_height - run.first->content_height, 1.0);
}

struct TallDrive {
  std::optional<Settled> settled_window;
  std::optional<vesk_geometry::Rect> area;
  double header = 0;
  int waited = 0;
  int ticks = 0;
  bool opened = false;
  bool done = false;
};

gboolean drive_tall(gpointer data) {
  auto& run = *static_cast<TallDrive*>(data);
  const auto stop = [&] {
    run.done = true;
    if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
      gtk_window_close(window);
    }
    return G_SOURCE_REMOVE;
  };
  if (++run.ticks > 2000) return stop();
  if (!run.opened) {
    auto* main_window = static_cast<GtkWidget*>(vesk_toolkit_gtk::first_window());
    if (main_window == nullptr || !gtk_widget_get_mapped(main_window)) return G_SOURCE_CONTINUE;
    run.opened = true;
    if (!open_at("tall")) return stop();
    return G_SOURCE_CONTINUE;
  }
  std::optional<Settled> now = settled();
  if (!now || (run.settled_window &&
               std::abs(run.settled_window->content_height - now->content_height) >= 1)) {
    run.settled_window = now;
    run.waited = 0;
    return G_SOURCE_CONTINUE;
  }
  run.settled_window = now;
  if (++run.waited < 10) return G_SOURCE_CONTINUE;
  run.area = vesk_toolkit_gtk::work_area_of_window(now->window);
  run.header = vesk_toolkit_gtk::header_height_of(now->window);
  return stop();
}

TEST(SettingsPanelGtk, APageTallerThanTheScreenAllowsIsCappedToTheWorkArea) {
  ::unsetenv("VESK_THEME");
  ::unsetenv("VESK_LOCALE");
  ::setenv("VESK_APP_ID", "dev.vesk.SettingsPanelTallTest", 1);
  gtk_testing::WindowManager manager;
  ASSERT_TRUE(manager.running());
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  TallDrive run;
  g_timeout_add(20, drive_tall, &run);
  vesk_spec::WindowOptions options;
  options.title = "Panel test";
  options.width = 480;
  options.height = 360;
  vesk::main(options, []() -> AnyPiece {
    Group tall("tall", "Tall");
    for (int i = 0; i < 60; ++i) {
      tall = std::move(tall).row(rows::info("Line " + std::to_string(i + 1), "value"));
    }
    static_cast<void>(Preferences()
                          .skip_registered_providers()
                          .group(general_group({{"en", "English"}}))
                          .group(std::move(tall))
                          .install());
    return text_label(text_of("The planner"));
  });

  ASSERT_TRUE(run.done);
  ASSERT_TRUE(run.settled_window) << "the panel never settled";
  ASSERT_TRUE(run.area);
  const double limit = run.area->size.height - run.header - 80;
  EXPECT_EQ(run.settled_window->look.ids["prefs_group:tall"], 1);
  EXPECT_NEAR(run.settled_window->content_height, limit, 1.0);
}

TEST(SettingsPanelGtk, TheRendererRefusesOtherPropsIgnoresOtherPatchesAndHoldsItsViewWeakly) {
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  vesk_toolkit_gtk::GtkToolkit toolkit;
  // Making the toolkit registered the panel's renderer, which announced itself.
  EXPECT_TRUE(panel_rendered());
  try {
    static_cast<void>(toolkit.realize(kPanelKind, vesk_spec::AnyRecord(42), vesk_spec::NodeId(5)));
    ADD_FAILURE() << "props of another type were taken";
  } catch (const vesk::FatalError& error) {
    EXPECT_STREQ(error.what(), "vesk renderer: props are not PanelProps");
  }

  auto shared = std::make_shared<PanelShared>();
  PanelProps props{
      {PanelItem{"a", "A", std::nullopt}, PanelItem{"b", "B", std::nullopt}}, "b", shared};
  std::optional<vesk_spec::View> view =
      toolkit.realize(kPanelKind, vesk_spec::AnyRecord(props), vesk_spec::NodeId(5));
  ASSERT_TRUE(static_cast<bool>(shared->on_fit));
  // Patches of another type and panel patches for views of another kind change nothing.
  toolkit.update(*view, kPanelKind, vesk_spec::AnyRecord(7), std::nullopt);
  const vesk_spec::View plain = toolkit.realize("vesk.container", {}, vesk_spec::NodeId(6));
  toolkit.update(plain, kPanelKind, vesk_spec::AnyRecord(PanelPatch{PanelPatch::Selected{"a"}}),
                 std::nullopt);
  toolkit.release_piece(kPanelKind, plain);
  // Once the view is gone a fit does nothing.
  view.reset();
  shared->wanted_height = 300;
  shared->request_fit();
  gtk_testing::pump();

  // In a window: the switcher shows the selected group; a patch moves the selection without an
  // event, a click on another button sends one, and new titles relabel the same buttons.
  std::vector<std::pair<vesk_spec::NodeId, std::string>> picks;
  toolkit.set_event_sink([&](vesk_spec::NodeId node, const vesk_spec::Event& event) {
    if (const auto* custom = std::get_if<vesk_spec::Event::Custom>(&event);
        custom != nullptr && custom->kind == kPanelSelect) {
      picks.emplace_back(node, custom->text);
    }
  });
  const vesk_spec::OpenedWindow opened =
      toolkit.open_window(vesk_spec::NodeId(9), vesk_spec::WindowOptions{}, true);
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::window_of(opened.root));
  ASSERT_NE(window, nullptr);
  const vesk_spec::View second =
      toolkit.realize(kPanelKind, vesk_spec::AnyRecord(props), vesk_spec::NodeId(7));
  toolkit.insert(opened.root, second, 0);
  ASSERT_TRUE(gtk_testing::pump_until([&] { return buttons_of(window).size() == 2; }));
  const auto buttons = buttons_of(window);
  EXPECT_EQ(active_of(window), "b");
  EXPECT_GE(shared->max_height, kPanelMinHeight);
  toolkit.update(second, kPanelKind, vesk_spec::AnyRecord(PanelPatch{PanelPatch::Selected{"a"}}),
                 std::nullopt);
  EXPECT_EQ(active_of(window), "a");
  EXPECT_TRUE(picks.empty());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[1].second), TRUE);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks.front(), (std::pair<vesk_spec::NodeId, std::string>{vesk_spec::NodeId(7), "b"}));
  toolkit.update(second, kPanelKind,
                 vesk_spec::AnyRecord(PanelPatch{PanelPatch::Titles{{{"a", "Alpha"}, {"c", "C"}}}}),
                 std::nullopt);
  EXPECT_EQ(buttons_of(window), buttons);
  EXPECT_EQ(label_of(buttons[0].second), "Alpha");
  EXPECT_EQ(label_of(buttons[1].second), "B");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(buttons[0].second), "Alpha");

  // Release takes the switcher out of the header bar and drops the layout's callback.
  toolkit.release_piece(kPanelKind, second);
  EXPECT_TRUE(buttons_of(window).empty());
  EXPECT_FALSE(static_cast<bool>(shared->on_fit));
  toolkit.close_window(opened.root);
}

}  // namespace
