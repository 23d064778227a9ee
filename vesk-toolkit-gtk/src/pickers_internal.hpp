// Pickers: a menu button with a pop-up menu of radio items in sections split at the separators,
// a row of linked toggle buttons, or a column of grouped check buttons. The user's choice is
// reported as the option's index; choices the framework makes are not reported back.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "vesk_spec/node_id.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {

GtkWidget* make_picker(const vesk_spec::props::PickerProps& props, vesk_spec::NodeId node);
// Applies a patch to a picker; other widgets are left alone.
void update_picker(GtkWidget* picker, const vesk_spec::props::PickerPatch& patch);
bool is_picker(GtkWidget* widget);

// What automation reads: the selected option's title (none without a selection) and whether the
// picker is enabled (none when its buttons disagree).
struct PickerReading {
  std::optional<std::string> title;
  std::optional<bool> enabled;
};
std::optional<PickerReading> read_picker(GtkWidget* picker);
// The pop-up's menu model (for tests); null for other presentations.
GMenuModel* picker_menu(GtkWidget* picker);
// Chooses option `index` as the user would (the menu's action, a button's click).
void choose_picker_option(GtkWidget* picker, std::uint64_t index);

}  // namespace vesk_toolkit_gtk
