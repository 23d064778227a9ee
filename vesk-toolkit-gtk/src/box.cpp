// The general container widget: children sit at the absolute frames the layout gave them (with
// an optional transform about an anchor), and the box draws its surface — shadow, background
// paint, border, rounded corners and clipping — with GtkSnapshot. Origin top left, as the
// framework lays out.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "backend.hpp"
#include "input_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk {

struct ChildGeometry {
  std::optional<vesk_geometry::Rect> frame;
  std::optional<vesk_geometry::Transform> transform;
  double anchor_x = 0.5;
  double anchor_y = 0.5;
};

namespace {

struct BoxState {
  std::optional<SurfaceStyle> surface;
  std::function<void(int, int)> on_resize;
  int last_width = -1;
  int last_height = -1;
  // Every child moved this far sideways (a list row moved aside for its swipe actions).
  double shift_x = 0;
  // Everything the box draws and every point any view at or below it takes lies within its
  // bounds; GTK then clips the box, which lets picking skip it without looking inside.
  bool contained = false;
  bool allocating = false;
};

GQuark geometry_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-child-geometry");
  return quark;
}

ChildGeometry& geometry_of(GtkWidget* child) {
  auto* geometry =
      static_cast<ChildGeometry*>(g_object_get_qdata(G_OBJECT(child), geometry_quark()));
  if (geometry == nullptr) {
    geometry = new ChildGeometry();
    g_object_set_qdata_full(G_OBJECT(child), geometry_quark(), geometry,
                            [](gpointer data) { delete static_cast<ChildGeometry*>(data); });
  }
  return *geometry;
}

}  // namespace

}  // namespace vesk_toolkit_gtk

extern "C" {

typedef struct _VeskBox {
  GtkWidget parent_instance;
  vesk_toolkit_gtk::BoxState* state;
} VeskBox;

typedef struct _VeskBoxClass {
  GtkWidgetClass parent_class;
} VeskBoxClass;

G_DEFINE_TYPE(VeskBox, vesk_box, GTK_TYPE_WIDGET)

}  // extern "C"

