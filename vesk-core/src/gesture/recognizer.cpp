// The recognizer updates of one node's gesture state and the tracking of its drags and scrolls.
#include <vesk_core/gesture/recognizer.hpp>

#include <cmath>
#include <utility>

namespace vesk_core::gesture {

namespace {

using vesk_geometry::Point;
using vesk_spec::Event;
using vesk_spec::GesturePhase;

double length(Point p) {
  return std::hypot(p.x, p.y);
}

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

void emit(std::vector<Action>& out, Event event) {
  out.emplace_back(action::Emit{std::move(event)});
}

// A touch the module synthesises from a drag: phase 0 began, 1 moved, 3 ended.
Event touches_at(Point location, std::uint8_t phase) {
  vesk_spec::Touch touch;
  touch.position = location;
  touch.id = 0;
  touch.pressure = 1.0;
  touch.phase = phase;
  return Event(Event::Touches{{touch}});
}

Event drag_event(Point location, Point translation, GesturePhase phase) {
  return Event(Event::Drag{location, translation, phase});
}

}  // namespace

bool Recognizer::matches_axis(Point translation) const {
  switch (axis) {
    case Axis::Horizontal:
      return std::abs(translation.x) >= std::abs(translation.y);
    case Axis::Vertical:
      return std::abs(translation.y) >= std::abs(translation.x);
    case Axis::Free:
      return true;
  }
  return true;
}

void Recognizer::end_press(double t) {
  press_point.reset();
  long_press_sequence = 0;
  last_release = t;
  if (long_press_fired) swallow_taps_until = t + kTapSwallow;
}

void Recognizer::tap(Point p, double t, std::vector<Action>& out) {
  if (t < swallow_taps_until) {
    swallow_taps_until = 0;
    return;
  }
  if (emulate_press && !press_point && t - last_release > kPressRepeat) {
    emit(out, Event(Event::Pointer{p, true}));
    emit(out, Event(Event::Pointer{p, false}));
    last_release = t;
  }
  if (emulate_double_tap && double_tap_enabled) {
    if (tap_enabled) {
      const std::optional<PendingTap> pending = std::exchange(pending_tap, std::nullopt);
      if (pending && t - pending->time <= kDoubleTapInterval &&
          distance(pending->point, p) <= kDoubleTapDistance) {
        emit(out, Event(Event::DoubleTap{p}));
        return;
      }
      if (pending) emit(out, Event(Event::Tap{pending->point}));
      const std::uint64_t sequence = next_sequence();
      pending_tap = PendingTap{p, t, sequence};
      out.emplace_back(action::ArmTap{sequence});
      return;
    }
    const std::optional<LastTap> last = std::exchange(last_tap, std::nullopt);
    if (last && t - last->time <= kDoubleTapInterval &&
        distance(last->point, p) <= kDoubleTapDistance) {
      emit(out, Event(Event::DoubleTap{p}));
    } else {
      last_tap = LastTap{p, t};
    }
    emit(out, Event(Event::Tap{p}));
    return;
  }
  emit(out, Event(Event::Tap{p}));
}

void Recognizer::tap_due(std::uint64_t sequence, std::vector<Action>& out) {
  if (!pending_tap || pending_tap->sequence != sequence) return;
  const Point point = pending_tap->point;
  pending_tap.reset();
  emit(out, Event(Event::Tap{point}));
}

void Recognizer::long_press_due(std::uint64_t sequence, std::vector<Action>& out) {
  if (sequence == 0 || sequence != long_press_sequence || long_press_cancelled || !press_point) {
    return;
  }
  long_press_sequence = 0;
  long_press_fired = true;
  emit(out, Event(Event::LongPress{*press_point}));
}

void Recognizer::press(Point p, bool down, double t, std::vector<Action>& out) {
  if (down) {
    press_point = p;
    long_press_cancelled = false;
    long_press_fired = false;
    if (emulate_long_press) {
      long_press_sequence = next_sequence();
      out.emplace_back(action::ArmLongPress{long_press_sequence});
    }
    emit(out, Event(Event::Pointer{p, true}));
    return;
  }
  if (!press_point) return;
  end_press(t);
  emit(out, Event(Event::Pointer{p, false}));
}

void Recognizer::drag(const Event::Drag& drag, double t, std::vector<Action>& out) {
  const Point location = drag.location;
  const Point translation = drag.translation;
  const double moved = length(translation);
  const bool free = axis == Axis::Free;

  if (drag.phase == GesturePhase::Began) {
    if (tracks_presses()) {
      const Point start{location.x - translation.x, location.y - translation.y};
      press_point = start;
      long_press_cancelled = moved > kLongPressSlop;
      long_press_fired = false;
      if (emulate_press) emit(out, Event(Event::Pointer{start, true}));
      if (moved <= kLongPressSlop && emulate_long_press) {
        long_press_sequence = next_sequence();
        out.emplace_back(action::ArmLongPress{long_press_sequence});
      }
    }
    if (emulate_touches) emit(out, touches_at(location, 0));
    if (free) {
      emit(out, Event(drag));
    } else if (moved < kAxisThreshold) {
      drag_state = DragState::Waiting;
      drag_start_location = location;
      drag_start_translation = translation;
    } else if (matches_axis(translation)) {
      drag_state = DragState::Active;
      emit(out, Event(drag));
    } else {
      drag_state = DragState::Rejected;
    }
    return;
  }

  if (drag.phase == GesturePhase::Changed) {
    if (moved > kLongPressDrift && tracks_presses() && !long_press_cancelled) {
      long_press_cancelled = true;
      long_press_sequence = 0;
    }
    if (emulate_touches) emit(out, touches_at(location, 1));
    if (free || drag_state == DragState::Active) {
      emit(out, Event(drag));
    } else if (drag_state == DragState::Waiting && moved >= kAxisThreshold) {
      if (matches_axis(translation)) {
        drag_state = DragState::Active;
        emit(out, drag_event(drag_start_location, drag_start_translation, GesturePhase::Began));
        emit(out, Event(drag));
      } else {
        drag_state = DragState::Rejected;
      }
    }
    return;
  }

  if (tracks_presses() && press_point) {
    end_press(t);
    if (emulate_press) emit(out, Event(Event::Pointer{location, false}));
  }
  if (emulate_touches) emit(out, touches_at(location, 3));
  if (free) {
    emit(out, Event(drag));
    return;
  }
  const DragState was = std::exchange(drag_state, DragState::Idle);
  if (was == DragState::Active) {
    emit(out, Event(drag));
  } else if (was == DragState::Waiting && moved >= kAxisThreshold && matches_axis(translation)) {
    emit(out, drag_event(drag_start_location, drag_start_translation, GesturePhase::Began));
    emit(out, Event(drag));
  }
}

void Recognizer::cancel(double now, std::vector<Action>& out) {
  if (press_point) {
    const Point point = *press_point;
    end_press(now);
    emit(out, Event(Event::Pointer{point, false}));
  }
  pending_tap.reset();
  drag_state = DragState::Idle;
}

void NodeState::track_drag(Point location, GesturePhase phase, double time,
                           std::optional<Point> velocity) {
  if (phase == GesturePhase::Began) {
    drag_samples.reset();
    drag_velocity_given.reset();
  }
  if (velocity) drag_velocity_given = velocity;
  drag_samples.push(time, location);
  const std::optional<Point> given = std::exchange(drag_velocity_given, std::nullopt);
  drag_velocity = phase == GesturePhase::Ended && given ? *given : drag_samples.velocity(time);
}

void NodeState::track_scroll(Point delta, GesturePhase phase, double time) {
  if (phase == GesturePhase::Began) {
    scroll_samples.reset();
    scroll_velocity_given.reset();
    scroll_translation = {};
  }
  scroll_translation.x += delta.x;
  scroll_translation.y += delta.y;
  scroll_samples.push(time, scroll_translation);
  const std::optional<Point> given = std::exchange(scroll_velocity_given, std::nullopt);
  scroll_velocity = phase == GesturePhase::Ended && given ? *given : scroll_samples.velocity(time);
}

}  // namespace vesk_core::gesture
