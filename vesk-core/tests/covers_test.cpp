// Covers on a back end without further windows, and the preferences and about windows with
// their commands.
#include "support/window_fixture.hpp"

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>

namespace vesk_core::testing {
namespace {

using vesk_spec::WindowKind;
using vesk_spec::WindowOptions;
using vesk_spec::props::CoverPatch;
using vesk_spec::props::CoverProps;
using windows::WindowHandle;

// Every test here runs against a toolkit that answers a window request with NoWindows, so an
// opened window becomes a cover, a node in the existing tree that is driven by patches and events.
class Covers : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Set after the base set-up, since toolkit_ has to exist before its answers can be changed.
    toolkit_->answers().open_window = vesk_spec::OpenedWindow::Kind::NoWindows;
  }
  // The height class stays at Medium, so that width is the one dimension a test varies.
  void set_width_class(vesk_spec::WidthClass width) {
    ambient::set_window_size_class(root(),
                                   vesk_spec::SizeClass{width, vesk_spec::HeightClass::Medium});
  }
  // Opens a window of a kind that may become a sheet. The key matters: opening again with the key
  // of a live cover hands back that cover instead of a new one.
  WindowHandle open_secondary(std::string key = "sheet") {
    WindowOptions options;
    options.key = std::move(key);
    options.kind = WindowKind::Preferences;
    return windows::open_window_with(options, windows::content_fn(block));
  }
  const CoverProps& props_of(WindowHandle cover) {
    // The reference form of any_cast throws on a type mismatch, so props of another kind fail the
    // test instead of being misread. The result refers into the view's own props and must not
    // outlive them.
    return std::any_cast<const CoverProps&>(view_of(cover.node()).props());
  }
  // Returns copies in the order they were applied, which lets tests index them as a history of the
  // cover.
  std::vector<CoverPatch> patches_of(WindowHandle cover) {
    std::vector<CoverPatch> patches;
    for (const auto& patch : view_of(cover.node()).patches()) {
      // The pointer form of any_cast gives null for a patch of another type, so such patches are
      // skipped.
      if (const auto* cover_patch = std::any_cast<CoverPatch>(&patch))
        patches.push_back(*cover_patch);
    }
    return patches;
  }
};

