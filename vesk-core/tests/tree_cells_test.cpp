// Native outline cells: installing an outline, binding, reusing and recycling its cells through
// the data source the recording back end holds, imposed and measured heights, and the outline
// patches.
#include "support/cell_fixture.hpp"

#include <vesk_core/list/cell_layouts.hpp>

#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vesk_geometry::Rect;
namespace props = vesk_spec::props;

// The tests play the part of the native outline: they call the functions of the TreeSource that
// the recorded view holds, passing opaque cell pointers made by the toolkit, and then read what
// the core keeps in its tree states. The fixture's journal tells a first build of a cell's content
// from a later rebind.
class NativeOutline : public CellFixture {
 protected:
  // Items 1 to 3 under the root, 10 and 11 under item 1; item 1 is expanded.
  tree_driver::TreeDriver driver() {
    tree_driver::TreeDriver made;
    // No parent means the top level. Item 1 answers 2 children and any other item 0, so the
    // outline is two levels deep.
    made.child_count = [](std::optional<std::uint64_t> parent) -> std::uint64_t {
      if (!parent) return 3;
      return *parent == 1 ? 2 : 0;
    };
    // Only the presence of a parent counts here, not which one it is: top-level index 2 gives item
    // 3, and index 1 under a parent gives item 11. That is enough because item 1 alone reports
    // children.
    made.child_at = [](std::optional<std::uint64_t> parent, std::uint64_t index) {
      return parent ? 10 + index : 1 + index;
    };
    made.is_expandable = [](std::uint64_t item) { return item == 1; };
    made.is_group = [](std::uint64_t item) { return item == 3; };
    made.is_expanded = [](std::uint64_t item) { return item == 1; };
    // The lambda keeps a pointer to the fixture, so the driver must not be called after the test
    // object is gone. The fixture files the built content under its host, which is how later lines
    // find it in contents_.
    made.build_cell = [this](std::uint64_t item, RNode host) { return build("item", item, host); };
    made.type_select_text = [](std::uint64_t item) { return "item " + std::to_string(item); };
    return made;
  }
  // Passing false makes a node without a native view, which the tests need to show that installing
  // and patching also work when there is nothing native to tell.
  RNode outline_node(bool with_view = true) {
    const RNode outline =
        tree_->create_node("vesk.tree", props::TreeProps{}, std::make_shared<Fill>(), {}, with_view,
                           true, vesk_reactive::Scope::current());
    tree_->attach(root(), outline);
    return outline;
  }
  RNode installed(tree_driver::TreeDriver made) {
    const RNode outline = outline_node();
    tree_->install_tree(outline, std::move(made));
    return outline;
  }
  // Read back from the recorded view and not from the driver, so that each call passes through
  // what the core handed over. The outline must have a native view and be installed, since the
  // source is dereferenced unchecked.
  const vesk_spec::TreeSource& source(RNode outline) {
    return *view_of(outline).rows().tree_source;
  }
  // Throws when the native cell has no entry, so it may only be used after a bind that took
  // effect.
  tree_driver::TreeBoundCell& cell(RNode outline, void* native) {
    return tree_->tree_states().at(outline).cells.at(key(native));
  }
  RNode host(RNode outline, void* native) { return cell(outline, native).host; }
};

