// The desktop's network monitor: GIO's default GNetworkMonitor, watched from a thread of its own
// ("vesk-network") that runs a GLib main context, so that its changes arrive whether or not the
// program runs a GLib main loop. GIO is opened with dlopen at the first use (a program that
// never waits for the network never maps it); without it, or without a monitor, the network
// counts as always there.
#include <vesk_part_http/client/network_monitor.hpp>

#include <vesk_async/thread_start.hpp>
#include <vesk_part_http/types.hpp>
#include <vesk_platform_loader/lazy_library.hpp>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <string>

namespace vesk_part_http::client {
namespace {

// GLib's types as GIO's functions take them.
using GBoolean = int;
using GCallback = void (*)();

struct GioFunctions {
  void* (*network_monitor_get_default)();
  GBoolean (*network_monitor_get_network_available)(void*);
  unsigned long (*signal_connect_data)(void*, const char*, GCallback, void*, void (*)(void*, void*),
                                       int);
  void* (*main_context_new)();
  void (*main_context_push_thread_default)(void*);
  void* (*main_loop_new)(void*, GBoolean);
  void (*main_loop_run)(void*);
};

bool resolve_gio(vesk_platform_loader::Symbols& look_up, GioFunctions& f) {
  return look_up("g_network_monitor_get_default", f.network_monitor_get_default) &&
         look_up("g_network_monitor_get_network_available",
                 f.network_monitor_get_network_available) &&
         look_up("g_signal_connect_data", f.signal_connect_data) &&
         look_up("g_main_context_new", f.main_context_new) &&
         look_up("g_main_context_push_thread_default", f.main_context_push_thread_default) &&
         look_up("g_main_loop_new", f.main_loop_new) && look_up("g_main_loop_run", f.main_loop_run);
}

const GioFunctions* gio() {
  static auto* library = new vesk_platform_loader::LazyLibrary<GioFunctions>(
      "libgio", "libgio-2.0.so.0", "vesk_part_http::platform",
      resolve_gio);  // lives to the end of the process
  return library->functions();
}

// localhost (any letter case, trailing dots), 127.0.0.0/8 and ::1, brackets allowed.
bool loopback(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  while (host.ends_with('.')) host.remove_suffix(1);
  if (equals_ignore_case(host, "localhost")) return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

class DesktopMonitor final : public NetworkMonitor {
 public:
  bool available(std::string_view host) override {
    if (loopback(host)) return true;
    std::unique_lock lock(mutex_);
    start_locked();
    // The first answer needs the monitor made; a desktop that does not answer in time counts as
    // connected.
    ready_changed_.wait_for(lock, std::chrono::seconds(2), [&] { return ready_; });
    return available_;
  }
  std::uint64_t watch(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    start_locked();
    watchers_.emplace(++last_id_, std::make_shared<std::function<void()>>(std::move(changed)));
    return last_id_;
  }
  void unwatch(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    watchers_.erase(id);
  }

 private:
  void start_locked() {
    if (started_) return;
    started_ = true;
    if (!vesk_async::start_detached_thread("vesk-network", [this] { run(); })) ready_ = true;
  }

  // The monitor's thread: makes the monitor under a main context of its own and runs it.
  void run() {
    const GioFunctions* f = gio();
    void* monitor = nullptr;
    void* context = nullptr;
    if (f) {
      context = f->main_context_new();
      f->main_context_push_thread_default(context);
      monitor = f->network_monitor_get_default();
    }
    {
      std::lock_guard lock(mutex_);
      if (monitor) {
        available_ = f->network_monitor_get_network_available(monitor) != 0;
        f->signal_connect_data(monitor, "network-changed",
                               reinterpret_cast<GCallback>(&DesktopMonitor::changed), this, nullptr,
                               0);
      }
      ready_ = true;
    }
    ready_changed_.notify_all();
    if (!monitor) return;
    // Runs the context the monitor reports on for the rest of the process.
    f->main_loop_run(f->main_loop_new(context, 0));
  }

  static void changed(void*, GBoolean available, void* self) {
    static_cast<DesktopMonitor*>(self)->set(available != 0);
  }

  void set(bool available) {
    std::vector<std::shared_ptr<std::function<void()>>> told;
    {
      std::lock_guard lock(mutex_);
      available_ = available;
      for (const auto& [id, watcher] : watchers_) told.push_back(watcher);
    }
    for (const auto& watcher : told) (*watcher)();
  }

  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool started_ = false;
  bool ready_ = false;
  bool available_ = true;
  std::uint64_t last_id_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<std::function<void()>>> watchers_;
};

}  // namespace

std::shared_ptr<NetworkMonitor> desktop_network_monitor() {
  // Lives to the end of the process: its thread and GIO's signal hold it.
  static std::shared_ptr<NetworkMonitor> monitor(new DesktopMonitor(), [](NetworkMonitor*) {});
  return monitor;
}

}  // namespace vesk_part_http::client
