// Memory watches: a thread that writes one memory sample line to a driver's connection at a
// fixed interval until it is stopped or a write fails. Lines go through the connection's shared
// writer, which every thread writing to that connection uses, one whole line under its lock.
#pragma once

#include <vesk_script/clock.hpp>
#include <vesk_script/memory.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace vesk_script {

// The writing half of a connection: owns the handle and closes it when the last share goes.
class ConnectionWriter {
 public:
  explicit ConnectionWriter(int fd) : fd_(fd) {}
  ~ConnectionWriter();
  ConnectionWriter(const ConnectionWriter&) = delete;
  ConnectionWriter& operator=(const ConnectionWriter&) = delete;

  // Writes every byte of `line` under the lock (never raising SIGPIPE); false when the write
  // failed or timed out.
  bool write_line(std::string_view line);

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace vesk_script

namespace vesk_script::memory_watch {

// True for 0 (no watch) and for 100 to 60000 ms.
bool valid_interval(std::uint64_t interval_ms);

// Writes one sample line (a plain success reply carrying `memory_sample`); false when the write
// failed. `footprint` defaults to the runtime's figure.
bool write_sample(ConnectionWriter& writer, const memory::FootprintSource& footprint = {});

struct WatchOptions {
  std::shared_ptr<Clock> clock = steady_clock();
  memory::FootprintSource footprint;  // the runtime's figure when empty
};

class Watch {
 public:
  // Writes a first sample at once, then starts the "vesk-memwatch" thread that writes one every
  // interval. The interval must be valid and above 0. Stops the program with "failed to spawn
  // thread" when no thread can be started.
  static Watch start(std::shared_ptr<ConnectionWriter> writer, std::uint64_t interval_ms,
                     WatchOptions options = {});

  Watch(Watch&&) noexcept = default;
  Watch& operator=(Watch&& other) noexcept;
  ~Watch();

  // Asks the thread to stop (it writes one last sample) and waits for it to end. Idempotent.
  void stop();

 private:
  struct Control {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
  };
  Watch() = default;

  std::shared_ptr<Control> control_;
  std::thread thread_;
};

}  // namespace vesk_script::memory_watch
