// Cold start of the planner against a bare GTK 4 program (veskapp_start_peer: a GtkListView of
// 10,000 labels), measured alike in the same run: from spawn to the first frame that shows list
// rows (the line each writes on VESK_FIRST_FRAME_FD), and the process's peak resident size
// (ru_maxrss from wait4). tarnwick starts on a data folder of 10,000 tasks, made once and copied
// fresh for every start; the publisher's feed is made unreachable through a proxy on a closed
// port, and must not delay the frame. Goals: tarnwick within 1.5 times the peer's time and twice
// its peak size. Release build, on a display:
//   scripts/with-display build/release/bench/veskapp_start_bench
//
// The two programs start by turns, in pairs whose order alternates, after one start of each that
// is not counted: a change of the machine's load or of the display server's state during the run
// then falls on both alike, and neither pays alone for being the display's first client. Each
// benchmark reports the median of its program's starts (and of their peak sizes); the counters
// give the fastest and slowest start besides.
//
// At the first frame, the main thread's time on a core and its time ready to run but waiting for
// one (the kernel's schedstat of the thread) are read too, and their medians reported: a start
// slower than its instructions explain is then told apart from one that waited behind the
// program's other threads or other processes on the cores it runs on.
#include "veskapp_start_seed.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppFolder = "app.tarnwick.Tarnwick";

fs::path fresh_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / fmt::format("{}-XXXXXX", name)).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A folder removed with everything in it when the process ends.
struct RemovedAtExit {
  fs::path path;
  ~RemovedAtExit() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Writes a planner file of 10,000 tasks into the data folder; false when it cannot.
bool seed_planner(const fs::path& data) {
  fs::create_directories(data / kAppFolder);
  return veskapp_bench::write_start_planner(data / kAppFolder / "tarnwick-v1.sqlite");
}

// A data folder holding a planner file of 10,000 tasks, made once per process. It is made in a
// child process: a started program's ru_maxrss begins at the peak size of the process that
// started it (exec keeps the old image's peak), so this process must stay small for the sizes
// of both programs to be their own.
const fs::path& seeded_data() {
  static const RemovedAtExit seed{fresh_folder("veskapp-start-seed")};
  static const fs::path folder = [] {
    const fs::path data = seed.path / "data";
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) std::_Exit(seed_planner(data) ? 0 : 1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::abort();
    }
    return data;
  }();
  return folder;
}

// A thread's time on a core and time ready to run but waiting for a core, so far.
struct ThreadTimes {
  double running_ms = 0;
  double ready_ms = 0;
};

// The main thread's times; none where the kernel does not keep them.
std::optional<ThreadTimes> main_thread_times(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/task/{}/schedstat", pid, pid));
  long long running_ns = 0;
  long long ready_ns = 0;
  if (!(in >> running_ns >> ready_ns)) return std::nullopt;
  return ThreadTimes{static_cast<double>(running_ns) / 1e6, static_cast<double>(ready_ns) / 1e6};
}

struct Started {
  double seconds = 0;
  long peak_kib = 0;
  std::optional<ThreadTimes> main_thread;  // at the first frame
};

