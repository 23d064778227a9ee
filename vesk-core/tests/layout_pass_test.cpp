// The layout pass, measurement invalidation and scroll requests, over test layouts.
#include "support/tree_fixture.hpp"

#include <vesk_core/layout.hpp>
#include <vesk_core/motion.hpp>

#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_geometry::Rect;
using vesk_geometry::Size;
namespace props = vesk_spec::props;

// Stacks its children vertically; records every call in a shared journal.
class Column final : public layout::Layout {
 public:
  // A null journal turns recording off, for tests that look at frames instead of calls.
  Column(std::string name, std::vector<std::string>* journal)
      : name_(std::move(name)), journal_(journal) {}

  Size measure(layout::LayoutOps& ops, std::span<const RNode> children,
               const layout::SizeProposal& proposal) override {
    if (journal_) journal_->push_back("measure " + name_);
    // Takes the offered width, or 0 when none is offered, and adds up the heights of the children.
    // Two children of 10 and 30 points offered 480 give 480 by 40.
    Size size{proposal.width.value_or(0), 0};
    for (const RNode child : children) {
      // Height is left open, so each child answers with the height it needs at this width.
      size.height += ops.measure_child(child, {proposal.width, std::nullopt}).height;
    }
    return size;
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) override {
    if (journal_) {
      // The casts drop fractions, so a journal line reads 480x10. Expectations on these strings
      // cannot tell 10 from 10.4.
      journal_->push_back("place " + name_ + " " + std::to_string(int(bounds.size.width)) + "x" +
                          std::to_string(int(bounds.size.height)));
    }
    // Runs before the children are placed, so a hook that changes the tree or the window list does
    // so in the middle of the pass.
    if (on_place) on_place();
    double y = 0;
    for (const RNode child : children) {
      // The same kind of proposal as in measure: when the column is placed at the width it was
      // measured at, the cache can answer and the child does not run again.
      const Size size = ops.measure_child(child, {bounds.size.width, std::nullopt});
      ops.place_child(child, Rect{{0, y}, size});
      y += size.height;
    }
  }
  std::function<void()> on_place;

 private:
  std::string name_;
  // Not owned and possibly null; what it points to has to outlive the layout.
  std::vector<std::string>* journal_;
};

// A fixed size, counting its measurements.
class Fixed final : public layout::Layout {
 public:
  explicit Fixed(Size size) : size(size) {}
  Size measure(layout::LayoutOps&, std::span<const RNode>, const layout::SizeProposal&) override {
    ++measures;
    return size;
  }
  void place(layout::LayoutOps&, std::span<const RNode>, const Rect&) override {}
  // Tests change this between passes. The node has to be marked with mark_needs_measure
  // afterwards, or the cached old size is used.
  Size size;
  // Counts real runs; an answer from the measure cache leaves it unchanged.
  int measures = 0;
};

class LayoutPass : public TreeFixture {
 protected:
  // A boundary node is one where emptying the measure caches stops on its way up. A node without a
  // native view passes its origin on to the children below it.
  RNode node_with(std::shared_ptr<layout::Layout> layout, bool native_view = true,
                  bool boundary = false, std::string_view kind = "vesk.container") {
    return tree_->create_node(kind, props::ContainerProps{}, std::move(layout), {}, native_view,
                              boundary, vesk_reactive::Scope::current());
  }
  std::vector<std::string> journal_;
};

