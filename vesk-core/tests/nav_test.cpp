// Navigation controllers, back handling, the store, deep links, route requests and route-change
// reports, over an element tree on the recording back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/nav/nav.hpp>
#include <vesk_core/startup.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_process/routes.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace nav = vesk_core::nav;

// A controller over plain state: `shown` is what it shows at its own level (a sidebar's
// selection), `pages` what was pushed below it (a stack's pages). Every call is journalled.
struct Fake {
  std::string name;
  std::vector<std::string>* journal = nullptr;
  std::string shown;
  std::vector<std::string> pages;
  std::vector<std::string> accepts;  // segments `navigate_to` takes
  std::size_t push_limit = 100;      // pushes beyond this many pages are refused
  bool active = true;
  // Compared before `order` when controllers are ranked; the higher layer is asked first.
  std::uint64_t layer = 0;
  std::size_t order = 0;

  // Needs `journal` to be set, which the fixture's `fake` does. All fakes of a test write to one
  // list, so it shows the order of calls across controllers.
  void note(std::string line) const { journal->push_back(name + " " + line); }
};

// The callbacks share ownership of the fake and read it at each call, so a test can change its
// state after registration. `order` is the exception, as it is copied below.
nav::NavController controller_of(const std::shared_ptr<Fake>& fake) {
  nav::NavController c;
  c.navigate_to = [fake](std::string_view segment) {
    fake->note(fmt::format("navigate_to '{}'", segment));
    // An empty segment asks for the root of this level. The answer is true when there were pages
    // to drop, so a stack already at its root reports that nothing happened.
    if (segment.empty()) {
      const bool changed = !fake->pages.empty();
      fake->pages.clear();
      return changed;
    }
    for (const std::string& accepted : fake->accepts) {
      if (accepted == segment) {
        fake->shown = accepted;
        // Choosing another entry also throws away what was pushed under the old one.
        fake->pages.clear();
        return true;
      }
    }
    return false;
  };
  c.back = [fake] {
    fake->note("back");
    if (fake->pages.empty()) return false;
    fake->pages.pop_back();
    return true;
  };
  // The innermost thing on show: the top page, or the selection when nothing is pushed.
  c.key = [fake] { return fake->pages.empty() ? fake->shown : fake->pages.back(); };
  c.push = [fake](std::string_view segment) {
    // Noted before the limit is checked, so the journal also holds offers that were refused.
    fake->note(fmt::format("push '{}'", segment));
    if (fake->pages.size() >= fake->push_limit) return false;
    fake->pages.emplace_back(segment);
    return true;
  };
  // What this level adds to the current route: the selection first, then the pages from bottom to
  // top.
  c.segments = [fake] {
    std::vector<std::string> out;
    if (!fake->shown.empty()) out.push_back(fake->shown);
    for (const std::string& page : fake->pages) out.push_back(page);
    return out;
  };
  c.layer = [fake] { return fake->layer; };
  c.is_active = [fake] { return fake->active; };
  c.order = fake->order;
  return c;
}

class Navigation : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree::EventRoutes routes;
    // Without these routes the tree's events would not reach the navigation code, and the tests
    // that emit back requests or rely on a pump pass depend on them.
    nav::plug_into(routes);
    tree::set_event_routes(std::move(routes));
    ::unsetenv("VESK_DEEPLINK");
  }
  void TearDown() override {
    nav::set_nav_observer(nullptr);
    nav::set_nav_store(nullptr);
    nav::LAUNCH_DEEPLINK.set(std::nullopt);
    nav::LAST_ROUTE.set(std::string());
    // A requested route stays until it is taken, so it is taken and dropped here to keep it out of
    // the next test.
    static_cast<void>(vesk_process::routes::take());
    ::unsetenv("VESK_DEEPLINK");
    TreeFixture::TearDown();
  }

  std::shared_ptr<Fake> fake(std::string name, std::size_t order,
                             std::vector<std::string> accepts = {}) {
    auto made = std::make_shared<Fake>();
    made->name = std::move(name);
    made->journal = &journal_;
    made->order = order;
    made->accepts = std::move(accepts);
    return made;
  }
  nav::NavToken add(const std::shared_ptr<Fake>& made) {
    return nav::register_nav(controller_of(made));
  }
  std::vector<std::string> pending() const {
    // Copies the list out, so the checks do not hold on to the shared state.
    return nav::PENDING.with_shared([](const auto& segments) { return segments; });
  }

  std::vector<std::string> journal_;
};

