// Layout modifiers: what each host proposes, reports and places, frame cleaning, the maximum
// width kept at 0 or above, and computed values that re-measure only as far as they must.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_reactive/signal.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {

using namespace vesk_pieces::decorators;
using vesk_core::layout::SizeProposal;
using vesk_geometry::Insets;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::ProbePiece;
using vesk_reactive::Signal;

using LayoutModifiersTest = ModifierFixture;

TEST_F(LayoutModifiersTest, PaddingProposesLessReportsMoreAndPlacesInside) {
  // The handles to the recorded offers and to the built node are copied out first, because the
  // probe itself is moved into decorate on the next statement.
  ProbePiece probe{{30, 20}};
  auto offers = probe.offers;
  auto inner = probe.built;
  const RNode host = build(decorate(std::move(probe)).padding(8.0));
  // Padding of 8 adds 16 on each axis: 30 + 16 = 46 and 20 + 16 = 36. The offer shrinks by the
  // same amount, from 100 by 50 to 84 by 34.
  EXPECT_EQ(measure(host, 100, 50), (Size{46, 36}));
  EXPECT_EQ(offers->back(), (SizeProposal{84.0, 34.0}));
  place(host, Rect{{0, 0}, {46, 36}});
  EXPECT_EQ(frame(**inner), (Rect{{8, 8}, {30, 20}}));

  // Insets keep their own edges; a proposal smaller than the insets offers 0; absent stays absent.
  ProbePiece edged{{10, 10}};
  auto edged_offers = edged.offers;
  const RNode edged_host =
      build(decorate(std::move(edged))
                .padding(Insets{.top = 4, .leading = 8, .bottom = 4, .trailing = 8}));
  measure(edged_host, 100, 50);
  // The edges differ per axis: the width loses 8 + 8, the height 4 + 4, so 100 by 50 becomes 84 by
  // 42.
  EXPECT_EQ(edged_offers->back(), (SizeProposal{84.0, 42.0}));
  measure(edged_host, 10, std::nullopt);
  // 10 - 16 would be -6, so the width is offered as 0, while the open height is not turned into a
  // number.
  EXPECT_EQ(edged_offers->back(), (SizeProposal{0.0, std::nullopt}));
}

TEST_F(LayoutModifiersTest, PaddingAndFrameNestInCallOrder) {
  ProbePiece inside{{10, 10}};
  inside.shrinks = true;
  auto offers = inside.offers;
  // Each modifier wraps what came before it. The frame is outermost here, so it replaces the 300
  // by 300 proposal with its own 100 by 40, and the padding passes on 84 by 24.
  const RNode frame_outside = build(decorate(std::move(inside)).padding(8.0).frame(100.0, 40.0));
  EXPECT_EQ(measure(frame_outside, 300, 300), (Size{100, 40}));
  EXPECT_EQ(offers->back(), (SizeProposal{84.0, 24.0}));

  // In the other order the padding wraps the frame, so its 16 comes on top of the fixed lengths:
  // 100 + 16 by 40 + 16.
  const RNode padding_outside =
      build(decorate(ProbePiece{{10, 10}}).frame(100.0, 40.0).padding(8.0));
  EXPECT_EQ(measure(padding_outside, std::nullopt, std::nullopt), (Size{116, 56}));
}

