// Pointer and keyboard input of the GTK back end. Each window carries one capture-phase legacy
// controller, the input monitor: it sees every event of the window (popovers included) before
// any widget, follows the pointer kind, drives presses of the primary button, opens context
// menus on the secondary button, turns horizontal wheel scrolling over pan views into pans and
// carries the key-claim steps. Gestures, hover, focus and keys of single views use GTK's own
// controllers on the view's widget. Everything input keeps for a widget lives in one record on
// the widget, dropped when its view is released.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "backend.hpp"
#include "canvas_internal.hpp"
#include "chrome_internal.hpp"
#include "input_internal.hpp"
#include "list_internal.hpp"
#include "menus_internal.hpp"
#include "scroll_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/keys.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "x11/keymap_witness_internal.hpp"

namespace vesk_toolkit_gtk::input {

using vesk_geometry::Point;
using vesk_spec::GestureKind;
using vesk_spec::GesturePhase;
using vesk_spec::NodeId;
namespace ev = vesk_spec::event;

namespace {

// Size of Record::nodes, which is indexed by the numeric value of a GestureKind without a range
// check: a kind whose value reaches this number would fall outside the array.
constexpr std::size_t kKinds = 10;

// What input keeps for one widget.
struct Record {
  // An entry names the node that gets the events of that kind; an empty one means that nobody
  // asked for it on this widget.
  std::array<std::optional<NodeId>, kKinds> nodes;  // by gesture kind
  std::optional<NodeId> focusable;
  std::optional<vesk_geometry::Insets> slop;
  // Plain pointers, not references: the widget owns a controller once it is added, and forget()
  // walks this list to take them off again.
  std::vector<GtkEventController*> controllers;  // added here, removed when forgotten
  GtkGesture* click = nullptr;
  GtkGesture* long_press = nullptr;
  GtkGesture* drag = nullptr;
  GtkGesture* swipe = nullptr;
  GtkGesture* zoom = nullptr;
  GtkEventController* motion = nullptr;
  GtkEventController* keys = nullptr;
  GtkDragSource* drag_source = nullptr;
  GtkDropTargetAsync* drop = nullptr;
  // Where the drag began, in the widget's coordinates: GTK's update and end signals give only
  // offsets from it.
  Point drag_start;
  // The last scale reported, kept because the gesture's end signal brings none.
  double pinch_scale = 1;
  // The last hover point reported, used for the leave signal, which has no coordinates.
  Point last_hover;
  std::optional<std::vector<vesk_spec::MenuItem>> fixed_menu;
  vesk_spec::MenuProvider builder;
  vesk_spec::DragSource source;
  std::optional<vesk_spec::transfer::Target> target;
};

GQuark record_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-input-record");
  return quark;
}

// Looks without creating, so a mere question about a widget leaves no record behind. Null for a
// null widget or one that input keeps nothing for.
Record* find(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return static_cast<Record*>(g_object_get_qdata(G_OBJECT(widget), record_quark()));
}

// Creates the record on first use. GObject deletes it with the widget, or when forget() clears the
// slot; the reference holds until then, since the record lives on the heap and does not move.
Record& record(GtkWidget* widget) {
  Record* found = find(widget);
  if (found == nullptr) {
    found = new Record();
    g_object_set_qdata_full(G_OBJECT(widget), record_quark(), found,
                            [](gpointer data) { delete static_cast<Record*>(data); });
  }
  return *found;
}

std::optional<NodeId> node_for(GtkWidget* widget, GestureKind kind) {
  const Record* found = find(widget);
  if (found == nullptr) return std::nullopt;
  return found->nodes[static_cast<std::size_t>(kind)];
}

// The widget takes over the caller's reference to the controller, so the pointer stored beside it
// serves only for the later removal.
void add_controller(GtkWidget* widget, Record& rec, GtkEventController* controller) {
  gtk_widget_add_controller(widget, controller);
  rec.controllers.push_back(controller);
}

// Image views are transparent to the pointer unless something wants their input.
void refresh_target(GtkWidget* widget) {
  // GTK's picking skips a widget that cannot be a target. This therefore has to run after each
  // change to what takes_pointer reads, or a picture would go on letting clicks through to what
  // lies behind it.
  if (GTK_IS_PICTURE(widget)) gtk_widget_set_can_target(widget, takes_pointer(widget));
  // A canvas lets clicks through unless it takes the pointer or its node handles keys.
  if (is_canvas(widget)) {
    gtk_widget_set_can_target(widget, takes_pointer(widget) || canvas_takes_keys(widget));
  }
}

// ---- Per-thread state (main thread only) ----

struct ActivePress {
  // Held from press_down until the press ends or is dropped. Copying an ActivePress adds no
  // reference, so when the list is split each press must land in exactly one of the parts.
  GtkWidget* view = nullptr;  // a reference
  NodeId node;
  GtkWidget* native = nullptr;  // identity only
  Point at;
};

// A key press that was reported to a node. It decides who may get the repeats and the release: the
// same hardware key, while the same widget still has the focus.
struct KeyClaim {
  std::string name;
  NodeId node;
  GtkWidget* responder = nullptr;  // identity only
  unsigned keycode = 0;
};

struct LedgerRoot {
  GtkWidget* root = nullptr;  // a reference
  // How many disablings are still to be undone before the root is enabled again.
  unsigned count = 1;
  // The widget's own flag before the first disabling, put back when the last one is undone.
  bool was_sensitive = true;
};

struct InputState {
  vesk_spec::PointerKind pointer = vesk_spec::PointerKind::Mouse;
  std::vector<ActivePress> presses;
  guint press_poll = 0;
  // Taps held back in case a double click follows. The number is the generation of the newest held
  // tap, so the timer of an earlier one finds a different number and does nothing.
  std::unordered_map<GtkWidget*, std::uint64_t> pending_taps;
  std::uint64_t tap_generation = 0;
  // Widgets whose long press was reported, so that the click ending it is not taken for a tap.
  std::unordered_set<GtkWidget*> long_held;
  // Hardware keycodes that are down now; observe recognises auto-repeat by a press of a code
  // already in here.
  std::unordered_set<unsigned> held_keys;
  // Set by the monitor before any widget sees the key press; on_key_pressed and text_command read
  // it later in the same dispatch.
  bool current_repeat = false;
  std::vector<KeyClaim> claims;
  std::vector<LedgerRoot> ledger;
  // No reference is held: the popover's closed handler clears this.
  GtkWidget* context_menu = nullptr;
};

InputState& st() {
  static InputState the_state;
  return the_state;
}

void emit_to(NodeId node, vesk_spec::Event event) {
  emit(node, event);
}

}  // namespace

// ---- Coordinates ----

std::optional<Point> translate(GtkWidget* from, GtkWidget* to, Point point) {
  // Equal widgets need no conversion. For others GTK fails when the two share no common ancestor,
  // and the caller then gets no point instead of a wrong one.
  if (from == to) return point;
  double x = 0, y = 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!gtk_widget_translate_coordinates(from, to, point.x, point.y, &x, &y)) return std::nullopt;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return Point{x, y};
}

// ---- Pointer kind and modifiers ----

std::optional<vesk_spec::PointerKind> kind_for(GdkEventType type, GdkInputSource source,
                                               std::optional<GdkDeviceToolType> tool) {
  // The pen test comes before the touch and mouse answers, so a pen or eraser tool gives Stylus
  // whatever source the device reports.
  const bool pen =
      source == GDK_SOURCE_PEN ||
      (tool && (*tool == GDK_DEVICE_TOOL_TYPE_PEN || *tool == GDK_DEVICE_TOOL_TYPE_ERASER));
  if (type == GDK_PROXIMITY_IN) {
    if (pen) return vesk_spec::PointerKind::Stylus;
    return std::nullopt;
  }
  if (type == GDK_PROXIMITY_OUT) return std::nullopt;
  // Events of other types say nothing about the pointer; the answer none leaves the known kind as
  // it is.
  if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE && type != GDK_MOTION_NOTIFY &&
      type != GDK_TOUCH_BEGIN && type != GDK_TOUCH_UPDATE && type != GDK_TOUCH_END) {
    return std::nullopt;
  }
  if (pen) return vesk_spec::PointerKind::Stylus;
  if (source == GDK_SOURCE_TOUCHSCREEN) return vesk_spec::PointerKind::Touch;
  // Whatever is neither pen nor touchscreen counts as a mouse, touchpads included.
  return vesk_spec::PointerKind::Mouse;
}

void observe_kind(vesk_spec::PointerKind kind) {
  // Only changes are reported. The new kind is stored before the event goes out, so a handler that
  // asks pointer_kind() already gets it.
  if (st().pointer == kind) return;
  st().pointer = kind;
  emit_to(NodeId(~std::uint64_t{0}), ev::PointerKindChanged{kind});
}

vesk_spec::PointerKind pointer_kind() {
  return st().pointer;
}

// The framework's names do not follow GDK's: Ctrl gives kPrimary and Super gives kControl, so
// Ctrl+Shift becomes kPrimary | kShift. Other bits of the state, such as Caps Lock, are dropped.
vesk_spec::Modifiers modifier_bits(GdkModifierType state) {
  std::uint8_t bits = 0;
  if (state & GDK_SHIFT_MASK) bits |= vesk_spec::Modifiers::kShift;
  if (state & GDK_CONTROL_MASK) bits |= vesk_spec::Modifiers::kPrimary;
  if (state & GDK_ALT_MASK) bits |= vesk_spec::Modifiers::kAlternate;
  if (state & GDK_SUPER_MASK) bits |= vesk_spec::Modifiers::kControl;
  return vesk_spec::Modifiers(bits);
}

