// Painted hosts: the container record of a surface (radius and clip rules), relative radii that
// follow the host's frame, computed surfaces and backgrounds that patch only on change, section
// cards and opacity layers.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_reactive/signal.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using namespace vesk_pieces::decorators;
using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_pieces::canvas::Reactive;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::ProbePiece;
using vesk_reactive::Signal;
using vesk_spec::Edges;
using vesk_spec::Paint;
using vesk_spec::props::ContainerPatch;
using vesk_spec::props::ContainerProps;
using vesk_spec::props::SurfaceRole;

// Compares what decorated pieces send to the recording toolkit: first the container record made by
// the build, then the patches that follow when the host is placed or a signal changes. Signal
// changes are flushed before the view is read, because the patches are sent during the flush.
// Patches pile up on a view, so a later count includes the earlier ones. The two SurfaceProps
// tests call the surface functions directly and need no tree.
Surface relative(double fraction) {
  Surface surface;
  surface.radius = SurfaceRadius::relative(fraction);
  return surface;
}

using SurfaceTest = ModifierFixture;

TEST(SurfaceProps, RadiusAndClipRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    SurfaceRadius radius;
    bool shadow;
    bool clip_asked;
    double radius_points;
    bool clip;
  };
  // The size used below is 100 by 40, and a relative radius is a share of half the shorter side:
  // 0.5 gives 0.5 * 20 = 10, 3 stops at 20 and -1 stops at 0. A fixed radius that is negative or
  // not a number becomes 0, and a fixed radius of 0 clips only when clipping is asked for.
  const Case cases[] = {
      {SurfaceRadius::relative(0.5), false, false, 10, true},
      {SurfaceRadius::relative(3), false, false, 20, true},
      {SurfaceRadius::relative(-1), false, false, 0, true},  // any relative radius clips
      {SurfaceRadius::fixed(-4), false, false, 0, false},
      {SurfaceRadius::fixed(nan), false, false, 0, false},
      {SurfaceRadius::fixed(12), false, false, 12, true},
      {SurfaceRadius::fixed(12), true, false, 12, false},  // a shadow clips only on request
      {SurfaceRadius::fixed(12), true, true, 12, true},
      {SurfaceRadius::fixed(0), false, true, 0, true},
  };
  for (const Case& c : cases) {
    Surface surface;
    surface.radius = c.radius;
    if (c.shadow) surface.shadow = SurfaceShadow{Color{0, 0, 0, 0.3}, 6, 0, 2};
    const ContainerProps props = surface.props(Size{100, 40}, c.clip_asked);
    // The exact comparison also proves that the NaN case was replaced, since NaN equals nothing,
    // itself included.
    EXPECT_EQ(props.corner_radius, c.radius_points) << c.radius.value;
    EXPECT_EQ(props.clip, c.clip) << c.radius.value;
    EXPECT_FALSE(props.role.has_value());
  }
}

TEST(SurfaceProps, CornerMasksBecomeEdgeSets) {
  // A corner contributes the two edges that meet at it, and several corners give the union of
  // their edges: 1 | 2 yields the top edge once plus both side edges.
  EXPECT_EQ(corner_edges(15), Edges::all());
  EXPECT_EQ(corner_edges(0), Edges::none());
  EXPECT_EQ(corner_edges(1), Edges::of(Edges::Top | Edges::Leading));  // top-left
  EXPECT_EQ(corner_edges(1 | 2), Edges::of(Edges::Top | Edges::Leading | Edges::Trailing));
  EXPECT_EQ(corner_edges(4), Edges::of(Edges::Bottom | Edges::Trailing));  // bottom-right
}

TEST_F(SurfaceTest, CornerRadiusRoundsAndClipsWithoutPaintOrBindings) {
  const RNode host = build(decorate(ProbePiece{{100, 40}}).corner_radius(12.0));
  const auto& props = props_of<ContainerProps>(host);
  EXPECT_EQ(props.corner_radius, 12);
  EXPECT_EQ(props.corners, Edges::all());
  EXPECT_TRUE(props.clip);
  EXPECT_FALSE(props.background || props.border || props.shadow);
  place(host, Rect{{0, 0}, {100, 40}});
  // A fixed radius does not depend on the frame, so placing the host leaves the creation record as
  // it was.
  EXPECT_TRUE(view_of(host).patches().empty());
}

TEST_F(SurfaceTest, ARelativeRadiusFollowsTheFrameBeyondAQuarterPoint) {
  const RNode host =
      build(decorate(ProbePiece{{100, 40}}).push(op_styled_surface(relative(0.5), false)));
  // Nothing has been placed yet, so the radius is worked out from an empty size and is 0. Clipping
  // is already on, because it depends on the kind of radius and not on its current value.
  EXPECT_EQ(props_of<ContainerProps>(host).corner_radius, 0);
  EXPECT_TRUE(props_of<ContainerProps>(host).clip);

  place(host, Rect{{0, 0}, {100, 40}});
  auto patches = view_of(host).patches_of<ContainerPatch>();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(std::get<ContainerPatch::Surface>(patches[0]).props.corner_radius, 10);

  // Both sides grew by 0.2, which is within the quarter point, so no patch goes out even though
  // the exact radius would now be 10.05.
  place(host, Rect{{0, 0}, {100.2, 40.2}});
  EXPECT_EQ(view_of(host).patches_of<ContainerPatch>().size(), 1u);
  // The frame is compared with the one last used for a patch, 100 by 40, and not with the one just
  // placed: the width is 0.3 away from 100 but only 0.1 away from 100.2. The patch is sent
  // although the radius comes out as 10 again.
  place(host, Rect{{0, 0}, {100.3, 40}});
  EXPECT_EQ(view_of(host).patches_of<ContainerPatch>().size(), 2u);
}

