// The GTK back end's view operations against direct GTK calls on the same widget class: 10,000
// containers made, put into a parent and given frames, then laid out once. Needs a display
// (scripts/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <vector>

#include "backend.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

constexpr int kCount = 10'000;

vesk_geometry::Rect frame_of(int i) {
  return {{static_cast<double>(i % 100) * 4, static_cast<double>(i / 100) * 4}, {3, 3}};
}

// Lays the parent out once, as a frame would.
void lay_out(GtkWidget* parent) {
  gtk_widget_measure(parent, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
  gtk_widget_allocate(parent, 400, 400, -1, nullptr);
}

void BM_ToolkitContainers(benchmark::State& state) {
  if (!vesk_toolkit_gtk::testing::start_gtk()) {
    state.SkipWithError("no display: run through scripts/with-display");
    return;
  }
  vesk_toolkit_gtk::GtkToolkit toolkit;
  for (auto _ : state) {
    const vesk_spec::View parent =
        toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, vesk_spec::NodeId(1));
    std::vector<vesk_spec::View> children;
    children.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
      children.push_back(toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{},
                                         vesk_spec::NodeId(i + 2)));
      toolkit.insert(parent, children.back(), static_cast<std::size_t>(i));
      toolkit.set_frame(children.back(), frame_of(i), std::nullopt);
    }
    lay_out(vesk_toolkit_gtk::widget_from(parent));
    for (const auto& child : children) toolkit.release(child);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ToolkitContainers)->Unit(benchmark::kMillisecond);

void BM_DirectContainers(benchmark::State& state) {
  if (!vesk_toolkit_gtk::testing::start_gtk()) {
    state.SkipWithError("no display: run through scripts/with-display");
    return;
  }
  for (auto _ : state) {
    GtkWidget* parent = GTK_WIDGET(g_object_ref_sink(vesk_toolkit_gtk::vesk_box_new()));
    std::vector<GtkWidget*> children;
    children.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
      GtkWidget* child = GTK_WIDGET(g_object_ref_sink(vesk_toolkit_gtk::vesk_box_new()));
      gtk_widget_set_parent(child, parent);
      vesk_toolkit_gtk::set_child_frame(child, frame_of(i));
      children.push_back(child);
    }
    lay_out(parent);
    for (GtkWidget* child : children) {
      gtk_widget_unparent(child);
      g_object_unref(child);
    }
    g_object_unref(parent);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DirectContainers)->Unit(benchmark::kMillisecond);

}  // namespace
