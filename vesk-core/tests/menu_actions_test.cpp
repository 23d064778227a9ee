// Menu actions: the id sequence, scoped ids, moving a callback between ids and dispatch.
#include <vesk_core/menu.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace vesk_core::testing {
namespace {

// Registered callbacks capture locals of the test by reference, so TearDown resets the menu state
// before the next test can dispatch to one of them.
class MenuActions : public ::testing::Test {
 protected:
  void TearDown() override {
    menu::reset_menus();
    vesk_reactive::recover_from_panic();
  }
  // Whether the id runs a callback (a missing one only logs).
  static bool runs(std::uint64_t id) {
    // The capture has to be open before the dispatch, since a logged record is the only sign of a
    // missing callback. A present callback really runs here, so its counters go up too, and one
    // that logs would look missing.
    vesk_log::Capture capture;
    menu::dispatch_menu_action(id);
    return capture.records().empty();
  }
};

TEST_F(MenuActions, IdsStartAtOneNeverAreZeroAndWrapToOne) {
  std::uint64_t first = 0;
  // A new thread sees the counter at its starting value, whatever ids other tests have drawn on
  // this one.
  std::thread([&] { first = menu::next_action_id(); }).join();
  EXPECT_EQ(first, 1u);

  // The largest id is still handed out; the one after it is 1, not 0, because 0 is kept out of the
  // sequence.
  menu::NEXT_ID.set(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(menu::next_action_id(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(menu::next_action_id(), 1u);
  EXPECT_EQ(menu::next_action_id(), 2u);
  menu::NEXT_ID.set(0);
  EXPECT_EQ(menu::next_action_id(), 1u);
}

TEST_F(MenuActions, RebindMovesTheCallbackAndIgnoresZeroSameAndEmptySources) {
  int five = 0;
  int nine = 0;
  // Setting the counter first fixes the ids the test works with, here 5 and then 9.
  menu::NEXT_ID.set(5);
  ASSERT_EQ(menu::register_menu_action([&] { ++five; }), 5u);
  menu::NEXT_ID.set(9);
  ASSERT_EQ(menu::register_menu_action([&] { ++nine; }), 9u);

  // None of these three calls may move or drop a callback, so one dispatch of each id afterwards
  // must still reach its own counter.
  menu::rebind_action(5, 5);
  menu::rebind_action(0, 5);
  menu::rebind_action(5, 0);
  menu::dispatch_menu_action(5);
  menu::dispatch_menu_action(9);
  EXPECT_EQ(five, 1);
  EXPECT_EQ(nine, 1);

  // 5 moves onto 9, replacing 9's callback.
  menu::rebind_action(5, 9);
  EXPECT_FALSE(runs(5));
  menu::dispatch_menu_action(9);
  EXPECT_EQ(five, 2);
  EXPECT_EQ(nine, 1);

  // Nothing under 5 now: 9 keeps what it holds.
  menu::rebind_action(5, 9);
  menu::dispatch_menu_action(9);
  EXPECT_EQ(five, 3);
}

TEST_F(MenuActions, AScopedIdIsForgottenWithItsScope) {
  int fired = 0;
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  const std::uint64_t id =
      scope.enter([&] { return menu::register_scoped_menu_action([&] { ++fired; }); });
  menu::dispatch_menu_action(id);
  EXPECT_EQ(fired, 1);
  scope.dispose();
  EXPECT_FALSE(runs(id));

  // Under a scope that is already gone the id stays until forgotten.
  const std::uint64_t kept =
      scope.enter([&] { return menu::register_scoped_menu_action([&] { ++fired; }); });
  EXPECT_TRUE(runs(kept));
  menu::forget_actions(std::vector<std::uint64_t>{kept});
  EXPECT_FALSE(runs(kept));
}

TEST_F(MenuActions, AnActionMayChangeTheRegistryAndAMissingOneWarns) {
  std::uint64_t registered = 0;
  // The callback adds and removes entries while dispatch is still running it, so dispatch must
  // allow changes to the registry from inside a call.
  const std::uint64_t id = menu::register_menu_action([&] {
    registered = menu::register_menu_action([] {});
    menu::forget_action(registered);
  });
  menu::dispatch_menu_action(id);
  EXPECT_NE(registered, 0u);

  // Opened after the first dispatch, so the single record expected below belongs to the missing
  // id.
  vesk_log::Capture capture;
  menu::dispatch_menu_action(987654321);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].level, vesk_log::Level::Warn);
  EXPECT_EQ(capture.records()[0].target, "vesk_core::menu");
  EXPECT_EQ(capture.records()[0].message,
            "menu action 987654321 has no handler — the build that registered it was disposed "
            "and whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
            "was not updated. The native side needs the NEW id.");
}

}  // namespace
}  // namespace vesk_core::testing