// ---- navigate ----

TEST_F(Navigation, ARouteThroughAShownKeyResetsTheNestedStackAndPushesTheRest) {
  const auto sidebar = fake("sidebar", 0, {"inbox", "today"});
  sidebar->shown = "inbox";
  const auto stack = fake("stack", 1);
  stack->pages = {"old"};
  add(sidebar);
  add(stack);

  // The sidebar's key is already 'inbox', so it is not asked at all. The empty segment then clears
  // 'old' from the stack before the remaining segments are pushed one at a time.
  EXPECT_TRUE(nav::navigate("inbox/task/7"));
  EXPECT_THAT(journal_, ElementsAre("stack navigate_to ''", "stack push 'task'", "stack push '7'"));
  EXPECT_THAT(pending(), IsEmpty());
  EXPECT_EQ(nav::current_route(), "inbox/task/7");
}

TEST_F(Navigation, SegmentsNobodyTakesYetWaitForControllersThatRegisterLater) {
  const auto sidebar = fake("sidebar", 0, {"inbox", "today"});
  sidebar->shown = "inbox";
  add(sidebar);

  // True although two segments are still waiting: it is enough that the first one was taken.
  EXPECT_TRUE(nav::navigate("today/task/7"));
  EXPECT_THAT(journal_, ElementsAre("sidebar navigate_to 'today'"));
  EXPECT_THAT(pending(), ElementsAre("task", "7"));

  journal_.clear();
  const auto stack = fake("stack", 1);
  stack->push_limit = 1;  // takes 'task', refuses '7'
  // Registering is what delivers the waiting segments. The new controller is first sent to its
  // root and then offered them in order, and what it refuses stays pending.
  add(stack);
  EXPECT_THAT(journal_, ElementsAre("stack navigate_to ''", "stack push 'task'", "stack push '7'"));
  EXPECT_THAT(pending(), ElementsAre("7"));

  // The next nested controller is offered the refused segment.
  journal_.clear();
  add(fake("detail", 2));
  EXPECT_THAT(journal_, ElementsAre("detail navigate_to ''", "detail push '7'"));
  EXPECT_THAT(pending(), IsEmpty());
  // The route is put together from three controllers: 'today' from the sidebar, 'task' from the
  // stack and '7' from the detail.
  EXPECT_EQ(nav::current_route(), "today/task/7");

  // The next navigation discards what was pending.
  add(fake("idle", 0));
  nav::navigate("nowhere/x");
  EXPECT_THAT(pending(), IsEmpty());
}

TEST_F(Navigation, ARouteNobodyTakesIsFalseWithNothingPendingButItsParameters) {
  add(fake("sidebar", 0, {"inbox"}));
  // A first segment that nobody takes ends the attempt, so 'general' must not be left waiting for
  // some later controller.
  EXPECT_FALSE(nav::navigate("settings/general?tab=2"));
  EXPECT_THAT(pending(), IsEmpty());
  EXPECT_EQ(nav::route_param("tab"), "2");
}

TEST_F(Navigation, OneSegmentGoesToActiveControllersByLayerAndOrderNewestFirst) {
  const auto low = fake("low", 5, {"x"});
  const auto older = fake("older", 1, {"x"});
  const auto newer = fake("newer", 1, {"x"});
  const auto inactive = fake("inactive", 9, {"x"});
  const auto cover = fake("cover", 0);
  // With nothing accepted, each call falls through to the next controller and the journal shows
  // the full ranking.
  low->accepts.clear();
  older->accepts.clear();
  newer->accepts.clear();
  inactive->accepts.clear();
  inactive->active = false;
  cover->layer = 1;
  add(older);
  add(low);
  add(inactive);
  add(newer);
  add(cover);
  // 'cover' leads by its layer although its order is 0, then 'low' with order 5. 'newer' and
  // 'older' tie at 1, so the later registration goes first. 'inactive' is left out despite the
  // highest order.
  EXPECT_FALSE(nav::navigate("x"));
  EXPECT_THAT(journal_, ElementsAre("cover navigate_to 'x'", "low navigate_to 'x'",
                                    "newer navigate_to 'x'", "older navigate_to 'x'"));

  // Two segments go to every controller in registration order, active or not.
  journal_.clear();
  EXPECT_FALSE(nav::navigate("x/y"));
  EXPECT_THAT(journal_, ElementsAre("older navigate_to 'x'", "low navigate_to 'x'",
                                    "inactive navigate_to 'x'", "newer navigate_to 'x'",
                                    "cover navigate_to 'x'"));
}

