// Starting the named background threads of vesk_async (the timer thread, the blocking pool).
// The starter is a parameter of the timer table and of the pool so that tests can make a start
// fail; the process-wide ones use start_detached_thread.
#pragma once

#include <functional>
#include <string>

namespace vesk_async {

// Starts a detached thread named `name` that runs `body`; false when no thread could be started.
using ThreadStarter =
    std::function<bool(const std::string& name, std::move_only_function<void()> body)>;

// The system starter: a detached thread with the given name (the first 15 bytes, the system's
// limit). Returns false when the system refuses a new thread.
bool start_detached_thread(const std::string& name, std::move_only_function<void()> body);

// The calling thread's name, as the system keeps it ("" when unavailable).
std::string current_thread_name();

}  // namespace vesk_async
