// The navigation shell on the recording back end over an in-memory database: the sidebar's rows,
// sections, icons, tints and badges, the tools with and without the settings row, the content
// column per view, the detail column's title, scrolling tool pages, the status line, and which
// sidebar rows an edit patches among 10,000 items.
#include "../editor/editor_support.hpp"

#include <veskapp/navigation/shell.hpp>
#include <veskapp/navigation/shell_ids.hpp>

#include <vesk_piece_settings/model.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/toolbar/stores.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veskapp::navigation {
namespace {

using model::Kind;
using vesk_core::tree::RNode;
using vesk_process::Support;
using vesk_spec::Cap;
using vesk_spec::props::NavMenuPatch;
using vesk_spec::props::NavMenuRows;
using vesk_spec::props::NavPatch;

// Scales 0..255 channels to the 0..1 range of Color, fully opaque: 189 becomes about 0.741.
vesk_spec::ink::Ink rgb_ink(int red, int green, int blue) {
  return vesk_spec::ink::Ink(vesk_geometry::Color{red / 255.0, green / 255.0, blue / 255.0, 1.0});
}

class PlannerShell : public editor::testing::ScreenFixture {
 protected:
  // The base set-up runs first because the toolkit and root used below come from it. Routes and
  // capabilities are in place before a test builds a shell.
  void SetUp() override {
    ScreenFixture::SetUp();
    // Both plug-ins add to the same routes object, which is then installed once; installing one
    // object for each would leave the choice to whichever came last.
    vesk_core::tree::EventRoutes routes;
    vesk_core::present::plug_into(routes);
    vesk_core::toolbar::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    for (const Cap cap : {Cap::NavSplit, Cap::NavTabs, Cap::NavRepresent, Cap::NavContentList}) {
      toolkit_->set_capability(cap, Support::Native);
    }
    toolkit_->set_capability(Cap::NavTabsAdaptive, Support::Unsupported);
    vesk_core::ambient::set_window_size_class(
        root(), {vesk_spec::WidthClass::Expanded, vesk_spec::HeightClass::Expanded});
  }
  // The reactive scope goes first and is flushed, so the shell's clean-up runs while the
  // navigation and toolbar stores still exist. The base fixture is torn down last.
  void TearDown() override {
    scope_.dispose();
    flush();
    vesk_core::nav::set_nav_store(nullptr);
    vesk_core::toolbar::reset_toolbars();
    ScreenFixture::TearDown();
  }

  // Builds the shell with settings that are stacked or not, in a scope of its own.
  RNode shell_with(bool stacked_settings) {
    const vesk_piece_settings::Prefs prefs(vesk_piece_settings::Installed::create(
        {}, std::nullopt, std::nullopt, stacked_settings));
    // A child scope lets a test dispose of one shell and build another while the fixture's own
    // scope lives on.
    shell_scope_ = vesk_reactive::Scope::create_child(scope_);
    const RNode node = shell_scope_.enter([&] {
      vesk_core::build::BuildCx cx{root()};
      return vesk_core::build::build_piece(shell(scene(), prefs), cx);
    });
    // Applies pending reactive work, so the recorded views are settled before a test reads them.
    flush();
    return node;
  }
  // Dereferences the lookup directly, so this and menu() may be called only while a shell is
  // built.
  RNode host() { return *tree_->find_by_id("nav"); }
  RNode menu() { return *tree_->find_by_id("nav_menu"); }
  const vesk_testing::RecordedView& view_of(RNode node) { return *recorded(node); }

  // Collects the column patches recorded since the menu was created, oldest first. Comparing the
  // size before and after an edit tells how many patches that edit caused.
  std::vector<NavMenuPatch::Columns> columns() {
    std::vector<NavMenuPatch::Columns> found;
    for (const NavMenuPatch& patch : view_of(menu()).patches_of<NavMenuPatch>()) {
      if (const auto* c = std::get_if<NavMenuPatch::Columns>(&patch)) found.push_back(*c);
    }
    return found;
  }
  // The rows the menu shows now.
  NavMenuRows rows() {
    NavMenuRows current = view_of(menu()).props_as<vesk_spec::props::NavMenuProps>()->rows;
    for (const NavMenuPatch& patch : view_of(menu()).patches_of<NavMenuPatch>()) {
      if (const auto* c = std::get_if<NavMenuPatch::Columns>(&patch)) current = c->rows;
      if (const auto* r = std::get_if<NavMenuPatch::Rows>(&patch)) current = r->rows;
    }
    return current;
  }
  std::vector<std::string> titles() { return rows().titles.values(); }
  // Returns the first match. A missing title records a test failure and yields the row count,
  // which is one past the last row.
  std::size_t row_of(std::string_view title) {
    const std::vector<std::string> all = titles();
    const auto at = std::find(all.begin(), all.end(), title);
    EXPECT_NE(at, all.end()) << title;
    return static_cast<std::size_t>(at - all.begin());
  }
  // An empty optional means the row has no badge, which differs from a badge with the text "0".
  std::optional<std::string> badge(std::string_view title) {
    return rows().badges.values().at(row_of(title));
  }
  // The section titles that open sections, in row order.
  std::vector<std::string> sections() {
    std::vector<std::string> found;
    for (const auto& title : rows().section_titles.values()) {
      if (title) found.push_back(*title);
    }
    return found;
  }
  // The host's current page title and whether the content column is shown.
  std::string page_title() {
    std::string title;
    for (const NavPatch& patch : view_of(host()).patches_of<NavPatch>()) {
      if (const auto* push = std::get_if<NavPatch::Push>(&patch)) title = push->title;
      if (const auto* set = std::get_if<NavPatch::SetTitle>(&patch)) title = set->title;
    }
    return title;
  }
  // Takes the creation value, then applies the column patches in order, because the host is
  // patched in place when the view changes.
  bool list_shown() {
    bool shown = view_of(host()).props_as<vesk_spec::props::NavProps>()->list_shown;
    for (const NavPatch& patch : view_of(host()).patches_of<NavPatch>()) {
      if (const auto* list = std::get_if<NavPatch::ListColumn>(&patch)) shown = list->shown;
    }
    return shown;
  }
  // Writes through Selection, as opposed to setting the view directly, and flushes so that the
  // columns have followed before the caller checks them.
  void select(std::string key) {
    Selection(scene()).write(std::move(key));
    flush();
  }
  vesk_reactive::Scope shell_scope_;