TEST_F(NativeOutline, InstallingHandsANativeOutlineItsDataSource) {
  const RNode outline = installed(driver());
  EXPECT_THAT(log_of("attach_tree"), SizeIs(1));
  const vesk_spec::TreeSource& items = source(outline);
  EXPECT_TRUE(items.is_complete());
  EXPECT_EQ(items.child_count(std::nullopt), 3u);
  EXPECT_EQ(items.child_count(1), 2u);
  // Children are addressed by position: index 2 at the top level is 1 + 2 = 3, and index 1 under
  // item 1 is 10 + 1 = 11.
  EXPECT_EQ(items.child(std::nullopt, 2), 3u);
  EXPECT_EQ(items.child(1, 1), 11u);
  EXPECT_TRUE(items.is_expandable(1));
  EXPECT_TRUE(items.is_group(3));
  EXPECT_TRUE(items.item_flag(1));
  EXPECT_FALSE(items.item_flag(2));
  EXPECT_EQ(items.type_select(10), "item 10");
  // The driver sets no menu callback, and the source leaves the menu empty too, yet still counts
  // as complete.
  EXPECT_FALSE(items.menu);
  EXPECT_NE(tree_->tree_driver(outline), nullptr);

  // Missing item callbacks answer nothing.
  const RNode sparse = installed(tree_driver::TreeDriver{});
  EXPECT_EQ(source(sparse).child_count(std::nullopt), 0u);
  EXPECT_FALSE(source(sparse).is_expandable(1));
  EXPECT_EQ(source(sparse).type_select(1), "");

  // Without a view the driver is stored all the same, but no attach_tree call follows: the log
  // stays at the two from the outlines above.
  const RNode bare = outline_node(false);
  tree_->install_tree(bare, driver());
  EXPECT_NE(tree_->tree_driver(bare), nullptr);
  EXPECT_THAT(log_of("attach_tree"), SizeIs(2));
}

TEST_F(NativeOutline, CellsAreBuiltOnceAndReboundToOtherItems) {
  const RNode outline = installed(driver());
  void* native = toolkit_->make_cell();
  // Binding takes the item as given: 7 is none of the driver's items, and the cell is built for it
  // regardless.
  source(outline).bind(7, native);
  const RNode cell_host = host(outline, native);
  EXPECT_EQ(tree_->node_kind(cell_host), "vesk.list_cell");
  // A cell's host is no child of the outline in the node tree; cell_host is the link back. Code
  // that walks parents therefore stops at the host.
  EXPECT_EQ(tree_->parent_of(cell_host), std::nullopt);
  EXPECT_EQ(tree_->cell_host(cell_host), outline);
  EXPECT_NE(dynamic_cast<layout::CellCenter*>(tree_->node_data(cell_host)->layout.get()), nullptr);

  source(outline).recycle(native);
  source(outline).bind(9, native);
  EXPECT_THAT(journal_, ElementsAre("item 7", "rebind item 9"));
  EXPECT_EQ(host(outline, native), cell_host);
  // The native cell is adopted when its host is first made. Binding it to another item keeps the
  // host, so no second adopt may appear.
  EXPECT_THAT(log_of("adopt"), SizeIs(1));

  // A cell that the back end binds again without recycling is rebound as well.
  source(outline).bind(10, native);
  EXPECT_THAT(journal_, ElementsAre("item 7", "rebind item 9", "rebind item 10"));
}

TEST_F(NativeOutline, RecyclingWithdrawsTheContentsElementIdsUntilTheCellIsPreparedAgain) {
  const RNode outline = installed(driver());
  void* native = toolkit_->make_cell();
  source(outline).bind(2, native);
  const RNode content = contents_.at(host(outline, native)).node;
  EXPECT_EQ(tree_->find_by_id("item:2"), content);
  source(outline).recycle(native);
  // The content node outlives recycling, but its id must not be found while the cell waits for
  // reuse, as the cell no longer shows that item. The next bind gives the same node its id back.
  EXPECT_EQ(tree_->find_by_id("item:2"), std::nullopt);
  source(outline).bind(2, native);
  EXPECT_EQ(tree_->find_by_id("item:2"), content);
}