TEST_F(Navigation, TheEmptyRouteAsksControllersToReturnToTheirRoot) {
  const auto stack = fake("stack", 1);
  add(stack);
  // The stack has no pages, so returning to the root changes nothing and the answer is false. "/"
  // below reads as the same empty route.
  EXPECT_FALSE(nav::navigate(""));  // already at its root
  stack->pages = {"a"};
  EXPECT_TRUE(nav::navigate("/"));
  EXPECT_THAT(stack->pages, IsEmpty());
}

TEST_F(Navigation, FallbacksAreAskedLastAndContributeNoRoute) {
  const auto settings = fake("settings", 0, {"settings"});
  // Registered before the sidebar and still asked after it: a fallback's place does not depend on
  // when it was added. Once it has taken the first segment, it receives the rest as pushes.
  nav::register_nav_fallback(controller_of(settings));
  const auto sidebar = fake("sidebar", 0, {"inbox"});
  add(sidebar);
  EXPECT_TRUE(nav::navigate("settings/general"));
  EXPECT_THAT(journal_, ElementsAre("sidebar navigate_to 'settings'",
                                    "settings navigate_to 'settings'", "settings push 'general'"));
  // Empty rather than missing, because the sidebar is registered but shows nothing, and the
  // fallback's 'settings' and 'general' are not counted.
  EXPECT_EQ(nav::current_route(), "");

  // Pending segments are not handed to a fallback at its registration.
  journal_.clear();
  // Leaves 'a' pending, which a normal controller would be offered on registering; the late
  // fallback must not appear in the journal.
  nav::navigate("inbox/a");
  nav::register_nav_fallback(controller_of(fake("late", 0)));
  EXPECT_THAT(journal_, ElementsAre("sidebar navigate_to 'inbox'"));
}

TEST_F(Navigation, CurrentRouteAndTokensAfterClearingControllers) {
  EXPECT_EQ(nav::current_route(), std::nullopt);
  const auto sidebar = fake("sidebar", 0);
  sidebar->active = false;
  sidebar->shown = "inbox";
  const nav::NavToken first = add(sidebar);
  // An empty route means there is a controller but none that contributes, here because it is
  // inactive. No value at all means that none is registered.
  EXPECT_EQ(nav::current_route(), "");
  // Fallbacks draw their tokens from the same sequence as controllers, so one unregister call can
  // serve both.
  EXPECT_EQ(nav::register_nav_fallback(controller_of(fake("f", 0))), first + 1);

  nav::clear_controllers();
  EXPECT_EQ(nav::current_route(), std::nullopt);
  // Tokens are never given twice, also across a clearing.
  const nav::NavToken again = add(fake("again", 0));
  EXPECT_EQ(again, first + 2);
  // Because tokens are not reused, a late unregister finds nothing and cannot remove the newer
  // controller by mistake.
  nav::unregister_nav(first);  // the cleared registration's token: nothing
  EXPECT_EQ(nav::current_route(), "");
  nav::unregister_nav(again);
  EXPECT_EQ(nav::current_route(), std::nullopt);
  nav::unregister_nav(again);  // already gone: nothing
}

TEST_F(Navigation, InstallingATreeClearsTheRegistrations) {
  const nav::NavToken old_token = add(fake("sidebar", 0));
  install(std::make_unique<vesk_testing::RecordingToolkit>());
  EXPECT_EQ(nav::current_route(), std::nullopt);
  // The token sequence goes on across the change of tree. Starting it over would give this
  // registration the old token, and the late unregister below would remove it.
  const nav::NavToken fresh = add(fake("sidebar", 0));
  EXPECT_NE(fresh, old_token);
  // A piece of the replaced tree that unregisters late leaves the new tree's registration alone.
  nav::unregister_nav(old_token);
  EXPECT_EQ(nav::current_route(), "");
}

