// Start-up automation: a short script of steps, given at launch in VESK_AUTODRIVE, that takes
// snapshots of the window and drives elements found by their element ids by queueing the events
// their native controls would send. Main thread only.
#pragma once

#include <string_view>

namespace vesk_core {

// Runs every step of the script, left to right, with no delay between them. Steps are separated
// by ";" (empty steps are skipped, nothing is trimmed); a step is "shot:<path>" or
// "<element id>[:<action>[:<argument>]]" with the actions tap, drag, text, press, value, toggle
// and select. Problems are local to their step and only logged. A snapshot is written only to a
// regular file or a new one: a path naming anything else (a symbolic link, a directory, a
// device) is refused with a warning and nothing else is done for that step. Needs the thread's
// tree, free (fatal without one or while it is in use).
void autodrive(std::string_view script);

}  // namespace vesk_core
