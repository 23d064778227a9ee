// What a library outside the back end needs to render a kind of its own on GTK: the link-time
// list of renderer producers that the back end registers when it starts, the event channel, the
// general container view, item images, and the window around a view (its header bar, work area
// and content height). Main thread only. Widgets and windows pass as untyped pointers (a
// `GtkWidget*`, a `GtkWindow*`), so that this header needs no GTK headers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/icon.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/renderer.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_toolkit_gtk {

class GtkToolkit;

using GtkRenderer = vesk_spec::Renderer<GtkToolkit>;
using RendererProducer = GtkRenderer (*)();

// The producers placed with VESK_GTK_RENDERER in the program, in link order. The back end calls
// each once, when its first toolkit is made, and registers what it answers (after its own
// renderers, so a producer of a built-in kind replaces it with a warning).
std::vector<RendererProducer> linked_renderers();

// Hands an event for a node to the element tree's event sink, inside the callback guard;
// dropped without a sink.
void emit(vesk_spec::NodeId node, const vesk_spec::Event& event);

// A new view of the back end's general container for the node: children inserted into it sit at
// the frames the layout gives them. `widget_of` answers its widget.
vesk_spec::View container_view(std::string_view kind, vesk_spec::NodeId node);

// A new image widget (a floating `GtkWidget*`) of the icon as toolbar items show it: a symbol at
// `pixels` square or a named image, drawn in the widget's foreground colour (it follows the
// appearance); null when no image is found.
void* item_image(const vesk_spec::Icon& icon, int pixels = 16);

// The window's header bar (a `GtkWidget*`), or null for a window of another kind or without one.
void* header_bar_of(void* window);
// The work area of the monitor showing the window (else of the first monitor), top-left origin.
std::optional<vesk_geometry::Rect> work_area_of_window(void* window);
// The height the header bar adds above the window's content (0 when it lies over the content).
double header_height_of(void* window);
// The height of the window's content view, or none for a window of another kind.
std::optional<double> content_height_of(void* window);
// Asks for the window's content to become `height` tall at its present width, without
// animation; the top edge of the window stays where it is. False for a window of another kind.
bool set_content_height(void* window, double height);

}  // namespace vesk_toolkit_gtk

// Places a renderer producer in the program's link-time list; use at namespace scope of a source
// file that every binary linking its library keeps (a library's static archive drops a file
// nothing refers to: refer to a symbol of it, or force one with the linker's --undefined).
#define VESK_GTK_RENDERER(producer)                                                   \
  [[gnu::used, gnu::section("vesk_gtk_renderers")]] static const ::vesk_toolkit_gtk:: \
      RendererProducer vesk_gtk_renderer_entry_##producer = &producer