// Reads the state of the default seat's keyboard at this moment, not that of an event. Without a
// display, seat or keyboard the answer is no modifiers.
vesk_spec::Modifiers held_modifiers() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
  if (keyboard == nullptr) return {};
  const auto bits = modifier_bits(gdk_device_get_modifier_state(keyboard)).bits();
  // The control bit is never part of this answer.
  return vesk_spec::Modifiers(static_cast<std::uint8_t>(bits & ~vesk_spec::Modifiers::kControl));
}

// ---- Presses ----

namespace {

// At most one timer runs: press_poll holds its source id, and a call while it is set does nothing.
void schedule_press_poll() {
  if (st().press_poll != 0) return;
  st().press_poll = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer) -> gboolean {
        // Cleared first, because this source ends on return and press_poll() may have to start the
        // next one.
        st().press_poll = 0;
        vesk_process::ffi_guard::contain([] { press_poll(); });
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// The left and top edges belong to the area, the right and bottom ones do not: for an area from 0
// to 100, 0 is inside and 100 is outside. A point on the shared edge of two neighbours is thus in
// one of them only.
bool inside_half_open(const vesk_geometry::Rect& area, Point p) {
  return p.x >= area.origin.x && p.x < area.origin.x + area.size.width && p.y >= area.origin.y &&
         p.y < area.origin.y + area.size.height;
}

// Callers take the presses out of the shared state first, so a handler that comes back into the
// press functions does not find them again. The references are dropped only after all the events
// are out.
void report_released(const std::vector<ActivePress>& ended) {
  for (const ActivePress& press : ended) emit_to(press.node, ev::Pointer{press.at, false});
  for (const ActivePress& press : ended) g_object_unref(press.view);
}

}  // namespace

void press_down(GtkWidget* native, Point point) {
  // Ends presses still open, for instance when their release was not seen, so that a node gets its
  // release before the next press.
  release_all();
  if (!is_main_thread()) return;
  GtkWidget* hit = gtk_widget_pick(native, point.x, point.y, GTK_PICK_DEFAULT);
  if (hit == nullptr) return;
  std::vector<ActivePress> fresh;
  // Each view from the one hit up to the top that asked for presses gets the event, in its own
  // coordinates: a pressable button inside a pressable card presses both.
  for (GtkWidget* view = hit; view != nullptr; view = gtk_widget_get_parent(view)) {
    const auto node = node_for(view, GestureKind::Press);
    if (!node) continue;
    const auto at = translate(native, view, point);
    if (!at) continue;
    emit_to(*node, ev::Pointer{*at, true});
    fresh.push_back(ActivePress{GTK_WIDGET(g_object_ref(view)), *node, native, *at});
  }
  if (fresh.empty()) return;
  // The presses enter the shared state innermost first, and the poll starts only once there is
  // something to watch.
  for (ActivePress& press : fresh) st().presses.push_back(press);
  schedule_press_poll();
}

void press_moved(GtkWidget* native, Point point) {
  std::vector<ActivePress> kept, ended;
  for (ActivePress& press : st().presses) {
    const auto at = translate(native, press.view, point);
    // Leaving the hit area, slop included, ends the press for good: moving back in does not start
    // it again. A press whose point can no longer be translated ends at its last known point.
    if (at && inside_half_open(hit_area(press.view), *at)) {
      press.at = *at;
      kept.push_back(press);
    } else {
      if (at) press.at = *at;
      ended.push_back(press);
    }
  }
  st().presses = std::move(kept);
  report_released(ended);
}

void press_up(GtkWidget* native, Point point) {
  // Taken out of the state before anything is reported. The release is sent even when the pointer
  // is outside the view by now, at the translated point where there is one.
  std::vector<ActivePress> ended = std::move(st().presses);
  st().presses.clear();
  for (ActivePress& press : ended) {
    if (const auto at = translate(native, press.view, point)) press.at = *at;
  }
  report_released(ended);
}

// An empty filter ends all presses; otherwise only those whose view it accepts end. The filter
// runs while st().presses is still whole, and press_poll relies on that to look up where a press
// began.
void release_all(const std::function<bool(GtkWidget*)>& filter) {
  std::vector<ActivePress> kept, ended;
  for (ActivePress& press : st().presses) {
    if (!filter || filter(press.view)) {
      ended.push_back(press);
    } else {
      kept.push_back(press);
    }
  }
  st().presses = std::move(kept);
  report_released(ended);
}

// Borrowed pointers: the press holds the reference, so a caller that keeps one past the end of the
// press needs its own.
std::vector<GtkWidget*> active_presses() {
  std::vector<GtkWidget*> views;
  for (const ActivePress& press : st().presses) views.push_back(press.view);
  return views;
}

// Ends presses whose release event may not arrive: the view was hidden or moved to another window,
// the window lost its active state, or the device itself says the primary button is up. Runs again
// every 50 ms while a press is open.
void press_poll() {
  release_all([](GtkWidget* view) {
    const auto found = std::find_if(st().presses.begin(), st().presses.end(),
                                    [view](const ActivePress& p) { return p.view == view; });
    GtkWidget* began_in = found != st().presses.end() ? found->native : nullptr;
    GtkNative* native = gtk_widget_get_native(view);
    if (!gtk_widget_get_mapped(view) || native == nullptr || GTK_WIDGET(native) != began_in) {
      return true;
    }
    // A popover is a native too but not a window, so it skips this test.
    if (GTK_IS_WINDOW(native) && !gtk_window_is_active(GTK_WINDOW(native))) return true;
    GdkSurface* surface = gtk_native_get_surface(native);
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (surface == nullptr || pointer == nullptr) return true;
    double x = 0, y = 0;
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    // Asks the device directly instead of relying on events, since a release that went elsewhere
    // leaves no trace here.
    gdk_surface_get_device_position(surface, pointer, &x, &y, &mask);
    return (mask & GDK_BUTTON1_MASK) == 0;
  });
  if (!st().presses.empty()) schedule_press_poll();
}

// ---- Tooltips ----

void set_tooltip_text(GtkWidget* widget, const char* text) {
  // An empty text means no tooltip: made null here, it compares equal to a missing one below.
  if (text != nullptr && *text == '\0') text = nullptr;
  const char* current = gtk_widget_get_tooltip_text(widget);
  // True when both are null or both hold the same text; returning then spares the widget the
  // hiding and showing below.
  if (current == nullptr ? text == nullptr : text != nullptr && std::strcmp(current, text) == 0) {
    return;
  }
  // GTK asks where the pointer is only for a visible widget: one not on screen is hidden around
  // the change, unless it is a window or holds the focus (hiding would move the focus).
  GtkWidget* parent = gtk_widget_get_parent(widget);
  const bool unseen = !gtk_widget_get_mapped(widget) && gtk_widget_get_visible(widget) &&
                      !GTK_IS_NATIVE(widget) &&
                      (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_FOCUS_WITHIN) == 0 &&
                      (parent == nullptr || gtk_widget_get_focus_child(parent) != widget);
  if (unseen) gtk_widget_set_visible(widget, FALSE);
  gtk_widget_set_tooltip_text(widget, text);
  if (unseen) gtk_widget_set_visible(widget, TRUE);
}

// ---- Hit testing, slop, hover ----

bool takes_pointer(GtkWidget* widget) {
  if (widget == nullptr) return false;
  // Tooltips and window dragging are kept outside the record, so they are asked about before a
  // widget without a record is turned away.
  if (gtk_widget_get_has_tooltip(widget) || chrome::is_drag_region(widget)) return true;
  const Record* rec = find(widget);
  if (rec == nullptr) return false;
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    // A node for Touches alone does not make the widget a pointer target.
    if (rec->nodes[kind] && kind != static_cast<std::size_t>(GestureKind::Touches)) return true;
  }
  // A fixed menu counts only when it has items; for a builder it is enough that one is set, since
  // its items are known only when it runs.
  return rec->focusable.has_value() || (rec->fixed_menu && !rec->fixed_menu->empty()) ||
         static_cast<bool>(rec->builder) || static_cast<bool>(rec->source) ||
         rec->target.has_value();
}

void set_hit_slop(GtkWidget* widget, const vesk_geometry::Insets& slop) {
  // A zero slop is stored as none and does not create a record just to say so.
  const bool zero = slop.top == 0 && slop.leading == 0 && slop.bottom == 0 && slop.trailing == 0;
  if (zero) {
    if (Record* rec = find(widget)) rec->slop.reset();
  } else {
    record(widget).slop = slop;
  }
  box_extent_changed(widget);
}

// Leading and trailing follow the text direction. A widget of 100 by 40 with leading 10, trailing
// 4 and 2 above and below gives origin (-10, -2) and size 114 by 44 from left to right; from right
// to left the origin is (-4, -2) and the size the same.
vesk_geometry::Rect hit_area(GtkWidget* widget) {
  const double width = gtk_widget_get_width(widget);
  const double height = gtk_widget_get_height(widget);
  const Record* rec = find(widget);
  if (rec == nullptr || !rec->slop) return {{0, 0}, {width, height}};
  const vesk_geometry::Insets& slop = *rec->slop;
  const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
  const double left = rtl ? slop.trailing : slop.leading;
  const double right = rtl ? slop.leading : slop.trailing;
  // Negative insets shrink the area; the size stops at zero instead of turning negative.
  return {{-left, -slop.top},
          {std::max(0.0, width + left + right), std::max(0.0, height + slop.top + slop.bottom)}};
}

