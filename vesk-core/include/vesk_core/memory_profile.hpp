// The memory profile of a development run: when VESK_MEMORY_PROFILE is "1", the process's memory
// use is sampled once a second from launch to exit on a background thread, and a summary of the
// samples is appended to the clean-exit line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk_core::memory_profile {

// Starts profiling when VESK_MEMORY_PROFILE is exactly "1": takes the first sample and starts
// the sampler thread "vesk-memprofile". A second start does nothing. Failing to start the thread
// is fatal. Any thread (lifecycle's note_launch calls it).
void start();

// Adds the final sample (`bytes` when `ok`, else a failed reading), stops sampling and answers
// "Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s interval)"; nothing
// when the profile never started. Once stopped, later calls add nothing and answer the same.
std::optional<std::string> finish(bool ok, std::uint64_t bytes);

}  // namespace vesk_core::memory_profile
