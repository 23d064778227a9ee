// The thread's model state record and the borrow errors of its cells.
#include "tls.hpp"

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

namespace vesk_model::detail {

namespace {

constinit thread_local TlsGroupSlots* t_slots = nullptr;
constinit thread_local bool t_destroyed = false;

// Destroys the thread's record when the thread ends. The record is unhooked first, so code run
// by the destruction (a sink's owner going away) finds the state gone instead of half-destroyed.
struct Keeper {
  bool armed = false;
  ~Keeper() {
    TlsGroupSlots* slots = t_slots;
    t_slots = nullptr;
    t_destroyed = true;
    delete slots;
  }
};
thread_local Keeper t_keeper;

}  // namespace

void fatal_cell_borrowed(const char* cell) {
  vesk::fatal(fmt::format("vesk-model: {} is already in use on this thread", cell));
}

TlsGroupSlots& tls() {
  if (t_slots) [[likely]]
    return *t_slots;
  if (t_destroyed) {
    vesk::fatal(
        "vesk-model: the model state of this thread has been destroyed (the thread is "
        "ending)");
  }
  t_keeper.armed = true;
  t_slots = new TlsGroupSlots();
  return *t_slots;
}

TlsGroupSlots* tls_if_alive() {
  if (t_destroyed) return nullptr;
  return &tls();
}

}  // namespace vesk_model::detail
