// Swipe actions of list rows. The row's content follows the fingers sideways: a touch dragged
// across it (from the drag's begin through its updates to its end), or a touchpad's two-finger
// scrolling over it, added up until it pauses for the pause that ends a swipe (X11 tells no end of
// a touchpad's scrolling). Let go past the reveal distance, the row settles open: its content
// moves aside and the actions show in a popover without an arrow over the space it left at the
// row's edge, as high as the row: one button per action, the first nearest the edge, in the
// action's tint (else red for a destructive action), with its symbol above its title. Let go short
// of it, the row slides back. The popover hides itself at a click elsewhere; a touchpad scroll
// reaches the list only while none is shown.
#include "list_swipe_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "item_images_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk::list {

using vesk_spec::SwipeEdge;

double SwipeScroll::add(std::uint64_t row, double dx, std::uint32_t time) {
  // Event times count up and wrap around: the difference is the time between them.
  const bool goes_on = row_ == row && static_cast<std::uint32_t>(time - last_) <= kPauseMs;
  if (!goes_on) {
    row_ = row;
    total_ = 0;
  }
  last_ = time;
  if (std::isfinite(dx)) total_ += dx;
  return total_;
}

void SwipeScroll::reset() {
  row_.reset();
  total_ = 0;
}

DragIntent drag_intent(double dx, double dy) {
  constexpr double kDecided = 8;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return DragIntent::Other;
  if (std::abs(dx) < kDecided && std::abs(dy) < kDecided) return DragIntent::Undecided;
  return std::abs(dx) > 2 * std::abs(dy) ? DragIntent::Sideways : DragIntent::Other;
}

SwipeEdge edge_toward(double offset, bool right_to_left) {
  return (offset < 0) != right_to_left ? SwipeEdge::Trailing : SwipeEdge::Leading;
}

std::optional<SwipeEdge> settled_edge(double offset, bool right_to_left) {
  if (!std::isfinite(offset) || std::abs(offset) < kReveal) return std::nullopt;
  return edge_toward(offset, right_to_left);
}

namespace {

struct Swiper {
  SwipeRows rows;
  SwipeScroll scroll;
  GtkWidget* view = nullptr;
  GtkWidget* shown = nullptr;  // the popover, parented on `shown_cell`
  GtkWidget* shown_cell = nullptr;
  SwipeEdge shown_edge = SwipeEdge::Leading;
  GtkWidget* touch_cell = nullptr;  // where the touch being dragged went down
  // The cell following a swipe (a reference), the row it showed then, and how far its content
  // moved (points, negative to the left).
  GtkWidget* moving = nullptr;
  std::int64_t moving_row = -1;
  double offset = 0;
  // Whether that row has actions at its leading and its trailing edge, once asked.
  std::optional<bool> leading_actions;
  std::optional<bool> trailing_actions;
  // Ends a touchpad's swipe once its scrolling paused.
  guint pause = 0;
  // A cell sliding back in place (a reference) and its slide on the frame clock.
  GtkWidget* sliding = nullptr;
  guint slide = 0;
  double slide_from = 0;
  gint64 slide_start = 0;

  ~Swiper();
};

GQuark swiper_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-list-swipes");
  return quark;
}

Swiper* swiper_of(GtkWidget* view) {
  return view == nullptr ? nullptr
                         : static_cast<Swiper*>(g_object_get_qdata(G_OBJECT(view), swiper_quark()));
}

std::string swipe_css_colour(const vesk_geometry::Color& c) {
  const auto byte = [](double v) {
    return static_cast<int>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
  };
  const double alpha = std::clamp(std::isfinite(c.a) ? c.a : 1.0, 0.0, 1.0);
  return fmt::format("rgba({},{},{},{:.4f})", byte(c.r), byte(c.g), byte(c.b), alpha);
}