TEST_F(LayoutPass, ACleanTreeMakesNoCalls) {
  // The first pass clears the marks left by setting up the tree, so the second starts from a clean
  // state.
  tree_->layout_if_needed();
  toolkit_->clear_log();
  tree_->layout_if_needed();
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(LayoutPass, AMarkMadeDuringThePassRequestsAnother) {
  auto column = std::make_shared<Column>("c", &journal_);
  // The mark is made while a pass is running. If the pass cleared the flag when it ended, this
  // request would be lost and the change never laid out.
  column->on_place = [this] { tree_->mark_layout_dirty(); };
  const RNode node = node_with(column);
  tree_->attach(root(), node);
  tree_->layout_if_needed();
  EXPECT_TRUE(tree_->layout_dirty());
}

// Two things travel up from a marked node: the emptying of caches, which ends at the first
// boundary, and the needs_layout flag, which goes on to the root so that the next pass can find
// its way down.
TEST_F(LayoutPass, MarkingStopsEmptyingCachesAtTheFirstMeasureBoundary) {
  const RNode boundary = node_with(std::make_shared<layout::PassThrough>(), true, true);
  const RNode middle = node_with(std::make_shared<layout::PassThrough>());
  const RNode leaf = node_with(std::make_shared<Fixed>(Size{10, 10}));
  tree_->attach(root(), boundary);
  tree_->attach(boundary, middle);
  tree_->attach(middle, leaf);
  tree_->layout_if_needed();
  // Checks the starting point: without filled caches and cleared flags, the expectations after the
  // mark would hold for the wrong reason.
  for (const RNode node : {root(), boundary, middle, leaf}) {
    ASSERT_FALSE(tree_->node_data(node)->measure_cache.empty());
    ASSERT_FALSE(tree_->node_data(node)->needs_layout);
  }
  tree_->mark_needs_measure(leaf);
  EXPECT_TRUE(tree_->node_data(leaf)->measure_cache.empty());
  EXPECT_TRUE(tree_->node_data(middle)->measure_cache.empty());
  // The boundary's own cache is emptied as well; it is the parent above it that keeps its
  // measurements.
  EXPECT_TRUE(tree_->node_data(boundary)->measure_cache.empty());
  EXPECT_FALSE(tree_->node_data(root())->measure_cache.empty());
  for (const RNode node : {root(), boundary, middle, leaf}) {
    EXPECT_TRUE(tree_->node_data(node)->needs_layout);
  }

  tree_->layout_if_needed();
  // A marked boundary empties its own cache and stops there. The child below keeps its cache too,
  // because marking works upwards and not downwards.
  tree_->mark_needs_measure(boundary);
  EXPECT_TRUE(tree_->node_data(boundary)->measure_cache.empty());
  EXPECT_FALSE(tree_->node_data(middle)->measure_cache.empty());
  EXPECT_FALSE(tree_->node_data(root())->measure_cache.empty());

  const RNode stale = node_with(std::make_shared<layout::PassThrough>());
  tree_->remove_subtree(stale);
  tree_->layout_if_needed();
  // The key no longer names a node, so there is no path to mark, but the tree still becomes dirty.
  // The pass just before had cleared that flag, so it can only come from this call.
  tree_->mark_needs_measure(stale);
  EXPECT_TRUE(tree_->layout_dirty());
}

// Two columns side by side under the root, each over one leaf; marking one leaf places only
// the nodes on its way to the root, while a pass asked for as a whole places both again.
TEST_F(LayoutPass, APassPlacesOnlyWhatWasMarkedUnlessEverythingWasAskedFor) {
  const RNode left = node_with(std::make_shared<Column>("left", &journal_));
  const RNode right = node_with(std::make_shared<Column>("right", &journal_));
  const auto left_leaf_layout = std::make_shared<Fixed>(Size{10, 10});
  const RNode left_leaf = node_with(left_leaf_layout);
  const RNode right_leaf = node_with(std::make_shared<Fixed>(Size{10, 10}));
  const RNode holder = node_with(std::make_shared<Column>("holder", &journal_));
  tree_->attach(root(), holder);
  tree_->attach(holder, left);
  tree_->attach(holder, right);
  tree_->attach(left, left_leaf);
  tree_->attach(right, right_leaf);
  tree_->layout_if_needed();
  // The first pass places everything, so its entries are dropped before the marked pass is looked
  // at.
  journal_.clear();

  tree_->mark_needs_measure(left_leaf);
  tree_->layout_if_needed();
  EXPECT_THAT(journal_, ::testing::Contains("place left 480x10"));
  // The right column was not marked and its frame stays the same, so the pass does not enter it.
  EXPECT_THAT(journal_, ::testing::Not(::testing::Contains(::testing::StartsWith("place right"))));

  // A leaf that grows moves the column after it: that column is placed again, at its new place.
  journal_.clear();
  // The left column grows from 10 to 30 points, which moves the right one from y = 10 to y = 30.
  // Its size is still 480 by 10, so the new origin alone is enough to have it placed again.
  left_leaf_layout->size = Size{10, 30};
  tree_->mark_needs_measure(left_leaf);
  tree_->layout_if_needed();
  EXPECT_THAT(journal_, ::testing::Contains("place right 480x10"));
  EXPECT_EQ(tree_->node_frame(right)->origin.y, 30);

  journal_.clear();
  // Nothing is marked or moved this time, yet both columns have to show up: asking for the whole
  // layout overrides the skipping of unchanged nodes.
  tree_->mark_layout_dirty();
  tree_->layout_if_needed();
  EXPECT_THAT(journal_, ::testing::Contains("place left 480x30"));
  EXPECT_THAT(journal_, ::testing::Contains("place right 480x10"));
}

// Places its one child at the leading edge at its measured size.
class Leading final : public layout::Layout {
 public:
  Size measure(layout::LayoutOps&, std::span<const RNode>,
               const layout::SizeProposal& proposal) override {
    // Fills the offered width, so mirroring leaves this node where it is while the child inside it
    // moves.
    return Size{proposal.width.value_or(0), 10};
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, const Rect&) override {
    for (const RNode child : children) {
      // The empty proposal lets the child take its natural size, which keeps it narrower than its
      // parent and makes mirroring visible.
      ops.place_child(child, Rect{{0, 0}, ops.measure_child(child, {})});
    }
  }
};

// A direction given to a node mirrors placements all the way down, also under children whose
// own frames it leaves as they were.
TEST_F(LayoutPass, ADirectionGivenToANodeReachesEveryPlacementBelowIt) {
  const RNode outer = node_with(std::make_shared<Column>("outer", nullptr));
  const RNode middle = node_with(std::make_shared<Leading>());
  const RNode leaf = node_with(std::make_shared<Fixed>(Size{100, 10}));
  tree_->attach(root(), outer);
  tree_->attach(outer, middle);
  tree_->attach(middle, leaf);
  tree_->layout_if_needed();
  ASSERT_EQ(tree_->node_frame(leaf)->origin.x, 0);

  tree_->set_node_direction(outer, vesk_geometry::LayoutDirection::RightToLeft);
  tree_->layout_if_needed();
  // The middle node is as wide as its parent, so its mirrored position is 480 - 0 - 480 = 0 and
  // its frame does not change. The pass must still go below it.
  EXPECT_EQ(tree_->node_frame(middle)->origin.x, 0);
  // Mirrored inside the 480 points of the middle node: 480 - 0 - 100 = 380.
  EXPECT_EQ(tree_->node_frame(leaf)->origin.x, 380);
}

TEST_F(LayoutPass, MeasurementsAreCachedByTenthsOfAPoint) {
  auto fixed = std::make_shared<Fixed>(Size{5, 5});
  const RNode node = node_with(fixed);
  layout::measure_node(*tree_, node, {100.0, std::nullopt});
  // 100.04 is 1000.4 tenths and rounds to 1000, the key of 100.0, so no new run is needed. 100.06
  // below rounds to 1001 and misses.
  layout::measure_node(*tree_, node, {100.04, std::nullopt});
  EXPECT_EQ(fixed->measures, 1);
  layout::measure_node(*tree_, node, {100.06, std::nullopt});
  EXPECT_EQ(fixed->measures, 2);
  // The cache holds two entries before this loop. Widths 1 and 2 bring it to four; width 3 would
  // be the fifth, so the cache is emptied and keeps just that one.
  for (double width : {1.0, 2.0, 3.0}) layout::measure_node(*tree_, node, {width, std::nullopt});
  EXPECT_EQ(tree_->node_data(node)->measure_cache.size(), 1u);  // the fifth emptied it
  layout::measure_node(*tree_, node, {100.0, std::nullopt});
  // Two runs before the loop, three in it, and one more for 100.0, whose entry went when the cache
  // was emptied.
  EXPECT_EQ(fixed->measures, 6);
  // An open dimension has a key of its own with all bits set, so it cannot be mistaken for a width
  // of zero. Negative values share the key 0, and 0.05, half a tenth, rounds up to 1.
  EXPECT_EQ(layout::measure_key(std::nullopt), ~std::uint64_t{0});
  EXPECT_EQ(layout::measure_key(-3.0), 0u);
  EXPECT_EQ(layout::measure_key(0.05), 1u);
}

TEST_F(LayoutPass, WindowEntriesAreLaidOutInOrderAtTheirSizes) {
  auto first = std::make_shared<Column>("first", &journal_);
  auto second = std::make_shared<Column>("second", &journal_);
  // Replaces the layout of the existing root, so the first window entry also writes to the
  // journal.
  tree_->node_data(root())->layout = first;
  const RNode extra = node_with(second);
  tree_->windows().push_back(tree::WindowEntry{extra, std::nullopt, 300, 200});
  tree_->layout_if_needed();
  // Each entry is measured and placed before the next one starts. The first has the 480 by 640 of
  // the fixture's window, the second the size given in its own entry.
  EXPECT_THAT(journal_, ElementsAre("measure first", "place first 480x640", "measure second",
                                    "place second 300x200"));
  EXPECT_EQ(tree_->node_frame(extra), (Rect{{0, 0}, {300, 200}}));
  // Roots are placed without a native frame push.
  EXPECT_THAT(log_of("set_frame"), IsEmpty());
}

TEST_F(LayoutPass, ChildrenGetNativeFramesOffsetThroughViewlessHosts) {
  auto column = std::make_shared<Column>("c", nullptr);
  tree_->node_data(root())->layout = column;
  const RNode spacer = node_with(std::make_shared<Fixed>(Size{0, 10}));
  // This host has no native view, so its y of 10, below the spacer, has to end up in the leaf's
  // frame.
  const RNode host = node_with(std::make_shared<layout::PassThrough>(), false);
  const RNode leaf = node_with(std::make_shared<Fixed>(Size{50, 20}));
  tree_->attach(root(), spacer);
  tree_->attach(root(), host);
  tree_->attach(host, leaf);
  tree_->layout_if_needed();
  EXPECT_EQ(tree_->node_frame(leaf), (Rect{{0, 10}, {50, 20}}));
  EXPECT_THAT(log_of("set_frame"),
              ::testing::Contains(::testing::HasSubstr("set_frame " + name(leaf))));
  // The same frame again is not pushed.
  toolkit_->clear_log();
  // The mark makes the pass visit the leaf again, so an empty log shows that the unchanged frame
  // was held back and not that the leaf was skipped.
  tree_->mark_needs_measure(leaf);
  tree_->layout_if_needed();
  EXPECT_THAT(log_of("set_frame"), IsEmpty());
}

TEST_F(LayoutPass, APopoverIsResizedOnlyWhenItsMeasuredSizeChanges) {
  const RNode anchor = native();
  tree_->attach(root(), anchor);
  auto content_layout = std::make_shared<Fixed>(Size{200, 100});
  const RNode content = node_with(content_layout);
  // A popover is known in two places: here under its anchor, and as a window entry that names the
  // anchor and carries the current size.
  tree_->popovers()[anchor] = content;
  tree_->windows().push_back(tree::WindowEntry{content, anchor, 200, 100});
  tree_->layout_if_needed();
  // The content measures 200 by 100, just what the entry holds already, so the back end hears
  // nothing.
  EXPECT_THAT(log_of("resize_popover"), IsEmpty());

  content_layout->size = Size{200, 150};
  tree_->mark_needs_measure(content);
  tree_->layout_if_needed();
  EXPECT_THAT(log_of("resize_popover"),
              ElementsAre(::testing::StartsWith("resize_popover " + name(content))));
  EXPECT_EQ(tree_->windows().back().height, 150);
  // Wider than 320 is limited to 320.
  content_layout->size = Size{900, 150};
  tree_->mark_needs_measure(content);
  tree_->layout_if_needed();
  EXPECT_EQ(tree_->windows().back().width, 320);
}

// Removing a window entry (a popover) while the pass runs must not read past the list.
TEST_F(LayoutPass, AnEntryRemovedDuringThePassIsSkipped) {
  auto first = std::make_shared<Column>("first", &journal_);
  tree_->node_data(root())->layout = first;
  const RNode doomed = node_with(std::make_shared<Column>("doomed", &journal_));
  const RNode last = node_with(std::make_shared<Column>("last", &journal_));
  tree_->windows().push_back(tree::WindowEntry{doomed, std::nullopt, 10, 10});
  tree_->windows().push_back(tree::WindowEntry{last, std::nullopt, 20, 20});
  first->on_place = [&] {
    // Erasing shifts the last entry from index 2 to index 1 while the pass is at index 0. It has
    // to be laid out all the same, and the removed one must not appear in the journal.
    std::erase_if(tree_->windows(), [&](const tree::WindowEntry& e) { return e.root == doomed; });
  };
  EXPECT_NO_THROW(tree_->layout_if_needed());
  EXPECT_THAT(journal_, ElementsAre("measure first", "place first 480x640", "measure last",
                                    "place last 20x20"));
}

class FailingRelease : public vesk_testing::RecordingToolkit {
 public:
  void release_piece(std::string_view kind, const vesk_spec::View& view) override {
    // The base class records the release before the exception is thrown, so the failing view
    // counts as released too.
    RecordingToolkit::release_piece(kind, view);
    if (kind == "vesk.divider") throw std::runtime_error("renderer failed");
  }
};

// A back-end failure while releasing one view does not skip the others.
TEST_F(LayoutPass, AFailureInTheReleaseLoopStillReleasesEveryView) {
  // The fixture has already installed a tree with the ordinary toolkit; that one has to go before
  // a tree over the failing toolkit takes its place.
  tree::uninstall_tree();
  install(std::make_unique<FailingRelease>());
  std::vector<RNode> nodes;
  // The failing kind stands in the middle, so there is a view on either side of it whichever way
  // the release loop runs.
  for (std::string_view kind : {"vesk.container", "vesk.divider", "vesk.container"}) {
    nodes.push_back(native(kind, kind == "vesk.divider"
                                     ? vesk_spec::AnyRecord(props::DividerProps{})
                                     : vesk_spec::AnyRecord(props::ContainerProps{})));
    tree_->attach(root(), nodes.back());
  }
  tree_->layout_if_needed();
  // Removing the nodes only queues their views; the release itself happens in the next pass, which
  // is where the exception comes from.
  for (const RNode node : nodes) tree_->remove_subtree(node);
  // Collected before the releasing pass, while the views still carry their node ids. Those with an
  // invalid id are left out, and the assertion checks that the three made above remain.
  std::vector<vesk_testing::RecordedView*> views;
  for (const vesk_spec::View& view : toolkit_->views()) {
    auto& recorded = vesk_testing::RecordingToolkit::recorded(view);
    if (recorded.node != vesk_spec::NodeId::invalid()) views.push_back(&recorded);
  }
  ASSERT_EQ(views.size(), 3u);
  // The exception still reaches the caller, but after the loop has gone through the other views.
  EXPECT_THROW(tree_->layout_if_needed(), std::runtime_error);
  for (const auto* view : views) EXPECT_TRUE(view->released);
  // The queue is empty despite the failure, so a later pass does not release the same views a
  // second time.
  EXPECT_TRUE(tree_->pending_releases().empty());
}

TEST_F(LayoutPass, BoundCellsWhoseContentChangedAreLaidOutAgain) {
  const RNode list = native("vesk.list", props::ListProps{});
  tree_->attach(root(), list);
  auto driver = std::make_shared<list::ListDriver>();
  driver->count = [] { return 3; };
  driver->key_at = [](std::uint64_t row) { return row + 100; };
  list::ListState state;
  state.driver = driver;
  // The host is not attached to the list, so the pass can reach it only through the list's cell
  // entries.
  const RNode host = tree_->create_node("vesk.list_cell", vesk_spec::AnyRecord{},
                                        std::make_shared<Fixed>(Size{10, 33}), {}, false, true,
                                        vesk_reactive::Scope::current());
  list::BoundCell cell;
  cell.host = host;
  // The cell is laid out at this width and not at the list's own, so its frame becomes 250 by 33.
  cell.given_width = 250;
  // The token is the row's key. With key_at adding 100, 101 stands for row 1.
  cell.token = 101;
  state.cells.emplace(7, cell);
  tree_->list_states().emplace(list, std::move(state));

  tree_->layout_if_needed();
  EXPECT_EQ(tree_->node_frame(host), (Rect{{0, 0}, {250, 33}}));
  EXPECT_EQ(tree_->list_states().at(list).cells.at(7).height, 33);
  EXPECT_FALSE(tree_->node_data(host)->needs_layout);

  // A second layout 0.3 points taller tells the list the row height.
  toolkit_->clear_log();
  // The growth from 33 to 33.3 is small, yet enough to be reported. The mark on the next line is
  // needed because the old height is cached.
  std::static_pointer_cast<Fixed>(tree_->node_data(host)->layout)->size = Size{10, 33.3};
  tree_->mark_needs_measure(host);
  tree_->layout_if_needed();
  const auto* resized = view_of(list).last_patch<props::ListPatch>();
  ASSERT_NE(resized, nullptr);
  EXPECT_TRUE(std::holds_alternative<props::ListPatch::RowResized>(*resized));
}

// A list placed at a new width lays its cells out at that width, not at the width the back end
// announced for the old one; the next announcement is taken again.
TEST_F(LayoutPass, AListPlacedAtANewWidthLaysItsCellsOutAtThatWidth) {
  const RNode list = native("vesk.list", props::ListProps{});
  tree_->attach(root(), list);
  auto driver = std::make_shared<list::ListDriver>();
  driver->count = [] { return 1; };
  driver->key_at = [](std::uint64_t row) { return row + 100; };
  list::ListState state;
  state.driver = driver;
  const RNode host = tree_->create_node("vesk.list_cell", vesk_spec::AnyRecord{},
                                        std::make_shared<Fixed>(Size{10, 33}), {}, false, true,
                                        vesk_reactive::Scope::current());
  list::BoundCell cell;
  cell.host = host;
  cell.token = 100;
  state.cells.emplace(7, cell);
  tree_->list_states().emplace(list, std::move(state));

  layout::place_node(*tree_, list, Rect{{0, 0}, {300, 200}}, false, {});
  // The announced 290 wins over the list's own 300 for as long as the list keeps that width.
  tree_->list_layout_cell_width(list, 7, 290);  // the back end's announcement
  EXPECT_EQ(tree_->node_frame(host), (Rect{{0, 0}, {290, 33}}));
  layout::place_node(*tree_, list, Rect{{0, 0}, {500, 200}}, false, {});
  // The move from 300 to 500 drops the stored 290. Had it been kept, the cell would stay too
  // narrow until the next announcement.
  EXPECT_EQ(tree_->node_frame(host), (Rect{{0, 0}, {500, 33}}));
  tree_->list_layout_cell_width(list, 7, 490);
  EXPECT_EQ(tree_->node_frame(host), (Rect{{0, 0}, {490, 33}}));
  // Placed again at the same width, the announced width stays.
  layout::place_node(*tree_, list, Rect{{0, 0}, {500, 210}}, false, {});
  // Lays the cell out without giving a width, so the 490 in the result can only be the stored
  // announcement. The list's height went from 200 to 210, which does not discard it.
  tree_->list_layout_cell(list, 7);
  EXPECT_EQ(tree_->node_frame(host), (Rect{{0, 0}, {490, 33}}));
}

class Scrolling : public LayoutPass {
 protected:
  RNode scroll_container(Size content) {
    const RNode scroll = native("vesk.scroll", props::ScrollProps{});
    tree_->attach(root(), scroll);
    // Frame and content size are written directly and no pass runs, so the expected rectangles
    // follow from these numbers alone.
    tree_->node_data(scroll)->frame = Rect{{0, 0}, {100, 100}};
    tree_->node_data(scroll)->content_size = content;
    toolkit_->clear_log();
    return scroll;
  }
  // Builds the line the recording toolkit logs for a scroll; it has to match that text exactly,
  // including the suffix for animated scrolls.
  std::string scrolled(RNode scroll, Rect rect, bool animated = false) {
    return "scroll_to " + name(scroll) + " " + vesk_geometry::to_string(rect) +
           (animated ? " animated" : "");
  }
};

TEST_F(Scrolling, EdgesOfAScrollContainer) {
  const RNode scroll = scroll_container(Size{400, 900});
  using Target = tree::ScrollTarget;
  EXPECT_TRUE(tree_->scroll_to_target(scroll, Target::Leading{}, false));
  EXPECT_TRUE(tree_->scroll_to_target(scroll, Target::Trailing{}, false));
  EXPECT_TRUE(tree_->scroll_to_target(scroll, Target::Bottom{}, false));
  EXPECT_TRUE(tree_->scroll_to_target(scroll, Target::Offset{5, 6}, true));
  // Edges are asked for as a 1 by 1 rectangle in the last point of the content: 400 - 1 = 399 for
  // trailing, 900 - 1 = 899 for bottom. An offset asks for a rectangle the size of the 100 by 100
  // viewport.
  EXPECT_THAT(log_of("scroll_to"), ElementsAre(scrolled(scroll, Rect{{0, 0}, {1, 1}}),
                                               scrolled(scroll, Rect{{399, 0}, {1, 1}}),
                                               scrolled(scroll, Rect{{0, 899}, {1, 1}}),
                                               scrolled(scroll, Rect{{5, 6}, {100, 100}}, true)));
  // The root is not a scroll container, so the call reports failure instead of looking for one
  // below it.
  EXPECT_FALSE(tree_->scroll_to_target(root(), Target::Top{}, false));
  toolkit_->clear_log();
  tree::scroll_to(scroll, Target::Top{});
  // The free function was given no animation flag, and the logged line shows that it animates by
  // default.
  EXPECT_THAT(log_of("scroll_to"), ElementsAre(scrolled(scroll, Rect{{0, 0}, {1, 1}}, true)));
  EXPECT_FALSE(tree_->scroll_to_target(scroll, Target::Id{"nowhere"}, false));
}

TEST_F(Scrolling, RightToLeftSwapsLeadingAndTrailingAndReducedMotionDropsAnimation) {
  const RNode scroll = scroll_container(Size{400, 900});
  tree_->directions()[scroll] = vesk_geometry::LayoutDirection::RightToLeft;
  REDUCE_MOTION.set(true);
  EXPECT_TRUE(tree_->scroll_to_target(scroll, tree::ScrollTarget::Leading{}, true));
  // Reset before the expectation on the log, because the setting is not part of the fixture and
  // would carry over into later tests.
  REDUCE_MOTION.set(false);
  // Leading is the right-hand edge here, so x is 400 - 1 = 399. The call asked for animation, but
  // the line has no animated suffix.
  EXPECT_THAT(log_of("scroll_to"), ElementsAre(scrolled(scroll, Rect{{399, 0}, {1, 1}})));
}

TEST_F(Scrolling, RevealOffsetsByAncestorsWithViewsOnly) {
  const RNode scroll = scroll_container(Size{400, 900});
  const RNode panel = native();
  const RNode wrapper = layout_only();
  const RNode target = native();
  tree_->attach(scroll, panel);
  tree_->attach(panel, wrapper);
  tree_->attach(wrapper, target);
  tree_->node_data(panel)->frame = Rect{{10, 20}, {300, 300}};
  tree_->node_data(wrapper)->frame = Rect{{5, 5}, {100, 100}};
  // Without a frame there is no rectangle to reveal, so the call returns false.
  EXPECT_FALSE(tree_->scroll_reveal(target, false));  // never placed
  tree_->node_data(target)->frame = Rect{{3, 4}, {30, 40}};
  tree_->node_data(target)->element_id = "row::target";
  toolkit_->clear_log();
  EXPECT_TRUE(tree_->scroll_to_target(root(), tree::ScrollTarget::Id{"row::target"}, false));
  // The target's (3, 4) plus the panel's (10, 20) gives (13, 24). The wrapper's (5, 5) is left
  // out: it has no view, and frames below such a node already include its origin.
  EXPECT_THAT(log_of("scroll_to"), ElementsAre(scrolled(scroll, Rect{{13, 24}, {30, 40}})));
}

class ListScrolling : public Scrolling {
 protected:
  RNode list_of(std::uint64_t rows) {
    const RNode list = native("vesk.list", props::ListProps{});
    tree_->attach(root(), list);
    auto driver = std::make_shared<list::ListDriver>();
    // Captured by value, because the driver lives on in the tree after this function has returned.
    driver->count = [rows] { return rows; };
    driver->key_at = [](std::uint64_t row) { return row; };
    list::ListState state;
    state.driver = driver;
    tree_->list_states().emplace(list, std::move(state));
    // Differs on purpose from the driver's row count, so a test can tell which of the two numbers
    // a scroll was clamped to.
    view_of(list).edit_rows().shown_rows = 20;
    toolkit_->clear_log();
    return list;
  }
};

TEST_F(ListScrolling, RowsAreClampedToTheLastRow) {
  const RNode list = list_of(10);
  // Clamped by the driver's count: 10 rows make 9 the last one, although the view says it shows
  // 20.
  tree_->list_scroll(list, true, 1000, 0, false);
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 9u);

  const RNode empty = list_of(0);
  tree_->list_scroll(empty, true, 3, 0, false);
  // With no rows there is no last row to clamp to, so nothing is sent. Creating the empty list
  // cleared the log, so the scroll above does not count here.
  EXPECT_THAT(log_of("list_scroll"), IsEmpty());

  // A back end that declines gets the scroll as a list patch.
  toolkit_->answers().lists_scroll_themselves = false;
  tree_->list_scroll(list, true, 1000, 0, false);
  const auto* patch = view_of(list).last_patch<props::ListPatch>();
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(*patch, props::ListPatch(props::ListPatch::ScrollTo{9}));
}

