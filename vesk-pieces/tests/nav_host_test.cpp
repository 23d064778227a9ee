// The navigation host context, routes, back handlers, page nodes and resident pages on the
// recording back end.
#include "support/layout_fixture.hpp"

#include <vesk_pieces/nav/host.hpp>
#include <vesk_pieces/nav/resident.hpp>
#include <vesk_pieces/nav/routes.hpp>

#include <vesk_core/nav/nav.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using vesk_core::tree::RNode;
using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::props::NavPatch;
namespace nav = vesk_pieces::nav;

// Each call makes a new shared function. Predicates compare by pointer, so two calls with the same
// value are not equal.
nav::Predicate constant(bool value) {
  return std::make_shared<const std::function<bool()>>([value] { return value; });
}

// Surfaces, back handlers and counts live in state shared by the whole process, so tests register
// them inside `scope_` or a child of it. Disposing the scope withdraws them and keeps one test
// from leaking into the next.
class NavHost : public vesk_core::testing::LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    scope_ = Scope::create_child(Scope::root());
  }
  void TearDown() override {
    // Some tests have disposed the scope already, so this may be a second disposal. The flush
    // follows while the tree still exists.
    scope_.dispose();
    vesk_reactive::flush_sync();
    LayoutFixture::TearDown();
  }
  // The node is attached to the root at once, and its view records the patches that the tests read
  // back.
  RNode nav_node() {
    const RNode node = native(vesk_spec::kind::kNav, vesk_spec::props::NavProps{});
    tree_->attach(root(), node);
    return node;
  }
  // Keeps the Guard patches in the order sent and skips every other kind of NavPatch.
  std::vector<bool> guard_patches(RNode node) const {
    std::vector<bool> flags;
    for (const NavPatch& patch : view_of(node).patches_of<NavPatch>()) {
      if (const auto* guard = std::get_if<NavPatch::Guard>(&patch)) flags.push_back(guard->guarded);
    }
    return flags;
  }
  // The registered controller of a token.
  vesk_core::nav::SharedController controller(vesk_core::nav::NavToken token) {
    // Searches the shared stack by token and returns an empty controller when the token is
    // unknown, which is how tests see that a surface has been withdrawn.
    return vesk_core::nav::NAV_STACK.with_shared([&](const auto& controllers) {
      for (const auto& [registered, shared] : controllers) {
        if (registered == token) return shared;
      }
      return vesk_core::nav::SharedController();
    });
  }
  // The callbacks are stubs: every segment is accepted, and the others answer false or empty. Call
  // it inside a scope, since disposing that scope is what removes the controller.
  vesk_core::nav::NavToken register_surface(const nav::NavLayer& layer) {
    return nav::register_route_surface_in_layer(
        layer, [](std::string_view) { return true; }, [] { return false; },
        [] { return std::string(); }, [](std::string_view) { return false; },
        [] { return std::vector<std::string>(); });
  }

  Scope scope_;
};

// ---- Host context ----

TEST_F(NavHost, TheCurrentHostIsTheTopEntryUnlessItIsEmpty) {
  const nav::NavHostCx a = nav::NavHostCx::make(nav_node());
  const nav::NavHostCx b = nav::NavHostCx::make(nav_node());
  EXPECT_FALSE(nav::current_nav_host());
  nav::with_nav_host(a, [&] {
    // An empty entry hides `a` from the lookup instead of letting it show through, yet it still
    // counts towards the depth.
    nav::with_nav_host(std::nullopt, [&] {
      EXPECT_FALSE(nav::current_nav_host());
      EXPECT_EQ(nav::nav_host_depth(), 2u);
      nav::with_nav_host(b, [&] {
        const auto current = nav::current_nav_host();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->node, b.node);
        // A copy shares the host's cells.
        EXPECT_EQ(current->guard_votes, b.guard_votes);
      });
    });
  });
  EXPECT_EQ(nav::nav_host_depth(), 0u);
}

