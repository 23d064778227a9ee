// Snapshots of windows and views as PNG images: the pixels the X server shows for the window
// first, the view drawing itself through its renderer when that fails.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <optional>
#include <string>

#include "vesk_spec/native_state.hpp"

namespace vesk_toolkit_gtk {

using SnapshotResult = std::expected<vesk_spec::NativeSnapshot, std::string>;

// The view (or, with a modal window shown over its window, that window's content), from the X
// server's pixels when its window is on screen and uncovered, else drawn by its renderer.
// `chrome` takes the whole window with its title bar instead of the view.
SnapshotResult snapshot_view(GtkWidget* view, bool chrome);
// The two paths on their own (the window server's in x11/snapshot_x11.cpp).
SnapshotResult snapshot_via_window_server(GtkWidget* view, bool chrome);
SnapshotResult snapshot_view_cache(GtkWidget* view);
// Once the window is mapped and its frame clock has painted it at its present size and surface
// size: when it was first painted at these sizes (g_get_monotonic_time). The first ask starts
// watching the window and asks for a frame.
std::optional<gint64> drawn_since(GtkWindow* window);
// The modal window shown over `window` (a dialog or a cover sheet), or null.
GtkWindow* shown_sheet(GtkWindow* window);
// A snapshot of `texture`'s pixels as PNG bytes, at `scale` pixels per point.
SnapshotResult png_snapshot(GdkTexture* texture, double scale);
// The content of the other windows automation looks at while the first window does not show:
// the active one among them that shows, else the first that shows, else null.
GtkWidget* shown_secondary_content();

}  // namespace vesk_toolkit_gtk
