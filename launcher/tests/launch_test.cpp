// The launch on the recording back end: the default version, the navigation store kept in the
// preferences, the user's languages, the title function, and the lifecycle around the run.
#include <gtest/gtest.h>

#include <vesk_core/lifecycle.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_part_preferences/preferences.hpp>

#include "demo_root.hpp"
#include "vesk/launch.hpp"
#include "vesk_testing/recording_platform.hpp"
#include "vesk_testing/recording_toolkit.hpp"

namespace vesk {
namespace {

using vesk_spec::Lifecycle;

// Shares the platform with the launch, so what it recorded can still be read after the run. The
// toolkit is moved into the launch and is out of the tests' reach.
struct Launched {
  std::shared_ptr<vesk_testing::RecordingPlatform> platform =
      std::make_shared<vesk_testing::RecordingPlatform>();
};

// Runs a whole launch and returns after it ended. The hints are set first because launch_on reads
// them near its start. main_on is noexcept and aborts on an exception, so a launch that throws
// ends the test program instead of failing one test.
Launched run_main(vesk_spec::WindowOptions options, std::vector<std::string> hints = {"en-US"}) {
  Launched launched;
  launched.platform->set_locale_hints(std::move(hints));
  main_on(std::make_unique<vesk_testing::RecordingToolkit>(), launched.platform, std::move(options),
          demo::root());
  return launched;
}

TEST(Launch, WithoutAVersionTheApplicationGetsTheDefaultOne) {
  const Launched launched = run_main({});
  ASSERT_TRUE(launched.platform->launch_options().has_value());
  EXPECT_EQ(launched.platform->launch_options()->version, "1.0.2");
}

TEST(Launch, AGivenVersionStays) {
  vesk_spec::WindowOptions options;
  options.version = "3.1";
  const Launched launched = run_main(options);
  EXPECT_EQ(launched.platform->launch_options()->version, "3.1");
}

TEST(Launch, WillLaunchBeforeTheRunAndDidExitOnceAfterIt) {
  std::vector<std::string> seen;
  // Each delivery adds one name, so the comparison below checks the order and also that no event
  // came twice.
  for (const Lifecycle kind : {Lifecycle::WillLaunch, Lifecycle::DidLaunch, Lifecycle::DidExit}) {
    vesk_core::lifecycle::on_lifecycle(
        kind, [&seen, kind] { seen.emplace_back(vesk_core::lifecycle::name_of(kind)); });
  }
  run_main({});
  EXPECT_EQ(seen, (std::vector<std::string>{"WillLaunch", "DidLaunch", "DidExit"}));
}

TEST(Launch, NavigationValuesAreKeptAsPreferences) {
  run_main({});
  ASSERT_TRUE(vesk_core::nav::has_nav_store());
  vesk_core::nav::nav_store_save("sidebar", "inbox");
  // The store keeps "sidebar" under the preference "vesk.nav.sidebar", while its own load and save
  // take the bare name.
  EXPECT_EQ(vesk_part_preferences::get("vesk.nav.sidebar"), "inbox");
  EXPECT_EQ(vesk_core::nav::nav_store_load("sidebar"), "inbox");
}

TEST(Launch, AnApplicationsOwnNavigationStoreStays) {
  // Answers "own" for every key and drops what is saved, so that value can't come from the
  // preferences store.
  struct Own : vesk_core::nav::NavStore {
    std::optional<std::string> load(std::string_view) override { return "own"; }
    void save(std::string_view, std::string_view) override {}
  };
  // Set before the run: launch_on installs the preferences store only when has_nav_store() is
  // false.
  vesk_core::nav::set_nav_store(std::make_shared<Own>());
  run_main({});
  EXPECT_EQ(vesk_core::nav::nav_store_load("sidebar"), "own");
}

TEST(Launch, TheUsersLanguagesReachLocalisationAndTheTitleFunctionNamesTheWindow) {
  vesk_spec::WindowOptions options;
  // launch_on calls this and puts the result over options.title; the platform then records it as
  // the application's name.
  options.title_fn = [] { return std::string("Planner"); };
  const Launched launched = run_main(options, {"de-AT", "fr"});
  const std::vector<std::string> locales = vesk_localization::launch_locales();
  // Only the first two places are fixed, in the order of the hints; the assertion guards the
  // indexing.
  ASSERT_GE(locales.size(), 2u);
  EXPECT_EQ(locales[0], "de-AT");
  EXPECT_EQ(locales[1], "fr");
  EXPECT_EQ(launched.platform->launch_options()->app_name, "Planner");
}

}  // namespace
}  // namespace vesk
