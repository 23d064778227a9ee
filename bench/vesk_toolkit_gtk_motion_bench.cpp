// Flights of the GTK back end against setting transforms directly: 1,000 views in a shown window,
// each flying to a new transform, advanced by one frame-clock tick (every view's own tick callback
// samples its flight), against one tick callback that sets the same 1,000 child transforms
// (goal: at most 1.5 times). "Frame" variants run the clock's layout phase after the tick too.
// Needs a display (scripts/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "backend.hpp"
#include "gtk_bench_support.hpp"
#include "motion_internal.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

using gtk_bench::started;
using vesk_geometry::Transform;
namespace testing = vesk_toolkit_gtk::testing;

constexpr int kViews = 1'000;
constexpr std::int64_t kFrameUs = 16'667;
constexpr int kFramesPerFlight = 600;  // a linear flight of 10 s at 60 frames a second

std::int64_t now_us = 1'000'000'000;

Transform target_of(int i) {
  Transform t;
  t.translate_x = 100 + i % 7;
  t.translate_y = 50;
  t.rotation = 90;
  t.scale_x = 1.5;
  t.scale_y = 1.5;
  return t;
}

// What a linear flight from identity to `target` shows at fraction `f`.
Transform sampled(const Transform& target, double f) {
  Transform t = target;
  t.translate_x = f * target.translate_x;
  t.translate_y = f * target.translate_y;
  t.rotation = f * target.rotation;
  t.scale_x = 1 + f * (target.scale_x - 1);
  t.scale_y = 1 + f * (target.scale_y - 1);
  return t;
}

// 1,000 container views of 10 × 10 in rows of 40, in a root view shown in a window.
struct Scene {
  vesk_toolkit_gtk::GtkToolkit toolkit;
  vesk_spec::View root;
  std::vector<vesk_spec::View> views;
  GtkWidget* window = nullptr;

  Scene() {
    root =
        toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, vesk_spec::NodeId(1));
    for (int i = 0; i < kViews; ++i) {
      views.push_back(toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{},
                                      vesk_spec::NodeId(i + 2)));
      toolkit.insert(root, views.back(), static_cast<std::size_t>(i));
      toolkit.set_frame(views.back(), {{(i % 40) * 12.0, (i / 40) * 12.0}, {10, 10}}, std::nullopt);
    }
    GtkWidget* content = vesk_toolkit_gtk::widget_from(root);
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
    gtk_window_set_child(GTK_WINDOW(window), content);
    gtk_window_present(GTK_WINDOW(window));
    testing::pump_until([&] { return gtk_widget_get_mapped(content); });
    testing::pump();
  }
  ~Scene() {
    for (const auto& view : views) toolkit.release(view);
    gtk_window_destroy(GTK_WINDOW(window));
    testing::pump();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  GtkWidget* widget(int i) const { return vesk_toolkit_gtk::widget_from(views[i]); }

  // One frame of the clock: its update phase runs the tick callbacks; with `layout` its layout
  // phase allocates what they changed.
  void tick(bool layout) const {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    g_signal_emit_by_name(clock, "update");
    if (layout) g_signal_emit_by_name(clock, "layout");
  }
};

// Arguments: whether the clock's layout phase runs, and the curve (0: linear over 10 s, 1: the
// default spring of 591 ms). The clock stays within the flights, so none ends.
void BM_Flights(benchmark::State& state) {
  if (!started(state)) return;
  const bool layout = state.range(0) != 0;
  Scene scene;
  vesk_toolkit_gtk::motion::set_clock([] { return now_us; });
  vesk_spec::AnimSpec anim;
  if (state.range(1) == 0) {
    anim.curve = vesk_spec::Curve::Linear{};
    anim.duration_ms = static_cast<std::uint32_t>(kFramesPerFlight * kFrameUs / 1000 + 1);
  }
  const std::int64_t frames = anim.duration_ms * std::int64_t{1000} / kFrameUs;
  const std::int64_t begun = now_us;
  for (int i = 0; i < kViews; ++i) {
    scene.toolkit.set_transform(scene.views[i], target_of(i), anim, 0.5, 0.5);
  }
  for (int i = 0; i < kViews; ++i) {
    if (!vesk_toolkit_gtk::motion::in_flight(scene.widget(i))) {
      state.SkipWithError("a view did not start a flight");
      return;
    }
  }
  std::int64_t frame = 0;
  for (auto _ : state) {
    frame = frame % (frames - 1) + 1;
    now_us = begun + frame * kFrameUs;
    scene.tick(layout);
  }
  vesk_toolkit_gtk::motion::set_clock(nullptr);
  state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(BM_Flights)
    ->ArgNames({"layout", "spring"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

struct Direct {
  const Scene* scene;
  double fraction = 0;
};

gboolean set_all(GtkWidget*, GdkFrameClock*, gpointer data) {
  const auto* direct = static_cast<const Direct*>(data);
  for (int i = 0; i < kViews; ++i) {
    vesk_toolkit_gtk::set_child_transform(direct->scene->widget(i),
                                          sampled(target_of(i), direct->fraction), 0.5, 0.5);
  }
  return G_SOURCE_CONTINUE;
}

void BM_DirectTransforms(benchmark::State& state) {
  if (!started(state)) return;
  const bool layout = state.range(0) != 0;
  Scene scene;
  Direct direct{&scene};
  const guint id = gtk_widget_add_tick_callback(vesk_toolkit_gtk::widget_from(scene.root), set_all,
                                                &direct, nullptr);
  std::int64_t frame = 0;
  for (auto _ : state) {
    frame = frame % (kFramesPerFlight - 1) + 1;
    direct.fraction = static_cast<double>(frame) / kFramesPerFlight;
    scene.tick(layout);
  }
  gtk_widget_remove_tick_callback(vesk_toolkit_gtk::widget_from(scene.root), id);
  state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(BM_DirectTransforms)->ArgName("layout")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
