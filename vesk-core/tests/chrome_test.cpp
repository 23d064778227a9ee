// Menus, toolbars and application chrome through the element tree: context and button menus
// kept per node, the element-id families of menu and toolbar items, window toolbars, and the
// chrome values forwarded to the back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/menu.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/chrome_state.hpp>
#include <vesk_spec/edit_op.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/status_item.hpp>
#include <vesk_spec/toolbar.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_spec::MenuItem;

// Sets menus, toolbars and application values through the tree, then reads them back from the
// recording back end's log, views and windows and from the tree's own tables. A context menu given
// to a node without a view is handed to a descendant that has one, while a button menu stays with
// its node. Ids of menu and toolbar items are collected as families, which the tests check next to
// what was shown. Menu actions are registered outside the tree, so the fixture clears them after
// each test.
MenuItem chrome_item(std::string title, std::optional<std::string> id = std::nullopt,
                     std::uint64_t action = 0) {
  MenuItem::Item entry;
  entry.title = std::move(title);
  entry.id = std::move(id);
  entry.action = action;
  return entry;
}
MenuItem chrome_submenu(std::string title, std::vector<MenuItem> items) {
  return MenuItem::Submenu{.title = std::move(title), .items = std::move(items)};
}
// The point matters only to menus that are computed from it; fixed ones can be called with the
// default.
std::vector<MenuItem> call(const tree::MenuFn& menu, double x = 0, double y = 0) {
  return menu(vesk_geometry::Point{x, y});
}

class Chrome : public TreeFixture {
 protected:
  void TearDown() override {
    // Registered actions refer to locals of the test that has just ended, so they are dropped here
    // and cannot run in a later test.
    menu::reset_menus();
    TreeFixture::TearDown();
  }
  // Returns the child, so calls can be nested to build a chain from the outside in.
  RNode under(RNode parent, RNode child) {
    tree_->attach(parent, child);
    return child;
  }
  RNode button() { return native("vesk.button", vesk_spec::props::ButtonProps{.title = "More"}); }
  // Gives the node id in the form that the log lines use.
  std::string id_text(RNode node) const { return vesk_spec::to_string(tree::to_node_id(node)); }
};

// ---- Context menus ----

TEST_F(Chrome, AContextMenuOnALayoutNodeGoesToItsFirstNativeDescendant) {
  const RNode row = under(root(), layout_only());
  const RNode spacer = under(row, layout_only());
  // The first native node lies one level deeper than the second. The search goes down each branch
  // in order, so it finds this one; a search level by level would pick the other.
  const RNode first = under(spacer, native());
  const RNode second = under(row, native());
  // Creating the nodes was logged too, and the check below expects a single line.
  toolkit_->clear_log();

  tree_->set_context_menu(row, {chrome_item("Rename"), chrome_item("Delete")});
  // The number at the end of the line is the count of menu items.
  EXPECT_THAT(toolkit_->log(),
              ElementsAre("set_context_menu " + name(first) + " " + id_text(first) + " 2"));
  EXPECT_EQ(view_of(first).input().context_menu.size(), 2u);
  EXPECT_TRUE(view_of(second).input().context_menu.empty());
  // The menu is kept under both the node it was set on and the node that shows it.
  EXPECT_TRUE(tree_->context_menus().contains(row));
  EXPECT_TRUE(tree_->context_menus().contains(first));
  EXPECT_FALSE(tree_->context_menus().contains(second));

  // A node with its own view is its own host and has one entry.
  tree_->set_context_menu_fn(
      second, [](vesk_geometry::Point) { return std::vector<MenuItem>{chrome_item("Open")}; });
  EXPECT_EQ(toolkit_->log().back(), "set_context_menu_fn " + name(second) + " " + id_text(second));
  // The three entries are the row, its host and the second node, which hosts its own menu and so
  // adds just one.
  EXPECT_EQ(tree_->context_menus().size(), 3u);

  // Removing the host sweeps its entry.
  tree_->remove_subtree(spacer);
  EXPECT_FALSE(tree_->context_menus().contains(first));
}

TEST_F(Chrome, AContextMenuWithoutANativeViewIsDroppedWithAWarning) {
  const RNode empty = under(root(), layout_only());
  under(empty, layout_only());
  vesk_log::Capture capture;
  // The item has an id so that the checks below can show that a dropped menu leaves no id family
  // behind either.
  tree_->set_context_menu(empty, {chrome_item("Copy", "row::copy")});
  tree_->set_context_menu_fn(empty, [](vesk_geometry::Point) { return std::vector<MenuItem>{}; });
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("context_menu on a subtree with no native view — menu dropped",
                          "context_menu_fn on a subtree with no native view — menu dropped"));
  EXPECT_THAT(tree_->context_menus(), IsEmpty());
  EXPECT_THAT(tree_->mounted_id_families(), IsEmpty());
  EXPECT_EQ(tree_->context_menu_of(empty), std::nullopt);
}

