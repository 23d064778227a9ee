// What the GTK back end's benchmarks share: the display check, a shown top-level window around
// one child, waiting until a view is laid out, and the text arrays of plain string lists.
#pragma once

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "vesk_toolkit_gtk/testing.hpp"

namespace gtk_bench {

// False, with the benchmark skipped, when GTK cannot start (no display).
inline bool started(benchmark::State& state) {
  if (vesk_toolkit_gtk::testing::start_gtk()) return true;
  state.SkipWithError("no display: run through scripts/with-display");
  return false;
}

// A presented window of the given width, 600 high, holding `child`; destroyed at scope end.
struct Window {
  GtkWidget* window = gtk_window_new();
  Window(GtkWidget* child, int width) {
    gtk_window_set_child(GTK_WINDOW(window), child);
    gtk_window_set_default_size(GTK_WINDOW(window), width, 600);
    gtk_window_present(GTK_WINDOW(window));
  }
  ~Window() {
    gtk_window_destroy(GTK_WINDOW(window));
    vesk_toolkit_gtk::testing::pump();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
};

// Waits until the view has a height, then for what is still pending.
inline void settle(GtkWidget* view) {
  vesk_toolkit_gtk::testing::pump_until([&] { return gtk_widget_get_height(view) > 0; });
  vesk_toolkit_gtk::testing::pump();
}

// The texts as the null-terminated array a GtkStringList takes; valid while `texts` lives.
inline std::vector<const char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  for (const auto& text : texts) pointers.push_back(text.c_str());
  pointers.push_back(nullptr);
  return pointers;
}

// A plain list view of the strings, each row made by `factory`.
inline GtkWidget* string_list_view(GtkStringList* strings, GtkListItemFactory* factory) {
  return gtk_list_view_new(GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(strings))),
                           factory);
}

// A scrolled window around `child`.
inline GtkWidget* scrolled(GtkWidget* child) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), child);
  return scrolled;
}

}  // namespace gtk_bench