TEST_F(Navigation, ControllersMayRegisterAndUnregisterFromTheirCallbacks) {
  const auto sidebar = fake("sidebar", 0, {"today"});
  nav::NavController c = controller_of(sidebar);
  nav::NavToken stack_token = 0;
  // Keeps the plain callback under its own name: `c.navigate_to` is about to become the wrapper,
  // and `c` is moved from when it is registered.
  auto inner = c.navigate_to;
  c.navigate_to = [&, inner](std::string_view segment) {
    const bool taken = inner(segment);
    // Showing 'today' builds the stack at once.
    if (taken && stack_token == 0) stack_token = add(fake("stack", 1));
    return taken;
  };
  nav::register_nav(std::move(c));
  // The stack registers itself while 'today' is still being handled, so the list of controllers
  // grows in the middle of the navigation, and 'task' must still reach it.
  EXPECT_TRUE(nav::navigate("today/task"));
  EXPECT_EQ(nav::current_route(), "today/task");
  nav::unregister_nav(stack_token);
  EXPECT_EQ(nav::current_route(), "today");
}

// ---- back ----

class BackHandling : public Navigation {
 protected:
  // A chain of `depth` nodes under the root; answers the deepest.
  RNode node_at_depth(std::size_t depth) {
    // Each call attaches a new chain, so two nodes of equal depth are still different nodes. A
    // depth of 0 gives the root itself.
    RNode parent = root();
    for (std::size_t i = 0; i < depth; ++i) {
      const RNode child = native();
      tree_->attach(parent, child);
      parent = child;
    }
    return parent;
  }
  nav::NavToken handler(std::string name, RNode node, std::uint64_t layer = 0,
                        std::shared_ptr<bool> active = std::make_shared<bool>(true),
                        std::shared_ptr<bool> enabled = std::make_shared<bool>(true)) {
    // Layer, activity and enabled state are passed as functions and asked for when needed, so a
    // test can flip the shared flags after registering.
    return nav::register_back_handler(nav::BackHandler{
        node, [layer] { return layer; }, [active] { return *active; },
        [enabled] { return *enabled; }, [this, name] { journal_.push_back(name + " back"); }});
  }
};

TEST_F(BackHandling, DeeperWinsThenTheLaterThenAHigherLayerOverAnyDepth) {
  const RNode shallow = node_at_depth(1);
  const RNode deep = node_at_depth(3);
  const nav::NavToken first = handler("shallow", shallow);
  const nav::NavToken deep_token = handler("deep", deep);
  handler("shallow later", node_at_depth(1));
  // 'deep' sits at depth 3 and beats both handlers at depth 1. Once it is gone those two tie, and
  // the one registered later wins.
  EXPECT_TRUE(nav::run_back_handler());
  nav::unregister_nav(deep_token);
  EXPECT_TRUE(nav::run_back_handler());
  // On the root, at depth 0, this is the shallowest of all, but layer 1 is compared before depth.
  handler("cover", root(), 1);
  EXPECT_TRUE(nav::run_back_handler());
  EXPECT_THAT(journal_, ElementsAre("deep back", "shallow later back", "cover back"));
  static_cast<void>(first);
}

TEST_F(BackHandling, AnInactiveHandlerNeitherWinsNorCapturesBack) {
  auto inactive = std::make_shared<bool>(false);
  handler("hidden", node_at_depth(2), 5, inactive);
  // The high layer does not help: an inactive handler does not ask for the system's back action,
  // so the tree is told nothing.
  EXPECT_THAT(log_of("set_system_back"), IsEmpty());
  EXPECT_FALSE(nav::run_back_handler());
  EXPECT_THAT(journal_, IsEmpty());
}

TEST_F(BackHandling, UnhandledSystemBackIsLoggedAndReleasedEveryTime) {
  vesk_log::Capture capture;
  // Sends the request the way the back end does, while the next line calls the handling directly;
  // both must behave alike.
  toolkit_->emit(vesk_spec::NodeId::invalid(), vesk_spec::Event{vesk_spec::Event::BackRequested{}});
  nav::system_back();
  // The release is sent both times even though the wanted state never changed. Here it answers a
  // back action that nobody handled, so it must not be skipped as a repeat.
  EXPECT_THAT(log_of("set_system_back"),
              ElementsAre("set_system_back false", "set_system_back false"));
  EXPECT_THAT(capture.messages(vesk_log::Level::Debug),
              ElementsAre("vesk: system back with no enabled handler; releasing it",
                          "vesk: system back with no enabled handler; releasing it"));
  for (const auto& record : capture.records()) {
    if (record.level == vesk_log::Level::Debug) {
      EXPECT_EQ(record.target, "vesk_core::nav");
    }
  }
}