// The point is in the box's own coordinates. A box whose input nobody wants, or one under a
// disabled root, contains no point at all.
bool box_contains(GtkWidget* box, double x, double y) {
  if (!takes_pointer(box)) return false;
  if (subtree_disabled(box)) return false;
  return inside_half_open(hit_area(box), Point{x, y});
}

// True says that a node listens for hover on this widget, even when this particular point was not
// reported.
bool report_hover(GtkWidget* widget, Point point, GesturePhase phase) {
  const auto node = node_for(widget, GestureKind::Hover);
  if (!node) return false;
  const vesk_geometry::Rect area = hit_area(widget);
  // Unlike for presses, all four edges count as inside here.
  const bool inside = point.x >= area.origin.x && point.x <= area.origin.x + area.size.width &&
                      point.y >= area.origin.y && point.y <= area.origin.y + area.size.height;
  // The end of a hover goes out wherever the point lies, since the pointer is usually outside by
  // then; only the other phases are held back.
  if (phase != GesturePhase::Ended && !inside) return true;
  record(widget).last_hover = point;
  emit_to(*node, ev::Hover{point, phase});
  return true;
}

// ---- Gestures ----

namespace {

GtkWidget* widget_of_controller(gpointer controller) {
  return gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
}

void hold_tap(GtkWidget* widget, NodeId node, Point point) {
  // The tap waits for one double-click time. A newer tap overwrites the widget's number, and a
  // double tap or forget() erases it; in either case this timer finds no match and sends nothing.
  const std::uint64_t generation = ++st().tap_generation;
  st().pending_taps[widget] = generation;
  struct Held {
    // Used only as a key into pending_taps: the widget may be gone when the timer fires.
    GtkWidget* widget;  // identity only
    NodeId node;
    Point point;
    std::uint64_t generation;
  };
  auto* held = new Held{widget, node, point, generation};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, tap_delay_ms(),
      [](gpointer data) -> gboolean {
        const auto* held = static_cast<Held*>(data);
        vesk_process::ffi_guard::contain([&] {
          auto found = st().pending_taps.find(held->widget);
          if (found == st().pending_taps.end() || found->second != held->generation) return;
          st().pending_taps.erase(found);
          emit_to(held->node, ev::Tap{held->point});
        });
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<Held*>(data); });
}

// A change that arrives when the gesture is no longer active is reported as its end.
GesturePhase phase_now(GtkGesture* gesture) {
  return gtk_gesture_is_active(gesture) ? GesturePhase::Changed : GesturePhase::Ended;
}

Point gesture_center(GtkGesture* gesture) {
  double x = 0, y = 0;
  gtk_gesture_get_bounding_box_center(gesture, &x, &y);
  return {x, y};
}

void on_released(GtkGestureClick* gesture, int n_press, double x, double y, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    clicked(widget_of_controller(gesture), n_press, Point{x, y});
  });
}

void on_long_pressed(GtkGestureLongPress* gesture, double x, double y, gpointer) {
  vesk_process::ffi_guard::contain([&] { long_pressed(widget_of_controller(gesture), {x, y}); });
}

void on_long_end(GtkGesture* gesture, GdkEventSequence*, gpointer) {
  vesk_process::ffi_guard::contain([&] { long_press_ended(widget_of_controller(gesture)); });
}

void on_drag_begin(GtkGestureDrag* gesture, double x, double y, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(gesture);
    const auto node = node_for(widget, GestureKind::Drag);
    if (!node) return;
    record(widget).drag_start = {x, y};
    emit_to(*node, ev::Drag{{x, y}, {0, 0}, GesturePhase::Began});
  });
}

void on_drag_update(GtkGestureDrag* gesture, double dx, double dy, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(gesture);
    const auto node = node_for(widget, GestureKind::Drag);
    if (!node) return;
    const Point start = record(widget).drag_start;
    // GTK gives offsets from the start: a start of (10, 20) and an offset of (5, -3) give the
    // position (15, 17).
    emit_to(*node, ev::Drag{{start.x + dx, start.y + dy}, {dx, dy}, GesturePhase::Changed});
  });
}

void on_drag_end(GtkGestureDrag* gesture, double dx, double dy, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(gesture);
    const auto node = node_for(widget, GestureKind::Drag);
    if (!node) return;
    Record& rec = record(widget);
    double vx = 0, vy = 0;
    // Without a swipe gesture, or when it has no velocity to give, the drag counts as ending at
    // rest; the fling is still sent, with (0, 0).
    if (rec.swipe == nullptr ||
        !gtk_gesture_swipe_get_velocity(GTK_GESTURE_SWIPE(rec.swipe), &vx, &vy)) {
      vx = vy = 0;
    }
    // The fling goes before the Ended drag, so a receiver already knows the velocity when it
    // finishes the drag.
    emit_to(*node, ev::Fling{{vx, vy}, GestureKind::Drag});
    const Point start = rec.drag_start;
    emit_to(*node, ev::Drag{{start.x + dx, start.y + dy}, {dx, dy}, GesturePhase::Ended});
  });
}

void on_zoom_begin(GtkGesture* gesture, GdkEventSequence*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(gesture);
    const auto node = node_for(widget, GestureKind::Pinch);
    if (!node) return;
    // Reset for each pinch, so that one ending before its first scale change reports 1 and not the
    // scale of the pinch before.
    record(widget).pinch_scale = 1;
    emit_to(*node, ev::Pinch{1, gesture_center(gesture), GesturePhase::Began});
  });
}

void on_zoom_changed(GtkGestureZoom* gesture, double scale, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(gesture);
    const auto node = node_for(widget, GestureKind::Pinch);
    if (!node) return;
    record(widget).pinch_scale = scale;
    emit_to(*node, ev::Pinch{scale, gesture_center(GTK_GESTURE(gesture)),
                             phase_now(GTK_GESTURE(gesture))});
  });
}

void on_zoom_end(GtkGesture* gesture, GdkEventSequence*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(gesture);
    const auto node = node_for(widget, GestureKind::Pinch);
    if (!node) return;
    emit_to(*node,
            ev::Pinch{record(widget).pinch_scale, gesture_center(gesture), GesturePhase::Ended});
  });
}

void on_hover(GtkEventControllerMotion* motion, double x, double y, GesturePhase phase) {
  vesk_process::ffi_guard::contain([&] {
    report_hover(widget_of_controller(motion), {x, y}, phase);
  });
}

}  // namespace

unsigned tap_delay_ms() {
  // 400 ms stands in when there are no settings. The clamp below also keeps a negative setting
  // from turning into a huge unsigned delay.
  int ms = 400;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
  }
  return static_cast<unsigned>(std::clamp(ms, 0, 5000));
}

// With both Tap and DoubleTap wanted, click 1 is held, click 2 drops it and sends a double tap,
// click 3 is held again and click 4 is a double tap. With Tap alone each click is a tap at once,
// unless it ends a long press; with DoubleTap alone odd clicks send nothing.
void clicked(GtkWidget* widget, int n_press, Point point) {
  if (widget == nullptr) return;
  const auto tap = node_for(widget, GestureKind::Tap);
  const auto double_tap = node_for(widget, GestureKind::DoubleTap);
  if (double_tap && n_press >= 2 && n_press % 2 == 0) {
    // Without this, the tap held for the first click would still follow the double tap.
    st().pending_taps.erase(widget);
    emit_to(*double_tap, ev::DoubleTap{point});
  }
  if (!tap) return;
  // The click that ends a long press is no tap.
  if (st().long_held.erase(widget) > 0) return;
  if (!double_tap) {
    emit_to(*tap, ev::Tap{point});
    return;
  }
  if (n_press < 2 || n_press % 2 == 1) hold_tap(widget, *tap, point);
}

void long_pressed(GtkWidget* widget, Point point) {
  const auto node = node_for(widget, GestureKind::LongPress);
  if (!node) return;
  // The mark is set only when a node listens for long presses; without one, the click that follows
  // stays an ordinary tap.
  st().long_held.insert(widget);
  emit_to(*node, ev::LongPress{point});
}

void long_press_ended(GtkWidget* widget) {
  // On a later turn, so that a click finishing on the same release still sees the mark.
  post_job([widget] { st().long_held.erase(widget); });
}

