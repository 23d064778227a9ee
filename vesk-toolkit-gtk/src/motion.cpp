// Flights of views: geometry (base frame and transform), opacity and container backgrounds move
// from what the view shows to the new values, sampled on the view's frame clock. Without an
// animation, before a view's first frame, for an unmapped view or for a change too small to see,
// the new values are applied at once. A duration of 0 with a delay holds the old value for the
// delay; every other description samples its curve (repeats and reversing included).
#include "motion_internal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/boxed.hpp"

namespace vesk_toolkit_gtk::motion {

namespace {

using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_geometry::Transform;

struct Geometry {
  Rect frame;
  Transform transform;
};

// How a flight moves from fraction 0 to 1.
struct Timing {
  vesk_spec::AnimSpec spec;
  bool hold = false;  // duration 0: the old value until the delay has passed
  std::int64_t begun = 0;

  // The fraction at `now`, none once the flight has ended.
  std::optional<double> at(std::int64_t now) const {
    const double t = static_cast<double>(now - begun) / 1e6;
    if (hold) {
      if (t >= spec.delay_ms / 1000.0) return std::nullopt;
      return 0.0;
    }
    const vesk_spec::AnimSample sample = sampled(spec, std::max(t, 0.0));
    if (sample.finished) return std::nullopt;
    return sample.value;
  }

 private:
  // Views moved together share one animation started at one time: a frame samples the curve
  // once for all of them rather than once a view (a spring costs an exponential and a sine).
  static vesk_spec::AnimSample sampled(const vesk_spec::AnimSpec& spec, double t) {
    struct Last {
      vesk_spec::AnimSpec spec;
      double t = 0;
      vesk_spec::AnimSample sample;
    };
    static std::optional<Last> last;
    if (!last || last->t != t || !(last->spec == spec)) last = Last{spec, t, spec.sample(t)};
    return last->sample;
  }
};

struct Flight {
  Geometry start;
  Geometry target;
  Timing timing;
};

struct Fade {
  double from = 1;
  double to = 1;
  Timing timing;
};

struct Fill {
  Color from;
  Color to;
  std::optional<vesk_spec::Paint> final;
  Timing timing;
};

struct Motion {
  std::optional<Rect> base;
  std::optional<Transform> transform;
  double anchor_x = 0.5;
  double anchor_y = 0.5;
  // Held apart while they run: every placed view has a motion record, few are moving.
  vesk_spec::Boxed<Flight> flight;
  vesk_spec::Boxed<Fade> fade;
  vesk_spec::Boxed<Fill> fill;
  // The opacity shown (GTK keeps a widget's opacity in steps of 1/255).
  std::optional<double> opacity;
  // The native whose driver advances the view's flights, or the view's own tick callback while
  // it waits to be realized.
  GtkWidget* driver = nullptr;
  guint parked = 0;
  ChildGeometry* placement = nullptr;  // the widget's own, kept for its life

