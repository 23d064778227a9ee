// The two-pane split ("vesk.split") on a GtkPaned whose divider follows a stored fraction, and the
// inspector ("vesk.inspector"): a main area with a column of fixed width shown or hidden.
#include <algorithm>
#include <cmath>

#include "backend.hpp"
#include "panes_internal.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::panes {

namespace props = vesk_spec::props;

namespace {

// Key under which make_split attaches a SplitState to its host widget. split_state looks it up
// again, so a widget without this key is simply not a split.
GQuark split_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-split");
  return quark;
}

GQuark inspector_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-inspector");
  return quark;
}

GtkOrientation orientation_of(props::SplitAxis axis) {
  return axis == props::SplitAxis::SideBySide ? GTK_ORIENTATION_HORIZONTAL
                                              : GTK_ORIENTATION_VERTICAL;
}

// The usable length of the split for a host of `width` × `height`.
double usable_of(const SplitState& s, int width, int height) {
  // Only the length along the axis counts, less the measured handle: side by side, a host 800 wide
  // with a handle of 5 leaves 795 for the panes.
  const double length = s.axis == props::SplitAxis::SideBySide ? width : height;
  return split::usable_length(length, handle_thickness(s.paned));
}

// Moves the divider without reporting it.
void place(SplitState& s, double at) {
  // Setting the position emits notify::position during the call, which runs divider_moved at once.
  // The flag makes that call return early, so a programmatic move is not reported as a drag.
  s.placing = true;
  gtk_paned_set_position(GTK_PANED(s.paned), static_cast<int>(std::lround(at)));
  s.placing = false;
}

// Runs ahead of the host's allocation. Until the first placement, the track answers with the
// position for its stored fraction once there is a usable length. Later the divider moves only
// when that length changes: a fraction of 0.3 puts it at 180 of 600 and at 300 of 1000. Working
// from the fraction, not the rounded pixel position, keeps repeated resizes from drifting.
void split_allocating(SplitState& s, int width, int height) {
  const double usable = usable_of(s, width, height);
  if (!s.track.placed) {
    if (const auto at = s.track.resized(usable, 0, false).place_at) place(s, *at);
  } else if (usable > 0 && usable != s.last_usable) {
    // A new length keeps the share the split has.
    place(s, usable * s.track.fraction);
  }
  // Remembered as the base for divider_moved and for patched fractions, and to recognise an
  // unchanged length, at which a divider the user dragged is left alone.
  s.last_usable = usable;
}

// The divider moved without the back end moving it: the user's drag.
void divider_moved(SplitState& s) {
  // Skips moves made by place, and positions seen before the first placement or without a usable
  // length, for which no share can be worked out.
  if (s.placing || !s.track.placed || !(s.last_usable > 0)) return;
  const double position = gtk_paned_get_position(GTK_PANED(s.paned));
  const double allowed = split::constrain_divider(position, s.track.min_size, s.last_usable);
  // With 795 usable and a minimum of 80, a drag to 40 is put back to 80 and one to 760 back to
  // 715. Comparing rounded values avoids moving the divider for a fraction of a pixel.
  if (std::lround(allowed) != std::lround(position)) place(s, allowed);
  // Read again because the correction above may have moved the divider; the reported share must be
  // that of the final position.
  const double first = gtk_paned_get_position(GTK_PANED(s.paned));
  if (const auto share = s.track.resized(s.last_usable, first, false).report) {
    emit(s.node, vesk_spec::Event(vesk_spec::Event::ValueChanged{*share}));
  }
}

}  // namespace

// Finds the handle as the paned's first child that is neither of its two panes, and measures it
// along the split's axis. The result is 0 for null, for a widget that is not a GtkPaned, or when
// there is no such child.
double handle_thickness(GtkWidget* paned) {
  if (paned == nullptr || !GTK_IS_PANED(paned)) return 0;
  GtkWidget* start = gtk_paned_get_start_child(GTK_PANED(paned));
  GtkWidget* end = gtk_paned_get_end_child(GTK_PANED(paned));
  const GtkOrientation orientation = gtk_orientable_get_orientation(GTK_ORIENTABLE(paned));
  for (GtkWidget* child = gtk_widget_get_first_child(paned); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (child == start || child == end) continue;
    int minimum = 0, natural = 0;
    gtk_widget_measure(child, orientation, -1, &minimum, &natural, nullptr, nullptr);
    return minimum;
  }
  return 0;
}

