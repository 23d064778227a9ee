// Canvas views on GtkDrawingArea. The draw function replays the canvas's list through the
// drawing engine (GTK's origin is already top-left). A canvas whose node handles keys is
// focusable; when the node takes text, key presses go the full key route and printable keys to
// an input method (GtkIMMulticontext): its preedit is the composing text, a commit one key event
// with the committed text. Scrolling and rotation reach nodes registered for pans and rotations.
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "backend.hpp"
#include "canvas_internal.hpp"
#include "fonts_internal.hpp"
#include "input_internal.hpp"
#include "registry_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/key.hpp"
#include "vesk_spec/keys.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

namespace ev = vesk_spec::event;
using vesk_geometry::Point;
using vesk_spec::GesturePhase;
using vesk_spec::NodeId;

// Per-canvas state, held as qdata on the drawing area and freed with it. Callbacks look it up from
// the widget each time, so no other object stores a pointer to it.
struct CanvasState {
  NodeId node;
  std::vector<vesk_spec::DrawOp> ops;
  // Set by the first replay and never cleared; until then the draw function returns without
  // painting. An empty list still counts as replayed.
  bool has_ops = false;
  GtkIMContext* im = nullptr;  // owned, made for nodes that take text
  // Holds a value only while a composition runs, and never an empty string, so has_value() alone
  // answers whether text is being composed.
  std::optional<std::string> marked;
  // Pans and rotations go to their own registered nodes, which may differ from `node`. Empty until
  // canvas_enable_gesture names one.
  std::optional<NodeId> pan_node;
  std::optional<NodeId> rotate_node;
  // Total angle of the rotation in progress, in radians; empty between gestures, which is how the
  // first step is told from later ones.
  std::optional<double> rotate_angle;
  // Not owned: the widget takes the controller over when it is added. Non-null means it is already
  // attached, so enabling the gesture again does not add a second one. The same holds for
  // `rotate`.
  GtkEventController* scroll = nullptr;
  GtkGesture* rotate = nullptr;
  // The key press being fed to the input method, set only for the duration of that call, so that a
  // commit made inside it can carry the press's modifiers.
  std::optional<input::KeyPress> interpreting;

  CanvasState() = default;
  // The destructor drops a reference on `im`, so a copy would release it twice.
  CanvasState(const CanvasState&) = delete;
  CanvasState& operator=(const CanvasState&) = delete;
  ~CanvasState() {
    if (im != nullptr) {
      // The context may be referenced elsewhere and outlive this state, so it must let go of the
      // widget before our reference is dropped.
      gtk_im_context_set_client_widget(im, nullptr);
      g_object_unref(im);
    }
  }
};

GQuark canvas_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-canvas-state");
  return quark;
}

// Also serves as the type test: a widget not made by make_canvas has no data under the quark and
// gives null, which lets the functions below ignore null and foreign widgets.
CanvasState* canvas_state_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return static_cast<CanvasState*>(g_object_get_qdata(G_OBJECT(widget), canvas_quark()));
}

// C++ exceptions must not unwind into GTK's C code, so the body runs inside contain, as in the
// other callbacks here.
void draw(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    CanvasState* s = canvas_state_of(GTK_WIDGET(area));
    if (s == nullptr || !s->has_ops) return;
    // A copy: drawing may run framework code that replays the canvas again.
    const std::vector<vesk_spec::DrawOp> ops = s->ops;
    // The palette is read at paint time, so a plain redraw of the same list uses whatever palette
    // is current then.
    vesk_platform_drawing::replay(cr, ops, bitmap_store(), vesk_spec::ink::Palette::current());
  });
}

// The event's position in the widget's coordinates.
Point event_point(GtkWidget* widget, GdkEvent* event) {
  double x = 0, y = 0;
  if (event == nullptr || !gdk_event_get_position(event, &x, &y)) return {};
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr) return {};
  double sx = 0, sy = 0;
  // Event positions are relative to the surface, whose origin can lie outside the native widget,
  // for instance by the width of a window shadow. With an offset of 26, a surface x of 126 is x
  // 100 in the native widget, which is then translated to the canvas. Without a position or a
  // native widget the result is a default Point.
  gtk_native_get_surface_transform(native, &sx, &sy);
  return input::translate(GTK_WIDGET(native), widget, {x - sx, y - sy}).value_or(Point{});
}