// Spawns `program` with the extra environment and descriptor 3 as its report line; answers the
// time to the line and the peak size once it is stopped, none when no line came within a minute.
std::optional<Started> start_once(const std::string& program,
                                  const std::vector<std::string>& extra) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> owned(extra);
  owned.emplace_back("VESK_FIRST_FRAME_FD=3");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool replaced = name == "VESK_FIRST_FRAME_FD";
    for (const std::string& given : extra) {
      replaced = replaced || given.substr(0, given.find('=')) == name;
    }
    if (!replaced) owned.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& text : owned) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
  pid_t pid = -1;
  const auto began = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return std::nullopt;
  }
  std::optional<Started> result;
  std::string line;
  pollfd watched{ends[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos) {
    const auto waited = std::chrono::steady_clock::now() - began;
    const int left =
        60'000 -
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
    if (left <= 0 || ::poll(&watched, 1, left) <= 0) break;
    char buffer[128];
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  const auto shown = std::chrono::steady_clock::now();
  const std::optional<ThreadTimes> main_thread = main_thread_times(pid);
  ::close(ends[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (line.find('\n') != std::string::npos) {
    result = Started{std::chrono::duration<double>(shown - began).count(), usage.ru_maxrss,
                     main_thread};
  }
  return result;
}

// The samples of one program over the run.
struct Starts {
  std::vector<double> seconds;
  std::vector<double> peak_mib;
  // The main thread's times at the first frame, of the starts that have them.
  std::vector<double> main_running_ms;
  std::vector<double> main_ready_ms;
};

struct PairedStarts {
  Starts planner;
  Starts peer;
  std::string error;  // empty when every start showed its first frame
};

constexpr int kCountedPairs = 11;

// Starts `program` once in a fresh home (holding a copy of the seeded data for the planner).
std::optional<Started> start_in_fresh_home(const std::string& program, bool planner) {
  const fs::path home = fresh_folder("veskapp-start");
  std::vector<std::string> extra{
      "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_DATA_HOME=" + (home / "data").string(),
      // The publisher's feed cannot be reached.
      "https_proxy=http://127.0.0.1:9", "http_proxy=http://127.0.0.1:9",
      "HTTPS_PROXY=http://127.0.0.1:9", "no_proxy=", "NO_PROXY="};
  if (planner) fs::copy(seeded_data(), home / "data", fs::copy_options::recursive);
  std::optional<Started> started = start_once(program, extra);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return started;
}

// Both programs' starts, taken once per process by turns: one uncounted start of each, then
// kCountedPairs pairs, the planner first in even pairs and the peer first in odd ones.
const PairedStarts& paired_starts() {
  static const PairedStarts run = [] {
    PairedStarts got;
    static_cast<void>(seeded_data());
    const auto start = [&got](bool planner, bool counted) {
      const std::optional<Started> started =
          start_in_fresh_home(planner ? VESKAPP_TARNWICK_PATH : VESKAPP_START_PEER_PATH, planner);
      if (!started) {
        got.error = fmt::format("no first frame from {} within a minute",
                                planner ? "tarnwick" : "the peer");
        return false;
      }
      if (counted) {
        Starts& into = planner ? got.planner : got.peer;
        into.seconds.push_back(started->seconds);
        into.peak_mib.push_back(static_cast<double>(started->peak_kib) / 1024.0);
        if (started->main_thread) {
          into.main_running_ms.push_back(started->main_thread->running_ms);
          into.main_ready_ms.push_back(started->main_thread->ready_ms);
        }
      }
      return true;
    };
    if (!start(true, false) || !start(false, false)) return got;
    for (int pair = 0; pair < kCountedPairs; ++pair) {
      const bool planner_first = pair % 2 == 0;
      if (!start(planner_first, true) || !start(!planner_first, true)) return got;
    }
    return got;
  }();
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report_starts(benchmark::State& state, bool planner) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display: run through scripts/with-display");
    return;
  }
  const PairedStarts& run = paired_starts();
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  const Starts& starts = planner ? run.planner : run.peer;
  for (auto _ : state) state.SetIterationTime(median(starts.seconds));
  state.counters["peak_rss_mib"] = median(starts.peak_mib);
  state.counters["starts"] = static_cast<double>(starts.seconds.size());
  state.counters["fastest_ms"] =
      1000 * *std::min_element(starts.seconds.begin(), starts.seconds.end());
  state.counters["slowest_ms"] =
      1000 * *std::max_element(starts.seconds.begin(), starts.seconds.end());
  if (!starts.main_running_ms.empty()) {
    state.counters["main_running_ms"] = median(starts.main_running_ms);
    state.counters["main_ready_ms"] = median(starts.main_ready_ms);
  }
}

void BM_ColdStartTarnwick(benchmark::State& state) {
  report_starts(state, true);
}
BENCHMARK(BM_ColdStartTarnwick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ColdStartBareGtk(benchmark::State& state) {
  report_starts(state, false);
}
BENCHMARK(BM_ColdStartBareGtk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
