// A log capture for tests: while a Capture lives, every record of every level goes to it (and
// not to the installed logger), from any thread, so a test can assert on exact texts.
#pragma once

#include <vesk_log/log.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace vesk_log {

struct CapturedRecord {
  Level level;
  std::string target;
  std::string message;
};

class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<CapturedRecord> records() const;
  // Messages of the records at `level` (all levels when absent), in order.
  std::vector<std::string> messages() const;
  std::vector<std::string> messages(Level level) const;
  // Number of records whose message contains `text`.
  std::size_t count_containing(std::string_view text) const;
  void clear();

  // Called by the facade.
  void add(const Record& record);

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
  Capture* previous_ = nullptr;
};

}  // namespace vesk_log