void refresh_focusable(GtkWidget* canvas) {
  const bool keys = canvas_takes_keys(canvas);
  gtk_widget_set_focusable(canvas, keys);
  // A widget that cannot be a target lets the pointer through to what lies beneath it, so a purely
  // decorative canvas does not block clicks. Key-handling canvases stay targets because a press
  // must reach them to give them focus.
  gtk_widget_set_can_target(canvas, keys || input::takes_pointer(canvas));
}

// ---- Keys and text ----

gboolean on_canvas_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                               GdkModifierType modifiers, gpointer) {
  return vesk_process::ffi_guard::contain(false, [&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    CanvasState* s = canvas_state_of(canvas);
    // Returning false leaves the press to GTK's further handling.
    if (s == nullptr || !vesk_spec::keys::handled(s->node)) return false;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    const input::KeyPress press{keyval, keycode, modifiers, false};
    if (!vesk_spec::keys::text(s->node) || s->im == nullptr) {
      return input::short_route_key_down(canvas, s->node, press);
    }
    // The route is told whether a composition is running and is handed the input method step as a
    // callback. That step can re-enter this code: a commit or preedit change may arrive before the
    // filter call returns.
    return input::full_route_key_down(canvas, s->node, press, s->marked.has_value(), [&] {
      s->interpreting = press;
      if (event != nullptr) gtk_im_context_filter_keypress(s->im, event);
      // Cleared at once, so a commit arriving later, outside a key press, does not inherit these
      // modifiers.
      s->interpreting.reset();
    });
  });
}

void on_key_released(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    CanvasState* s = canvas_state_of(canvas);
    if (s == nullptr || s->im == nullptr) return;
    if (GdkEvent* event =
            gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller))) {
      // Input methods may track releases as well as presses, so the context sees both. The result
      // is ignored and no key event is emitted from here.
      gtk_im_context_filter_keypress(s->im, event);
    }
  });
}

void on_preedit_changed(GtkIMContext* im, gpointer canvas) {
  vesk_process::ffi_guard::contain([&] {
    gchar* text = nullptr;
    // The returned string belongs to the caller, hence the g_free below. An empty preedit reaches
    // canvas_set_marked as "" and ends the composition.
    gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
    canvas_set_marked(static_cast<GtkWidget*>(canvas), text != nullptr ? text : "");
    g_free(text);
  });
}

void on_commit(GtkIMContext*, const gchar* text, gpointer canvas) {
  vesk_process::ffi_guard::contain(
      [&] { canvas_insert_text(static_cast<GtkWidget*>(canvas), text != nullptr ? text : ""); });
}

void on_focus_enter(GtkEventControllerFocus* controller, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    canvas_focus_changed(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)), true);
  });
}

void on_canvas_focus_leave(GtkEventControllerFocus* controller, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    canvas_focus_changed(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)), false);
  });
}

void on_pressed(GtkGestureClick* gesture, int, double, double, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    // A drawing area does not take focus on a click by itself; without this, keys would keep going
    // to the previously focused widget.
    if (canvas_takes_keys(canvas)) gtk_widget_grab_focus(canvas);
  });
}

// ---- Scrolling and rotation ----

gboolean on_scroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer) {
  return vesk_process::ffi_guard::contain(false, [&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    CanvasState* s = canvas_state_of(canvas);
    if (s == nullptr || !s->pan_node) return false;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    const Point at = event_point(canvas, event);
    // Wheels and touchpads without phases report changes; a stop event ends the pan.
    const bool stop = event != nullptr && gdk_scroll_event_is_stop(event);
    emit(*s->pan_node, ev::Pan{{dx, dy}, at, stop ? GesturePhase::Ended : GesturePhase::Changed});
    // Consumes the scroll, so an enclosing scroller does not move as well. Without a pan node the
    // handler returns false and the scroll travels on.
    return true;
  });
}

void on_scroll_begin(GtkEventControllerScroll* controller, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    CanvasState* s = canvas_state_of(canvas);
    if (s == nullptr || !s->pan_node) return;
    const Point at = event_point(
        canvas, gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller)));
    emit(*s->pan_node, ev::Pan{{0, 0}, at, GesturePhase::Began});
  });
}

