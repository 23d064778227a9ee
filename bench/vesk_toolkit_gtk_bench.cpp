// The GTK back end's view operations against direct GTK calls on the same widget class: 10,000
// containers made, put into a parent and given frames, then laid out once. Needs a display
// (scripts/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <vector>

#include "backend.hpp"
#include "gtk_bench_support.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

// Two pairs of benchmarks, each running one workload through the toolkit and once more with GTK
// calls. The container pair shares `frame_of` and `lay_out`, and times building, layout and
// teardown together, since all of it sits inside the state loop. The hit test pair builds its tree
// once before timing, then passes through `shown` and `pick_loop`, so only the picks are measured.
// Both sides of a pair must keep the same geometry and counts, or their times no longer compare.
constexpr int kCount = 10'000;

// Places child `i` in a grid of 100 columns with a pitch of 4: `i` = 250 gives x = 200, y = 8. The
// last, 9999, starts at 396 and ends at 399, inside the 400 by 400 that `lay_out` allocates.
vesk_geometry::Rect frame_of(int i) {
  return {{static_cast<double>(i % 100) * 4, static_cast<double>(i / 100) * 4}, {3, 3}};
}

// Lays the parent out once, as a frame would.
void lay_out(GtkWidget* parent) {
  // GTK expects a widget to be measured before it is allocated, so this call stays although its
  // results are dropped.
  gtk_widget_measure(parent, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
  gtk_widget_allocate(parent, 400, 400, -1, nullptr);
}

void BM_ToolkitContainers(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  vesk_toolkit_gtk::GtkToolkit toolkit;
  for (auto _ : state) {
    const vesk_spec::View parent =
        toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, vesk_spec::NodeId(1));
    std::vector<vesk_spec::View> children;
    children.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
      // Ids run from 2 to 10,001, clear of the parent's 1.
      children.push_back(toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{},
                                         vesk_spec::NodeId(i + 2)));
      // The index equals the number of children already inserted, so each insert appends.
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
  if (!gtk_bench::started(state)) return;
  for (auto _ : state) {
    // A new widget has a floating reference; sinking it makes the loop an owner that must unref it
    // later.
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
      // Unparenting drops the parent's reference; the sunk one keeps the child alive until the
      // unref below.
      gtk_widget_unparent(child);
      g_object_unref(child);
    }
    g_object_unref(parent);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DirectContainers)->Unit(benchmark::kMillisecond);

// Hit testing: 10,000 views (100 rows of 100) in a shown window, every leaf taking the pointer,
// picked at points spread over the tree; against the same tree of plain GtkFixed containers and
// widgets, whose picking GTK does alone.
constexpr int kSide = 100;

// The caller must end the returned window with `gtk_window_destroy`, as GTK itself holds a
// reference to a toplevel.
GtkWidget* shown(GtkWidget* content) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 400);
  gtk_window_set_child(GTK_WINDOW(window), content);
  gtk_window_present(GTK_WINDOW(window));
  // `gtk_widget_pick` passes over unmapped widgets, so picking has to wait for this.
  vesk_toolkit_gtk::testing::pump_until([&] { return gtk_widget_get_mapped(content); });
  vesk_toolkit_gtk::testing::pump();
  return window;
}

void pick_loop(benchmark::State& state, GtkWidget* window) {
  std::size_t hits = 0;
  int i = 0;
  for (auto _ : state) {
    // Adding 1.5 aims at the middle of a 3 by 3 leaf: `i` = 137 is column 37, row 1, giving 149.5
    // and 5.5.
    const double x = (i % kSide) * 4 + 1.5;
    const double y = ((i / kSide) % kSide) * 4 + 1.5;
    hits += gtk_widget_pick(window, x, y, GTK_PICK_DEFAULT) != nullptr ? 1 : 0;
    // 37 shares no factor with 10,000, so all the points are visited before one repeats.
    i = (i + 37) % (kSide * kSide);
  }
  benchmark::DoNotOptimize(hits);
}

void BM_ToolkitHitTest(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  vesk_toolkit_gtk::GtkToolkit toolkit;
  const vesk_spec::View root =
      toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, vesk_spec::NodeId(1));
  std::vector<vesk_spec::View> views;
  for (int row = 0; row < kSide; ++row) {
    views.push_back(toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{},
                                    vesk_spec::NodeId(2 + row)));
    // A copy, because the inner loop grows `views` and a reference to its last element could
    // dangle.
    const vesk_spec::View line = views.back();
    toolkit.insert(root, line, static_cast<std::size_t>(row));
    toolkit.set_frame(line, {{0, row * 4.0}, {400, 4}}, std::nullopt);
    for (int column = 0; column < kSide; ++column) {
      // Leaf ids start at 1000, above the row ids 2 to 101.
      const vesk_spec::NodeId node(1000 + row * kSide + column);
      views.push_back(toolkit.realize("vesk.container", vesk_spec::props::ContainerProps{}, node));
      toolkit.insert(line, views.back(), static_cast<std::size_t>(column));
      // The frame is relative to the row, hence y = 0 in each of them.
      toolkit.set_frame(views.back(), {{column * 4.0, 0}, {3, 3}}, std::nullopt);
      toolkit.enable_gesture(views.back(), node, vesk_spec::GestureKind::Press);
    }
  }
  GtkWidget* window = shown(vesk_toolkit_gtk::widget_from(root));
  pick_loop(state, window);
  gtk_window_destroy(GTK_WINDOW(window));
}
BENCHMARK(BM_ToolkitHitTest);

void BM_PlainHitTest(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  GtkWidget* root = gtk_fixed_new();
  for (int row = 0; row < kSide; ++row) {
    GtkWidget* line = gtk_fixed_new();
    // Matches the 400 by 4 row frames of the toolkit tree.
    gtk_widget_set_size_request(line, 400, 4);
    gtk_fixed_put(GTK_FIXED(root), line, 0, row * 4.0);
    for (int column = 0; column < kSide; ++column) {
      GtkWidget* leaf = gtk_drawing_area_new();
      gtk_widget_set_size_request(leaf, 3, 3);
      gtk_fixed_put(GTK_FIXED(line), leaf, column * 4.0, 0);
    }
  }
  GtkWidget* window = shown(root);
  pick_loop(state, window);
  gtk_window_destroy(GTK_WINDOW(window));
}
BENCHMARK(BM_PlainHitTest);

}  // namespace
