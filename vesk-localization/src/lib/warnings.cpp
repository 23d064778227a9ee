// Deferred catalog warnings.
#include "warnings.hpp"

#include <vesk_localization/localization.hpp>

#include <vesk_log/log.hpp>

#include <atomic>
#include <mutex>
#include <vector>

namespace vesk_localization::detail {
namespace {

// Keeps catalog warnings in a process-wide list until they can be logged, then writes them in the
// order they came. The list is guarded by g_mutex, and g_any_kept lets callers see without the
// lock whether there may be something to write.
constexpr std::size_t kMaxKept = 100;
constexpr std::string_view kTarget = "vesk_localization";

std::mutex g_mutex;
std::vector<std::string> g_kept;
std::atomic<bool> g_any_kept{false};

bool can_write() {
  return vesk_log::logger() != nullptr || vesk_log::enabled(vesk_log::Level::Warn, kTarget);
}

void write_kept() {
  std::vector<std::string> kept;
  {
    std::lock_guard lock(g_mutex);
    // The list is taken under the lock but written after its release, so a log call that raises
    // another catalog warning does not lock g_mutex twice.
    kept.swap(g_kept);
    g_any_kept.store(false, std::memory_order_release);
  }
  for (const auto& message : kept) vesk_log::warn(kTarget, "{}", message);
}

}  // namespace

void catalog_warning(std::string message) {
  if (can_write()) {
    // Older warnings go out first, which keeps the order.
    if (g_any_kept.load(std::memory_order_acquire)) write_kept();
    vesk_log::warn(kTarget, "{}", message);
    return;
  }
  std::lock_guard lock(g_mutex);
  // Once the list is full, later warnings are dropped and the earliest stay.
  if (g_kept.size() < kMaxKept) g_kept.push_back(std::move(message));
  g_any_kept.store(true, std::memory_order_release);
}

void flush_deferred_if_logger() {
  if (g_any_kept.load(std::memory_order_acquire) && vesk_log::logger() != nullptr) write_kept();
}

}  // namespace vesk_localization::detail

namespace vesk_localization {

void flush_deferred_warnings() {
  if (detail::can_write()) detail::write_kept();
}

}  // namespace vesk_localization
