/*
 * Sends each record to one place: the current Capture if there is one, else the installed logger,
 * if the maximum level and the logger itself accept it. `log` repeats the checks of `enabled`,
 * because it can be called directly. Captures are linked through `previous_`, so nested ones must
 * end in reverse order of creation.
 */
#include <vesk_log/capture.hpp>
#include <vesk_log/log.hpp>

#include <atomic>

namespace vesk_log {
namespace {

std::atomic<Logger*> g_logger{nullptr};
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(LevelFilter::Off)};
std::atomic<Capture*> g_capture{nullptr};
// Held while a capture is replaced and while `log` adds to it, so a Capture can't be destroyed in
// the middle of receiving a record.
std::mutex g_capture_mutex;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

bool set_logger(Logger* logger) {
  Logger* expected = nullptr;
  // Succeeds only while the pointer is still null, so of several racing callers just one installs
  // its logger.
  return g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel);
}

Logger* logger() { return g_logger.load(std::memory_order_acquire); }

void set_max_level(LevelFilter filter) {
  g_max_level.store(static_cast<std::uint8_t>(filter), std::memory_order_relaxed);
}

LevelFilter max_level() {
  return static_cast<LevelFilter>(g_max_level.load(std::memory_order_relaxed));
}

bool enabled(Level level, std::string_view target) {
  if (g_capture.load(std::memory_order_acquire) != nullptr) return true;
  // Level and LevelFilter share their numbers: Info (3) passes a Debug (4) filter, and nothing
  // passes Off (0).
  if (static_cast<std::uint8_t>(level) > g_max_level.load(std::memory_order_relaxed)) {
    return false;
  }
  Logger* installed = logger();
  return installed != nullptr && installed->enabled(Metadata{level, target});
}

void log(Level level, std::string_view target, std::string_view message) {
  {
    std::lock_guard lock(g_capture_mutex);
    if (Capture* capture = g_capture.load(std::memory_order_acquire)) {
      capture->add(Record{level, target, message});
      // Returning here keeps captured records from the logger. Without a capture the lock is
      // released first, so loggers run outside it.
      return;
    }
  }
  if (static_cast<std::uint8_t>(level) > g_max_level.load(std::memory_order_relaxed)) return;
  if (Logger* installed = logger()) {
    if (installed->enabled(Metadata{level, target})) {
      installed->log(Record{level, target, message});
    }
  }
}

Capture::Capture() {
  std::lock_guard lock(g_capture_mutex);
  previous_ = g_capture.exchange(this, std::memory_order_acq_rel);
}

Capture::~Capture() {
  std::lock_guard lock(g_capture_mutex);
  g_capture.store(previous_, std::memory_order_release);
}

void Capture::add(const Record& record) {
  std::lock_guard lock(mutex_);
  // The record only views the caller's text, so owned copies are stored.
  records_.push_back(
      CapturedRecord{record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CapturedRecord> Capture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> Capture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& record : records_) out.push_back(record.message);
  return out;
}

std::vector<std::string> Capture::messages(Level level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& record : records_) {
    if (record.level == level) out.push_back(record.message);
  }
  return out;
}

std::size_t Capture::count_containing(std::string_view text) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& record : records_) {
    // Counts records, not occurrences; an empty `text` matches each record.
    if (record.message.find(text) != std::string::npos) ++count;
  }
  return count;
}

void Capture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace vesk_log

#include <vesk_log/fatal.hpp>

namespace vesk {
void fatal(const std::string& message) { throw FatalError(message); }
}  // namespace vesk