void install_swipe_css() {
  static bool installed = false;
  if (installed || gdk_display_get_default() == nullptr) return;
  installed = true;
  add_display_css(
      "popover.vesk-swipe-actions { padding: 0; margin: 0; }\n"
      "popover.vesk-swipe-actions > contents { padding: 0; border-radius: 0; border: none; "
      "box-shadow: none; background: none; }\n"
      "popover.vesk-swipe-actions button { border-radius: 0; min-width: 64px; "
      "padding: 0 10px; margin: 0; }\n"
      // Opaque: the popover is a window of its own, which shows black (or what lies behind it,
      // where a compositor runs) through a translucent shade.
      "popover.vesk-swipe-actions button.vesk-swipe-plain { background: mix(@theme_bg_color, "
      "@theme_fg_color, 0.12); background-image: none; color: @theme_fg_color; }\n");
}

// The button of one action.
GtkWidget* swipe_action_button(const vesk_spec::ListSwipeAction& action) {
  GtkWidget* button = gtk_button_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
  if (action.symbol) {
    if (GtkWidget* image = symbolic_icon_image(vesk_spec::Icon(*action.symbol), 16)) {
      gtk_box_append(GTK_BOX(content), image);
    }
  }
  gtk_box_append(GTK_BOX(content), gtk_label_new(action.title.c_str()));
  gtk_button_set_child(GTK_BUTTON(button), content);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 action.title.c_str(), -1);
  if (action.tint) {
    const vesk_geometry::Color fill = ink_colour(*action.tint);
    const std::string css = fmt::format(
        "button {{ background: {}; background-image: none; color: {}; }}", swipe_css_colour(fill),
        swipe_css_colour(vesk_spec::props::ButtonStyleSpec::on_tint(fill)));
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(button),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(provider);
  } else if (action.style == 1) {
    gtk_widget_add_css_class(button, "destructive-action");
  } else {
    gtk_widget_add_css_class(button, "vesk-swipe-plain");
  }
  return button;
}

// What a click on an action does: performs it for the row its cell shows now, then hides the
// actions.
struct Chosen {
  GtkWidget* view;
  GtkWidget* cell;
  std::int64_t row;  // the row the actions were shown for
  SwipeEdge edge;
  std::uint64_t index;
};

void on_action_chosen(GtkButton*, gpointer data) {
  const auto* chosen = static_cast<const Chosen*>(data);
  vesk_process::ffi_guard::contain([&] {
    Swiper* s = swiper_of(chosen->view);
    if (s == nullptr) return;
    const std::int64_t row = s->rows.row_of ? s->rows.row_of(chosen->cell) : -1;
    const std::optional<vesk_spec::ListSwipe> swipe =
        s->rows.swipe ? s->rows.swipe() : std::nullopt;
    // Hidden first: performing may change the rows.
    hide_swipe_actions(chosen->view);
    // A cell that shows another row by now performs nothing (its rows moved under the actions).
    if (row >= 0 && row == chosen->row && swipe && swipe->perform) {
      swipe->perform(static_cast<std::uint64_t>(row), chosen->edge, chosen->index);
    }
  });
}

bool is_right_to_left(GtkWidget* view) {
  return gtk_widget_get_direction(view) == GTK_TEXT_DIR_RTL;
}

// How long a row takes to slide back in place, in microseconds.
constexpr gint64 kSlideUs = 180'000;

void stop_slide(Swiper& s) {
  if (s.slide != 0 && s.sliding != nullptr) gtk_widget_remove_tick_callback(s.sliding, s.slide);
  s.slide = 0;
  if (s.sliding != nullptr) g_object_unref(std::exchange(s.sliding, nullptr));
}

