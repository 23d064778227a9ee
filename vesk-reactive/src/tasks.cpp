// The thread's spawner and spawn_local.
#include "runtime_internal.hpp"

#include <vesk_reactive/tasks.hpp>

#include <vesk_log/fatal.hpp>

#include <utility>

namespace vesk_reactive {

void install_spawner(Spawner spawner) {
  SpawnerRef previous;  // destroyed after the runtime is released
  auto fresh = std::make_shared<Spawner>(std::move(spawner));
  Borrow borrow;
  previous = std::exchange(borrow->spawner, std::move(fresh));
}

AbortTask spawn_local(vesk_async::Task<void> task) {
  SpawnerRef spawner;
  {
    // The borrow ends with this block, before the spawner is called, so the spawner may borrow the
    // runtime itself. The copied reference keeps the callable alive even if it installs a
    // replacement while it runs.
    Borrow borrow;
    spawner = borrow->spawner;
  }
  if (!spawner || !*spawner) {
    vesk::fatal("vesk-reactive: no spawner installed (backend not started)");
  }
  return (*spawner)(std::move(task));
}

}  // namespace vesk_reactive
