// The split container: shares limited by the minimum pane extent, the composed layout with its
// divider (drawing, cursor, id and drags), and the native split whose reports and patches never
// echo each other.
#include "../piece_fixture.hpp"

#include <vesk_pieces/canvas/draw.hpp>
#include <vesk_pieces/split/split.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using split::clamp_share;
using split::Split;
using split::SplitAxis;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_geometry::Rect;
using vesk_process::Support;
using vesk_reactive::AnyBinding;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::GesturePhase;
using vesk_spec::props::SplitPatch;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ClampShareTest, KeepsTheMinimumForBothPanesWherePossible) {
  const struct {
    double share, total, minimum, expected;
  } cases[] = {
      {0.1, 400, 100, 0.25},
      {0.9, 400, 100, 0.75},
      {0.5, 400, 100, 0.5},
      {0.1, 400, 200, 0.1},
      {-0.5, 400, 200, 0},
      {1.5, 400, 0, 1},
      {0.1, 0, 0, 0.1},
      {-1, 0, 50, 0},
      {0.3, kNaN, 10, 0.3},
      // A share that is not a number counts as the default; a minimum that is not finite as 0.
      {kNaN, 400, 100, 0.5},
      {kNaN, 0, 0, 0.5},
      {0.1, 400, kNaN, 0.1},
      {0.1, 400, kInf, 0.1},
      {1.2, 400, -kInf, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_share(c.share, c.total, c.minimum), c.expected)
        << c.share << " of " << c.total << " with minimum " << c.minimum;
  }
}

// Common ground for the composed and the native split. It leaves the Split capability alone; the
// derived fixtures set it in SetUp, before a test builds anything, because that answer decides
// which kind of node is built.
class SplitTest : public PieceFixture {
 protected:
  // A split over a share signal holding `share`.
  RNode build_split(double share, double minimum = 0,
                    canvas::Reactive<SplitAxis> axis = SplitAxis::SideBySide) {
    // Each call makes a new share signal, so a test can build several splits in a loop, while
    // writes_ goes on counting over all of them. The split and the counter are both tied to the
    // test's scope.
    return scope_.enter([&] {
      share_.emplace(share);
      auto writes = writes_;
      const Signal<double> signal = *share_;
      // Counts changes of the share, whoever makes them; the initial value is not counted. Tests
      // that expect 0 rely on this to show that the split itself wrote nothing. The callback holds
      // its own reference to the counter.
      vesk_reactive::watch([signal] { return signal.get(); },
                           [writes](const double&, const double&) { ++*writes; });
      BuildCx cx{root()};
      return vesk_core::build::build_piece(Split(Block{{10, 10}}, Block{{10, 10}})
                                               .share(AnyBinding<double>(signal))
                                               .minimum_extent(minimum)
                                               .axis(std::move(axis)),
                                           cx);
    });
  }
  void emit(RNode node, Event event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  // Frames in child order, which for the composed split is first pane, divider, second pane.
  std::vector<Rect> frames(RNode host) {
    std::vector<Rect> out;
    for (const RNode child : children(host)) out.push_back(frame(child));
    return out;
  }

  std::optional<Signal<double>> share_;
  std::shared_ptr<int> writes_ = std::make_shared<int>(0);
};

// Answering Emulated selects the composed split: a layout node with three children, the divider in
// the middle.
class ComposedSplitTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    toolkit_->set_capability(vesk_spec::Cap::Split, Support::Emulated);
  }
};

TEST_F(ComposedSplitTest, PanesShareWhatTheDividerLeaves) {
  const struct {
    double width, share, minimum, first;
  } cases[] = {
      {409, 0.5, 0, 200},   {410, 0.5, 0, 201},  // 200.5 rounds away from zero
      {409, 0.1, 100, 100}, {409, 0.9, 100, 300}, {409, 0.1, 200, 40}, {409, 1.5, 0, 400},
      {409, -2, 0, 0},      {409, kNaN, 0, 200},  {5, 0.5, 0, 0},
  };
  for (const auto& c : cases) {
    const RNode host = build_split(c.share, c.minimum);
    place(host, {{0, 0}, {c.width, 300}});
    // The divider keeps its 9 points whatever the width, and the panes share the rest: 409 leaves
    // 400, so a share of 0.1 with minimum 100 gives 100. A width of 5 would leave -4, which counts
    // as 0, so both panes are empty and the divider reaches past the host.
    const double available = std::max(c.width - 9, 0.0);
    EXPECT_THAT(frames(host),
                ElementsAre(Rect({0, 0}, {c.first, 300}), Rect({c.first, 0}, {9, 300}),
                            Rect({c.first + 9, 0}, {available - c.first, 300})))
        << c.width << " wide, share " << c.share << ", minimum " << c.minimum;
    // What is shown clamped stays as it was in the binding.
    if (!std::isnan(c.share)) {
      // The NaN row is left out because NaN is not equal to itself, so the comparison would fail
      // even with the binding untouched.
      EXPECT_EQ(share_->get_untracked(), c.share);
    }
  }
  // Covers all the rows at once: clamping for display must not write to the application's signal.
  EXPECT_EQ(*writes_, 0);
}