void on_scroll_end(GtkEventControllerScroll* controller, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    CanvasState* s = canvas_state_of(canvas);
    if (s == nullptr || !s->pan_node) return;
    const Point at = event_point(
        canvas, gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller)));
    emit(*s->pan_node, ev::Pan{{0, 0}, at, GesturePhase::Ended});
  });
}

// GTK reports the angle turned since the gesture began (clockwise positive, as the screen's y
// grows downwards); the canvas hands on the steps.
void on_angle_changed(GtkGestureRotate* gesture, double, double angle_delta, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    CanvasState* s = canvas_state_of(canvas);
    if (s == nullptr || !s->rotate_node) return;
    double cx = 0, cy = 0;
    gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &cx, &cy);
    // Turns GTK's running total into steps, which canvas_rotate adds up again. Totals of 0.1, 0.25
    // and 0.2 are passed on as 0.1 (Began), 0.15 and -0.05 (Changed).
    if (!s->rotate_angle) {
      canvas_rotate(canvas, angle_delta, GesturePhase::Began, {cx, cy});
    } else {
      canvas_rotate(canvas, angle_delta - *s->rotate_angle, GesturePhase::Changed, {cx, cy});
    }
  });
}

void on_rotate_end(GtkGesture* gesture, GdkEventSequence*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* canvas = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    CanvasState* s = canvas_state_of(canvas);
    // A gesture that ended before any angle change never sent Began, so it sends no Ended either.
    if (s == nullptr || !s->rotate_node || !s->rotate_angle) return;
    double cx = 0, cy = 0;
    gtk_gesture_get_bounding_box_center(gesture, &cx, &cy);
    // The last step already brought the total up to date, so the end adds nothing.
    canvas_rotate(canvas, 0, GesturePhase::Ended, {cx, cy});
  });
}

}  // namespace

GtkWidget* make_canvas(NodeId node) {
  install_canvas_fonts();
  GtkWidget* area = gtk_drawing_area_new();
  auto* s = new CanvasState;
  s->node = node;
  // From here the widget owns the state. It must be attached before refresh_focusable below, which
  // finds the node through it.
  g_object_set_qdata_full(G_OBJECT(area), canvas_quark(), s,
                          [](gpointer data) { delete static_cast<CanvasState*>(data); });
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, nullptr, nullptr);

  // Decided once, at creation: the node's key handling has to be registered before its canvas is
  // made for these controllers to exist.
  if (vesk_spec::keys::handled(node)) {
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_canvas_key_pressed), nullptr);
    g_signal_connect(keys, "key-released", G_CALLBACK(on_key_released), nullptr);
    gtk_widget_add_controller(area, keys);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", G_CALLBACK(on_focus_enter), nullptr);
    g_signal_connect(focus, "leave", G_CALLBACK(on_canvas_focus_leave), nullptr);
    gtk_widget_add_controller(area, focus);
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), nullptr);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(click));
    // Only reached for nodes that handle keys. The area is passed as signal data because the
    // context's signals do not carry the widget.
    if (vesk_spec::keys::text(node)) {
      s->im = gtk_im_multicontext_new();
      gtk_im_context_set_client_widget(s->im, area);
      g_signal_connect(s->im, "preedit-changed", G_CALLBACK(on_preedit_changed), area);
      g_signal_connect(s->im, "commit", G_CALLBACK(on_commit), area);
    }
  }
  refresh_focusable(area);
  return area;
}

bool is_canvas(GtkWidget* widget) {
  return canvas_state_of(widget) != nullptr;
}

bool canvas_takes_keys(GtkWidget* canvas) {
  const CanvasState* s = canvas_state_of(canvas);
  return s != nullptr && vesk_spec::keys::handled(s->node);
}

void canvas_replay(GtkWidget* canvas, std::span<const vesk_spec::DrawOp> ops) {
  CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr) return;
  // The span need only live for this call. Drawing happens later, when GTK next paints, and uses
  // this copy; a second replay before then simply replaces the first.
  s->ops.assign(ops.begin(), ops.end());
  s->has_ops = true;
  gtk_widget_queue_draw(canvas);
}

