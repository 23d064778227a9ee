// Window roots of the element tree over the recording back end: opening, adopting, sizing and
// removing roots, and the requests forwarded to their native windows.
#include "support/tree_fixture.hpp"

#include <vesk_core/tree/window_roots.hpp>

#include <vesk_spec/chrome_state.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tree::WindowEntry;
using tree::WindowRootReply;
using vesk_geometry::Size;

class WindowRoots : public TreeFixture {
 protected:
  // Opens a window root of the size and answers its node.
  RNode open(double width = 800, double height = 600, bool auxiliary = false) {
    vesk_spec::WindowOptions options;
    options.width = width;
    options.height = height;
    const WindowRootReply reply = tree_->open_window_root(options, auxiliary);
    const auto* opened = std::get_if<WindowRootReply::Opened>(&reply);
    EXPECT_NE(opened, nullptr);
    return opened != nullptr ? opened->root : tree::kNullNode;
  }
  void settle() { tree_->layout_if_needed(); }
  vesk_testing::RecordedWindow* window_of(RNode root) {
    return toolkit_->window_of(*tree_->node_handle_any(root));
  }
};

TEST_F(WindowRoots, OpeningGivesTheRootTheWindowsContentViewAndAnEntryOfTheOptionsSize) {
  settle();
  const RNode window = open(800, 600, true);
  EXPECT_TRUE(tree_->layout_dirty());
  EXPECT_THAT(tree_->windows(), ElementsAre(WindowEntry{root(), std::nullopt, 480, 640},
                                            WindowEntry{window, std::nullopt, 800, 600}));
  EXPECT_EQ(tree_->node_kind(window), "vesk.container");
  ASSERT_TRUE(tree_->node_handle_any(window).has_value());
  EXPECT_EQ(toolkit_->windows().back().root, *tree_->node_handle_any(window));
  EXPECT_TRUE(toolkit_->windows().back().auxiliary);
  EXPECT_THAT(log_of("open_window"), ElementsAre("open_window " + name(window) + " auxiliary"));
  EXPECT_FALSE(tree_->parent_of(window).has_value());

  // A child built under the new root lands in the new window's view.
  const RNode child = native();
  tree_->attach(window, child);
  EXPECT_EQ(view_of(child).parent.lock(), tree_->node_handle_any(window)->shared());
}

TEST_F(WindowRoots, DeferredAndUnsupportedAnswers) {
  const std::size_t nodes = tree_->node_count();
  toolkit_->answers().open_window = vesk_spec::OpenedWindow::Kind::Later;
  const WindowRootReply deferred = tree_->open_window_root({}, false);
  ASSERT_TRUE(std::holds_alternative<WindowRootReply::Deferred>(deferred));
  const RNode later = std::get<WindowRootReply::Deferred>(deferred).root;
  EXPECT_TRUE(tree_->node_exists(later));
  EXPECT_FALSE(tree_->node_handle_any(later).has_value());
  EXPECT_EQ(tree_->windows().size(), 1u);
  EXPECT_EQ(tree_->node_count(), nodes + 1);

  toolkit_->answers().open_window = vesk_spec::OpenedWindow::Kind::NoWindows;
  EXPECT_EQ(tree_->open_window_root({}, false), WindowRootReply(WindowRootReply::Unsupported{}));
  EXPECT_EQ(tree_->node_count(), nodes + 1);
  EXPECT_EQ(tree_->windows().size(), 1u);

  // The deferred root gets its window later by adoption.
  settle();
  void* handle = toolkit_->make_cell("vesk.container");
  EXPECT_TRUE(tree_->adopt_window_root(later, handle, Size{300, 200}));
  EXPECT_TRUE(tree_->node_handle_any(later).has_value());
  EXPECT_EQ(tree_->windows().back(), (WindowEntry{later, std::nullopt, 300, 200}));
  EXPECT_TRUE(tree_->layout_dirty());
}

