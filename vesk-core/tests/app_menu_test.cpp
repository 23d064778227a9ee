// The application menu (injection, re-pointing, forgetting), the standard menu bar and the undo
// and edit bridge, over the recording back end.
#include "support/window_fixture.hpp"

#include <vesk_core/menu.hpp>
#include <vesk_core/shortcuts.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_core/toolbar/building.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/search_patch.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_spec::MenuBarRole;
using vesk_spec::MenuItem;
using vesk_spec::MenuRole;
using Item = MenuItem::Item;
using Submenu = MenuItem::Submenu;
using Separator = MenuItem::Separator;

// An action of 0 stands for no action: collect_ids leaves such items out, so a model of plain
// items plus one injected command yields just that command's id.
MenuItem item(std::string title, std::uint64_t action = 0,
              std::optional<MenuRole> role = std::nullopt) {
  return Item{.title = std::move(title), .action = action, .role = role};
}

// The role passes through with_bar_role even when it is nullopt, so menus with and without a bar
// role are built the same way.
MenuItem submenu(std::string title, std::vector<MenuItem> items,
                 std::optional<MenuBarRole> role = std::nullopt) {
  return vesk_spec::menu::with_bar_role(
      Submenu{.title = std::move(title), .items = std::move(items)}, role);
}

// A short text of a bar: titles of submenus (roles of items), "-" for separators.
std::string outline(const std::vector<MenuItem>& items) {
  // Recursion puts the contents of a submenu in brackets, so an App menu holding One, a separator
  // and the settings item reads "App[One - Settings…]" and an empty one "Two[]".
  std::string text;
  for (const MenuItem& entry : items) {
    if (!text.empty()) text += ' ';
    if (const auto* sub = std::get_if<Submenu>(&entry)) {
      text += sub->title + "[" + outline(sub->items) + "]";
    } else if (const auto* leaf = std::get_if<Item>(&entry)) {
      // The role wins over the given title: an item titled "Prefs" with the Settings role reads
      // "Settings…", and the Undo item can be built with an empty title.
      text += leaf->role ? std::string(vesk_spec::menu_role_title(*leaf->role)) : leaf->title;
    } else {
      text += "-";
    }
  }
  return text;
}

class AppMenu : public WindowFixture {
 protected:
  // The callback keeps a reference to the counter, so the counter has to be alive whenever the
  // returned id is dispatched.
  std::uint64_t action(int& counter) {
    return menu::register_menu_action([&counter] { ++counter; });
  }
  // Counts what reached the back end. The log is not cleared in the AppMenu tests, so the expected
  // numbers are running totals: 1, then 2, then 3.
  std::size_t sends() const { return log_of("set_app_menu").size(); }
};

// The back end still holds the first id when a model of equal shape is not sent, so that id has to
// be re-pointed to the newer callback or a click would run the stale one.
TEST_F(AppMenu, ASameShapeModelSendsNothingAndTheOldIdRunsTheNewCallback) {
  int old_runs = 0;
  int new_runs = 0;
  const std::uint64_t old_id = action(old_runs);
  menu::set_app_menu({submenu("File", {item("Open", old_id)})});
  EXPECT_EQ(sends(), 1u);

  const std::uint64_t new_id = action(new_runs);
  menu::set_app_menu({submenu("File", {item("Open", new_id)})});
  EXPECT_EQ(sends(), 1u);
  // The old id is dispatched because it is the one the native menu would report; new_id was not
  // sent there.
  menu::dispatch_menu_action(old_id);
  EXPECT_EQ(old_runs, 0);
  EXPECT_EQ(new_runs, 1);
  // The stored model also keeps the old id, which leaves it in step with the native menu.
  EXPECT_EQ(menu::collect_ids(menu::app_menu_model()), std::vector<std::uint64_t>{old_id});
}

// An item that gains or loses its action is a change of shape: the native menu must get the new
// id, and a removed action must stop.
TEST_F(AppMenu, AnActionAppearingOrDisappearingIsANewShape) {
  menu::set_app_menu({submenu("File", {item("Open")})});
  int runs = 0;
  const std::uint64_t id = action(runs);
  menu::set_app_menu({submenu("File", {item("Open", id)})});
  EXPECT_EQ(sends(), 2u);
  // Reads the menu held by the toolkit, which shows that the id itself was sent and not just
  // stored in the model.
  EXPECT_EQ(menu::collect_ids(toolkit_->app_menu()), std::vector<std::uint64_t>{id});
  menu::dispatch_menu_action(id);
  EXPECT_EQ(runs, 1);

  // Title and position stay the same here; the id going back to 0 is enough to force a third send
  // and to drop the callback.
  menu::set_app_menu({submenu("File", {item("Open")})});
  EXPECT_EQ(sends(), 3u);
  vesk_log::Capture logs;
  menu::dispatch_menu_action(id);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(logs.count_containing("has no handler"), 1u);
}

