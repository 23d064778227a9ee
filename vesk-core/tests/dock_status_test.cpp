// The Dock menu with launcher shortcuts, and status items with their held updates and the
// keep-running answer, over the recording back end.
#include "support/window_fixture.hpp"

#include <vesk_core/menu.hpp>
#include <vesk_core/shortcuts.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/tree/node_ids.hpp>
#include <vesk_core/urls.hpp>

#include <vesk_log/capture.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_spec::MenuItem;
using Item = MenuItem::Item;

// An action of 0 marks an item that has no handler registered for it.
MenuItem dock_item(std::string title, std::uint64_t action = 0) {
  return Item{.title = std::move(title), .action = action};
}

// Flattens a menu for comparison. An entry that is not an Item becomes "-", so a divider is
// checked together with its position.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& entry : items) {
    if (const auto* leaf = std::get_if<Item>(&entry)) {
      out.push_back(leaf->title);
    } else {
      out.push_back("-");
    }
  }
  return out;
}

class DockMenu : public WindowFixture {};

// The number in each log line is the count of items sent, so "set_dock_menu 0" is the clear.
TEST_F(DockMenu, NothingIsSentUntilThereIsSomethingAndAClearIsSentOnce) {
  // Installing an empty menu sends nothing, as the back end has nothing to take back.
  menu::install_dock_menu();
  EXPECT_THAT(log_of("set_dock_menu"), IsEmpty());

  menu::set_dock_menu({dock_item("Show")});
  EXPECT_THAT(log_of("set_dock_menu"), ElementsAre("set_dock_menu 1"));
  // Going from one item to none must be sent, or the old item would stay visible. The install and
  // the second empty list after it change nothing and add no log line.
  menu::set_dock_menu({});
  menu::install_dock_menu();
  menu::set_dock_menu({});
  EXPECT_THAT(log_of("set_dock_menu"), ElementsAre("set_dock_menu 1", "set_dock_menu 0"));
}

TEST_F(DockMenu, ShortcutsComeFirstAndShareOneActionPerLink) {
  int shows = 0;
  const std::uint64_t show = menu::register_menu_action([&shows] { ++shows; });
  menu::set_dock_menu({dock_item("Show", show)});
  // Two entries with one link but different titles: both are listed, and both lead to one action.
  shortcuts::set_launcher_shortcuts(
      {{"fernquill://today", "Today"}, {"fernquill://today", "Again"}});
  // The divider separates the shortcuts from the application's own items.
  EXPECT_THAT(titles(toolkit_->dock_menu()), ElementsAre("Today", "Again", "-", "Show"));
  EXPECT_EQ(toolkit_->launcher_shortcuts().size(), 2u);
  const auto& today = std::get<Item>(toolkit_->dock_menu()[0]);
  const auto& again = std::get<Item>(toolkit_->dock_menu()[1]);
  EXPECT_EQ(today.id, "shortcut:fernquill://today");
  // The action belongs to the link, not to the entry, so action_for can find it by link alone.
  EXPECT_EQ(today.action, again.action);
  EXPECT_EQ(shortcuts::action_for("fernquill://today"), today.action);

  // Replacing the list keeps the ids of links seen before; replacing the Dock items forgets the
  // ids only the old items used.
  shortcuts::set_launcher_shortcuts({{"fernquill://today", "Today"}});
  EXPECT_EQ(std::get<Item>(toolkit_->dock_menu()[0]).action, today.action);
  menu::set_dock_menu({});
  // Created just before the dispatch, so the count covers this one warning.
  vesk_log::Capture logs;
  menu::dispatch_menu_action(show);
  // The handler was forgotten with the item that used it, so its id now reaches nothing and is
  // reported.
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(logs.count_containing("has no handler"), 1u);
}

