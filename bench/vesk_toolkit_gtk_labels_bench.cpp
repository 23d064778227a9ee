// Label text changes through the GTK back end's `update` against `gtk_label_set_text` on the same
// kind of GtkLabel: 10,000 patches per iteration, each a different text, on a label shown in a
// window and laid out once at the end. The goal is at most 1.3 times the direct calls. Needs a
// display (scripts/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gtk_bench_support.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

constexpr int kCount = 10'000;

const std::vector<std::string>& texts() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    out.reserve(kCount);
    for (int i = 0; i < kCount; ++i) out.push_back("Inbox \u2014 " + std::to_string(i) + " unread");
    return out;
  }();
  return list;
}

// A shown window holding the label, so that GTK does the work of a visible label.
struct Shown {
  GtkWidget* window = gtk_window_new();
  explicit Shown(GtkWidget* label) {
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 40);
    gtk_window_present(GTK_WINDOW(window));
    vesk_toolkit_gtk::testing::pump_until([&] { return gtk_widget_get_mapped(label); });
  }
  ~Shown() { gtk_window_destroy(GTK_WINDOW(window)); }
  void settle() { vesk_toolkit_gtk::testing::pump(); }
};

void BM_ToolkitLabelText(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  vesk_toolkit_gtk::GtkToolkit toolkit;
  vesk_spec::props::LabelProps props;
  props.text = "Inbox";
  const vesk_spec::View label = toolkit.realize("vesk.label", props, vesk_spec::NodeId(1));
  Shown shown(static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(label)));
  std::vector<std::any> patches;
  patches.reserve(kCount);
  for (const auto& text : texts()) {
    patches.emplace_back(vesk_spec::props::LabelPatch(vesk_spec::props::LabelPatch::Text{text}));
  }
  for (auto _ : state) {
    for (const auto& patch : patches) toolkit.update(label, "vesk.label", patch, std::nullopt);
    shown.settle();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ToolkitLabelText)->Unit(benchmark::kMillisecond);

void BM_DirectLabelText(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  // The same widget as the back end makes, changed directly.
  vesk_toolkit_gtk::GtkToolkit toolkit;
  vesk_spec::props::LabelProps props;
  props.text = "Inbox";
  const vesk_spec::View view = toolkit.realize("vesk.label", props, vesk_spec::NodeId(1));
  GtkWidget* label = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(view));
  Shown shown(label);
  for (auto _ : state) {
    for (const auto& text : texts()) gtk_label_set_text(GTK_LABEL(label), text.c_str());
    shown.settle();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DirectLabelText)->Unit(benchmark::kMillisecond);

}  // namespace
