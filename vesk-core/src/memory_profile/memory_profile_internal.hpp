// What the memory profile's source and its tests share: the profile record and its summary, and
// the sampler's reading, wait and thread start, which tests replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vesk_core::memory_profile::detail {

// The name of the sampler thread (the system keeps at most 15 bytes).
inline constexpr const char* kSamplerThreadName = "vesk-memprofile";

struct Profile {
  std::optional<std::uint64_t> min;   // smallest successful sample, in bytes
  std::optional<std::uint64_t> max;   // largest successful sample
  std::optional<std::uint64_t> last;  // most recent sample; none when it failed
  unsigned __int128 sum = 0;          // total of the successful samples
  std::uint64_t count = 0;            // number of successful samples
  bool stopped = false;
};

// Records one reading: `last` becomes it; a successful one also counts into sum, count, min and
// max.
void add_sample(Profile& profile, std::optional<std::uint64_t> sample);

// The summary line of a profile (figures in MB with two decimals, or "unknown").
std::string summary(const Profile& profile);

using SampleFn = std::optional<std::uint64_t> (*)();
using WaitFn = void (*)();
using StartFn = bool (*)(const std::string& name, std::move_only_function<void()> body);

// Replaces how a sample is read (lifecycle::resident_memory), how the sampler waits between
// samples (one second) and how its thread is started; a null member restores the real one.
struct Probes {
  SampleFn sample = nullptr;
  WaitFn wait = nullptr;
  StartFn start_thread = nullptr;
};
void set_probes_for_testing(Probes probes);

// Forgets the profile, so that the next start begins a new one; sampler threads of the forgotten
// profile end at their next wake-up without sampling.
void reset_for_testing();

// The number of sampler threads that have not ended yet.
std::size_t running_samplers();

}  // namespace vesk_core::memory_profile::detail
