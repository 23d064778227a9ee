// The native list of the GTK back end against a plain GtkListView over a GtkStringList: a list of
// 10,000 rows attached and shown in a window (goal: at most 1.5 times the plain list), and a splice
// of 1,000 edits applied to a shown list of 10,000 and of 100,000 rows (goal: at most 1.5 times
// the same edits on the string list). Cells of both hold one label. Both sides are timed from the
// change of their rows (the source's key vector; the string list) until the main loop has
// nothing more ready, with one items-changed per edit on both. Needs a display
// (scripts/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk_bench_support.hpp"
#include "list_internal.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

namespace props = vesk_spec::props;
using gtk_bench::settle;
using gtk_bench::Window;
using props::RowDelta;

constexpr std::uint64_t kRows = 10'000;
constexpr std::size_t kEdits = 1'000;

// Windows 300 wide.
constexpr int kWidth = 300;

// The keys 1 to `rows`.
std::shared_ptr<std::vector<std::uint64_t>> row_keys(std::uint64_t rows = kRows) {
  auto keys = std::make_shared<std::vector<std::uint64_t>>();
  for (std::uint64_t i = 0; i < rows; ++i) keys->push_back(i + 1);
  return keys;
}

// Rows of keys whose cells show one label.
vesk_spec::ListSource source_of(const std::shared_ptr<std::vector<std::uint64_t>>& keys) {
  vesk_spec::ListSource source;
  source.row_count = [keys] { return static_cast<std::uint64_t>(keys->size()); };
  source.row_key = [keys](std::uint64_t row) { return row < keys->size() ? (*keys)[row] : 0; };
  auto bind = [keys](std::uint64_t row, vesk_spec::CellHandle cell) {
    auto* box = static_cast<GtkWidget*>(cell);
    GtkWidget* label = gtk_widget_get_first_child(box);
    if (label == nullptr) {
      label = gtk_label_new("");
      gtk_widget_set_parent(label, box);
    }
    const std::string text = "Row " + std::to_string(row < keys->size() ? (*keys)[row] : 0);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  };
  source.bind = bind;
  source.bind_marked = bind;
  source.recycle = [](vesk_spec::CellHandle) {};
  source.release = [](vesk_spec::CellHandle) {};
  source.layout = [](vesk_spec::CellHandle, double) {};
  source.height = [](vesk_spec::CellHandle) { return 30.0; };
  return source;
}

GtkListItemFactory* label_factory() {
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item) {
                     GtkWidget* label = gtk_label_new("");
                     gtk_widget_set_size_request(label, -1, 30);
                     gtk_list_item_set_child(item, label);
                   }),
                   nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item) {
                     auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                     gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)),
                                        gtk_string_object_get_string(text));
                   }),
                   nullptr);
  return factory;
}

std::vector<std::string> row_texts(std::uint64_t rows = kRows) {
  std::vector<std::string> texts;
  texts.reserve(rows);
  for (std::uint64_t i = 0; i < rows; ++i) texts.push_back("Row " + std::to_string(i));
  return texts;
}

// Alternating inserts and removes spread over the list; the count stays the same.
std::vector<RowDelta> edits(std::uint64_t rows) {
  std::vector<RowDelta> out;
  out.reserve(kEdits);
  for (std::size_t i = 0; i < kEdits / 2; ++i) {
    const std::uint64_t at = (i * 7919) % rows;
    out.emplace_back(RowDelta::Insert{at});
    out.emplace_back(RowDelta::Remove{(at * 31 + 17) % rows});
  }
  return out;
}

void BM_ToolkitListShown(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  auto keys = row_keys();
  vesk_toolkit_gtk::list::set_tree_probe([] { return true; });
  vesk_toolkit_gtk::GtkToolkit toolkit;
  for (auto _ : state) {
    const vesk_spec::View list =
        toolkit.realize("vesk.list", props::ListProps{}, vesk_spec::NodeId(1));
    GtkWidget* handle = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(list));
    {
      Window window(handle, kWidth);
      toolkit.attach_list(list, source_of(keys));
      settle(vesk_toolkit_gtk::list::list_view_of(handle));
      gtk_window_set_child(GTK_WINDOW(window.window), nullptr);
    }
    toolkit.release(list);
  }
}
BENCHMARK(BM_ToolkitListShown)->Unit(benchmark::kMillisecond);

void BM_StringListShown(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  const std::vector<std::string> texts = row_texts();
  const std::vector<const char*> pointers = gtk_bench::c_strings(texts);
  for (auto _ : state) {
    GtkStringList* strings = gtk_string_list_new(pointers.data());
    GtkWidget* view = gtk_bench::string_list_view(strings, label_factory());
    Window window(gtk_bench::scrolled(view), kWidth);
    settle(view);
  }
}
BENCHMARK(BM_StringListShown)->Unit(benchmark::kMillisecond);

void BM_ToolkitSplice(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  auto keys = row_keys(rows);
  vesk_toolkit_gtk::list::set_tree_probe([] { return true; });
  vesk_toolkit_gtk::GtkToolkit toolkit;
  const vesk_spec::View list =
      toolkit.realize("vesk.list", props::ListProps{}, vesk_spec::NodeId(1));
  GtkWidget* handle = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(list));
  Window window(handle, kWidth);
  toolkit.attach_list(list, source_of(keys));
  settle(vesk_toolkit_gtk::list::list_view_of(handle));
  const std::vector<RowDelta> splice = edits(rows);
  const std::any patch = props::ListPatch(props::ListPatch::Splice{splice});
  std::uint64_t next = rows + 1;
  for (auto _ : state) {
    // The source's own rows change in the timed part, as the string list's do on the other side.
    for (const RowDelta& edit : splice) {
      if (const auto* insert = std::get_if<RowDelta::Insert>(&edit)) {
        keys->insert(keys->begin() + static_cast<std::ptrdiff_t>(insert->row), next++);
      } else if (const auto* remove = std::get_if<RowDelta::Remove>(&edit)) {
        keys->erase(keys->begin() + static_cast<std::ptrdiff_t>(remove->row));
      }
    }
    toolkit.update(list, "vesk.list", patch, std::nullopt);
    vesk_toolkit_gtk::testing::pump();
  }
  gtk_window_set_child(GTK_WINDOW(window.window), nullptr);
  toolkit.release(list);
}
BENCHMARK(BM_ToolkitSplice)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StringListSplice(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  const std::vector<std::string> texts = row_texts(rows);
  const std::vector<const char*> pointers = gtk_bench::c_strings(texts);
  GtkStringList* strings = gtk_string_list_new(pointers.data());
  GtkWidget* view = gtk_bench::string_list_view(strings, label_factory());
  Window window(gtk_bench::scrolled(view), kWidth);
  settle(view);
  const std::vector<RowDelta> splice = edits(rows);
  const char* added[] = {"Added", nullptr};
  for (auto _ : state) {
    for (const RowDelta& edit : splice) {
      if (const auto* insert = std::get_if<RowDelta::Insert>(&edit)) {
        gtk_string_list_splice(strings, static_cast<guint>(insert->row), 0, added);
      } else if (const auto* remove = std::get_if<RowDelta::Remove>(&edit)) {
        gtk_string_list_remove(strings, static_cast<guint>(remove->row));
      }
    }
    vesk_toolkit_gtk::testing::pump();
  }
}
BENCHMARK(BM_StringListSplice)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
