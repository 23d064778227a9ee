// Whether a capture taken now shows a host's latest frame: the readiness answer of snapshot
// preparation, render-checkpoint fences, the process-wide capture holds an automation driver
// asks before it captures, and the capture scale override of VESK_CAPTURE_SCALE.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_spec::capture {

// Whether a window snapshot can be taken now; the values keep this order.
enum class Readiness : std::uint8_t {
  // A render checkpoint is pending: wait and ask again.
  NotReady = 0,
  // The latest render checkpoint has settled; a capture taken now shows it.
  Ready = 1,
  // The host keeps no render checkpoints; a capture may be taken now (what the element tree
  // answers for every window that exists).
  NoCheckpoints = 2,
};

// The state of the latest render checkpoint of a host that renders asynchronously. Copies are
// handles to one shared state; a fence belongs to the thread that made it. A new fence is
// settled with no revision pending.
class Fence {
 public:
  Fence();

  // Begins the checkpoint `revision`: false (and nothing changes) when that revision is already
  // the pending one, whatever its outcome; otherwise the old outcome is dropped, the revision
  // becomes pending and the fence waits.
  bool begin(std::uint32_t revision);

  // Ends the pending checkpoint with success (a value) or a failure message. Ignored unless
  // `revision` is the pending one and the fence still waits.
  void complete(std::uint32_t revision, std::expected<void, std::string> outcome);

  // True when settled, false while waiting, the message when the checkpoint failed (on every
  // poll until the next begin). Changes nothing.
  std::expected<bool, std::string> poll() const;

  // The revision of the checkpoint begun last, if any.
  std::optional<std::uint32_t> pending() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A hold: a plain function answering true when its host has no frame pending.
using Hold = bool (*)();

// Appends `hold` to the process-wide list (the same function may be added twice; nothing is
// ever removed). Any thread.
void register_hold(Hold hold);

// True when no registered hold has a frame pending (true with none registered). Calls the holds
// in registration order without holding the list's lock, stopping at the first that answers
// false. Any thread.
bool holds_settled();

}  // namespace vesk_spec::capture

namespace vesk_spec {

// The capture scale override: VESK_CAPTURE_SCALE read afresh, trimmed, as a decimal number;
// none when unset, not text, not a number, not finite or outside 0.5 ..= 4.0.
std::optional<double> capture_scale();

// The same rule on a given text (the variable's value).
std::optional<double> parse_capture_scale(std::string_view text);

}  // namespace vesk_spec
