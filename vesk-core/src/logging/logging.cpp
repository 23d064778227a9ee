/*
 * Formats log records, filters them by level and hands them either to an installed sink or to
 * standard error, and contains exceptions thrown by posted jobs. A record passes the level check,
 * becomes a plain line and goes to the sink if there is one; otherwise it is coloured when the
 * environment allows and written in one piece. The level comes from VESK_LOG, an explicit call or
 * the Info default. The sink and the panic observer are process-wide atomics that can each be
 * installed once. A contained exception is logged, then the reactive state is recovered, then the
 * observer is told.
 */
#include "log_format.hpp"

#include <vesk_core/logging.hpp>

#include <vesk_reactive/flush.hpp>

#include <cxxabi.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vesk_core {
namespace {

// Set once anyone has chosen the level filter.
std::atomic<bool> g_log_level_set{false};
// Null until installed, and swapped in from null alone, so a reader that sees a sink can go on
// using it.
std::atomic<LogSink> g_log_sink{nullptr};
std::atomic<ContainedPanicObserver> g_contained_panic_observer{nullptr};

// Compares the two enums as numbers, so levels and filters must share one scale on which a larger
// value is more verbose.
bool passes_filter(vesk_log::Level level) {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(vesk_log::max_level());
}

// Keeps an unset variable (no value) apart from one set to an empty string; the colour rules test
// for both.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool stderr_colour() {
  // Decided at the first coloured write and kept, so later changes to the environment have no
  // effect.
  static const bool colour =
      logging_detail::accepts_colour(logging_detail::read_colour_environment());
  return colour;
}

}  // namespace

