// The holder of a library's per-thread root object: made on the thread's first access and
// destroyed with the thread; an access after that teardown stops the program. Each library's
// root source keeps its own root type (local to that source), so each gets its own holder.
#pragma once

#include <vesk_log/fatal.hpp>

#include <utility>

namespace vesk_core::thread_root {

enum class State : unsigned char { NotCreated, Alive, TornDown };

// Both trivially destructible, so they stay readable while the thread's other storage is
// destroyed.
template <typename Root>
inline thread_local State t_state = State::NotCreated;

template <typename Root>
inline thread_local Root* t_root = nullptr;

// Destroys the thread's root when the thread ends. It lives in `get` as a block-scope
// thread_local: the destructor of a thread_local variable template is not run at thread exit.
template <typename Root>
struct Holder {
  ~Holder() {
    t_state<Root> = State::TornDown;
    delete std::exchange(t_root<Root>, nullptr);
  }
};

// The calling thread's root, made on first use; `torn_down` is the fatal message for a use after
// the thread's teardown.
template <typename Root>
Root& get(const char* torn_down) {
  if (t_state<Root> == State::Alive) [[likely]] {
    return *t_root<Root>;
  }
  if (t_state<Root> == State::TornDown) vesk::fatal(torn_down);
  // Made before the root, so destroyed after everything the root's making touched.
  thread_local Holder<Root> holder;
  (void)holder;
  t_root<Root> = new Root();
  t_state<Root> = State::Alive;
  return *t_root<Root>;
}

template <typename Root>
State state() {
  return t_state<Root>;
}

}  // namespace vesk_core::thread_root
