// The layout engine over the recording back end: frame pushes and their quarter-point
// tolerance, covers, view-less hosts, right-to-left mirroring, frame patches and size events,
// and lists that lay out their cells again when their width changes.
#include "support/layout_fixture.hpp"

#include <vesk_core/direction.hpp>
#include <vesk_core/layout/wraps.hpp>

#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vesk_geometry::LayoutDirection;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_geometry::Size;
namespace props = vesk_spec::props;

// Places its first child at a rectangle a test sets, with or without mirroring.
class PlaceAt final : public layout::Layout {
 public:
  Size measure(layout::LayoutOps&, std::span<const RNode>, const layout::SizeProposal&) override {
    // The zero size goes unused: the tests hand nodes their rectangles directly, and place below
    // never measures its child.
    return {};
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, const Rect&) override {
    // Calling front() on an empty span is undefined, so a node without children has to leave
    // before either branch.
    if (children.empty()) return;
    if (native) {
      ops.place_child_native(children.front(), rect);
    } else {
      ops.place_child(children.front(), rect);
    }
  }
  // Tests set this before placing; both calls receive it unchanged, so a difference in the
  // recorded frame comes from the engine's mirroring and not from this layout.
  Rect rect;
  bool native = false;
};

class LayoutEngine : public LayoutFixture {
 protected:
  // The direction is set by a free function and not on the tree, so it is put back to
  // left-to-right here. A test that switched it would otherwise hand right-to-left to the next
  // one. This also runs when an expectation has failed.
  void TearDown() override {
    set_layout_direction(LayoutDirection::LeftToRight);
    LayoutFixture::TearDown();
  }
  // Size events that reached the node's handlers.
  std::vector<Size>& sizes_seen_by(RNode target) {
    // The handler and keep_ share this vector, so the returned reference stays valid for the rest
    // of the test. When keep_ grows it moves the pointers, not the vectors they point to.
    auto seen = std::make_shared<std::vector<Size>>();
    tree_->on_event(
        target, std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
                    [seen](const vesk_spec::Event& event) {
                      // get_if gives null for the other kinds of event, so those leave the list
                      // untouched.
                      if (const auto* resized = std::get_if<vesk_spec::event::Resized>(&event)) {
                        seen->push_back(resized->size);
                      }
                    }));
    keep_.push_back(seen);
    return *seen;
  }
  // Holds the vectors behind the references that sizes_seen_by has returned; clearing it in the
  // middle of a test could leave them dangling.
  std::vector<std::shared_ptr<std::vector<Size>>> keep_;
};

// Follows two frames per node: the one recorded in the tree, which follows each placement, and the
// one last pushed to the view, which changes only beyond the tolerance.
TEST_F(LayoutEngine, AFrameWithinAQuarterPointIsNotPushedButItsChildrenArePlaced) {
  const RNode child = probe({10, 10});
  const RNode canvas =
      native_node("vesk.canvas", props::CanvasProps{}, std::make_shared<layout::FillThrough>());
  tree_->attach(canvas, child);
  std::vector<Size>& seen = sizes_seen_by(canvas);

  place(canvas, Rect{{0, 0}, {100, 50}});
  EXPECT_THAT(log_of("set_frame"),
              ElementsAre(::testing::StartsWith("set_frame " + name(canvas) + " ")));
  EXPECT_THAT(seen, ElementsAre(Size{100, 50}));

  toolkit_->clear_log();
  // Set by hand so that the next placement leaves a trace: if the engine stopped at the canvas
  // because nothing was pushed, the flag would still be set afterwards.
  tree_->node_data(child)->needs_layout = true;
  // Both coordinates and both sides differ from the pushed frame by exactly 0.25, which a double
  // holds without rounding, so this fixes the tolerance as inclusive.
  place(canvas, Rect{{0.25, -0.25}, {100.25, 49.75}});
  EXPECT_THAT(log_of("set_frame"), IsEmpty());
  EXPECT_THAT(seen, SizeIs(1));
  EXPECT_EQ(frame(canvas), (Rect{{0.25, -0.25}, {100.25, 49.75}}));  // recorded all the same
  EXPECT_FALSE(tree_->node_data(child)->needs_layout);
  EXPECT_EQ(frame(child), (Rect{{0, 0}, {100.25, 49.75}}));

  // The width is just 0.05 from the recorded 100.25 but 0.3 from the pushed 100. The push
  // therefore shows that the pushed frame is the one compared.
  place(canvas, Rect{{0, 0}, {100.3, 50}});
  EXPECT_THAT(log_of("set_frame"), SizeIs(1));
  EXPECT_THAT(seen, ElementsAre(Size{100, 50}, Size{100.3, 50}));
}