TEST_F(NavHost, TheStackIsPoppedWhenTheBodyFails) {
  const nav::NavHostCx a = nav::NavHostCx::make(nav_node());
  // The explicit `int` makes this a body that returns a value; a lambda that only throws would
  // deduce void.
  EXPECT_THROW(nav::with_nav_host(a, []() -> int { throw std::runtime_error("body"); }),
               std::runtime_error);
  EXPECT_THROW(
      nav::with_page_active(constant(true), []() -> int { throw std::runtime_error("x"); }),
      std::runtime_error);
  // Both stacks must be empty again, or a failed build would leave its host or page gate in force
  // for whatever is built next.
  EXPECT_EQ(nav::nav_host_depth(), 0u);
  EXPECT_TRUE(nav::page_active_snapshot().empty());
}

TEST_F(NavHost, GuardVotesPatchOnlyWhenTheCountCrossesZero) {
  const nav::NavHostCx host = nav::NavHostCx::make(nav_node());
  host.vote_guard(false);  // a withdrawal at zero is absorbed
  EXPECT_TRUE(guard_patches(host.node).empty());
  host.vote_guard(true);
  // The count runs 0, 1, 2, 1 over these votes, and only the step from 0 to 1 sends a patch.
  host.vote_guard(true);
  host.vote_guard(false);
  EXPECT_THAT(guard_patches(host.node), ElementsAre(true));
  host.vote_guard(false);
  // The vote before this one took the count from 1 to 0 and sent `false`. This one finds zero and
  // changes nothing, so the count cannot wrap below zero.
  host.vote_guard(false);
  EXPECT_THAT(guard_patches(host.node), ElementsAre(true, false));
  EXPECT_EQ(*host.guard_votes, 0u);
}

// ---- Route surfaces ----

TEST_F(NavHost, AControllerIsRankedByItsLayerAndTheHostDepth) {
  const nav::NavHostCx a = nav::NavHostCx::make(nav_node());
  const nav::NavHostCx b = nav::NavHostCx::make(nav_node());
  vesk_core::nav::NavToken outside = 0;
  vesk_core::nav::NavToken covered = 0;
  std::uint64_t cover_layer = 0;
  scope_.enter([&] {
    nav::with_nav_host(a, [&] {
      nav::with_nav_host(std::nullopt, [&] {
        nav::with_nav_host(b, [&] {
          // No layer has been provided here, so the surface gets layer 0. Three host entries are
          // open, the empty one included, which gives order 3.
          outside = register_surface(nav::NavLayer::enclosing());
          // Inside a cover: the cover's layer number, its base depth added.
          const Scope cover = Scope::child();
          cover_layer = nav::take_cover_layer();
          // The layer is provided on the cover's own scope, so only surfaces registered inside
          // that scope find it through `enclosing()`.
          cover.provide(nav::NavLayer{std::make_shared<std::uint64_t>(cover_layer), 2});
          covered = cover.enter([&] { return register_surface(nav::NavLayer::enclosing()); });
        });
      });
    });
  });
  const auto first = controller(outside);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->layer(), 0u);
  EXPECT_EQ(first->order, 3u);
  EXPECT_TRUE(first->is_active());
  const auto second = controller(covered);
  ASSERT_TRUE(second);
  // The layer counter is shared, so its value depends on how many covers came before. Only the
  // lower bound is fixed, since 0 means outside any cover.
  EXPECT_GE(cover_layer, 1u);
  EXPECT_EQ(second->layer(), cover_layer);
  // The base depth 2 of the cover's layer plus the 3 open host entries.
  EXPECT_EQ(second->order, 5u);
  EXPECT_EQ(nav::take_cover_layer(), cover_layer + 1);

  scope_.dispose();
  EXPECT_FALSE(controller(outside));
  EXPECT_FALSE(controller(covered));
}

