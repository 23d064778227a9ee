// Estimates how fast a pointer moves from the last moments of its path: a queue of recent
// (time, point) samples whose newest 0.1 s give the velocity in points per second.
#pragma once

#include <vesk_geometry/geometry.hpp>

#include <cstddef>
#include <deque>

namespace vesk_core::gesture {

class VelocityTracker {
 public:
  // Appends the sample, then drops samples from the front while they are more than 0.2 s older
  // than `time`; the sample just pushed always stays.
  void push(double time, vesk_geometry::Point point);
  // The average velocity between the oldest and the newest sample of the last 0.1 s before
  // `now`; (0, 0) with fewer than two such samples or when they lie less than 1 ms apart.
  vesk_geometry::Point velocity(double now) const;
  void reset() { samples_.clear(); }
  std::size_t size() const { return samples_.size(); }

 private:
  struct Sample {
    double time = 0;
    vesk_geometry::Point point;
  };
  std::deque<Sample> samples_;
};

}  // namespace vesk_core::gesture
