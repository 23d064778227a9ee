// Canvas views: a drawing area that replays its drawing list through the drawing engine, takes
// typed and composed text through an input method for nodes that take text, and reports
// scrolling and rotation for nodes registered for them. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <string>
#include <string_view>

#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/node_id.hpp"

namespace vesk_toolkit_gtk {

GtkWidget* make_canvas(vesk_spec::NodeId node);
bool is_canvas(GtkWidget* widget);
// Keeps a copy of the list and redraws the canvas with it.
void canvas_replay(GtkWidget* canvas, std::span<const vesk_spec::DrawOp> ops);
// Pans and rotations of the canvas go to `node`.
void canvas_enable_gesture(GtkWidget* canvas, vesk_spec::NodeId node, vesk_spec::GestureKind kind);
// The canvas's node handles keys.
bool canvas_takes_keys(GtkWidget* canvas);

// The text input steps, as the input method drives them.
// Composing text (empty ends the composition without inserting anything).
void canvas_set_marked(GtkWidget* canvas, std::string_view text);
bool canvas_has_marked(GtkWidget* canvas);
// The composing text's length in UTF-16 code units (0 without one).
std::size_t canvas_marked_length(GtkWidget* canvas);
// Committed text: ends the composition and sends one key event with the text.
void canvas_insert_text(GtkWidget* canvas, std::string_view text);
// The canvas lost the keyboard focus: the composition is discarded, key claims dropped.
void canvas_focus_changed(GtkWidget* canvas, bool focused);
// One step of a rotation gesture: `delta` radians, clockwise positive on screen. The angle
// reported is the total since the gesture began.
void canvas_rotate(GtkWidget* canvas, double delta, vesk_spec::GesturePhase phase,
                   vesk_geometry::Point at);

}  // namespace vesk_toolkit_gtk