  bool flying() const { return flight || fade || fill; }
};

void show_opacity(GtkWidget* widget, Motion& m, double opacity) {
  m.opacity = opacity;
  gtk_widget_set_opacity(widget, opacity);
}

std::int64_t monotonic() {
  return g_get_monotonic_time();
}

Clock the_clock = monotonic;

GQuark motion_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-motion");
  return quark;
}

Motion* find(GtkWidget* widget) {
  return static_cast<Motion*>(g_object_get_qdata(G_OBJECT(widget), motion_quark()));
}

Motion& motion_of(GtkWidget* widget) {
  if (Motion* m = find(widget)) return *m;
  auto* m = new Motion;
  g_object_set_qdata_full(G_OBJECT(widget), motion_quark(), m,
                          [](gpointer data) { delete static_cast<Motion*>(data); });
  return *m;
}

double lerp(double a, double b, double f) {
  return a + f * (b - a);
}

Geometry sample(const Geometry& a, const Geometry& b, double f) {
  Geometry g;
  g.frame = Rect{
      {lerp(a.frame.origin.x, b.frame.origin.x, f), lerp(a.frame.origin.y, b.frame.origin.y, f)},
      {lerp(a.frame.size.width, b.frame.size.width, f),
       lerp(a.frame.size.height, b.frame.size.height, f)}};
  g.transform = b.transform;
  g.transform.translate_x = lerp(a.transform.translate_x, b.transform.translate_x, f);
  g.transform.translate_y = lerp(a.transform.translate_y, b.transform.translate_y, f);
  g.transform.scale_x = lerp(a.transform.scale_x, b.transform.scale_x, f);
  g.transform.scale_y = lerp(a.transform.scale_y, b.transform.scale_y, f);
  g.transform.rotation = lerp(a.transform.rotation, b.transform.rotation, f);
  return g;
}

Color mix(const Color& a, const Color& b, double f) {
  const double g = std::clamp(f, 0.0, 1.0);
  return Color{lerp(a.r, b.r, g), lerp(a.g, b.g, g), lerp(a.b, b.b, g), lerp(a.a, b.a, g)};
}

void apply(GtkWidget* widget, Motion& m, const Geometry& g) {
  if (m.placement == nullptr) m.placement = &child_geometry(widget);
  set_child_placement(widget, *m.placement, g.frame, m.transform ? &g.transform : nullptr,
                      m.anchor_x, m.anchor_y);
}

std::optional<Geometry> shown(const Motion& m) {
  if (!m.base) return std::nullopt;
  if (m.flight) {
    if (const auto f = m.flight->timing.at(the_clock())) {
      return sample(m.flight->start, m.flight->target, *f);
    }
    return m.flight->target;
  }
  return Geometry{*m.base, m.transform.value_or(Transform::identity())};
}

// The timing of a change, none when it applies at once.
std::optional<Timing> timing_for(const std::optional<vesk_spec::AnimSpec>& anim) {
  if (!anim) return std::nullopt;
  Timing timing{*anim, false, the_clock()};
  if (anim->duration_ms == 0) {
    if (anim->delay_ms == 0) return std::nullopt;
    timing.hold = true;
  }
  return timing;
}

std::optional<Color> shown_background(GtkWidget* box) {
  const auto surface = box_surface(box);
  if (!surface || !surface->background) return std::nullopt;
  const auto* ink = std::get_if<vesk_spec::ink::Ink>(&*surface->background);
  if (ink == nullptr) return std::nullopt;
  return ink_colour(*ink);
}

// Samples the view's flights at `now`.
void advance_at(GtkWidget* widget, Motion& motion, std::int64_t now) {
  Motion* m = &motion;
  if (m->flight) {
    if (const auto f = m->flight->timing.at(now)) {
      apply(widget, *m, sample(m->flight->start, m->flight->target, *f));
    } else {
      const Geometry target = m->flight->target;
      m->flight.reset();
      apply(widget, *m, target);
    }
  }
  if (m->fade) {
    if (const auto f = m->fade->timing.at(now)) {
      show_opacity(widget, *m, std::clamp(lerp(m->fade->from, m->fade->to, *f), 0.0, 1.0));
    } else {
      show_opacity(widget, *m, m->fade->to);
      m->fade.reset();
    }
  }
  if (m->fill) {
    if (const auto f = m->fill->timing.at(now)) {
      box_set_background(
          widget, vesk_spec::Paint(vesk_spec::ink::Ink(mix(m->fill->from, m->fill->to, *f))));
    } else {
      std::optional<vesk_spec::Paint> final = std::move(m->fill->final);
      m->fill.reset();
      box_set_background(widget, std::move(final));
    }
  }
}

// The views in flight within one native widget (a window or popover), advanced together on its
// frame clock's tick: one tick callback per native rather than one per view. Views hold a
// reference while listed; a view whose root changes goes to its new native's driver, and when
// the native is unmapped its views wait on tick callbacks of their own, which run once they are
// shown again (wherever they are then).
struct Driver {
  struct Entry {
    GtkWidget* view;  // owned reference; null once forgotten
    Motion* motion;   // the view's, alive while the entry is
    GtkRoot* root;    // the view's root when it joined
  };
  std::vector<Entry> views;
  guint tick = 0;

  ~Driver() {
    for (const Entry& entry : views) {
      if (entry.view == nullptr) continue;
      entry.motion->driver = nullptr;
      g_object_unref(entry.view);
    }
  }
};

GQuark driver_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-motion-driver");
  return quark;
}

Driver* find_driver(GtkWidget* native) {
  return static_cast<Driver*>(g_object_get_qdata(G_OBJECT(native), driver_quark()));
}

void join(GtkWidget* widget, Motion& m);
void park(GtkWidget* widget, Motion& m);

gboolean on_parked_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    Motion* m = find(widget);
    if (m == nullptr) return;
    m->parked = 0;
    advance(widget);
    if (m->flying()) join(widget, *m);
  });
  return G_SOURCE_REMOVE;
}

// Waits for the view's next tick wherever it is realized.
void park(GtkWidget* widget, Motion& m) {
  m.driver = nullptr;
  if (m.parked == 0) {
    m.parked = gtk_widget_add_tick_callback(widget, on_parked_tick, nullptr, nullptr);
  }
}

// Takes the entry out of its driver.
void drop(Driver::Entry& entry) {
  GtkWidget* view = entry.view;
  entry.view = nullptr;
  entry.motion->driver = nullptr;
  g_object_unref(view);
}