TEST_F(SurfaceTest, AComputedSurfacePatchesOnlyRealChangesAndTakesTheLastSize) {
  Signal<Surface> surface(Surface{});
  const RNode host =
      build(decorate(ProbePiece{{100, 40}})
                .push(op_styled_surface(
                    Reactive<Surface>::computed([surface] { return surface.get(); }), false)));
  place(host, Rect{{0, 0}, {100, 40}});
  EXPECT_TRUE(view_of(host).patches().empty());  // a fixed radius ignores the frame

  surface.set(Surface{});
  vesk_reactive::flush_sync();
  EXPECT_TRUE(view_of(host).patches().empty());

  // There is no new placement here, so the radius of 20 must come from the size remembered at the
  // earlier one, when the surface was still fixed and had no use for it.
  surface.set(relative(1));
  vesk_reactive::flush_sync();
  auto patches = view_of(host).patches_of<ContainerPatch>();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(std::get<ContainerPatch::Surface>(patches[0]).props.corner_radius, 20);
}

TEST_F(SurfaceTest, SectionCardKeepsItsRadiusAsGiven) {
  // A section card bypasses the rule that turns a negative fixed radius into 0, and it clips even
  // with this radius.
  const RNode host = build(decorate(ProbePiece{{10, 10}}).push(op_surface(-3, 0)));
  const auto& props = props_of<ContainerProps>(host);
  EXPECT_EQ(props.corner_radius, -3);
  EXPECT_EQ(props.role, SurfaceRole::SectionCard);
  EXPECT_TRUE(props.clip);

  ProbePiece content{{10, 10}};
  // The content is moved into the piece below, so the shared slot is copied first; the build then
  // writes the probe's node into it.
  auto inner = content.built;
  const RNode card = build(decorate(std::move(content)).card());
  EXPECT_EQ(props_of<ContainerProps>(card).corner_radius, 10);
  EXPECT_EQ(props_of<ContainerProps>(card).role, SurfaceRole::SectionCard);
  // The 10 by 10 content grows by 24 each way, which is 12 points on every side.
  EXPECT_EQ(measure(card, std::nullopt, std::nullopt), (Size{34, 34}));
  // The card is two levels above the content, so exactly one node sits between them.
  EXPECT_EQ(parent_of(parent_of(**inner)), card);
}

TEST_F(SurfaceTest, BackgroundsPatchOncePerRealChange) {
  const RNode constant = build(decorate(ProbePiece{{10, 10}}).background(Color{1, 0, 0, 1}));
  EXPECT_EQ(props_of<ContainerProps>(constant).background,
            Paint(vesk_spec::ink::Ink(Color{1, 0, 0, 1})));
  EXPECT_FALSE(props_of<ContainerProps>(constant).clip);

  Signal<Color> color(Color{1, 0, 0, 1});
  const RNode computed = build(decorate(ProbePiece{{10, 10}}).background(color));
  // The same colour is set again, so the flush must find nothing to send.
  color.set(Color{1, 0, 0, 1});
  vesk_reactive::flush_sync();
  EXPECT_TRUE(view_of(computed).patches().empty());
  color.set(Color{0, 0, 1, 1});
  vesk_reactive::flush_sync();
  color.set(Color{0, 1, 0, 1});
  vesk_reactive::flush_sync();
  const auto patches = view_of(computed).patches_of<ContainerPatch>();
  // Blue and green are flushed separately and give one patch each; the repeated red added none.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(std::get<ContainerPatch::Background>(patches[1]).paint,
            Paint(vesk_spec::ink::Ink(Color{0, 1, 0, 1})));
}

TEST_F(SurfaceTest, OpacityIsSetOnceForAConstantAndFollowsAComputedValue) {
  const RNode layer = build(decorate(ProbePiece{{10, 10}}).opacity(0.5));
  EXPECT_EQ(log_of("set_opacity").size(), 1u);
  EXPECT_EQ(view_of(layer).opacity(), 0.5);

  // The constant layer has already logged a call, so the log is emptied to count only those of the
  // computed layer.
  toolkit_->clear_log();
  Signal<double> alpha(0.25);
  const RNode follows = build(decorate(ProbePiece{{10, 10}}).opacity(alpha));
  EXPECT_EQ(view_of(follows).opacity(), 0.25);
  alpha.set(0.25);
  vesk_reactive::flush_sync();
  // The one call is the initial value applied by the build; setting an equal value adds no second
  // one.
  EXPECT_EQ(log_of("set_opacity").size(), 1u);
  alpha.set(1.5);  // passed on unclamped
  vesk_reactive::flush_sync();
  EXPECT_EQ(view_of(follows).opacity(), 1.5);
}

}  // namespace
