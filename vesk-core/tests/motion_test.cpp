// Motion: easing curves, springs and decays, the run tree with leftover time, and animations
// played on the frame clock of a window on the recording back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/frame.hpp>
#include <vesk_core/motion.hpp>
#include <vesk_core/motion/animation.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using namespace vesk_core::motion;

constexpr Spring kSpring{170, 26, 1};

// ---- Curves ----

// y at the point of the curve whose x is `t`, found by dense bisection on the parameter.
double bezier_reference(double t, double x1, double y1, double x2, double y2) {
  // One coordinate of a cubic Bézier curve with end points 0 and 1: the term for the start point
  // is zero and left out, and the end point leaves a bare s cubed.
  const auto at = [](double s, double p1, double p2) {
    return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
  };
  // Bisection needs x to rise with the parameter, which holds while x1 and x2 lie in 0 to 1. 200
  // halvings go past what a double can resolve, so the result is as exact as the type allows.
  double low = 0;
  double high = 1;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (at(mid, x1, x2) < t ? low : high) = mid;
  }
  return at((low + high) / 2, y1, y2);
}

TEST(Easing, CubicBezierFollowsTheCurve) {
  const Easing ease = Easing::cubic_bezier(0.25, 0.1, 0.25, 1.0);
  EXPECT_NEAR(ease.value(0.5), bezier_reference(0.5, 0.25, 0.1, 0.25, 1.0), 1e-6);
  for (const double t : {0.01, 0.2, 0.7, 0.99}) {
    EXPECT_NEAR(ease.value(t), bezier_reference(t, 0.25, 0.1, 0.25, 1.0), 1e-5) << t;
  }
  // A flat start sends Newton's method to bisection.
  const Easing flat = Easing::cubic_bezier(0, 0, 1, 1);
  // With these control points x and y are the same polynomial, 3s² - 2s³, so the expected value is
  // 0.3 itself. The slope of x is zero at s = 0, where a Newton step would divide by nothing.
  EXPECT_NEAR(flat.value(0.3), bezier_reference(0.3, 0, 0, 1, 1), 1e-5);
}

TEST(Easing, EveryKindClampsItsInputAndKnownPointsHold) {
  const Easing kinds[] = {Easing::linear(),
                          Easing::cubic_bezier(0.42, 0, 0.58, 1),
                          Easing::power(EaseMode::InOut, 3),
                          Easing::sine(EaseMode::Out),
                          Easing::circular(EaseMode::In),
                          Easing::exponential(EaseMode::InOut),
                          Easing::back(EaseMode::Out, 1.70158),
                          Easing::elastic(3),
                          Easing::bounce()};
  // Inputs outside 0 to 1 must give exactly the end values, while the ends themselves may miss 0
  // and 1 by rounding, hence the tolerance on the last two checks.
  for (const Easing& ease : kinds) {
    EXPECT_EQ(ease.value(-1), ease.value(0)) << static_cast<int>(ease.kind);
    EXPECT_EQ(ease.value(2), ease.value(1)) << static_cast<int>(ease.kind);
    EXPECT_NEAR(ease.value(1), 1, 1e-6) << static_cast<int>(ease.kind);
    EXPECT_NEAR(ease.value(0), 0, 1e-6) << static_cast<int>(ease.kind);
  }
  struct Point {
    Easing ease;
    double t;
    double value;
  };
  // Expected values come from the closed formulas. InOut runs the In curve at half size over the
  // first half: 0.5 * (2 * 0.25)² = 0.125. Back goes below the start: 0.25 * (1.25 - 1.5) =
  // -0.0625. The two bounce points fall in different arcs, as the first arc ends at 1 / 2.75,
  // about 0.364.
  const Point points[] = {
      {Easing::power(EaseMode::In, 2), 0.5, 0.25},
      {Easing::power(EaseMode::Out, 2), 0.5, 0.75},
      {Easing::power(EaseMode::InOut, 2), 0.25, 0.125},
      {Easing::sine(EaseMode::In), 0.5, 1 - std::cos(M_PI / 4)},
      {Easing::sine(EaseMode::InOut), 0.25, 0.5 * (1 - std::cos(M_PI / 4))},
      {Easing::circular(EaseMode::Out), 0.5, std::sqrt(0.75)},
      {Easing::exponential(EaseMode::In), 0.5, std::pow(2.0, -5)},
      {Easing::exponential(EaseMode::Out), 0.5, 1 - std::pow(2.0, -5)},
      {Easing::back(EaseMode::In, 1.5), 0.5, 0.25 * (2.5 * 0.5 - 1.5)},
      {Easing::elastic(0), 0.5, 1 - std::pow(std::cos(M_PI / 4), 3) * std::cos(M_PI * 0.5 * 0.01)},
      {Easing::bounce(), 0.2, 7.5625 * 0.04},
      {Easing::bounce(), 0.5, 7.5625 * std::pow(0.5 - 1.5 / 2.75, 2) + 0.75},
  };
  for (const Point& p : points) {
    EXPECT_NEAR(p.ease.value(p.t), p.value, 1e-12) << static_cast<int>(p.ease.kind) << " " << p.t;
  }
  const Easing linear = Easing::linear();
  // Samples are spaced 1 / (n - 1) apart, so 5 of them step by 0.25. A count of 1 has no spacing
  // and gives just the start, and 0 gives an empty list.
  EXPECT_THAT(linear.samples(1), ElementsAre(0.0));
  EXPECT_THAT(linear.samples(2), ElementsAre(0.0, 1.0));
  EXPECT_THAT(linear.samples(5), ElementsAre(0.0, 0.25, 0.5, 0.75, 1.0));
  EXPECT_TRUE(linear.samples(0).empty());
}

