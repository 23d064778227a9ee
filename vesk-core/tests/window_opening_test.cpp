// Opening, completing, closing, tearing down and quitting windows, and new windows and tabs,
// over the recording back end.
#include "support/window_fixture.hpp"

#include <vesk_core/frames.hpp>
#include <vesk_core/windows/opening.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using vesk_spec::WindowKind;
using vesk_spec::WindowOptions;
using windows::WindowHandle;

class WindowOpening : public WindowFixture {};

TEST_F(WindowOpening, AKeyedWindowOpenedTwiceIsOneWindowAndIsFocusedAgain) {
  int builds = 0;
  const WindowHandle first =
      windows::open_window_with(WindowOptions{}.with_key("k"), counted(builds));
  // The same key leads back to the open window: the handle is equal, the content is not built
  // again, and a focus call takes the place of a second open.
  const WindowHandle again =
      windows::open_window_with(WindowOptions{}.with_key("k"), counted(builds));
  EXPECT_EQ(first, again);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(log_of("open_window").size(), 1u);
  EXPECT_EQ(log_of("focus_window").size(), 1u);
  // The fixture's own root window is the other one counted.
  EXPECT_EQ(windows::open_window_count(), 2u);
  EXPECT_EQ(windows::focused_window(), first);
}

TEST_F(WindowOpening, ShrinkingToTheContentFitsOnlyContentShorterThanTheWindow) {
  struct Case {
    const char* name;
    std::optional<vesk_geometry::Size> content;  // none: no content node
    bool fitted;
  };
  const Case cases[] = {
      {"shorter", vesk_geometry::Size{480, 300}, true},
      {"taller", vesk_geometry::Size{480, 900}, false},
      {"none", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_->clear_log();
    // The block reports this size when it is measured, which sets the content height that the
    // window's 600 is compared with.
    if (c.content) toolkit_->answers().measured["test.block"] = *c.content;
    WindowOptions options;
    options.width = 500;
    options.height = 600;
    options.fit_content = 1;
    auto content =
        c.content ? windows::content_fn([] { return block(); }) : windows::content_fn([] {
          // Returning the parent creates no node, so there is nothing to measure and the window
          // has to keep its size.
          return build::AnyPiece(build::PieceFn{[](build::BuildCx& cx) { return cx.parent; }});
        });
    const WindowHandle handle = windows::open_window_with(options, content);
    if (c.fitted) {
      // Only the height follows the content, 600 to 300. The width stays at 500 although the
      // content is 480 wide.
      EXPECT_THAT(log_of("fit_window"), ElementsAre(EndsWith(" 500 300")));
    } else {
      EXPECT_THAT(log_of("fit_window"), IsEmpty());
    }
    windows::teardown(handle.node());
  }
}

TEST_F(WindowOpening, APendingWindowArrivesWithItsLastTitleAndItsContent) {
  // The back end now answers that the window will come later. Until then the handle is valid, but
  // there is no native window and the content is not built.
  toolkit_->answers().open_window = vesk_spec::OpenedWindow::Kind::Later;
  int builds = 0;
  const WindowHandle pending =
      windows::open_window_with(WindowOptions{}.with_title("A"), counted(builds));
  EXPECT_FALSE(pending.is_native());
  EXPECT_EQ(builds, 0);
  // With nothing native to set it on, the title is only remembered. B replaces A and is sent once
  // the window arrives.
  pending.set_title("B");
  EXPECT_THAT(log_of("set_window_title"), IsEmpty());

  void* native = toolkit_->make_cell("vesk.container");
  // Completion joins the native part to the waiting record, sends the title and builds the
  // content. It answers true just once, as the window is no longer pending afterwards.
  EXPECT_TRUE(windows::finish_window_open(id_of(pending), native, 700, 500));
  EXPECT_THAT(log_of("set_window_title"), ElementsAre(EndsWith(" B")));
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(pending.is_native());
  // Only a pending window is completed.
  EXPECT_FALSE(windows::finish_window_open(id_of(pending), native, 700, 500));
  EXPECT_EQ(builds, 1);
}

// A refused native part tears the window down: the record would otherwise count as an open
// primary window for good and keep the application from quitting after its last window.
TEST_F(WindowOpening, ARefusedPendingWindowIsTornDownAndDoesNotBlockTheQuit) {
  status::set_keep_running(status::KeepRunning::Never);
  toolkit_->answers().open_window = vesk_spec::OpenedWindow::Kind::Later;
  int closed = 0;
  const WindowHandle pending =
      windows::open_window_with(WindowOptions{}, windows::content_fn(block));
  pending.add_on_close([&closed] { ++closed; });
  tree_->remove_subtree(pending.node());  // the tree no longer knows the root
  EXPECT_FALSE(windows::finish_window_open(id_of(pending), toolkit_->make_cell(), 700, 500));
  EXPECT_FALSE(pending.is_open());
  EXPECT_EQ(closed, 1);
  // Only the fixture's root window still counts as primary, so closing it below must be enough to
  // quit.
  EXPECT_EQ(windows::primary_window_count(), 1u);

  // Removes the last primary window, which under Never ends the application. One quit request
  // shows that the refused window did not hold it back.
  windows::teardown(root());
  EXPECT_EQ(terminations_, 1);
  EXPECT_EQ(toolkit_->quit_requests(), 1u);
}

// Closes the only primary window (through the back end's closed event) while a preferences
// window is open, after a secondary window came and went; answers the preferences window.
WindowHandle close_primary_with_preferences_open(WindowFixture& fixture, RNode root,
                                                 vesk_testing::RecordingToolkit& toolkit,
                                                 MainQueue& queue) {
  WindowOptions options;
  options.kind = WindowKind::Preferences;
  const WindowHandle prefs = windows::open_window_with(
      options, windows::content_fn([] {
        // No content is needed here, so the builder just hands its parent back.
        return build::AnyPiece(build::PieceFn{[](build::BuildCx& cx) { return cx.parent; }});
      }));
  WindowOptions about_options;
  about_options.kind = WindowKind::About;
  const WindowHandle about = windows::open_window_with(
      about_options, windows::content_fn([] {
        return build::AnyPiece(build::PieceFn{[](build::BuildCx& cx) { return cx.parent; }});
      }));
  // The window that came and went must leave nothing behind that changes the count of open
  // windows.
  windows::teardown(about.node());
  static_cast<void>(fixture);
  // Closing only asks the back end. The recorder takes the request down and does nothing more, so
  // the closed event has to be sent by hand.
  WindowHandle(root).close();
  EXPECT_EQ(toolkit.log_of("close_window").size(), 1u);
  toolkit.emit(tree::to_node_id(root), vesk_spec::Event::WindowClosing{});
  // The handling of the event goes through the main queue, so the window may be checked as closed
  // only after the queue has run.
  queue.run_until_idle();
  EXPECT_FALSE(WindowHandle(root).is_open());
  return prefs;
}

TEST_F(WindowOpening, ClosingTheLastPrimaryWindowUnderNeverQuitsOnce) {
  status::set_keep_running(status::KeepRunning::Never);
  const WindowHandle prefs = close_primary_with_preferences_open(*this, root(), *toolkit_, queue_);
  // The preferences window is not a primary one: it does not keep the application running, and
  // quitting takes it down too.
  EXPECT_FALSE(prefs.is_open());
  EXPECT_EQ(terminations_, 1);
  EXPECT_EQ(toolkit_->quit_requests(), 1u);
}

TEST_F(WindowOpening, ClosingTheLastPrimaryWindowUnderAutoKeepsTheOthers) {
  // No policy is set in this test, so the one in force by default applies, and the remaining
  // window stays open.
  const WindowHandle prefs = close_primary_with_preferences_open(*this, root(), *toolkit_, queue_);
  EXPECT_TRUE(prefs.is_open());
  EXPECT_EQ(terminations_, 0);
  EXPECT_EQ(toolkit_->quit_requests(), 0u);
}

TEST_F(WindowOpening, QuitTearsEveryWindowDownAndTerminatesOnce) {
  status::set_keep_running(status::KeepRunning::Never);
  int closes = 0;
  const WindowHandle second =
      windows::open_window_with(WindowOptions{}, windows::content_fn(block));
  second.add_on_close([&closes] { ++closes; });
  WindowHandle(root()).add_on_close([&closes] { ++closes; });
  windows::quit();
  // One close callback from each of the two windows. Quitting must also ask for termination once,
  // not once per window torn down.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(windows::open_window_count(), 0u);
  EXPECT_EQ(terminations_, 1);
  EXPECT_EQ(toolkit_->quit_requests(), 1u);
}

TEST_F(WindowOpening, ACloseRequestWithAHandlerWaitsAndRunsItOnce) {
  const WindowHandle window =
      windows::open_window_with(WindowOptions{}, windows::content_fn(block));
  // Without a handler the answer is true and the native window may close right away.
  EXPECT_TRUE(windows::native_close_requested(id_of(window)));
  int asked = 0;
  window.set_close_request([&asked] { ++asked; });
  // With a handler the answer is false, so the window stays until the handler decides. The handler
  // is queued and not run inside this call, which is why the count is still 0.
  EXPECT_FALSE(windows::native_close_requested(id_of(window)));
  EXPECT_EQ(asked, 0);
  queue_.run_until_idle();
  EXPECT_EQ(asked, 1);
  // Closing twice asks the back end once; a pending window is torn down at once.
  window.close();
  window.close();
  EXPECT_EQ(log_of("close_window").size(), 1u);
  toolkit_->answers().open_window = vesk_spec::OpenedWindow::Kind::Later;
  const WindowHandle pending =
      windows::open_window_with(WindowOptions{}, windows::content_fn(block));
  // A pending window has no native part that could report back, so there is no closed event to
  // wait for.
  pending.close();
  EXPECT_FALSE(pending.is_open());
}

TEST_F(WindowOpening, FramesAreSavedAtTerminationAndAtTeardownExceptMinimizedOrFullScreen) {
  WindowOptions options;
  options.frame_name = "main";
  options.width = 640;
  options.height = 400;
  const WindowHandle window = windows::open_window_with(options, windows::content_fn(block));
  // Saves the frame while the window is still open, so a later teardown is not needed for it to be
  // kept.
  lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::WillTerminate);
  ASSERT_TRUE(frames::load("main"));
  EXPECT_EQ(frames::load("main")->rect.size, (vesk_geometry::Size{640, 400}));
  EXPECT_FALSE(frames::load("main")->maximized);

  window.set_frame(vesk_geometry::Point{10, 20}, vesk_geometry::Size{300, 200});
  // The state is reported after the frame was changed to 300 by 200. The teardown must skip
  // saving, so the stored 640 by 400 remains.
  windows::window_state_reported(window, vesk_spec::WindowState::Minimized);
  windows::teardown(window.node());
  EXPECT_EQ(frames::load("main")->rect.size, (vesk_geometry::Size{640, 400}));

  // Opened under the same frame name, so its teardown writes to the same entry, this time with the
  // maximized flag.
  const WindowHandle maximized = windows::open_window_with(options, windows::content_fn(block));
  windows::window_state_reported(maximized, vesk_spec::WindowState::Maximized);
  windows::teardown(maximized.node());
  EXPECT_TRUE(frames::load("main")->maximized);
}

