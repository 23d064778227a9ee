// Text areas: a GtkTextView in a scrolled window with the placeholder overlaid while the text is
// empty; every user edit reports the whole text, and an area that submits on Return submits on
// Return without Shift. The node grows with its text between its minimum and maximum lines.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <optional>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {

GtkWidget* make_text_area(const vesk_spec::props::TextAreaProps& props, vesk_spec::NodeId node);
void update_text_area(GtkWidget* area, const vesk_spec::props::TextAreaPatch& patch);
// Width: the proposal, at least 120, else 300; height: the text's height plus the insets between
// the minimum and maximum lines. Without text-area state, the width by 44.
vesk_geometry::Size measure_text_area(GtkWidget* area, std::optional<double> width);
// After an edit: when the text wants another height at the area's width than the area has, the
// area's node is sent `Resized` with that size (once per height asked for).
void ask_for_height(GtkWidget* area);
// Turns the text and the placeholder right to left or back.
bool set_text_area_direction(GtkWidget* area, GtkTextDirection direction);
// The area's text view and placeholder label (null for other widgets), and its line height.
GtkWidget* text_area_view(GtkWidget* area);
GtkWidget* text_area_placeholder(GtkWidget* area);
double text_area_line_height(GtkWidget* area);
// For tests: the height of the area's text with its insets at the area width `width`, laid out
// whole at once, which the measure (laid out line by line, only the edited lines again) must
// agree with; and how many lines the last measure laid out.
double text_area_height_at_once(GtkWidget* area, double width);
std::size_t text_area_lines_laid_out(GtkWidget* area);

}  // namespace vesk_toolkit_gtk