// Switches one kind on for the widget. A second call for a kind names a new node and keeps the
// controller already there, so nothing is reported twice.
void enable_gesture(GtkWidget* widget, NodeId node, GestureKind kind) {
  Record& rec = record(widget);
  const auto index = static_cast<std::size_t>(kind);
  switch (kind) {
    case GestureKind::Touches:
      // Nothing is stored for this kind, and whether the widget can be a pointer target stays as
      // it was.
      return;
    case GestureKind::Press:
    case GestureKind::Rotate:
    case GestureKind::Pan:
      // No controller is added for these three. The window's monitor finds Press and Pan by
      // walking up from the widget hit and looking at this entry.
      rec.nodes[index] = node;
      break;
    case GestureKind::Hover:
      rec.nodes[index] = node;
      if (rec.motion == nullptr) {
        rec.motion = gtk_event_controller_motion_new();
        g_signal_connect(rec.motion, "enter",
                         G_CALLBACK(+[](GtkEventControllerMotion* m, double x, double y, gpointer) {
                           on_hover(m, x, y, GesturePhase::Began);
                         }),
                         nullptr);
        g_signal_connect(rec.motion, "motion",
                         G_CALLBACK(+[](GtkEventControllerMotion* m, double x, double y, gpointer) {
                           on_hover(m, x, y, GesturePhase::Changed);
                         }),
                         nullptr);
        g_signal_connect(rec.motion, "leave",
                         G_CALLBACK(+[](GtkEventControllerMotion* m, gpointer) {
                           GtkWidget* w = widget_of_controller(m);
                           const Record* r = find(w);
                           const Point at = r != nullptr ? r->last_hover : Point{};
                           on_hover(m, at.x, at.y, GesturePhase::Ended);
                         }),
                         nullptr);
        add_controller(widget, rec, rec.motion);
      }
      break;
    case GestureKind::Tap:
    case GestureKind::DoubleTap:
      rec.nodes[index] = node;
      // Tap and double tap share one click gesture; clicked() tells them apart by the press count.
      if (rec.click == nullptr) {
        rec.click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(rec.click), GDK_BUTTON_PRIMARY);
        g_signal_connect(rec.click, "released", G_CALLBACK(on_released), nullptr);
        add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.click));
      }
      break;
    case GestureKind::LongPress:
      rec.nodes[index] = node;
      if (rec.long_press == nullptr) {
        rec.long_press = gtk_gesture_long_press_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(rec.long_press), GDK_BUTTON_PRIMARY);
        g_signal_connect(rec.long_press, "pressed", G_CALLBACK(on_long_pressed), nullptr);
        g_signal_connect(rec.long_press, "end", G_CALLBACK(on_long_end), nullptr);
        add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.long_press));
      }
      break;
    case GestureKind::Drag:
      rec.nodes[index] = node;
      if (rec.drag == nullptr) {
        // The swipe gesture goes first so that it knows the velocity when the drag ends.
        rec.swipe = gtk_gesture_swipe_new();
        add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.swipe));
        rec.drag = gtk_gesture_drag_new();
        g_signal_connect(rec.drag, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
        g_signal_connect(rec.drag, "drag-update", G_CALLBACK(on_drag_update), nullptr);
        g_signal_connect(rec.drag, "drag-end", G_CALLBACK(on_drag_end), nullptr);
        add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.drag));
      }
      break;
    case GestureKind::Pinch:
      rec.nodes[index] = node;
      if (rec.zoom == nullptr) {
        rec.zoom = gtk_gesture_zoom_new();
        g_signal_connect(rec.zoom, "begin", G_CALLBACK(on_zoom_begin), nullptr);
        g_signal_connect(rec.zoom, "scale-changed", G_CALLBACK(on_zoom_changed), nullptr);
        g_signal_connect(rec.zoom, "end", G_CALLBACK(on_zoom_end), nullptr);
        add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.zoom));
      }
      break;
  }
  refresh_target(widget);
}

bool scroll_pan(GtkWidget* native, Point point, double dx, double dy, GesturePhase phase) {
  // Only scrolling that is mostly horizontal becomes a pan: deltas of (3, 1) do, while (1, 3) and
  // (2, 2) are left to the widgets.
  if (std::fabs(dx) <= std::fabs(dy) || !is_main_thread()) return false;
  GtkWidget* hit = gtk_widget_pick(native, point.x, point.y, GTK_PICK_DEFAULT);
  for (GtkWidget* view = hit; view != nullptr; view = gtk_widget_get_parent(view)) {
    const auto node = node_for(view, GestureKind::Pan);
    if (!node) continue;
    // A canvas reports its scrolling itself.
    if (GTK_IS_DRAWING_AREA(view)) return false;
    const auto at = translate(native, view, point);
    emit_to(*node, ev::Pan{{dx, dy}, at.value_or(Point{}), phase});
    // The innermost view that asked for pans takes the event; views further out do not get it.
    return true;
  }
  return false;
}

// ---- Keys ----

std::optional<std::string> key_name(unsigned keyval) {
  // Numpad keys share the name of their main-block twins, and Shift+Tab, which arrives as
  // ISO_Left_Tab, is still "Tab". A key without a name here gives none, and full_route_key_down
  // then looks at its character.
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return "Enter";
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return "Tab";
    case GDK_KEY_BackSpace:
      return "Backspace";
    case GDK_KEY_Escape:
      return "Escape";
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return "Delete";
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return "Home";
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return "End";
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return "PageUp";
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return "PageDown";
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return "Insert";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return "ArrowLeft";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return "ArrowRight";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return "ArrowDown";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return "ArrowUp";
    default:
      break;
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    // The function keys have consecutive values: GDK_KEY_F5 lies 4 past GDK_KEY_F1, and 4 + 1
    // gives "F5".
    return "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  }
  return std::nullopt;
}

namespace {

// A repeat counts only for the widget that claimed the press, so a key held while the focus moves
// does not start acting in the new place.
bool owns_repeat(unsigned keycode, GtkWidget* responder) {
  return std::any_of(st().claims.begin(), st().claims.end(), [&](const KeyClaim& claim) {
    return claim.keycode == keycode && claim.responder == responder;
  });
}

void claim_key(unsigned keycode, NodeId node, std::string name, GtkWidget* responder) {
  // With no focused widget there is nobody to compare the repeats and the release with, so no
  // claim is made.
  if (responder == nullptr) return;
  auto& claims = st().claims;
  // Keeps at most one claim per keycode, which lets key_released stop at the first match.
  std::erase_if(claims, [&](const KeyClaim& claim) { return claim.keycode == keycode; });
  claims.push_back(KeyClaim{std::move(name), node, responder, keycode});
}

void emit_key(NodeId node, std::string_view name, vesk_spec::KeyPhase phase,
              vesk_spec::Modifiers modifiers) {
  emit_to(node, ev::Key{vesk_spec::KeyEvent::named(name, modifiers).with_phase(phase)});
}

// Empty for a key without a character. g_unichar_to_utf8 writes no terminating zero, so the string
// is built from the returned length.
std::string characters_of(unsigned keyval) {
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0) return {};
  char buffer[8] = {};
  const int length = g_unichar_to_utf8(c, buffer);
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool printable(unsigned keyval) {
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0) return false;
  // Leaves out the control characters (below U+0020, and U+007F to U+009F) and U+F700 to U+F8FF, a
  // stretch of Unicode's private use area. "a" (U+0061) passes.
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xF700 && c <= 0xF8FF);
}

}  // namespace

