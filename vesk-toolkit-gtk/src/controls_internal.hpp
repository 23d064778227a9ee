// The views of the built-in leaf kinds and their patches.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

#include "vesk_spec/a11y.hpp"
#include "vesk_spec/cursor.hpp"
#include "vesk_spec/input_traits.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_toolkit_gtk {

// The view of a leaf kind (anything but containers); props of the wrong type or a kind nobody
// draws give a placeholder label, reported once per kind.
vesk_spec::View realize_leaf(std::string_view kind, const vesk_spec::AnyRecord& props,
                             vesk_spec::NodeId node);
// A label showing the kind between angle brackets (no report).
vesk_spec::View placeholder_view(std::string_view kind, vesk_spec::NodeId node);
// Applies a patch of a leaf kind; false for kinds without a branch here. A patch of the wrong
// type or a view of another class changes nothing.
bool update_leaf(GtkWidget* widget, std::string_view kind, const vesk_spec::AnyRecord& patch);
// True while the back end changes a control itself (its signals report nothing).
bool changing_quietly();
// A progress view's bar fraction (none while it spins), and whether it spins.
std::optional<double> progress_fraction(GtkWidget* widget);
bool progress_spins(GtkWidget* widget);
// The pointer over the widget by CSS cursor name; none removes the widget's own cursor.
void apply_cursor(GtkWidget* widget, const vesk_spec::Cursor& cursor);
// Accessibility properties and states; the identifier becomes the widget's name.
void apply_a11y(GtkWidget* widget, const vesk_spec::A11yProps& a11y);
// Secure entry, editability, purpose and completion of a text field (a GtkEntry); other views
// are left alone.
void apply_input_traits(GtkWidget* widget, const vesk_spec::InputTraits& traits);
// What the widget shows; never the text of a secure field.
vesk_spec::NativeState read_state(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