// The cell's content slides back in place: at once when animations are off, else eased out on its
// frame clock.
void slide_back(Swiper& s, GtkWidget* cell, double from) {
  stop_slide(s);
  gboolean animate = FALSE;
  g_object_get(gtk_widget_get_settings(cell), "gtk-enable-animations", &animate, nullptr);
  if (!animate || from == 0 || !gtk_widget_get_mapped(cell)) {
    box_set_content_shift(cell, 0);
    return;
  }
  s.sliding = GTK_WIDGET(g_object_ref(cell));
  s.slide_from = from;
  s.slide_start = 0;
  s.slide = gtk_widget_add_tick_callback(
      cell,
      [](GtkWidget* widget, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* s = static_cast<Swiper*>(data);
        return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
          const gint64 now = gdk_frame_clock_get_frame_time(clock);
          if (s->slide_start == 0) s->slide_start = now;
          const double t =
              std::clamp(static_cast<double>(now - s->slide_start) / kSlideUs, 0.0, 1.0);
          const double left = 1 - t;
          box_set_content_shift(widget, s->slide_from * left * left * left);
          if (t < 1) return G_SOURCE_CONTINUE;
          s->slide = 0;
          g_object_unref(std::exchange(s->sliding, nullptr));
          return G_SOURCE_REMOVE;
        });
      },
      &s, nullptr);
}

void stop_pause(Swiper& s) {
  if (s.pause != 0) g_source_remove(s.pause);
  s.pause = 0;
}

// The cell following a swipe lets go of it (another cell takes the swipe over).
GtkWidget* release_cell(Swiper& s) {
  s.offset = 0;
  s.moving_row = -1;
  s.leading_actions.reset();
  s.trailing_actions.reset();
  return std::exchange(s.moving, nullptr);
}

// The swipe ends: nothing follows it any more, and the next scrolling begins a new one.
GtkWidget* let_go(Swiper& s) {
  stop_pause(s);
  s.scroll.reset();
  return release_cell(s);
}

// Whether the row has actions at the edge.
bool has_actions(const Swiper& s, std::int64_t row, SwipeEdge edge) {
  const std::optional<vesk_spec::ListSwipe> swipe = s.rows.swipe ? s.rows.swipe() : std::nullopt;
  if (row < 0 || !swipe || !swipe->actions) return false;
  return vesk_process::ffi_guard::contain(
      false, [&] { return !swipe->actions(static_cast<std::uint64_t>(row), edge).empty(); });
}

// The cell follows the swipe to `offset` points sideways (negative: to the left): as far as the
// row is wide, and only toward an edge with actions.
void follow(Swiper& s, GtkWidget* cell, double offset) {
  stop_pause(s);
  if (s.moving != cell) {
    // The scrolling added up so far, this event's included, is the new cell's swipe (it began
    // one of its own over another row): only the cell that followed it before lets go.
    if (GtkWidget* was = release_cell(s)) {
      slide_back(s, was, 0);
      g_object_unref(was);
    }
    stop_slide(s);
    s.moving = GTK_WIDGET(g_object_ref(cell));
    s.moving_row = s.rows.row_of ? s.rows.row_of(cell) : -1;
  } else if (s.sliding == cell) {
    stop_slide(s);
  }
  const double width = std::max(gtk_widget_get_width(cell), 1);
  offset = std::clamp(std::isfinite(offset) ? offset : 0.0, -width, width);
  if (offset != 0) {
    const SwipeEdge edge = edge_toward(offset, is_right_to_left(s.view));
    std::optional<bool>& known =
        edge == SwipeEdge::Leading ? s.leading_actions : s.trailing_actions;
    if (!known) known = has_actions(s, s.moving_row, edge);
    if (!*known) offset = 0;
  }
  s.offset = offset;
  box_set_content_shift(cell, offset);
}

// The swipe is let go: the row settles open on the actions of the edge it moved toward when it
// went far enough (and `may_open`), else it slides back.
void settle(Swiper& s, bool may_open) {
  const double offset = s.offset;
  const std::int64_t row = s.moving_row;
  GtkWidget* cell = let_go(s);
  if (cell == nullptr) return;
  const std::optional<SwipeEdge> edge = settled_edge(offset, is_right_to_left(s.view));
  const bool same_row = s.rows.row_of && s.rows.row_of(cell) == row;
  if (!(may_open && edge && same_row && show_swipe_actions(s.view, cell, *edge))) {
    slide_back(s, cell, offset);
  }
  g_object_unref(cell);
}