namespace vesk_toolkit_gtk {

namespace {

VeskBox* as_box(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_box_get_type())
             ? reinterpret_cast<VeskBox*>(widget)
             : nullptr;
}

GdkRGBA rgba(const vesk_geometry::Color& color) {
  return GdkRGBA{static_cast<float>(color.r), static_cast<float>(color.g),
                 static_cast<float>(color.b), static_cast<float>(color.a)};
}

GskRoundedRect outline(const SurfaceStyle& style, float width, float height) {
  GskRoundedRect rect;
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
  const SurfaceGeometry geometry = surface_geometry(style.corner_radius, 0, {width, height});
  const float r = static_cast<float>(geometry.radius);
  const graphene_size_t round = GRAPHENE_SIZE_INIT(r, r);
  const graphene_size_t square = GRAPHENE_SIZE_INIT(0, 0);
  const std::uint8_t mask = style.corner_mask;
  gsk_rounded_rect_init(&rect, &bounds, (mask & 1) ? &round : &square,
                        (mask & 2) ? &round : &square, (mask & 4) ? &round : &square,
                        (mask & 8) ? &round : &square);
  return rect;
}

std::vector<GskColorStop> stops_of(const vesk_spec::GradientStops& stops) {
  std::vector<GskColorStop> out;
  float last = 0;
  for (const auto& stop : stops) {
    // GSK wants offsets in 0..1 that never go back.
    float offset = static_cast<float>(std::clamp(stop.offset, 0.0, 1.0));
    offset = std::max(offset, last);
    last = offset;
    out.push_back(GskColorStop{offset, rgba(stop.ink.resolved())});
  }
  return out;
}

void append_paint(GtkSnapshot* snapshot, const vesk_spec::Paint& paint, float width, float height) {
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
  if (const auto* ink = std::get_if<vesk_spec::ink::Ink>(&paint)) {
    const GdkRGBA color = rgba(ink->resolved());
    gtk_snapshot_append_color(snapshot, &color, &bounds);
    return;
  }
  if (const auto* linear = std::get_if<vesk_spec::LinearGradient>(&paint)) {
    const auto stops = stops_of(linear->stops);
    if (stops.size() < 2) {
      if (stops.size() == 1) gtk_snapshot_append_color(snapshot, &stops[0].color, &bounds);
      return;
    }
    const graphene_point_t start = GRAPHENE_POINT_INIT(
        static_cast<float>(linear->start.x * width), static_cast<float>(linear->start.y * height));
    const graphene_point_t end = GRAPHENE_POINT_INIT(static_cast<float>(linear->end.x * width),
                                                     static_cast<float>(linear->end.y * height));
    gtk_snapshot_append_linear_gradient(snapshot, &bounds, &start, &end, stops.data(),
                                        stops.size());
    return;
  }
  if (const auto* radial = std::get_if<vesk_spec::RadialGradient>(&paint)) {
    const auto stops = stops_of(radial->stops);
    if (stops.size() < 2 || radial->radius <= 0) {
      if (!stops.empty()) gtk_snapshot_append_color(snapshot, &stops.back().color, &bounds);
      return;
    }
    const graphene_point_t center =
        GRAPHENE_POINT_INIT(static_cast<float>(radial->center.x * width),
                            static_cast<float>(radial->center.y * height));
    const float r = static_cast<float>(radial->radius);
    gtk_snapshot_append_radial_gradient(snapshot, &bounds, &center, r, r, 0, 1, stops.data(),
                                        stops.size());
    return;
  }
  if (const auto* conic = std::get_if<vesk_spec::ConicGradient>(&paint)) {
    const auto stops = stops_of(conic->stops);
    if (stops.size() < 2) {
      if (stops.size() == 1) gtk_snapshot_append_color(snapshot, &stops[0].color, &bounds);
      return;
    }
    const graphene_point_t center = GRAPHENE_POINT_INIT(
        static_cast<float>(conic->center.x * width), static_cast<float>(conic->center.y * height));
    gtk_snapshot_append_conic_gradient(snapshot, &bounds, &center, static_cast<float>(conic->angle),
                                       stops.data(), stops.size());
  }
}

void box_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                 int* minimum_baseline, int* natural_baseline) {
  // A box asks for nothing: its size is the frame the layout gives it. Its natural size covers
  // its children's frames.
  double extent = 0;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_NATIVE(child)) continue;
    if (const auto frame = child_frame(child)) {
      extent = std::max(extent, orientation == GTK_ORIENTATION_HORIZONTAL
                                    ? frame->origin.x + frame->size.width
                                    : frame->origin.y + frame->size.height);
    }
  }
  *minimum = 0;
  *natural = static_cast<int>(std::ceil(std::clamp(extent, 0.0, 1e6)));
  *minimum_baseline = -1;
  *natural_baseline = -1;
}

GskTransform* child_transform(const ChildGeometry& geometry, double width, double height) {
  const double x = geometry.frame ? geometry.frame->origin.x : 0;
  const double y = geometry.frame ? geometry.frame->origin.y : 0;
  const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  GskTransform* transform = gsk_transform_translate(nullptr, &at);
  if (geometry.transform && *geometry.transform != vesk_geometry::Transform::identity()) {
    const auto& t = *geometry.transform;
    const graphene_point_t anchor =
        GRAPHENE_POINT_INIT(static_cast<float>(geometry.anchor_x * width),
                            static_cast<float>(geometry.anchor_y * height));
    const graphene_point_t back = GRAPHENE_POINT_INIT(-anchor.x, -anchor.y);
    const graphene_point_t shift =
        GRAPHENE_POINT_INIT(static_cast<float>(t.translate_x), static_cast<float>(t.translate_y));
    transform = gsk_transform_translate(transform, &shift);
    transform = gsk_transform_translate(transform, &anchor);
    transform = gsk_transform_rotate(transform, static_cast<float>(t.rotation));
    transform = gsk_transform_scale(transform, static_cast<float>(t.scale_x),
                                    static_cast<float>(t.scale_y));
    transform = gsk_transform_translate(transform, &back);
  }
  return transform;
}