TEST(SpringAndDecay, StepsAreClampedAndDecayRestsWhereItsIntegralEnds) {
  const Spring spring{170, 26, 1};
  const Motion start{0, 0};
  // A spring step covers at most 0.25 s, so a long gap between frames cannot throw the value far
  // in one go. Zero or negative time returns the motion unchanged.
  EXPECT_EQ(spring.step(start, 1, 1), spring.step(start, 1, 0.25));
  EXPECT_EQ(spring.step(Motion{0.3, 2}, 1, 0), (Motion{0.3, 2}));
  EXPECT_EQ(spring.step(Motion{0.3, 2}, 1, -1), (Motion{0.3, 2}));
  EXPECT_THAT(spring.response(1, 0.5), ElementsAre(0.0));
  const std::vector<double> response = spring.response(11, 1.0);
  ASSERT_EQ(response.size(), 11u);
  EXPECT_EQ(response.front(), 0);
  EXPECT_NEAR(response.back(), 1, 0.01);

  const Decay decay{0.998};
  // The velocity shrinks by the factor 0.998 each millisecond, so the distance still to go is the
  // integral of that decay: 500 / 2.002, about 249.75, which puts the rest position near 259.75.
  const double reach = 500 / (1000 * std::abs(std::log(0.998)));
  EXPECT_NEAR(decay.rest(10, 500), 10 + reach, 1e-9);
  // The step covers at most 250 ms.
  EXPECT_EQ(decay.step(Motion{0, 500}, 1), decay.step(Motion{0, 500}, 0.25));
  Motion coasting{10, 500};
  // 100 steps of 0.25 s make 25 s, the longest step the clamp lets through. By then the velocity
  // is down by a factor of about e^50, and the position must agree with the closed form.
  for (int i = 0; i < 100; ++i) coasting = decay.step(coasting, 0.25);
  EXPECT_NEAR(coasting.position, 10 + reach, 1e-6);
  // A rate of 0 stops at once; the rest position is then the start.
  EXPECT_EQ(Decay{0}.rest(3, 100), 3);
}

// ---- The run tree ----

