// Local tasks: futures that run as main-thread tasks. The runtime starts them through the
// thread's installed spawner (the launcher's spawner registers the task with the main-thread
// executor); spawn_local hands back a closure that aborts the task.
#pragma once

#include <vesk_async/task.hpp>

#include <functional>

namespace vesk_reactive {

// Aborts a spawned task: removes it from its executor and destroys its coroutine (and what the
// coroutine owns). Nothing happens when the task has already finished.
using AbortTask = std::move_only_function<void()>;

// Starts a task on the calling thread's executor (running it at once up to its first suspension)
// and returns the closure that aborts it.
using Spawner = std::function<AbortTask(vesk_async::Task<void>)>;

// Installs the calling thread's spawner, replacing the previous one (the last one wins).
void install_spawner(Spawner spawner);

// Starts `task` through the calling thread's spawner and returns its abort closure. The spawner
// is called with the runtime released. Without a spawner it stops the program with
// "vesk-reactive: no spawner installed (backend not started)".
AbortTask spawn_local(vesk_async::Task<void> task);

}  // namespace vesk_reactive