// Steps below the tolerance add up: the comparison is with the frame the view last got, not
// with the frame recorded by the previous pass.
TEST_F(LayoutEngine, AFrameCreepingBySmallStepsReachesTheView) {
  const RNode canvas =
      native_node("vesk.canvas", props::CanvasProps{}, std::make_shared<layout::PassThrough>());
  std::vector<Size>& seen = sizes_seen_by(canvas);
  int patches = 0;
  // The patch function runs when a frame is pushed, so its count has to match the pushes.
  // Returning nullopt means there is no patch to send.
  layout::patch_on_frame(canvas, std::make_shared<const layout::FramePatchFn>(
                                     [&](Size) -> std::optional<vesk_spec::AnyRecord> {
                                       ++patches;
                                       return std::nullopt;
                                     }));
  // 100 is the first frame and is pushed. 100.2 is 0.2 away and is not; 100.4 is 0.4 from 100 and
  // is; 100.6 is again just 0.2 from 100.4. That makes two pushes.
  for (const double width : {100.0, 100.2, 100.4, 100.6}) place(canvas, Rect{{0, 0}, {width, 10}});
  EXPECT_EQ(view_of(canvas).frame.size.width, 100.4);
  EXPECT_THAT(log_of("set_frame"), SizeIs(2));
  EXPECT_EQ(patches, 2);
  EXPECT_THAT(seen, ElementsAre(Size{100, 10}, Size{100.4, 10}));
  // The function refers to the local counter, so its registration has to end before the test
  // returns.
  layout::stop_frame_patches(canvas);
}

TEST_F(LayoutEngine, ACoverGetsAFrameButNoPushAndPlacesItsChildrenRelativeToIt) {
  const RNode inner = leaf({30, 20});
  auto at = std::make_shared<PlaceAt>();
  at->rect = Rect{{5, 5}, {30, 20}};
  const RNode cover = native_node("vesk.cover", props::CoverProps{}, at);
  tree_->attach(cover, inner);
  place(cover, Rect{{40, 50}, {200, 100}});
  EXPECT_EQ(frame(cover), (Rect{{40, 50}, {200, 100}}));
  // The child keeps (5, 5) and does not become (45, 55): the cover's origin is not added, although
  // the cover itself got no push.
  EXPECT_EQ(frame(inner), (Rect{{5, 5}, {30, 20}}));
  EXPECT_THAT(log_of("set_frame"), ElementsAre(::testing::StartsWith("set_frame " + name(inner))));
}

TEST_F(LayoutEngine, AViewlessHostPassesItsOriginOnToNativeChildren) {
  const RNode inner = leaf({30, 20});
  auto at = std::make_shared<PlaceAt>();
  at->rect = Rect{{5, 5}, {30, 20}};
  const RNode host = with_children(at, {inner});
  auto outer_at = std::make_shared<PlaceAt>();
  outer_at->rect = Rect{{10, 20}, {100, 100}};
  const RNode outer = with_children(outer_at, {host});
  place(outer, Rect{{0, 0}, {300, 300}});
  // The host has no view to carry its origin (10, 20), so it is added to the child's (5, 5),
  // giving (15, 25) in the tree and in the view alike.
  EXPECT_EQ(frame(inner), (Rect{{15, 25}, {30, 20}}));
  EXPECT_EQ(view_of(inner).frame, (Rect{{15, 25}, {30, 20}}));
}

