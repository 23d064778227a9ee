// Scroll views: a GtkScrolledWindow holding a viewport, a GtkFixed that scales the document by
// the magnification (GTK has no magnification of its own) and the document container. Offsets,
// phases and zooms are reported to the node; snapping and programmatic scrolls run on the frame
// clock. Also the arithmetic the native list uses to place rows.
#include "scroll_internal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "backend.hpp"
#include "vesk_core/motion.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::scroll {

namespace props = vesk_spec::props;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_spec::NodeId;
using vesk_spec::ScrollPhase;

namespace {

constexpr ScrollPhase kIdle{0};
constexpr ScrollPhase kTracking{1};
constexpr ScrollPhase kDecelerating{2};

// A programmatic scroll or zoom lasts as long as the platform's default animation.
constexpr double kAnimationMicros = 250'000;
// Wheel events without a phase announce no end, so this much silence after the latest one counts
// as the end of the scroll.
constexpr guint kQuietMillis = 150;

}  // namespace

// ---- Arithmetic ----

double reveal_origin(double current, double viewport, double start, double length) {
  // Clamping between the two alignments moves as little as possible. With a viewport of 100 at 0,
  // a range from 150 to 180 gives bounds 80 and 150, so the origin becomes 80. A range longer than
  // the viewport swaps the bounds, hence min and max: from 50 to 250 they are 50 and 150, and an
  // origin of 100 stays.
  const double end = start + length;
  const double a = start;
  const double b = end - viewport;
  return std::clamp(current, std::min(a, b), std::max(a, b));
}