// Three ids leave or stay for different reasons: gone is in the old model alone and is forgotten,
// shared is in both and survives, undo leaves the menu but belongs to the standard commands.
TEST_F(AppMenu, ADifferentShapeForgetsOnlyTheIdsTheOldModelAloneUsed) {
  int a = 0, b = 0;
  const std::uint64_t gone = action(a);
  const std::uint64_t shared = action(b);
  const std::uint64_t undo = undo_action_id(false);
  menu::set_app_menu({submenu("File", {item("Gone", gone), item("Shared", shared)}),
                      submenu("Edit", {item("", undo, MenuRole::Undo)})});
  menu::set_app_menu({submenu("File", {item("Shared", shared), item("New")})});
  EXPECT_EQ(sends(), 2u);
  vesk_log::Capture logs;
  menu::dispatch_menu_action(gone);
  menu::dispatch_menu_action(shared);
  menu::dispatch_menu_action(undo);  // protected: no handler installed, nothing logged
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // One record for three dispatches: it comes from gone, since shared ran its callback and undo is
  // silent without a handler.
  EXPECT_EQ(logs.count_containing("has no handler"), 1u);
}

TEST_F(AppMenu, ThePreferencesItemIsAppendedOnceAfterASeparatorToTheFirstSubmenu) {
  windows::register_preferences_with(vesk_spec::WindowOptions{}, windows::content_fn(block));
  const std::uint64_t prefs = windows::preferences_action_id();
  // The plain item in front shows that injection looks for the first submenu and not the first
  // entry; the empty "Two" shows that later submenus are left alone.
  menu::set_app_menu({item("Top"), submenu("App", {item("One")}), submenu("Two", {})});
  EXPECT_EQ(outline(menu::app_menu_model()), "Top App[One - Settings…] Two[]");
  EXPECT_EQ(menu::collect_ids(menu::app_menu_model()), std::vector<std::uint64_t>{prefs});
  const std::vector<MenuItem> model = menu::app_menu_model();
  // Index 2 follows from the injected order: One at 0, the separator at 1, the settings item at 2.
  // std::get throws if either variant holds something else.
  const auto& added = std::get<Item>(std::get<Submenu>(model[1]).items[2]);
  EXPECT_EQ(added.shortcut, vesk_spec::Shortcut::primary_of(","));

  // The model passed back already contains the injected item. Injection has to recognise it, or
  // each reinstall would add another separator and settings item.
  menu::set_app_menu(menu::app_menu_model());
  menu::reinstall_app_menu();
  EXPECT_EQ(outline(menu::app_menu_model()), "Top App[One - Settings…] Two[]");

  // Without a submenu it goes to the end of the top level; an item of its role takes the id.
  menu::set_app_menu({item("Top")});
  EXPECT_EQ(outline(menu::app_menu_model()), "Top Settings…");
  // The item arrives with action 0 and gets the preferences id, so no second item is appended.
  menu::set_app_menu({submenu("App", {item("Prefs", 0, MenuRole::Settings)})});
  EXPECT_EQ(outline(menu::app_menu_model()), "App[Settings…]");
  EXPECT_EQ(menu::collect_ids(menu::app_menu_model()), std::vector<std::uint64_t>{prefs});
}

// Either the exact title "Help" or the Help bar role is enough, so a translated title such as
// "Aide" works when it carries the role.
TEST_F(AppMenu, AboutGoesIntoTheHelpMenuByRoleOrExactTitle) {
  windows::register_about([] {});
  const std::uint64_t about = windows::about_action_id();
  menu::set_app_menu({submenu("Help", {})});
  EXPECT_EQ(outline(menu::app_menu_model()), "Help[About]");
  menu::set_app_menu({submenu("Aide", {}, MenuBarRole::Help)});
  EXPECT_EQ(outline(menu::app_menu_model()), "Aide[About]");
  EXPECT_EQ(menu::collect_ids(menu::app_menu_model()), std::vector<std::uint64_t>{about});

  // "&Help " names the Help slot of the bar but is not the exact title injection looks for.
  menu::set_app_menu({submenu("&Help ", {})});
  EXPECT_EQ(outline(menu::app_menu_model()), "&Help []");
  // The bar matches titles more loosely than injection does. "&Help " therefore fills the Help
  // slot and no stock Help menu is added beside it, but it stays empty because no About item was
  // injected.
  const auto bar = menu::standard_menu_bar_for(menu::MenuBarStyle::Desktop, menu::app_menu_model());
  EXPECT_EQ(outline(bar),
            "Edit[Undo Redo - Cut Copy Paste Delete Select All] View[Enter Full Screen] &Help []");
}

