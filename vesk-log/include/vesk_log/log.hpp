// The logging facade every library writes through: records carry a level, a target (the module
// path of the writer, such as "vesk_reactive") and a message. One process-wide logger, installed
// once, decides what is written and where; until a logger and a level filter are chosen, records
// are dropped.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_log {

// Severity of one record, most severe first.
enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// The maximum level that passes; Off lets nothing through.
enum class LevelFilter : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

// Upper-case name of a level as written in lines: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Metadata {
  Level level;
  std::string_view target;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

// The logger interface; implementations must be callable from any thread.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide logger. The first installation stays; later ones return false and
// are ignored. The logger must live for the rest of the process.
bool set_logger(Logger* logger);

// The installed logger, or null.
Logger* logger();

// The process-wide maximum level filter (Off until someone chooses one).
void set_max_level(LevelFilter filter);
LevelFilter max_level();

// True when a record of this level and target would reach a logger or a capture.
bool enabled(Level level, std::string_view target);

// Sends one finished record to the logger (after the level checks).
void log(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void log_fmt(Level level, std::string_view target, fmt::format_string<Args...> format,
             Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_fmt(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_fmt(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_fmt(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_fmt(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_fmt(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace vesk_log