double row_origin(std::uint8_t align, double current, double viewport, double start, double end) {
  // The result is not limited to the document; scroll_clip_to constrains it later. Values other
  // than the three named alignments put the row's end at the viewport's end.
  switch (align) {
    case static_cast<std::uint8_t>(RowAlign::Nearest):
      return reveal_origin(current, viewport, start, end - start);
    case static_cast<std::uint8_t>(RowAlign::Top):
      return start;
    case static_cast<std::uint8_t>(RowAlign::Center): {
      constexpr double kHalfMax = std::numeric_limits<double>::max() / 2;
      // Adding two very large coordinates could overflow to infinity, so those are halved before
      // the sum.
      const double middle = std::abs(start) <= kHalfMax && std::abs(end) <= kHalfMax
                                ? (start + end) / 2
                                : start / 2 + end / 2;
      return middle - viewport / 2;
    }
    default:
      return end - viewport;
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> visible_span(
    std::uint64_t first, std::uint64_t count,
    const std::function<std::pair<double, double>(std::uint64_t)>& extent, double top,
    double bottom) {
  // Both ends of the result are inclusive, and rows must be in ascending position because each
  // scan stops at the first row that qualifies. Four rows of 20 from 0, seen from 20 to 60, give
  // rows 1 and 2. With at least one row the result holds at least one, even when the view lies
  // beyond them all.
  if (count == 0) return std::nullopt;
  const std::uint64_t last = first + (count - 1);
  std::uint64_t low = first;
  while (low < last) {
    const auto [y, height] = extent(low);
    // The tolerance leaves out a row whose edge merely touches the view or overlaps it by a
    // rounding error.
    if (y + height > top + 0.001) break;
    ++low;
  }
  std::uint64_t high = last;
  while (high > low) {
    const auto [y, height] = extent(high);
    if (y < bottom - 0.001) break;
    --high;
  }
  return std::pair{low, high};
}

std::optional<double> snap_offset(const std::optional<props::ScrollSnap>& snap, double drag_start,
                                  double current, double viewport, double document) {
  // Works in document units along the scroll axis, and gives none when there is nothing to snap to
  // or the page or interval is not a positive finite number.
  if (!snap) return std::nullopt;
  const double maximum = std::max(document - viewport, 0.0);
  double target = 0;
  if (std::holds_alternative<props::ScrollSnap::Paging>(*snap)) {
    const double page = viewport;
    if (!(std::isfinite(page) && page > 0)) return std::nullopt;
    const double start_page = std::round(drag_start / page);
    // One drag turns at most one page, however far it went. With pages of 300 and a drag from 300
    // to 1000, the start page is 1 and the nearest page 3, so page 2 at 600 is taken.
    const double page_index =
        std::clamp(std::round(current / page), start_page - 1, start_page + 1);
    target = page_index * page;
  } else {
    const double interval = std::get<props::ScrollSnap::Interval>(*snap).interval;
    if (!(std::isfinite(interval) && interval > 0)) return std::nullopt;
    target = std::round(current / interval) * interval;
  }
  target = std::clamp(target, 0.0, maximum);
  // The document's end is a resting place too, even off the grid. With interval 100, viewport 250
  // and document 520 the end is 270: from 240 the grid offers 200, but the end is nearer and wins.
  if (std::abs(maximum - current) < std::abs(target - current)) target = maximum;
  return target;
}

// ---- Scroll view state ----

namespace {

// Attached to the scrolled window as object data and freed with it. Content sizes, drag_start and
// clip_bounds are in document units, while adjustment values, page sizes and last_offset are
// multiplied by the magnification; mixing the two goes unnoticed until a view is zoomed.
struct ScrollState {
  std::optional<std::pair<double, double>> zoom;
  std::optional<props::ScrollSnap> snap;
  NodeId node = NodeId::invalid();
  // Empty until the first report, so that one is sent even for offset zero.
  std::optional<Point> last_offset;
  double last_magnification = 1;
  // The origin when the phase left idle; paging counts its single page from here.
  double drag_start = 0;
  // Counts wheel calls, so a quiet timer can tell whether another event followed its own.
  std::uint64_t wheel_generation = 0;
  // Counts accepted zoom requests; a running zoom animation ends once the number is no longer its
  // own.
  std::uint64_t zoom_generation = 0;
  bool horizontal = false;
  bool reports_offset = false;
  bool reports_phases = false;
  bool phased = false;  // snaps or reports phases: tracks wheel phases
  ScrollPhase phase = kIdle;

  double magnification = 1;
  double content_width = 0;
  double content_height = 0;
  GtkWidget* holder = nullptr;    // the GtkFixed inside the viewport (owned by the hierarchy)
  GtkWidget* document = nullptr;  // the container inside the holder
  bool in_gesture = false;        // between a scroll controller's begin and end
  bool landing = false;           // a zoom moves the adjustments itself
  guint kinetic_tick = 0;
  int kinetic_still_frames = 0;
  double kinetic_last_x = 0;
  double kinetic_last_y = 0;
};

GQuark state_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-scroll-state");
  return quark;
}

ScrollState* state_of(GtkWidget* widget) {
  // Null for a scrolled window that realize did not make. The clip functions below accept those as
  // well and then work at magnification 1.
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return nullptr;
  return static_cast<ScrollState*>(g_object_get_qdata(G_OBJECT(widget), state_quark()));
}

double magnification_of(GtkWidget* scrolled) {
  const ScrollState* s = state_of(scrolled);
  return s != nullptr && s->magnification > 0 ? s->magnification : 1;
}

GtkAdjustment* adjustment(GtkWidget* scrolled, bool horizontal) {
  return horizontal ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled))
                    : gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
}

// The adjustment's value for a document coordinate, constrained to what it can show.
double constrained_value(GtkAdjustment* adj, double document_value, double magnification) {
  const double lower = gtk_adjustment_get_lower(adj);
  // A page larger than the content would put the upper bound below the lower one, which std::clamp
  // does not allow.
  const double top =
      std::max(lower, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
  const double value = document_value * magnification;
  // A coordinate that is not finite leaves this axis where it is.
  if (!std::isfinite(value)) return gtk_adjustment_get_value(adj);
  return std::clamp(value, lower, top);
}

void emit_phase(ScrollState& s, ScrollPhase next) {
  // The phase is stored before the event goes out, so a handler that asks for the phase reads the
  // new one. It is tracked even when nobody gets reports, because track decides by it.
  const ScrollPhase previous = s.phase;
  s.phase = next;
  if (previous != next && s.reports_phases) {
    emit(s.node, vesk_spec::Event(vesk_spec::Event::ScrollPhaseChanged{next}));
  }
}

void report(GtkWidget* scrolled, ScrollState& s, bool magnify_ended) {
  if (s.zoom) {
    const double m = s.magnification;
    // A finished zoom is reported even if the value did not change, so the node learns of its end.
    if (magnify_ended || std::abs(m - s.last_magnification) > 0.000001) {
      s.last_magnification = m;
      emit(s.node, vesk_spec::Event(vesk_spec::Event::ZoomChanged{m}));
    }
  }
  if (s.reports_offset) {
    const Point now = offset(scrolled);
    // A zoom that moves both axes, or a value set again, can lead here twice with the same offset;
    // the repeat is dropped.
    if (s.last_offset && s.last_offset->x == now.x && s.last_offset->y == now.y) return;
    s.last_offset = now;
    emit(s.node, vesk_spec::Event(vesk_spec::Event::ScrollOffset{now}));
  }
}

// ---- Programmatic scrolls ----

struct ClipAnimation {
  double from_x = 0, from_y = 0;  // adjustment values
  double to_x = 0, to_y = 0;
  // Negative until the first frame, whose time becomes the start, so a delay before that frame
  // does not shorten the animation.
  gint64 start = -1;
  guint tick = 0;
  std::function<void()> completion;
};

GQuark clip_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-clip-animation");
  return quark;
}

