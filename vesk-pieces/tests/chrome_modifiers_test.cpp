// Modifiers that reach the window's chrome, on the recording back end: context menus asked for
// by the back end and by a stand-in composed menu, toolbar contributions of pieces built on a
// page, and page search installed once the piece is built.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/chrome/composed_menu.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_log/capture.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::decorators;
using vesk_core::build::BuildCx;
using vesk_pieces::menus::MenuEntry;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_pieces::modifier_testing::NativeLeaf;
using vesk_pieces::modifier_testing::ProbePiece;
using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::MenuItem;

const vesk_core::element_id::Declaration kRow{
    "chrome_mod_row", "vesk-pieces-tests", "0.1.0", "", 0, false};

// A stand-in for the composed menu: a view-less node under the host that, on a menu request
// delivered to the content node, asks the shared builder for items at the request's origin and
// opens when there are some.
struct FakeComposedMenu {
  // The fixture and the mount hook share one instance, so tests can read here what the hook was
  // given and what its event handler did.
  int mounts = 0;
  std::optional<RNode> content;
  std::optional<RNode> mounted;
  // Kept so that a test can call it after the piece is gone, as a back end holding on to it might.
  vesk_core::tree::MenuFn builder;
  // Replaced only when a request yields items. After an empty request it still holds the older
  // menu, so look at open first.
  std::vector<MenuItem> shown;
  bool open = false;
};

class ChromeModifiers : public ModifierFixture {
 protected:
  void SetUp() override {
    ModifierFixture::SetUp();
    vesk_core::tree::EventRoutes routes;
    vesk_core::toolbar::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    // A separate child of the root, so TearDown can dispose everything a test built without
    // touching the root scope.
    scope_ = Scope::create_child(Scope::root());
    // Setting the hook hands back the one before it, which TearDown must put back because the hook
    // outlives the fixture.
    previous_mount_ = vesk_pieces::menus::set_composed_menu_mount(
        [fake = fake_](BuildCx& cx, RNode node, const vesk_core::tree::MenuFn& builder) {
          ++fake->mounts;
          fake->content = node;
          fake->builder = builder;
          const RNode mounted =
              cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
          fake->mounted = mounted;
          // The handler sits on the content node rather than on the mounted one, so request events
          // must be addressed to the content.
          cx.on(node, [fake, builder](const Event& event) {
            const auto* request = std::get_if<Event::MenuRequested>(&event);
            if (request == nullptr) return;
            std::vector<MenuItem> items = builder(request->rect.origin);
            // Opening depends on the items, so a builder that returns none leaves the menu closed.
            fake->open = !items.empty();
            if (fake->open) fake->shown = std::move(items);
          });
          return mounted;
        });
  }
  void TearDown() override {
    // The scope is disposed and flushed while the menu and toolbar tables still hold its entries,
    // so its clean-up works on them before the resets clear what remains.
    vesk_pieces::menus::set_composed_menu_mount(std::move(previous_mount_));
    scope_.dispose();
    vesk_reactive::flush_sync();
    vesk_core::menu::reset_menus();
    vesk_core::toolbar::reset_toolbars();
    ModifierFixture::TearDown();
  }

  template <typename P>
  RNode build_in_scope(P piece) {
    // Whatever the piece registers while building belongs to scope_ and ends with it.
    return scope_.enter([&] { return build(std::move(piece)); });
  }
  // Asks for the menu as the back end does, on the view that carries it.
  std::vector<MenuItem> native_request(RNode node, vesk_geometry::Point point) {
    return view_of(node).input().context_menu_fn(point);
  }
  // Asks for the menu as the composed menu does, through a request event to the node.
  void composed_request(RNode node, vesk_geometry::Point point) {
    toolkit_->emit(vesk_core::tree::to_node_id(node),
                   Event(Event::MenuRequested{vesk_geometry::Rect{point, {0, 0}}}));
  }
  static std::uint64_t action_of(const std::vector<MenuItem>& items, std::size_t index) {
    // Both at and get throw on a missing entry or one that is not an item, so a wrong menu fails
    // the test instead of yielding a meaningless action number.
    return std::get<MenuItem::Item>(items.at(index)).action;
  }
  static std::size_t registered_actions() {
    // The table is shared by the whole process, so tests compare this count with one taken earlier
    // instead of expecting an absolute number.
    return vesk_core::menu::ACTIONS.with_shared([](const auto& actions) { return actions.size(); });
  }
  std::vector<std::string> toolbar_ids() {
    std::vector<std::string> ids;
    for (const vesk_spec::ToolbarItem& item : vesk_core::toolbar::toolbar_model()) {
      ids.push_back(item.id);
    }
    return ids;
  }