// Advances the driver's views from `i` on. A view whose root changed is not advanced here: the
// driver of where it is now takes it over (or its own tick, once it is shown again).
void advance_views(Driver& driver, std::size_t& i, std::int64_t now) {
  // Views joining while this runs are appended and advanced in this pass too.
  for (; i < driver.views.size(); ++i) {
    const Driver::Entry entry = driver.views[i];
    if (entry.view == nullptr) continue;
    if (gtk_widget_get_root(entry.view) != entry.root) {
      g_object_ref(entry.view);
      drop(driver.views[i]);
      join(entry.view, *entry.motion);
      g_object_unref(entry.view);
      continue;
    }
    advance_at(entry.view, *entry.motion, now);
    // The native may have been unmapped, or the view forgotten, meanwhile.
    if (i >= driver.views.size() || driver.views[i].view != entry.view) continue;
    if (!entry.motion->flying()) drop(driver.views[i]);
  }
}

gboolean on_driver_tick(GtkWidget* native, GdkFrameClock*, gpointer) {
  Driver* driver = find_driver(native);
  if (driver == nullptr) return G_SOURCE_REMOVE;
  const std::int64_t now = the_clock();
  // One guard for the whole pass; a view whose advance fails is dropped and the pass goes on.
  std::size_t i = 0;
  while (!vesk_process::ffi_guard::contain(false, [&] {
    advance_views(*driver, i, now);
    return true;
  })) {
    if (i < driver->views.size() && driver->views[i].view != nullptr) drop(driver->views[i]);
    ++i;
  }
  std::erase_if(driver->views, [](const Driver::Entry& entry) { return entry.view == nullptr; });
  if (!driver->views.empty()) return G_SOURCE_CONTINUE;
  driver->tick = 0;
  return G_SOURCE_REMOVE;
}

void on_native_unmap(GtkWidget* native, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    Driver* driver = find_driver(native);
    if (driver == nullptr) return;
    std::vector<Driver::Entry> views = std::move(driver->views);
    driver->views.clear();
    if (driver->tick != 0) gtk_widget_remove_tick_callback(native, driver->tick);
    driver->tick = 0;
    for (const Driver::Entry& entry : views) {
      if (entry.view == nullptr) continue;
      park(entry.view, *entry.motion);
      g_object_unref(entry.view);
    }
  });
}

// Lists the view with the driver of its native, or parks it while it has none shown.
void join(GtkWidget* widget, Motion& m) {
  GtkNative* native = gtk_widget_get_native(widget);
  GtkWidget* host = native != nullptr ? GTK_WIDGET(native) : nullptr;
  if (host == nullptr || !gtk_widget_get_mapped(host)) {
    park(widget, m);
    return;
  }
  Driver* driver = find_driver(host);
  if (driver == nullptr) {
    driver = new Driver;
    g_object_set_qdata_full(G_OBJECT(host), driver_quark(), driver,
                            [](gpointer data) { delete static_cast<Driver*>(data); });
    g_signal_connect(host, "unmap", G_CALLBACK(on_native_unmap), nullptr);
  }
  driver->views.push_back({GTK_WIDGET(g_object_ref(widget)), &m, gtk_widget_get_root(widget)});
  m.driver = host;
  if (driver->tick == 0) {
    driver->tick = gtk_widget_add_tick_callback(host, on_driver_tick, nullptr, nullptr);
  }
}

void ensure_tick(GtkWidget* widget, Motion& m) {
  if (m.driver == nullptr && m.parked == 0) join(widget, m);
}

void move(GtkWidget* widget, Motion& m, const std::optional<Geometry>& from, const Geometry& target,
          const std::optional<vesk_spec::AnimSpec>& anim) {
  const std::optional<Timing> timing = timing_for(anim);
  if (!from || !timing || !gtk_widget_get_mapped(widget) ||
      change_between(from->frame, from->transform, target.frame, target.transform) <= 0.01) {
    m.flight.reset();
    apply(widget, m, target);
    return;
  }
  m.flight = Flight{*from, target, *timing};
  apply(widget, m, *from);
  ensure_tick(widget, m);
}

}  // namespace

double change_between(const Rect& from_frame, const Transform& from, const Rect& to_frame,
                      const Transform& to) {
  const double l = std::max({1.0, from_frame.size.width, from_frame.size.height,
                             to_frame.size.width, to_frame.size.height});
  auto centre_x = [](const Rect& r, const Transform& t) {
    return r.origin.x + r.size.width / 2 + t.translate_x;
  };
  auto centre_y = [](const Rect& r, const Transform& t) {
    return r.origin.y + r.size.height / 2 + t.translate_y;
  };
  constexpr double kRadians = std::numbers::pi / 180;
  const std::array<double, 7> changes{
      std::fabs(centre_x(to_frame, to) - centre_x(from_frame, from)),
      std::fabs(centre_y(to_frame, to) - centre_y(from_frame, from)),
      std::fabs(to_frame.size.width - from_frame.size.width),
      std::fabs(to_frame.size.height - from_frame.size.height),
      l * std::fabs(to.scale_x - from.scale_x),
      l * std::fabs(to.scale_y - from.scale_y),
      l / 2 * std::fabs((to.rotation - from.rotation) * kRadians),
  };
  double largest = 0;
  for (const double change : changes) {
    if (std::isnan(change)) return std::numeric_limits<double>::infinity();
    largest = std::max(largest, change);
  }
  return largest;
}