TEST_F(NativeOutline, CellHeightsAreMeasuredFixedOrImposed) {
  // Set before the bind, because the content is built during it and measures this height.
  content_height_ = 30;
  const RNode outline = installed(driver());
  void* native = toolkit_->make_cell();
  source(outline).bind(1, native);
  const RNode cell_host = host(outline, native);
  Content& content = contents_.at(cell_host);
  EXPECT_EQ(source(outline).height(native), 30);
  EXPECT_EQ(tree_->node_frame(cell_host), (Rect{{0, 0}, {480, 30}}));

  // An imposed size: kept even when the content measures taller, centred content cut to it.
  source(outline).layout_size(native, {300, 24});
  EXPECT_EQ(source(outline).height(native), 24);
  EXPECT_EQ(tree_->node_frame(cell_host), (Rect{{0, 0}, {300, 24}}));
  // Content 30 tall in a host 24 tall is cut to 24 and starts at 0. Centring it uncut would put it
  // at (24 - 30) / 2 = -3.
  EXPECT_EQ(tree_->node_frame(content.node), (Rect{{0, 0}, {300, 24}}));
  resize_content(cell_host, 60);
  EXPECT_EQ(source(outline).height(native), 24);

  // The same size again re-places the host without measuring its content again.
  toolkit_->clear_log();
  // The count is taken after the content grew to 60, so an unchanged count shows that the imposed
  // size alone settles the placement.
  const int measures = content.layout->measures;
  source(outline).layout_size(native, {300, 24});
  EXPECT_EQ(content.layout->measures, measures);
  EXPECT_THAT(log_of("set_frame"), IsEmpty());
  EXPECT_FALSE(tree_->node_data(cell_host)->needs_measure);
  source(outline).layout_size(native, {300, 28});
  EXPECT_EQ(source(outline).height(native), 28);
  EXPECT_EQ(cell(outline, native).given_width, 300);

  // A width alone keeps the imposed height.
  source(outline).layout(native, 200);
  // Only the width changes, from 300 to 200; the 28 comes from the last layout_size call.
  EXPECT_EQ(tree_->node_frame(cell_host), (Rect{{0, 0}, {200, 28}}));

  // The fixed row height wins over the content, which would measure 30.
  tree_driver::TreeDriver fixed = driver();
  fixed.fixed_row_height = 22;
  const RNode fixed_outline = installed(std::move(fixed));
  void* fixed_cell = toolkit_->make_cell();
  source(fixed_outline).bind(1, fixed_cell);
  EXPECT_EQ(source(fixed_outline).height(fixed_cell), 22);
  // A cell that was never bound answers 0 instead of failing the lookup.
  EXPECT_EQ(source(fixed_outline).height(toolkit_->make_cell()), 0);
}

TEST_F(NativeOutline, PatchesReachOnlyAnInstalledOutlineWithANativeView) {
  const RNode outline = installed(driver());
  tree_->tree_reload(outline);
  tree_->tree_set_expanded(outline, 1, true);
  tree_->tree_set_expanded(outline, 2, true);
  // Item 2 is expanded and collapsed again, so only item 1 may remain in the recorded list.
  tree_->tree_set_expanded(outline, 2, false);
  tree_->tree_set_selected(outline, {10, 3});
  tree_->tree_reveal(outline, 11);
  const vesk_testing::RecordedView& view = view_of(outline);
  EXPECT_EQ(view.rows().reloads, 1u);
  EXPECT_THAT(view.rows().expanded_items, ElementsAre(1));
  EXPECT_THAT(view.rows().selected_rows, ElementsAre(10, 3));
  ASSERT_NE(view.last_patch<props::TreePatch>(), nullptr);
  // The reveal has to be the last patch sent, as only the latest one is compared here.
  EXPECT_EQ(*view.last_patch<props::TreePatch>(), props::TreePatch(props::TreePatch::Reveal{11}));

  // Two ways of not being ready: this outline has a driver but no view, the next one a view but no
  // driver. The patches must be dropped quietly for both.
  const RNode bare = outline_node(false);
  tree_->install_tree(bare, driver());
  const RNode uninstalled = outline_node();
  toolkit_->clear_log();
  for (const RNode node : {bare, uninstalled}) {
    tree_->tree_reload(node);
    tree_->tree_set_expanded(node, 1, true);
    tree_->tree_set_selected(node, {1});
    tree_->tree_reveal(node, 1);
  }
  EXPECT_THAT(log_of("update"), IsEmpty());
}

