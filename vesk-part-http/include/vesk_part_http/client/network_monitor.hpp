// What the platform transport asks about the network before it starts an exchange: whether the
// machine can reach the host now, and when that may have changed. The desktop's monitor answers
// in the program; a monitor set by hand stands in for it where a test decides when the network
// goes and comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk_part_http::client {

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // Whether a request to `host` can go out now. Any thread.
  virtual bool available(std::string_view host) = 0;
  // Calls `changed` (on any thread, with no lock of the monitor held) whenever the answer may
  // have changed, until `unwatch` with the returned id (never 0).
  virtual std::uint64_t watch(std::function<void()> changed) = 0;
  virtual void unwatch(std::uint64_t id) = 0;
};

// A monitor whose answer is set by hand, the same for every host; available until set otherwise.
class ManualNetworkMonitor final : public NetworkMonitor {
 public:
  bool available(std::string_view) override {
    std::lock_guard lock(mutex_);
    return available_;
  }
  std::uint64_t watch(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    watchers_.emplace(++last_id_, std::make_shared<std::function<void()>>(std::move(changed)));
    return last_id_;
  }
  void unwatch(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    watchers_.erase(id);
  }
  // Sets the answer and tells the watchers when it changed.
  void set_available(bool available) {
    std::vector<std::shared_ptr<std::function<void()>>> told;
    {
      std::lock_guard lock(mutex_);
      if (available_ == available) return;
      available_ = available;
      for (const auto& [id, watcher] : watchers_) told.push_back(watcher);
    }
    for (const auto& watcher : told) (*watcher)();
  }

 private:
  std::mutex mutex_;
  bool available_ = true;
  std::uint64_t last_id_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<std::function<void()>>> watchers_;
};

// The desktop's network monitor (GIO's), one for the process, started at the first call: the
// network is there while the desktop reports it; a loopback host (localhost, 127.0.0.0/8, ::1)
// is always reachable. Where the desktop has no monitor, the network counts as always there.
std::shared_ptr<NetworkMonitor> desktop_network_monitor();

}  // namespace vesk_part_http::client