int to_pixels(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  return static_cast<int>(std::lround(std::min(value, 1e6)));
}

// Whether everything the box draws, and every hit area at or below it, lies within its bounds.
// Only boxes are looked into: other widgets may draw outside their allocation (CSS shadows,
// outlines, overflowing text), so a box holding one is never clipped.
bool compute_contained(GtkWidget* widget, const VeskBox* box) {
  if (box->state->surface && box->state->surface->shadow) return false;
  const double width = gtk_widget_get_width(widget);
  const double height = gtk_widget_get_height(widget);
  constexpr double kSlack = 1e-3;
  const auto within = [&](double x, double y, double w, double h) {
    return x >= -kSlack && y >= -kSlack && x + w <= width + kSlack && y + h <= height + kSlack;
  };
  // Its own slop may reach outside it.
  const vesk_geometry::Rect own = input::hit_area(widget);
  if (!within(own.origin.x, own.origin.y, own.size.width, own.size.height)) return false;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_NATIVE(child) || !gtk_widget_get_visible(child)) continue;
    const VeskBox* inner = as_box(child);
    if (inner == nullptr || !inner->state->contained) return false;
    // The child's bounds grown by its slop, in the box's coordinates.
    const vesk_geometry::Rect area = input::hit_area(child);
    const double left = std::min(area.origin.x, 0.0);
    const double top = std::min(area.origin.y, 0.0);
    const double right =
        std::max(area.origin.x + area.size.width, static_cast<double>(gtk_widget_get_width(child)));
    const double bottom = std::max(area.origin.y + area.size.height,
                                   static_cast<double>(gtk_widget_get_height(child)));
    graphene_matrix_t matrix;
    if (!gtk_widget_compute_transform(child, widget, &matrix)) return false;
    const graphene_rect_t extent =
        GRAPHENE_RECT_INIT(static_cast<float>(left), static_cast<float>(top),
                           static_cast<float>(right - left), static_cast<float>(bottom - top));
    graphene_rect_t placed;
    graphene_matrix_transform_bounds(&matrix, &extent, &placed);
    if (!within(placed.origin.x, placed.origin.y, placed.size.width, placed.size.height)) {
      return false;
    }
  }
  return true;
}

// Brings the box's clipping up to date, then its ancestors' while theirs depends on it. With
// `parent_too` the parent is looked at even when the box's own answer stayed (its extent in the
// parent changed). A parent in the middle of its own allocation looks once it is done.
void update_contained(GtkWidget* widget, bool parent_too) {
  for (GtkWidget* current = widget; current != nullptr;) {
    VeskBox* box = as_box(current);
    if (box == nullptr || box->state->allocating) return;
    const bool now = compute_contained(current, box);
    const bool changed = now != box->state->contained;
    if (changed) {
      box->state->contained = now;
      gtk_widget_set_overflow(current, now ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
    }
    if (!changed && !(parent_too && current == widget)) return;
    current = gtk_widget_get_parent(current);
  }
}

}  // namespace

// ---- Allocations asked for while GTK allocates ----

// GTK keeps a widget's "needs an allocation" mark on the way from it up to the window, and stops
// marking at the first widget already marked. A widget asked to allocate while GTK allocates an
// ancestor of it stops at that ancestor, whose mark GTK clears once its own allocation returns:
// the widget keeps its old allocation, and every later ask stops at its own mark, until something
// else allocates the way down to it (and GTK paints it "without a current allocation"). So the
// containers that place their own children count their allocations, an ask notes the count, and
// once GTK's allocation pass is over a container that was not allocated since it was asked is
// marked again all the way up, which makes the frame's layout run once more for it.
namespace {

GQuark allocations_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-allocations");
  return quark;
}

std::uintptr_t allocations_of(GtkWidget* widget) {
  return reinterpret_cast<std::uintptr_t>(
      g_object_get_qdata(G_OBJECT(widget), allocations_quark()));
}

