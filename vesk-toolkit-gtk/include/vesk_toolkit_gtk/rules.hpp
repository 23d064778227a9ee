// The back end's rules that need no display: language tags from the locale variables, the screen
// number of VESK_WINDOW_SCREEN, where centred windows go, where a field's caret goes when its text
// is replaced, and the geometry of a container's surface (how far its corners round and how wide
// its border draws).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/edges.hpp"

namespace vesk_toolkit_gtk {

// The user's languages as tags ("de-AT"): the entries of `language` (a colon-separated list, as
// in LANGUAGE), then `locale` (the value of LC_ALL, LC_MESSAGES or LANG, the first that is set);
// encodings and modifiers are dropped, "C" and "POSIX" skipped, repeats left out.
std::vector<std::string> locale_hints_from(std::string_view language, std::string_view locale);
// The same of the process's environment: LANGUAGE, then LC_ALL, LC_MESSAGES or LANG.
std::vector<std::string> environment_locale_hints();

// A screen number: white space trimmed, an optional leading "+", decimal digits that fit 32 bits
// unsigned. None for a sign alone, a minus sign, an overflow or anything else.
std::optional<std::uint32_t> parse_screen_number(std::string_view text);

// The origin that centres a window of `size` horizontally in `area` with `above` of the free
// height above it (0.5 centres, 1/3 leaves two thirds below); never left of or above the area.
vesk_geometry::Point centred_origin(const vesk_geometry::Rect& area, vesk_geometry::Size size,
                                    double above);

// The part of a monitor of geometry `monitor` taken as free for windows where the desktop does
// not say which part its panels leave free (Wayland tells an application nothing of it): the
// monitor less `kGuessedPanelMargin` at every edge, so that a panel at any edge leaves the window
// whole. A monitor too small for that keeps at least half its length on each axis.
inline constexpr double kGuessedPanelMargin = 48;
vesk_geometry::Rect guessed_work_area(const vesk_geometry::Rect& monitor);

// The origin nearest to `origin` at which a frame of `size` lies wholly inside `area`; a frame
// larger than the area starts at the area's left or top edge.
vesk_geometry::Point origin_within(const vesk_geometry::Rect& area, vesk_geometry::Size size,
                                   vesk_geometry::Point origin);

// Where a field's caret goes when the field's text `before` is replaced by `after`: a caret in
// the text both begin with stays; one in the text both end with keeps its distance from the end;
// one in the part that changed goes to the end of the new part. So a refused keystroke, whose
// character the field takes back out, leaves the caret where it was before the key. Byte offsets
// of UTF-8 text; the answer lies on a character's first byte when the caret does.
std::size_t caret_after_replacing(std::string_view before, std::string_view after,
                                  std::size_t caret);

// The radius and border width a surface draws at a size: both at most half the smaller side.
struct SurfaceGeometry {
  double radius = 0;
  double border = 0;
};
SurfaceGeometry surface_geometry(double radius, double border, vesk_geometry::Size size);

// Rounded corners as a mask (1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left) from the
// container's rounded edges: a corner rounds when both of its edges do.
std::uint8_t corner_mask(vesk_spec::Edges corners);

}  // namespace vesk_toolkit_gtk