Swiper::~Swiper() {
  stop_pause(*this);
  stop_slide(*this);
  if (moving != nullptr) g_object_unref(moving);
}

// The point of the event in the view, when it has one.
std::optional<double> swipe_event_y(GtkWidget* view, GdkEvent* event) {
  GtkNative* native = gtk_widget_get_native(view);
  if (event == nullptr || native == nullptr) return std::nullopt;
  double x = 0, y = 0;
  if (!gdk_event_get_position(event, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
    // Wheel steps of X11 come without a position: ask where the pointer of the device's seat
    // is (only a seat's pointer can be asked, not the device itself).
    GdkDevice* device = gdk_event_get_device(event);
    GdkSurface* surface = gdk_event_get_surface(event);
    GdkSeat* seat = device != nullptr ? gdk_device_get_seat(device) : nullptr;
    if (seat == nullptr && surface != nullptr) {
      seat = gdk_display_get_default_seat(gdk_surface_get_display(surface));
    }
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr || surface == nullptr ||
        !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) {
      return std::nullopt;
    }
  }
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  const graphene_point_t in_native =
      GRAPHENE_POINT_INIT(static_cast<float>(x - sx), static_cast<float>(y - sy));
  graphene_point_t in_view;
  if (!gtk_widget_compute_point(GTK_WIDGET(native), view, &in_native, &in_view)) {
    return std::nullopt;
  }
  return in_view.y;
}

// A horizontal scroll of a touchpad over a row adds to a swipe; it is the swipe's, not the list's.
gboolean on_swipe_scroll(GtkEventControllerScroll* controller, double dx, double dy,
                         gpointer data) {
  auto* s = static_cast<Swiper*>(data);
  return vesk_process::ffi_guard::contain(false, [&] {
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    GdkDevice* device = event != nullptr ? gdk_event_get_device(event) : nullptr;
    if (device == nullptr || gdk_device_get_source(device) != GDK_SOURCE_TOUCHPAD) return false;
    if (std::abs(dx) <= std::abs(dy)) return false;
    if (!s->rows.swipe || !s->rows.swipe()) return false;
    const std::optional<double> y = swipe_event_y(s->view, event);
    GtkWidget* cell = y && s->rows.cell_at ? s->rows.cell_at(*y) : nullptr;
    const std::int64_t row = cell != nullptr ? s->rows.row_of(cell) : -1;
    if (row < 0) return false;
    const double points = gdk_scroll_event_get_unit(event) == GDK_SCROLL_UNIT_WHEEL
                              ? dx * SwipeScroll::kPointsPerStep
                              : dx;
    if (s->shown != nullptr && s->shown_cell == cell) {
      // Swiping back hides them.
      if (edge_toward(-points, is_right_to_left(s->view)) != s->shown_edge) {
        hide_swipe_actions(s->view);
      }
      return true;
    }
    const double total =
        s->scroll.add(static_cast<std::uint64_t>(row), points, gdk_event_get_time(event));
    // The content moves as the fingers do: to the left for scrolling to the right.
    follow(*s, cell, -total);
    if (gdk_scroll_event_is_stop(event)) {
      settle(*s, true);
    } else {
      s->pause = g_timeout_add(
          SwipeScroll::kPauseMs,
          [](gpointer data) -> gboolean {
            auto* s = static_cast<Swiper*>(data);
            s->pause = 0;
            vesk_process::ffi_guard::contain([&] { settle(*s, true); });
            return G_SOURCE_REMOVE;
          },
          s);
    }
    return true;
  });
}