// A leaf whose run finishes at once without using time; counts how often it began.
class Instant final : public Leaf {
 public:
  // Counts starts of the body, so a test can tell how often a loop or repeat began it, apart from
  // the jumps to the end counted in `finished`.
  std::unique_ptr<LeafRun> begin() override {
    ++begun;
    struct Done final : LeafRun {
      // Hands all of `dt` back as leftover, which lets a parent go on to its next child within the
      // same frame.
      Advance advance(double dt) override { return {RunState::Finished, dt}; }
      void release() override {}
    };
    return std::make_unique<Done>();
  }
  void finish() override { ++finished; }
  std::optional<std::function<void()>> snapshot() override { return std::nullopt; }
  // The leaf names no clock, so an animation built from it alone has to be stepped by hand or get
  // its clock elsewhere.
  std::optional<frame::FrameClock> clock() const override { return std::nullopt; }
  int begun = 0;
  int finished = 0;
};

TEST(RunTree, LeftoverTimeFlowsThroughSequencesGroupsAndRepeats) {
  const Animation two_pauses = Animation::sequence({Animation::pause(0.1), Animation::pause(0.1)});
  std::unique_ptr<motion::Run> run = begin(two_pauses.root());
  // Both pauses end inside one step, the second running on what the first left over: 0.25 - 0.1 -
  // 0.1 = 0.05.
  const Advance step = run->advance(0.25);
  EXPECT_EQ(step.state, RunState::Finished);
  EXPECT_NEAR(step.leftover, 0.05, 1e-12);

  run = begin(Animation::group({Animation::pause(0.1), Animation::pause(0.2)}).root());
  // Members of a group run side by side. After 0.15 s the shorter pause is over and the longer one
  // has 0.05 s to go, so the next 0.15 s ends the group with 0.1 left: the leftover is that of the
  // member that ends last.
  EXPECT_EQ(run->advance(0.15).state, RunState::Running);
  const Advance group = run->advance(0.15);
  EXPECT_EQ(group.state, RunState::Finished);
  EXPECT_NEAR(group.leftover, 0.1, 1e-12);

  run = begin(Animation::pause(0.1).repeat(3).root());
  // 0.25 s covers two whole passes and half of the third. The next 0.1 s needs 0.05 to end it and
  // returns the other 0.05.
  const Advance repeated = run->advance(0.25);
  EXPECT_EQ(repeated.state, RunState::Running);
  EXPECT_NEAR(run->advance(0.1).leftover, 0.05, 1e-12);

  // With no children there is nothing to wait for, so the whole step comes back as leftover.
  EXPECT_EQ(begin(Animation::sequence({}).root())->advance(0.5),
            (Advance{RunState::Finished, 0.5}));
  EXPECT_EQ(begin(Animation::group({}).root())->advance(0.5), (Advance{RunState::Finished, 0.5}));
}

TEST(RunTree, ALoopThatUsesNoTimeRestartsSixtyFourTimesAFrame) {
  auto body = std::make_shared<Instant>();
  const Animation loop = Animation::leaf(body).looped();
  EXPECT_TRUE(loop.is_endless());
  std::unique_ptr<motion::Run> run = begin(loop.root());
  EXPECT_EQ(run->advance(0.016).state, RunState::Running);
  // One start comes from `begin` and 64 from restarts inside the single advance. The limit is what
  // makes the call return at all, as the body never uses up the frame's time; the run stays
  // Running and goes on next frame.
  EXPECT_EQ(body->begun, 1 + 64);
  EXPECT_EQ(run->advance(0.016).state, RunState::Running);
  EXPECT_EQ(body->begun, 1 + 64 + 64);

  const Animation pauses = Animation::pause(0).looped();
  // A pause of zero length uses no time either, so its loop depends on the same limit to return.
  run = begin(pauses.root());
  EXPECT_EQ(run->advance(0.016).state, RunState::Running);
  EXPECT_EQ(run->advance(0.016).state, RunState::Running);

  // A counted repeat of the same body finishes, handing the whole frame on.
  auto counted = std::make_shared<Instant>();
  // 100 is above the restart limit of the endless loop on purpose: a counted repeat ends by
  // itself, so it completes all its passes in one advance.
  run = begin(Animation::leaf(counted).repeat(100).root());
  EXPECT_EQ(run->advance(0.016), (Advance{RunState::Finished, 0.016}));
  EXPECT_EQ(counted->begun, 100);
}

