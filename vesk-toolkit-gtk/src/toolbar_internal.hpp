// Window toolbars on GTK: the items of a window's bar stand in a strip packed into the window's
// header bar, each pane's over its pane where the window shows columns, kept in the order the
// layout asks for with few changes; buttons, toggles, menus,
// search entries, linked toggle groups and labels report through the framework's events. Covers
// over a window empty its bar; every edit arms the settle deadline. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolbar_rules.hpp"
#include "vesk_spec/toolbar.hpp"

namespace vesk_toolkit_gtk::toolbar {

// Applies edits to the bar of `window`; false without a window.
bool edit(GtkWindow* window, std::span<const vesk_spec::ToolbarOp> ops);
// Applies a change to the bar's mirror and its shown items.
void patch(GtkWindow* window, const vesk_spec::ToolbarPatch& patch);
// Drops a window's bar and cover count (the window goes).
void forget_window(GtkWindow* window);

// A cover shown inside the window it lies in (counted once), and its end.
void cover_presented(GtkWidget* cover);
void cover_dismissed(GtkWidget* cover);

// The settle deadline: false until 120 ms after the last edit; the first answer after it clears
// it.
bool settled(std::chrono::steady_clock::time_point now);
bool settled();

// The window a native view lies in (a window's content view, or any widget inside one).
GtkWindow* window_of_widget(GtkWidget* widget);

// ---- What a bar shows, for tests ----

struct BarProbe {
  std::string name;
  std::vector<std::string> shown;  // identifiers of the shown items, in order
  std::uint64_t made = 0;          // items made for insertion
  std::uint64_t removed = 0;       // shown items taken out
};
std::optional<BarProbe> probe(GtkWindow* window);
// The widget showing the first item with the identifier, or null.
GtkWidget* item_widget(GtkWindow* window, std::string_view identifier);

// The sidebar toggle and the title of the navigation host's window show only while the host's
// presentation has a sidebar to toggle (a stack, which titles its own levels, or tabs have none);
// then the items lie over the host's panes, and the title over its detail pane.
void sync_sidebar_toggle(GtkWidget* host);
// The slot of the window's title the bar shows (the strip's over the detail pane, else the header
// bar's own), or null.
GtkWidget* shown_title(GtkWindow* window);

}  // namespace vesk_toolkit_gtk::toolbar
