// The gesture state of one node: the recognizer that turns taps, presses and drags into the
// gesture events a node's handlers receive (synthesising presses, long presses, double taps and
// touches, and holding drags back under an axis lock), and the velocity tracking of its drags
// and scrolls. Updates are pure: they read the sample time they are given and list what they
// ask for as actions.
#pragma once

#include <vesk_core/gesture/velocity_tracker.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/event.hpp>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vesk_core::gesture {

// A node's drag axis lock.
enum class Axis : std::uint8_t { Horizontal = 0, Vertical = 1, Free = 2 };

// Progress of a drag under an axis lock.
enum class DragState : std::uint8_t { Idle, Waiting, Active, Rejected };

// What a recognizer update asks for: an event for the node, or a timer with a sequence number.
namespace action {
struct Emit {
  vesk_spec::Event event;
};
struct ArmLongPress {
  std::uint64_t sequence = 0;
};
struct ArmTap {
  std::uint64_t sequence = 0;
};
}  // namespace action
using Action = std::variant<action::Emit, action::ArmLongPress, action::ArmTap>;

// Thresholds of recognition (seconds and points).
inline constexpr double kDoubleTapInterval = 0.3;
inline constexpr double kDoubleTapDistance = 40;
inline constexpr double kTapSwallow = 0.3;
inline constexpr double kPressRepeat = 0.3;
inline constexpr double kAxisThreshold = 3;
inline constexpr double kLongPressSlop = 5;
inline constexpr double kLongPressDrift = 10;
inline constexpr std::uint32_t kLongPressDelayMs = 500;
inline constexpr std::uint32_t kTapDelayMs = 300;

struct Recognizer {
  struct PendingTap {
    vesk_geometry::Point point;
    double time = 0;
    std::uint64_t sequence = 0;
  };
  struct LastTap {
    vesk_geometry::Point point;
    double time = 0;
  };

  std::optional<vesk_geometry::Point> press_point;  // set while a press is held
  std::optional<PendingTap> pending_tap;            // held back while a double tap may follow
  std::optional<LastTap> last_tap;
  DragState drag_state = DragState::Idle;
  vesk_geometry::Point drag_start_location;  // the held began event's payload
  vesk_geometry::Point drag_start_translation;
  double last_release = 0;
  double swallow_taps_until = 0;
  std::uint64_t long_press_sequence = 0;  // 0 when no long-press timer is armed
  std::uint64_t sequence_counter = 0;
  bool emulate_press = false;
  bool emulate_long_press = false;
  bool emulate_double_tap = false;
  bool emulate_touches = false;
  bool tap_enabled = false;
  bool double_tap_enabled = false;
  bool drag_enabled = false;
  bool long_press_cancelled = false;
  bool long_press_fired = false;
  Axis axis = Axis::Free;

  // A tap at `p` at time `t`.
  void tap(vesk_geometry::Point p, double t, std::vector<Action>& out);
  // A press beginning (`down`) or ending at `p`.
  void press(vesk_geometry::Point p, bool down, double t, std::vector<Action>& out);
  // One drag sample.
  void drag(const vesk_spec::Event::Drag& drag, double t, std::vector<Action>& out);
  // The tap timer with this sequence number fired: the held tap is delivered when it is still
  // the pending one.
  void tap_due(std::uint64_t sequence, std::vector<Action>& out);
  // The long-press timer with this sequence number fired.
  void long_press_due(std::uint64_t sequence, std::vector<Action>& out);
  // The node became disabled: a held press ends (reported whether or not presses are
  // emulated), the pending tap is dropped and the drag state is reset.
  void cancel(double now, std::vector<Action>& out);

 private:
  bool tracks_presses() const { return emulate_press || emulate_long_press; }
  // Ends a held press: no press point, no armed long press, the release time noted, and taps
  // swallowed for a moment after a long press fired.
  void end_press(double t);
  std::uint64_t next_sequence() { return ++sequence_counter; }
  bool matches_axis(vesk_geometry::Point translation) const;
};

// A node's gesture state: its recognizer and the tracking of its drags and scrolls.
struct NodeState {
  Recognizer recognizer;
  std::optional<vesk_geometry::Point> drag_velocity_given;  // reported by the platform
  std::optional<vesk_geometry::Point> scroll_velocity_given;
  VelocityTracker drag_samples;
  VelocityTracker scroll_samples;
  vesk_geometry::Point scroll_translation;
  vesk_geometry::Point drag_velocity;
  vesk_geometry::Point scroll_velocity;

  // Drag tracking of one drag sample (before the recognizer sees it); a velocity supplied by the
  // caller counts as reported by the platform.
  void track_drag(vesk_geometry::Point location, vesk_spec::GesturePhase phase, double time,
                  std::optional<vesk_geometry::Point> velocity);
  // Scroll tracking of one scroll sample.
  void track_scroll(vesk_geometry::Point delta, vesk_spec::GesturePhase phase, double time);
};

}  // namespace vesk_core::gesture