ClipAnimation* clip_animation(GtkWidget* scrolled) {
  return static_cast<ClipAnimation*>(g_object_get_qdata(G_OBJECT(scrolled), clip_quark()));
}

// Takes the running animation off the widget (its tick removed); the caller owns it.
std::unique_ptr<ClipAnimation> take_clip_animation(GtkWidget* scrolled) {
  // Stealing skips the destroy function set in scroll_clip_to, which would delete the animation
  // before its completion could be run.
  std::unique_ptr<ClipAnimation> running(
      static_cast<ClipAnimation*>(g_object_steal_qdata(G_OBJECT(scrolled), clip_quark())));
  if (running && running->tick != 0) gtk_widget_remove_tick_callback(scrolled, running->tick);
  return running;
}

void run_completion(std::unique_ptr<ClipAnimation> done) {
  if (done && done->completion) {
    auto completion = std::move(done->completion);
    vesk_process::ffi_guard::contain([&] { completion(); });
  }
}

double eased(double t) {
  // Slow at both ends: a quarter of the time covers about 0.146 of the way, half the time 0.5. The
  // clamp holds the end point when a frame comes late.
  return 0.5 - std::cos(std::clamp(t, 0.0, 1.0) * M_PI) / 2;
}

void set_values(GtkWidget* scrolled, double x, double y) {
  gtk_adjustment_set_value(adjustment(scrolled, true), x);
  gtk_adjustment_set_value(adjustment(scrolled, false), y);
}

gboolean clip_tick(GtkWidget* scrolled, GdkFrameClock* clock, gpointer) {
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    ClipAnimation* running = clip_animation(scrolled);
    if (running == nullptr) return G_SOURCE_REMOVE;
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (running->start < 0) running->start = now;
    const double t = static_cast<double>(now - running->start) / kAnimationMicros;
    const double k = eased(t);
    set_values(scrolled, running->from_x + (running->to_x - running->from_x) * k,
               running->from_y + (running->to_y - running->from_y) * k);
    if (t < 1) return G_SOURCE_CONTINUE;
    // Finished: the tick ends by returning, so it is not removed again.
    running->tick = 0;
    // Taken off the widget before the completion runs, so that the completion sees no animation
    // under way and can start another scroll.
    std::unique_ptr<ClipAnimation> done = take_clip_animation(scrolled);
    run_completion(std::move(done));
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

Rect clip_bounds(GtkWidget* scrolled) {
  if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) return {};
  const double m = magnification_of(scrolled);
  GtkAdjustment* h = adjustment(scrolled, true);
  GtkAdjustment* v = adjustment(scrolled, false);
  // Dividing by the magnification gives the visible part in document units: value 400 and page 600
  // at magnification 2 are origin 200 and length 300.
  return {{gtk_adjustment_get_value(h) / m, gtk_adjustment_get_value(v) / m},
          {gtk_adjustment_get_page_size(h) / m, gtk_adjustment_get_page_size(v) / m}};
}

