// Observation of model values, per thread: a reaction that reads a model value tracks its path
// through a per-path trigger, and waking a path re-runs the observers of the path and of every
// shorter path above it (deepest first).
#pragma once

#include <vesk_model/path.hpp>

#include <vesk_reactive/keys.hpp>

#include <cstddef>

namespace vesk_model {

// Subscribes the running reaction, if any, to `path`. The reaction gives the path up before it
// runs again or when it is removed, and subscribes anew if it reads the path again.
void track(Path path);

// Drops the interest of reaction `run` in `path`. True when that removed the path's entry (it
// was the last observer); its trigger is disposed and the nodes no longer needed are freed.
bool release(Path path, vesk_reactive::NodeKey run);

// Notifies the observers of `path` and of its prefixes (the row above a field, the store above a
// row), deepest first; observers of longer paths below it are not notified.
void wake(Path path);

// The number of observed paths on this thread.
std::size_t observed_paths();

}  // namespace vesk_model