TEST_F(NavHost, AControllerIsActiveOnlyWhileEveryEnclosingPageIsActive) {
  auto outer = std::make_shared<bool>(false);
  // The gate reads a shared bool, so the test can open the outer page after the surface is
  // registered.
  const nav::Predicate outer_gate =
      std::make_shared<const std::function<bool()>>([outer] { return *outer; });
  vesk_core::nav::NavToken token = 0;
  scope_.enter([&] {
    nav::with_page_active(outer_gate, [&] {
      nav::with_page_active(constant(true),
                            [&] { token = register_surface(nav::NavLayer::enclosing()); });
    });
  });
  const auto registered = controller(token);
  ASSERT_TRUE(registered);
  // The inner page is active and the outer one is not; a single inactive page is enough to make
  // the controller inactive.
  EXPECT_FALSE(registered->is_active());
  *outer = true;
  // The predicates are called anew on each query, so the change shows without registering again.
  EXPECT_TRUE(registered->is_active());
  // The snapshot was taken at registration; later pushes do not count.
  nav::with_page_active(constant(false), [&] { EXPECT_TRUE(registered->is_active()); });
}

// ---- Routes ----

TEST_F(NavHost, RouteKeysRoundTrip) {
  using Optional = nav::Route<std::optional<std::string>>;
  EXPECT_EQ(Optional::key(std::nullopt), "");
  // `std::in_place` builds an outer optional that holds an empty inner one. The empty key parses
  // successfully to "no route", which differs from a key that fails to parse.
  EXPECT_EQ(Optional::from_key(""), std::optional<std::optional<std::string>>(std::in_place));
  EXPECT_EQ(Optional::title(std::nullopt), "");
  EXPECT_EQ(Optional::key(std::string("inbox")), "inbox");
  EXPECT_EQ(Optional::from_key("inbox"), std::optional<std::string>("inbox"));
  using String = nav::Route<std::string>;
  EXPECT_EQ(String::key("general"), "general");
  // For a plain string route the empty key is an ordinary value, so the meaning of "" depends on
  // the route type.
  EXPECT_EQ(String::from_key(""), std::string());
  EXPECT_EQ(nav::Route<nav::Shown>::key(nav::Shown{}), "shown");
  EXPECT_EQ(nav::Route<nav::Shown>::from_key("shown"), nav::Shown{});
  // `Shown` has a single valid key; any other text fails to parse.
  EXPECT_FALSE(nav::Route<nav::Shown>::from_key("hidden"));
}

TEST_F(NavHost, ARoutePathFormatsAsItsRouteString) {
  const nav::RoutePath plain{{"lists", "a b"}, {}};
  // Segments are joined with a slash, and the space is left as it is.
  EXPECT_EQ(plain.to_route(), "lists/a b");
  const nav::RoutePath query{{"lists"}, {{"id", "7"}, {"q", "x&y"}}};
  // The `&` inside the value becomes `%26`; left bare it would read as the start of another query
  // pair.
  EXPECT_EQ(query.to_route(), "lists?id=7&q=x%26y");
  std::ostringstream out;
  out << query;
  EXPECT_EQ(out.str(), query.to_route());
}

// ---- Back handlers ----

TEST_F(NavHost, TheBackHandlerSynchronisesSystemBackWhenItsConditionChanges) {
  const RNode page = nav_node();
  const Signal<bool> enabled(true);
  const Signal<bool> extra(true);
  auto syncs = std::make_shared<int>(0);
  auto handled = std::make_shared<int>(0);
  // Every synchronisation reads the handler's enabled value once, untracked.
  const auto enabled_value = vesk_pieces::canvas::Reactive<bool>::computed([=] {
    // Only reads outside a reactive run are counted. The effect's own tracked read of the value is
    // therefore left out, and the counter shows synchronisations alone.
    if (!vesk_reactive::active_run()) ++*syncs;
    return enabled.get() && extra.get();
  });
  scope_.enter([&] {
    nav::install_back_handler(page, enabled_value,
                              std::make_shared<const std::function<bool()>>([handled] {
                                ++*handled;
                                return true;
                              }));
  });
  EXPECT_EQ(*syncs, 2);  // the registration and the effect's first run
  enabled.set(false);
  // Flushing between the two writes lets the effect see the value as false. Each flip then adds
  // one synchronisation: 2 + 1 + 1 = 4.
  vesk_reactive::flush_sync();
  enabled.set(true);
  vesk_reactive::flush_sync();
  EXPECT_EQ(*syncs, 4);
  // The handler's own `true` is passed back, meaning that the back request was consumed.
  EXPECT_TRUE(vesk_core::nav::run_back_handler());
  EXPECT_EQ(*handled, 1);

  // A change that leaves the combined value as it was synchronises nothing.
  const int before = *syncs;
  extra.set(true);
  vesk_reactive::flush_sync();
  EXPECT_EQ(*syncs, before);

  scope_.dispose();
  // With the scope gone the handler is no longer registered, so nothing consumes the request.
  EXPECT_FALSE(vesk_core::nav::run_back_handler());
}