TEST(RunTree, EndlessnessAndFinishingFollowTheTree) {
  auto leaf = std::make_shared<Instant>();
  // Repeating an endless body zero times never starts it, so the result is finite. In the group
  // below, one endless member is enough to make the whole endless.
  EXPECT_FALSE(Animation::leaf(leaf).looped().repeat(0).is_endless());
  EXPECT_TRUE(Animation::group({Animation::pause(1), Animation::leaf(leaf).looped()}).is_endless());
  EXPECT_FALSE(Animation::leaf(leaf).looped().repeat(0).is_endless());
  // The plain leaf is finished once, the leaf repeated 0 times not at all, and the one repeated
  // twice just once, since landing on the same end again changes nothing: 1 + 0 + 1 = 2.
  Animation::sequence(
      {Animation::leaf(leaf), Animation::leaf(leaf).repeat(0), Animation::leaf(leaf).repeat(2)})
      .jump_to_end();
  EXPECT_EQ(leaf->finished, 2);
}

// ---- Playing on a window's frame clock ----

class Animations : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Connects the frame clock to the tree, so a request made by a running animation reaches the
    // window and `frame_after` can answer it.
    frame::install_frame_requester([](tree::RNode window, vesk_spec::FrameCallback callback) {
      return tree::with_tree(
          [&](tree::TreeOps& tree) { return tree.request_frame(window, std::move(callback)); });
    });
    // The values live in a child scope of their own, so a test can dispose them early without
    // touching the root scope.
    scope_ = vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
  }
  void TearDown() override {
    // Values go first, then the window's frame consumers, while `root()` still names a node; the
    // base class takes the tree down last. Reduced motion is shared state and would make later
    // tests jump to their ends if left on.
    scope_.dispose();
    frame::forget_window(root());
    frame::install_frame_requester(nullptr);
    REDUCE_MOTION.set(false);
    TreeFixture::TearDown();
  }

  // The value belongs to `scope_` and ends with it, and it brings the window's clock along, which
  // is why `start()` needs no clock argument.
  Animated<double> value(double initial) {
    return scope_.enter(
        [&] { return Animated<double>::create(initial, frame::FrameClock(root())); });
  }
  // Delivers the window's next frame, `seconds` after the previous one.
  void frame_after(double seconds) {
    // Frames carry an absolute time, and animations see the difference between two of them.
    // Calling this with 0 therefore delivers a frame in which no time has passed.
    now_ += seconds;
    toolkit_->deliver_frame({std::nullopt, now_});
  }

  vesk_reactive::Scope scope_ = vesk_reactive::Scope::root();
  double now_ = 100;
};

TEST_F(Animations, ASpringSettlesExactlyOnItsTargetAndFinishes) {
  const Animated<double> x = value(0);
  const Playing playing = Animation::spring(x, kSpring, 10).start();
  EXPECT_EQ(to_string(playing), "Playing { outcome: None }");
  EXPECT_TRUE(x.in_flight().get_untracked());
  frame_after(0);  // the first frame of a consumer has no time
  EXPECT_EQ(x.try_now(), 0);
  frame_after(1.0 / 60);
  EXPECT_GT(*x.try_now(), 0);
  // The bound of 600 frames, 10 s of animation time, turns a spring that never settles into a
  // failed check instead of a hang.
  for (int i = 0; i < 600 && !playing.outcome(); ++i) frame_after(1.0 / 60);
  EXPECT_EQ(playing.outcome(), Outcome::Finished);
  EXPECT_EQ(to_string(playing), "Playing { outcome: Some(Finished) }");
  // Compared exactly: a spring that has settled is put on its target with velocity 0, not left a
  // rounding error away.
  EXPECT_EQ(x.try_now(), 10);
  EXPECT_EQ(x.try_velocity(), 0);
  EXPECT_FALSE(x.in_flight().get_untracked());
  EXPECT_EQ(frame::frame_consumer_count(), 0u);
  // An animation that has already ended cannot be stopped, and the answer tells the caller so.
  EXPECT_FALSE(playing.stop());
}

