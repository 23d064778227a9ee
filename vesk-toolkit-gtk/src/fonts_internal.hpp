// Canvas fonts and the installed families: the face a canvas font draws with (a family that is
// not installed falls back to the interface font, warned about once per family), and the list of
// families with their faces.
#pragma once

#include "vesk_platform_drawing/engine.hpp"
#include "vesk_spec/font.hpp"

namespace vesk_toolkit_gtk {

// The face of a canvas font. Any thread.
vesk_platform_drawing::CanvasFace resolve_canvas_face(const vesk_spec::CanvasFont& font);
// Makes the drawing engine resolve canvas fonts with `resolve_canvas_face` and takes the
// interface font's family from the desktop's settings. Main thread; idempotent.
void install_canvas_fonts();

}  // namespace vesk_toolkit_gtk
