// The navigation tests on the GTK back end find a control by its element id.
#pragma once

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace veskapp::navigation {

// The mapped widget of the node with the element id, or null.
inline GtkWidget* shown_widget(std::string_view id) {
  GtkWidget* found = nullptr;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    const std::optional<vesk_core::tree::RNode> node = ops.find_by_id(id);
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    if (!node || tree == nullptr) return;
    const vesk_core::tree::NodeData* data = tree->node_data(*node);
    if (data != nullptr && data->has_view()) {
      found = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(data->view));
    }
  });
  return found != nullptr && gtk_widget_get_mapped(found) ? found : nullptr;
}

}  // namespace veskapp::navigation
