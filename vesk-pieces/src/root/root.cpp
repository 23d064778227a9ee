// The library's per-thread root: one group of cells per module, created together on the thread's
// first access and torn down with the thread.
#include <vesk_pieces/nav/host.hpp>

#include <vesk_log/fatal.hpp>

#include <optional>

namespace vesk_pieces {

namespace {

// A module adds its group here (one member) and one definition below.
struct TlsRoot {
  std::optional<nav::TlsGroupSlots> nav{std::in_place};
};

enum class RootState : unsigned char { NotCreated, Alive, TornDown };

// Trivially destructible, so it stays readable while the thread's other storage is destroyed.
thread_local RootState t_state = RootState::NotCreated;

struct RootHolder {
  TlsRoot* root = nullptr;
  ~RootHolder() {
    t_state = RootState::TornDown;
    delete root;
    root = nullptr;
  }
};
thread_local RootHolder t_holder;

TlsRoot& root() {
  if (t_state == RootState::Alive) [[likely]] {
    return *t_holder.root;
  }
  if (t_state == RootState::TornDown) {
    vesk::fatal("vesk-pieces: the thread's piece state was accessed after its teardown");
  }
  t_holder.root = new TlsRoot();
  t_state = RootState::Alive;
  return *t_holder.root;
}

}  // namespace

}  // namespace vesk_pieces

namespace vesk_core {

template <>
vesk_pieces::nav::TlsGroupSlots& group_of<vesk_pieces::nav::TlsGroupSlots>() {
  return *vesk_pieces::root().nav;
}

}  // namespace vesk_core