// Takes only arrows and digits. False, with nothing sent, is the answer for other keys, for digits
// with Ctrl, Alt or Super, for a node that keys::handled turns down, and for repeats of a press
// this responder did not claim.
bool short_route_key_down(GtkWidget* responder, NodeId node, const KeyPress& press) {
  std::string name;
  switch (press.keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      // Each key value listed above has a name in key_name, so the result can be dereferenced; a
      // case added here needs one there too.
      name = *key_name(press.keyval);
      break;
    default: {
      if (press.state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return false;
      const gunichar c = gdk_keyval_to_unicode(press.keyval);
      const auto digit = c != 0 ? vesk_spec::KeyEvent::digit_name(c) : std::nullopt;
      if (!digit) return false;
      name = std::string(*digit);
    }
  }
  if (!vesk_spec::keys::handled(node)) return false;
  const vesk_spec::Modifiers modifiers = modifier_bits(press.state);
  if (press.repeat) {
    if (!owns_repeat(press.keycode, responder)) return false;
    emit_key(node, name, vesk_spec::KeyPhase::Repeat, modifiers);
    return true;
  }
  emit_key(node, name, vesk_spec::KeyPhase::Down, modifiers);
  claim_key(press.keycode, node, name, responder);
  return true;
}

// True means that the key is used up, even when nothing was sent. The tests go from the most
// special to plain text: Ctrl, stray repeats, named keys, Super, and what is left goes to
// `interpret`.
bool full_route_key_down(GtkWidget* responder, NodeId node, const KeyPress& press, bool composing,
                         const std::function<void()>& interpret) {
  // Ctrl (the primary modifier) belongs to the menus' shortcuts.
  if (press.state & GDK_CONTROL_MASK) return false;
  // A repeat this responder did not claim is swallowed, so a key held while the focus moves here
  // does not begin to type. While composing, repeats go on to `interpret`.
  if (press.repeat && !composing && !owns_repeat(press.keycode, responder)) return true;
  const vesk_spec::Modifiers modifiers = modifier_bits(press.state);
  const auto phase = press.repeat ? vesk_spec::KeyPhase::Repeat : vesk_spec::KeyPhase::Down;
  // While composing, Enter, the arrows and the like are not reported as keys but handed to
  // `interpret` with everything else.
  if (!composing) {
    if (const auto name = key_name(press.keyval)) {
      emit_key(node, *name, phase, modifiers);
      if (!press.repeat) claim_key(press.keycode, node, *name, responder);
      return true;
    }
  }
  const bool shows = printable(press.keyval);
  // With Super held, a character is reported as a key and not typed as text; a key without a
  // printable character is swallowed.
  if (!composing && (press.state & GDK_SUPER_MASK)) {
    if (!shows) return true;
    const std::string characters = characters_of(press.keyval);
    emit_key(node, characters, phase, modifiers);
    if (!press.repeat) claim_key(press.keycode, node, characters, responder);
    return true;
  }
  if (!composing && !shows) return true;
  if (interpret) interpret();
  return true;
}

// A new press makes an older claim on the same key stale: its release was not seen here, for
// instance because another window had the focus.
void fresh_press(unsigned keycode) {
  std::erase_if(st().claims, [&](const KeyClaim& claim) { return claim.keycode == keycode; });
}

// Sends the Up only where the Down went, and only if that widget still has the focus: a key
// pressed in one view and released after the focus moved to another gives no Up at all. True when
// an Up was sent.
bool key_released(GtkWidget* focus, unsigned keycode, GdkModifierType state) {
  auto& claims = st().claims;
  if (focus == nullptr) {
    fresh_press(keycode);
    return false;
  }
  const auto found = std::find_if(claims.begin(), claims.end(),
                                  [&](const KeyClaim& claim) { return claim.keycode == keycode; });
  if (found == claims.end()) return false;
  // Copied, because erasing ends the entry while its node and name are still needed.
  const KeyClaim claim = *found;
  claims.erase(found);
  if (claim.responder != focus) return false;
  emit_key(claim.node, claim.name, vesk_spec::KeyPhase::Up, modifier_bits(state));
  return true;
}

// Called when a node loses the focus or its widget is forgotten, so that later repeats and the
// release of a held key no longer reach it.
void forget_keys(NodeId node) {
  std::erase_if(st().claims, [&](const KeyClaim& claim) { return claim.node == node; });
}

// Reports a key already known by name, without modifiers. Whether it is a repeat comes from what
// the monitor last saw, so this has to run while the key press is being dispatched. False means
// that nothing was sent.
bool text_command(GtkWidget* responder, NodeId node, std::string_view name, unsigned keycode) {
  if (st().current_repeat) {
    if (!owns_repeat(keycode, responder)) return false;
    emit_key(node, name, vesk_spec::KeyPhase::Repeat, 0);
    return true;
  }
  if (!vesk_spec::keys::handled(node)) return false;
  emit_key(node, name, vesk_spec::KeyPhase::Down, 0);
  claim_key(keycode, node, std::string(name), responder);
  return true;
}

namespace {

// Null when nothing has the focus, and also when the widget is not in a window.
GtkWidget* focus_of(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  return root != nullptr ? gtk_root_get_focus(root) : nullptr;
}

gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                        GdkModifierType state, gpointer) {
  return vesk_process::ffi_guard::contain(false, [&] {
    GtkWidget* widget = widget_of_controller(controller);
    const Record* rec = find(widget);
    if (rec == nullptr || !rec->focusable) return false;
    const KeyPress press{keyval, keycode, state, st().current_repeat};
    // The responder is the widget that has the focus, which may be an inner part of the one
    // carrying the controller: the monitor compares the release with the focus too, so both sides
    // must use the same widget.
    return short_route_key_down(focus_of(widget), *rec->focusable, press);
  });
}

void on_focus_property(GObject* controller, gpointer, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* widget = widget_of_controller(controller);
    const Record* rec = find(widget);
    if (rec == nullptr || !rec->focusable) return;
    const NodeId node = *rec->focusable;
    const bool focused =
        gtk_event_controller_focus_is_focus(GTK_EVENT_CONTROLLER_FOCUS(controller));
    // The claims go before the event, so a key still held when the focus leaves gives this node
    // neither repeats nor an Up.
    if (!focused) forget_keys(node);
    emit_to(node, ev::FocusChanged{focused});
  });
}

}  // namespace

void set_focusable(GtkWidget* widget, NodeId node, bool focusable) {
  if (!focusable) {
    Record* rec = find(widget);
    if (rec == nullptr || !rec->focusable) return;
    // The controllers stay on the widget; their handlers do nothing while this is empty, and a
    // later call can use them again.
    rec->focusable.reset();
    // GTK's own flag is changed only on vesk boxes; other widgets keep the one they have.
    if (is_vesk_box(widget)) gtk_widget_set_focusable(widget, FALSE);
    refresh_target(widget);
    return;
  }
  Record& rec = record(widget);
  rec.focusable = node;
  if (is_vesk_box(widget)) gtk_widget_set_focusable(widget, TRUE);
  // Stands for both controllers, which are added together: a second key or focus controller would
  // report everything twice.
  if (rec.keys == nullptr) {
    rec.keys = gtk_event_controller_key_new();
    g_signal_connect(rec.keys, "key-pressed", G_CALLBACK(on_key_pressed), nullptr);
    add_controller(widget, rec, rec.keys);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "notify::is-focus", G_CALLBACK(on_focus_property), nullptr);
    add_controller(widget, rec, focus);
  }
  refresh_target(widget);
}

void focus(GtkWidget* widget, bool focused) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root == nullptr) return;
  if (focused) {
    gtk_widget_grab_focus(widget);
    return;
  }
  // Giving up the focus touches only a focus inside this view, so a late call does not take it
  // from another one.
  GtkWidget* current = gtk_root_get_focus(root);
  // The focus may sit in an inner part of the view (the text of an entry).
  if (current != nullptr && (current == widget || gtk_widget_is_ancestor(current, widget))) {
    gtk_root_set_focus(root, nullptr);
  }
}

// ---- Disabled subtrees ----

namespace {

bool within(GtkWidget* widget, GtkWidget* root) {
  return widget == root || gtk_widget_is_ancestor(widget, root);
}

}  // namespace

// Disabling is counted per root: a root disabled twice needs two enablings (2, 1, 0), and only the
// first disabling and the last enabling touch GTK's flag. Enabling a root that is not in the
// ledger does nothing.
void set_subtree_enabled(GtkWidget* root, bool enabled) {
  auto& ledger = st().ledger;
  const auto found = std::find_if(ledger.begin(), ledger.end(),
                                  [&](const LedgerRoot& entry) { return entry.root == root; });
  if (enabled) {
    if (found == ledger.end()) return;
    if (--found->count > 0) return;
    // Copied, because erasing ends the entry. Its reference is dropped last, so the widget lives
    // through the change of its flag.
    const LedgerRoot entry = *found;
    ledger.erase(found);
    // GTK keeps each widget's own flag: lifting the root's restores exactly what lies outside
    // other disabled roots.
    gtk_widget_set_sensitive(entry.root, entry.was_sensitive);
    g_object_unref(entry.root);
    return;
  }
  // The focus is taken out before the root is disabled, so that no control inside goes on
  // receiving keys.
  if (GtkWidget* focused = focus_of(root); focused != nullptr && within(focused, root)) {
    gtk_root_set_focus(gtk_widget_get_root(root), nullptr);
  }
  // Presses inside end without a release.
  auto& presses = st().presses;
  for (auto it = presses.begin(); it != presses.end();) {
    if (within(it->view, root)) {
      g_object_unref(it->view);
      it = presses.erase(it);
    } else {
      ++it;
    }
  }
  if (found != ledger.end()) {
    ++found->count;
    return;
  }
  // The flag is read before it is cleared below: a root that was already insensitive comes back
  // insensitive.
  ledger.push_back(
      LedgerRoot{GTK_WIDGET(g_object_ref(root)), 1, gtk_widget_get_sensitive(root) != FALSE});
  gtk_widget_set_sensitive(root, FALSE);
}

// Looks at the ledger and not at GTK's sensitivity: a widget made insensitive in some other way
// does not count as disabled here.
bool subtree_disabled(GtkWidget* widget) {
  const auto& ledger = st().ledger;
  if (ledger.empty()) return false;
  for (GtkWidget* view = widget; view != nullptr; view = gtk_widget_get_parent(view)) {
    for (const LedgerRoot& entry : ledger) {
      if (entry.root == view) return true;
    }
  }
  return false;
}

void forget_disabled_root(GtkWidget* root) {
  auto& ledger = st().ledger;
  const auto found = std::find_if(ledger.begin(), ledger.end(),
                                  [&](const LedgerRoot& entry) { return entry.root == root; });
  if (found == ledger.end()) return;
  // With the count cut to one, a single enabling lifts the root however many disablings were open,
  // and drops the ledger's reference to it.
  found->count = 1;
  set_subtree_enabled(root, true);
}

// ---- Context menus ----

void set_context_menu(GtkWidget* widget, std::span<const vesk_spec::MenuItem> items) {
  if (items.empty()) {
    if (Record* rec = find(widget)) rec->fixed_menu.reset();
    refresh_target(widget);
    return;
  }
  const std::vector<vesk_spec::MenuItem> menu(items.begin(), items.end());
  // The view and everything below it now carry the menu; views added later do not.
  std::vector<GtkWidget*> pending{widget};
  while (!pending.empty()) {
    GtkWidget* view = pending.back();
    pending.pop_back();
    record(view).fixed_menu = menu;
    refresh_target(view);
    for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      // A child with a surface of its own, such as a popover, is passed over with all it holds.
      if (!GTK_IS_NATIVE(child)) pending.push_back(child);
    }
  }
}

void set_context_menu_fn(GtkWidget* widget, vesk_spec::MenuProvider provider) {
  record(widget).builder = std::move(provider);
  refresh_target(widget);
}

