// The holder of a library's per-thread root object: made on the thread's first access and
// destroyed with the thread; an access after that teardown stops the program. Each library's
// root source keeps its own root type (local to that source), so each gets its own holder.
#pragma once

#include <vesk_log/fatal.hpp>

namespace vesk_core::thread_root {

enum class State : unsigned char { NotCreated, Alive, TornDown };

// Trivially destructible, so it stays readable while the thread's other storage is destroyed.
template <typename Root>
inline thread_local State t_state = State::NotCreated;

template <typename Root>
struct Holder {
  Root* root = nullptr;
  ~Holder() {
    t_state<Root> = State::TornDown;
    delete root;
    root = nullptr;
  }
};

template <typename Root>
inline thread_local Holder<Root> t_holder;

// The calling thread's root, made on first use; `torn_down` is the fatal message for a use after
// the thread's teardown.
template <typename Root>
Root& get(const char* torn_down) {
  if (t_state<Root> == State::Alive) [[likely]] {
    return *t_holder<Root>.root;
  }
  if (t_state<Root> == State::TornDown) vesk::fatal(torn_down);
  t_holder<Root>.root = new Root();
  t_state<Root> = State::Alive;
  return *t_holder<Root>.root;
}

template <typename Root>
State state() {
  return t_state<Root>;
}

}  // namespace vesk_core::thread_root