TEST_F(ComposedSplitTest, StackedPanesShareTheHeightAndNothingOfferedMeasuresTheDefault) {
  const RNode host = build_split(0.25, 0, SplitAxis::Stacked);
  EXPECT_EQ(*tree_->node_kind(host), "vesk.layout");
  EXPECT_EQ(measure(host, std::nullopt, std::nullopt), vesk_geometry::Size(480, 640));
  // Each axis falls back on its own: the offered width of 100 is taken, while the height without
  // an offer stays at the default 640.
  EXPECT_EQ(measure(host, 100, std::nullopt), vesk_geometry::Size(100, 640));
  place(host, {{0, 0}, {300, 409}});
  EXPECT_THAT(frames(host), ElementsAre(Rect({0, 0}, {300, 100}), Rect({0, 100}, {300, 9}),
                                        Rect({0, 109}, {300, 300})));
}

TEST_F(ComposedSplitTest, ABindingChangeMovesTheDividerAtTheNextLayout) {
  const RNode host = build_split(0.5);
  place(host, {{0, 0}, {409, 300}});
  share_->set(0.25);
  flush();
  // The change only marks the host for measuring. The divider moves when the host is placed again,
  // to 0.25 of 400, which is 100.
  EXPECT_TRUE(tree_->node_data(host)->needs_measure);
  place(host, {{0, 0}, {409, 300}});
  EXPECT_EQ(frame(children(host)[1]).origin.x, 100);
}

TEST_F(ComposedSplitTest, DraggingTheDividerWritesTheNewShare) {
  const RNode host = build_split(0.5);
  place(host, {{0, 0}, {409, 300}});
  const RNode divider = children(host)[1];
  EXPECT_EQ(tree_->node_id(divider), "vesk_split_divider");

  emit(divider, Event{Event::Drag{{4, 10}, {0, 0}, GesturePhase::Began}});
  // The second pair is the distance since the drag began. 40 of the 400 points the panes share is
  // 0.1, added to the 0.5 held at the start.
  emit(divider, Event{Event::Drag{{44, 10}, {40, 0}, GesturePhase::Changed}});
  EXPECT_DOUBLE_EQ(share_->get_untracked(), 0.6);
  EXPECT_EQ(*writes_, 1);
  // The same share again (the drag started at 0.5) is not written.
  emit(divider, Event{Event::Drag{{44, 10}, {40 + 1e-4, 0}, GesturePhase::Ended}});
  EXPECT_EQ(*writes_, 1);
  // Far past the end: the share stops at 1.
  emit(divider, Event{Event::Drag{{4, 10}, {0, 0}, GesturePhase::Began}});
  // This drag starts from 0.6, and 900 of 400 adds 2.25. The resulting 2.85 is cut to exactly 1
  // because the minimum here is 0.
  emit(divider, Event{Event::Drag{{900, 10}, {900, 0}, GesturePhase::Ended}});
  EXPECT_EQ(share_->get_untracked(), 1.0);
}

TEST_F(ComposedSplitTest, TheDividerFollowsTheAxisWithItsCursorAndHairline) {
  const vesk_geometry::Color grey{0.5, 0.5, 0.5, 0.45};
  auto axis = scope_.enter([] { return Signal<SplitAxis>(SplitAxis::SideBySide); });
  const RNode host = build_split(0.5, 0, canvas::into_reactive<SplitAxis>(axis));
  place(host, {{0, 0}, {409, 300}});
  flush();
  const RNode divider = children(host)[1];
  EXPECT_EQ(view_of(divider).input().cursor,
            vesk_spec::Cursor(vesk_spec::CursorShape::ColumnResize));
  std::vector<vesk_spec::DrawOp> expected;
  {
    canvas::Draw draw;
    // The hairline is 1 point wide in the middle of the 9, with 4 on either side, and runs the
    // full 300 of the placed height. The expected operations are recorded through the same Draw
    // type, so whole lists can be compared.
    draw.fill(vesk_spec::Shape::Rect{Rect({4, 0}, {1, 300})}, grey);
    expected = std::move(draw).take();
  }
  EXPECT_EQ(view_of(divider).looks().ops, expected);

  // The divider node is kept when the axis changes: the handle taken before is used for the checks
  // below, so cursor, frame and drawing must all update in place.
  axis.set(SplitAxis::Stacked);
  flush();
  // The extents are swapped so that the height now leaves 400 to share, which puts the divider at
  // y 200.
  place(host, {{0, 0}, {300, 409}});
  flush();
  EXPECT_EQ(view_of(divider).input().cursor, vesk_spec::Cursor(vesk_spec::CursorShape::RowResize));
  EXPECT_EQ(frame(divider), Rect({0, 200}, {300, 9}));
  {
    canvas::Draw draw;
    draw.fill(vesk_spec::Shape::Rect{Rect({0, 4}, {300, 1})}, grey);
    expected = std::move(draw).take();
  }
  EXPECT_EQ(view_of(divider).looks().ops, expected);
}