std::optional<std::vector<vesk_spec::MenuItem>> context_menu_at(GtkWidget* hit, Point point,
                                                                GtkWidget** anchor, Point* at) {
  // Two walks up from the widget hit: builders first, fixed menus only if no view has a builder. A
  // builder on an outer view thus wins over a fixed menu on an inner one. The point is given to
  // the builder in its own view's coordinates.
  for (GtkWidget* view = hit; view != nullptr; view = gtk_widget_get_parent(view)) {
    const Record* rec = find(view);
    if (rec == nullptr || !rec->builder) continue;
    // The builder runs with no record held: it may set menus itself.
    const vesk_spec::MenuProvider builder = rec->builder;
    const Point local = translate(hit, view, point).value_or(point);
    if (anchor != nullptr) *anchor = view;
    if (at != nullptr) *at = local;
    return builder(local);
  }
  for (GtkWidget* view = hit; view != nullptr; view = gtk_widget_get_parent(view)) {
    const Record* rec = find(view);
    if (rec == nullptr || !rec->fixed_menu) continue;
    if (anchor != nullptr) *anchor = view;
    if (at != nullptr) *at = translate(hit, view, point).value_or(point);
    return rec->fixed_menu;
  }
  return std::nullopt;
}

GtkWidget* shown_context_menu() {
  return st().context_menu;
}

// Asks only this widget's own builder, looking neither at its parents nor at fixed menus. The
// builder is copied first, since it may change the record while it runs.
std::optional<std::vector<vesk_spec::MenuItem>> builder_items(GtkWidget* widget, Point point) {
  const Record* rec = find(widget);
  if (rec == nullptr || !rec->builder) return std::nullopt;
  const vesk_spec::MenuProvider builder = rec->builder;
  return builder(point);
}

void show_menu_model(GtkWidget* anchor, Point at, GMenuModel* model, const char* prefix,
                     GActionGroup* actions) {
  // At most one context menu is open: the previous one is closed before the new one is built.
  if (st().context_menu != nullptr) gtk_popover_popdown(GTK_POPOVER(st().context_menu));
  GtkWidget* popover = new_popover_menu(model);
  if (prefix != nullptr && actions != nullptr) {
    gtk_widget_insert_action_group(popover, prefix, actions);
  }
  // Parented by hand, so it must also be unparented by hand; the closed handler does that. The
  // action group is in place before the menu is shown, so its items find their actions.
  gtk_widget_set_parent(popover, anchor);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  // A rectangle of 1 by 1 at the rounded point, in the anchor's coordinates, makes the menu open
  // where the click was and not beside the whole view.
  const GdkRectangle rect{static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)),
                          1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* closed, gpointer) {
                     // Compared first, because a newer menu may have taken this place already.
                     if (st().context_menu == GTK_WIDGET(closed)) st().context_menu = nullptr;
                     // Taken down on a later turn: GTK is still inside the popover's code.
                     g_object_ref(closed);
                     post_job([closed] {
                       // By the time the job runs, the popover may have lost its parent in another
                       // way.
                       if (gtk_widget_get_parent(GTK_WIDGET(closed)) != nullptr) {
                         gtk_widget_unparent(GTK_WIDGET(closed));
                       }
                       g_object_unref(closed);
                     });
                   }),
                   nullptr);
  st().context_menu = popover;
  gtk_popover_popup(GTK_POPOVER(popover));
}

namespace {

void show_context_menu(GtkWidget* anchor, Point at, std::span<const vesk_spec::MenuItem> items) {
  GMenu* model = build_menu(items, nullptr);
  show_menu_model(anchor, at, G_MENU_MODEL(model), nullptr, nullptr);
  g_object_unref(model);
}

}  // namespace

// ---- The monitor ----

namespace {

Point native_point(GtkNative* native, GdkEvent* event) {
  double x = 0, y = 0;
  if (!gdk_event_get_position(event, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
    // Wheel events of X11 may come without a position: ask where the pointer is.
    GdkSurface* surface = gdk_event_get_surface(event);
    GdkSeat* seat = surface != nullptr
                        ? gdk_display_get_default_seat(gdk_surface_get_display(surface))
                        : nullptr;
    GdkDevice* device = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    x = y = 0;
    if (device != nullptr && surface != nullptr) {
      gdk_surface_get_device_position(surface, device, &x, &y, nullptr);
    }
  }
  // Event positions are relative to the surface, which can start outside the widget (a window's
  // shadow lies around it): an x of 130 with an offset of 26 gives 104 in the widget.
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  return {x - sx, y - sy};
}

// True uses the click up. An empty list counts as an answer, so the click is taken and no menu
// opens; only when no view has a menu does the click go on to the widgets.
bool secondary_click(GtkWidget* native, Point point) {
  GtkWidget* hit = gtk_widget_pick(native, point.x, point.y, GTK_PICK_DEFAULT);
  if (hit == nullptr) return false;
  const Point in_hit = translate(native, hit, point).value_or(point);
  // A list row answers for its whole cell.
  if (vesk_process::ffi_guard::contain(false, [&] { return list::row_menu(hit, in_hit); })) {
    return true;
  }
  GtkWidget* anchor = nullptr;
  Point at;
  const auto items =
      vesk_process::ffi_guard::contain(std::optional<std::vector<vesk_spec::MenuItem>>{},
                                       [&] { return context_menu_at(hit, in_hit, &anchor, &at); });
  if (!items) return false;
  if (!items->empty() && anchor != nullptr) show_context_menu(anchor, at, *items);
  return true;
}

// Types the character of `keyval` into the focused text, as the text's own key handling would:
// over the selection, at the cursor. False (nothing typed) when the focus is not in editable text,
// the key value is no printable character or a modifier other than Shift is held.
bool type_character(GtkWidget* root_widget, unsigned keyval, GdkModifierType state) {
  if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
  if (!printable(keyval)) return false;
  GtkWidget* focus = focus_of(root_widget);
  if (focus == nullptr) return false;
  const std::string text = characters_of(keyval);
  const int length = static_cast<int>(text.size());
  if (GTK_IS_TEXT_VIEW(focus)) {
    GtkTextView* view = GTK_TEXT_VIEW(focus);
    if (!gtk_text_view_get_editable(view)) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    // One user action makes the removal of the selection and the insertion a single step for undo.
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, text.c_str(), length, TRUE);
    gtk_text_buffer_end_user_action(buffer);
    gtk_text_view_scroll_mark_onscreen(view, gtk_text_buffer_get_insert(buffer));
    return true;
  }
  if (!GTK_IS_EDITABLE(focus) || !gtk_editable_get_editable(GTK_EDITABLE(focus))) return false;
  GtkEditable* editable = GTK_EDITABLE(focus);
  gtk_editable_delete_selection(editable);
  // The length passed on is in bytes, but the position counts characters: "é" has a length of 2
  // and moves the cursor by 1. insert_text sets `position` to just after the new text.
  int position = gtk_editable_get_position(editable);
  gtk_editable_insert_text(editable, text.c_str(), length, &position);
  gtk_editable_set_position(editable, position);
  return true;
}

}  // namespace

// True stops the event before any widget gets it. Keys and scrolling are settled in the first
// switch; events from there on update the pointer kind before they act on presses and menus.
bool observe(GtkNative* native, GdkEvent* event) {
  const GdkEventType type = gdk_event_get_event_type(event);
  GtkWidget* root_widget = GTK_WIDGET(native);
  switch (type) {
    case GDK_KEY_PRESS: {
      const unsigned keycode = gdk_key_event_get_keycode(event);
      // A press of a key already held is a repeat.
      const bool repeat = !st().held_keys.insert(keycode).second;
      st().current_repeat = repeat;
      // Only a first press clears the key's claim: a repeat still needs it to find its owner.
      if (!repeat) fresh_press(keycode);
      // A key re-mapped for the press (an on-screen keyboard, a typing tool) types what the
      // witness saw it mapped to when GDK, reading the press late, found something else.
      const GdkModifierType state = gdk_event_get_modifier_state(event);
      const auto typed = repeat ? std::nullopt
                                : keymap_witness::typed(keycode, gdk_event_get_time(event),
                                                        (state & GDK_SHIFT_MASK) != 0);
      // The event is used up only when the character was really typed here. When the witness has
      // nothing or agrees with GDK, the event goes on and the widget types it as usual, so no
      // character appears twice.
      return typed && *typed != gdk_key_event_get_keyval(event) &&
             type_character(root_widget, *typed, state);
    }
    case GDK_KEY_RELEASE: {
      const unsigned keycode = gdk_key_event_get_keycode(event);
      // Taken out whatever becomes of the release, or the next press of the key would pass for a
      // repeat.
      st().held_keys.erase(keycode);
      return key_released(focus_of(root_widget), keycode, gdk_event_get_modifier_state(event));
    }
    case GDK_SCROLL: {
      double dx = 0, dy = 0;
      switch (gdk_scroll_event_get_direction(event)) {
        case GDK_SCROLL_SMOOTH:
          gdk_scroll_event_get_deltas(event, &dx, &dy);
          break;
        // A wheel click without deltas counts as one step: left is (-1, 0), down is (0, 1).
        case GDK_SCROLL_LEFT:
          dx = -1;
          break;
        case GDK_SCROLL_RIGHT:
          dx = 1;
          break;
        case GDK_SCROLL_UP:
          dy = -1;
          break;
        case GDK_SCROLL_DOWN:
          dy = 1;
          break;
      }
      const GesturePhase phase =
          gdk_scroll_event_is_stop(event) ? GesturePhase::Ended : GesturePhase::Changed;
      return scroll_pan(root_widget, native_point(native, event), dx, dy, phase);
    }
    default:
      break;
  }
  GdkDevice* device = gdk_event_get_device(event);
  std::optional<GdkDeviceToolType> tool;
  if (GdkDeviceTool* device_tool = gdk_event_get_device_tool(event)) {
    tool = gdk_device_tool_get_tool_type(device_tool);
  }
  const GdkInputSource source =
      device != nullptr ? gdk_device_get_source(device) : GDK_SOURCE_MOUSE;
  const auto kind = kind_for(type, source, tool);
  if (type == GDK_PROXIMITY_IN || type == GDK_PROXIMITY_OUT) {
    if (kind) observe_kind(*kind);
    return false;
  }
  // Done before the press below, so a press handler that asks for the pointer kind gets that of
  // this very event.
  if (kind) observe_kind(*kind);
  switch (type) {
    case GDK_BUTTON_PRESS: {
      const unsigned button = gdk_button_event_get_button(event);
      if (button == GDK_BUTTON_PRIMARY) {
        press_down(root_widget, native_point(native, event));
      } else if (button == GDK_BUTTON_SECONDARY) {
        return secondary_click(root_widget, native_point(native, event));
      }
      // A primary press is only watched and not used up: buttons and gestures below still get it.
      return false;
    }
    case GDK_BUTTON_RELEASE:
      if (gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY && !st().presses.empty()) {
        press_up(root_widget, native_point(native, event));
      }
      return false;
    case GDK_MOTION_NOTIFY:
      // Motion without the primary button down is not part of a press; if its release was missed,
      // the poll ends it.
      if (!st().presses.empty() && (gdk_event_get_modifier_state(event) & GDK_BUTTON1_MASK) != 0) {
        press_moved(root_widget, native_point(native, event));
      }
      return false;
    default:
      return false;
  }
}

