// The library's per-thread root: one group of cells per module, created together on the thread's
// first access and torn down with the thread.
#include <vesk_pieces/nav/host.hpp>

#include <vesk_core/thread_root.hpp>

#include <optional>

namespace vesk_pieces {

namespace {

// A module adds its group here (one member) and one definition below.
struct TlsRoot {
  std::optional<nav::TlsGroupSlots> nav{std::in_place};
};

TlsRoot& root() {
  return vesk_core::thread_root::get<TlsRoot>(
      "vesk-pieces: the thread's piece state was accessed after its teardown");
}

}  // namespace

}  // namespace vesk_pieces

namespace vesk_core {

template <>
vesk_pieces::nav::TlsGroupSlots& group_of<vesk_pieces::nav::TlsGroupSlots>() {
  return *vesk_pieces::root().nav;
}

}  // namespace vesk_core