TEST_F(BackHandling, TheTreeIsToldOnceWhenBackIsWantedAndOnceWhenNoLonger) {
  const nav::NavToken a = handler("a", node_at_depth(1));
  const nav::NavToken b = handler("b", node_at_depth(2));
  // The second handler changes nothing about whether back is wanted, so no second message goes
  // out.
  EXPECT_THAT(log_of("set_system_back"), ElementsAre("set_system_back true"));
  toolkit_->emit(vesk_spec::NodeId::invalid(), vesk_spec::Event{vesk_spec::Event::BackRequested{}});
  EXPECT_THAT(journal_, ElementsAre("b back"));
  // 'b' still wants back after this, so the release comes with the next line. Unregistering 'b'
  // twice must not send it again.
  nav::unregister_nav(a);
  nav::unregister_nav(b);
  nav::unregister_nav(b);
  EXPECT_THAT(log_of("set_system_back"),
              ElementsAre("set_system_back true", "set_system_back false"));
}

TEST_F(BackHandling, AHandlerThatStopsWantingBackIsSeenWhenThePumpRunsEmpty) {
  auto enabled = std::make_shared<bool>(true);
  handler("page", node_at_depth(1), 0, std::make_shared<bool>(true), enabled);
  *enabled = false;
  // Flipping the flag tells nobody. The event serves just to run the pump, which compares the
  // wanted state again when it has no more work.
  toolkit_->emit(tree::to_node_id(root()), vesk_spec::Event{vesk_spec::Event::Activated{}});
  EXPECT_THAT(log_of("set_system_back"),
              ElementsAre("set_system_back true", "set_system_back false"));
}

TEST_F(BackHandling, WhileTheTreeIsInUseHandlersRankByLayerAndTheSyncWaits) {
  const RNode deep = node_at_depth(4);
  const RNode shallow = node_at_depth(1);
  // Inside this call the tree is already in use, so depths cannot be looked up for the ranking and
  // the message about system back has to wait until the call returns.
  tree::with_tree([&](tree::TreeOps&) {
    handler("deep", deep);
    handler("shallow", shallow);  // newer: wins when depths are unknown
    EXPECT_TRUE(nav::run_back_handler());
    EXPECT_THAT(log_of("set_system_back"), IsEmpty());
  });
  EXPECT_THAT(journal_, ElementsAre("shallow back"));
  EXPECT_THAT(log_of("set_system_back"), ElementsAre("set_system_back true"));
}

TEST_F(BackHandling, NavBackPrefersAControllerThatCanGoBackOverEveryHandler) {
  // Layer 9 gives no advantage over a controller, because `nav_back` asks the controllers before
  // it looks at any handler.
  handler("cover", root(), 9);
  const auto stack = fake("stack", 1);
  stack->pages = {"a"};
  add(stack);
  EXPECT_TRUE(nav::nav_back());
  // The page is gone after the first call, so the stack is asked again, declines, and the handler
  // gets its turn.
  EXPECT_TRUE(nav::nav_back());
  EXPECT_THAT(journal_, ElementsAre("stack back", "stack back", "cover back"));
  // Clearing removes the back handlers along with the controllers, so nothing is left to take the
  // call.
  nav::clear_controllers();
  EXPECT_FALSE(nav::nav_back());
}

// ---- store, deep links, requests, route changes ----