TEST_F(AppMenu, StandardBarsMergeTheApplicationsMenusWithStockOnes) {
  // File moves in front of the stock Edit and View menus, the unmatched T and the separator keep
  // their order after them, and the menu with the Help role ends the bar in place of the stock
  // one.
  const std::vector<MenuItem> desktop = {submenu("File", {item("Open")}), submenu("T", {}),
                                         Separator{}, submenu("Hilfe", {}, MenuBarRole::Help)};
  EXPECT_EQ(outline(menu::standard_menu_bar_for(menu::MenuBarStyle::Desktop, desktop)),
            "File[Open] Edit[Undo Redo - Cut Copy Paste Delete Select All] "
            "View[Enter Full Screen] T[] - Hilfe[]");
  // In this style the stock Help menu carries About, whereas the Desktop one below is empty, and
  // the application's Window menu comes after it.
  const std::vector<MenuItem> windowed = {submenu("Win", {}, MenuBarRole::Window)};
  EXPECT_EQ(outline(menu::standard_menu_bar_for(menu::MenuBarStyle::HelpAbout, windowed)),
            "Edit[Undo Redo - Cut Copy Paste Delete Select All] View[Enter Full Screen] "
            "Help[About] Win[]");
  EXPECT_EQ(outline(menu::standard_menu_bar_for(menu::MenuBarStyle::Desktop, {})),
            "Edit[Undo Redo - Cut Copy Paste Delete Select All] View[Enter Full Screen] Help[]");
}

TEST_F(AppMenu, MenuTitlesMatchWithoutAmpersandsOuterSpaceOrCase) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  // In the second case the outer no-break and em spaces and both ampersands go, leaving "File",
  // which equals "file" without case. The third needs case folding beyond ASCII. A space inside a
  // title still counts, and a lone ampersand equals an empty title.
  const Case cases[] = {
      {"&Help ", "Help", true},
      {"\u00a0&F&ile\u2003", "file", true},
      {"\u00c9DITION", "\u00e9dition", true},
      {"Hel p", "Help", false},
      {"", "&", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menu::menu_titles_match(c.a, c.b), c.match) << c.a << " / " << c.b;
  }
}

TEST_F(AppMenu, AReinstallWithoutAModelAndARemountKeepTheStandardCommands) {
  // With no model set there is nothing to install, so the back end must not receive an empty menu.
  menu::reinstall_app_menu();
  EXPECT_EQ(sends(), 0u);

  int other_runs = 0;
  int undos = 0;
  windows::register_preferences_with(vesk_spec::WindowOptions{}, windows::content_fn(block));
  const std::uint64_t prefs = windows::preferences_action_id();
  const std::uint64_t undo = undo_action_id(false);
  const std::uint64_t shortcut = shortcuts::action_for("fernquill://today");
  const std::uint64_t other = action(other_runs);
  // The undo and shortcut ids are registered but not part of this menu, so their survival below
  // cannot depend on the model.
  menu::set_app_menu({submenu("File", {item("Other", other)})});

  // The reset empties the model and forgets the ordinary id, while preferences, shortcuts and undo
  // have to keep working for the next mount.
  menu::reset_menus();
  EXPECT_THAT(menu::app_menu_model(), IsEmpty());
  vesk_log::Capture logs;
  menu::dispatch_menu_action(other);
  EXPECT_EQ(logs.count_containing("has no handler"), 1u);
  menu::dispatch_menu_action(prefs);
  EXPECT_TRUE(windows::window_by_key("vesk.preferences"));
  menu::dispatch_menu_action(shortcut);
  // The undo bridge is installed inside a scope that the test owns; disposing it at the end
  // releases the bridge while undos, which the handler refers to, still exists.
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  scope.enter([&] {
    install_undo_bridge([&undos](bool) { ++undos; }, vesk_reactive::Signal<bool>(false),
                        vesk_reactive::Signal<bool>(false), vesk_reactive::Signal<std::string>(""),
                        vesk_reactive::Signal<std::string>(""));
  });
  menu::dispatch_menu_action(undo);
  EXPECT_EQ(undos, 1);
  // The count is still 1, from the dispatch of other, so the preferences, shortcut and undo ids
  // all found a handler after the reset.
  EXPECT_EQ(logs.count_containing("has no handler"), 1u);
  scope.dispose();
}

class UndoBridge : public WindowFixture {};