  bool any_kind(std::string_view kind) {
    for (const RNode node : subtree(host())) {
      if (kind_of(node) == kind) return true;
    }
    return false;
  }
};

TEST_F(PlannerShell, TheSidebarListsViewsListsUnderGroupsTagsAndTools) {
  const std::string group = made(Kind::group, "Alpha");
  const std::string mint = made(Kind::list, "Minty", group);
  // Minty gets an explicit colour and sits in a group; Plain has neither, and Violet has only a
  // colour. The three together cover the section and tint cases below.
  edit(mint, "color", "mint");
  const std::string plain = made(Kind::list, "Plain");
  const std::string iris = made(Kind::list, "Violet");
  edit(iris, "color", "iris");
  const std::string task = made(Kind::task, "Tagged");
  // A tag is an ordinary field named "tag:" plus the tag's name, and setting it is enough to give
  // "home" a sidebar row.
  edit(task, "tag:home", "1");
  shell_with(false);
  ASSERT_TRUE(tree_->find_by_id("nav").has_value());
  EXPECT_EQ(kind_of(host()), vesk_spec::kind::kNav);

  // Fourteen rows: eight views, the list in the group, two ungrouped lists, one tag and two tools.
  EXPECT_THAT(titles(),
              ::testing::ElementsAre("Inbox", "My Day", "Scheduled", "Important",
                                     "All open items", "Notes", "Completed", "Trash", "Minty",
                                     "Plain", "Violet", "home", "Manage lists and groups",
                                     "Sync servers"));
  // A section title sits only on the row that opens the section, so fourteen rows give five
  // titles. The group's name acts as a section title and has no row of its own.
  EXPECT_THAT(sections(),
              ::testing::ElementsAre("Workspace", "Alpha", "Lists", "Tags", "Tools"));
  const NavMenuRows r = rows();
  const auto& icons = r.icons.values();
  EXPECT_EQ(icons[0], "inbox");
  EXPECT_EQ(icons[7], "trash_bin");
  EXPECT_EQ(icons[row_of("Minty")], "stack");
  EXPECT_EQ(icons[row_of("home")], "tag");
  EXPECT_EQ(icons[row_of("Manage lists and groups")], "stack");
  EXPECT_EQ(icons[row_of("Sync servers")], "cloud");
  const auto& tints = r.icon_tints.values();
  EXPECT_EQ(tints[1], rgb_ink(189, 112, 27));
  EXPECT_EQ(tints[row_of("Minty")], rgb_ink(36, 135, 114));
  // Plain has no colour set and still matches Violet, so "iris" is also the tint of a list without
  // a colour.
  EXPECT_EQ(tints[row_of("Plain")], rgb_ink(121, 101, 190));
  EXPECT_EQ(tints[row_of("Violet")], rgb_ink(121, 101, 190));
  EXPECT_EQ(tints[row_of("home")], rgb_ink(36, 135, 114));

  // Each view key is a route, and the first row is chosen when nothing was.
  EXPECT_EQ(scene().view.get_untracked(), "inbox");
  // The single task made above is what Inbox counts; the empty Trash shows no badge at all.
  EXPECT_EQ(badge("Inbox"), "1");
  EXPECT_EQ(badge("Trash"), std::nullopt);
}

TEST_F(PlannerShell, TheSettingsRowJoinsTheToolsOnlyWhereTheSettingsLiveInTheSidebar) {
  struct Case {
    bool stacked;
    Support app_menu;
    std::size_t rows;
  };
  // The settings row needs both conditions: stacked settings and no application menu. Only the
  // last case meets them, giving 8 + 3 = 11 rows against 8 + 2 = 10.
  for (const Case& c : std::vector<Case>{{false, Support::Unsupported, 10},
                                         {true, Support::Native, 10},
                                         {true, Support::Unsupported, 11}}) {
    toolkit_->set_capability(Cap::AppMenu, c.app_menu);
    const RNode node = shell_with(c.stacked);
    // Eight views, no lists or tags, then two or three tools.
    const std::vector<std::string> all = titles();
    EXPECT_EQ(all.size(), c.rows) << c.stacked;
    EXPECT_EQ(all.at(8), "Manage lists and groups");
    EXPECT_EQ(all.at(9), "Sync servers");
    // The scope is disposed before its nodes are removed, so no effect is left to update a removed
    // view. The lookup after the flush proves the old menu is gone, and the next round then finds
    // its own.
    shell_scope_.dispose();
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) { ops.remove_subtree(node); });
    flush();
    EXPECT_FALSE(tree_->find_by_id("nav_menu").has_value());
  }
}