TEST_F(Animations, ADecayRunEndsWhenItsVelocityDropsBelowOne) {
  const Animated<double> x = value(10);
  // A decay has no target of its own; it starts from the velocity the value already has and works
  // out the rest position from it when it starts.
  x.set_velocity(500);
  const double reach = 500 / (1000 * std::abs(std::log(0.998)));
  const Playing playing = Animation::decay(x, Decay{0.998}).start();
  EXPECT_EQ(x.slot().get_untracked().target, 10 + reach);
  frame_after(0);
  for (int i = 0; i < 600 && !playing.outcome(); ++i) frame_after(0.1);
  EXPECT_EQ(playing.outcome(), Outcome::Finished);
  const double stopped = *x.try_now();
  EXPECT_LT(stopped, 10 + reach);
  // The run ends once the velocity is below 1, and what remains from there is less than 1 / 2.002,
  // about 0.5. The value stays where it stopped and is not moved on to the rest position.
  EXPECT_LT(10 + reach - stopped, 1 / (1000 * std::abs(std::log(0.998))));
  EXPECT_EQ(x.try_velocity(), 0);
}

TEST_F(Animations, ANewerClaimOrADirectSetEndsAnEarlierRun) {
  const Animated<double> x = value(0);
  const Playing first = Animation::spring(x, kSpring, 10).start();
  frame_after(0);
  frame_after(0.05);
  // Starting a second run takes the value over. The first learns of it on its next frame and ends
  // as Finished, not Stopped, and must not clear the in-flight flag that now belongs to the
  // second.
  const Playing second = Animation::spring(x, kSpring, -10).start();
  frame_after(0.05);
  EXPECT_EQ(first.outcome(), Outcome::Finished);
  EXPECT_EQ(second.outcome(), std::nullopt);
  EXPECT_TRUE(x.in_flight().get_untracked());  // still the second run's
  const double moving = *x.try_now();
  frame_after(0.05);
  EXPECT_LT(*x.try_now(), moving);  // toward -10 only

  // A direct set takes the value from the running spring as well. The spring notices on the next
  // frame, ends, and must not write over the 3.
  x.set(3);
  frame_after(0.05);
  EXPECT_EQ(second.outcome(), Outcome::Finished);
  EXPECT_EQ(x.try_now(), 3);
  EXPECT_EQ(x.try_velocity(), 0);
}

TEST_F(Animations, ResetPutsValuesBackAndStops) {
  const Animated<double> x = value(1);
  x.set_velocity(4);
  const Playing playing =
      Animation::group({Animation::spring(x, kSpring, 10), Animation::pause(5)}).start();
  frame_after(0);
  frame_after(0.1);
  frame_after(0.1);
  EXPECT_NE(x.try_now(), 1);
  // Unlike a stop, a reset also restores what the value held before the start, position 1 and
  // velocity 4, and it does so at once, without a frame.
  playing.reset();
  EXPECT_EQ(playing.outcome(), Outcome::Stopped);
  EXPECT_EQ(x.try_now(), 1);
  EXPECT_EQ(x.try_velocity(), 4);
  EXPECT_FALSE(x.in_flight().get_untracked());
  EXPECT_FALSE(playing.stop());
  EXPECT_EQ(frame::frame_consumer_count(), 0u);
}

TEST_F(Animations, RepeatingNothingFinishesOnTheFirstFrameUntouched) {
  const Animated<double> x = value(2);
  const Playing playing = Animation::spring(x, kSpring, 10).repeat(0).start();
  // An epoch still at 0 shows that starting claimed nothing: the body will not run, so the value
  // must stay free for others.
  EXPECT_EQ(x.slot().get_untracked().epoch, 0u);
  frame_after(0);
  EXPECT_EQ(playing.outcome(), Outcome::Finished);
  EXPECT_EQ(x.try_now(), 2);
}

