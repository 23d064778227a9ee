// The drag source that lets a row of the native list, outline or sidebar be dragged to a new
// place. `Data` is the collection's state: `drag` (the drag under way from it) and `drag_text`
// (the text that drag carries).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::list {

// What a drag offers: the text as bytes of the given content type.
inline GdkContentProvider* text_provider(const std::string& type, std::string_view text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GdkContentProvider* provider = gdk_content_provider_new_for_bytes(type.c_str(), bytes);
  g_bytes_unref(bytes);
  return provider;
}

// Adds a move-only drag source to `cell`. When a drag is about to start, `payload(data, cell)`
// gives the text it carries (none: the row does not move); the text is kept in `data.drag_text`
// for the drop target to compare with, and offered as content of type `type()`. When the drag
// ends, both are cleared and `ended(data)` runs. The handlers hold the state weakly.
template <typename Data, std::optional<std::string> (*payload)(Data&, GtkWidget*),
          std::string (*type)(), void (*ended)(Data&)>
void add_row_drag_source(GtkWidget* cell, const std::shared_ptr<Data>& data) {
  using Link = std::weak_ptr<Data>;
  GtkDragSource* drag = gtk_drag_source_new();
  gtk_drag_source_set_actions(drag, GDK_ACTION_MOVE);
  const auto connect = [&](const char* signal, GCallback handler) {
    g_signal_connect_data(
        drag, signal, handler, new Link(data),
        [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
        static_cast<GConnectFlags>(0));
  };
  connect("prepare",
          G_CALLBACK(+[](GtkDragSource* source, double, double,
                         gpointer link) -> GdkContentProvider* {
            return vesk_process::ffi_guard::contain(
                static_cast<GdkContentProvider*>(nullptr), [&]() -> GdkContentProvider* {
                  const auto data = static_cast<Link*>(link)->lock();
                  if (!data) return nullptr;
                  GtkWidget* cell = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
                  std::optional<std::string> text = payload(*data, cell);
                  if (!text) return nullptr;
                  data->drag_text = std::move(*text);
                  return text_provider(type(), data->drag_text);
                });
          }));
  connect("drag-begin", G_CALLBACK(+[](GtkDragSource*, GdkDrag* drag, gpointer link) {
            if (const auto data = static_cast<Link*>(link)->lock()) data->drag = drag;
          }));
  connect("drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer link) {
            if (const auto data = static_cast<Link*>(link)->lock()) {
              data->drag = nullptr;
              data->drag_text.clear();
              ended(*data);
            }
          }));
  gtk_widget_add_controller(cell, GTK_EVENT_CONTROLLER(drag));
}

}  // namespace vesk_toolkit_gtk::list