TEST_F(PlannerShell, ToolPagesScrollInPlaceOfTheListAndTheDetailIsTitledByTheSelection) {
  const std::string task = made(Kind::task, "Write report");
  shell_with(false);
  EXPECT_TRUE(list_shown());

  select("organize");
  EXPECT_FALSE(list_shown());
  EXPECT_TRUE(any_kind(vesk_spec::kind::kScroll));
  select("servers");
  EXPECT_FALSE(list_shown());
  EXPECT_TRUE(any_kind(vesk_spec::kind::kScroll));

  select("today");
  EXPECT_TRUE(list_shown());
  // With nothing selected, the detail column falls back to a general title.
  EXPECT_EQ(page_title(), "Details");
  scene().selected.set(task);
  flush();
  EXPECT_EQ(page_title(), "Write report");
  // The title follows the selected item's own edits, not just changes of selection.
  edit(task, "title", "Send report");
  EXPECT_EQ(page_title(), "Send report");
  // An id that belongs to no item is treated like no selection.
  scene().selected.set(std::string("0123456789abcdef0123456789abcdef"));
  flush();
  EXPECT_EQ(page_title(), "Details");
}

TEST_F(PlannerShell, TheStatusLineShowsAfterAFailedEditUntilTheNextSuccess) {
  const std::string task = made(Kind::task, "Task");
  const RNode node = shell_with(false);
  const std::string failed = vesk_localization_ui::tr("edit_failed").format();
  EXPECT_FALSE(shows(node, failed));
  // No item has this id, so the edit fails and sets the status. The scene's status is asserted
  // first, which separates a missing status from one that is merely not displayed.
  edit("0123456789abcdef0123456789abcdef", "title", "nowhere");
  ASSERT_EQ(scene().status.get_untracked(), failed);
  EXPECT_TRUE(shows(node, failed));
  // A successful edit of another item is enough to clear the line.
  edit(task, "title", "Fine");
  EXPECT_FALSE(shows(node, failed));
}

TEST_F(PlannerShell, AmongTenThousandItemsAnEditPatchesOnlyTheBadgesItChanges) {
  // Bulk items straight into the map; the two edited ones through the database.
  const std::string actor(32, 'a');
  for (int i = 0; i < 9998; ++i) {
    char id[33];
    // Builds a 32-character id, "f" and 31 zero-padded digits, plus the terminator that fills the
    // 33 bytes. The number 42 gives "f", 29 zeros and "42", so the ids are distinct.
    std::snprintf(id, sizeof id, "f%031d", i);
    // Every third item is a note, so the 9,998 items are 3,333 notes and 6,665 tasks. Notes count
    // as open items too: with the two tasks made below, the badge reads 10,000.
    model::Document document = model::Document::make(id, i % 3 == 0 ? Kind::note : Kind::task);
    // The call returns something that tests false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(document.set(actor, "title", "Item " + std::to_string(i)));
    if (i % 5 == 0) {
      ASSERT_FALSE(document.set(actor, "tag:bulk", "1"));
    }
    scene().accept(std::move(document));
  }
  const std::string renamed = made(Kind::task, "Rename me");
  const std::string finished = made(Kind::task, "Finish me");
  shell_with(false);
  ASSERT_EQ(badge("All open items"), "10,000");
  // Building the shell may already have recorded patches, so the checks compare against this count
  // and not against zero.
  const std::size_t before = columns().size();

  edit(renamed, "title", "Renamed");
  // A new title changes no count, so the sidebar must not be patched at all.
  EXPECT_EQ(columns().size(), before);

  edit(finished, "done", "1");
  const auto all = columns();
  ASSERT_EQ(all.size(), before + 1);
  // Finishing one task moves three counts in a single patch: row 0 is Inbox, row 4 All open items
  // and row 6 Completed.
  EXPECT_EQ(all.back().changed_rows, std::optional<std::vector<std::uint64_t>>({0, 4, 6}));
  EXPECT_EQ(badge("Inbox"), "9,999");
  EXPECT_EQ(badge("All open items"), "9,999");
  EXPECT_EQ(badge("Completed"), "1");
}

}  // namespace
}  // namespace veskapp::navigation