TEST_F(LayoutEngine, RightToLeftMirrorsPlaceChildButNotPlaceChildNative) {
  set_layout_direction(LayoutDirection::RightToLeft);
  for (const bool native : {false, true}) {
    const RNode inner = leaf({30, 20});
    auto at = std::make_shared<PlaceAt>();
    at->rect = Rect{{10, 0}, {30, 20}};
    at->native = native;
    const RNode parent = with_children(at, {inner}, {}, true);
    place(parent, Rect{{0, 0}, {200, 50}});
    // Mirroring measures from the other edge of the 200-point parent: 200 - 10 - 30 = 160. The
    // native call keeps the 10 it was given.
    EXPECT_EQ(frame(inner).origin.x, native ? 10 : 160) << (native ? "native" : "mirrored");
  }
}

// A key may outlive its node, so measuring a removed one has to yield a zero size, and placing it
// must not bring a frame back.
TEST_F(LayoutEngine, StaleKeysMeasureNothingAndPlaceNothing) {
  const RNode gone = probe({10, 10});
  tree_->remove_subtree(gone);
  EXPECT_EQ(measure(gone, 100, 100), (Size{0, 0}));
  place(gone, Rect{{0, 0}, {10, 10}});
  EXPECT_FALSE(tree_->node_frame(gone).has_value());
}

TEST_F(LayoutEngine, AFramePatchGoesToTheViewAndMayChangeTheRegistryWhileItRuns) {
  const RNode other = leaf({1, 1});
  const RNode container = node(std::make_shared<layout::PassThrough>(), {}, true);
  std::vector<Size> sizes;
  layout::patch_on_frame(
      container, std::make_shared<const layout::FramePatchFn>(
                     [&](Size size) -> std::optional<vesk_spec::AnyRecord> {
                       sizes.push_back(size);
                       // Registering and removing inside the call must not trip the registry.
                       layout::patch_on_frame(other, std::make_shared<const layout::FramePatchFn>(
                                                         [](Size) { return std::nullopt; }));
                       layout::stop_frame_patches(other);
                       layout::report_frames(other);
                       layout::stop_frame_reports(other);
                       props::ContainerPatch patch = props::ContainerPatch::Surface{};
                       return vesk_spec::AnyRecord(patch);
                     }));
  place(container, Rect{{0, 0}, {64, 32}});
  EXPECT_THAT(sizes, ElementsAre(Size{64, 32}));
  EXPECT_THAT(view_of(container).patches_of<props::ContainerPatch>(), SizeIs(1));

  // Replacing the function releases the earlier one; removing it ends the patches.
  auto counted = std::make_shared<const layout::FramePatchFn>([](Size) { return std::nullopt; });
  // The weak pointer watches the function without keeping it alive. The move on the next line
  // leaves the registry as its owner, so expiry proves that the registry let go.
  std::weak_ptr<const layout::FramePatchFn> watch = counted;
  layout::patch_on_frame(container, std::move(counted));
  layout::patch_on_frame(
      container, std::make_shared<const layout::FramePatchFn>([](Size) { return std::nullopt; }));
  EXPECT_TRUE(watch.expired());
  layout::stop_frame_patches(container);
  layout::stop_frame_patches(container);  // nothing left: no effect
  place(container, Rect{{0, 0}, {10, 10}});
  // Only the first function appends to sizes, so a second entry would mean that the replaced one
  // was still being called.
  EXPECT_THAT(sizes, SizeIs(1));
}