TEST_F(DockMenu, StaticShortcutsFollowTheDynamicOnesWithLocalisedTitles) {
  static constexpr shortcuts::StaticShortcut kEntries[] = {{"fernquill://inbox", "vesk_help"},
                                                           {"fernquill://today", "vesk_edit"}};
  shortcuts::register_static_shortcuts(kEntries);
  shortcuts::set_launcher_shortcuts({{"fernquill://today", "Today"}});
  // The static titles are keys that are looked up, "vesk_help" becoming "Help". The static entry
  // for the "today" link stays although a dynamic one has the same link; duplicates are not
  // merged.
  EXPECT_THAT(titles(shortcuts::shortcut_menu_items()), ElementsAre("Today", "Help", "Edit"));
  const auto items = shortcuts::shortcut_menu_items();
  // Entries 0 and 2 share a link and therefore an action; entry 1 has a link of its own.
  EXPECT_EQ(std::get<Item>(items[0]).action, std::get<Item>(items[2]).action);
  EXPECT_NE(std::get<Item>(items[0]).action, std::get<Item>(items[1]).action);
}

TEST_F(DockMenu, AShortcutsLinkWithoutAHandlerIsNavigatedTo) {
  shortcuts::set_launcher_shortcuts({{"fernquill://today", "Today"}});
  vesk_log::Capture logs;
  menu::dispatch_menu_action(std::get<Item>(toolkit_->dock_menu()[0]).action);
  // The link is followed through the queue, so the log is complete after it has drained.
  queue_.run_until_idle();
  // No navigation is installed, so the route's request reports that it matched nothing.
  EXPECT_EQ(logs.count_containing("requested route \"today\" did not match"), 1u);

  std::vector<std::string> taken;
  urls::add_url_handler([&taken](const std::string& link) {
    taken.push_back(link);
    // Returning true claims the link. Navigation is then not tried, which is why the count of
    // failed matches stays at 1 below.
    return true;
  });
  menu::dispatch_menu_action(std::get<Item>(toolkit_->dock_menu()[0]).action);
  queue_.run_until_idle();
  EXPECT_THAT(taken, ElementsAre("fernquill://today"));
  EXPECT_EQ(logs.count_containing("did not match"), 1u);
}

class StatusItems : public WindowFixture {
 protected:
  static auto status_item(std::string id, std::vector<MenuItem> menu, std::uint64_t click = 0) {
    return vesk_spec::StatusItemSpec{.id = std::move(id), .menu = std::move(menu), .action = click};
  }
  // The handler keeps a reference to the counter, so the counter must outlive every dispatch of
  // the returned id.
  std::uint64_t counting(int& runs) {
    return menu::register_menu_action([&runs] { ++runs; });
  }
  // Reads what the back end was last given, not the list held by the status module.
  std::vector<std::string> ids_shown() const {
    std::vector<std::string> ids;
    for (const auto& shown : toolkit_->status_items()) ids.push_back(shown.id);
    return ids;
  }
};

// An id is dropped when an item stops using it and nothing else does. old_only goes with the
// replacement, while shared survives it and goes when "one" is removed.
TEST_F(StatusItems, ReplacingAnItemKeepsItsPlaceAndForgetsOnlyItsUnsharedIds) {
  int a = 0, b = 0, c = 0;
  const std::uint64_t old_only = counting(a);
  const std::uint64_t shared = counting(b);
  const std::uint64_t click = counting(c);
  status::set_status_item(
      status_item("one", {dock_item("Old", old_only), dock_item("Shared", shared)}));
  status::set_status_item(status_item("two", {}, click));
  // The click action counts among an item's ids even if its menu is empty, so it is subject to the
  // same clean-up.
  EXPECT_EQ(status::action_ids(status::status_items()[1]), std::vector<std::uint64_t>{click});
  status::set_status_item(status_item("one", {dock_item("Shared", shared)}));
  // "one" stays in front: a replacement takes the old place and is not appended.
  EXPECT_THAT(ids_shown(), ElementsAre("one", "two"));
  menu::dispatch_menu_action(old_only);
  menu::dispatch_menu_action(shared);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);

  status::remove_status_item("one");
  status::remove_status_item("missing");
  EXPECT_THAT(ids_shown(), ElementsAre("two"));
  // Four sends: two additions, one replacement and one removal. Removing an unknown id sends
  // nothing.
  EXPECT_EQ(log_of("set_status_items").size(), 4u);
  menu::dispatch_menu_action(shared);
  EXPECT_EQ(b, 1);
}