void on_swipe_touch_begin(GtkGestureDrag*, double, double y, gpointer data) {
  auto* s = static_cast<Swiper*>(data);
  vesk_process::ffi_guard::contain(
      [&] { s->touch_cell = s->rows.cell_at ? s->rows.cell_at(y) : nullptr; });
}

void on_swipe_touch_update(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
  auto* s = static_cast<Swiper*>(data);
  vesk_process::ffi_guard::contain([&] {
    if (s->touch_cell == nullptr) return;
    if (s->moving != s->touch_cell) {
      // Not decided yet: a sideways drag over a row with actions that way becomes its swipe.
      if (!s->rows.swipe || !s->rows.swipe()) return;
      switch (drag_intent(dx, dy)) {
        case DragIntent::Undecided:
          return;
        case DragIntent::Other:
          s->touch_cell = nullptr;
          return;
        case DragIntent::Sideways:
          break;
      }
      const std::int64_t row = s->rows.row_of(s->touch_cell);
      if (!has_actions(*s, row, edge_toward(dx, is_right_to_left(s->view)))) {
        s->touch_cell = nullptr;
        return;
      }
      if (s->shown_cell == s->touch_cell) hide_swipe_actions(s->view);
      gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    }
    follow(*s, s->touch_cell, dx);
  });
}

void on_swipe_touch_end(GtkGestureDrag*, double dx, double, gpointer data) {
  auto* s = static_cast<Swiper*>(data);
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* cell = std::exchange(s->touch_cell, nullptr);
    if (cell == nullptr || s->moving != cell) return;
    follow(*s, cell, dx);
    settle(*s, true);
  });
}

void on_swipe_touch_cancel(GtkGesture*, GdkEventSequence*, gpointer data) {
  auto* s = static_cast<Swiper*>(data);
  vesk_process::ffi_guard::contain([&] {
    GtkWidget* cell = std::exchange(s->touch_cell, nullptr);
    if (cell != nullptr && s->moving == cell) settle(*s, false);
  });
}

}  // namespace

void attach_swipes(GtkWidget* view, SwipeRows rows) {
  install_swipe_css();
  auto* s = new Swiper();
  s->rows = std::move(rows);
  s->view = view;
  g_object_set_qdata_full(G_OBJECT(view), swiper_quark(), s,
                          [](gpointer data) { delete static_cast<Swiper*>(data); });
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(scroll, "scroll", G_CALLBACK(on_swipe_scroll), s);
  gtk_widget_add_controller(view, scroll);
  GtkGesture* touch = gtk_gesture_drag_new();
  gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(touch), TRUE);
  g_signal_connect(touch, "drag-begin", G_CALLBACK(on_swipe_touch_begin), s);
  g_signal_connect(touch, "drag-update", G_CALLBACK(on_swipe_touch_update), s);
  g_signal_connect(touch, "drag-end", G_CALLBACK(on_swipe_touch_end), s);
  g_signal_connect(touch, "cancel", G_CALLBACK(on_swipe_touch_cancel), s);
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(touch));
}