void set_clock(Clock clock) {
  the_clock = clock != nullptr ? clock : monotonic;
}

void set_frame(GtkWidget* widget, const Rect& frame,
               const std::optional<vesk_spec::AnimSpec>& anim) {
  Motion& m = motion_of(widget);
  const std::optional<Geometry> from = shown(m);
  m.base = frame;
  move(widget, m, from, Geometry{frame, m.transform.value_or(Transform::identity())}, anim);
}

void set_transform(GtkWidget* widget, const Transform& transform, double anchor_x, double anchor_y,
                   const std::optional<vesk_spec::AnimSpec>& anim) {
  Motion& m = motion_of(widget);
  const std::optional<Geometry> from = shown(m);
  m.transform = transform;
  m.anchor_x = anchor_x;
  m.anchor_y = anchor_y;
  if (!m.base) {
    // Placed at the view's first frame.
    set_child_transform(widget, transform, anchor_x, anchor_y);
    return;
  }
  move(widget, m, from, Geometry{*m.base, transform}, anim);
}

void set_opacity(GtkWidget* widget, const std::optional<vesk_spec::AnimSpec>& anim,
                 double opacity) {
  Motion& m = motion_of(widget);
  const double to = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
  const double from = m.opacity.value_or(gtk_widget_get_opacity(widget));
  const std::optional<Timing> timing = timing_for(anim);
  if (!timing || !gtk_widget_get_mapped(widget) || std::fabs(from - to) <= 1e-6) {
    m.fade.reset();
    show_opacity(widget, m, to);
    return;
  }
  m.fade = Fade{from, to, *timing};
  ensure_tick(widget, m);
}

void set_background(GtkWidget* box, std::optional<vesk_spec::Paint> background,
                    const std::optional<vesk_spec::AnimSpec>& anim) {
  Motion& m = motion_of(box);
  const std::optional<Color> from = shown_background(box);
  const auto* ink = background ? std::get_if<vesk_spec::ink::Ink>(&*background) : nullptr;
  const std::optional<Timing> timing = timing_for(anim);
  if (ink == nullptr || !from || !timing || !gtk_widget_get_mapped(box) ||
      ink_colour(*ink) == *from) {
    m.fill.reset();
    box_set_background(box, std::move(background));
    return;
  }
  Timing fill_timing = *timing;
  m.fill = Fill{*from, ink_colour(*ink), std::move(background), fill_timing};
  ensure_tick(box, m);
}

std::optional<std::pair<Rect, Transform>> shown_geometry(GtkWidget* widget) {
  const Motion* m = find(widget);
  if (m == nullptr) return std::nullopt;
  const auto g = shown(*m);
  if (!g) return std::nullopt;
  return std::pair{g->frame, g->transform};
}

bool in_flight(GtkWidget* widget) {
  const Motion* m = find(widget);
  return m != nullptr && m->flying();
}

void advance(GtkWidget* widget) {
  if (Motion* m = find(widget)) advance_at(widget, *m, the_clock());
}

vesk_spec::Displayed displayed(GtkWidget* widget) {
  vesk_spec::Displayed out;
  const Motion* m = find(widget);
  out.opacity = m != nullptr && m->opacity ? *m->opacity : gtk_widget_get_opacity(widget);
  if (const auto g = shown_geometry(widget)) {
    out.frame = g->first;
    out.translation = vesk_geometry::Point{g->second.translate_x, g->second.translate_y};
  } else if (const auto frame = child_frame(widget)) {
    out.frame = *frame;
  }
  if (is_vesk_box(widget)) out.background = shown_background(widget);
  return out;
}

void forget(GtkWidget* widget) {
  Motion* m = find(widget);
  if (m == nullptr) return;
  if (m->parked != 0) gtk_widget_remove_tick_callback(widget, m->parked);
  GtkWidget* host = m->driver;
  g_object_set_qdata(G_OBJECT(widget), motion_quark(), nullptr);
  Driver* driver = host != nullptr ? find_driver(host) : nullptr;
  if (driver == nullptr) return;
  for (Driver::Entry& entry : driver->views) {
    if (entry.view != widget) continue;
    entry.view = nullptr;
    g_object_unref(widget);
  }
}

}  // namespace vesk_toolkit_gtk::motion