  Scope scope_;
  std::shared_ptr<FakeComposedMenu> fake_ = std::make_shared<FakeComposedMenu>();
  vesk_pieces::menus::ComposedMenuMount previous_mount_;
};

// ---- Context menus ----

TEST_F(ChromeModifiers, EachRequestRunsTheContentAtItsPointAndReleasesThePreviousMenu) {
  // The same builder answers both paths. Each request runs the content afresh, so the second menu
  // shows the state after the change, and lowering it ends the actions of the first.
  Signal<int> state(1);
  std::vector<vesk_geometry::Point> points;
  std::vector<int> ran;
  NativeLeaf leaf;
  const RNode node =
      build_in_scope(decorate(std::move(leaf)).context_menu([&, state](vesk_geometry::Point point) {
        points.push_back(point);
        const int now = state.get();
        return std::vector<MenuEntry>{
            MenuEntry::make("Item " + std::to_string(now)).action([&ran, now] {
              ran.push_back(now);
            })};
      }));
  // Counted after the build, so the differences below come from the requests alone.
  const std::size_t before = registered_actions();

  const std::vector<MenuItem> first = native_request(node, {3, 4});
  EXPECT_EQ(std::get<MenuItem::Item>(first.at(0)).title, "Item 1");
  EXPECT_EQ(registered_actions(), before + 1);
  state.set(2);
  vesk_reactive::flush_sync();
  composed_request(node, {7, 8});
  ASSERT_TRUE(fake_->open);
  EXPECT_EQ(std::get<MenuItem::Item>(fake_->shown.at(0)).title, "Item 2");
  // The point reaches the content as given, in the coordinates of the view that asked.
  EXPECT_EQ(points, (std::vector<vesk_geometry::Point>{{3, 4}, {7, 8}}));
  // Still one more than before, not two: the second request released the first menu's action
  // before registering its own.
  EXPECT_EQ(registered_actions(), before + 1);

  vesk_log::Capture capture;
  // The first menu's number is now stale. Dispatching it logs that there is no handler and does
  // not run the old closure, so ran ends with just the 2 from the current menu.
  vesk_core::menu::dispatch_menu_action(action_of(first, 0));
  EXPECT_EQ(capture.count_containing("has no handler"), 1u);
  vesk_core::menu::dispatch_menu_action(action_of(fake_->shown, 0));
  EXPECT_EQ(ran, std::vector<int>{2});
}

// An empty result is still a new menu: the earlier one's scope ends, and its action goes with it.
TEST_F(ChromeModifiers, AnEmptyMenuStillReplacesThePreviousOneAndLeavesTheComposedMenuClosed) {
  Signal<bool> offer(true);
  int calls = 0;
  NativeLeaf leaf;
  const RNode node = build_in_scope(decorate(std::move(leaf)).context_menu([&, offer] {
    ++calls;
    std::vector<MenuEntry> entries;
    if (offer.get()) entries.push_back(MenuEntry::make("Open").action([] {}));
    return entries;
  }));
  const std::size_t before = registered_actions();
  const std::vector<MenuItem> first = native_request(node, {1, 1});
  ASSERT_EQ(first.size(), 1u);
  // No flush is needed, since the content reads the signal when the request comes and not through
  // a reaction.
  offer.set(false);
  composed_request(node, {2, 2});
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(fake_->open);
  EXPECT_TRUE(native_request(node, {3, 3}).empty());
  // Back to the base count, so "Open" was released although nothing took its place.
  EXPECT_EQ(registered_actions(), before);
}

TEST_F(ChromeModifiers, AfterThePieceIsDisposedItsMenuActionsGoAndRequestsBuildNothing) {
  int calls = 0;
  NativeLeaf leaf;
  // A child scope for the piece alone, so the test can dispose it while the fixture's scope and
  // the node's tree stay.
  const Scope piece = scope_.enter([] { return Scope::child(); });
  const RNode node = piece.enter([&] {
    return build(decorate(std::move(leaf)).context_menu([&] {
      ++calls;
      return std::vector<MenuEntry>{MenuEntry::make("A").action([] {}),
                                    MenuEntry::make("B").action([] {})};
    }));
  });
  const std::size_t before = registered_actions();
  ASSERT_EQ(native_request(node, {0, 0}).size(), 2u);
  EXPECT_EQ(registered_actions(), before + 2);

  piece.dispose();
  // Both actions go with the piece at once, without waiting for another request.
  EXPECT_EQ(registered_actions(), before);
  // The back end may still hold the builder; it must neither run the content nor register.
  EXPECT_TRUE(fake_->builder({5, 5}).empty());
  // Still the one run from the request before disposal, so the late call returned without reaching
  // the content.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(registered_actions(), before);
}

