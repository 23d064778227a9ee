// A registered GtkApplication for tests that need application actions, menus or dialogs, and a
// readable outline of menu models.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "backend.hpp"
#include "menus_internal.hpp"
#include "support.hpp"

namespace vesk_toolkit_gtk {

// Registers one application for the process (no id: nothing is owned on the bus), makes it the
// back end's with the name "Planner" and adds the back end's actions. Each test makes it the back
// end's again: a run of the platform in the same process ends with none.
inline GtkApplication* test_app() {
  static GtkApplication* app = [] {
    GtkApplication* made = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(made), nullptr, &error)) g_clear_error(&error);
    return made;
  }();
  state().app = app;
  state().app_name = "Planner";
  install_app_actions(app);
  return app;
}

class AppTest : public ShownWindowTest {
 protected:
  // The back end is left without an application, as the test found it; the windows go first
  // (they were made for it).
  ~AppTest() override {
    toolkit.set_event_sink(nullptr);
    drop_windows();
    forget_app_actions(app);
    state().app = nullptr;
    state().app_name.clear();
  }

  void SetUp() override {
    ShownWindowTest::SetUp();
    app = test_app();
  }

  bool enabled(const char* action) const {
    return g_action_group_get_action_enabled(G_ACTION_GROUP(app), action);
  }

  std::size_t count(const vesk_spec::Event& event) const {
    std::size_t n = 0;
    for (const auto& [node, seen] : events) {
      if (node == vesk_spec::NodeId::invalid() && seen == event) ++n;
    }
    return n;
  }

  GtkApplication* app = nullptr;
};

// One line per item: "label | action | target | accel"; submenus as "label >" followed by their
// lines indented by two spaces; "--" between sections.
inline void outline_into(GMenuModel* model, int depth, std::vector<std::string>& lines) {
  const int n = g_menu_model_get_n_items(model);
  bool first_section = true;
  for (int i = 0; i < n; ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      if (!first_section) lines.push_back(std::string(depth * 2, ' ') + "--");
      first_section = false;
      outline_into(section, depth, lines);
      g_object_unref(section);
      continue;
    }
    gchar* label = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    std::string line = std::string(depth * 2, ' ') + (label ? label : "");
    g_free(label);
    if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      lines.push_back(line + " >");
      outline_into(submenu, depth + 1, lines);
      g_object_unref(submenu);
      continue;
    }
    gchar* action = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    line += std::string(" | ") + (action ? action : "");
    g_free(action);
    GVariant* target =
        g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
    line += " | ";
    if (target != nullptr) {
      gchar* text = g_variant_print(target, TRUE);
      line += text;
      g_free(text);
      g_variant_unref(target);
    }
    gchar* accel = nullptr;
    g_menu_model_get_item_attribute(model, i, "accel", "s", &accel);
    line += std::string(" | ") + (accel ? accel : "");
    g_free(accel);
    lines.push_back(line);
  }
}

inline std::vector<std::string> outline(GMenuModel* model) {
  std::vector<std::string> lines;
  if (model != nullptr) outline_into(model, 0, lines);
  return lines;
}

}  // namespace vesk_toolkit_gtk
