// Scroll views ("vesk.scroll") and the scrolling arithmetic the native list shares: placing a row
// in the viewport, revealing a span, the rows showing in a band, and programmatic scrolls of any
// GtkScrolledWindow animated on its frame clock. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/record.hpp"

namespace vesk_toolkit_gtk::scroll {

// ---- Arithmetic along one axis ----

enum class RowAlign : std::uint8_t { Nearest = 0, Top = 1, Center = 2, Bottom = 3 };

// The origin that shows the span [start, start + length) with the least movement: unchanged when
// the span is inside the viewport; a span longer than the viewport keeps the viewport inside it.
double reveal_origin(double current, double viewport, double start, double length);
// The origin that places the row [start, end) by `align` (values above 3 act as Bottom).
double row_origin(std::uint8_t align, double current, double viewport, double start, double end);
// The first and last rows of [first, first + count) that are not entirely outside the band
// [top, bottom); `extent(row)` answers the row's top and height. None for no rows.
std::optional<std::pair<std::uint64_t, std::uint64_t>> visible_span(
    std::uint64_t first, std::uint64_t count,
    const std::function<std::pair<double, double>(std::uint64_t)>& extent, double top,
    double bottom);
// Where a scroll along the axis comes to rest: by page (at most one page from where the gesture
// began) or by interval, clamped to the content, the end of the content when it is nearer. None
// without snapping or for a page or interval that is not a positive finite number.
std::optional<double> snap_offset(const std::optional<vesk_spec::props::ScrollSnap>& snap,
                                  double drag_start, double current, double viewport,
                                  double document);

// ---- Programmatic scrolls of any GtkScrolledWindow ----
// Coordinates are the document's (the scrolled content divided by a scroll view's
// magnification; 1 for other scrolled windows).

// The visible rectangle of the document.
vesk_geometry::Rect clip_bounds(GtkWidget* scrolled);
// Moves the visible origin to (x, y), constrained to the document. Animated: on the frame clock
// over a quarter second (at once when the widget has no frame clock); the completion runs once
// when the origin arrives, or when a newer scroll or a settle replaces this one.
void scroll_clip_to(GtkWidget* scrolled, bool animated, std::function<void()> completion, double x,
                    double y);
// Ends any running animation of the origin and puts the origin at (x, y), constrained.
void settle_clip_at(GtkWidget* scrolled, double x, double y);
// Stops a running programmatic scroll where it stands.
void stop_clip_animation(GtkWidget* scrolled);
// Whether a programmatic scroll is running.
bool clip_animating(GtkWidget* scrolled);

// ---- Scroll views ----

// A scrolled window holding a viewport, a holder that scales the document by the magnification,
// and the document container; props of another type give the defaults.
GtkWidget* realize(vesk_spec::NodeId node, const vesk_spec::AnyRecord& props);
bool is_scroll_view(GtkWidget* widget);
// The container that takes a scroll view's children; none for other widgets.
GtkWidget* document_of(GtkWidget* widget);
// Sets the document's size in points.
void set_content(GtkWidget* widget, double width, double height);
// The visible offset: the document origin times the magnification; (0, 0) for other widgets.
vesk_geometry::Point offset(GtkWidget* widget);
// Brings the rectangle (document coordinates) into view with the least movement.
void scroll_to(GtkWidget* widget, const vesk_geometry::Rect& rect, bool animated);
// Zooms to the magnification clamped to the view's limits, centred on the middle of the view;
// nothing without limits or for a non-finite request.
void zoom(GtkWidget* widget, bool animated, double magnification);
double magnification(GtkWidget* widget);
vesk_spec::ScrollPhase phase(GtkWidget* widget);

// Phase tracking, as wheel, gesture and kinetic events feed it.
enum class WheelCode : std::uint8_t { None, Began, Changed, Ended, MayBegin };
struct TrackInput {
  enum class Kind : std::uint8_t { LiveStart, LiveEnd, QuietTimeout, Wheel } kind = Kind::Wheel;
  WheelCode phase = WheelCode::None;
  WheelCode momentum = WheelCode::None;
};
void track(GtkWidget* widget, const TrackInput& input);
// A wheel event of a phased view: counts the event and tracks its phases.
void wheel(GtkWidget* widget, WheelCode phase, WheelCode momentum);

}  // namespace vesk_toolkit_gtk::scroll