TEST_F(WindowOpening, NewWindowsTakeTheLaunchTitleAndTheRootSizeOrDefaults) {
  // Nothing has been registered to show in a new window yet, so no window is opened.
  EXPECT_EQ(windows::open_new_window(), std::nullopt);
  windows::set_new_window(windows::content_fn(block));
  const std::uint64_t command = windows::new_window_action_id();
  EXPECT_NE(command, 0u);
  windows::set_new_window(windows::content_fn(block));
  // Registering new content keeps the action id, so a menu item that already holds the id goes on
  // working.
  EXPECT_EQ(windows::new_window_action_id(), command);

  // No launch options and a root without a frame.
  ASSERT_FALSE(tree_->node_frame(root()));
  ASSERT_TRUE(windows::open_new_window());
  EXPECT_EQ(toolkit_->windows().back().options.title, "");
  // With no root frame to take the size from, the window falls back to 800 by 600.
  EXPECT_EQ(toolkit_->windows().back().options.width, 800);
  EXPECT_EQ(toolkit_->windows().back().options.height, 600);

  WindowOptions launch;
  launch.title = "Planner";
  launch.frame_name = "main";
  // The key, the frame name and the kind are set to show that they are not passed on. With the key
  // kept, a second new window would only focus the first.
  launch.key = "main";
  launch.kind = WindowKind::Preferences;
  windows::set_launch_options(launch);
  tree_->set_root_size(root(), vesk_geometry::Size{1220, 800});
  tree_->mark_layout_dirty();
  // The layout pass gives the root the frame whose size the new window takes over.
  tree_->layout_if_needed();
  menu::dispatch_menu_action(command);
  const WindowOptions& opened = toolkit_->windows().back().options;
  EXPECT_EQ(opened.title, "Planner");
  EXPECT_EQ(opened.width, 1220);
  EXPECT_EQ(opened.height, 800);
  EXPECT_EQ(opened.kind, WindowKind::Primary);
  EXPECT_EQ(opened.key, std::nullopt);
  EXPECT_EQ(opened.frame_name, std::nullopt);
}

