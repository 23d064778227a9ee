#include "vesk_spec/anim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vesk_spec {
namespace {

TEST(CurveTest, Easings) {
  EXPECT_EQ(Curve(Curve::EaseInOut{}).fraction(0.5, 1), 0.5);
  EXPECT_EQ(Curve(Curve::EaseIn{}).fraction(0.5, 1), 0.25);
  EXPECT_EQ(Curve(Curve::EaseOut{}).fraction(0.5, 1), 0.75);
  EXPECT_EQ(Curve(Curve::Linear{}).fraction(0.3, 1.5), 0.3 / 1.5);
  EXPECT_EQ(Curve(Curve::Linear{}).fraction(-1, 1), 0);
  EXPECT_EQ(Curve(Curve::EaseIn{}).fraction(5, 1), 1);
  EXPECT_EQ(Curve(Curve::EaseOut{}).fraction(0, 0), 1);
  EXPECT_EQ(Curve(Curve::Linear{}).fraction(0, -2), 1);
  EXPECT_TRUE(Curve(Curve::Linear{}).is_settled(1, 1));
  EXPECT_FALSE(Curve(Curve::Linear{}).is_settled(0.99, 1));
  EXPECT_TRUE(Curve(Curve::EaseIn{}).is_settled(0, -1));
}

TEST(CurveTest, SpringResponses) {
  const Curve under = Curve::Spring{0.4, 0.8};
  EXPECT_EQ(under.fraction(0, 1), 0);
  EXPECT_EQ(under.fraction(-1, 1), 0);
  EXPECT_EQ(Curve(Curve::Spring{0, 0.5}).fraction(0.1, 1), 1);
  EXPECT_GT(under.fraction(0.35, 1), 1);  // overshoots
  EXPECT_NEAR(under.fraction(5, 1), 1, 1e-9);
  EXPECT_EQ(under.fraction(0.3, 1), under.fraction(0.3, 99));  // the duration plays no part

  // A damping within 0.001 of 1 uses the critical formula.
  const double t = 0.1, omega = 2 * std::numbers::pi / 0.5;
  const double critical = 1 - std::exp(-omega * t) * (1 + omega * t);
  EXPECT_DOUBLE_EQ(Curve(Curve::Spring{0.5, 1.0005}).fraction(t, 0), critical);
  EXPECT_DOUBLE_EQ(Curve(Curve::Spring{0.5, 0.9995}).fraction(t, 0), critical);

  // Over-damped: no overshoot, rising to rest.
  const Curve over = Curve::Spring{0.5, 2};
  double previous = 0;
  for (double time = 0.05; time < 5; time += 0.05) {
    const double value = over.fraction(time, 0);
    EXPECT_GT(value, previous);
    EXPECT_LT(value, 1);
    previous = value;
  }
  // Negative and not-a-number dampings count as 0: an undamped oscillation.
  const Curve undamped = Curve::Spring{1, 0};
  EXPECT_NEAR(undamped.fraction(0.5, 0), 2, 1e-12);
  EXPECT_EQ(Curve(Curve::Spring{1, -3}).fraction(0.5, 0), undamped.fraction(0.5, 0));
  EXPECT_EQ(Curve(Curve::Spring{1, std::numeric_limits<double>::quiet_NaN()}).fraction(0.5, 0),
            undamped.fraction(0.5, 0));
}

TEST(CurveTest, SpringSettleTimes) {
  const Curve standard = Curve::Spring{0.4, 0.8};
  EXPECT_FALSE(standard.is_settled(0.5903, 0));
  EXPECT_TRUE(standard.is_settled(0.5904, 0));
  // Undamped springs are capped at 30 responses.
  EXPECT_FALSE(Curve(Curve::Spring{0.1, 0}).is_settled(2.999, 0));
  EXPECT_TRUE(Curve(Curve::Spring{0.1, 0}).is_settled(3, 0));
  EXPECT_TRUE(Curve(Curve::Spring{0, 0.5}).is_settled(0, 0));
  // Critical: 9.233 / ω.
  EXPECT_FALSE(Curve(Curve::Spring{1, 1}).is_settled(9.232 / (2 * std::numbers::pi), 0));
  EXPECT_TRUE(Curve(Curve::Spring{1, 1}).is_settled(9.233 / (2 * std::numbers::pi), 0));
}

TEST(AnimSpecTest, DefaultAndSpringSpecifications) {
  const AnimSpec standard;
  EXPECT_EQ(standard.curve, Curve(Curve::Spring{0.4, 0.8}));
  EXPECT_EQ(standard.duration_ms, 591u);
  EXPECT_EQ(AnimSpec::spring(0.4, 0.8), standard);
  EXPECT_EQ(AnimSpec::spring(0, 0.5).duration_ms, 50u);
  EXPECT_EQ(AnimSpec::spring(0, 0.5).curve, Curve(Curve::Spring{0, 0.5}));
  EXPECT_EQ(AnimSpec::spring(0.001, 0.8).duration_ms, 50u);
  EXPECT_EQ(AnimSpec::spring(0.1, 0).duration_ms, 3000u);
  EXPECT_EQ(AnimSpec::spring(1e9, 0).duration_ms, std::numeric_limits<std::uint32_t>::max());
  const AnimSpec over = AnimSpec::spring(0.5, 2);
  EXPECT_TRUE(over.curve.is_settled(over.duration_ms / 1000.0, 0));
  EXPECT_FALSE(over.curve.is_settled((over.duration_ms - 1) / 1000.0, 0));
}

TEST(AnimSpecTest, SampleHonoursDelayRepeatAndReverse) {
  AnimSpec spec{Curve::Linear{}, 1000, 500, 0, false};
  EXPECT_EQ(spec.sample(0.2), (AnimSample{0, false}));
  EXPECT_EQ(spec.sample(std::numeric_limits<double>::quiet_NaN()), (AnimSample{0, false}));
  EXPECT_EQ(spec.sample(std::numeric_limits<double>::infinity()), (AnimSample{0, false}));
  EXPECT_EQ(spec.sample(1.0), (AnimSample{0.5, false}));
  EXPECT_EQ(spec.sample(1.5), (AnimSample{1, true}));

  const AnimSpec instant{Curve::EaseIn{}, 0, 0, 0, false};
  EXPECT_EQ(instant.sample(0), (AnimSample{1, true}));

  const AnimSpec reversing{Curve::EaseIn{}, 1000, 0, 1, true};
  EXPECT_DOUBLE_EQ(reversing.sample(1.25).value, reversing.sample(0.75).value);
  EXPECT_FALSE(reversing.sample(1.25).finished);
  EXPECT_EQ(reversing.sample(2), (AnimSample{0, true}));
  EXPECT_EQ(reversing.sample(7), (AnimSample{0, true}));
  const AnimSpec twice{Curve::Linear{}, 1000, 0, 2, true};
  EXPECT_EQ(twice.sample(3), (AnimSample{1, true}));

  const AnimSpec forever{Curve::Linear{}, 100, 0, AnimSpec::kRepeatForever, true};
  for (double t : {0.0, 0.35, 1e6, 1e12, 1e300}) EXPECT_FALSE(forever.sample(t).finished) << t;
}

TEST(AnimSpecTest, CycleProgress) {
  const AnimSpec spec{Curve::EaseIn{}, 2000, 0, 0, false};
  EXPECT_EQ(spec.cycle_progress(1), 1);
  EXPECT_EQ(spec.cycle_progress(3), 1);
  EXPECT_EQ(spec.cycle_progress(0.5), 0.25);
  EXPECT_EQ(spec.cycle_progress(-1), 0);
  EXPECT_EQ(spec.cycle_progress(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(AnimSpecTest, KeyframesAtSixtyPerSecond) {
  const AnimSpec linear{Curve::Linear{}, 1000, 0, 0, false};
  const auto frames = linear.keyframes();
  ASSERT_EQ(frames.size(), 61u);
  EXPECT_EQ(frames.front(), (Keyframe{0, 0}));
  EXPECT_EQ(frames[30], (Keyframe{0.5, 0.5}));
  EXPECT_EQ(frames.back(), (Keyframe{1, 1}));
  EXPECT_EQ((AnimSpec{Curve::Linear{}, 10, 0, 0, false}).keyframes().size(), 2u);
  EXPECT_EQ((AnimSpec{Curve::Linear{}, 0, 0, 0, false}).keyframes(),
            (std::vector<Keyframe>{{0, 1}, {1, 1}}));
  const auto spring_frames = AnimSpec{}.keyframes();
  EXPECT_EQ(spring_frames.size(), 37u);  // ceil(0.591 × 60) + 1
  EXPECT_EQ(spring_frames.back().value, 1);
  EXPECT_GT(spring_frames[20].value, 1);  // the spring overshoots in between
}

}  // namespace
}  // namespace vesk_spec