struct AskedAllocation {
  GWeakRef widget;
  std::uintptr_t allocations = 0;
  AskedAllocation() { g_weak_ref_init(&widget, nullptr); }
  AskedAllocation(const AskedAllocation&) = delete;
  AskedAllocation& operator=(const AskedAllocation&) = delete;
  ~AskedAllocation() { g_weak_ref_clear(&widget); }
};

using AskedAllocations = std::unordered_map<GtkWidget*, std::unique_ptr<AskedAllocation>>;

AskedAllocations& asked_allocations() {
  static AskedAllocations asked;
  return asked;
}

// Whether GTK allocates the widget: it and every container above it shown, up to a window.
bool allocated_by_gtk(GtkWidget* widget) {
  for (GtkWidget* up = widget; up != nullptr; up = gtk_widget_get_parent(up)) {
    if (!gtk_widget_get_visible(up) || !gtk_widget_get_child_visible(up)) return false;
    if (GTK_IS_ROOT(up)) return true;
  }
  return false;
}

// Marks again the asks GTK dropped since the last look: the container is shown and was not
// allocated after it was asked.
void land_dropped_allocations() {
  AskedAllocations asked;
  asked.swap(asked_allocations());
  for (auto& [key, entry] : asked) {
    auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&entry->widget));
    if (widget == nullptr) continue;
    if (allocations_of(widget) == entry->allocations && allocated_by_gtk(widget)) {
      for (GtkWidget* up = widget; up != nullptr; up = gtk_widget_get_parent(up)) {
        gtk_widget_queue_allocate(up);
      }
    }
    g_object_unref(widget);
  }
}

}  // namespace

void count_allocation(GtkWidget* widget) {
  g_object_set_qdata(G_OBJECT(widget), allocations_quark(),
                     reinterpret_cast<gpointer>(allocations_of(widget) + 1));
}

void queue_allocate_landing(GtkWidget* widget) {
  if (widget == nullptr) return;
  gtk_widget_queue_allocate(widget);
  auto& entry = asked_allocations()[widget];
  if (!entry) entry = std::make_unique<AskedAllocation>();
  g_weak_ref_set(&entry->widget, widget);
  entry->allocations = allocations_of(widget);
}

namespace {

// ---- Size reports ----

// A box's new size reaches the framework once GTK's allocation pass is over, for the framework
// lays out again, which must not happen inside it; but before the frame that shows the new size
// is painted, or that frame would show what the box holds laid out for its old size (a page of
// a navigation host just widened, its rows still at the width they had). The frame clock's
// layout phase delivers the reports made during it once GTK allocated, and runs again for what
// the framework placed anew before it paints. A report of an allocation outside a frame (a
// widget allocated by hand) is delivered on a later turn of the main loop.
struct SizeReport {
  std::function<void(int, int)> report;
  int width = 0;
  int height = 0;
};

struct SizeReports {
  std::vector<SizeReport> waiting;
  bool job_posted = false;
  // Reports are being delivered in a frame's layout phase, and the jobs to run before its paint.
  bool in_layout_phase = false;
  std::vector<std::function<void()>> before_paint;
};

SizeReports& size_reports() {
  static SizeReports reports;
  return reports;
}

// Delivers the reports waiting now; one made while they run waits for the next delivery.
void deliver_size_reports() {
  std::vector<SizeReport> now;
  now.swap(size_reports().waiting);
  for (const SizeReport& waiting : now) {
    vesk_process::ffi_guard::contain([&] { waiting.report(waiting.width, waiting.height); });
  }
}

GQuark delivery_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-size-report-delivery");
  return quark;
}

// Connected after GTK's own layout handlers: runs once they allocated, in the same layout phase.
// The jobs posted for before the paint while the reports ran go next (a few rounds at most).
void on_clock_layout(GdkFrameClock*, gpointer) {
  vesk_process::ffi_guard::contain([] { land_dropped_allocations(); });
  SizeReports& reports = size_reports();
  reports.in_layout_phase = true;
  vesk_process::ffi_guard::contain([] { deliver_size_reports(); });
  for (int round = 0; round < 4 && !reports.before_paint.empty(); ++round) {
    std::vector<std::function<void()>> jobs;
    jobs.swap(reports.before_paint);
    for (const auto& job : jobs) vesk_process::ffi_guard::contain([&] { job(); });
  }
  reports.in_layout_phase = false;
  // What is left waits for a later turn.
  std::vector<std::function<void()>> left;
  left.swap(reports.before_paint);
  for (auto& job : left) post_job(std::move(job));
}

