// The canvas and its recorder: first recording before layout, replays only of changed lists,
// palette-dependent colours, and what each recorder call appends.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/canvas/draw.hpp>

#include <vesk_core/image/bitmap.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_reactive/signal.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vesk_pieces::canvas;
using vesk_geometry::Color;
using vesk_geometry::Rect;
using vesk_geometry::Size;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_spec::DrawOp;
using vesk_spec::Paint;
using vesk_spec::Shape;
using vesk_spec::ink::Ink;

using CanvasTest = ModifierFixture;

std::size_t replays(const std::vector<std::string>& log) {
  return log.size();
}

// The callable runs whenever the size changes, but the back end gets a replay only if the recorded
// list differs from the last one. The first canvas draws its size, so its list changes; the second
// draws a constant.
TEST_F(CanvasTest, RecordsAtZeroBeforeLayoutAndReplaysOnlyChangedLists) {
  std::vector<Size> sizes;
  const RNode sized = build(canvas([&](Draw& draw, Size size) {
    sizes.push_back(size);
    draw.fill(Shape::Rect{{{0, 0}, size}}, Color{1, 0, 0, 1});
  }));
  EXPECT_EQ(view_of(sized).kind, "vesk.canvas");
  ASSERT_EQ(sizes.size(), 1u);
  // The build records before any layout, so the callable must cope with a size of zero.
  EXPECT_EQ(sizes[0], (Size{0, 0}));
  EXPECT_EQ(replays(log_of("replay")), 1u);

  place(sized, Rect{{0, 0}, {40, 20}});
  vesk_reactive::flush_sync();
  EXPECT_EQ(sizes.back(), (Size{40, 20}));
  // One replay for the empty rectangle at build and one for 40 by 20.
  EXPECT_EQ(replays(log_of("replay")), 2u);
  EXPECT_EQ(view_of(sized).looks().ops.size(), 1u);

  // Drops the first canvas's two replays, so the count below belongs to the second canvas alone.
  toolkit_->clear_log();
  int runs = 0;
  const RNode fixed = build(canvas([&](Draw& draw, Size) {
    ++runs;
    draw.fill(Shape::Rect{{{0, 0}, {5, 5}}}, Color{0, 0, 1, 1});
  }));
  // Each width differs from the one before, so each placement is a real size change.
  for (const double width : {10.0, 30.0, 31.0}) {
    place(fixed, Rect{{width, 0}, {width, 12}});
    vesk_reactive::flush_sync();
  }
  // One run at build plus one for each of the three widths; all four lists are equal, so only the
  // first is replayed.
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(replays(log_of("replay")), 1u);
}

TEST_F(CanvasTest, ASignalReadByTheCallableRecordsAgain) {
  vesk_reactive::Signal<double> width(10);
  const RNode node = build(canvas([width](Draw& draw, Size) {
    draw.fill(Shape::Rect{{{0, 0}, {width.get(), 4}}}, Color{0, 0, 0, 1});
  }));
  // Setting the value it already has causes no replay; the change to 20 below does.
  width.set(10);
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("replay").size(), 1u);
  width.set(20);
  vesk_reactive::flush_sync();
  ASSERT_EQ(log_of("replay").size(), 2u);
  EXPECT_EQ(std::get<DrawOp::Fill>(view_of(node).looks().ops[0]).shape,
            (Shape(Shape::Rect{{{0, 0}, {20, 4}}})));
}

// An ink with a light and a dark colour depends on the palette, so a canvas using it records again
// when the appearance changes. A fixed colour does not, and its callable keeps its single run.
TEST_F(CanvasTest, AppearanceChangesRecordPairedInksOnly) {
  const Ink paired(Ink::LightDark{Color{1, 1, 1, 1}, Color{0, 0, 0, 1}});
  int paired_runs = 0;
  int fixed_runs = 0;
  const RNode node = build(canvas([&](Draw& draw, Size) {
    ++paired_runs;
    draw.fill(Shape::Rect{}, paired);
  }));
  build(canvas([&](Draw& draw, Size) {
    ++fixed_runs;
    draw.fill(Shape::Rect{}, Color{1, 0, 0, 1});
  }));
  // The test needs a light start: were the palette already dark, setting Dark would change nothing
  // and the second run would not come.
  ASSERT_FALSE(vesk_core::palette().dark);
  vesk_core::set_appearance(vesk_spec::Appearance::Dark);
  vesk_reactive::flush_sync();
  const vesk_spec::ink::Palette dark = vesk_core::palette();
  ASSERT_TRUE(dark.dark);
  EXPECT_EQ(paired_runs, 2);
  EXPECT_EQ(fixed_runs, 1);
  const auto& fill = std::get<DrawOp::Fill>(view_of(node).looks().ops[0]);
  // The list holds the resolved colour, not the pair, which is why a new recording is needed for
  // the dark one.
  EXPECT_EQ(fill.paint, Paint(Ink(paired.resolve(dark))));
}

