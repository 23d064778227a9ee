// Lifecycle handlers and delivery, the unsupported-phase warning, the launch record and the
// single DidExit with its clean-exit line.
#include "lifecycle_internal.hpp"

#include <vesk_core/frame.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/logging.hpp>
#include <vesk_core/memory_profile.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/flush.hpp>

#include <fmt/core.h>

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <utility>

namespace vesk_core::lifecycle {

namespace {

using detail::Clock;
using detail::LaunchRecord;
using vesk_spec::Lifecycle;

constexpr std::string_view kTarget = "vesk_core::lifecycle";

// Namespace-scope, so they are built before any exit hook is registered and outlive it.
std::mutex g_launched_mutex;
// Empty until note_launch runs, and accessed only under the mutex above.
std::optional<LaunchRecord> g_launched;
// Set by the first DidExit and never cleared, which makes later ones do nothing.
std::atomic<bool> g_exited{false};
std::atomic<detail::NowFn> g_now{nullptr};
std::atomic<detail::MemoryFn> g_memory{nullptr};

Clock::time_point now() {
  // The pointer is loaded once, so the one that is tested is the one that is called even if
  // another thread swaps the probe.
  if (detail::NowFn probe = g_now.load(std::memory_order_acquire)) return probe();
  return Clock::now();
}

std::optional<std::uint64_t> memory_now() {
  if (detail::MemoryFn probe = g_memory.load(std::memory_order_acquire)) return probe();
  return resident_memory();
}

std::size_t number_of(Lifecycle kind) {
  // The value serves as an index into the name table and the warning bits, so the enumerators must
  // keep the order of that table and stay below 9.
  return static_cast<std::size_t>(kind);
}

// The kinds a back end without a tree is taken to deliver.
bool supported_without_tree(Lifecycle kind) {
  return kind != Lifecycle::WillEnterForeground && kind != Lifecycle::DidEnterBackground &&
         kind != Lifecycle::DidReceiveMemoryWarning;
}

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// The number of kilobytes on the line that starts with `label` (such as "Pss:").
std::optional<std::uint64_t> kilobytes_of(std::string_view text, std::string_view label) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack a newline. The next start then lies past the end of the text, which
    // ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The label includes its colon, so "Pss:" doesn't match a line such as "Pss_Anon:". Only the
    // first matching line counts: if it holds no number, the result is nothing and no later line
    // is tried.
    if (!line.starts_with(label)) continue;
    line.remove_prefix(label.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : line) {
      if (c < '0' || c > '9') break;
      // Checked before the multiplication, so an absurdly long number yields nothing instead of a
      // wrapped value.
      if (value > (UINT64_MAX - 9) / 10 / 1024) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

void write_clean_exit_line() {
  std::optional<LaunchRecord> launch;
  {
    std::lock_guard lock(g_launched_mutex);
    // The record is copied so that the lock is released before the clock, the memory reading and
    // the logger are used.
    launch = g_launched;
  }
  std::optional<std::string> environment_version;
  if (const char* value = std::getenv("VESK_APP_VERSION")) environment_version = value;
  const std::string line =
      detail::clean_exit_line(launch, now(), memory_now(), environment_version);
  vesk_log::info(kTarget, "{}", line);
}

void exit_hook() {
  try {
    // If DidExit was already dispatched earlier, this call returns at once and the exit line isn't
    // written twice.
    dispatch_lifecycle(Lifecycle::DidExit);
  } catch (...) {
    // Nothing may leave a process-exit hook.
    std::abort();
  }
}

}  // namespace

namespace detail {

std::string clean_exit_line(const std::optional<LaunchRecord>& launch, Clock::time_point now,
                            std::optional<std::uint64_t> memory,
                            const std::optional<std::string>& environment_version) {
  const std::string_view name =
      launch && !launch->name.empty() ? std::string_view(launch->name) : "the app";
  std::string version;
  // The version given at launch wins over the environment, and an empty string counts as missing
  // in both places. With neither, the line has no version part at all.
  if (launch && launch->version && !launch->version->empty()) {
    version = " v" + *launch->version;
  } else if (environment_version && !environment_version->empty()) {
    version = " v" + *environment_version;
  }
  std::string run_time = "an unknown time";
  if (launch) {
    const auto elapsed = now - launch->launched;
    // A clock reading before the launch counts as zero seconds. For 3725 seconds the line shows
    // 01:02:05. The hours aren't wrapped at a day, so a run of 100 hours shows 100:00:00.
    const std::int64_t seconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    run_time = fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  // These are decimal megabytes: 52428800 bytes are shown as 52.43 MB.
  const std::string usage =
      memory ? fmt::format("{:.2f} MB", static_cast<double>(*memory) / 1'000'000.0) : "unknown";
  std::string line = fmt::format("Clean exit for {}{} ({}) after {}. Memory usage: {}", name,
                                 version, kBuildKind, run_time, usage);
  // The memory profile ends with the reading the line shows.
  if (auto profile = memory_profile::finish(memory.has_value(), memory.value_or(0))) {
    line += ". ";
    line += *profile;
  }
  return line;
}

std::optional<std::uint64_t> parse_smaps_rollup(std::string_view text) {
  // The file counts in units of 1024 bytes, so "Pss: 1500 kB" gives 1536000. A zero Pss counts as
  // unreadable, but a zero Rss is returned as it stands.
  if (auto pss = kilobytes_of(text, "Pss:"); pss && *pss != 0) return *pss * 1024;
  if (auto rss = kilobytes_of(text, "Rss:")) return *rss * 1024;
  return std::nullopt;
}

void set_probes_for_testing(NowFn now, MemoryFn memory) {
  // The release stores pair with the acquire loads in now and memory_now. The two probes are
  // stored one after the other, not as a single step.
  g_now.store(now, std::memory_order_release);
  g_memory.store(memory, std::memory_order_release);
}

}  // namespace detail

std::string_view name_of(Lifecycle kind) {
  static constexpr std::string_view kNames[] = {"WillLaunch",
                                                "DidLaunch",
                                                "DidBecomeActive",
                                                "WillResignActive",
                                                "WillEnterForeground",
                                                "DidEnterBackground",
                                                "DidReceiveMemoryWarning",
                                                "WillTerminate",
                                                "DidExit"};
  const std::size_t n = number_of(kind);
  return n < std::size(kNames) ? kNames[n] : "Unknown";
}

void on_lifecycle(Lifecycle kind, std::function<void()> handler) {
  // Shared ownership lets dispatch copy the list cheaply and keeps a handler alive while it runs,
  // even if the handlers are reset meanwhile.
  auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
  HANDLERS.with([&](auto& handlers) { handlers[kind].push_back(std::move(shared)); });
  // Before a tree exists it isn't known what the back end delivers, so the check is skipped here;
  // warn_unsupported_registrations can make up for it later.
  if (tree::has_tree()) warn_if_unsupported(kind);
}

void dispatch_lifecycle(Lifecycle kind) {
  switch (kind) {
    case Lifecycle::WillTerminate:
      // The frames of the open windows are saved before anything else runs.
      windows::save_remembered_frames();
      present::shutdown_tasks();
      dispatch_handlers(kind);
      return;
    case Lifecycle::DidExit:
      // The exchange lets exactly one caller through, even when an explicit DidExit and the exit
      // hook meet on different threads.
      if (g_exited.exchange(true, std::memory_order_acq_rel)) return;
      // Not when this thread's framework state is gone (or was never made on this thread).
      if (root_alive()) {
        present::shutdown_tasks();
        dispatch_handlers(kind);
      }
      // This stands outside the check above, so the exit line is written even when the handlers
      // can't run.
      if (vesk_log::enabled(vesk_log::Level::Info, kTarget)) write_clean_exit_line();
      return;
    default:
      dispatch_handlers(kind);
      return;
  }
}

void dispatch_handlers(Lifecycle kind) {
  // This runs for each delivery, including those for which no handler is registered.
  frame::lifecycle(kind);
  // The handlers run from a copy, with the cell released, so one of them may register or reset
  // handlers without disturbing the loop. A handler added for the same kind during delivery first
  // runs at the next one.
  const std::vector<Handler> snapshot = HANDLERS.with_shared([&](const auto& handlers) {
    auto it = handlers.find(kind);
    return it == handlers.end() ? std::vector<Handler>{} : it->second;
  });
  if (snapshot.empty()) return;
  bool failed = false;
  vesk_reactive::batch([&] {
    for (const Handler& handler : snapshot) {
      // Each handler has its own try block, so one that throws doesn't keep the rest from running.
      try {
        (*handler)();
      } catch (abi::__forced_unwind&) {
        // Thread cancellation and pthread_exit unwind the stack with this exception. It must
        // travel on, since the runtime ends the process when a catch-all swallows it.
        throw;
      } catch (...) {
        failed = true;
        vesk_log::warn(kTarget,
                       "an on_lifecycle({}) handler panicked and was contained — the app "
                       "continues.",
                       name_of(kind));
        notify_contained_panic();
      }
    }
  });
  // Recovery waits until the batch has closed and happens once, however many handlers failed.
  if (failed) vesk_reactive::recover_from_panic();
}

bool lifecycle_supported(Lifecycle kind) {
  if (tree::tree_absent()) return supported_without_tree(kind);
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.supports_lifecycle(kind); });
}

void warn_if_unsupported(Lifecycle kind) {
  if (tree::has_tree()) {
    if (tree::with_tree([&](tree::TreeOps& tree) { return tree.supports_lifecycle(kind); })) {
      return;
    }
  } else if (supported_without_tree(kind)) {
    return;
  }
  // One bit per kind limits the warning to once, however many handlers are registered for it. The
  // bit is stored before the message is logged.
  std::bitset<9> warned = WARNED.get();
  if (warned.test(number_of(kind))) return;
  warned.set(number_of(kind));
  WARNED.set(warned);
  vesk_log::warn(kTarget,
                 "an `on_lifecycle({})` handler was registered, but this backend never delivers "
                 "that phase, so it will not run. Guard it with `vesk::lifecycle_supported(..)` "
                 "or a `vesk::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).",
                 name_of(kind));
}

void warn_unsupported_registrations() {
  // The kinds are copied out first, so the checks, which use the tree and the logger, run after
  // the handler cell is released.
  std::vector<Lifecycle> kinds = HANDLERS.with_shared([](const auto& handlers) {
    std::vector<Lifecycle> listed;
    for (const auto& [kind, list] : handlers) listed.push_back(kind);
    return listed;
  });
  for (Lifecycle kind : kinds) warn_if_unsupported(kind);
}

void reset_handlers() {
  auto removed = HANDLERS.with([](auto& handlers) { return std::exchange(handlers, {}); });
  // With the bits cleared, a registration after the reset can warn again.
  WARNED.set(std::bitset<9>{});
  // The handlers are destroyed here, after the cell is released.
}

void note_launch(std::string name, std::optional<std::string> version) {
  memory_profile::start();
  // The launch time is taken before the lock, so waiting for it doesn't shift the time. Another
  // call replaces the record, and the run time then counts from the later launch.
  LaunchRecord record{std::move(name), std::move(version), now()};
  std::lock_guard lock(g_launched_mutex);
  g_launched = std::move(record);
}

std::optional<std::uint64_t> resident_memory() {
  if (auto text = read_file("/proc/self/smaps_rollup")) {
    if (auto bytes = detail::parse_smaps_rollup(*text)) return bytes;
  }
  // Older kernels: the resident page count of statm.
  if (auto text = read_file("/proc/self/statm")) {
    unsigned long long size = 0;
    unsigned long long resident = 0;
    // Both fields count pages, and the first is read only to get to the second. With 5000 resident
    // pages of 4096 bytes, the result is 20480000 bytes.
    if (std::sscanf(text->c_str(), "%llu %llu", &size, &resident) == 2) {
      const long page = sysconf(_SC_PAGESIZE);
      // sysconf returns -1 on failure, which would turn into a huge factor once converted to
      // unsigned.
      if (page > 0) return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(page);
    }
  }
  return std::nullopt;
}

void deliver_exit_at_process_exit() {
  static std::once_flag registered;
  // However often this function is called, the hook is registered only once.
  std::call_once(registered, [] { (void)std::atexit(exit_hook); });
}

}  // namespace vesk_core::lifecycle