TEST(SplitIdsTest, TheDividerIdIsDeclared) {
  const auto& declarations = vesk_core::element_id::DECLARATIONS;
  // Looks for the id that the divider node carries in the drag test; its position among the
  // declarations does not matter.
  EXPECT_TRUE(std::any_of(declarations.begin(), declarations.end(), [](const auto* declaration) {
    return declaration->family == "vesk_split_divider";
  }));
}

// Answering Native selects the toolkit's own split, where the share travels both ways: reports
// come in as ValueChanged events, and changes of the binding go out as patches.
class NativeSplitTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    toolkit_->set_capability(vesk_spec::Cap::Split, Support::Native);
  }
  // Collects the share patches in the order sent and passes over axis patches. The view keeps its
  // earlier patches, so expected lists grow during a test. A patch of another type makes any_cast
  // throw, which fails the test.
  std::vector<double> share_patches(RNode node) {
    std::vector<double> out;
    for (const auto& patch : view_of(node).patches()) {
      const auto& split = std::any_cast<const SplitPatch&>(patch);
      if (const auto* fraction = std::get_if<SplitPatch::Fraction>(&split)) {
        out.push_back(fraction->fraction);
      }
    }
    return out;
  }
};

TEST_F(NativeSplitTest, TheSplitNodeHoldsTwoPanesMarkedByIndex) {
  const RNode split = build_split(1.5, 120, SplitAxis::Stacked);
  EXPECT_EQ(*tree_->node_kind(split), "vesk.split");
  // The share of 1.5 is limited to 1.0 for the view, but the minimum of 120 is handed over as it
  // is and does not lower the share here.
  EXPECT_EQ(std::any_cast<const vesk_spec::props::SplitProps&>(view_of(split).props()),
            (vesk_spec::props::SplitProps{1.0, 120, SplitAxis::Stacked}));
  EXPECT_TRUE(tree_->node_data(split)->measure_boundary);
  ASSERT_EQ(child_count(split), 2u);
  std::vector<bool> second;
  for (const RNode pane : children(split)) {
    EXPECT_EQ(*tree_->node_kind(pane), "vesk.split_pane");
    EXPECT_EQ(child_count(pane), 1u);
    second.push_back(
        std::any_cast<const vesk_spec::props::SplitPaneProps&>(view_of(pane).props()).second);
  }
  EXPECT_THAT(second, ElementsAre(false, true));
  flush();
  // The view was made with the clamped share: nothing more to send.
  EXPECT_THAT(share_patches(split), IsEmpty());
  EXPECT_EQ(share_->get_untracked(), 1.5);
}

TEST_F(NativeSplitTest, ReportsReachTheBindingWithoutEchoAndLaterSharesReachTheView) {
  const RNode split = build_split(0.5);
  flush();
  // A report within 5e-7 of the current share counts as the same value, so rounding in the toolkit
  // does not become a write.
  emit(split, Event{Event::ValueChanged{0.5 + 5e-7}});
  EXPECT_EQ(*writes_, 0);
  emit(split, Event{Event::ValueChanged{0.3}});
  EXPECT_EQ(share_->get_untracked(), 0.3);
  EXPECT_EQ(*writes_, 1);
  // The view already shows the 0.3 it reported, so sending it back would be an echo.
  EXPECT_THAT(share_patches(split), IsEmpty());

  // After the user's 0.3, the application's 0.6 and then 0.3 again both reach the view.
  share_->set(0.6);
  flush();
  // This 0.3 equals the user's earlier report, but the view has since been sent 0.6. A check
  // against the last report alone would wrongly hold it back.
  share_->set(0.3);
  flush();
  EXPECT_THAT(share_patches(split), ElementsAre(0.6, 0.3));
  // Out of range is sent clamped.
  share_->set(-4);
  flush();
  EXPECT_THAT(share_patches(split), ElementsAre(0.6, 0.3, 0.0));
}

TEST_F(NativeSplitTest, AnAxisChangeIsPatched) {
  auto axis = scope_.enter([] { return Signal<SplitAxis>(SplitAxis::SideBySide); });
  const RNode split = build_split(0.5, 0, canvas::into_reactive<SplitAxis>(axis));
  flush();
  axis.set(SplitAxis::Stacked);
  flush();
  // Exactly one patch also shows that the first flush sent nothing, since the axis was already in
  // the props.
  ASSERT_EQ(view_of(split).patches().size(), 1u);
  EXPECT_EQ(std::any_cast<const SplitPatch&>(view_of(split).patches()[0]),
            SplitPatch(SplitPatch::Axis{SplitAxis::Stacked}));
}

}  // namespace
}  // namespace vesk_pieces::testing