TEST_F(Chrome, TheMenuOfANodeIsFoundUpItsAncestorsAButtonMenuFirst) {
  const RNode panel = under(root(), native());
  // A layout node without a menu sits between the leaf and the panel, so the lookup has to climb
  // past it.
  const RNode leaf = under(under(panel, layout_only()), native());
  EXPECT_EQ(tree_->context_menu_of(leaf), std::nullopt);

  tree_->set_context_menu(panel, {chrome_item("Paste")});
  // A fixed list is returned as a function as well, so callers treat both kinds of menu alike.
  const tree::MenuFn fixed = *tree_->context_menu_of(leaf);
  EXPECT_EQ(call(fixed), std::vector<MenuItem>{chrome_item("Paste")});
  EXPECT_EQ(call(fixed, 300, -7), std::vector<MenuItem>{chrome_item("Paste")})
      << "the point is ignored";

  const tree::MenuFn pick = [](vesk_geometry::Point at) {
    return std::vector<MenuItem>{chrome_item(at.x > 10 ? "Right" : "Left")};
  };
  tree_->set_button_menu(panel, pick);
  const tree::MenuFn found = *tree_->context_menu_of(leaf);
  // Compares identity, not results: the function found must be the very one that was set, not a
  // wrapper around it.
  EXPECT_TRUE(found.shares(pick)) << "a button menu wins over the context menu";
  // 20 is greater than 10, so the point does reach the function and selects "Right".
  EXPECT_EQ(call(found, 20), std::vector<MenuItem>{chrome_item("Right")});

  tree_->remove_subtree(leaf);
  // The panel still has both menus, but a removed node no longer leads to it.
  EXPECT_EQ(tree_->context_menu_of(leaf), std::nullopt);
}

TEST_F(Chrome, AButtonMenuReachesOnlyTheNodesOwnView) {
  const RNode more = under(root(), button());
  const RNode wrapper = under(root(), layout_only());
  // This button has a view, yet it gets nothing from its wrapper; a context menu would have been
  // passed down to it.
  under(wrapper, button());
  toolkit_->clear_log();
  const tree::MenuFn menu = [](vesk_geometry::Point) { return std::vector<MenuItem>{}; };
  tree_->set_button_menu(more, menu);
  tree_->set_button_menu(wrapper, menu);
  // One line for two calls: the wrapper has no view, so the back end is not told about its menu.
  EXPECT_THAT(toolkit_->log(), ElementsAre("set_button_menu " + name(more) + " " + id_text(more)));
  EXPECT_TRUE(view_of(more).input().button_menu.shares(menu));
  EXPECT_TRUE(tree_->button_menus().contains(wrapper)) << "kept without a view";
}

TEST_F(Chrome, AContextMenuItemFiresItsRegisteredAction) {
  const RNode row = under(root(), native());
  int fired = 0;
  const std::uint64_t action = menu::register_menu_action([&] { ++fired; });
  tree_->set_context_menu(row, {chrome_item("Archive", std::nullopt, action)});
  // Reads the item back from the view, so the action number is tested as the back end received it,
  // not as the test passed it in.
  const auto& shown = std::get<MenuItem::Item>(view_of(row).input().context_menu.at(0));
  // The event carries no valid node, so the action must be found by its number alone.
  toolkit_->emit(vesk_spec::NodeId::invalid(), vesk_spec::Event::MenuAction{shown.action});
  EXPECT_EQ(fired, 1);
}

// ---- Element-id families ----

TEST_F(Chrome, MenuItemIdsJoinTheIdFamiliesAtAnyDepth) {
  const RNode row = under(root(), native());
  // The family is the id without its last part: "task::deep:7" counts as "task::deep", and the
  // double colon does not split it. The item sits two submenus down, and entries without an id add
  // nothing.
  tree_->set_context_menu(
      row,
      {chrome_item("Plain"),
       chrome_submenu("More", {chrome_submenu("Even more", {chrome_item("Deep", "task::deep:7")}),
                               vesk_spec::menu::Separator{}})});
  EXPECT_THAT(tree_->mounted_id_families(), ElementsAre("task::deep"));

  tree_->set_app_menu(std::vector<MenuItem>{chrome_item("About", "app_menu::about")});
  tree_->set_dock_menu(std::vector<MenuItem>{chrome_item("New", "dock::new_task")});
  EXPECT_THAT(tree_->mounted_id_families(), ElementsAre("app_menu::about", "task::deep"))
      << "the Dock menu's ids are not collected";
  EXPECT_EQ(toolkit_->app_menu().size(), 1u);
  EXPECT_EQ(toolkit_->dock_menu().size(), 1u);
}