TEST_F(ListScrolling, TargetsOfALists) {
  const RNode empty = list_of(0);
  // Top and bottom are valid targets for a list even when it has no rows: the call succeeds
  // without sending a scroll.
  EXPECT_TRUE(tree_->scroll_to_target(empty, tree::ScrollTarget::Bottom{}, true));
  EXPECT_TRUE(tree_->scroll_to_target(empty, tree::ScrollTarget::Top{}, true));
  EXPECT_THAT(log_of("list_scroll"), IsEmpty());
  const RNode list = list_of(5);
  // Lists scroll by rows, so a point offset or a horizontal edge is refused.
  EXPECT_FALSE(tree_->scroll_to_target(list, tree::ScrollTarget::Offset{1, 1}, true));
  EXPECT_FALSE(tree_->scroll_to_target(list, tree::ScrollTarget::Leading{}, true));
  EXPECT_TRUE(tree_->scroll_to_target(list, tree::ScrollTarget::Bottom{}, true));
  // Taken from the 20 rows the view shows, 20 - 1 = 19, and not from the 5 the driver counts.
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 19u);  // the end of what the list shows
}

TEST_F(ListScrolling, RevealingCellContentScrollsItsListToTheRow) {
  const RNode list = list_of(10);
  const RNode host = tree_->create_node("vesk.list_cell", vesk_spec::AnyRecord{},
                                        std::make_shared<layout::PassThrough>(), {}, false, true,
                                        vesk_reactive::Scope::current());
  const RNode content = native();
  tree_->attach(host, content);
  // Revealing needs a placed node, and no pass runs here, so the frame is set by hand.
  tree_->node_data(content)->frame = Rect{{0, 0}, {10, 10}};
  list::BoundCell cell;
  cell.host = host;
  cell.token = 6;
  tree_->list_states().at(list).cells.emplace(1, cell);
  // The way up from the content ends at the cell's host, which has no parent. From there the cell
  // entry leads to the list, and its token 6 to row 6.
  EXPECT_TRUE(tree_->scroll_reveal(content, false));
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 6u);
  // Keys equal row numbers here, so ten rows have the keys 0 to 9 and 99 matches none of them.
  tree_->list_states().at(list).cells.at(1).token = 99;  // no longer among the rows
  EXPECT_FALSE(tree_->scroll_reveal(content, false));
}

}  // namespace
}  // namespace vesk_core::testing