TEST_F(Covers, ASecondaryCoverIsASheetOnlyOverAWiderWindowWithTheFallbackFillWhereUnsupported) {
  struct Case {
    const char* name;
    vesk_spec::WidthClass width;
    vesk_process::Support support;
    bool sheet;
    bool fill;
  };
  // The sheet follows from the width and the fill from the missing capability, but a fill needs a
  // sheet first: Compact with Unsupported gives neither, Medium with Native gives a sheet alone,
  // Expanded with Unsupported gives both.
  const Case cases[] = {
      {"compact", vesk_spec::WidthClass::Compact, vesk_process::Support::Unsupported, false, false},
      {"medium", vesk_spec::WidthClass::Medium, vesk_process::Support::Native, true, false},
      {"no sheets", vesk_spec::WidthClass::Expanded, vesk_process::Support::Unsupported, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_width_class(c.width);
    toolkit_->set_capability(vesk_spec::Cap::CoverSheet, c.support);
    // The case name doubles as the key, so each round opens a new cover while those of earlier
    // rounds stay open.
    const WindowHandle cover = open_secondary(c.name);
    EXPECT_EQ(view_of(cover.node()).kind, "vesk.cover");
    EXPECT_EQ(props_of(cover).sheet, c.sheet);
    const std::vector<CoverPatch> patches = patches_of(cover);
    // Opening sends a single patch. The assertion also guards front(), which is undefined on an
    // empty vector.
    ASSERT_EQ(patches.size(), 1u);
    const auto& present = std::get<CoverPatch::Present>(patches.front());
    EXPECT_EQ(present.fill.has_value(), c.fill);
    // A cover has no root of its own; its key leads to the root it was opened over.
    EXPECT_EQ(windows::window_root_by_key(c.name), root());
  }
  // A primary window shown as a cover is never a sheet.
  const WindowHandle primary =
      windows::open_window_with(WindowOptions{}, windows::content_fn(block));
  // The width is still Expanded from the last case, where a Preferences window became a sheet, so
  // the kind alone makes the difference here.
  EXPECT_FALSE(props_of(primary).sheet);
}

// Walks one cover through open, dismissing, revived, dismissing again and torn down. The patch
// history grows along with it: Present, Dismiss, Present.
TEST_F(Covers, ACoverReopenedWhileDismissingIsRevivedAndItsDismissedEventIgnored) {
  set_width_class(vesk_spec::WidthClass::Medium);
  int builds = 0;
  WindowOptions options;
  options.key = "sheet";
  options.kind = WindowKind::Preferences;
  const WindowHandle cover = windows::open_window_with(options, counted(builds));
  cover.close();
  cover.close();  // already dismissing
  // One Present from opening and one Dismiss. The second close adds nothing, otherwise there would
  // be three.
  ASSERT_EQ(patches_of(cover).size(), 2u);
  EXPECT_TRUE(std::holds_alternative<CoverPatch::Dismiss>(patches_of(cover)[1]));

  // The same handle comes back and the builder is not run again, so the content keeps its state
  // across the revival.
  EXPECT_EQ(windows::open_window_with(options, counted(builds)), cover);
  EXPECT_EQ(builds, 1);
  ASSERT_EQ(patches_of(cover).size(), 3u);
  EXPECT_TRUE(std::holds_alternative<CoverPatch::Present>(patches_of(cover)[2]));
  // This event answers the earlier Dismiss but arrives after the revival. Acting on it would tear
  // down a cover that is showing again.
  toolkit_->emit(tree::to_node_id(cover.node()), vesk_spec::Event::CoverDismissed{});
  // Runs queued work first, so that a deferred teardown would have shown itself by the check
  // below.
  queue_.run_until_idle();
  EXPECT_TRUE(cover.is_open());

  // A back request dismisses it; the dismissed event then tears it down.
  toolkit_->emit(tree::to_node_id(cover.node()), vesk_spec::Event::BackRequested{});
  // The very event that was ignored above now closes the cover, because the back request has put
  // it into the dismissing state.
  toolkit_->emit(tree::to_node_id(cover.node()), vesk_spec::Event::CoverDismissed{});
  queue_.run_until_idle();
  EXPECT_FALSE(cover.is_open());
  // Teardown has to reach the back end as well: the cover's node is released there.
  EXPECT_THAT(log_of("release"), ::testing::Contains("release " + name(cover.node())));
}

TEST_F(Covers, ACoverFollowsItsReportedSize) {
  const WindowHandle cover = open_secondary();
  // The size is reported on the cover's node, and the layout of its first child must take it over
  // in full.
  toolkit_->emit(tree::to_node_id(cover.node()),
                 vesk_spec::Event::Resized{vesk_geometry::Size{320, 240}});
  const RNode content = *tree_->first_child(cover.node());
  EXPECT_EQ(tree_->node_frame(content)->size, (vesk_geometry::Size{320, 240}));
}

// Leaves the toolkit's answer to window requests unchanged, so these tests see real open_window
// calls and entries in its window list.
class StandardWindows : public WindowFixture {};

TEST_F(StandardWindows, PreferencesOpenOnceAndTheCommandSurvivesAReRegistration) {
  vesk_log::Capture logs;
  // Without a registration all three calls answer false, but the exact match below shows that
  // check_for_updates does so without a warning.
  EXPECT_FALSE(windows::open_preferences());
  EXPECT_FALSE(windows::open_about());
  EXPECT_FALSE(windows::check_for_updates());
  EXPECT_THAT(logs.messages(vesk_log::Level::Warn),
              ::testing::ElementsAre("open_preferences without register_preferences — ignored",
                                     "open_about without register_about — ignored"));

  int first = 0;
  int second = 0;
  windows::register_preferences_with(WindowOptions{}.with_title("Settings"), counted(first));
  const std::uint64_t command = windows::preferences_action_id();
  ASSERT_NE(command, 0u);
  windows::register_preferences_with(WindowOptions{}.with_title("Settings 2"), counted(second));
  // A second registration replaces the options and the builder under the same id, so a menu item
  // made with the first id keeps working.
  EXPECT_EQ(windows::preferences_action_id(), command);

  // The command opens the window and the direct call then finds it open and still answers true,
  // hence one build and one open_window in the log.
  menu::dispatch_menu_action(command);
  EXPECT_TRUE(windows::open_preferences());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(log_of("open_window").size(), 1u);
  const auto prefs = windows::window_by_key("vesk.preferences");
  ASSERT_TRUE(prefs);
  EXPECT_EQ(windows::window_kind_of(*prefs), WindowKind::Preferences);
  EXPECT_EQ(toolkit_->windows().back().title, "Settings 2");

  // After a reset the command stays registered and only warns.
  windows::reset_windows();
  // Drops the two warnings from the start of the test, since ElementsAre compares the whole list.
  logs.clear();
  menu::dispatch_menu_action(command);
  EXPECT_THAT(logs.messages(vesk_log::Level::Warn),
              ::testing::ElementsAre("open_preferences without register_preferences — ignored"));
}

TEST_F(StandardWindows, AboutWindowsAndUpdateChecksRunTheirHandlers) {
  int about_builds = 0;
  windows::register_about_window_with(WindowOptions{}, counted(about_builds));
  const std::uint64_t about = windows::about_action_id();
  // As with preferences, the command and the direct call share one window, so the builder runs
  // once.
  menu::dispatch_menu_action(about);
  EXPECT_TRUE(windows::open_about());
  EXPECT_EQ(about_builds, 1);
  EXPECT_EQ(windows::window_kind_of(*windows::window_by_key("vesk.about")), WindowKind::About);

  int checks = 0;
  windows::register_check_for_updates([&checks] { ++checks; });
  EXPECT_NE(windows::check_for_updates_action_id(), 0u);
  menu::dispatch_menu_action(windows::check_for_updates_action_id());
  EXPECT_TRUE(windows::check_for_updates());
  // A check has no open window to fall back on, so the handler runs per request: once through the
  // menu and once directly.
  EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace vesk_core::testing
