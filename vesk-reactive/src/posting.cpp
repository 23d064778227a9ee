// The two process-wide poster slots and the posting entry points.
#include "posting_internal.hpp"

#include <vesk_reactive/delayed.hpp>
#include <vesk_reactive/posting.hpp>

#include <vesk_log/fatal.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk_reactive {

namespace {

// A slot set at most once: the first compare-and-swap from empty wins, and a set slot is read
// with one acquire load and no lock. Installed closures are never destroyed while the process
// runs (callers on other threads may be inside them).
template <typename F>
class OnceSlot {
 public:
  void install(F f) {
    auto fresh = std::make_unique<F>(std::move(f));
    F* expected = nullptr;
    if (slot_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
      fresh.release();
    }
    // Otherwise the earlier installation stays; `fresh` is destroyed here.
  }
  const F* get() const { return slot_.load(std::memory_order_acquire); }
  void reset_for_testing() {
    if (F* old = slot_.exchange(nullptr, std::memory_order_acq_rel)) {
      static std::mutex mutex;
      static std::vector<std::unique_ptr<F>> retired;
      std::lock_guard lock(mutex);
      retired.emplace_back(old);
    }
  }

 private:
  std::atomic<F*> slot_{nullptr};
};

OnceSlot<MainPoster> g_main_poster;
OnceSlot<DelayedPoster> g_delayed_poster;

}  // namespace

void install_main_poster(MainPoster poster) {
  g_main_poster.install(std::move(poster));
}

void install_delayed_poster(DelayedPoster poster) {
  g_delayed_poster.install(std::move(poster));
}

bool has_main_poster() {
  return g_main_poster.get() != nullptr;
}

bool has_delayed_poster() {
  return g_delayed_poster.get() != nullptr;
}

void on_main(PostedJob job) {
  const MainPoster* poster = g_main_poster.get();
  if (!poster || !*poster) {
    vesk::fatal("vesk-reactive: no main poster installed (backend not started)");
  }
  (*poster)(std::move(job));
}

void on_main_delayed(std::uint32_t ms, PostedJob job) {
  const DelayedPoster* poster = g_delayed_poster.get();
  if (!poster || !*poster) {
    vesk::fatal("vesk-reactive: no delayed poster installed (backend not started)");
  }
  (*poster)(ms, delayed::arm(ms, std::move(job)));
}

namespace detail {

void reset_posters_for_testing() {
  g_main_poster.reset_for_testing();
  g_delayed_poster.reset_for_testing();
}

}  // namespace detail

}  // namespace vesk_reactive