// Has the frame clock of the widget's window deliver the reports in its layout phase. Done when
// a box is realized: a handler connected while the clock runs its layout phase would only run
// from the next frame on.
void deliver_reports_in_layout_phase(GtkWidget* widget) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr || g_object_get_qdata(G_OBJECT(clock), delivery_quark()) != nullptr) return;
  g_signal_connect_after(clock, "layout", G_CALLBACK(on_clock_layout), nullptr);
  g_object_set_qdata(G_OBJECT(clock), delivery_quark(), GINT_TO_POINTER(1));
}

void report_size(GtkWidget* widget, const std::function<void(int, int)>& report, int width,
                 int height) {
  SizeReports& reports = size_reports();
  reports.waiting.push_back({report, width, height});
  deliver_reports_in_layout_phase(widget);
  if (!reports.job_posted) {
    reports.job_posted = true;
    post_job([] {
      size_reports().job_posted = false;
      deliver_size_reports();
    });
  }
}

}  // namespace

void post_before_paint(std::function<void()> job) {
  SizeReports& reports = size_reports();
  if (!reports.in_layout_phase) {
    post_job(std::move(job));
    return;
  }
  reports.before_paint.push_back(std::move(job));
}

namespace {

void box_size_allocate(GtkWidget* widget, int width, int height, int) {
  count_allocation(widget);
  VeskBox* self = as_box(widget);
  if (self != nullptr) self->state->allocating = true;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_get_visible(child)) continue;
    // A popover lives on its own surface: it follows the box but takes no frame in it.
    if (GTK_IS_POPOVER(child)) {
      gtk_popover_present(GTK_POPOVER(child));
      continue;
    }
    if (GTK_IS_NATIVE(child)) continue;
    const ChildGeometry& geometry = geometry_of(child);
    int w = 0, h = 0;
    // Measuring first keeps GTK's size bookkeeping current; the frame decides.
    int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, &nat_w, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &min_h, &nat_h, nullptr, nullptr);
    if (geometry.frame) {
      w = to_pixels(geometry.frame->size.width);
      h = to_pixels(geometry.frame->size.height);
    } else {
      w = nat_w;
      h = nat_h;
    }
    GskTransform* placed = child_transform(geometry, w, h);
    if (self != nullptr && self->state->shift_x != 0) {
      const graphene_point_t shift =
          GRAPHENE_POINT_INIT(static_cast<float>(self->state->shift_x), 0.0f);
      GskTransform* shifted = gsk_transform_transform(gsk_transform_translate(nullptr, &shift),
                                                      placed);
      gsk_transform_unref(placed);
      placed = shifted;
    }
    gtk_widget_allocate(child, w, h, -1, placed);
  }
  if (self != nullptr) {
    self->state->allocating = false;
    update_contained(widget, false);
  }
  VeskBox* box = self;
  if (box != nullptr && (box->state->last_width != width || box->state->last_height != height)) {
    box->state->last_width = width;
    box->state->last_height = height;
    if (box->state->on_resize) report_size(widget, box->state->on_resize, width, height);
  }
}