// The modifier wraps the content in a host but answers the content node. Modifiers applied after
// it, here the id and the tap, therefore act on the content and not on the wrapper.
TEST_F(ChromeModifiers, TheBuildAnswersTheContentNodeUnderItsHostAndLaterModifiersAddressIt) {
  int taps = 0;
  struct WholeRowLeaf {
    RNode build(BuildCx& cx) && {
      vesk_core::layout::LayoutFlex facts;
      // Set on the leaf so the test can see the host take it over; otherwise the parent's layout,
      // which sees only the host, would miss it.
      facts.whole_row = true;
      return cx.leaf("vesk.container", vesk_spec::props::ContainerProps{}, facts);
    }
  };
  const RNode node = build_in_scope(decorate(WholeRowLeaf{})
                                        .context_menu([] { return std::vector<MenuEntry>{}; })
                                        .id(vesk_core::element_id::ElementId(kRow))
                                        .on_tap([&] { ++taps; }));
  const RNode host = parent_of(node);
  EXPECT_NE(host, root());
  EXPECT_EQ(parent_of(host), root());
  EXPECT_NE(dynamic_cast<OverlayHost*>(data(host).layout.get()), nullptr);
  EXPECT_TRUE(data(host).facts.whole_row);
  // The content comes first and the mounted menu second, both directly under the host.
  EXPECT_EQ(children_of(host), (std::vector<RNode>{node, *fake_->mounted}));
  EXPECT_EQ(fake_->content, node);
  EXPECT_EQ(data(node).element_id, "chrome_mod_row");
  toolkit_->emit(vesk_core::tree::to_node_id(node), Event(Event::Tap{{1, 1}}));
  EXPECT_EQ(taps, 1);
}

// The probe has no native view to carry a menu function, so that half is dropped with a single
// warning. The composed path needs just a node that receives events, and it still opens.
TEST_F(ChromeModifiers, AContentWithoutNativeViewsWarnsOnceAndStillMountsTheComposedMenu) {
  vesk_log::Capture capture;
  ProbePiece probe{{10, 10}};
  const RNode node = build_in_scope(decorate(std::move(probe)).context_menu([] {
    return std::vector<MenuEntry>{MenuEntry::make("X").action([] {})};
  }));
  EXPECT_EQ(
      capture.count_containing("context_menu_fn on a subtree with no native view — menu dropped"),
      1u);
  EXPECT_EQ(fake_->mounts, 1);
  composed_request(node, {4, 4});
  EXPECT_TRUE(fake_->open);
}

// Ready-made items are stored on the view itself rather than behind a builder, so they can be read
// without a request.
TEST_F(ChromeModifiers, AFixedMenuGivesTheContentNodeItsItemsUnderAHost) {
  MenuItem::Item copy;
  copy.title = "Copy";
  NativeLeaf leaf;
  const RNode node =
      build_in_scope(decorate(std::move(leaf)).push(op_context_menu(std::vector<MenuItem>{copy})));
  EXPECT_NE(parent_of(node), root());
  ASSERT_EQ(view_of(node).input().context_menu.size(), 1u);
  EXPECT_EQ(std::get<MenuItem::Item>(view_of(node).input().context_menu[0]).title, "Copy");
}

// ---- Toolbar ----

