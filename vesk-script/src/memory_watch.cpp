/*
 * Sends memory samples as reply lines over a socket, one at once and then one per interval from a
 * background thread. The thread shares the writer and a small control block with the Watch that
 * started it, and ends when stop is flagged or a write fails. Stopping wakes the thread, lets it
 * write a last sample and joins it.
 */
#include "vesk_script/memory_watch.hpp"

#include <vesk_log/fatal.hpp>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace vesk_script {

ConnectionWriter::~ConnectionWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool ConnectionWriter::write_line(std::string_view line) {
  // Held for the whole line, since send may take only part of it and a second thread's line could
  // otherwise land in the middle.
  std::lock_guard lock(mutex_);
  while (!line.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    const ssize_t sent = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;  // includes the write time-out (EAGAIN) and a closed peer (EPIPE)
    }
    line.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace vesk_script

namespace vesk_script::memory_watch {

namespace protocol = vesk_script_protocol;

bool valid_interval(std::uint64_t interval_ms) {
  return interval_ms == 0 || (interval_ms >= 100 && interval_ms <= 60000);
}

bool write_sample(ConnectionWriter& writer, const memory::FootprintSource& footprint) {
  protocol::Reply reply;
  reply.ok = true;
  reply.memory_sample = protocol::MemorySample{footprint ? footprint() : memory::footprint(),
                                               std::string(memory::kMetric)};
  std::string line;
  line.reserve(128);
  line += protocol::write_reply(reply);
  line += '\n';
  return writer.write_line(line);
}

Watch Watch::start(std::shared_ptr<ConnectionWriter> writer, std::uint64_t interval_ms,
                   WatchOptions options) {
  Watch watch;
  watch.control_ = std::make_shared<Control>();
  (void)write_sample(*writer, options.footprint);
  try {
    // The schedule is fixed when the watch starts, so that a sample is due one interval after
    // the previous one was due, whenever the thread gets to look at the clock.
    const auto interval = std::chrono::milliseconds(interval_ms);
    const Clock::Instant first_due = saturating_add(options.clock->now(), interval);
    watch.thread_ = std::thread([control = watch.control_, writer = std::move(writer), interval,
                                 first_due, options = std::move(options)] {
      pthread_setname_np(pthread_self(), "vesk-memwatch");
      Clock::Instant due = first_due;
      for (;;) {
        bool stopping = false;
        {
          std::unique_lock lock(control->mutex);
          stopping =
              options.clock->wait_until(lock, control->wake, due, [&] { return control->stop; });
        }
        // Runs on a stop as well, so the stream ends with a fresh sample.
        const bool written = write_sample(*writer, options.footprint);
        if (stopping || !written) return;
        due = saturating_add(due, interval);
        const Clock::Instant now = options.clock->now();
        // Fell behind (the due time has passed, not merely come): no burst.
        if (due < now) due = saturating_add(now, interval);
      }
    });
  } catch (const std::system_error&) {
    vesk::fatal("failed to spawn thread");
  }
  return watch;
}

Watch& Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    // Must come first: assigning over a joinable std::thread ends the process.
    stop();
    control_ = std::move(other.control_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Watch::~Watch() {
  stop();
}

void Watch::stop() {
  if (control_) {
    {
      // Setting the flag under the mutex keeps the wake from falling between the thread's check of
      // the flag and its sleep.
      std::lock_guard lock(control_->mutex);
      control_->stop = true;
    }
    control_->wake.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  control_.reset();
}

}  // namespace vesk_script::memory_watch