TEST_F(WindowRoots, AdoptingTwiceLeavesTwoEntriesThatDropAndRemoveTakeTogether) {
  const RNode window = open();
  const vesk_spec::View first_view = *tree_->node_handle_any(window);
  EXPECT_TRUE(tree_->adopt_window_root(window, toolkit_->make_cell("vesk.container"), {10, 20}));
  EXPECT_TRUE(tree_->adopt_window_root(window, toolkit_->make_cell("vesk.container"), {30, 40}));
  EXPECT_EQ(tree_->windows().size(), 4u);
  EXPECT_NE(*tree_->node_handle_any(window), first_view);
  // The replaced views are handed back by the next layout pass.
  toolkit_->clear_log();
  settle();
  EXPECT_EQ(log_of("release").size(), 2u);

  tree_->drop_extra_layout_root(window);
  EXPECT_THAT(tree_->windows(), ElementsAre(WindowEntry{root(), std::nullopt, 480, 640}));
  EXPECT_TRUE(tree_->node_exists(window));

  EXPECT_TRUE(tree_->adopt_window_root(window, toolkit_->make_cell("vesk.container"), {1, 1}));
  EXPECT_TRUE(tree_->adopt_window_root(window, toolkit_->make_cell("vesk.container"), {2, 2}));
  tree_->remove_window_root(window);
  EXPECT_EQ(tree_->windows().size(), 1u);
  EXPECT_FALSE(tree_->node_exists(window));

  // A stale root is refused.
  EXPECT_FALSE(tree_->adopt_window_root(window, toolkit_->make_cell("vesk.container"), {1, 1}));
  EXPECT_EQ(tree_->windows().size(), 1u);
}

TEST_F(WindowRoots, RemovingAWindowRootRemovesItsEntryAndReleasesItsSubtree) {
  const RNode window = open();
  const RNode child = native();
  tree_->attach(window, child);
  settle();
  toolkit_->clear_log();

  tree_->remove_window_root(window);
  EXPECT_THAT(tree_->windows(), ElementsAre(WindowEntry{root(), std::nullopt, 480, 640}));
  EXPECT_FALSE(tree_->node_exists(window));
  EXPECT_FALSE(tree_->node_exists(child));
  EXPECT_TRUE(tree_->layout_dirty());
  settle();
  EXPECT_EQ(log_of("release").size(), 2u);
}

TEST_F(WindowRoots, RemovingTheOnlyEntrysRootKeepsTheEntry) {
  const RNode first = root();
  const RNode child = layout_only();
  tree_->attach(first, child);
  tree_->remove_window_root(first);
  ASSERT_EQ(tree_->windows().size(), 1u);
  EXPECT_EQ(tree_->windows().front().root, first);
  EXPECT_FALSE(tree_->node_exists(first));
  EXPECT_FALSE(tree_->node_exists(child));

  // Nor is the list emptied when every entry names the root being removed.
  tree_->windows().push_back(tree_->windows().front());
  tree_->remove_window_root(first);
  EXPECT_EQ(tree_->windows().size(), 1u);
}

TEST_F(WindowRoots, ExtraLayoutRootsAreListedOnce) {
  const RNode cover = native();
  settle();
  tree_->add_extra_layout_root(cover, {100, 50});
  EXPECT_TRUE(tree_->layout_dirty());
  tree_->add_extra_layout_root(cover, {200, 80});
  EXPECT_THAT(tree_->windows(), ElementsAre(WindowEntry{root(), std::nullopt, 480, 640},
                                            WindowEntry{cover, std::nullopt, 100, 50}));
  settle();
  // Dropping a root without an entry changes nothing; dropping leaves the dirty flag alone.
  tree_->drop_extra_layout_root(native());
  EXPECT_EQ(tree_->windows().size(), 2u);
  tree_->drop_extra_layout_root(cover);
  EXPECT_EQ(tree_->windows().size(), 1u);
  EXPECT_FALSE(tree_->layout_dirty());
  EXPECT_TRUE(tree_->node_exists(cover));
}

TEST_F(WindowRoots, SizesMarkTheRootOnlyWhenTheyReallyChange) {
  const RNode window = open(800, 600);
  settle();
  ASSERT_FALSE(tree_->node_data(window)->needs_measure);

  tree_->set_root_size(window, {800, 600});
  EXPECT_FALSE(tree_->layout_dirty());
  EXPECT_FALSE(tree_->node_data(window)->needs_measure);

  tree_->set_root_size(window, {800, 601});
  EXPECT_TRUE(tree_->layout_dirty());
  EXPECT_TRUE(tree_->node_data(window)->needs_measure);
  EXPECT_EQ(tree_->windows().back(), (WindowEntry{window, std::nullopt, 800, 601}));
  settle();

  // A root without an entry: nothing.
  tree_->set_root_size(native(), {1, 1});
  EXPECT_EQ(tree_->windows().size(), 2u);

  // The application window is the first entry.
  settle();
  tree_->set_window_size({480, 640});
  EXPECT_FALSE(tree_->layout_dirty());
  tree_->set_window_size({1024, 768});
  EXPECT_EQ(tree_->windows().front(), (WindowEntry{root(), std::nullopt, 1024, 768}));
  EXPECT_TRUE(tree_->node_data(root())->needs_measure);
}