TEST_F(NavHost, RoutedOneOfNCountsFollowTheirScopes) {
  const Scope first = Scope::create_child(scope_);
  const Scope second = Scope::create_child(scope_);
  const nav::NavHostCx host = nav::NavHostCx::make(nav_node());
  nav::with_nav_host(host, [&] {
    // One host entry is open here, so both notes are filed under depth 1, each tied to the scope
    // it was made in.
    first.enter([] { nav::note_routed_one_of_n(); });
    second.enter([] { nav::note_routed_one_of_n(); });
  });
  EXPECT_EQ(nav::routed_one_of_n_at(1), 2u);
  first.dispose();
  EXPECT_EQ(nav::routed_one_of_n_at(1), 1u);
  second.dispose();
  EXPECT_EQ(nav::routed_one_of_n_at(1), 0u);
  // The entry for depth 1 stays in the map with a count of zero; it is not erased when the last
  // scope goes.
  EXPECT_EQ(nav::ROUTED_ONE_OF_N.with_shared([](const auto& counts) { return counts.count(1); }),
            1u);
}

// ---- Gates ----

TEST_F(NavHost, TheListLayerGate) {
  // With none of the three inputs given, the gate is open.
  EXPECT_TRUE((*nav::list_layer_gate(std::nullopt, std::nullopt, std::nullopt))());

  using Presentation = vesk_spec::props::NavPresentation;
  using Covered = std::shared_ptr<vesk_reactive::ErasedBinding<bool>>;
  // The signals get a scope of their own, so they can be disposed below while the gate that reads
  // them is still held.
  const Scope signals = Scope::create_child(scope_);
  auto [visible, presentation, covered, cover] = signals.enter([] {
    auto cover = Signal<bool>(true);
    return std::tuple(Signal<bool>(true), Signal<Presentation>(Presentation::Stack),
                      Signal<Covered>(Covered()), cover);
  });
  // The gate reads its inputs on each call, so this one object follows all the changes below. It
  // is open when the list is visible and not both stacked and covered.
  const nav::Predicate gate = nav::list_layer_gate(visible, presentation, covered);
  EXPECT_TRUE((*gate)());  // nothing covers the list
  // `covered` holds a pointer to a binding, not a bool. A null pointer means that nothing covers
  // the list; this one refers to `cover`, which is true.
  covered.set(std::make_shared<vesk_reactive::ErasedBindingOf<Signal<bool>, bool>>(cover));
  EXPECT_FALSE((*gate)());  // stacked and covered
  presentation.set(Presentation::Split);
  EXPECT_TRUE((*gate)());  // side by side: the cover does not matter
  visible.set(false);
  // Visibility is required in either presentation, so split view does not keep a hidden list open.
  EXPECT_FALSE((*gate)());
  signals.dispose();
  EXPECT_FALSE((*gate)());  // a disposed visibility counts as hidden
}

TEST_F(NavHost, WithinPageGateAddsThePageGate) {
  auto page_open = std::make_shared<bool>(false);
  const vesk_core::toolbar::Gate page_gate =
      std::make_shared<const std::function<bool()>>([page_open] { return *page_open; });
  const nav::Predicate inner = constant(true);
  // Outside any page there is nothing to add, and the very same predicate object comes back.
  EXPECT_EQ(nav::within_page_gate(inner), inner);
  const RNode page = nav_node();
  // The page gate is captured while the page frame is in force. The result is called only after
  // `with_page_in` has returned, so it must not look the frame up again.
  const nav::Predicate gated = vesk_core::toolbar::with_page_in(
      page, root(), page_gate, 3, [&] { return nav::within_page_gate(inner); });
  // Both gates must agree: the inner one is true, but the page is still closed.
  EXPECT_FALSE((*gated)());
  *page_open = true;
  EXPECT_TRUE((*gated)());
}

