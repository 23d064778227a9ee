// Animated geometry, opacity and container backgrounds. GTK has no animation layer: a view in
// flight is sampled on every tick of its frame clock, which sets its frame and transform in its
// container (the container re-places that child only), its opacity or its background. The values
// layout asks for are kept as the view's model; what a view shows is the sample. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "vesk_geometry/geometry.hpp"
#include "vesk_geometry/transform.hpp"
#include "vesk_spec/anim.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/paint.hpp"

namespace vesk_toolkit_gtk::motion {

void set_frame(GtkWidget* widget, const vesk_geometry::Rect& frame,
               const std::optional<vesk_spec::AnimSpec>& anim);
void set_transform(GtkWidget* widget, const vesk_geometry::Transform& transform, double anchor_x,
                   double anchor_y, const std::optional<vesk_spec::AnimSpec>& anim);
void set_opacity(GtkWidget* widget, const std::optional<vesk_spec::AnimSpec>& anim, double opacity);
// A container box's background.
void set_background(GtkWidget* box, std::optional<vesk_spec::Paint> background,
                    const std::optional<vesk_spec::AnimSpec>& anim);

// The base frame and transform the view shows now: the flight's sample while one runs, else the
// last ones given; none before the first frame.
std::optional<std::pair<vesk_geometry::Rect, vesk_geometry::Transform>> shown_geometry(
    GtkWidget* widget);
vesk_spec::Displayed displayed(GtkWidget* widget);
bool in_flight(GtkWidget* widget);
// Samples the view's flights at the clock's time (its frame clock's tick does).
void advance(GtkWidget* widget);
// Ends the view's flights and forgets its geometry (its view is released).
void forget(GtkWidget* widget);

// The time flights are measured in, microseconds of a monotonic clock; tests replace it.
using Clock = std::int64_t (*)();
void set_clock(Clock clock);

// The weighted largest change between two geometries (centre, size, scale, rotation): at most
// 0.01 is no change.
double change_between(const vesk_geometry::Rect& from_frame, const vesk_geometry::Transform& from,
                      const vesk_geometry::Rect& to_frame, const vesk_geometry::Transform& to);

}  // namespace vesk_toolkit_gtk::motion