void scroll_clip_to(GtkWidget* scrolled, bool animated, std::function<void()> completion, double x,
                    double y) {
  if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) return;
  const double m = magnification_of(scrolled);
  // The target is constrained before the animation starts; otherwise the easing would run on past
  // the document's end while the view already stood still.
  const double to_x = constrained_value(adjustment(scrolled, true), x, m);
  const double to_y = constrained_value(adjustment(scrolled, false), y, m);
  // The old animation is taken off first, or its tick would go on pulling the view towards the
  // former target. Its completion still runs, so a replaced scroll is completed like a finished
  // one. If the widget goes away instead, the animation is deleted and its completion does not
  // run.
  std::unique_ptr<ClipAnimation> replaced = take_clip_animation(scrolled);
  // An unmapped widget cannot be relied on for frames, so the scroll lands at once and completes
  // before this call returns.
  if (!animated || !gtk_widget_get_mapped(scrolled)) {
    set_values(scrolled, to_x, to_y);
    run_completion(std::move(replaced));
    if (completion) vesk_process::ffi_guard::contain([&] { completion(); });
    return;
  }
  auto running = std::make_unique<ClipAnimation>();
  running->from_x = gtk_adjustment_get_value(adjustment(scrolled, true));
  running->from_y = gtk_adjustment_get_value(adjustment(scrolled, false));
  running->to_x = to_x;
  running->to_y = to_y;
  running->completion = std::move(completion);
  running->tick = gtk_widget_add_tick_callback(scrolled, clip_tick, nullptr, nullptr);
  g_object_set_qdata_full(G_OBJECT(scrolled), clip_quark(), running.release(),
                          [](gpointer data) { delete static_cast<ClipAnimation*>(data); });
  // Runs after the new animation is stored: a completion that starts a scroll of its own then
  // replaces it, rather than being overwritten by it.
  run_completion(std::move(replaced));
}

void settle_clip_at(GtkWidget* scrolled, double x, double y) {
  if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) return;
  // Ends an animation at a chosen place: taken off before the values are set, completed after, so
  // the completion finds the view where it will rest.
  std::unique_ptr<ClipAnimation> replaced = take_clip_animation(scrolled);
  const double m = magnification_of(scrolled);
  set_values(scrolled, constrained_value(adjustment(scrolled, true), x, m),
             constrained_value(adjustment(scrolled, false), y, m));
  run_completion(std::move(replaced));
}

void stop_clip_animation(GtkWidget* scrolled) {
  // Reading the current bounds and settling there freezes the view in mid-flight and still runs
  // the completion.
  const Rect bounds = clip_bounds(scrolled);
  settle_clip_at(scrolled, bounds.origin.x, bounds.origin.y);
}

bool clip_animating(GtkWidget* scrolled) {
  return scrolled != nullptr && GTK_IS_SCROLLED_WINDOW(scrolled) &&
         clip_animation(scrolled) != nullptr;
}

// ---- Scroll views ----

namespace {

void settle(GtkWidget* scrolled, ScrollState& s) {
  // Called when a scroll ends. It either goes idle at once or glides to the snap offset first and
  // goes idle in the completion of that glide.
  const Rect bounds = clip_bounds(scrolled);
  const double current = s.horizontal ? bounds.origin.x : bounds.origin.y;
  const double viewport = s.horizontal ? bounds.size.width : bounds.size.height;
  const double document = s.horizontal ? s.content_width : s.content_height;
  const std::optional<double> target =
      snap_offset(s.snap, s.drag_start, current, viewport, document);
  // Less than half a unit from the target is not worth an animation, and a view without snapping
  // has no target.
  if (!target || std::abs(*target - current) < 0.5) {
    emit_phase(s, kIdle);
    return;
  }
  // Set before scrolling, because scroll_clip_to may run the completion within the call; in the
  // other order the phase would stay at decelerating.
  emit_phase(s, kDecelerating);
  const double x = s.horizontal ? *target : bounds.origin.x;
  const double y = s.horizontal ? bounds.origin.y : *target;
  // The completion is stored on the widget itself, so a strong reference in it would keep the
  // widget alive through its own data. The shared holder lets the copyable std::function carry the
  // weak reference and clears it with the last copy.
  GWeakRef* weak = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak, scrolled);
  std::shared_ptr<GWeakRef> holder(weak, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    g_free(ref);
  });
  scroll_clip_to(
      scrolled, true,
      [holder] {
        auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(holder.get()));
        if (widget == nullptr) return;
        if (ScrollState* state = state_of(widget)) emit_phase(*state, kIdle);
        g_object_unref(widget);
      },
      x, y);
}

struct QuietTimer {
  GtkWidget* widget;  // strong reference
  std::uint64_t generation;
};

