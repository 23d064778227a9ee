// Swipe actions of list rows: a horizontal two-finger scroll of a touchpad over a row, or a
// horizontal drag of a touch, shows the row's leading or trailing actions over that edge of the
// row (their titles, symbols, tints and the destructive style); choosing one performs it through
// the source and hides them, as a click elsewhere does. Main thread only; the library's sources
// and its tests include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "vesk_spec/list_props.hpp"
#include "vesk_spec/list_viewport.hpp"

namespace vesk_toolkit_gtk::list {

// ---- Pure parts ----

// The horizontal scrolling over one row, added up into one swipe.
class SwipeScroll {
 public:
  // How far (in points) the scrolling goes before the actions show.
  static constexpr double kReveal = 40;
  // A step of a wheel (or of a touchpad reporting steps) counts as this many points.
  static constexpr double kPointsPerStep = 20;
  // Scrolling that pauses longer (in milliseconds), or moves to another row, begins a new swipe.
  static constexpr std::uint32_t kPauseMs = 300;

  // Adds a scroll of `dx` points (positive: the content moves left, as the fingers do) over
  // `row` at `time` (milliseconds, as events count them). Answers the edge whose actions the swipe
  // reveals once it went past `kReveal` since it began — the trailing edge for a movement to the
  // left, the leading one to the right (the other way round right to left) — and only once per
  // swipe; none before and after.
  std::optional<vesk_spec::SwipeEdge> add(std::uint64_t row, double dx, std::uint32_t time,
                                          bool right_to_left);

 private:
  std::optional<std::uint64_t> row_;
  std::uint32_t last_ = 0;
  double total_ = 0;
  bool fired_ = false;
};

// The edge a touch dragged by (dx, dy) points from where it went down reveals: none until it
// went 24 points sideways, more than twice as far as up or down. A drag to the left reveals the
// trailing edge (right to left: the leading one).
std::optional<vesk_spec::SwipeEdge> drag_swipe_edge(double dx, double dy, bool right_to_left);

// ---- A list's rows ----

// How a list's rows take swipes.
struct SwipeRows {
  // The source's swipe actions, if it has any.
  std::function<std::optional<vesk_spec::ListSwipe>()> swipe;
  // The bound cell at `y` of the list view, or null.
  std::function<GtkWidget*(double y)> cell_at;
  // The row a cell shows; below 0 for none.
  std::function<std::int64_t(GtkWidget*)> row_of;
};

// Makes the list view's rows take swipes.
void attach_swipes(GtkWidget* view, SwipeRows rows);
// Shows the actions of the cell's row at `edge` (hiding any shown on the view); false when the
// row has none there.
bool show_swipe_actions(GtkWidget* view, GtkWidget* cell, vesk_spec::SwipeEdge edge);
void hide_swipe_actions(GtkWidget* view);
// Hides them when they show on the cell (which goes to another row).
void hide_swipe_actions_on(GtkWidget* view, GtkWidget* cell);
// The popover showing a row's swipe actions on the view, or null.
GtkWidget* shown_swipe_actions(GtkWidget* view);

}  // namespace vesk_toolkit_gtk::list