namespace {

// After the keyboard moved the focus (Tab, Shift+Tab, the arrows between controls), the control
// that has it comes into view in every scroll view around it, innermost first, as a click or a
// step added brings its own control into view.
void reveal_focus(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr) return;
  for (GtkWidget* up = gtk_widget_get_parent(focus); up != nullptr;
       up = gtk_widget_get_parent(up)) {
    if (!scroll::is_scroll_view(up)) continue;
    GtkWidget* document = scroll::document_of(up);
    graphene_rect_t bounds;
    if (document == nullptr || !gtk_widget_compute_bounds(focus, document, &bounds)) continue;
    // A little of what surrounds it comes along (a field's label beside it, a ring around it).
    constexpr double kMargin = 8;
    // The margin grows the rectangle on all sides: a control at (20, 100) of 200 by 30 asks for
    // (12, 92) with 216 by 46.
    scroll::scroll_to(up,
                      {{bounds.origin.x - kMargin, bounds.origin.y - kMargin},
                       {bounds.size.width + 2 * kMargin, bounds.size.height + 2 * kMargin}},
                      true);
  }
}

}  // namespace

void install_monitor(GtkWindow* window) {
  static const GQuark quark = g_quark_from_static_string("vesk-input-monitor");
  // One monitor per window: a second one would report each press twice and take a key's first
  // press for a repeat.
  if (g_object_get_qdata(G_OBJECT(window), quark) != nullptr) return;
  keymap_witness::watch(gtk_widget_get_display(GTK_WIDGET(window)));
  // Connected after the default handler, because the focus has moved only once that has run.
  g_signal_connect_after(
      window, "move-focus", G_CALLBACK(+[](GtkWidget* moved, GtkDirectionType, gpointer) {
        vesk_process::ffi_guard::contain([&] { reveal_focus(GTK_WINDOW(moved)); });
      }),
      nullptr);
  GtkEventController* monitor = gtk_event_controller_legacy_new();
  // In the capture phase the event passes the window before its children, so current_repeat and
  // the claims are up to date when a view's key controller runs.
  gtk_event_controller_set_propagation_phase(monitor, GTK_PHASE_CAPTURE);
  g_signal_connect(
      monitor, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer) {
        return static_cast<gboolean>(vesk_process::ffi_guard::contain(false, [&] {
          GdkSurface* surface = gdk_event_get_surface(event);
          // For an event over a popover the surface is the popover's own, so the native found here
          // is the popover, and the coordinates count from it and not from the window.
          GtkNative* native = surface != nullptr ? gtk_native_get_for_surface(surface) : nullptr;
          if (native == nullptr) return false;
          return observe(native, event);
        }));
      }),
      nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), monitor);
  // The window owns the controller; the pointer, stored without a destroy function, only marks the
  // window as done.
  g_object_set_qdata(G_OBJECT(window), quark, monitor);
}

// ---- Drag and drop ----

namespace {

GBytes* bytes_of(std::span<const std::uint8_t> data) {
  return g_bytes_new(data.data(), data.size());
}

vesk_spec::transfer::Location location_of(GdkDrop* drop, double x, double y) {
  vesk_spec::transfer::Location location;
  gsize count = 0;
  const char* const* types = gdk_content_formats_get_mime_types(gdk_drop_get_formats(drop), &count);
  for (gsize i = 0; i < count; ++i) location.types.emplace_back(types[i]);
  if (gdk_drop_get_actions(drop) & GDK_ACTION_COPY) {
    location.allowed.push_back(vesk_spec::transfer::Operation::Copy);
  }
  location.at = {x, y};
  // GDK knows the drag behind a drop only when it began in this same application.
  location.internal = gdk_drop_get_drag(drop) != nullptr;
  return location;
}

// Asked on entering and again on each motion, so a target may answer differently from place to
// place in one view. Zero refuses the drop there.
GdkDragAction proposal_for(GtkDropTargetAsync* controller, GdkDrop* drop, double x, double y) {
  return vesk_process::ffi_guard::contain(static_cast<GdkDragAction>(0), [&] {
    const Record* rec = find(widget_of_controller(controller));
    if (rec == nullptr || !rec->target) return static_cast<GdkDragAction>(0);
    // A copy, so that the callback may replace the widget's target, or have the widget forgotten,
    // while it runs.
    const vesk_spec::transfer::Target target = *rec->target;
    return target.proposal(location_of(drop, x, y)) == vesk_spec::transfer::Operation::Copy
               ? GDK_ACTION_COPY
               : static_cast<GdkDragAction>(0);
  });
}

// What a drop needs until its data is read. It belongs to that read, and each path must reach
// finish_drop exactly once, which drops the reference and deletes it.
struct PendingDrop {
  GdkDrop* drop;  // a reference
  vesk_spec::transfer::Target target;
  vesk_spec::transfer::Location location;
  std::string mime;
};

void finish_drop(PendingDrop* pending,
                 std::optional<std::vector<vesk_spec::transfer::Item>> items) {
  bool taken = false;
  vesk_process::ffi_guard::contain([&] {
    // No data and an empty list are treated alike: the target is told that the drag left, and
    // nothing is delivered.
    if (items && !items->empty()) {
      taken = pending->target.deliver(pending->location, std::move(*items));
    } else {
      pending->target.leave();
    }
  });
  // Stands outside the guarded call because an accepted drop has to be finished in each case;
  // action zero tells the source that nothing was taken.
  gdk_drop_finish(pending->drop, taken ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0));
  g_object_unref(pending->drop);
  delete pending;
}

void on_drop_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingDrop*>(data);
  const char* mime = nullptr;
  GInputStream* stream = gdk_drop_read_finish(GDK_DROP(source), result, &mime, nullptr);
  if (stream == nullptr) {
    finish_drop(pending, std::nullopt);
    return;
  }
  const bool offer = pending->mime == vesk_spec::transfer::kOfferMime;
  // Data in the toolkit's own format has its own limit; whatever comes from other programs is held
  // to the foreign one.
  const std::size_t budget = offer ? vesk_spec::transfer::kMaxEncodedLength : kMaxForeignBytes;
  read_limited(stream, budget, [pending, offer](std::optional<std::vector<std::uint8_t>> bytes) {
    std::optional<std::vector<vesk_spec::transfer::Item>> items;
    if (bytes) {
      if (offer) {
        if (auto decoded = vesk_spec::transfer::Offer::decode(*bytes)) {
          items = std::move(decoded->items);
        }
      } else {
        items = foreign_items(pending->mime, std::move(*bytes));
      }
    }
    finish_drop(pending, std::move(items));
  });
  // read_limited took its own reference for the reading still under way.
  g_object_unref(stream);
}

// True promises that the drop will be finished later, by finish_drop. All refusals come before the
// PendingDrop is made, so nothing is left to clean up.
gboolean on_drop(GtkDropTargetAsync* controller, GdkDrop* drop, double x, double y, gpointer) {
  return vesk_process::ffi_guard::contain(false, [&] {
    const Record* rec = find(widget_of_controller(controller));
    if (rec == nullptr || !rec->target) return false;
    auto location = location_of(drop, x, y);
    const vesk_spec::transfer::Target target = *rec->target;
    if (target.proposal(location) == vesk_spec::transfer::Operation::None) return false;
    // The whole offer when the drag comes from this system, else the first accepted type the
    // drop has.
    std::string mime;
    if (location.has(vesk_spec::transfer::kOfferMime)) {
      mime = vesk_spec::transfer::kOfferMime;
    } else {
      // The target's order decides, not the drop's: when it accepts A then B and the drop lists B
      // then A, A is read.
      for (const std::string& accepted : target.accepts) {
        if (location.has(accepted)) {
          mime = accepted;
          break;
        }
      }
    }
    if (mime.empty()) return false;
    auto* pending =
        new PendingDrop{GDK_DROP(g_object_ref(drop)), target, std::move(location), mime};
    const char* types[] = {pending->mime.c_str(), nullptr};
    gdk_drop_read_async(drop, types, G_PRIORITY_DEFAULT, nullptr, on_drop_read, pending);
    return true;
  });
}

