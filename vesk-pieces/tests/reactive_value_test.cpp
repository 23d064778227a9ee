// Property values: constants and computed values, tracked and untracked reads, and the
// conversions a setter accepts (tokens, colours, closures, signals, animated values).
#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <vesk_core/motion/animated.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/signal.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

using vesk_geometry::Color;
using vesk_geometry::Insets;
using vesk_pieces::canvas::into_reactive;
using vesk_pieces::canvas::Reactive;
using vesk_pieces::tokens::Radius;
using vesk_pieces::tokens::Space;
using vesk_reactive::Effect;
using vesk_reactive::flush_sync;
using vesk_reactive::Signal;
using vesk_reactive::testing::on_fresh_thread;
using vesk_spec::Paint;
using vesk_spec::ink::Ink;
using vesk_spec::ink::SystemColor;

// The same inset on all four sides, which is what a single number or a spacing token turns into.
Insets all(double points) {
  return Insets{points, points, points, points};
}

TEST(ReactiveValue, ConstantsConvertOnce) {
  // A constant is stored already converted, so it does not count as computed.
  EXPECT_FALSE(into_reactive<Insets>(Space::Medium).is_computed());
  EXPECT_EQ(into_reactive<Insets>(Space::Medium).get(), all(12));
  EXPECT_EQ(into_reactive<Insets>(8.0).get(), all(8));
  EXPECT_EQ(into_reactive<Insets>(8).get(), all(8));
  EXPECT_EQ(into_reactive<Insets>(Insets{1, 2, 3, 4}).get(), (Insets{1, 2, 3, 4}));
  // The target type decides the form: a spacing token becomes four equal insets for Insets, but a
  // plain number for double.
  EXPECT_EQ(into_reactive<double>(Space::XLarge).get(), 24);
  EXPECT_EQ(into_reactive<Paint>(Color{1, 0, 0, 1}).get(), Paint(Ink(Color{1, 0, 0, 1})));
  EXPECT_EQ(into_reactive<Paint>(SystemColor::Accent).get(),
            Paint(Ink(Ink::System{SystemColor::Accent, std::nullopt})));
  // An unsupported source is rejected at compile time, so this check fails the build rather than a
  // test run.
  static_assert(!vesk_pieces::canvas::IntoReactiveValue<const char*, Insets>);
}

TEST(ReactiveValue, SignalsOfTokensAndColoursStayLive) {
  on_fresh_thread([] {
    Signal<Space> space(Space::XSmall);
    // The value keeps the signal and converts at each read: the same object gives 4 for XSmall and
    // 24 after the change to XLarge, with no flush in between.
    const Reactive<Insets> insets = into_reactive<Insets>(space);
    EXPECT_TRUE(insets.is_computed());
    EXPECT_EQ(insets.get(), all(4));
    space.set(Space::XLarge);
    EXPECT_EQ(insets.get(), all(24));

    Signal<Radius> radius(Radius::Large);
    EXPECT_EQ(into_reactive<double>(radius).get(), 14);

    // A named system colour stays named; the back end picks its colour later.
    Signal<SystemColor> named(SystemColor::Link);
    EXPECT_EQ(into_reactive<Paint>(named).get(),
              Paint(Ink(Ink::System{SystemColor::Link, std::nullopt})));

    // A closure returning a colour becomes a computed paint.
    Signal<Color> color(Color{0, 0, 0, 1});
    // The closure returns a Color, not a Paint, so the conversion has to be applied to its result
    // on each read. That is why the colour set afterwards is the one returned.
    const Reactive<Paint> paint = into_reactive<Paint>([color] { return color.get(); });
    color.set(Color{1, 1, 1, 1});
    EXPECT_EQ(paint.get(), Paint(Ink(Color{1, 1, 1, 1})));
  });
}

TEST(ReactiveValue, UntrackedReadsSubscribeNothing) {
  on_fresh_thread([] {
    Signal<double> source(1.0);
    const Reactive<double> value = into_reactive<double>([source] { return source.get(); });
    int untracked_runs = 0;
    int tracked_runs = 0;
    // Both effects run once when they are created. The change of source then runs only the one
    // that used get(), leaving the counts at 1 and 2. The read through get_untracked() must also
    // hide the signal read inside the closure.
    Effect untracked([&] {
      ++untracked_runs;
      value.get_untracked();
    });
    Effect tracked([&] {
      ++tracked_runs;
      value.get();
    });
    source.set(2.0);
    flush_sync();
    EXPECT_EQ(untracked_runs, 1);
    EXPECT_EQ(tracked_runs, 2);
  });
}

TEST(ReactiveValue, CopiesShareTheClosure) {
  on_fresh_thread([] {
    Signal<double> source(3.0);
    std::optional<Reactive<double>> first =
        into_reactive<double>([source] { return source.get(); });
    const Reactive<double> second = *first;
    // Dropping the original shows that the copy keeps the closure alive by itself; the later 5.0
    // shows that it is still live and not a stored 3.0.
    first.reset();
    source.set(5.0);
    EXPECT_EQ(second.get(), 5.0);
  });
}

TEST(ReactiveValue, AnimatedValuesFollowTheirValueSignal) {
  on_fresh_thread([] {
    auto animated = vesk_core::motion::Animated<double>::create(0.25);
    const Reactive<double> opacity = into_reactive<double>(animated);
    EXPECT_TRUE(opacity.is_computed());
    int runs = 0;
    Effect follows([&] {
      ++runs;
      opacity.get();
    });
    // Sets the value signal directly, without running an animation. The effect has run once on
    // creation and runs a second time for this change, so a view bound to the value would follow
    // it.
    animated.value().set(0.75);
    flush_sync();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(opacity.get_untracked(), 0.75);
  });
}

}  // namespace
