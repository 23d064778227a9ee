// The window registry over the recording back end: focus, lookups by key, counts, the state
// binding without echoes, titles, the window being built and the reset at tree uninstall.
#include "support/tree_fixture.hpp"

#include <vesk_core/startup.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/chrome_state.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_spec::WindowKind;
using vesk_spec::WindowRequest;
using vesk_spec::WindowState;
using windows::Tier;
using windows::WindowHandle;

class WindowRegistry : public TreeFixture {
 protected:
  void TearDown() override {
    for (const vesk_reactive::Scope& scope : scopes_) scope.dispose();
    TreeFixture::TearDown();
  }
  vesk_reactive::Scope scope() {
    scopes_.push_back(vesk_reactive::Scope::detached());
    return scopes_.back();
  }
  // Opens a native window root and registers it.
  WindowHandle open(std::optional<std::string> key = std::nullopt,
                    WindowKind kind = WindowKind::Primary) {
    const auto reply = tree_->open_window_root(vesk_spec::WindowOptions{}, false);
    const RNode node = std::get<tree::WindowRootReply::Opened>(reply).root;
    const WindowHandle handle(node);
    windows::register_window(handle, std::move(key), kind, scope(), Tier::Native{});
    return handle;
  }
  WindowHandle adopt_first() {
    const WindowHandle handle(root());
    windows::register_window(handle, "main", WindowKind::Primary, scope(), Tier::Native{});
    windows::INITIAL_WINDOW.set(std::optional(root()));
    return handle;
  }
  vesk_testing::RecordedWindow& native_window(WindowHandle handle) {
    return *toolkit_->window_of(*tree_->node_handle_any(handle.node()));
  }
  void set_closing(WindowHandle handle) {
    windows::WINDOWS.with([&](auto& records) {
      for (auto& record : records) {
        if (record.handle == handle) std::get<Tier::Native>(record.tier).closing = true;
      }
    });
  }

  std::vector<vesk_reactive::Scope> scopes_;
};

TEST_F(WindowRegistry, ASecondWindowIsTheOnlyFocusedOneAndFocusLossLeavesNone) {
  const WindowHandle first = adopt_first();
  const std::uint64_t revision = windows::focus_revision().get_untracked();
  const WindowHandle second = open();
  EXPECT_EQ(windows::focused_window(), second);
  EXPECT_EQ(windows::WINDOWS.with_shared([](const auto& records) {
    return std::count_if(records.begin(), records.end(),
                         [](const auto& record) { return record.focused; });
  }),
            1);
  EXPECT_GT(windows::focus_revision().get_untracked(), revision);
  // The element-id lookup follows the focused window.
  EXPECT_EQ(windows::focused_root(), second.node());

  windows::window_focus_changed(second, false);
  EXPECT_EQ(windows::focused_window(), std::nullopt);
  EXPECT_EQ(windows::focused_root(), root());
  EXPECT_EQ(windows::current_window(), first);  // the primary root is registered

  first.focus();
  EXPECT_EQ(windows::focused_window(), first);
  EXPECT_EQ(log_of("focus_window").size(), 1u);
  EXPECT_TRUE(toolkit_->windows().front().focused);
  windows::window_focus_changed(second, true);
  EXPECT_EQ(windows::focused_window(), second);
  // A closing window is neither focused nor focusable.
  set_closing(second);
  EXPECT_EQ(windows::focused_window(), std::nullopt);
  toolkit_->clear_log();
  second.focus();
  EXPECT_THAT(log_of("focus_window"), IsEmpty());
}