namespace logging_detail {

std::optional<vesk_log::LevelFilter> parse_log_filter(std::string_view value) {
  static constexpr std::pair<std::string_view, vesk_log::LevelFilter> kNames[] = {
      {"off", vesk_log::LevelFilter::Off},     {"error", vesk_log::LevelFilter::Error},
      {"warn", vesk_log::LevelFilter::Warn},   {"info", vesk_log::LevelFilter::Info},
      {"debug", vesk_log::LevelFilter::Debug}, {"trace", vesk_log::LevelFilter::Trace}};
  for (const auto& [name, filter] : kNames) {
    // Requiring equal lengths rejects "warning" and " warn", and also keeps the index below within
    // both strings. "WARN" matches after folding.
    if (name.size() != value.size()) continue;
    bool equal = true;
    for (std::size_t i = 0; i < name.size() && equal; ++i) {
      char c = value[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      equal = c == name[i];
    }
    if (equal) return filter;
  }
  return std::nullopt;
}

std::string format_log_line(vesk_log::Level level, std::string_view target,
                            std::string_view message) {
  const std::string_view name = vesk_log::level_name(level);
  std::string line;
  // The 8 covers the five-column name, one space and the two characters of ": ".
  line.reserve(8 + target.size() + message.size());
  line.append(name);
  // The test keeps the unsigned subtraction from wrapping for names longer than five characters. A
  // four-letter name gets one space of padding here, then the separating one.
  line.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
  line.push_back(' ');
  line.append(target);
  line.append(": ");
  line.append(message);
  return line;
}

std::string stderr_text(vesk_log::Level level, std::string_view line, bool colour) {
  std::string text;
  // A colour start takes 5 bytes, the reset 4 and the line end 1, so 16 extra bytes are enough.
  text.reserve(line.size() + 16);
  if (colour) {
    std::string_view start;
    switch (level) {
      case vesk_log::Level::Error:
        start = "\x1b[31m";
        break;
      case vesk_log::Level::Warn:
        start = "\x1b[33m";
        break;
      case vesk_log::Level::Info:
        start = "\x1b[32m";
        break;
      case vesk_log::Level::Debug:
        start = "\x1b[34m";
        break;
      case vesk_log::Level::Trace:
        start = "\x1b[36m";
        break;
    }
    // Lines of up to five characters are coloured whole. The split never exceeds the length, which
    // the second substr requires, as it throws on a start beyond the end.
    const std::size_t split = line.size() < 6 ? line.size() : 5;
    text.append(start);
    text.append(line.substr(0, split));
    text.append("\x1b[0m");
    text.append(line.substr(split));
  } else {
    text.append(line);
  }
  text.push_back('\n');
  return text;
}

// The order of the tests sets the precedence. CLICOLOR_FORCE=1 with CLICOLOR=0 gives colour even
// into a pipe, while adding NO_COLOR=1 turns it off again.
bool accepts_colour(const ColourEnvironment& environment) {
  if (environment.no_color && !environment.no_color->empty()) return false;
  if (environment.clicolor_force && !environment.clicolor_force->empty() &&
      *environment.clicolor_force != "0") {
    return true;
  }
  if (environment.clicolor && *environment.clicolor == "0") return false;
  if (!environment.is_terminal) return false;
  return environment.term.has_value() && *environment.term != "dumb";
}

ColourEnvironment read_colour_environment() {
  return ColourEnvironment{environment_value("NO_COLOR"), environment_value("CLICOLOR_FORCE"),
                           environment_value("CLICOLOR"), environment_value("TERM"),
                           isatty(STDERR_FILENO) == 1};
}

}  // namespace logging_detail

bool VeskLogger::enabled(const vesk_log::Metadata& metadata) const {
  return passes_filter(metadata.level);
}

void VeskLogger::log(const vesk_log::Record& record) {
  // Checked here as well, because a caller may log without having asked enabled() first.
  if (!passes_filter(record.level)) return;
  const std::string line =
      logging_detail::format_log_line(record.level, record.target, record.message);
  if (LogSink sink = g_log_sink.load(std::memory_order_acquire)) {
    // The sink gets the line without colour or line end, and replaces the output to standard
    // error.
    sink(record.level, line);
    return;
  }
  // One write of the whole text under the stream's lock, so lines of threads never interleave.
  const std::string text = logging_detail::stderr_text(record.level, line, stderr_colour());
  flockfile(stderr);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

// A valid VESK_LOG overrides even a level set earlier. Without one, Info is applied just when no
// level was chosen before: after set_log_level(Debug), this call leaves Debug in place. An
// unreadable value counts as none.
void init_logging() {
  std::optional<vesk_log::LevelFilter> chosen;
  if (const char* value = std::getenv("VESK_LOG")) chosen = logging_detail::parse_log_filter(value);
  if (chosen) {
    set_log_level(*chosen);
  } else if (!g_log_level_set.exchange(true)) {
    vesk_log::set_max_level(vesk_log::LevelFilter::Info);
  }
  // Never destroyed: records may still be logged while the process exits.
  static VeskLogger* const logger = new VeskLogger();
  vesk_log::set_logger(logger);
}

void set_log_level(vesk_log::LevelFilter filter) {
  vesk_log::set_max_level(filter);
  g_log_level_set.store(true);
}

// The first non-null sink stays. A null argument or a second installation returns false and
// changes nothing.
bool set_log_sink(LogSink sink) {
  LogSink expected = nullptr;
  return sink != nullptr && g_log_sink.compare_exchange_strong(expected, sink);
}

// Runs the job and returns at once if it succeeds. A thrown exception ends here after the log
// entry, the recovery and the notification, instead of leaving through the caller.
void contain_posted_panic(std::move_only_function<void()> job) {
  try {
    job();
    return;
  } catch (abi::__forced_unwind&) {
    // This handler must stand before the catch-all, which would otherwise take the cancellation
    // for a panic.
    throw;  // thread cancellation must keep unwinding
  } catch (const std::exception& failure) {
    vesk_log::warn("vesk_core",
                   "a posted main-thread task panicked and was contained — the app continues, but "
                   "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
                   failure.what());
  } catch (...) {
    vesk_log::warn("vesk_core",
                   "a posted main-thread task panicked and was contained — the app continues, but "
                   "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
                   "unknown panic");
  }
  // Recovery comes before the notification, so the observer runs after the reactive system has
  // been reset.
  vesk_reactive::recover_from_panic();
  notify_contained_panic();
}

void notify_contained_panic() {
  if (ContainedPanicObserver observer =
          g_contained_panic_observer.load(std::memory_order_acquire)) {
    observer();
  }
}

// Follows the same rule as the log sink: one non-null observer for the life of the process.
bool set_contained_panic_observer(ContainedPanicObserver observer) {
  ContainedPanicObserver expected = nullptr;
  return observer != nullptr &&
         g_contained_panic_observer.compare_exchange_strong(expected, observer);
}

}  // namespace vesk_core