void canvas_enable_gesture(GtkWidget* canvas, NodeId node, vesk_spec::GestureKind kind) {
  CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr) return;
  if (kind == vesk_spec::GestureKind::Pan) {
    // Registering again redirects later events to the new node and keeps the existing controller.
    s->pan_node = node;
    if (s->scroll == nullptr) {
      s->scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
      g_signal_connect(s->scroll, "scroll", G_CALLBACK(on_scroll), nullptr);
      g_signal_connect(s->scroll, "scroll-begin", G_CALLBACK(on_scroll_begin), nullptr);
      g_signal_connect(s->scroll, "scroll-end", G_CALLBACK(on_scroll_end), nullptr);
      gtk_widget_add_controller(canvas, s->scroll);
    }
  } else if (kind == vesk_spec::GestureKind::Rotate) {
    s->rotate_node = node;
    if (s->rotate == nullptr) {
      s->rotate = gtk_gesture_rotate_new();
      g_signal_connect(s->rotate, "angle-changed", G_CALLBACK(on_angle_changed), nullptr);
      g_signal_connect(s->rotate, "end", G_CALLBACK(on_rotate_end), nullptr);
      gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(s->rotate));
    }
  }
  // A new gesture can change whether the canvas takes the pointer, so targeting is worked out
  // again.
  refresh_focusable(canvas);
}

void canvas_set_marked(GtkWidget* canvas, std::string_view text) {
  CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr) return;
  if (text.empty()) {
    s->marked.reset();
  } else {
    s->marked = std::string(text);
  }
}

bool canvas_has_marked(GtkWidget* canvas) {
  const CanvasState* s = canvas_state_of(canvas);
  return s != nullptr && s->marked.has_value();
}

std::size_t canvas_marked_length(GtkWidget* canvas) {
  const CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr || !s->marked) return 0;
  std::size_t units = 0;
  for (const char* p = s->marked->c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    // Characters above U+FFFF need a surrogate pair in UTF-16. "é" is two bytes in UTF-8 but
    // counts 1, while U+1F600 is four bytes and counts 2. The walk relies on valid UTF-8.
    units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  }
  return units;
}

void canvas_insert_text(GtkWidget* canvas, std::string_view text) {
  CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr) return;
  // Ended before the event goes out, so a handler asking about the composition finds none. Empty
  // text stops after this step and sends nothing.
  s->marked.reset();
  if (text.empty()) return;
  vesk_spec::Modifiers modifiers;
  if (s->interpreting) modifiers = input::modifier_bits(s->interpreting->state);
  emit(s->node, ev::Key{vesk_spec::KeyEvent::typed_text(std::string(text), modifiers)});
}

void canvas_focus_changed(GtkWidget* canvas, bool focused) {
  CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr) return;
  if (s->im != nullptr) {
    if (focused) {
      gtk_im_context_focus_in(s->im);
    } else {
      gtk_im_context_focus_out(s->im);
    }
  }
  if (!focused) {
    // The input method holds its own copy of the composition; clearing only `marked` would let the
    // old preedit resurface at the next focus.
    if (s->marked && s->im != nullptr) gtk_im_context_reset(s->im);
    s->marked.reset();
    input::forget_keys(s->node);
  }
  // Sent last, so on a focus loss the handler runs with the composition and key claims already
  // gone.
  if (vesk_spec::keys::handled(s->node)) emit(s->node, ev::FocusChanged{focused});
}

void canvas_rotate(GtkWidget* canvas, double delta, GesturePhase phase, Point at) {
  CanvasState* s = canvas_state_of(canvas);
  if (s == nullptr || !s->rotate_node) return;
  double angle = delta;
  switch (phase) {
    case GesturePhase::Began:
      s->rotate_angle = delta;
      break;
    case GesturePhase::Ended:
      angle = s->rotate_angle.value_or(0) + delta;
      s->rotate_angle.reset();
      break;
    case GesturePhase::Changed:
      // A change without a preceding Began reports its bare delta and starts no total.
      if (s->rotate_angle) {
        *s->rotate_angle += delta;
        angle = *s->rotate_angle;
      }
      break;
  }
  emit(*s->rotate_node, ev::Rotate{angle, at, phase});
}

// ---- Toolkit operations ----

void GtkToolkit::replay(const vesk_spec::View& view, std::span<const vesk_spec::DrawOp> ops, double,
                        double) {
  // A view without a widget is skipped, and canvas_replay ignores widgets that are not canvases.
  // The two sizes are not needed, since the list is painted in the area's own coordinates.
  if (GtkWidget* widget = widget_from(view)) canvas_replay(widget, ops);
}

}  // namespace vesk_toolkit_gtk
