// Presentations: dialogs, alerts and file panels whose answer a main-thread task awaits. Each
// request gets an id and waits in the pending table until it is answered: live, the back end shows
// it and its answer arrives through the event pump; scripted, automation reads the newest pending
// request and answers it with `respond_presentation`.
#pragma once

#include <vesk_async/waker.hpp>
#include <vesk_spec/present.hpp>

#include <coroutine>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vesk_core::tree {
struct EventRoutes;
}

namespace vesk_core::present {

using RequestId = std::uint64_t;

// How presentations are answered: shown natively, or by automation.
enum class PresentationMode : std::uint8_t { Live, Scripted };

// What a request's future and its pending entry share: the answer once it came, and the waker of
// the future's last poll.
struct PendingShared {
  std::optional<vesk_spec::present::PresentResult> result;
  vesk_async::Waker waker;
};

// A request that was started and not yet answered.
struct PendingEntry {
  vesk_spec::present::PresentSpec spec;
  std::shared_ptr<PendingShared> shared;
  bool live = false;  // handed to the element tree to be shown natively
};

// The answer of one request. Its first poll makes the request pending (and, live, shows it through
// the element tree); it is ready once the answer arrived. Dropping it does not withdraw the
// request. Awaited once by a main-thread task; polled by hand with `poll`.
class PresentFuture {
 public:
  PresentFuture(vesk_spec::present::PresentSpec spec, std::shared_ptr<PendingShared> shared,
                RequestId id)
      : spec_(std::move(spec)), shared_(std::move(shared)), id_(id) {}

  RequestId id() const { return id_; }

  // The answer when it arrived; otherwise starts the request on the first poll, keeps `waker`
  // (replacing the one of an earlier poll) and answers none. A future whose answer was taken
  // stays pending.
  std::optional<vesk_spec::present::PresentResult> poll(const vesk_async::Waker& waker);

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    ready_ = poll(vesk_async::current_waker(handle));
    return !ready_;
  }
  // Only an answer wakes the future, so it is there; a resume without one reads as cancelled.
  vesk_spec::present::PresentResult await_resume() {
    if (!ready_) ready_ = std::exchange(shared_->result, std::nullopt);
    return ready_ ? std::move(*ready_) : vesk_spec::present::PresentResult{};
  }

 private:
  std::optional<vesk_spec::present::PresentSpec> spec_;
  std::shared_ptr<PendingShared> shared_;
  RequestId id_ = 0;
  bool started_ = false;
  std::optional<vesk_spec::present::PresentResult> ready_;
};

// A new request (the next id, from 1 on); nothing is shown before its future is first polled.
// Main thread.
PresentFuture present(vesk_spec::present::PresentSpec spec);

// Delivers the answer of a request: it stops being pending and its future is woken. An id that is
// not pending drops the answer.
void resolve_presentation(RequestId id, vesk_spec::present::PresentResult result);

// Answers a pending request on behalf of the user and, when it was shown natively, takes the
// native dialog down. False (the answer dropped) when the id is not pending.
bool respond_presentation(RequestId id, vesk_spec::present::PresentResult result);

// The pending request with the highest id, with a copy of what it asked for; none when nothing is pending.
std::optional<std::pair<RequestId, vesk_spec::present::PresentSpec>> pending_presentation();

// The mode, determined on first use: `Scripted` when VESK_TEST_DIALOGS is exactly "scripted",
// else `Live`.
PresentationMode presentation_mode();

// Changes the mode. While requests are pending only the current mode may be set: another fails
// with "answer pending dialogs with respond before changing dialog_mode" and changes nothing.
std::expected<void, std::string> set_presentation_mode(PresentationMode mode);

// Sets the mode only when it has not been determined yet.
void init_presentation_mode(PresentationMode mode);

// Hands presentation answers from the event pump to `resolve_presentation`.
void plug_into(tree::EventRoutes& routes);

}  // namespace vesk_core::present