bool show_swipe_actions(GtkWidget* view, GtkWidget* cell, SwipeEdge edge) {
  Swiper* s = swiper_of(view);
  if (s == nullptr || cell == nullptr) return false;
  hide_swipe_actions(view);
  if (s->sliding == cell) stop_slide(*s);
  const std::int64_t row = s->rows.row_of(cell);
  const std::optional<vesk_spec::ListSwipe> swipe = s->rows.swipe ? s->rows.swipe() : std::nullopt;
  if (row < 0 || !swipe || !swipe->actions) return false;
  const std::vector<vesk_spec::ListSwipeAction> actions = vesk_process::ffi_guard::contain(
      std::vector<vesk_spec::ListSwipeAction>(),
      [&] { return swipe->actions(static_cast<std::uint64_t>(row), edge); });
  if (actions.empty()) return false;

  GtkWidget* popover = gtk_popover_new();
  gtk_widget_add_css_class(popover, "vesk-swipe-actions");
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);
  const int width = std::max(gtk_widget_get_width(cell), 1);
  const int height = std::max(gtk_widget_get_height(cell), 1);
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(strip, -1, height);
  // The first action lies nearest the edge; the box turns the order over right to left.
  for (std::size_t k = 0; k < actions.size(); ++k) {
    const std::size_t i = edge == SwipeEdge::Leading ? k : actions.size() - 1 - k;
    GtkWidget* button = swipe_action_button(actions[i]);
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_action_chosen),
        new Chosen{view, cell, row, edge, static_cast<std::uint64_t>(i)},
        [](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_box_append(GTK_BOX(strip), button);
  }
  gtk_popover_set_child(GTK_POPOVER(popover), strip);
  gtk_widget_set_parent(popover, cell);
  int strip_width = 0;
  gtk_widget_measure(strip, GTK_ORIENTATION_HORIZONTAL, height, nullptr, &strip_width, nullptr,
                     nullptr);
  // Over the edge: a popover to the left of the row's right end, or to the right of its left end.
  const bool on_right = (edge == SwipeEdge::Trailing) != is_right_to_left(view);
  const GdkRectangle end{on_right ? width - 1 : 0, 0, 1, height};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &end);
  gtk_popover_set_position(GTK_POPOVER(popover), on_right ? GTK_POS_LEFT : GTK_POS_RIGHT);
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* closed, gpointer data) {
                     auto* view = static_cast<GtkWidget*>(data);
                     // The row comes back in place.
                     if (GtkWidget* cell = gtk_widget_get_parent(GTK_WIDGET(closed))) {
                       box_set_content_shift(cell, 0);
                     }
                     if (Swiper* s = swiper_of(view);
                         s != nullptr && s->shown == GTK_WIDGET(closed)) {
                       s->shown = nullptr;
                       s->shown_cell = nullptr;
                     }
                     // Taken down on a later turn: GTK is still inside the popover's code.
                     g_object_ref(closed);
                     post_job([closed] {
                       if (gtk_widget_get_parent(GTK_WIDGET(closed)) != nullptr) {
                         gtk_widget_unparent(GTK_WIDGET(closed));
                       }
                       g_object_unref(closed);
                     });
                   }),
                   view);
  s->shown = popover;
  s->shown_cell = cell;
  s->shown_edge = edge;
  // The row moves aside for its actions.
  box_set_content_shift(cell, on_right ? -strip_width : strip_width);
  gtk_popover_popup(GTK_POPOVER(popover));
  return true;
}

void hide_swipe_actions(GtkWidget* view) {
  Swiper* s = swiper_of(view);
  if (s == nullptr || s->shown == nullptr) return;
  GtkWidget* popover = std::exchange(s->shown, nullptr);
  s->shown_cell = nullptr;
  gtk_popover_popdown(GTK_POPOVER(popover));
}

void hide_swipe_actions_on(GtkWidget* view, GtkWidget* cell) {
  Swiper* s = swiper_of(view);
  if (s == nullptr) return;
  if (s->shown != nullptr && s->shown_cell == cell) hide_swipe_actions(view);
  if (s->touch_cell == cell) s->touch_cell = nullptr;
  if (s->moving == cell) g_object_unref(let_go(*s));
  if (s->sliding == cell) stop_slide(*s);
  box_set_content_shift(cell, 0);
}

GtkWidget* shown_swipe_actions(GtkWidget* view) {
  const Swiper* s = swiper_of(view);
  return s == nullptr ? nullptr : s->shown;
}

GtkWidget* swiped_cell(GtkWidget* view) {
  const Swiper* s = swiper_of(view);
  return s == nullptr ? nullptr : s->moving;
}

double swiped_offset(GtkWidget* view) {
  const Swiper* s = swiper_of(view);
  return s == nullptr ? 0 : s->offset;
}

}  // namespace vesk_toolkit_gtk::list
