// Posting work to the main thread: the process-wide main poster and delayed poster that the
// launcher installs once at start-up, and on_main / on_main_delayed, which any thread may call.
// The runtime owns no event loop; these hooks are its only way onto the main thread's loop.
#pragma once

#include <cstdint>
#include <functional>

namespace vesk_reactive {

// A closure to run once on the main thread; it must be safe to hand to another thread.
using PostedJob = std::move_only_function<void()>;

// Runs a job on the main thread, later. Must be callable from any thread. The launcher's poster
// hands the job to the platform's main-queue post, running it through the element tree's
// posted-closure entry (at once when the tree is free, otherwise after the access in progress),
// which contains a failure and then calls recover_from_panic.
using MainPoster = std::function<void(PostedJob)>;

// Runs a job on the main thread after a delay in milliseconds. Must be callable from any thread.
using DelayedPoster = std::function<void(std::uint32_t, PostedJob)>;

// Installs the process-wide poster. The first installation wins for the life of the process; a
// later one is dropped. Callable from any thread.
void install_main_poster(MainPoster poster);
void install_delayed_poster(DelayedPoster poster);

// True once a main (delayed) poster is installed. Callable from any thread.
bool has_main_poster();
bool has_delayed_poster();

// Hands `job` to the main poster and returns at once; `job` runs later on the main thread.
// Without a poster it stops the program with "vesk-reactive: no main poster installed (backend
// not started)". Callable from any thread.
void on_main(PostedJob job);

// Arms `job` in the delayed queue (delayed.hpp) and hands its fire closure to the delayed
// poster; `job` runs on the main thread once `ms` milliseconds have passed, in deadline order
// with the other due jobs armed on the calling thread. Without a delayed poster it stops the
// program with "vesk-reactive: no delayed poster installed (backend not started)".
void on_main_delayed(std::uint32_t ms, PostedJob job);

}  // namespace vesk_reactive
