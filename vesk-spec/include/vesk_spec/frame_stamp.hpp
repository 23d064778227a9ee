// Display frames as a back end reports them to frame consumers: the stamp of one frame, the
// callback of a frame request and the closure that withdraws it.
#pragma once

#include <functional>
#include <optional>

namespace vesk_spec {

// Seconds on the back end's monotonic clock: when the display expects to show the frame (when
// known) and the frame's own time.
struct FrameStamp {
  std::optional<double> target;
  double time = 0;

  bool operator==(const FrameStamp&) const = default;
};

// Called once on the main thread at the next display frame of the view's window.
using FrameCallback = std::move_only_function<void(const FrameStamp&)>;
// Withdraws a frame request; calling it after the frame was delivered does nothing.
using FrameCancel = std::move_only_function<void()>;

}  // namespace vesk_spec