TEST_F(WindowRegistry, LookupsByKeySkipClosingWindowsAndFindDismissingCovers) {
  adopt_first();
  const WindowHandle old_settings = open("settings", WindowKind::Preferences);
  EXPECT_EQ(windows::window_by_key("settings"), old_settings);
  set_closing(old_settings);
  EXPECT_EQ(windows::window_by_key("settings"), std::nullopt);
  const WindowHandle new_settings = open("settings", WindowKind::Preferences);
  EXPECT_EQ(windows::window_by_key("settings"), new_settings);
  EXPECT_EQ(windows::window_root_by_key("settings"), new_settings.node());

  const RNode cover_node = native();
  Tier::Cover cover{cover_node};
  *cover.dismissing = true;
  windows::register_window(WindowHandle(cover_node), "sheet", WindowKind::Primary, scope(), cover);
  EXPECT_EQ(windows::window_by_key("sheet"), WindowHandle(cover_node));
  EXPECT_EQ(windows::window_root_by_key("sheet"), root());
  // A dismissing cover is not alive: it is not the focused window.
  EXPECT_EQ(windows::focused_window(), std::nullopt);

  EXPECT_EQ(windows::open_window_count(), 4u);
  EXPECT_EQ(windows::primary_window_count(), 2u);
  EXPECT_EQ(windows::window_kind_of(new_settings), WindowKind::Preferences);
  EXPECT_EQ(windows::window_kind_of(WindowHandle(native())), std::nullopt);
}

TEST_F(WindowRegistry, SetStateSendsOneChangeAndTheReportedEchoSendsNothing) {
  const WindowHandle window = open();
  vesk_reactive::batch([&] { window.set_state(WindowState::Maximized); });
  EXPECT_THAT(native_window(window).requests,
              ElementsAre(WindowRequest{.state = WindowState::Maximized}));
  vesk_reactive::batch([&] { windows::window_state_reported(window, WindowState::Maximized); });
  EXPECT_EQ(native_window(window).requests.size(), 1u);

  // A report the application did not ask for updates the signal and is not sent back.
  vesk_reactive::batch([&] { windows::window_state_reported(window, WindowState::Minimized); });
  EXPECT_EQ(window.state().get_untracked(), WindowState::Minimized);
  EXPECT_EQ(native_window(window).requests.size(), 1u);

  // Without a record nothing is sent anywhere.
  const WindowHandle gone(native());
  toolkit_->clear_log();
  vesk_reactive::batch([&] { gone.set_state(WindowState::Maximized); });
  EXPECT_THAT(log_of("apply_window"), IsEmpty());
}

TEST_F(WindowRegistry, SettersReachOnlyNativeWindows) {
  const WindowHandle window = open();
  window.set_frame(vesk_geometry::Point{10, 20}, vesk_geometry::Size{300, 200});
  window.set_level(vesk_spec::WindowLevel::Floating);
  window.request_attention(true);
  EXPECT_THAT(native_window(window).requests,
              ElementsAre(WindowRequest{.size = vesk_geometry::Size{300, 200},
                                        .position = vesk_geometry::Point{10, 20}},
                          WindowRequest{.level = vesk_spec::WindowLevel::Floating},
                          WindowRequest{.attention = true}));
  EXPECT_EQ(window.frame(), (vesk_geometry::Rect{{10, 20}, {300, 200}}));

  // Pending windows keep a title for later; covers take nothing.
  const RNode pending_node = native();
  const WindowHandle pending(pending_node);
  windows::register_window(pending, std::nullopt, WindowKind::Primary, scope(),
                           Tier::Pending{"Old", nullptr});
  toolkit_->clear_log();
  pending.set_title("New");
  pending.set_visible(false);
  EXPECT_EQ(pending.frame(), std::nullopt);
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_EQ(windows::WINDOWS.with_shared([](const auto& records) {
    return std::get<Tier::Pending>(records.back().tier).title;
  }),
            "New");
  EXPECT_TRUE(pending.is_open());
  EXPECT_FALSE(pending.is_native());
}

