// The memory profile: a process-wide record under a mutex, filled by the launch sample, a
// detached sampler thread once a second and the final sample of the clean-exit line.
#include "memory_profile_internal.hpp"

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/memory_profile.hpp>

#include <vesk_async/thread_start.hpp>
#include <vesk_log/fatal.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace vesk_core::memory_profile {

namespace {

using detail::Profile;

// Namespace-scope and trivially destructible, so that a sampler still running while the process
// ends finds them intact.
std::mutex g_mutex;
// Guarded by the mutex, like the generation. A finished profile stays here with its stopped flag
// set, so its summary can be asked for again.
std::optional<Profile> g_profile;
// Which profile a sampler belongs to; a sampler of another generation ends.
std::uint64_t g_generation = 0;
// Counts samplers from just before their thread is started until their loop has ended.
std::atomic<std::size_t> g_running{0};
// Null in these three selects the real reading, wait or thread start.
std::atomic<detail::SampleFn> g_sample{nullptr};
std::atomic<detail::WaitFn> g_wait{nullptr};
std::atomic<detail::StartFn> g_start_thread{nullptr};

std::optional<std::uint64_t> take_sample() {
  if (detail::SampleFn probe = g_sample.load(std::memory_order_acquire)) return probe();
  return lifecycle::resident_memory();
}

void wait_between_samples() {
  if (detail::WaitFn probe = g_wait.load(std::memory_order_acquire)) return probe();
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool start_thread(const std::string& name, std::move_only_function<void()> body) {
  if (detail::StartFn probe = g_start_thread.load(std::memory_order_acquire)) {
    return probe(name, std::move(body));
  }
  return vesk_async::start_detached_thread(name, std::move(body));
}

// Waits first, because the launch sample was already taken by start(). The wait holds no lock, so
// finish() is not held up by a sleeping sampler.
void run_sampler(std::uint64_t generation) {
  for (;;) {
    wait_between_samples();
    std::lock_guard lock(g_mutex);
    // Checked after each wait under the same lock as the sample, so nothing is added once finish()
    // has stopped the profile. The generation test ends a sampler whose profile was replaced while
    // it slept.
    if (!g_profile || g_profile->stopped || g_generation != generation) break;
    detail::add_sample(*g_profile, take_sample());
  }
  g_running.fetch_sub(1, std::memory_order_acq_rel);
}

// Uses decimal megabytes: 1,500,000 bytes become "1.50".
std::string megabytes(std::optional<std::uint64_t> bytes) {
  if (!bytes) return "unknown";
  return fmt::format("{:.2f}", static_cast<double>(*bytes) / 1'000'000.0);
}

}  // namespace

namespace detail {

void add_sample(Profile& profile, std::optional<std::uint64_t> sample) {
  // Set even for a failed reading. After 4 MB, 6 MB and a failure, min is 4, max is 6 and the
  // count is 2, but the end figure reads "unknown".
  profile.last = sample;
  if (!sample) return;
  profile.sum += *sample;
  profile.count += 1;
  profile.min = profile.min ? std::min(*profile.min, *sample) : *sample;
  profile.max = profile.max ? std::max(*profile.max, *sample) : *sample;
}

std::string summary(const Profile& profile) {
  std::string average = "unknown";
  // Guards the division: with no successful sample the average stays "unknown".
  if (profile.count != 0) {
    const long double mean = static_cast<long double>(profile.sum) / profile.count;
    average = fmt::format("{:.2f}", static_cast<double>(mean / 1'000'000.0L));
  }
  return fmt::format(
      "Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s interval)",
      megabytes(profile.min), megabytes(profile.max), average, megabytes(profile.last),
      profile.count);
}

void set_probes_for_testing(Probes probes) {
  g_sample.store(probes.sample, std::memory_order_release);
  g_wait.store(probes.wait, std::memory_order_release);
  g_start_thread.store(probes.start_thread, std::memory_order_release);
}

void reset_for_testing() {
  std::lock_guard lock(g_mutex);
  g_profile.reset();
  // A sampler that wakes after a new profile has begun sees another generation and ends, instead
  // of feeding the new record.
  ++g_generation;
}

std::size_t running_samplers() {
  return g_running.load(std::memory_order_acquire);
}

}  // namespace detail

// Does nothing unless VESK_MEMORY_PROFILE is exactly "1". It records the launch sample and then
// starts the sampler thread for this generation.
void start() {
  const char* value = std::getenv("VESK_MEMORY_PROFILE");
  if (value == nullptr || std::string_view(value) != "1") return;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(g_mutex);
    // A second call changes nothing, even after finish(), because the stopped profile is still
    // stored.
    if (g_profile) return;
    Profile profile;
    detail::add_sample(profile, take_sample());
    g_profile = profile;
    generation = ++g_generation;
  }
  // Raised before the thread exists. A sampler could otherwise end and lower the unsigned counter
  // before it had been raised.
  g_running.fetch_add(1, std::memory_order_acq_rel);
  if (!start_thread(detail::kSamplerThreadName, [generation] { run_sampler(generation); })) {
    // The body does not run when the start fails, so its decrement has to be made here.
    g_running.fetch_sub(1, std::memory_order_acq_rel);
    vesk::fatal("vesk-core: could not start the memory profile's sampler thread");
  }
}

std::optional<std::string> finish(bool ok, std::uint64_t bytes) {
  std::lock_guard lock(g_mutex);
  if (!g_profile) return std::nullopt;
  // The first call records the final reading and stops the profile. Further calls ignore their
  // arguments and return the same summary. With ok false, the end figure becomes "unknown".
  if (!g_profile->stopped) {
    detail::add_sample(*g_profile, ok ? std::optional<std::uint64_t>(bytes) : std::nullopt);
    g_profile->stopped = true;
  }
  return detail::summary(*g_profile);
}

}  // namespace vesk_core::memory_profile