void box_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  VeskBox* box = as_box(widget);
  const float width = static_cast<float>(gtk_widget_get_width(widget));
  const float height = static_cast<float>(gtk_widget_get_height(widget));
  bool clipped = false;
  if (box != nullptr && box->state->surface) {
    const SurfaceStyle& style = *box->state->surface;
    const GskRoundedRect shape = outline(style, width, height);
    if (style.shadow) {
      const GdkRGBA color = rgba(style.shadow->ink.resolved());
      gtk_snapshot_append_outset_shadow(snapshot, &shape, &color,
                                        static_cast<float>(style.shadow->offset_x),
                                        static_cast<float>(style.shadow->offset_y), 0,
                                        static_cast<float>(std::max(style.shadow->blur, 0.0)));
    }
    if (style.background) {
      gtk_snapshot_push_rounded_clip(snapshot, &shape);
      append_paint(snapshot, *style.background, width, height);
      gtk_snapshot_pop(snapshot);
    }
    const bool rounded = surface_geometry(style.corner_radius, 0, {width, height}).radius > 0;
    if (!style.shadow && (rounded || style.clip)) {
      gtk_snapshot_push_rounded_clip(snapshot, &shape);
      clipped = true;
    }
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_NATIVE(child)) continue;
    gtk_widget_snapshot_child(widget, child, snapshot);
  }
  if (clipped) gtk_snapshot_pop(snapshot);
  if (box != nullptr && box->state->surface && box->state->surface->border) {
    const SurfaceStyle& style = *box->state->surface;
    const SurfaceGeometry geometry =
        surface_geometry(style.corner_radius, style.border->width, {width, height});
    if (geometry.border > 0) {
      const GskRoundedRect shape = outline(style, width, height);
      const GdkRGBA color = rgba(style.border->ink.resolved());
      const float w = static_cast<float>(geometry.border);
      const float widths[4] = {w, w, w, w};
      const GdkRGBA colors[4] = {color, color, color, color};
      gtk_snapshot_append_border(snapshot, &shape, widths, colors);
    }
  }
}

}  // namespace

}  // namespace vesk_toolkit_gtk

extern "C" {

static void vesk_box_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  G_OBJECT_CLASS(vesk_box_parent_class)->dispose(object);
}

static void vesk_box_finalize(GObject* object) {
  delete reinterpret_cast<VeskBox*>(object)->state;
  G_OBJECT_CLASS(vesk_box_parent_class)->finalize(object);
}

static void vesk_box_init(VeskBox* box) {
  box->state = new vesk_toolkit_gtk::BoxState();
  gtk_widget_set_overflow(GTK_WIDGET(box), GTK_OVERFLOW_VISIBLE);
}

static void vesk_box_class_init(VeskBoxClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = vesk_box_dispose;
  G_OBJECT_CLASS(klass)->finalize = vesk_box_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = [](GtkWidget* widget, GtkOrientation orientation, int for_size,
                             int* minimum, int* natural, int* minimum_baseline,
                             int* natural_baseline) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    vesk_process::ffi_guard::contain([&] {
      vesk_toolkit_gtk::box_measure(widget, orientation, for_size, minimum, natural,
                                    minimum_baseline, natural_baseline);
    });
  };
  widget_class->size_allocate = [](GtkWidget* widget, int width, int height, int baseline) {
    vesk_process::ffi_guard::contain(
        [&] { vesk_toolkit_gtk::box_size_allocate(widget, width, height, baseline); });
  };
  widget_class->snapshot = [](GtkWidget* widget, GtkSnapshot* snapshot) {
    vesk_process::ffi_guard::contain([&] { vesk_toolkit_gtk::box_snapshot(widget, snapshot); });
  };
  widget_class->realize = [](GtkWidget* widget) {
    GTK_WIDGET_CLASS(vesk_box_parent_class)->realize(widget);
    vesk_process::ffi_guard::contain(
        [&] { vesk_toolkit_gtk::deliver_reports_in_layout_phase(widget); });
  };
  // Transparency and hit slop: the box itself takes a point only when something wants its
  // input; children are asked first and may lie outside it (its overflow is visible).
  widget_class->contains = [](GtkWidget* widget, double x, double y) -> gboolean {
    return vesk_process::ffi_guard::contain(
        false, [&] { return vesk_toolkit_gtk::input::box_contains(widget, x, y); });
  };
  gtk_widget_class_set_css_name(widget_class, "vesk-box");
}

}  // extern "C"