class Remembering final : public nav::NavStore {
 public:
  std::optional<std::string> load(std::string_view key) override {
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void save(std::string_view key, std::string_view value) override {
    values[std::string(key)] = std::string(value);
  }
  std::map<std::string, std::string> values;
};

TEST_F(Navigation, TheStoreIsOptionalAndReplaceable) {
  EXPECT_FALSE(nav::has_nav_store());
  EXPECT_EQ(nav::nav_store_load("sidebar"), std::nullopt);
  // Saving without a store has to be harmless, so callers need not check for one first.
  nav::nav_store_save("sidebar", "today");
  auto store = std::make_shared<Remembering>();
  nav::set_nav_store(store);
  nav::nav_store_save("sidebar", "today");
  EXPECT_EQ(nav::nav_store_load("sidebar"), "today");
  EXPECT_EQ(store->values.size(), 1u);
  // The store outlives a clearing of the controllers, which is why TearDown has to remove it
  // separately.
  nav::clear_controllers();
  EXPECT_TRUE(nav::has_nav_store());
}

TEST_F(Navigation, LaunchDeepLinkPrefersTheEnvironmentThenTheRequestThenTheSetRoute) {
  EXPECT_FALSE(nav::has_launch_deeplink());
  // An empty route counts as no deep link.
  nav::set_launch_deeplink("");
  EXPECT_EQ(nav::launch_deeplink(), std::nullopt);
  nav::set_launch_deeplink("inbox");
  EXPECT_EQ(nav::launch_deeplink(), "inbox");
  vesk_process::routes::request("a/b");
  ::setenv("VESK_DEEPLINK", "", 1);
  // The variable is set but empty and is treated as absent, so the request wins over the route
  // that was set earlier.
  EXPECT_EQ(nav::launch_deeplink(), "a/b");
  ::setenv("VESK_DEEPLINK", "today/task", 1);
  EXPECT_EQ(nav::launch_deeplink(), "today/task");
  EXPECT_TRUE(nav::has_launch_deeplink());
  // Reading the launch link left the request in place; taking it removes it, so the second call
  // finds nothing.
  EXPECT_EQ(nav::take_requested_route(), "a/b");
  EXPECT_EQ(nav::take_requested_route(), std::nullopt);
}

TEST_F(Navigation, ARouteRequestForTheCurrentRouteDoesNothingAndAnUnmatchedOneWarns) {
  vesk_log::Capture capture;
  const auto sidebar = fake("sidebar", 0, {"today"});
  sidebar->shown = "today";
  add(sidebar);
  // The route is compared with the current one first, and no controller is asked when they are
  // equal, so the request cannot reset what is on show.
  handle_route_request("today");
  EXPECT_THAT(journal_, IsEmpty());
  nav::apply_route_request("x");
  EXPECT_THAT(journal_, ElementsAre("sidebar navigate_to 'x'"));
  EXPECT_THAT(capture.messages(), ElementsAre("requested route \"x\" did not match"));
  EXPECT_EQ(capture.records().at(0).target, "vesk_core::nav");
}

TEST_F(Navigation, TheObserverHearsEachNewRouteOnce) {
  const auto sidebar = fake("sidebar", 0, {"x", "today"});
  sidebar->shown = "x";
  add(sidebar);
  std::vector<std::string> heard;
  nav::set_nav_observer(
      std::make_shared<
          const std::function<void(std::string_view, std::optional<std::string_view>)>>(
          [&](std::string_view route, std::optional<std::string_view> label) {
            heard.push_back(fmt::format("{} {}", route, label.value_or("(none)")));
          }));
  // Installing the observer records the route of that moment as known, so the first report is for
  // a change and not for the starting point.
  nav::maybe_notify_route_change();
  EXPECT_THAT(heard, IsEmpty());  // 'x' was current when it was installed

  // Reports the route with its label before any controller shows it. The second call names the
  // same route and stays silent.
  nav::note_navigation("today", "Today");
  nav::note_navigation("today", "Today");
  EXPECT_THAT(heard, ElementsAre("today Today"));
  sidebar->shown = "today";
  // The sidebar has now caught up with the route already reported, so there is nothing new to
  // tell.
  nav::maybe_notify_route_change();
  EXPECT_THAT(heard, ElementsAre("today Today"));

  sidebar->pages = {"task"};
  // The page was added behind the navigation code's back; the comparison made during the pump pass
  // finds it, and with no label to go with it.
  toolkit_->emit(tree::to_node_id(root()),
                 vesk_spec::Event{vesk_spec::Event::Activated{}});  // a pump pass
  EXPECT_THAT(heard, ElementsAre("today Today", "today/task (none)"));
  // A navigation reports by itself, without a pump pass. Selecting 'x' also drops the 'task' page,
  // so the route is just 'x'.
  nav::navigate("x");
  EXPECT_THAT(heard, ElementsAre("today Today", "today/task (none)", "x (none)"));
}

}  // namespace
}  // namespace vesk_core::testing