TEST_F(LayoutEngine, ReportedNodesGetSizeEventsAfterThePass) {
  const RNode reported = node(std::make_shared<layout::PassThrough>(), {}, true);
  std::vector<Size>& seen = sizes_seen_by(reported);
  layout::report_frames(reported);
  std::size_t seen_inside = 0;
  // with_tree holds the tree for the whole callback. A size event must wait until it returns,
  // since a handler may want the tree itself.
  tree::with_tree([&](tree::TreeOps&) {
    layout::place_node(*tree_, reported, Rect{{0, 0}, {20, 30}}, false);
    seen_inside = seen.size();
  });
  EXPECT_EQ(seen_inside, 0u);  // queued while the tree was in use
  EXPECT_THAT(seen, ElementsAre(Size{20, 30}));

  layout::stop_frame_reports(reported);
  place(reported, Rect{{0, 0}, {40, 30}});
  EXPECT_THAT(seen, SizeIs(1));
  // Roots and cells place their own view: no push, so no event.
  layout::report_frames(reported);
  place(reported, Rect{{0, 0}, {80, 30}}, true);
  EXPECT_THAT(seen, SizeIs(1));
  layout::stop_frame_reports(reported);
}

class ListRelayout : public LayoutEngine {
 protected:
  // A list with one bound item cell (counting its measurements) and, when asked, an empty-row
  // placeholder builder.
  void make_list(bool with_empty) {
    list_ = native_node("vesk.list", props::ListProps{}, std::make_shared<layout::PassThrough>());
    auto driver = std::make_shared<list::ListDriver>();
    driver->count = [] { return 1; };
    if (with_empty) driver->supplements.empty = [](RNode) { return list::BuiltRow::empty(); };
    list::ListState state;
    state.driver = driver;
    // The host has no view of its own and is not attached to the list; the engine finds it through
    // the cell entry in list_states.
    host_ = tree_->create_node("vesk.list_cell", vesk_spec::AnyRecord{},
                               std::make_shared<Probe>(Size{10, 30}), {}, false, true,
                               vesk_reactive::Scope::current());
    list::BoundCell cell;
    cell.host = host_;
    state.cells.emplace(7, cell);
    tree_->list_states().emplace(list_, std::move(state));
  }
  // Each real measurement of the host records one offer. A layout answered from the measure cache
  // adds none, so this counts only layouts at a size not yet cached.
  std::size_t cell_layouts() { return probe_of(host_).offers.size(); }

  RNode list_;
  RNode host_;
};

TEST_F(ListRelayout, AWidthChangeOfMoreThanAQuarterPointLaysTheCellsOutAgain) {
  make_list(false);
  place(list_, Rect{{0, 0}, {300, 400}});
  EXPECT_EQ(cell_layouts(), 0u);  // the first frame: no width change
  place(list_, Rect{{0, 0}, {300.2, 400}});
  EXPECT_EQ(cell_layouts(), 0u);
  place(list_, Rect{{0, 0}, {300.5, 400}});
  EXPECT_EQ(cell_layouts(), 1u);
  // The width comes from the list and the height from the probe's fixed 10 by 30, so a cell is as
  // wide as its list and as tall as its content.
  EXPECT_EQ(frame(host_), (Rect{{0, 0}, {300.5, 30}}));
  place(list_, Rect{{0, 0}, {300.5, 200}});  // height alone, no placeholder
  EXPECT_EQ(cell_layouts(), 1u);
}

TEST_F(ListRelayout, AHeightChangeLaysTheCellsOutAgainOnlyWithAnEmptyPlaceholder) {
  make_list(true);
  place(list_, Rect{{0, 0}, {300, 400}});
  EXPECT_EQ(cell_layouts(), 1u);  // no frame before
  place(list_, Rect{{0, 0}, {300, 399.9}});
  EXPECT_EQ(cell_layouts(), 1u);
  // The width stays 300, so the cached measurement would answer and the count would not move.
  // Emptying the cache makes the second layout visible.
  tree_->invalidate_subtree(host_);
  place(list_, Rect{{0, 0}, {300, 300}});
  EXPECT_EQ(cell_layouts(), 2u);
}

}  // namespace
}  // namespace vesk_core::testing
