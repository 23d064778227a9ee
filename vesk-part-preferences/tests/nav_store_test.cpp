// The navigation store over the preferences, through the navigation module.
#include <vesk_part_preferences/nav_store.hpp>
#include <vesk_part_preferences/preferences.hpp>

#include <vesk_core/nav/nav.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include "env_fixture.hpp"

#include <gtest/gtest.h>

namespace {

namespace nav = vesk_core::nav;
using NavStorePreferences = vesk_part_preferences::testing::PrivateConfig;
using vesk_reactive::testing::on_fresh_thread;

// Answers "kept" for every key, a text the preferences do not hold, so a test can tell which store
// was asked.
class Remembering final : public nav::NavStore {
 public:
  std::optional<std::string> load(std::string_view) override { return "kept"; }
  void save(std::string_view, std::string_view) override {}
};

TEST_F(NavStorePreferences, KeepsEachKeyAsAPreferenceOfTheNavigationPrefix) {
  // Runs on a new thread so that no navigation store is installed at the start.
  on_fresh_thread([] {
    EXPECT_EQ(nav::nav_store_load("sidebar"), std::nullopt);  // no store yet
    nav::nav_store_save("sidebar", "lost");
    vesk::prefs::install_nav_store();
    ASSERT_TRUE(nav::has_nav_store());
    // The value saved before the installation went nowhere; it is not handed on to the new store.
    EXPECT_EQ(nav::nav_store_load("sidebar"), std::nullopt);

    nav::nav_store_save("sidebar", "today");
    // A key with a dot and a value with a slash, a question mark and a space must come back
    // unchanged.
    nav::nav_store_save("stack.main", "task/7?x=a b");
    EXPECT_EQ(vesk_part_preferences::get("vesk.nav.sidebar"), "today");
    EXPECT_EQ(vesk_part_preferences::get("vesk.nav.stack.main"), "task/7?x=a b");
    EXPECT_EQ(nav::nav_store_load("sidebar"), "today");
    // The bare key must not exist: only the prefixed name is written.
    EXPECT_FALSE(vesk_part_preferences::contains("sidebar"));
  });
}

TEST_F(NavStorePreferences, LeavesAStoreInstalledBeforeInPlace) {
  on_fresh_thread([] {
    nav::set_nav_store(std::make_shared<Remembering>());
    // Must do nothing here. Had it replaced the store, the load below would find no value in the
    // empty folder.
    vesk::prefs::install_nav_store();
    EXPECT_EQ(nav::nav_store_load("anything"), "kept");
  });
}

}  // namespace