// ---- Page nodes and page contexts ----

TEST_F(NavHost, APageLaysOutOnItsFirstSizeReportAndWhenItChanges) {
  // The host measures through a probe, so every pass that measures the page again shows.
  auto probe = std::make_shared<vesk_core::testing::Probe>(vesk_geometry::Size{10, 10});
  const RNode host = node(probe);
  tree_->attach(root(), host);
  auto sizes = std::make_shared<vesk_core::layout::PageSizes::element_type>();
  vesk_spec::props::NavPageProps props;
  props.title = "Inbox";
  props.immersive = true;
  const RNode page = scope_.enter([&] { return nav::nav_page(host, props, sizes); });
  EXPECT_EQ(*tree_->node_kind(page), "vesk.nav_page");
  // The cast throws if the view holds props of another type, so this checks the type as well as
  // the values.
  EXPECT_EQ(std::any_cast<const vesk_spec::props::NavPageProps&>(view_of(page).props()), props);
  // Runs the first layout now, so that its measurements are not taken for an effect of the first
  // size report.
  tree_->layout_if_needed();

  const auto report = [&](vesk_geometry::Size size) {
    // The page was measured again exactly when the probe received further offers during the event.
    const std::size_t before = probe->offers.size();
    toolkit_->emit(vesk_core::tree::to_node_id(page),
                   vesk_spec::Event{vesk_spec::Event::Resized{size}});
    return probe->offers.size() > before;
  };
  EXPECT_TRUE(report({300, 200}));
  EXPECT_EQ(sizes->at(page), (vesk_geometry::Size{300, 200}));
  // Repeating a size must not lay out again; otherwise identical reports would cost a full pass
  // each time.
  EXPECT_FALSE(report({300, 200}));
  EXPECT_TRUE(report({320, 200}));
  EXPECT_EQ(sizes->at(page), (vesk_geometry::Size{320, 200}));
}

TEST_F(NavHost, APageContextReplaysThePageFrameItCaptured) {
  const RNode page = nav_node();
  // The cell is shared and starts empty, so a piece can refer to it before any context has been
  // captured.
  auto cell = std::make_shared<std::optional<nav::PageContext>>();
  const auto seen = std::make_shared<std::vector<std::uint8_t>>();
  // Records the page column in force at the moment the piece is built. Building consumes a piece,
  // hence a new one for each call.
  const auto probe_piece = [seen] {
    return vesk_core::build::AnyPiece(
        vesk_core::build::PieceFn{[seen](vesk_core::build::BuildCx& cx) {
          seen->push_back(vesk_core::toolbar::current_page_column());
          return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
        }});
  };
  const auto build = [&](vesk_core::build::AnyPiece piece) {
    scope_.enter([&] {
      vesk_core::build::BuildCx cx{root()};
      std::move(piece).build(cx);
    });
  };
  // With nothing captured the piece is still built, without a page frame, and records column 0.
  build(nav::PageContext::enter(cell, probe_piece()));  // an empty cell
  *cell = nav::PageContext::current();                  // outside every page
  EXPECT_FALSE((*cell)->page);
  EXPECT_EQ((*cell)->window, root());
  build(nav::PageContext::enter(cell, probe_piece()));
  *cell = vesk_core::toolbar::with_page_in(page, root(), nullptr, 2,
                                           [] { return nav::PageContext::current(); });
  EXPECT_EQ((*cell)->page, page);
  // The captured frame has been left by now, so the 2 recorded here can only come from the context
  // that `enter` restores.
  build(nav::PageContext::enter(cell, probe_piece()));
  EXPECT_THAT(*seen, ElementsAre(0, 0, 2));
}

// ---- Resident pages ----

nav::ResidentPage resident(std::string key, std::uint64_t node) {
  // The scope key is a default one and the node exists in no tree. That is enough for splitting
  // and reordering, which go by the key, but not for `evict_page`, which needs a real scope and
  // node.
  return nav::ResidentPage{std::move(key), {}, RNode{static_cast<std::uint32_t>(node), 1}};
}

