// What the lifecycle module's sources and tests share: the launch record, the clean-exit line as
// a function of its inputs, and the clock and memory reading that DidExit uses (replaceable in
// tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_core::lifecycle::detail {

using Clock = std::chrono::steady_clock;

struct LaunchRecord {
  std::string name;
  std::optional<std::string> version;
  Clock::time_point launched;
};

// The kind of build that runs, as the clean-exit line names it: "release" when built without
// assertions, else "debug".
#ifdef NDEBUG
#define VESK_CORE_BUILD_KIND "release"
#else
#define VESK_CORE_BUILD_KIND "debug"
#endif
inline constexpr std::string_view kBuildKind = VESK_CORE_BUILD_KIND;

// "Clean exit for {name}{ v version} ({build kind}) after {hh:mm:ss}. Memory usage: {n.nn MB}",
// with "the app", no version part, "an unknown time" and "unknown" where an input is missing.
// `environment_version` is the value of VESK_APP_VERSION, if set. Finishes the memory profile
// with `memory` and appends ". " and its summary when the profile ran.
std::string clean_exit_line(const std::optional<LaunchRecord>& launch, Clock::time_point now,
                            std::optional<std::uint64_t> memory,
                            const std::optional<std::string>& environment_version);

// Reads the proportional set size ("Pss"), or the resident size ("Rss") when that reads zero,
// from the text of /proc/self/smaps_rollup; nothing when neither line can be read.
std::optional<std::uint64_t> parse_smaps_rollup(std::string_view text);

using NowFn = Clock::time_point (*)();
using MemoryFn = std::optional<std::uint64_t> (*)();

// Replaces the clock of note_launch and DidExit and the memory reading of the clean-exit line;
// null restores the real one.
void set_probes_for_testing(NowFn now, MemoryFn memory);

}  // namespace vesk_core::lifecycle::detail
