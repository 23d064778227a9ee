// The frame clock: a view in a window gets one tick callback on its widget's frame clock, reused
// while frames keep being asked for and removed after a frame nobody asked for; a view without a
// frame clock (not in a shown window) gets one 16 ms timeout that delivers once.
#include <unordered_map>

#include <vesk_core/frame.hpp>

#include "backend.hpp"
#include "frame_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/frame_timestamp.hpp"

namespace vesk_toolkit_gtk {

namespace {

namespace native = vesk_core::frame::native;

struct Tick {
  GtkWidget* widget = nullptr;
  guint id = 0;
  std::uint64_t pending = 0;  // the callback the next frame delivers; 0 = none
};

std::unordered_map<GtkWidget*, Tick*>& ticks() {
  static std::unordered_map<GtkWidget*, Tick*> table;
  return table;
}

// A frame time of the clock (µs of the monotonic clock) on the framework's time base. The clock
// smooths its frame times to the display's rate, so a frame can be stamped a little after the
// moment it is delivered; such a stamp is taken as now, so no frame time lies in the future.
double seconds_on_base(gint64 frame_time) {
  const double now = vesk_spec::frame_timestamp();
  const gint64 age = g_get_monotonic_time() - frame_time;
  return age > 0 ? now - static_cast<double>(age) / 1e6 : now;
}

vesk_spec::FrameStamp stamp_of(GdkFrameClock* clock) {
  const gint64 frame_time = gdk_frame_clock_get_frame_time(clock);
  vesk_spec::FrameStamp stamp;
  stamp.time = seconds_on_base(frame_time);
  gint64 refresh = 0;
  gint64 presentation = 0;
  gdk_frame_clock_get_refresh_info(clock, frame_time, &refresh, &presentation);
  if (presentation > frame_time) {
    stamp.target = stamp.time + static_cast<double>(presentation - frame_time) / 1e6;
  } else if (refresh > 0) {
    stamp.target = stamp.time + static_cast<double>(refresh) / 1e6;
  }
  return stamp;
}

gboolean on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* tick = static_cast<Tick*>(data);
  const std::uint64_t id = tick->pending;
  tick->pending = 0;
  if (id != 0) {
    const vesk_spec::FrameStamp stamp = stamp_of(clock);
    vesk_process::ffi_guard::contain([&] { native::deliver(id, stamp); });
  }
  // Asked again while it ran: the tick stays for the next frame.
  return tick->pending != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void drop_tick(gpointer data) {
  auto* tick = static_cast<Tick*>(data);
  auto& table = ticks();
  if (auto it = table.find(tick->widget); it != table.end() && it->second == tick) table.erase(it);
  delete tick;
}

struct Timeout {
  std::uint64_t id = 0;
  std::shared_ptr<bool> fired;
};

// Cancels a one-shot request when called or dropped.
struct OneShotGuard {
  std::uint64_t id = 0;
  guint source = 0;
  std::shared_ptr<bool> fired;

  OneShotGuard(std::uint64_t id_, guint source_, std::shared_ptr<bool> fired_)
      : id(id_), source(source_), fired(std::move(fired_)) {}
  OneShotGuard(const OneShotGuard&) = delete;
  OneShotGuard& operator=(const OneShotGuard&) = delete;
  ~OneShotGuard() { cancel(); }

  void cancel() {
    if (id == 0) return;
    native::cancel(id);
    if (!*fired && source != 0) g_source_remove(source);
    id = 0;
  }
};

vesk_spec::FrameCancel one_shot(vesk_spec::FrameCallback callback) {
  const std::uint64_t id = native::register_callback(std::move(callback));
  auto fired = std::make_shared<bool>(false);
  const guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 16,
      [](gpointer data) -> gboolean {
        auto* timeout = static_cast<Timeout*>(data);
        *timeout->fired = true;
        const vesk_spec::FrameStamp stamp{std::nullopt, vesk_spec::frame_timestamp()};
        vesk_process::ffi_guard::contain([&] { native::deliver(timeout->id, stamp); });
        return G_SOURCE_REMOVE;
      },
      new Timeout{id, fired}, [](gpointer data) { delete static_cast<Timeout*>(data); });
  auto guard = std::make_unique<OneShotGuard>(id, source, fired);
  return [guard = std::move(guard)]() mutable { guard->cancel(); };
}

}  // namespace

vesk_spec::FrameCancel request_frame_for(const vesk_spec::View& view,
                                         vesk_spec::FrameCallback callback) {
  GtkWidget* widget = widget_from(view);
  if (widget == nullptr || gtk_widget_get_frame_clock(widget) == nullptr) {
    return one_shot(std::move(callback));
  }
  const std::uint64_t id = native::register_callback(std::move(callback));
  auto& table = ticks();
  Tick* tick = nullptr;
  if (auto it = table.find(widget); it != table.end()) {
    tick = it->second;
    // The earlier request will never be delivered: forget its callback.
    if (tick->pending != 0) native::cancel(tick->pending);
  } else {
    tick = new Tick{widget, 0, 0};
    table.emplace(widget, tick);
    tick->id = gtk_widget_add_tick_callback(widget, on_tick, tick, drop_tick);
  }
  tick->pending = id;
  std::weak_ptr<vesk_spec::NativeView> weak = view.shared();
  return [weak, widget, id] {
    native::cancel(id);
    // The view must still be the one asked for: a new view at the same address is not it.
    const std::shared_ptr<vesk_spec::NativeView> alive = weak.lock();
    if (!alive) return;
    auto& now = ticks();
    if (auto it = now.find(widget); it != now.end() && it->second->pending == id) {
      it->second->pending = 0;
      gtk_widget_remove_tick_callback(widget, it->second->id);
    }
  };
}

std::size_t frame_ticks_of(void* widget) {
  return ticks().count(static_cast<GtkWidget*>(widget));
}

}  // namespace vesk_toolkit_gtk