TEST_F(UndoBridge, CommandsDoNothingBeforeAHandlerAndRunItAfter) {
  const std::uint64_t undo = undo_action_id(false);
  const std::uint64_t redo = undo_action_id(true);
  // Asking again returns the same id, so a menu built earlier stays valid.
  EXPECT_EQ(undo_action_id(true), redo);
  EXPECT_NE(undo, redo);
  {
    vesk_log::Capture logs;
    menu::dispatch_menu_action(undo);
    // An ordinary id without a callback logs "has no handler"; the undo command must stay quiet
    // before an application installs one.
    EXPECT_THAT(logs.records(), IsEmpty());
  }
  EXPECT_FALSE(invoke_undo(false));
  EXPECT_FALSE(invoke_edit(vesk_spec::EditOp::Copy));

  std::vector<bool> calls;
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  scope.enter([&] {
    install_undo_bridge([&calls](bool redo_flag) { calls.push_back(redo_flag); },
                        vesk_reactive::Signal<bool>(true), vesk_reactive::Signal<bool>(false),
                        vesk_reactive::Signal<std::string>("Undo Typing"),
                        vesk_reactive::Signal<std::string>(""));
  });
  menu::dispatch_menu_action(undo);
  // The second signal, for redo, is false, yet the handler still runs: the signals do not block a
  // dispatched command. The flag is false for undo and true for redo, which gives false, true,
  // false in total.
  menu::dispatch_menu_action(redo);
  EXPECT_TRUE(invoke_undo(false));
  EXPECT_THAT(calls, ElementsAre(false, true, false));

  std::vector<vesk_spec::EditOp> edits;
  install_edit_bridge([&edits](vesk_spec::EditOp op) { edits.push_back(op); });
  // The menu id and the direct call are two routes to the same bridge, so both operations land in
  // one list in call order.
  menu::dispatch_menu_action(edit_action_id(vesk_spec::EditOp::Paste));
  dispatch_edit_invoke(vesk_spec::EditOp::Cut);
  EXPECT_THAT(edits, ElementsAre(vesk_spec::EditOp::Paste, vesk_spec::EditOp::Cut));
  scope.dispose();
}

TEST_F(UndoBridge, TheUndoStateIsSentOnlyWhenItChanges) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  vesk_reactive::Signal<std::string> label("Undo Typing");
  vesk_reactive::Signal<bool> can_undo(true);
  scope.enter([&] {
    install_undo_bridge([](bool) {}, can_undo, vesk_reactive::Signal<bool>(false), label,
                        vesk_reactive::Signal<std::string>(""));
  });
  // Installing the bridge sends the current state at once, without waiting for a signal to change.
  EXPECT_EQ(log_of("set_undo_state").size(), 1u);
  EXPECT_EQ(toolkit_->undo_state().undo_title, "Undo Typing");
  // Setting an equal value must not cause a send; the flush makes sure any pending reactive work
  // has run before the count is checked.
  label.set("Undo Typing");
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("set_undo_state").size(), 1u);
  // Two signals change before a single flush and produce one send with both new values, so the
  // total goes from 1 to 2.
  label.set("Undo Paste");
  can_undo.set(false);
  vesk_reactive::flush_sync();
  EXPECT_EQ(log_of("set_undo_state").size(), 2u);
  EXPECT_EQ(toolkit_->undo_state(), (vesk_spec::UndoState{"Undo Paste", "", false, false}));
  scope.dispose();
}

TEST_F(UndoBridge, SearchHostsFollowTheFocusedWindowAndTheLaterRegistration) {
  const RNode first = native();
  const RNode second = native();
  register_search_host(first);
  register_search_host(second);
  EXPECT_EQ(inline_search_host(), second);
  // Removing the later host uncovers the earlier one, so registrations are kept and not
  // overwritten.
  unregister_search_host(second);
  EXPECT_EQ(inline_search_host(), first);
  toolkit_->clear_log();
  focus_search();
  // The patch reaches the host's view (a container, which does not act on it).
  EXPECT_THAT(log_of("update"), ElementsAre("update " + name(first) + " vesk.container"));
  // Registered again from another window's page, it moves there.
  const auto other =
      windows::open_window_with(vesk_spec::WindowOptions{}, windows::content_fn(block));
  toolbar::with_window(other.node(), [&] { register_search_host(first); });
  EXPECT_EQ(inline_search_host(), first);  // the other window is focused now
  // Back in the root window no host is left: second was unregistered and first now belongs to the
  // other window.
  windows::WindowHandle(root()).focus();
  EXPECT_EQ(inline_search_host(), std::nullopt);

  set_app_badge(vesk_spec::AppBadge::Count{3});
  EXPECT_EQ(toolkit_->badge().label(), "3");
}

}  // namespace
}  // namespace vesk_core::testing
