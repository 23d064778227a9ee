// The bare GTK 4 program the planner's cold start is measured against: a window of 1220 × 800
// holding a GtkListView of 10,000 labels in a scrolled window, nothing else. With
// VESK_FIRST_FRAME_FD naming an open descriptor it writes one line there on the first
// after-paint of the window's frame clock once a row is bound, as the GTK back end does for the
// planner. It runs until it is stopped.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

int report_fd = -1;
bool bound = false;
gulong painted = 0;

// Writes the line on the first after-paint once a row is bound.
void after_paint(GdkFrameClock* clock, gpointer) {
  if (!bound) return;
  g_signal_handler_disconnect(clock, painted);
  const std::string line = "first-frame " + std::to_string(g_get_monotonic_time()) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(report_fd, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
}

void realized(GtkWidget* window, gpointer) {
  if (report_fd < 0) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (clock != nullptr) {
    painted = g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), nullptr);
  }
}

void setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_list_item_set_child(item, label);
}

void bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
  gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(text));
  bound = true;
}

}  // namespace

int main() {
  if (const char* fd = std::getenv("VESK_FIRST_FRAME_FD")) report_fd = std::atoi(fd);
  gtk_init();
  GtkStringList* strings = gtk_string_list_new(nullptr);
  for (int i = 0; i < 10'000; ++i) {
    gtk_string_list_append(strings, ("Task number " + std::to_string(i)).c_str());
  }
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  GtkWidget* list = gtk_list_view_new(
      GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(strings))), factory);
  g_signal_connect(factory, "setup", G_CALLBACK(setup), nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(bind), nullptr);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Bare list");
  gtk_window_set_default_size(GTK_WINDOW(window), 1220, 800);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  g_signal_connect(window, "realize", G_CALLBACK(realized), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  for (;;) g_main_context_iteration(nullptr, TRUE);
}