void arm_quiet_timer(GtkWidget* scrolled, const ScrollState& s) {
  // Timers are not cancelled. Each keeps the number of the wheel event that armed it, and one that
  // finds a newer number does nothing, so a row of events settles once, after the last. The
  // reference keeps the widget valid until the timer's destroy function runs.
  auto* timer = new QuietTimer{GTK_WIDGET(g_object_ref(scrolled)), s.wheel_generation};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kQuietMillis,
      [](gpointer data) -> gboolean {
        auto* timer = static_cast<QuietTimer*>(data);
        vesk_process::ffi_guard::contain([&] {
          const ScrollState* state = state_of(timer->widget);
          if (state != nullptr && state->wheel_generation == timer->generation) {
            track(timer->widget, TrackInput{TrackInput::Kind::QuietTimeout});
          }
        });
        return G_SOURCE_REMOVE;
      },
      timer,
      [](gpointer data) {
        auto* timer = static_cast<QuietTimer*>(data);
        g_object_unref(timer->widget);
        delete timer;
      });
}

// After a kinetic fling GTK glides on its own: its end is the first frames without movement.
gboolean kinetic_tick(GtkWidget* scrolled, GdkFrameClock*, gpointer) {
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    ScrollState* s = state_of(scrolled);
    if (s == nullptr) return G_SOURCE_REMOVE;
    const double x = gtk_adjustment_get_value(adjustment(scrolled, true));
    const double y = gtk_adjustment_get_value(adjustment(scrolled, false));
    if (x == s->kinetic_last_x && y == s->kinetic_last_y) {
      // Three frames in a row without movement end the glide, so a single frame that brings no
      // change does not cut it short.
      if (++s->kinetic_still_frames >= 3) {
        // Cleared before wheel reports the end, since returning below removes this tick and a
        // later fling has to add a new one.
        s->kinetic_tick = 0;
        wheel(scrolled, WheelCode::None, WheelCode::Ended);
        return G_SOURCE_REMOVE;
      }
    } else {
      s->kinetic_still_frames = 0;
      s->kinetic_last_x = x;
      s->kinetic_last_y = y;
    }
    return G_SOURCE_CONTINUE;
  });
}

void watch_scroll_controller(GtkWidget* scrolled) {
  GtkEventController* controller =
      gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
          GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
  // Seen before the scrolled window scrolls, and left to it.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  g_signal_connect(controller, "scroll-begin",
                   G_CALLBACK(+[](GtkEventControllerScroll*, gpointer data) {
                     auto* widget = static_cast<GtkWidget*>(data);
                     vesk_process::ffi_guard::contain([&] {
                       if (ScrollState* s = state_of(widget)) s->in_gesture = true;
                       wheel(widget, WheelCode::Began, WheelCode::None);
                     });
                   }),
                   scrolled);
  g_signal_connect(
      controller, "scroll",
      G_CALLBACK(+[](GtkEventControllerScroll*, double, double, gpointer data) -> gboolean {
        auto* widget = static_cast<GtkWidget*>(data);
        vesk_process::ffi_guard::contain([&] {
          const ScrollState* s = state_of(widget);
          if (s == nullptr) return;
          // Events between begin and end continue a gesture. Others, such as the steps of a plain
          // mouse wheel, carry no phase and rely on the quiet timer for their end.
          wheel(widget, s->in_gesture ? WheelCode::Changed : WheelCode::None, WheelCode::None);
        });
        return FALSE;
      }),
      scrolled);
  g_signal_connect(controller, "scroll-end",
                   G_CALLBACK(+[](GtkEventControllerScroll*, gpointer data) {
                     auto* widget = static_cast<GtkWidget*>(data);
                     vesk_process::ffi_guard::contain([&] {
                       if (ScrollState* s = state_of(widget)) s->in_gesture = false;
                       wheel(widget, WheelCode::Ended, WheelCode::None);
                     });
                   }),
                   scrolled);
  g_signal_connect(controller, "decelerate",
                   G_CALLBACK(+[](GtkEventControllerScroll*, double vx, double vy, gpointer data) {
                     auto* widget = static_cast<GtkWidget*>(data);
                     vesk_process::ffi_guard::contain([&] {
                       ScrollState* s = state_of(widget);
                       // A gesture that ends at rest has no glide to watch, and the quiet timer
                       // armed at its end settles it.
                       if (s == nullptr || (vx == 0 && vy == 0)) return;
                       // Raises the wheel generation, which disarms the quiet timer set at
                       // "scroll-end"; otherwise the view could snap while it is still gliding.
                       wheel(widget, WheelCode::None, WheelCode::Began);
                       s->kinetic_still_frames = 0;
                       // NaN equals nothing, so the first frame counts as movement and the still
                       // frames are counted from a real position.
                       s->kinetic_last_x = std::numeric_limits<double>::quiet_NaN();
                       if (s->kinetic_tick == 0) {
                         s->kinetic_tick =
                             gtk_widget_add_tick_callback(widget, kinetic_tick, nullptr, nullptr);
                       }
                     });
                   }),
                   scrolled);
  gtk_widget_add_controller(scrolled, controller);
}