// The clipped body draws nothing, yet its save, clip and restore are still appended, so the pair
// stays balanced. Text takes the fourth place and the stroke the fifth.
TEST(Draw, WhatEachCallAppends) {
  Draw draw;
  draw.clipped(Shape::Rect{}, [](Draw&) {});
  std::string text = "first";
  draw.text(text, {1, 2},
            CanvasTextStyle{.size = 11, .ink = Color{0, 1, 0, 1}, .align = 1, .baseline = 2});
  // Changed after the call to show that the recorded operation keeps its own copy of the string.
  text = "changed";
  draw.stroke(Shape::Line{{0, 0}, {1, 1}}, Color{0, 0, 0, 1}, 3);
  const auto& ops = draw.ops();
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<DrawOp::Save>(ops[0]));
  EXPECT_TRUE(std::holds_alternative<DrawOp::Clip>(ops[1]));
  EXPECT_TRUE(std::holds_alternative<DrawOp::Restore>(ops[2]));
  const auto& recorded = std::get<DrawOp::Text>(ops[3]);
  EXPECT_EQ(recorded.text, "first");
  EXPECT_EQ(recorded.color, (Color{0, 1, 0, 1}));
  // An align of 1 becomes the horizontal centre, and a baseline of 2 becomes the vertical
  // baseline.
  EXPECT_EQ(recorded.anchor.horizontal, vesk_spec::TextAnchor::Horizontal::Center);
  EXPECT_EQ(recorded.anchor.vertical, vesk_spec::TextAnchor::Vertical::Baseline);
  const auto& stroke = std::get<DrawOp::Stroke>(ops[4]);
  EXPECT_EQ(stroke.style.width, 3);
  // A width other than the default leaves the stroke style plain.
  EXPECT_TRUE(stroke.style.is_plain());
}

// Opacity is limited to the range 0 to 1: 1.5 is recorded as 1 and -0.2 as 0. The call without an
// opacity records 1.
TEST(Draw, ImageOpacityIsClamped) {
  const auto bitmap = vesk_core::image::bitmap_from(7, vesk_spec::BitmapInfo{});
  Draw draw;
  draw.image_with_opacity(bitmap, Rect{}, 1.5);
  draw.image_region_with_opacity(bitmap, Rect{{1, 1}, {2, 2}}, Rect{}, -0.2);
  draw.image(bitmap, Rect{});
  EXPECT_EQ(std::get<DrawOp::Image>(draw.ops()[0]).opacity, 1.0);
  EXPECT_EQ(std::get<DrawOp::Image>(draw.ops()[1]).opacity, 0.0);
  EXPECT_EQ(std::get<DrawOp::Image>(draw.ops()[1]).image, 7u);
  EXPECT_EQ(std::get<DrawOp::Image>(draw.ops()[2]).opacity, 1.0);
}

// The divider is a line one unit thick in the middle of its strip: (7 - 1) / 2 = 3, as y when
// stacked and as x when side by side.
TEST(Draw, SplitDividerAndProgressRing) {
  Draw stacked;
  draw_split_divider(stacked, {300, 7}, vesk_spec::props::SplitAxis::Stacked);
  EXPECT_EQ(std::get<DrawOp::Fill>(stacked.ops()[0]).shape,
            (Shape(Shape::Rect{{{0, 3}, {300, 1}}})));
  Draw side;
  draw_split_divider(side, {7, 300}, vesk_spec::props::SplitAxis::SideBySide);
  EXPECT_EQ(std::get<DrawOp::Fill>(side.ops()[0]).shape, (Shape(Shape::Rect{{{3, 0}, {1, 300}}})));

  Draw full;
  // A progress of 1.7 does not take the sweep past a full 360 degrees. The arc starts at -90 and
  // is inset by 1 on each side, so 20 becomes 18.
  draw_progress_ring(full, {20, 20}, 1.7, Color{0, 0, 1, 1});
  const auto& arc = std::get<Shape::Arc>(std::get<DrawOp::Stroke>(full.ops()[0]).shape);
  EXPECT_EQ(arc.start, -90);
  EXPECT_EQ(arc.sweep, 360);
  EXPECT_EQ(arc.rect, (Rect{{1, 1}, {18, 18}}));
  Draw none;
  // With no room the inset would give 0 - 2 = -2; the sides stop at 0 instead.
  draw_progress_ring(none, {0, 0}, 0, Color{0, 0, 1, 1});
  EXPECT_EQ(std::get<Shape::Arc>(std::get<DrawOp::Stroke>(none.ops()[0]).shape).rect,
            (Rect{{1, 1}, {0, 0}}));
}

}  // namespace