namespace vesk_toolkit_gtk {

GtkWidget* vesk_box_new() {
  return GTK_WIDGET(g_object_new(vesk_box_get_type(), nullptr));
}

bool is_vesk_box(GtkWidget* widget) {
  return widget != nullptr && as_box(widget) != nullptr;
}

void box_set_surface(GtkWidget* widget, const vesk_spec::props::ContainerProps& props) {
  VeskBox* box = as_box(widget);
  if (box == nullptr) return;
  SurfaceStyle style;
  style.shadow = props.shadow;
  // A shadow in a fixed colour that cannot be seen is no shadow.
  if (style.shadow && style.shadow->ink.is_fixed() &&
      std::get<vesk_spec::ink::Fixed>(style.shadow->ink).color.a <= 0) {
    style.shadow.reset();
  }
  style.border = props.border;
  style.corner_radius = props.corner_radius;
  style.background = props.background;
  style.corner_mask = corner_mask(props.corners);
  style.clip = props.clip;
  style.section_card = props.role.has_value();
  box->state->surface = std::move(style);
  update_contained(widget, false);
  gtk_widget_queue_draw(widget);
}

void box_extent_changed(GtkWidget* widget) {
  if (as_box(widget) != nullptr) {
    update_contained(widget, true);
  } else if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
    update_contained(parent, false);
  }
}

void box_set_background(GtkWidget* widget, std::optional<vesk_spec::Paint> paint) {
  VeskBox* box = as_box(widget);
  if (box == nullptr) return;
  if (!box->state->surface) box->state->surface = SurfaceStyle{};
  box->state->surface->background = std::move(paint);
  gtk_widget_queue_draw(widget);
}

std::optional<SurfaceStyle> box_surface(GtkWidget* widget) {
  VeskBox* box = as_box(widget);
  if (box == nullptr) return std::nullopt;
  return box->state->surface;
}

void box_set_content_shift(GtkWidget* widget, double dx) {
  VeskBox* box = as_box(widget);
  if (box == nullptr || box->state->shift_x == dx || !std::isfinite(dx)) return;
  box->state->shift_x = dx;
  gtk_widget_queue_allocate(widget);
}

void box_on_resize(GtkWidget* widget, std::function<void(int, int)> on_resize) {
  if (VeskBox* box = as_box(widget)) box->state->on_resize = std::move(on_resize);
}

void set_child_frame(GtkWidget* child, const vesk_geometry::Rect& frame) {
  ChildGeometry& geometry = geometry_of(child);
  if (geometry.frame == frame) return;
  geometry.frame = frame;
  if (GtkWidget* parent = gtk_widget_get_parent(child)) queue_allocate_landing(parent);
}

std::optional<vesk_geometry::Rect> child_frame(GtkWidget* child) {
  auto* geometry =
      static_cast<ChildGeometry*>(g_object_get_qdata(G_OBJECT(child), geometry_quark()));
  if (geometry == nullptr) return std::nullopt;
  return geometry->frame;
}

void set_child_transform(GtkWidget* child, const vesk_geometry::Transform& transform,
                         double anchor_x, double anchor_y) {
  ChildGeometry& geometry = geometry_of(child);
  geometry.transform = transform;
  geometry.anchor_x = anchor_x;
  geometry.anchor_y = anchor_y;
  if (GtkWidget* parent = gtk_widget_get_parent(child)) queue_allocate_landing(parent);
}

ChildGeometry& child_geometry(GtkWidget* child) {
  return geometry_of(child);
}

void set_child_placement(GtkWidget* child, ChildGeometry& geometry,
                         const vesk_geometry::Rect& frame,
                         const vesk_geometry::Transform* transform, double anchor_x,
                         double anchor_y) {
  bool changed = geometry.frame != frame;
  geometry.frame = frame;
  if (transform != nullptr) {
    geometry.transform = *transform;
    geometry.anchor_x = anchor_x;
    geometry.anchor_y = anchor_y;
    changed = true;
  }
  if (!changed) return;
  if (GtkWidget* parent = gtk_widget_get_parent(child)) queue_allocate_landing(parent);
}

void box_move_to_end(GtkWidget* box, GtkWidget* child) {
  if (gtk_widget_get_parent(child) != box) return;
  if (gtk_widget_get_last_child(box) == child) return;
  gtk_widget_insert_before(child, box, nullptr);
  gtk_widget_queue_allocate(box);
}

}  // namespace vesk_toolkit_gtk