TEST_F(Animations, ValuesDisposedBeforeTheStartStopItWithoutAFrameConsumer) {
  const Animated<double> x = value(2);
  scope_.dispose();
  // The clock is passed in, so the start does not have to get it from a value that is already
  // disposed.
  const Playing playing = Animation::spring(x, kSpring, 10).start_on(frame::FrameClock(root()));
  EXPECT_EQ(playing.outcome(), Outcome::Stopped);
  EXPECT_EQ(frame::frame_consumer_count(), 0u);
}

TEST_F(Animations, ClosingTheWindowStopsItsAnimations) {
  const Animated<double> x = value(0);
  const Playing playing = Animation::spring(x, kSpring, 10).start();
  // The window will deliver no more frames, so the outcome has to be set here and not on a later
  // one.
  frame::forget_window(root());
  EXPECT_EQ(playing.outcome(), Outcome::Stopped);
  EXPECT_FALSE(x.in_flight().get_untracked());
}

class Wakes final : public vesk_async::WakeTarget {
 public:
  std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
  // Counting the calls makes a waiter that was stored twice visible as 2.
  void wake(std::uint64_t) override { ++count; }
  int count = 0;
};

TEST_F(Animations, APlayingHandleWakesItsWaitersWhenItEnds) {
  const Animated<double> x = value(0);
  const Playing playing = Animation::spring(x, kSpring, 1).start();
  auto target = std::make_shared<Wakes>();
  const vesk_async::Waker waker(target, 1);
  EXPECT_EQ(playing.poll(waker), std::nullopt);
  EXPECT_EQ(playing.poll(waker), std::nullopt);  // kept once
  EXPECT_TRUE(playing.stop());
  EXPECT_EQ(target->count, 1);
  // Once the animation has ended, a poll answers with the outcome at once and has nothing to wait
  // for.
  EXPECT_EQ(playing.poll(waker), Outcome::Stopped);
  EXPECT_EQ(to_string(Outcome::Stopped), "Stopped");
}

TEST_F(Animations, WithReducedMotionFiniteAnimationsJumpButLoopsStillRun) {
  REDUCE_MOTION.set(true);
  const Animated<double> x = value(0);
  const Playing spring = Animation::spring(x, kSpring, 10).start();
  // The jump happens inside `start()`, before a single frame is delivered.
  EXPECT_EQ(spring.outcome(), Outcome::Finished);
  EXPECT_EQ(x.try_now(), 10);

  auto body = std::make_shared<Instant>();
  const Playing loop =
      Animation::sequence({Animation::pause(0.1), Animation::leaf(body)}).looped().start();
  // The one consumer is the loop's; the spring that jumped took none. An endless animation has no
  // end to jump to, so it plays even with reduced motion on.
  EXPECT_EQ(frame::frame_consumer_count(), 1u);
  frame_after(0);
  // 0.25 s holds two passes of pause and leaf, 0.1 s each, with 0.05 s spent in the third pause,
  // so the leaf has begun twice.
  frame_after(0.25);
  EXPECT_EQ(loop.outcome(), std::nullopt);
  EXPECT_EQ(body->begun, 2);
  EXPECT_TRUE(loop.stop());
}

TEST_F(Animations, FastTestModeLandsASpringOnItsTargetWithoutAConsumer) {
  // This style runs the test binary again for the child process. The child inherits the variable
  // set below and settles its mode afresh, without changing it for the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("VESK_TEST_FAST", "1", 1);
  // The result travels in the exit code, because a failed expectation inside the child would not
  // be recorded in the parent.
  EXPECT_EXIT(
      {
        const Animated<double> x = value(0);
        const Playing playing = Animation::spring(x, kSpring, 10).start();
        const bool ok = vesk_core::testing::forced_reduce_motion() &&
                        playing.outcome() == Outcome::Finished && x.try_now() == 10 &&
                        frame::frame_consumer_count() == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("VESK_TEST_FAST");
}

}  // namespace
}  // namespace vesk_core::testing
