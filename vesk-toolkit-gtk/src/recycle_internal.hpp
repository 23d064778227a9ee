// Cells of the native list and outline handed back to their source once GTK has unbound them:
// on a later turn of the main loop, and only when GTK has not bound the cell again meanwhile.
// `Data` is the collection's state: `bound` (cells bound now), `generation` (a count per cell,
// raised at each bind and unbind) and `source` (an optional source with a `recycle` hook).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::list {

// Call once the cell is out of `data->bound`.
template <typename Data>
void recycle_later(const std::shared_ptr<Data>& data, GtkWidget* cell) {
  const std::uint64_t generation = ++data->generation[cell];
  g_object_ref(cell);
  post_job([link = std::weak_ptr<Data>(data), cell, generation] {
    if (const auto data = link.lock()) {
      const auto seen = data->generation.find(cell);
      const bool rebound = data->bound.contains(cell) ||
                           (seen != data->generation.end() && seen->second != generation);
      if (!rebound && data->source && data->source->recycle) {
        const auto source = *data->source;
        vesk_process::ffi_guard::contain([&] { source.recycle(cell); });
      }
    }
    g_object_unref(cell);
  });
}

}  // namespace vesk_toolkit_gtk::list