TEST_F(WindowOpening, GroupRequestsPreferTheTabHandlerThenTheBuilderThenANewWindow) {
  int handled = 0;
  int built = 0;
  windows::register_window_group("docs", counted(built));
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  // Registered inside a scope, so the handler lasts only as long as that scope.
  scope.enter([&] { windows::register_tab_new("docs", [&handled] { ++handled; }); });
  // The handler comes first and the builder is left alone. The answer is empty because the handler
  // is queued, and what it opens is not known yet.
  EXPECT_EQ(windows::open_new_window_for_group("docs"), std::nullopt);
  EXPECT_EQ(handled, 0);
  queue_.run_until_idle();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(built, 0);

  // Disposing the scope withdraws the handler, so the next request falls through to the builder.
  scope.dispose();
  const auto grouped = windows::open_new_window_for_group("docs");
  ASSERT_TRUE(grouped);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(toolkit_->windows().back().options.tabbing,
            vesk_spec::WindowTabbing(vesk_spec::WindowTabbing::Group{"docs"}));
  // No handler and no builder, and no new-window content either.
  EXPECT_EQ(windows::open_new_window_for_group("other"), std::nullopt);

  const WindowHandle other = windows::open_window_with(WindowOptions{}, windows::content_fn(block));
  windows::group_windows(std::vector{other, *grouped});
  // The order is the one passed in and not the order of opening: the grouped window was opened
  // first but comes second.
  EXPECT_THAT(other.tab_order(), ElementsAre(id_of(other), id_of(*grouped)));
  EXPECT_TRUE(windows::native_window_tabs());
}

}  // namespace
}  // namespace vesk_core::testing