GtkWidget* make_split(vesk_spec::NodeId node, const vesk_spec::AnyRecord& record) {
  auto* s = new SplitState();
  s->node = node;
  s->track.fraction = 0.5;
  s->track.min_size = 80;
  // A record of another type gives a null pointer here, and the defaults set above stay in force.
  if (const auto* given = std::any_cast<props::SplitProps>(&record)) {
    s->track.fraction = split::clamp_fraction(given->fraction);
    // An infinite, NaN or negative minimum becomes 0, so the limits worked out in
    // constrain_divider stay finite.
    s->track.min_size = std::isfinite(given->min_extent) ? std::max(given->min_extent, 0.0) : 0.0;
    s->axis = given->axis;
  }
  GtkWidget* host = panes_new();
  s->paned = gtk_paned_new(orientation_of(s->axis));
  s->first = panes_new();
  s->second = panes_new();
  GtkPaned* paned = GTK_PANED(s->paned);
  gtk_paned_set_start_child(paned, s->first);
  gtk_paned_set_end_child(paned, s->second);
  // The back end keeps the first pane's share itself; the panes may become as small as the
  // divider's limits allow.
  gtk_paned_set_resize_start_child(paned, FALSE);
  gtk_paned_set_resize_end_child(paned, TRUE);
  gtk_paned_set_shrink_start_child(paned, TRUE);
  gtk_paned_set_shrink_end_child(paned, TRUE);
  panes_add(host, s->paned);
  // From here the host owns the state and deletes it with itself. The callbacks below hold the
  // bare pointer.
  g_object_set_qdata_full(G_OBJECT(host), split_quark(), s,
                          [](gpointer data) { delete static_cast<SplitState*>(data); });
  panes_before_allocate(host, [s](int width, int height) { split_allocating(*s, width, height); });
  g_signal_connect(
      s->paned, "notify::position", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        vesk_process::ffi_guard::contain([&] { divider_moved(*static_cast<SplitState*>(data)); });
      }),
      s);
  return host;
}

SplitState* split_state(GtkWidget* host) {
  if (host == nullptr) return nullptr;
  return static_cast<SplitState*>(g_object_get_qdata(G_OBJECT(host), split_quark()));
}

// A new axis changes the usable length, so the divider is placed again for the same fraction. A
// patched fraction is stored even before the first placement, which then uses it. Both moves go
// through place, so neither emits ValueChanged.
void update_split(GtkWidget* host, const props::SplitPatch& patch) {
  SplitState* s = split_state(host);
  if (s == nullptr) return;
  if (const auto* axis = std::get_if<props::SplitPatch::Axis>(&patch)) {
    s->axis = axis->axis;
    gtk_orientable_set_orientation(GTK_ORIENTABLE(s->paned), orientation_of(s->axis));
    const double usable = usable_of(*s, gtk_widget_get_width(host), gtk_widget_get_height(host));
    if (s->track.placed && usable > 0) {
      s->last_usable = usable;
      place(*s, usable * s->track.fraction);
    }
  } else if (const auto* fraction = std::get_if<props::SplitPatch::Fraction>(&patch)) {
    if (const auto at = s->track.set_fraction(fraction->fraction, s->last_usable)) place(*s, *at);
  }
  queue_allocate_landing(host);
}

// ---- The inspector ----

namespace {

// The column gets its width first and the main area what is left. With a width of 800, a column of
// 250 and a line of 1, the main area gets 549. In a view narrower than the column, the column
// takes the full width and the main area 0.
void inspector_layout(const InspectorState& s, int width, int height) {
  const double w = width;
  const double h = height;
  if (!s.shown) {
    allocate_child(s.main, {{0, 0}, {w, h}});
    return;
  }
  int line = 0, natural = 0;
  gtk_widget_measure(s.separator, GTK_ORIENTATION_HORIZONTAL, -1, &line, &natural, nullptr,
                     nullptr);
  const double column = std::min(s.width, w);
  const double rest = std::max(w - column - line, 0.0);
  if (s.leading) {
    allocate_child(s.inspector, {{0, 0}, {column, h}});
    allocate_child(s.separator, {{column, 0}, {static_cast<double>(line), h}});
    allocate_child(s.main, {{w - rest, 0}, {rest, h}});
  } else {
    allocate_child(s.main, {{0, 0}, {rest, h}});
    allocate_child(s.separator, {{rest, 0}, {static_cast<double>(line), h}});
    allocate_child(s.inspector, {{w - column, 0}, {column, h}});
  }
}

// Keeps the flag and the two widgets' visibility in step: inspector_layout goes by the flag and
// gives the hidden pair no allocation.
void show_inspector(InspectorState& s, bool shown) {
  s.shown = shown;
  gtk_widget_set_visible(s.inspector, shown);
  gtk_widget_set_visible(s.separator, shown);
}

}  // namespace

GtkWidget* make_inspector(const vesk_spec::AnyRecord& record) {
  // The column's width is fixed for the inspector's life; without a record it is hidden.
  auto* s = new InspectorState();
  if (const auto* given = std::any_cast<props::InspectorProps>(&record)) s->shown = given->shown;
  GtkWidget* view = panes_new();
  s->main = panes_new();
  s->inspector = panes_new();
  // The column paints the window's background, in the theme's colour of the moment.
  gtk_widget_add_css_class(s->inspector, "background");
  s->separator = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
  panes_add(view, s->main);
  panes_add(view, s->separator);
  panes_add(view, s->inspector);
  show_inspector(*s, s->shown);
  // The view owns the state from here on, and the layout callback below borrows it.
  g_object_set_qdata_full(G_OBJECT(view), inspector_quark(), s,
                          [](gpointer data) { delete static_cast<InspectorState*>(data); });
  panes_layout(view, [s](int width, int height) { inspector_layout(*s, width, height); });
  return view;
}

InspectorState* inspector_state(GtkWidget* view) {
  if (view == nullptr) return nullptr;
  return static_cast<InspectorState*>(g_object_get_qdata(G_OBJECT(view), inspector_quark()));
}

void update_inspector(GtkWidget* view, const props::InspectorPatch& patch) {
  InspectorState* s = inspector_state(view);
  if (s == nullptr) return;
  show_inspector(*s, patch.shown);
  queue_allocate_landing(view);
}

}  // namespace vesk_toolkit_gtk::panes
