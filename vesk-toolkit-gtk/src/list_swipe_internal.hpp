// Swipe actions of list rows: a horizontal two-finger scroll of a touchpad over a row, or a
// horizontal drag of a touch, moves the row aside as the fingers go; let go past the reveal
// distance, the row settles open on its leading or trailing actions over that edge (their titles,
// symbols, tints and the destructive style), short of it the row settles back. Choosing an action
// performs it through the source and hides them, as a click elsewhere does. Main thread only; the
// library's sources and its tests include this header.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "vesk_spec/list_props.hpp"
#include "vesk_spec/list_viewport.hpp"

namespace vesk_toolkit_gtk::list {

// ---- Pure parts ----

// How far (in points) a row moves aside before letting it go leaves its actions open.
constexpr double kReveal = 40;

// The horizontal scrolling over one row, added up into one swipe.
class SwipeScroll {
 public:
  // A step of a wheel (or of a touchpad reporting steps) counts as this many points.
  static constexpr double kPointsPerStep = 20;
  // Scrolling that pauses longer (in milliseconds) ends the swipe: the row settles, and scrolling
  // after it begins a new swipe, as does scrolling over another row.
  static constexpr std::uint32_t kPauseMs = 300;

  // Adds a scroll of `dx` points (positive: the content moves left, as the fingers do) over `row`
  // at `time` (milliseconds, as events count them); answers how far the swipe went in all, which
  // turning back makes smaller.
  double add(std::uint64_t row, double dx, std::uint32_t time);
  // The swipe ended: the next scroll begins a new one.
  void reset();

 private:
  std::optional<std::uint64_t> row_;
  std::uint32_t last_ = 0;
  double total_ = 0;
};

// What a touch dragged by (dx, dy) points from where it went down is doing: nothing decided while
// it stayed within 8 points, a swipe when it went more than twice as far sideways as up or down,
// else something else (a scroll of the list).
enum class DragIntent { Undecided, Sideways, Other };
DragIntent drag_intent(double dx, double dy);

// The edge whose actions a row moved `offset` points sideways (negative: to the left) shows: the
// trailing edge for a row moved left, the leading one for a row moved right (the other way round
// right to left).
vesk_spec::SwipeEdge edge_toward(double offset, bool right_to_left);
// The edge a row let go at `offset` settles open on: the one it moved toward, once it went
// `kReveal` points or more; none short of that.
std::optional<vesk_spec::SwipeEdge> settled_edge(double offset, bool right_to_left);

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
// Hides them when they show on the cell (which goes to another row), and puts the cell back in
// place when it is being swiped.
void hide_swipe_actions_on(GtkWidget* view, GtkWidget* cell);
// The popover showing a row's swipe actions on the view, or null.
GtkWidget* shown_swipe_actions(GtkWidget* view);
// The cell that follows a swipe now, or null, and how far it moved (points, negative to the left).
GtkWidget* swiped_cell(GtkWidget* view);
double swiped_offset(GtkWidget* view);

}  // namespace vesk_toolkit_gtk::list
