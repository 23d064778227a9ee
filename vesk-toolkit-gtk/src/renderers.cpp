// What renderers of other libraries use of the back end: the link-time producer list, the
// container view, item images and the window around a view.
#include <algorithm>
#include <cmath>

#include "backend.hpp"
#include "images_internal.hpp"
#include "item_images_internal.hpp"
#include "vesk_toolkit_gtk/renderers.hpp"

[[gnu::weak]] extern const vesk_toolkit_gtk::RendererProducer __start_vesk_gtk_renderers[];
[[gnu::weak]] extern const vesk_toolkit_gtk::RendererProducer __stop_vesk_gtk_renderers[];

namespace vesk_toolkit_gtk {

namespace outside_detail {

// The back end's record of a window, or null for a window it did not make.
WindowRecord* window_record(void* window) {
  if (window == nullptr) return nullptr;
  State& s = state();
  if (s.first && s.first->window == window) return s.first.get();
  for (const auto& record : s.secondary) {
    if (record->window == window) return record.get();
  }
  return nullptr;
}

}  // namespace outside_detail

std::vector<RendererProducer> linked_renderers() {
  std::vector<RendererProducer> list;
  if (__start_vesk_gtk_renderers == nullptr) return list;
  for (const RendererProducer* entry = __start_vesk_gtk_renderers;
       entry != __stop_vesk_gtk_renderers; ++entry) {
    if (*entry != nullptr) list.push_back(*entry);
  }
  return list;
}

vesk_spec::View container_view(std::string_view kind, vesk_spec::NodeId node) {
  return vesk_spec::View::make<GtkView>(vesk_box_new(), std::string(kind), node);
}

void* item_image(const vesk_spec::Icon& icon, int pixels) {
  return symbolic_icon_image(icon, pixels);
}

void* header_bar_of(void* window) {
  const WindowRecord* record = outside_detail::window_record(window);
  return record != nullptr ? record->header : nullptr;
}

std::optional<vesk_geometry::Rect> work_area_of_window(void* window) {
  return work_area_near(static_cast<GtkWindow*>(window));
}

double header_height_of(void* window) {
  const WindowRecord* record = outside_detail::window_record(window);
  return record != nullptr ? titlebar_height(*record) : 0;
}

std::optional<double> content_height_of(void* window) {
  const WindowRecord* record = outside_detail::window_record(window);
  if (record == nullptr) return std::nullopt;
  GtkWidget* content = widget_from(record->content);
  if (content == nullptr) return std::nullopt;
  return static_cast<double>(gtk_widget_get_height(content));
}

bool set_content_height(void* window, double height) {
  WindowRecord* record = outside_detail::window_record(window);
  if (record == nullptr || !std::isfinite(height)) return false;
  const int h = static_cast<int>(std::clamp(std::ceil(height), 1.0, 100000.0));
  // A window's default size counts its header bar and its own frame besides the content.
  const int around =
      static_cast<int>(titlebar_height(*record)) + window_frame_extent(record->window).down;
  int width = 0, default_height = 0;
  gtk_window_get_default_size(record->window, &width, &default_height);
  if (width <= 0) width = std::max(gtk_widget_get_width(GTK_WIDGET(record->window)), 1);
  // X11 keeps a window's top-left corner when it changes size, so the top edge stays.
  gtk_window_set_default_size(record->window, width, h + std::max(around, 0));
  return true;
}

}  // namespace vesk_toolkit_gtk