TEST_F(WindowRoots, FittingAWindowResizesItNativelyAndStoresTheSize) {
  const RNode window = open(800, 600);
  tree_->fit_window(window, {320, 240});
  EXPECT_THAT(log_of("fit_window"), ElementsAre("fit_window " + name(window) + " 320 240"));
  EXPECT_FALSE(window_of(window)->resizable);
  EXPECT_EQ(tree_->windows().back(), (WindowEntry{window, std::nullopt, 320, 240}));

  // Without a native view only the stored size changes.
  const RNode viewless = layout_only();
  tree_->add_extra_layout_root(viewless, {1, 1});
  toolkit_->clear_log();
  tree_->fit_window(viewless, {5, 6});
  EXPECT_THAT(log_of("fit_window"), IsEmpty());
  EXPECT_EQ(tree_->windows().back(), (WindowEntry{viewless, std::nullopt, 5, 6}));
}

TEST_F(WindowRoots, WindowRequestsReachTheNativeWindow) {
  const RNode window = open(800, 600);
  tree_->set_native_window_title(window, "Inbox");
  EXPECT_EQ(window_of(window)->title, "Inbox");

  vesk_spec::WindowRequest request;
  request.state = vesk_spec::WindowState::Maximized;
  tree_->apply_window(window, request);
  EXPECT_EQ(window_of(window)->state, vesk_spec::WindowState::Maximized);
  EXPECT_THAT(window_of(window)->requests, ElementsAre(request));

  const auto frame = tree_->native_window_frame(window);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->size, (Size{800, 600}));

  tree_->focus_native_window(root());
  EXPECT_FALSE(window_of(window)->focused);
  tree_->focus_native_window(window);
  EXPECT_TRUE(window_of(window)->focused);

  EXPECT_FALSE(tree_->toggle_sidebar(window));  // no sidebar in it
  const RNode sidebar = native("vesk.nav");
  tree_->attach(window, sidebar);
  EXPECT_TRUE(tree_->toggle_sidebar(window));
  EXPECT_FALSE(window_of(window)->sidebar_shown);

  tree_->close_native_window(window);
  EXPECT_FALSE(toolkit_->windows().back().open);
}

TEST_F(WindowRoots, StaleAndViewlessRootsAnswerTheirEmptyValues) {
  const RNode stale = open();
  tree_->remove_window_root(stale);
  const RNode viewless = layout_only();
  toolkit_->clear_log();
  for (const RNode window : {stale, viewless}) {
    tree_->close_native_window(window);
    tree_->focus_native_window(window);
    tree_->set_native_window_title(window, "x");
    tree_->apply_window(window, {});
    EXPECT_FALSE(tree_->native_window_frame(window).has_value());
    EXPECT_FALSE(tree_->toggle_sidebar(window));
    EXPECT_THAT(tree_->window_tab_order(window), IsEmpty());
  }
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(WindowRoots, GroupingSkipsStaleRootsAndTabOrderNamesTheRoots) {
  const RNode a = open();
  const RNode gone = open();
  const RNode b = open();
  tree_->remove_window_root(gone);
  const std::vector<RNode> roots{b, gone, a};
  tree_->group_windows(roots);
  EXPECT_THAT(log_of("group_windows"), ElementsAre("group_windows 2"));
  EXPECT_THAT(tree_->window_tab_order(a), ElementsAre(tree::to_node_id(b), tree::to_node_id(a)));
  EXPECT_THAT(tree_->window_tab_order(root()), ElementsAre(tree::to_node_id(root())));
}

TEST_F(WindowRoots, FixedAnswersMonitorsAndQuitting) {
  EXPECT_TRUE(tree_->native_window_tabs());
  EXPECT_FALSE(tree_->native_document_tabs());
  toolkit_->answers().native_document_tabs = true;
  EXPECT_TRUE(tree_->native_document_tabs());
  EXPECT_EQ(tree_->monitors(), toolkit_->answers().monitors);
  tree_->quit_app();
  EXPECT_EQ(toolkit_->quit_requests(), 1u);
}

TEST_F(WindowRoots, InvalidatingASizeMarksTheNodeAndItsAncestors) {
  const RNode parent = native();
  const RNode child = native();
  tree_->attach(root(), parent);
  tree_->attach(parent, child);
  settle();
  tree::invalidate_size(child);
  EXPECT_TRUE(tree_->layout_dirty());
  EXPECT_TRUE(tree_->node_data(child)->needs_measure);
  EXPECT_TRUE(tree_->node_data(parent)->needs_measure);
}

}  // namespace
}  // namespace vesk_core::testing
