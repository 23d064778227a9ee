// The timer future: a shared fired flag and waker slot that the delayed main-thread job sets
// and wakes, so the job may outlive the future.
#include <vesk_core/present.hpp>

#include <vesk_reactive/posting.hpp>

#include <utility>

namespace vesk_core::present {

Sleep::Sleep(std::uint32_t ms) : shared_(std::make_shared<Shared>()), ms_(ms) {}

bool Sleep::poll(const vesk_async::Waker& waker) {
  if (shared_->fired.load(std::memory_order_acquire)) return true;
  vesk_async::Waker replaced;
  {
    std::lock_guard lock(shared_->mutex);
    replaced = std::exchange(shared_->waker, waker);
  }
  if (!armed_) {
    vesk_reactive::on_main_delayed(ms_, [shared = shared_] {
      shared->fired.store(true, std::memory_order_release);
      vesk_async::Waker stored;
      {
        std::lock_guard lock(shared->mutex);
        stored = std::exchange(shared->waker, vesk_async::Waker());
      }
      stored.wake();
    });
    armed_ = true;
  }
  return false;
}

Sleep sleep(std::uint32_t ms) {
  return Sleep(ms);
}

}  // namespace vesk_core::present