void on_adjustment_moved(GtkAdjustment*, gpointer data) {
  auto* widget = static_cast<GtkWidget*>(data);
  vesk_process::ffi_guard::contain([&] {
    ScrollState* s = state_of(widget);
    // land_zoom moves the axes one after the other; a report in between would carry one new and
    // one old coordinate. Its callers report once both are done.
    if (s != nullptr && !s->landing) report(widget, *s, false);
  });
}

// Sets the magnification and keeps `centre` (document coordinates) in the middle of the view,
// constrained to the document.
void land_zoom(GtkWidget* scrolled, ScrollState& s, double magnification, Point centre) {
  s.magnification = magnification;
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  GskTransform* transform = gsk_transform_translate(nullptr, &origin);
  transform = gsk_transform_scale(transform, static_cast<float>(magnification),
                                  static_cast<float>(magnification));
  gtk_fixed_set_child_transform(GTK_FIXED(s.holder), s.document, transform);
  gsk_transform_unref(transform);
  // The adjustments are set here and not left to the next allocation, because the caller reports
  // the offset right after.
  s.landing = true;
  for (const bool horizontal : {true, false}) {
    GtkAdjustment* adj = adjustment(scrolled, horizontal);
    const double page = gtk_adjustment_get_page_size(adj);
    const double content = horizontal ? s.content_width : s.content_height;
    const double upper = std::max(content * magnification, page);
    const double middle = horizontal ? centre.x : centre.y;
    // Half the visible length in document units lies before the centre. Centre 300, page 400 and
    // magnification 2 give origin 200 and value 400; near an edge the clamp gives up the centre to
    // stay in the document.
    const double origin_value = middle - page / magnification / 2;
    const double value = std::clamp(origin_value * magnification, 0.0, std::max(upper - page, 0.0));
    gtk_adjustment_configure(adj, value, 0, upper, gtk_adjustment_get_step_increment(adj),
                             gtk_adjustment_get_page_increment(adj), page);
  }
  s.landing = false;
  // The transform changes the space the document takes, so the holder has to be measured again.
  gtk_widget_queue_resize(s.holder);
}

struct ZoomAnimation {
  GtkWidget* widget;  // strong reference
  std::uint64_t generation;
  double from;
  double to;
  Point centre;
  gint64 start = -1;
};