// Keeps order and duplicates, so the expectations below check both.
std::vector<std::string> keys_of(const nav::ResidentPages& pages) {
  std::vector<std::string> keys;
  for (const auto& page : pages) keys.push_back(page.key);
  return keys;
}

TEST_F(NavHost, ResidentPagesSplitByTheSelectionAndTheItems) {
  // Builds a new list for each split. Key "a" appears twice, to show that pages sharing a key end
  // up on the same side.
  const auto pages = [] {
    return nav::ResidentPages{resident("a", 1), resident("b", 2), resident("c", 3),
                              resident("a", 4)};
  };
  // Without a selection nothing counts as selected, and every page lands in the second list in its
  // old order.
  auto [none, all] = nav::split_by_selection(pages(), std::nullopt);
  EXPECT_TRUE(none.empty());
  EXPECT_THAT(keys_of(all), ElementsAre("a", "b", "c", "a"));
  auto [selected, others] = nav::split_by_selection(pages(), std::string("a"));
  EXPECT_THAT(keys_of(selected), ElementsAre("a", "a"));
  EXPECT_THAT(keys_of(others), ElementsAre("b", "c"));

  const std::vector<std::string> items{"b", "x"};
  // A page is kept if its key is among the items or is the selected one: "b" by the first rule,
  // "c" by the second, and both "a" pages by neither. Item "x" has no page and adds nothing.
  auto [kept, evicted] = nav::split_keep_evict(pages(), items, std::string("c"));
  EXPECT_THAT(keys_of(kept), ElementsAre("b", "c"));  // c only because it is selected
  EXPECT_THAT(keys_of(evicted), ElementsAre("a", "a"));
}

TEST_F(NavHost, ReorderTakesEachPageOnceInItemOrder) {
  const std::vector<std::string> items{"b", "a", "c"};
  // The result follows the items, not the resident list, and "c" is skipped because it has no
  // page.
  const auto ordered = nav::reorder_resident({resident("a", 1), resident("b", 2)}, items);
  EXPECT_THAT(keys_of(ordered), ElementsAre("b", "a"));
  // Two pages with one key: only the first is taken.
  const auto first =
      nav::reorder_resident({resident("a", 1), resident("a", 2), resident("b", 3)}, items);
  ASSERT_EQ(first.size(), 2u);
  // "b" comes first in the items, so index 1 is the page for "a". Node 1 shows that the earlier of
  // the two was taken.
  EXPECT_EQ(first[1].page, (RNode{1, 1}));
  // Item keys may repeat: the page is still taken once and nothing stops.
  const std::vector<std::string> repeated{"a", "a", "b"};
  // The first "a" takes the page, the second finds none left and is passed over, and "b" follows.
  const auto once = nav::reorder_resident({resident("a", 1), resident("b", 2)}, repeated);
  EXPECT_THAT(keys_of(once), ElementsAre("a", "b"));
}

TEST_F(NavHost, EvictingAPageDisposesItsScopeAndRemovesItsNode) {
  const RNode host = nav_node();
  auto sizes = std::make_shared<vesk_core::layout::PageSizes::element_type>();
  // The page has a scope of its own below `scope_`, so evicting it ends that page alone.
  const Scope page_scope = Scope::create_child(scope_);
  const RNode page = page_scope.enter(
      [&] { return nav::nav_page(host, vesk_spec::props::NavPageProps{}, sizes); });
  auto cleaned = std::make_shared<bool>(false);
  page_scope.on_cleanup([cleaned] { *cleaned = true; });
  (*sizes)[page] = vesk_geometry::Size{10, 10};
  // The record carries the scope's key, not the scope, and eviction uses it to find what to
  // dispose.
  nav::evict_page(nav::ResidentPage{"a", page_scope.key(), page}, sizes);
  EXPECT_TRUE(*cleaned);
  EXPECT_FALSE(page_scope.is_alive());
  // The stored size goes with the page, so no entry is left behind for a node that has been
  // removed.
  EXPECT_TRUE(sizes->empty());
  EXPECT_FALSE(tree_->node_exists(page));
}

}  // namespace
