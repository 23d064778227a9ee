// Velocity estimates from the recent samples of a pointer path.
#include <vesk_core/gesture/velocity_tracker.hpp>

namespace vesk_core::gesture {

namespace {
constexpr double kKeep = 0.2;
constexpr double kWindow = 0.1;
constexpr double kMinSpan = 0.001;
}  // namespace

void VelocityTracker::push(double time, vesk_geometry::Point point) {
  samples_.push_back(Sample{time, point});
  while (samples_.size() > 1 && time - samples_.front().time > kKeep) samples_.pop_front();
}

vesk_geometry::Point VelocityTracker::velocity(double now) const {
  std::size_t first = 0;
  while (first < samples_.size() && now - samples_[first].time > kWindow) ++first;
  if (first == samples_.size()) return {};
  std::size_t last = samples_.size() - 1;
  while (last > first && now - samples_[last].time > kWindow) --last;
  if (last == first) return {};
  const Sample& a = samples_[first];
  const Sample& b = samples_[last];
  const double span = b.time - a.time;
  if (span < kMinSpan) return {};
  return {(b.point.x - a.point.x) / span, (b.point.y - a.point.y) / span};
}

}  // namespace vesk_core::gesture