TEST_F(ChromeModifiers, AToolbarOnAPageContributesOnlyWhileThePageIsVisibleAndUntilDisposed) {
  // The gate reads the signal each time it is asked, so the page's visibility adds and removes the
  // buttons without a rebuild of the piece.
  Signal<bool> visible(true);
  const RNode page = build(ProbePiece{{1, 1}});
  const auto gate =
      std::make_shared<const std::function<bool()>>([visible] { return visible.get(); });
  const Scope piece = scope_.enter([] { return Scope::child(); });
  NativeLeaf leaf;
  // The handle is copied before the leaf is moved into the decorator; afterwards it is the only
  // way to learn which node the leaf built.
  const auto built = leaf.built;
  const RNode node = piece.enter([&] {
    // The page applies to what is built inside this call, so the toolbar modifier has to be built
    // here to be tied to the page and its gate.
    return vesk_core::toolbar::with_page_gated(page, gate, 3, [&] {
      return build(decorate(std::move(leaf))
                       .toolbar(std::vector<vesk_pieces::toolbar::ToolbarEntry>{
                           vesk_pieces::toolbar::toolbar_button("save", "Save"),
                           vesk_pieces::toolbar::toolbar_button("share", "Share")}));
    });
  });
  // A toolbar adds no host: the answer is the leaf's own node, directly under the root.
  EXPECT_EQ(node, **built);
  EXPECT_EQ(parent_of(node), root());
  vesk_reactive::flush_sync();
  EXPECT_EQ(toolbar_ids(), (std::vector<std::string>{"save", "share"}));
  visible.set(false);
  vesk_reactive::flush_sync();
  EXPECT_TRUE(toolbar_ids().empty());
  visible.set(true);
  vesk_reactive::flush_sync();
  EXPECT_EQ(toolbar_ids(), (std::vector<std::string>{"save", "share"}));
  // Disposed while the page is visible, so the empty toolbar below is due to the disposal and not
  // to the gate.
  piece.dispose();
  vesk_reactive::flush_sync();
  EXPECT_TRUE(toolbar_ids().empty());
}

// The entries come from a callable that reads the signal, so a change of count runs it again: 1
// gives b0, and 2 gives b0 and b1. With no page around the build, the items go straight to the
// window's toolbar.
TEST_F(ChromeModifiers, WithoutAPageADerivedToolbarGoesToTheWindowAndFollowsItsInputs) {
  Signal<int> count(1);
  NativeLeaf leaf;
  build_in_scope(decorate(std::move(leaf)).toolbar([count] {
    std::vector<vesk_pieces::toolbar::ToolbarEntry> entries;
    for (int i = 0; i < count.get(); ++i) {
      entries.push_back(vesk_pieces::toolbar::toolbar_button("b" + std::to_string(i), "B"));
    }
    return entries;
  }));
  vesk_reactive::flush_sync();
  EXPECT_EQ(toolbar_ids(), std::vector<std::string>{"b0"});
  count.set(2);
  vesk_reactive::flush_sync();
  EXPECT_EQ(toolbar_ids(), (std::vector<std::string>{"b0", "b1"}));
}

// ---- Page search ----

TEST_F(ChromeModifiers, SearchIsInstalledAfterTheInsideIsBuiltAndTheInnerNodeIsAnswered) {
  // Shared by the leaf and the search's shown callable, so the order of their entries tells which
  // step ran first.
  auto order = std::make_shared<std::vector<std::string>>();
  struct Logged {
    std::shared_ptr<std::vector<std::string>> order;
    std::shared_ptr<std::optional<RNode>> built = std::make_shared<std::optional<RNode>>();
    RNode build(BuildCx& cx) && {
      const RNode node = cx.leaf("vesk.container", vesk_spec::props::ContainerProps{}, {});
      order->push_back("built");
      *built = node;
      return node;
    }
  };
  Signal<std::string> query{std::string("needle")};
  vesk_pieces::nav::Search search{vesk_reactive::AnyBinding<std::string>(query)};
  // This runs when the search is first evaluated, which makes its entry in the log mark the moment
  // of installation.
  search.shown = vesk_pieces::canvas::Reactive<bool>::computed([order] {
    order->push_back("search");
    return true;
  });
  Logged inner{order};
  const auto built = inner.built;
  const RNode node =
      build_in_scope(decorate(std::move(inner)).padding(2.0).searchable(std::move(search)));
  // The first two entries are enough: shown may run more than once, so the length of the log is
  // not checked.
  EXPECT_EQ(order->front(), "built");
  EXPECT_EQ(order->at(1), "search");
  // The search adds no node: the padding host stands for the piece.
  EXPECT_EQ(children_of(node), std::vector<RNode>{**built});
  vesk_reactive::flush_sync();
  const std::vector<vesk_spec::ToolbarItem> items = vesk_core::toolbar::toolbar_model();
  // The search reaches the window as one toolbar item of its own, even though no toolbar was
  // declared.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "vesk::search");
}

}  // namespace