GdkContentProvider* on_prepare(GtkDragSource* controller, double x, double y, gpointer) {
  return vesk_process::ffi_guard::contain(static_cast<GdkContentProvider*>(nullptr), [&] {
    const Record* rec = find(widget_of_controller(controller));
    if (rec == nullptr || !rec->source) return static_cast<GdkContentProvider*>(nullptr);
    const vesk_spec::DragSource source = rec->source;
    // The source is asked anew at the start of each drag, with the point where it began; a null
    // result keeps the drag from starting.
    const auto offer = source(Point{x, y});
    if (!offer) return static_cast<GdkContentProvider*>(nullptr);
    return drag_content(*offer);
  });
}

}  // namespace

void set_drag_source(GtkWidget* widget, vesk_spec::DragSource source) {
  Record& rec = record(widget);
  rec.source = std::move(source);
  // An empty source does not add a controller. One added earlier stays, and on_prepare then
  // refuses to start a drag.
  if (rec.drag_source == nullptr && rec.source) {
    // Drags start once the pointer moved 4 pixels along an axis (GTK starts beyond the
    // threshold).
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_set(settings, "gtk-dnd-drag-threshold", static_cast<int>(kDragThreshold) - 1,
                   nullptr);
    }
    rec.drag_source = gtk_drag_source_new();
    gtk_drag_source_set_actions(rec.drag_source, GDK_ACTION_COPY);
    g_signal_connect(rec.drag_source, "prepare", G_CALLBACK(on_prepare), nullptr);
    add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.drag_source));
  }
  refresh_target(widget);
}

std::vector<std::string> drop_formats(const vesk_spec::transfer::Target& target) {
  std::vector<std::string> formats = target.accepts;
  // The toolkit's own format is added for all targets, so a drag that carries it gets as far as
  // the target's proposal, which still decides.
  formats.emplace_back(vesk_spec::transfer::kOfferMime);
  return formats;
}

void set_drop_target(GtkWidget* widget, const vesk_spec::transfer::Target& target) {
  Record& rec = record(widget);
  rec.target = target;
  GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
  for (const std::string& mime : drop_formats(target)) {
    gdk_content_formats_builder_add_mime_type(builder, mime.c_str());
  }
  GdkContentFormats* formats = gdk_content_formats_builder_free_to_formats(builder);
  // A new drop target takes over the reference to the formats, while set_formats takes one of its
  // own: hence the unref in the other branch only.
  if (rec.drop == nullptr) {
    rec.drop = gtk_drop_target_async_new(formats, GDK_ACTION_COPY);
    auto propose = +[](GtkDropTargetAsync* c, GdkDrop* d, double x, double y, gpointer) {
      return proposal_for(c, d, x, y);
    };
    g_signal_connect(rec.drop, "drag-enter", G_CALLBACK(propose), nullptr);
    g_signal_connect(rec.drop, "drag-motion", G_CALLBACK(propose), nullptr);
    g_signal_connect(rec.drop, "drag-leave",
                     G_CALLBACK(+[](GtkDropTargetAsync* c, GdkDrop*, gpointer) {
                       vesk_process::ffi_guard::contain([&] {
                         const Record* r = find(widget_of_controller(c));
                         if (r != nullptr && r->target) r->target->leave();
                       });
                     }),
                     nullptr);
    g_signal_connect(rec.drop, "drop", G_CALLBACK(on_drop), nullptr);
    add_controller(widget, rec, GTK_EVENT_CONTROLLER(rec.drop));
  } else {
    gtk_drop_target_async_set_formats(rec.drop, formats);
    gdk_content_formats_unref(formats);
  }
  refresh_target(widget);
}

bool involved(GtkWidget* widget) {
  const Record* rec = find(widget);
  return rec != nullptr && (static_cast<bool>(rec->source) || rec->target.has_value());
}

// Offers the whole in the toolkit's own format first, then each representation of the first item
// under its own type. Further items travel only in the whole, so other programs see the first one.
// Null when the offer cannot be encoded.
GdkContentProvider* drag_content(const vesk_spec::transfer::Offer& offer) {
  const auto encoded = offer.encode();
  if (!encoded) return nullptr;
  std::vector<GdkContentProvider*> providers;
  GBytes* whole = bytes_of(*encoded);
  providers.push_back(gdk_content_provider_new_for_bytes(
      std::string(vesk_spec::transfer::kOfferMime).c_str(), whole));
  g_bytes_unref(whole);
  for (const auto& representation : offer.items.front().representations) {
    GBytes* bytes = bytes_of(representation.data());
    providers.push_back(gdk_content_provider_new_for_bytes(representation.mime.c_str(), bytes));
    g_bytes_unref(bytes);
  }
  // The union takes over the references to the providers, so none is dropped here.
  return gdk_content_provider_new_union(providers.data(), providers.size());
}

std::optional<std::vector<vesk_spec::transfer::Item>> foreign_items(
    const std::string& mime, std::vector<std::uint8_t> bytes) {
  std::vector<vesk_spec::transfer::Item> items;
  // Anything but a URI list becomes one item with one representation, holding the bytes as they
  // came.
  if (mime != vesk_spec::transfer::kUriListMime) {
    if (bytes.size() > kMaxForeignBytes) return std::nullopt;
    items.push_back({{vesk_spec::transfer::Representation(mime, std::move(bytes))}});
    return items;
  }
  // One item per file URL, as the file managers offer one per file.
  const std::string text(bytes.begin(), bytes.end());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and "#" comments are skipped here, and URIs that are not files below: a comment,
    // a file URI and a web address together give one item.
    if (line.empty() || line.front() == '#') continue;
    GFile* file = g_file_new_for_uri(line.c_str());
    const bool local = g_file_has_uri_scheme(file, "file");
    char* uri = local ? g_file_get_uri(file) : nullptr;
    g_object_unref(file);
    if (uri == nullptr) continue;
    // Tested before adding: exactly kMaxItems files pass, and one more refuses the whole list
    // instead of cutting it short.
    if (items.size() == vesk_spec::transfer::kMaxItems) {
      g_free(uri);
      return std::nullopt;
    }
    items.push_back({{vesk_spec::transfer::Representation(mime, std::string(uri) + "\r\n")}});
    g_free(uri);
  }
  return items;
}

// Reads to the end of the stream in chunks, without blocking the main loop, and calls `done` once:
// with the bytes, or with none after a read error or when there are more than `budget`.
void read_limited(GInputStream* stream, std::size_t budget,
                  std::function<void(std::optional<std::vector<std::uint8_t>>)> done) {
  struct Reading {
    GInputStream* stream;  // a reference
    std::size_t budget;
    std::vector<std::uint8_t> bytes;
    std::function<void(std::optional<std::vector<std::uint8_t>>)> done;
    std::array<std::uint8_t, 65536> chunk;
    static void next(Reading* reading) {
      // Never more than one byte past the budget is asked for.
      const std::size_t room = reading->budget - reading->bytes.size() + 1;
      g_input_stream_read_async(reading->stream, reading->chunk.data(),
                                std::min(room, reading->chunk.size()), G_PRIORITY_DEFAULT, nullptr,
                                &Reading::read, reading);
    }
    static void finish(Reading* reading, std::optional<std::vector<std::uint8_t>> result) {
      g_input_stream_close(reading->stream, nullptr, nullptr);
      g_object_unref(reading->stream);
      // Moved out so that the reading can be deleted before the callback runs, whatever the
      // callback does.
      auto callback = std::move(reading->done);
      delete reading;
      vesk_process::ffi_guard::contain([&] { callback(std::move(result)); });
    }
    static void read(GObject* source, GAsyncResult* result, gpointer data) {
      auto* reading = static_cast<Reading*>(data);
      const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      if (count < 0) return finish(reading, std::nullopt);
      if (count == 0) return finish(reading, std::move(reading->bytes));
      reading->bytes.insert(reading->bytes.end(), reading->chunk.begin(),
                            reading->chunk.begin() + count);
      if (reading->bytes.size() > reading->budget) return finish(reading, std::nullopt);
      next(reading);
    }
  };
  auto* reading =
      new Reading{G_INPUT_STREAM(g_object_ref(stream)), budget, {}, std::move(done), {}};
  Reading::next(reading);
}

// ---- Lifetime ----

void forget(GtkWidget* widget) {
  // Comes first, as it gives the widget its own flag back and drops the ledger's reference to it.
  forget_disabled_root(widget);
  // These tables are keyed by address: an entry left behind would be taken for that of a new
  // widget at the same place. A tap still waiting finds its entry gone and is not sent.
  st().pending_taps.erase(widget);
  st().long_held.erase(widget);
  auto& presses = st().presses;
  // Open presses of the widget are dropped without a release event.
  for (auto it = presses.begin(); it != presses.end();) {
    if (it->view == widget) {
      g_object_unref(it->view);
      it = presses.erase(it);
    } else {
      ++it;
    }
  }
  Record* rec = find(widget);
  if (rec == nullptr) return;
  if (rec->focusable) forget_keys(*rec->focusable);
  // Copied, because clearing the slot on the next line deletes the record. With the record gone
  // first, a gesture that signals its end while being removed finds no node and reports nothing.
  const std::vector<GtkEventController*> controllers = rec->controllers;
  g_object_set_qdata(G_OBJECT(widget), record_quark(), nullptr);
  for (GtkEventController* controller : controllers) {
    gtk_widget_remove_controller(widget, controller);
  }
}

}  // namespace vesk_toolkit_gtk::input