TEST_F(NativeOutline, CallbacksThatFindTheTreeInUseLeaveItAlone) {
  const RNode outline = installed(driver());
  void* native = toolkit_->make_cell();
  // Starts at -1 so that the 0 expected below can only come from the height call itself.
  double height = -1;
  // The tree is held for as long as this callback runs. A source function called inside it cannot
  // enter the tree a second time, so the bind builds nothing and the height falls back to 0.
  tree::with_tree([&](tree::TreeOps&) {
    source(outline).bind(1, native);
    height = source(outline).height(native);
  });
  EXPECT_THAT(journal_, IsEmpty());
  EXPECT_TRUE(tree_->tree_states().at(outline).cells.empty());
  EXPECT_EQ(height, 0);
}

TEST_F(NativeOutline, ReplacingOrRemovingTheOutlineDisposesItsCells) {
  const RNode outline = installed(driver());
  // Counted before any cell exists, so that an equal count after the second install shows that
  // hosts and contents both went.
  const std::size_t before = tree_->node_count();
  std::vector<vesk_reactive::Scope> scopes;
  std::vector<RNode> hosts;
  for (std::uint64_t item : {1, 2}) {
    void* native = toolkit_->make_cell();
    source(outline).bind(item, native);
    hosts.push_back(host(outline, native));
    // Each cell has two scopes, one for its content and one for its host, and both must end with
    // the cell.
    scopes.push_back(contents_.at(hosts.back()).scope);
    scopes.push_back(tree_->node_data(hosts.back())->scope);
  }
  // Installing again on the same node replaces the state but keeps the outline node itself.
  tree_->install_tree(outline, driver());
  for (const RNode gone : hosts) EXPECT_FALSE(tree_->node_exists(gone));
  for (const auto& scope : scopes) EXPECT_FALSE(scope.is_alive());
  EXPECT_EQ(tree_->node_count(), before);

  void* native = toolkit_->make_cell();
  source(outline).bind(3, native);
  const RNode last_host = host(outline, native);
  // Copied before the removal, since the host's node data cannot be read once the host is gone.
  const vesk_reactive::Scope host_scope = tree_->node_data(last_host)->scope;
  tree_->remove_subtree(outline);
  EXPECT_FALSE(tree_->node_exists(last_host));
  EXPECT_FALSE(host_scope.is_alive());
  EXPECT_FALSE(contents_.at(last_host).scope.is_alive());

  // Content stored for an outline without state is not kept.
  const RNode uninstalled = outline_node();
  // Preparing still yields a host for an outline that was never installed. It is the store step
  // that finds no state and disposes both the host and the content.
  const tree_driver::TreeCellStep step =
      tree_->tree_prepare_cell(uninstalled, 5, toolkit_->make_cell());
  list::BuiltRow row = build("item", 5, step.host);
  // The scope is copied first because the row is moved into the store call.
  const vesk_reactive::Scope content_scope = row.scope;
  tree_->tree_store_cell(uninstalled, 5, step.host, std::move(row));
  EXPECT_FALSE(tree_->node_exists(step.host));
  EXPECT_FALSE(content_scope.is_alive());
}

TEST_F(NativeOutline, RevealingContentOfAnOutlineCellDoesNotScrollTheOutline) {
  const RNode outline = installed(driver());
  void* native = toolkit_->make_cell();
  source(outline).bind(1, native);
  const RNode content = contents_.at(host(outline, native)).node;
  toolkit_->clear_log();
  // The content lies inside a cell, but the reveal answers false and sends neither kind of scroll
  // call.
  EXPECT_FALSE(tree_->scroll_reveal(content, true));
  EXPECT_THAT(log_of("scroll_to"), IsEmpty());
  EXPECT_THAT(log_of("list_scroll"), IsEmpty());
}

}  // namespace
}  // namespace vesk_core::testing