TEST_F(WindowRegistry, LimitsReplaceTheEarlierOnesAndNoLimitsClearThem) {
  const WindowHandle window = open();
  const vesk_spec::WindowLimits both{vesk_geometry::Size{300, 200}, vesk_geometry::Size{900, 700}};
  window.set_limits(both.min_size, both.max_size);
  window.set_limits(std::nullopt, vesk_geometry::Size{800, 600});
  EXPECT_EQ(native_window(window).min_size, std::nullopt);
  EXPECT_EQ(native_window(window).max_size, (vesk_geometry::Size{800, 600}));
  // Neither size given still says "limits": the window is free again.
  window.set_limits(std::nullopt, std::nullopt);
  EXPECT_THAT(native_window(window).requests,
              ElementsAre(WindowRequest{.limits = both},
                          WindowRequest{.limits = vesk_spec::WindowLimits{
                                            std::nullopt, vesk_geometry::Size{800, 600}}},
                          WindowRequest{.limits = vesk_spec::WindowLimits{}}));
  EXPECT_EQ(native_window(window).min_size, std::nullopt);
  EXPECT_EQ(native_window(window).max_size, std::nullopt);
}

TEST_F(WindowRegistry, TitlesFollowTheirSignalAndOnlyChangesAreApplied) {
  const WindowHandle window = open();
  vesk_reactive::Signal<std::string> title =
      scope().enter([] { return vesk_reactive::Signal<std::string>(std::string("Inbox")); });
  scopes_.back().enter([&] { windows::window_title(window, [title] { return title.get(); }); });
  EXPECT_EQ(native_window(window).title, "Inbox");
  toolkit_->clear_log();
  vesk_reactive::batch([&] { title.set("Inbox"); });
  EXPECT_THAT(log_of("set_window_title"), IsEmpty());
  vesk_reactive::batch([&] { title.set("Today"); });
  EXPECT_EQ(native_window(window).title, "Today");
}

TEST_F(WindowRegistry, FocusedScopesPreferContentScopesAndFollowCovers) {
  adopt_first();
  const vesk_reactive::Scope first_scope =
      windows::WINDOWS.with_shared([](const auto& records) { return records.front().scope; });
  EXPECT_THAT(windows::focused_scope_chain(), ElementsAre(first_scope));
  const vesk_reactive::Scope content = scope();
  WindowHandle(root()).set_content_scope(content);
  EXPECT_EQ(windows::focused_scope(), content);

  const RNode cover_node = native();
  const vesk_reactive::Scope cover_scope = scope();
  windows::register_window(WindowHandle(cover_node), "sheet", WindowKind::Primary, cover_scope,
                           Tier::Cover{cover_node});
  EXPECT_THAT(windows::focused_scope_chain(), ElementsAre(cover_scope, content));
  // With nothing focused, the initial window answers.
  windows::window_focus_changed(WindowHandle(cover_node), false);
  EXPECT_EQ(windows::focused_scope(), content);
}

TEST_F(WindowRegistry, TheWindowBeingBuiltIsTheCurrentOneAndUninstallingResetsAll) {
  adopt_first();
  const WindowHandle second = open();
  toolbar::with_window(second.node(), [&] { EXPECT_EQ(windows::current_window(), second); });
  EXPECT_EQ(windows::initial_window(), WindowHandle(root()));

  windows::reset_windows();
  EXPECT_EQ(windows::initial_window(), std::nullopt);
  EXPECT_EQ(windows::current_window(), std::nullopt);
  EXPECT_EQ(windows::open_window_count(), 0u);

  open();
  tree::uninstall_tree();
  EXPECT_EQ(windows::open_window_count(), 0u);
  install(std::make_unique<vesk_testing::RecordingToolkit>());
}

TEST_F(WindowRegistry, StartUpStoresTheLaunchOptionsThroughTheRegistry) {
  const auto services = startup::launch_services();
  ASSERT_TRUE(services->set_launch_options);
  ASSERT_TRUE(services->decorate_window_title);
  EXPECT_EQ(services->decorate_window_title("Tarnwick"), "Tarnwick");
  vesk_spec::WindowOptions options;
  options.title = "Tarnwick";
  services->set_launch_options(options);
  ASSERT_TRUE(windows::launch_options().has_value());
  EXPECT_EQ(windows::launch_options()->title, "Tarnwick");
}

}  // namespace
}  // namespace vesk_core::testing
