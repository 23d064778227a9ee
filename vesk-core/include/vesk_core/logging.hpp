// The framework's logger behind the vesk_log facade (level filter from VESK_LOG, lines of the form
// "LEVEL target: message" to an installed sink or to standard error), and the containment of
// failures in jobs posted to the main thread.
#pragma once

#include <vesk_log/log.hpp>

#include <functional>
#include <string_view>

namespace vesk_core {

// Receives every finished line (without a line end) instead of standard error. Called on the
// logging thread; must be callable from any thread.
using LogSink = void (*)(vesk_log::Level level, std::string_view line);

// Told after every contained failure.
using ContainedPanicObserver = void (*)();

// The logger: no state of its own; it reads the facade's level filter and the process-wide sink.
class VeskLogger final : public vesk_log::Logger {
 public:
  // True when the level passes the facade's maximum level.
  bool enabled(const vesk_log::Metadata& metadata) const override;
  // Writes "LEVEL target: message" (level padded to five) to the sink, or else to standard error
  // with the level coloured when standard error accepts colour.
  void log(const vesk_log::Record& record) override;
  void flush() override {}
};

// Chooses the level filter from VESK_LOG (off, error, warn, info, debug, trace in any letter case;
// otherwise an earlier choice, else info) and installs VeskLogger unless a logger is installed.
void init_logging();

// Sets the facade's maximum level now and marks the level as chosen.
void set_log_level(vesk_log::LevelFilter filter);

// Installs the process-wide sink; only the first installation counts (returns whether it did).
bool set_log_sink(LogSink sink);

// Runs a job posted to the main thread. A failure of it is contained: logged as a warning with
// target "vesk_core" (the message is what() of a std::exception, otherwise "unknown panic"), the
// reactive runtime of this thread is recovered and the contained-failure observer is told.
void contain_posted_panic(std::move_only_function<void()> job);

// Calls the contained-failure observer, if one is installed.
void notify_contained_panic();

// Installs the process-wide observer; only the first installation counts (returns whether it did).
bool set_contained_panic_observer(ContainedPanicObserver observer);

}  // namespace vesk_core