gboolean zoom_tick(GtkWidget* scrolled, GdkFrameClock* clock, gpointer data) {
  auto* animation = static_cast<ZoomAnimation*>(data);
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    ScrollState* s = state_of(scrolled);
    // A newer zoom took over: this one ends without landing.
    if (s == nullptr || s->zoom_generation != animation->generation) return G_SOURCE_REMOVE;
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (animation->start < 0) animation->start = now;
    // Shares the duration and easing of programmatic scrolls, but interpolates the magnification
    // around a fixed centre, so clamping in one frame does not shift the centre for the next.
    const double t = static_cast<double>(now - animation->start) / kAnimationMicros;
    if (t < 1) {
      land_zoom(scrolled, *s, animation->from + (animation->to - animation->from) * eased(t),
                animation->centre);
      report(scrolled, *s, false);
      return G_SOURCE_CONTINUE;
    }
    // Lands on the exact target, free of interpolation error, and reports the zoom as ended.
    land_zoom(scrolled, *s, animation->to, animation->centre);
    report(scrolled, *s, true);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

GtkWidget* realize(NodeId node, const vesk_spec::AnyRecord& record) {
  // A record of another type gives default properties, so a widget is made in either case.
  const auto* given = std::any_cast<props::ScrollProps>(&record);
  const props::ScrollProps p = given != nullptr ? *given : props::ScrollProps{};
  auto* s = new ScrollState();
  s->node = node;
  s->horizontal = p.axis == 1;
  s->zoom = p.zoom;
  s->snap = p.snap;
  s->reports_offset = p.report_offset;
  s->reports_phases = p.report_phases;
  // Snapping needs the phases even if nobody asked for reports, because a view snaps when its
  // scroll ends.
  const bool phased = p.snap.has_value() || p.report_phases;
  s->phased = phased;

  GtkWidget* scrolled = gtk_scrolled_window_new();
  // The scroll axis shows its scroller unless hidden; the other axis scrolls without one.
  const GtkPolicyType shown = p.hide_scrollers ? GTK_POLICY_EXTERNAL : GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled),
                                 s->horizontal ? shown : GTK_POLICY_EXTERNAL,
                                 s->horizontal ? GTK_POLICY_EXTERNAL : shown);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scrolled), FALSE);

  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  // The framework decides what comes into view (scroll_to), not the keyboard focus.
  gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), FALSE);
  s->holder = gtk_fixed_new();
  s->document = vesk_box_new();
  gtk_fixed_put(GTK_FIXED(s->holder), s->document, 0, 0);
  gtk_viewport_set_child(GTK_VIEWPORT(viewport), s->holder);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), viewport);

  // From here the widget owns the state. The calls that find it through state_of, the signal
  // handlers among them, depend on this.
  g_object_set_qdata_full(G_OBJECT(scrolled), state_quark(), s,
                          [](gpointer data) { delete static_cast<ScrollState*>(data); });
  // Without zoom or offset reports, report would have nothing to send, so the signals are left
  // unconnected.
  if (p.zoom || p.report_offset) {
    for (const bool horizontal : {true, false}) {
      g_signal_connect(adjustment(scrolled, horizontal), "value-changed",
                       G_CALLBACK(on_adjustment_moved), scrolled);
    }
  }
  if (phased) watch_scroll_controller(scrolled);
  return scrolled;
}

bool is_scroll_view(GtkWidget* widget) {
  return state_of(widget) != nullptr;
}

GtkWidget* document_of(GtkWidget* widget) {
  const ScrollState* s = state_of(widget);
  return s == nullptr ? nullptr : s->document;
}

void set_content(GtkWidget* widget, double width, double height) {
  ScrollState* s = state_of(widget);
  if (s == nullptr) return;
  const auto pixels = [](double value) {
    // Rounded up so that the last fraction of a unit still fits: 300.2 becomes 301. Sizes that are
    // not positive and finite request 0, and a million is the upper limit.
    return std::isfinite(value) && value > 0 ? static_cast<int>(std::ceil(std::min(value, 1e6)))
                                             : 0;
  };
  s->content_width = std::max(width, 0.0);
  s->content_height = std::max(height, 0.0);
  gtk_widget_set_size_request(s->document, pixels(width), pixels(height));
  // The adjustments learn the new extent now, so that a scroll right after this call reaches it;
  // the viewport confirms it at its next allocation.
  for (const bool horizontal : {true, false}) {
    GtkAdjustment* adj = adjustment(widget, horizontal);
    // Content is kept unscaled and multiplied here: 1000 units at magnification 1.5 reach 1500.
    const double content = (horizontal ? s->content_width : s->content_height) * s->magnification;
    const double page = gtk_adjustment_get_page_size(adj);
    const double upper = std::max(content, page);
    // Shrunken content pulls the view back: value 900 with upper 1200 and page 400 becomes 800.
    gtk_adjustment_configure(adj, std::min(gtk_adjustment_get_value(adj), upper - page), 0, upper,
                             gtk_adjustment_get_step_increment(adj),
                             gtk_adjustment_get_page_increment(adj), page);
  }
}

Point offset(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return {};
  // Not divided by the magnification, unlike clip_bounds: document position 200 at magnification 2
  // is reported as 400.
  return {gtk_adjustment_get_value(adjustment(widget, true)),
          gtk_adjustment_get_value(adjustment(widget, false))};
}

void scroll_to(GtkWidget* widget, const Rect& rect, bool animated) {
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  if (gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget)) == nullptr) return;
  const Rect b = clip_bounds(widget);
  // Each axis moves just far enough to show the rectangle, and one that shows it already stays
  // where it is.
  const double x = reveal_origin(b.origin.x, b.size.width, rect.origin.x, rect.size.width);
  const double y = reveal_origin(b.origin.y, b.size.height, rect.origin.y, rect.size.height);
  scroll_clip_to(widget, animated, {}, x, y);
}