// ---- Window toolbars ----

TEST_F(Chrome, ToolbarEditsReachTheWindowOfALiveRootWithAView) {
  vesk_spec::ToolbarItem search{.id = "toolbar::search"};
  // The second edit removes an item that was not inserted before. It is still forwarded, but its
  // id must not turn up among the families.
  const std::vector<vesk_spec::ToolbarOp> ops{
      vesk_spec::ToolbarOp::Insert{.item = search, .at = 0},
      vesk_spec::ToolbarOp::Remove{.id = "gone::item"},
  };

  const RNode no_view = under(root(), layout_only());
  // A node without a view has no window to edit, so the call reports false and the ids in the
  // edits are not collected.
  EXPECT_FALSE(tree_->edit_window_toolbar(no_view, ops));
  EXPECT_THAT(tree_->mounted_id_families(), IsEmpty());

  EXPECT_TRUE(tree_->edit_window_toolbar(root(), ops));
  EXPECT_THAT(tree_->mounted_id_families(), ElementsAre("toolbar::search"));
  // The pointer is kept and read again below, after the patch has been sent to the same window.
  const auto* window = toolkit_->window_of(*tree_->node_handle_any(root()));
  ASSERT_NE(window, nullptr);
  // Both edits arrive in their original order, including the removal with no matching item.
  EXPECT_EQ(window->toolbar_ops, ops);

  // From here on the root is still valid, so a result of false can only come from the back end.
  toolkit_->answers().toolbars_edit = false;
  EXPECT_FALSE(tree_->edit_window_toolbar(root(), ops)) << "the back end's answer";

  const vesk_spec::ToolbarPatch patch{.id = "toolbar::search",
                                      .change = vesk_spec::toolbar::SetText{"milk"}};
  // Patches do not depend on the answer for edits, which is still set to false here.
  EXPECT_TRUE(tree_->patch_window_toolbar(root(), patch));
  EXPECT_THAT(window->toolbar_patches, ElementsAre(patch));
  // Patching follows the same rule as editing: without a view there is no window to patch.
  EXPECT_FALSE(tree_->patch_window_toolbar(no_view, patch));
}

// ---- Chrome values ----

TEST_F(Chrome, ChromeValuesAreForwardedUnchanged) {
  const std::vector<vesk_spec::StatusItemSpec> status{{.id = "sync", .title = "Synced"}};
  // All values are set before the first one is read, so a setter that overwrote another's value
  // would show up.
  tree_->set_status_items(status);
  tree_->set_app_badge(vesk_spec::AppBadge::Count{3});
  tree_->set_app_progress(0.25);
  // This flag and the next get opposite values, so mixing them up would fail the checks.
  tree_->set_dock_visible(false);
  tree_->set_keep_running(true);
  const vesk_spec::UndoState undo{.undo_title = "Undo Rename", .can_undo = true};
  tree_->set_undo_state(undo);
  tree_->set_edit_state(vesk_spec::EditState{5});
  const std::vector<vesk_spec::LauncherShortcut> shortcuts{{.id = "new", .title = "New Task"}};
  tree_->set_launcher_shortcuts(shortcuts);

  EXPECT_EQ(toolkit_->status_items(), status);
  EXPECT_EQ(toolkit_->badge(), vesk_spec::AppBadge(vesk_spec::AppBadge::Count{3}));
  // 0.25 is exact in binary, so plain equality is enough.
  EXPECT_EQ(toolkit_->app_progress(), 0.25);
  EXPECT_FALSE(toolkit_->dock_visible());
  EXPECT_TRUE(toolkit_->keep_running());
  EXPECT_EQ(toolkit_->undo_state(), undo);
  EXPECT_EQ(toolkit_->edit_state(), vesk_spec::EditState{5});
  EXPECT_EQ(toolkit_->launcher_shortcuts(), shortcuts) << "the back end decides to ignore them";
}

}  // namespace
}  // namespace vesk_core::testing