TEST_F(LayoutModifiersTest, FrameLengthsAreCleanedAndAFullyFixedFrameIsAMeasureBoundary) {
  struct Case {
    double width;
    double height;
    Size reported;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negative, NaN and infinite lengths all turn into 0, and finite ones from 0 up are kept.
  // Infinity does not mean "fill": with 200 offered, the width is still 0.
  const Case cases[] = {
      {-5, nan, {0, 0}}, {inf, 12, {0, 12}}, {-inf, -0.5, {0, 0}}, {30, 40, {30, 40}}};
  for (const Case& c : cases) {
    const RNode host = build(decorate(ProbePiece{{10, 10}}).frame(c.width, c.height));
    EXPECT_EQ(measure(host, 200, 200), c.reported) << c.width << " × " << c.height;
    // A cleaned length still counts as fixed, so even the 0 by 0 frames stop re-measuring.
    EXPECT_TRUE(data(host).measure_boundary);
  }
  // A width alone lets the content decide the height and is no boundary.
  const RNode width_only = build(decorate(ProbePiece{{10, 25}}).width(100.0));
  EXPECT_EQ(measure(width_only, std::nullopt, std::nullopt), (Size{100, 25}));
  EXPECT_FALSE(data(width_only).measure_boundary);
  // A computed side is no boundary either, and is cleaned the same way.
  Signal<double> width(-3.0);
  // One computed side is enough to lose the boundary, although the height is a plain 10. The
  // signal's -3 is reported as 0.
  const RNode computed = build(decorate(ProbePiece{{10, 10}}).frame(width, 10.0));
  EXPECT_FALSE(data(computed).measure_boundary);
  EXPECT_EQ(measure(computed, std::nullopt, std::nullopt), (Size{0, 10}));
}

TEST_F(LayoutModifiersTest, AChangeInsideAFixedFrameRemeasuresUpToTheFrameOnly) {
  Signal<double> inset(2.0);
  // From the outside in: padding of 1, the fixed frame, the computed padding, the probe. Each
  // modifier is a host of its own, so every step to the first child goes one modifier deeper.
  const RNode outer =
      build(decorate(ProbePiece{{10, 10}}).padding(inset).frame(100.0, 40.0).padding(1.0));
  const RNode frame_host = children_of(outer).front();
  const RNode padding_host = children_of(frame_host).front();
  measure(outer, 480, 640);
  // Measuring must have cleared the marks first, otherwise the expectations below could pass on
  // marks left over from the build.
  ASSERT_FALSE(data(outer).needs_measure);
  ASSERT_FALSE(data(padding_host).needs_measure);

  inset.set(2.0);  // the same insets: nothing is marked
  vesk_reactive::flush_sync();
  EXPECT_FALSE(data(padding_host).needs_measure);

  inset.set(6.0);
  vesk_reactive::flush_sync();
  EXPECT_TRUE(data(padding_host).needs_measure);
  EXPECT_TRUE(data(frame_host).needs_measure);
  // The mark stops at the frame: it stays 100 by 40 whatever its content does, so the size
  // measured for the outer host still holds. Only positions may have changed, hence the layout
  // mark.
  EXPECT_FALSE(data(outer).needs_measure);
  EXPECT_TRUE(data(outer).needs_layout);
  EXPECT_EQ(layout_of<vesk_core::layout::PaddingLayout>(padding_host).insets(),
            (Insets{6, 6, 6, 6}));
}

// The counterpart to the fixed frame: a computed width changes the frame's own size, so the mark
// has to pass through to the ancestors. Setting an equal value marks nothing.
TEST_F(LayoutModifiersTest, ComputedFrameRemeasuresAncestorsOnlyWhenItChanges) {
  Signal<double> width(80.0);
  const RNode outer = build(decorate(ProbePiece{{10, 10}}).width(width).padding(1.0));
  const RNode frame_host = children_of(outer).front();
  measure(outer, 480, 640);
  width.set(80.0);
  vesk_reactive::flush_sync();
  EXPECT_FALSE(data(outer).needs_measure);
  width.set(120.0);
  vesk_reactive::flush_sync();
  EXPECT_TRUE(data(outer).needs_measure);
  // The frame takes the new 120 as its width, and the height still comes from the 10 high content.
  EXPECT_EQ(measure(frame_host, std::nullopt, std::nullopt), (Size{120, 10}));
}

TEST_F(LayoutModifiersTest, AlignedAndOverlayPositions) {
  ProbePiece content{{40, 10}};
  auto content_node = content.built;
  const RNode aligned = build(decorate(std::move(content)).aligned(4));
  place(aligned, Rect{{0, 0}, {100, 50}});
  // The content keeps its own 40 by 10 and is centred: (100 - 40) / 2 = 30 and (50 - 10) / 2 = 20.
  EXPECT_EQ(frame(**content_node), (Rect{{30, 20}, {40, 10}}));

  ProbePiece base{{100, 50}};
  ProbePiece badge{{20, 10}};
  auto badge_node = badge.built;
  const RNode overlay = build(decorate(std::move(base)).overlay_aligned(std::move(badge), 8));
  EXPECT_EQ(view_of(overlay).kind, "vesk.container");
  EXPECT_EQ(measure(overlay, std::nullopt, std::nullopt), (Size{100, 50}));
  place(overlay, Rect{{0, 0}, {100, 50}});
  // The badge sits in the bottom trailing corner of the base: 100 - 20 = 80 and 50 - 10 = 40. Both
  // pieces are direct children of the one container host.
  EXPECT_EQ(frame(**badge_node), (Rect{{80, 40}, {20, 10}}));
  EXPECT_EQ(children_of(overlay).size(), 2u);
}

TEST_F(LayoutModifiersTest, WidthBounds) {
  ProbePiece wide{{500, 20}};
  auto offers = wide.offers;
  const RNode bounded = build(decorate(std::move(wide)).max_width(300.0));
  // With no width proposed, the maximum itself becomes the offer. The probe still answers 500, so
  // the reported width has to be cut to 300 as well.
  EXPECT_EQ(measure(bounded, std::nullopt, std::nullopt), (Size{300, 20}));
  EXPECT_EQ(offers->back(), (SizeProposal{300.0, std::nullopt}));

  const RNode at_least = build(decorate(ProbePiece{{50, 20}}).min_width(200.0));
  // The minimum wins over both the 50 wide content and the narrower proposal of 150, so a host can
  // report more than it was offered.
  EXPECT_EQ(measure(at_least, 150, std::nullopt), (Size{200, 20}));
}

TEST_F(LayoutModifiersTest, AMaximumWidthBelowZeroIsKeptAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN needs its own case because every ordered comparison with it is false, so a bare check for
  // "below 0" would let it through.
  for (const double maximum : {-5.0, nan}) {
    ProbePiece content{{40, 10}};
    auto offers = content.offers;
    const RNode host = build(decorate(std::move(content)).max_width(maximum));
    // Only the width is limited to 0; the content's height of 10 is still reported.
    EXPECT_EQ(measure(host, std::nullopt, std::nullopt), (Size{0, 10})) << maximum;
    EXPECT_EQ(offers->back(), (SizeProposal{0.0, std::nullopt})) << maximum;
  }
  Signal<double> maximum(100.0);
  // The computed maximum starts at a valid 100, so a limit of 0 afterwards can only come from the
  // update, which must clean its value just as the build does.
  const RNode computed = build(decorate(ProbePiece{{40, 10}}).max_width(maximum));
  maximum.set(-1.0);
  vesk_reactive::flush_sync();
  EXPECT_EQ(layout_of<vesk_core::layout::MaxWidthLayout>(computed).limit(), 0.0);
}

TEST_F(LayoutModifiersTest, AComputedMinimumIsEvaluatedTwiceUntrackedAtBuild) {
  Signal<double> minimum(100.0);
  int calls = 0;
  // The closure captures the counter and the signal by reference, so both are declared before the
  // host and outlive it.
  const RNode host = build(decorate(ProbePiece{{10, 10}}).min_width([&] {
    ++calls;
    return minimum.get();
  }));
  // Two untracked evaluations at build and the binding's own tracked first run.
  EXPECT_EQ(calls, 3);
  minimum.set(150.0);
  vesk_reactive::flush_sync();
  // One change gives one more run: only the binding subscribed to the signal. Had the build's
  // evaluations been tracked too, the count would rise further.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(layout_of<vesk_core::layout::MinWidthLayout>(host).limit(), 150.0);
}

TEST_F(LayoutModifiersTest, GrowGivesTheParentWeightOneAndFillsTheChosenAxes) {
  const RNode width_only = build(decorate(ProbePiece{{120, 30}}).grow(Dimension::Width));
  EXPECT_EQ(data(width_only).facts.weight, 1.0);
  EXPECT_TRUE(data(width_only).facts.grow_x);
  EXPECT_FALSE(data(width_only).facts.grow_y);
  // The width fills the offered 400, while the height stays at the content's 30 although 100 was
  // offered.
  EXPECT_EQ(measure(width_only, 400, 100), (Size{400, 30}));

  const RNode both = build(decorate(ProbePiece{{120, 30}}).grow(Dimension::Both));
  EXPECT_TRUE(data(both).facts.grow_x && data(both).facts.grow_y);
}

}  // namespace