void zoom(GtkWidget* widget, bool animated, double requested) {
  ScrollState* s = state_of(widget);
  if (s == nullptr || !s->zoom || !std::isfinite(requested)) return;
  // Raised for jumps as well as animations, so an earlier zoom animation cannot overwrite the new
  // magnification at its next frame.
  ++s->zoom_generation;
  const Rect b = clip_bounds(widget);
  const Point centre{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  // A limit that is not a number limits nothing; a maximum below the minimum is raised to it.
  const double low = s->zoom->first;
  // fmax and fmin pass over a NaN operand, which std::max does not do dependably. Limits of 0.5
  // and 0.25 both become 0.5, so a request of 3 gives 0.5.
  const double high = std::fmax(s->zoom->second, low);
  const double target = std::fmin(std::fmax(requested, low), high);
  if (!(std::isfinite(target) && target > 0)) return;
  if (!animated || vesk_core::reduce_motion_now() || !gtk_widget_get_mapped(widget)) {
    land_zoom(widget, *s, target, centre);
    report(widget, *s, true);
    return;
  }
  // Starts from the present magnification, which may be halfway through an earlier zoom, so taking
  // over does not jump. The destroy function below releases the reference whichever way the tick
  // ends.
  auto* animation = new ZoomAnimation{GTK_WIDGET(g_object_ref(widget)), s->zoom_generation,
                                      s->magnification, target, centre};
  gtk_widget_add_tick_callback(widget, zoom_tick, animation, [](gpointer data) {
    auto* done = static_cast<ZoomAnimation*>(data);
    g_object_unref(done->widget);
    delete done;
  });
}

double magnification(GtkWidget* widget) {
  return magnification_of(widget);
}

ScrollPhase phase(GtkWidget* widget) {
  const ScrollState* s = state_of(widget);
  return s == nullptr ? kIdle : s->phase;
}

void track(GtkWidget* widget, const TrackInput& input) {
  ScrollState* s = state_of(widget);
  // The state machine behind the phases: the input picks a target phase, and the steps after the
  // switch carry it out. Views that neither snap nor report phases are ignored.
  if (s == nullptr || !s->phased) return;
  const ScrollPhase current = s->phase;
  ScrollPhase target = current;
  bool arm = false;
  using K = TrackInput::Kind;
  switch (input.kind) {
    case K::LiveStart:
      target = kTracking;
      break;
    case K::LiveEnd:
    case K::QuietTimeout:
      target = kIdle;
      break;
    case K::Wheel:
      // Momentum is looked at before the phase, so a glide counts as decelerating whatever phase
      // comes with it.
      if (input.momentum == WheelCode::Began || input.momentum == WheelCode::Changed) {
        target = kDecelerating;
      } else if (input.momentum == WheelCode::Ended) {
        target = kIdle;
      } else if (input.phase == WheelCode::None) {
        // A step of a plain wheel: it tracks at once, and the quiet timer stands in for the
        // missing end.
        target = kTracking;
        arm = true;
      } else if (input.phase == WheelCode::MayBegin) {
        target = current;
      } else if (input.phase == WheelCode::Began || input.phase == WheelCode::Changed) {
        target = kTracking;
      } else {
        // The gesture ended, but a glide may follow, so the phase stays. Either "decelerate" comes
        // and outdates the timer, or the timer runs out and settles the view.
        target = current;
        arm = true;
      }
      break;
  }
  // Recorded once per scroll, on leaving idle; later events of the same scroll must not move the
  // point that paging counts from.
  if (current == kIdle && target != kIdle) {
    const Rect b = clip_bounds(widget);
    s->drag_start = s->horizontal ? b.origin.x : b.origin.y;
  }
  if (arm) arm_quiet_timer(widget, *s);
  // Idle is not reported directly: settle may have to glide to a snap offset first, and sends the
  // phase itself.
  if (current != kIdle && target == kIdle) {
    settle(widget, *s);
    return;
  }
  emit_phase(*s, target);
}

void wheel(GtkWidget* widget, WheelCode phase_code, WheelCode momentum) {
  ScrollState* s = state_of(widget);
  if (s == nullptr || !s->phased) return;
  // Raised before track, so a timer armed by this event carries its number, and those of earlier
  // events are outdated. The timeout calls track directly and leaves the count alone.
  ++s->wheel_generation;
  track(widget, TrackInput{TrackInput::Kind::Wheel, phase_code, momentum});
}

}  // namespace vesk_toolkit_gtk::scroll
