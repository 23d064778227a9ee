// Cells of the native list and outline handed back to their source once GTK has unbound them:
// on a later turn of the main loop, and only when GTK has not bound the cell again meanwhile.
// `Data` is the collection's state: `bound` (cells bound now), `generation` (a count per cell,
// raised at each bind and unbind) and `source` (an optional source with a `recycle` hook).
// The cells unbound in one turn wait together, handed back in the order GTK unbound them by a
// single posted job.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::list {

namespace recycle_detail {

template <typename Data>
struct Waiting {
  std::weak_ptr<Data> link;
  GtkWidget* cell = nullptr;  // holds a reference
  std::uint64_t generation = 0;
};

template <typename Data>
std::vector<Waiting<Data>>& waiting() {
  thread_local std::vector<Waiting<Data>> cells;
  return cells;
}

template <typename Data>
void hand_back(const Waiting<Data>& entry) {
  if (const auto data = entry.link.lock()) {
    const auto seen = data->generation.find(entry.cell);
    const bool rebound = data->bound.contains(entry.cell) ||
                         (seen != data->generation.end() && seen->second != entry.generation);
    if (!rebound && data->source && data->source->recycle) {
      const auto recycle = data->source->recycle;
      vesk_process::ffi_guard::contain([&] { recycle(entry.cell); });
    }
  }
  g_object_unref(entry.cell);
}

}  // namespace recycle_detail

// Call once the cell is out of `data->bound`.
template <typename Data>
void recycle_later(const std::shared_ptr<Data>& data, GtkWidget* cell) {
  const std::uint64_t generation = ++data->generation[cell];
  g_object_ref(cell);
  auto& waiting = recycle_detail::waiting<Data>();
  waiting.push_back({std::weak_ptr<Data>(data), cell, generation});
  if (waiting.size() > 1) return;
  post_job([] {
    const auto cells = std::exchange(recycle_detail::waiting<Data>(), {});
    for (const auto& entry : cells) recycle_detail::hand_back(entry);
  });
}

}  // namespace vesk_toolkit_gtk::list