TEST_F(StatusItems, UpdatesDuringAnOpenMenuWaitAndOnlyTheLastIsApplied) {
  int first_runs = 0, second_runs = 0, base_runs = 0;
  const std::uint64_t base = counting(base_runs);
  status::set_status_item(status_item("tray", {dock_item("Base", base)}));
  // The token names this one opening of the menu and has to be handed back when it closes.
  const std::uint64_t token = status::begin_menu_tracking("tray");
  const std::uint64_t first = counting(first_runs);
  const std::uint64_t second = counting(second_runs);
  // Held back because the menu is open. It is overtaken by the next update, so "First" is never
  // shown.
  status::set_status_item(
      status_item("tray", {dock_item("First", first), dock_item("Base", base)}));
  status::set_status_item(status_item("tray", {dock_item("Second", second)}));
  // The one send is from before the menu opened.
  EXPECT_EQ(log_of("set_status_items").size(), 1u);
  // The first held update's own id is forgotten at once; the shown item's id still works.
  menu::dispatch_menu_action(first);
  // The last held update no longer contains base, but the user still sees the old menu and can
  // click it, so the id has to work until the update is applied.
  menu::dispatch_menu_action(base);
  EXPECT_EQ(first_runs, 0);
  EXPECT_EQ(base_runs, 1);

  // A close of an older opening changes nothing.
  const std::uint64_t reopened = status::begin_menu_tracking("tray");
  // The second opening made this token stale. If it ended tracking, the held update would replace
  // a menu that is open again.
  status::end_menu_tracking("tray", token);
  EXPECT_EQ(log_of("set_status_items").size(), 1u);
  status::end_menu_tracking("tray", reopened);
  // The matching token releases the held state as one send, with "Second" as its content.
  EXPECT_EQ(log_of("set_status_items").size(), 2u);
  EXPECT_EQ(titles(toolkit_->status_items()[0].menu), std::vector<std::string>{"Second"});
  menu::dispatch_menu_action(second);
  // Now that the shown item has been replaced, base is forgotten and its counter stays at 1.
  menu::dispatch_menu_action(base);
  EXPECT_EQ(second_runs, 1);
  EXPECT_EQ(base_runs, 1);
}

// Auto answers true while there are items, Always answers true and Never answers false whatever
// the items are.
TEST_F(StatusItems, TheKeepRunningAnswerFollowsThePolicyAndTheItems) {
  status::boot_sync();
  // With no items the answer under Auto is false, and boot_sync does not send that.
  EXPECT_THAT(log_of("set_keep_running"), IsEmpty());
  status::set_status_item(status_item("a", {}));
  status::set_status_item(status_item("b", {}));
  status::remove_status_item("a");
  status::remove_status_item("b");
  // The answer is sent when it flips: adding "b" and removing "a" leave at least one item and send
  // nothing.
  EXPECT_THAT(log_of("set_keep_running"),
              ElementsAre("set_keep_running true", "set_keep_running false"));

  toolkit_->clear_log();
  status::set_keep_running(status::KeepRunning::Always);
  status::boot_sync();
  // One line from setting the policy and one from boot_sync, which sends a true answer again even
  // though it has not changed.
  EXPECT_THAT(log_of("set_keep_running"),
              ElementsAre("set_keep_running true", "set_keep_running true"));
  EXPECT_TRUE(status::keeps_running());

  toolkit_->clear_log();
  status::set_keep_running(status::KeepRunning::Never);
  status::set_status_item(status_item("a", {}));
  status::boot_sync();
  // The single line comes from the policy change. Neither the new item nor boot_sync adds one
  // while the answer stays false.
  EXPECT_THAT(log_of("set_keep_running"), ElementsAre("set_keep_running false"));
  EXPECT_FALSE(status::keeps_running());

  // A remount forgets the items and the policy.
  tree::prepare_remount();
  EXPECT_EQ(status::keep_running_policy(), status::KeepRunning::Auto);
  EXPECT_THAT(status::status_items(), IsEmpty());
  install(std::make_unique<vesk_testing::RecordingToolkit>());
}

TEST_F(StatusItems, ProgressAndDockVisibilityReachTheBackEnd) {
  status::set_app_progress(0.5);
  status::set_dock_visible(false);
  // 0.5 is exact in binary floating point, so comparing for equality is sound here.
  EXPECT_EQ(toolkit_->app_progress(), 0.5);
  EXPECT_FALSE(toolkit_->dock_visible());
}

}  // namespace
}  // namespace vesk_core::testing
