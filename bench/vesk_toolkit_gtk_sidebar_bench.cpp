// The sidebar of the GTK back end against a plain GtkListView over a GtkStringList: an items
// patch that replaces all 1,000 items of a shown sidebar (with section headers every 50 items and
// a badge on every tenth), against replacing the 1,000 strings of a shown string list (goal: at
// most 1.5 times the plain list). Needs a display (scripts/with-display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gtk_bench_support.hpp"
#include "sidebar_internal.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

namespace props = vesk_spec::props;
using gtk_bench::settle;
using gtk_bench::Window;

constexpr std::size_t kItems = 1'000;

// Windows 220 wide.
constexpr int kWidth = 220;

props::NavMenuRows rows(std::size_t generation) {
  props::NavMenuRows made;
  for (std::size_t i = 0; i < kItems; ++i) {
    made.titles.push_back("Item " + std::to_string(i) + "." + std::to_string(generation));
    made.section_titles.push_back(
        i % 50 == 0 ? std::optional<std::string>("Section " + std::to_string(i / 50))
                    : std::nullopt);
    made.badges.push_back(i % 10 == 0 ? std::optional<std::string>(std::to_string(i))
                                      : std::nullopt);
  }
  return made;
}

void BM_SidebarItemsPatch(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  vesk_toolkit_gtk::GtkToolkit toolkit;
  props::NavMenuProps p;
  p.rows = rows(0);
  const vesk_spec::View menu = toolkit.realize("vesk.nav_menu", p, vesk_spec::NodeId(1));
  GtkWidget* handle = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(menu));
  Window window(handle, kWidth);
  settle(vesk_toolkit_gtk::sidebar::list_view_of(handle));
  // Two item lists taken in turn, so that every patch changes what is shown.
  const std::any patches[] = {
      props::NavMenuPatch(props::NavMenuPatch::Columns{0, rows(1), std::nullopt}),
      props::NavMenuPatch(props::NavMenuPatch::Columns{0, rows(2), std::nullopt})};
  std::size_t turn = 0;
  for (auto _ : state) {
    toolkit.update(menu, "vesk.nav_menu", patches[turn++ % 2], std::nullopt);
    vesk_toolkit_gtk::testing::pump();
  }
  gtk_window_set_child(GTK_WINDOW(window.window), nullptr);
  toolkit.release(menu);
}
BENCHMARK(BM_SidebarItemsPatch)->Unit(benchmark::kMillisecond);

GtkListItemFactory* label_factory() {
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item) {
                     gtk_list_item_set_child(item, gtk_label_new(""));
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

void BM_StringListReplaced(benchmark::State& state) {
  if (!gtk_bench::started(state)) return;
  // The same rows as text: titles with the headers between them.
  std::vector<std::string> texts[2];
  for (std::size_t generation = 0; generation < 2; ++generation) {
    const props::NavMenuRows made = rows(generation + 1);
    for (std::size_t i = 0; i < kItems; ++i) {
      if (made.section_titles[i]) texts[generation].push_back(*made.section_titles[i]);
      texts[generation].push_back(made.titles[i]);
    }
  }
  const std::vector<const char*> pointers[2] = {gtk_bench::c_strings(texts[0]),
                                                gtk_bench::c_strings(texts[1])};
  GtkStringList* strings = gtk_string_list_new(pointers[0].data());
  GtkWidget* view = gtk_bench::string_list_view(strings, label_factory());
  gtk_widget_add_css_class(view, "navigation-sidebar");
  Window window(gtk_bench::scrolled(view), kWidth);
  settle(view);
  std::size_t turn = 0;
  for (auto _ : state) {
    const auto& next = pointers[++turn % 2];
    const guint count = g_list_model_get_n_items(G_LIST_MODEL(strings));
    gtk_string_list_splice(strings, 0, count, next.data());
    vesk_toolkit_gtk::testing::pump();
  }
}
BENCHMARK(BM_StringListReplaced)->Unit(benchmark::kMillisecond);

}  // namespace
