// The composed navigation pieces on the recording back end: the navigation stack, the gated
// detail column and covers.
#include "piece_fixture.hpp"

#include <vesk_pieces/nav/cover.hpp>
#include <vesk_pieces/nav/gated.hpp>
#include <vesk_pieces/nav/stack.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/shield.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/window.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::props::CoverPatch;
using vesk_spec::props::NavPatch;
using Routes = std::vector<std::string>;

// Fixture for built pieces: it turns recorded patches into short logs, sends events as the back
// end would, and finds controllers and label texts. The logs hold the whole history of a node, so
// each later expectation repeats the earlier entries.
class NavPieces : public PieceFixture {
 protected:
  // The scope goes first and the flush lets pending reactive work finish, both while the base
  // fixture is still in place; its own teardown must stay last.
  void TearDown() override {
    scope_.dispose();
    vesk_reactive::flush_sync();
    PieceFixture::TearDown();
  }
  // Flushes after the event, so that signal writes made by the handler have reached the tree and
  // the patch log before the test looks at them.
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  // The navigation patches of a node in a short form: "push x", "pop", "title x", "guard 1".
  std::vector<std::string> nav_log(RNode node) {
    // Keeps the order of the patches. Patch kinds not named here are skipped, and a push shows
    // only its title, so a test that needs the other fields reads the patches directly.
    std::vector<std::string> log;
    for (const NavPatch& patch : view_of(node).patches_of<NavPatch>()) {
      if (const auto* push = std::get_if<NavPatch::Push>(&patch)) {
        log.push_back("push " + push->title);
      } else if (std::holds_alternative<NavPatch::Pop>(patch)) {
        log.push_back("pop");
      } else if (const auto* title = std::get_if<NavPatch::SetTitle>(&patch)) {
        log.push_back("title " + title->title);
      } else if (const auto* guard = std::get_if<NavPatch::Guard>(&patch)) {
        log.push_back(guard->guarded ? "guard 1" : "guard 0");
      }
    }
    return log;
  }
  std::vector<std::string> cover_log(RNode node) {
    std::vector<std::string> log;
    for (const CoverPatch& patch : view_of(node).patches_of<CoverPatch>()) {
      if (const auto* present = std::get_if<CoverPatch::Present>(&patch)) {
        // The lock state at the moment of presenting is part of the entry; later changes appear as
        // their own "disabled" entries.
        log.push_back(present->dismiss_disabled ? "present locked" : "present");
      } else if (std::holds_alternative<CoverPatch::Dismiss>(patch)) {
        log.push_back("dismiss");
      } else if (const auto* disabled = std::get_if<CoverPatch::DismissDisabled>(&patch)) {
        log.push_back(disabled->disabled ? "disabled 1" : "disabled 0");
      }
    }
    return log;
  }
  // A "vesk.nav" node under the root, standing for an enclosing host's node.
  RNode host_nav() {
    // A bare native node without a stack behind it. Nothing here answers its back events, so tests
    // call the host's back actions themselves.
    const RNode node = native(vesk_spec::kind::kNav, vesk_spec::props::NavProps{});
    tree_->attach(root(), node);
    return node;
  }
  // The newest registered route controller.
  vesk_core::nav::SharedController newest_controller() {
    // Returns an empty pointer when no controller is registered. The last one is the newest, so it
    // has to be fetched right after building the piece that is meant.
    return vesk_core::nav::NAV_STACK.with_shared([](const auto& controllers) {
      return controllers.empty() ? vesk_core::nav::SharedController() : controllers.back().second;
    });
  }
  // The text of the first label at or below `node`, "" when there is none.
  std::string label_text(RNode node) {
    // Searches depth first. A label with empty text does not end the search, since the caller goes
    // on to the next child.
    if (tree_->node_kind(node) == vesk_spec::kind::kLabel) {
      return view_of(node).native().text.value_or("");
    }
    for (const RNode child : children(node)) {
      std::string text = label_text(child);
      if (!text.empty()) return text;
    }
    return "";
  }
  // Shared stack for the tests: each route "r" has a page labelled "page r". Routes have no titles
  // of their own here, so a push is logged under the route text.
  nav::NavStack<std::string> labelled_stack(Signal<Routes> routes) {
    return nav::nav_stack(routes, Label{"root"})
        .title("Home")
        .destination([](const std::string& route) { return Label{"page " + route}; });
  }
};

// ---- Navigation stack ----

TEST_F(NavPieces, AStackPopsAndPushesOnlyPastTheCommonPrefix) {
  const Signal<Routes> routes = scope_.enter([] { return Signal<Routes>(Routes{"a", "b", "c"}); });
  const RNode node = build(labelled_stack(routes));
  EXPECT_EQ(tree_->node_kind(node), vesk_spec::kind::kNav);
  const auto& props = *view_of(node).props_as<vesk_spec::props::NavProps>();
  EXPECT_EQ(props.presentation, vesk_spec::props::NavPresentation::Stack);
  EXPECT_EQ(props.title, "Home");
  // The root content and three pages, so the page of the route at index i is child i + 1.
  ASSERT_EQ(child_count(node), 4u);
  const RNode page_a = children(node)[1];
  EXPECT_EQ(label_text(page_a), "page a");
  EXPECT_THAT(nav_log(node), ElementsAre("push a", "push b", "push c"));

  // The common prefix of {a, b, c} and {a, x} is {a}. Two pops take off c and b, then x is pushed;
  // page a must be the same node as before, which keeps its state.
  routes.set({"a", "x"});
  flush();
  // The top page's title follows its route.
  EXPECT_THAT(nav_log(node),
              ElementsAre("push a", "push b", "push c", "pop", "pop", "push x", "title x"));
  ASSERT_EQ(child_count(node), 3u);
  EXPECT_EQ(children(node)[1], page_a);
  EXPECT_EQ(label_text(children(node)[2]), "page x");

  // An equal list changes nothing.
  routes.set({"a", "x"});
  flush();
  EXPECT_EQ(nav_log(node).size(), 7u);

  // The controller reads the list and writes it.
  const auto controller = newest_controller();
  ASSERT_TRUE(controller);
  // The key is the last route and segments() is the whole list.
  EXPECT_EQ(controller->key(), "x");
  EXPECT_THAT(controller->segments(), ElementsAre("a", "x"));
  // Refused although "a" is in the list. Going to the empty path, which closes all pages, is
  // accepted below.
  EXPECT_FALSE(controller->navigate_to("a"));
  EXPECT_TRUE(controller->push("y"));
  flush();
  EXPECT_EQ(routes.get_untracked(), (Routes{"a", "x", "y"}));
  EXPECT_TRUE(controller->navigate_to(""));
  flush();
  EXPECT_THAT(routes.get_untracked(), IsEmpty());
  EXPECT_EQ(child_count(node), 1u);
  // With the list already empty there is nothing to change, so the controller reports false and
  // not a second success. back() does the same.
  EXPECT_FALSE(controller->navigate_to(""));
  EXPECT_EQ(controller->key(), "");
  EXPECT_FALSE(controller->back());
}

TEST_F(NavPieces, ABackRequestPopsOneRouteAndCountsANativePop) {
  const Signal<Routes> routes = scope_.enter([] { return Signal<Routes>(Routes{"a", "b"}); });
  const RNode node = build(labelled_stack(routes));
  // Child 0 is the root content and child 1 the page of a, so child 2 belongs to b.
  const RNode page_b = children(node)[2];

  // The value true says that the native view has popped already. The route and the page node still
  // go, but a pop patch would remove a second native page, so only the title change is logged.
  emit(node, Event::BackRequested{true});
  EXPECT_EQ(routes.get_untracked(), (Routes{"a"}));
  EXPECT_FALSE(exists(page_b));
  // The native view popped it already.
  EXPECT_THAT(nav_log(node), ElementsAre("push a", "push b", "title a"));

  // With false the native view still shows the page, so the pop patch is sent. No title entry
  // follows, as no route is left.
  emit(node, Event::BackRequested{false});
  EXPECT_THAT(routes.get_untracked(), IsEmpty());
  EXPECT_THAT(nav_log(node), ElementsAre("push a", "push b", "title a", "pop"));
  // Nothing left to go back from.
  emit(node, Event::BackRequested{false});
  EXPECT_EQ(nav_log(node).size(), 4u);
}

TEST_F(NavPieces, AStackJoinsAnOpenHostAndPresentsItselfInAClosedOne) {
  const RNode host_node = host_nav();
  // The host context carries the node to push on, a shared list of back actions and a closed flag;
  // a stack built below uses all three.
  const nav::NavHostCx host = nav::NavHostCx::make(host_node);
  const Signal<Routes> routes = scope_.enter([] { return Signal<Routes>(Routes{"a"}); });

  // The build has to run inside with_nav_host(), because that is how the stack finds the host.
  const RNode joined = scope_.enter([&] {
    return nav::with_nav_host(host, [&] {
      BuildCx cx{root()};
      return labelled_stack(routes).build(cx);
    });
  });
  // The joined stack returns its root content, not a navigation node, and its pages go to the host
  // node. This is why the host has one child for route a and not two.
  EXPECT_EQ(label_text(joined), "root");
  EXPECT_THAT(nav_log(host_node), ElementsAre("push a"));
  EXPECT_EQ(host.back_actions->size(), 1u);
  ASSERT_EQ(child_count(host_node), 1u);  // the page of a

  // A back request on the host reaches the joined stack's page back action.
  (*host.back_actions->back())(false);
  flush();
  EXPECT_THAT(routes.get_untracked(), IsEmpty());
  EXPECT_THAT(nav_log(host_node), ElementsAre("push a", "pop"));
  EXPECT_TRUE(host.back_actions->empty());

  *host.closed = true;
  const RNode own = scope_.enter([&] {
    return nav::with_nav_host(host, [&] {
      BuildCx cx{root()};
      return labelled_stack(scope_.enter([] { return Signal<Routes>(Routes{}); })).build(cx);
    });
  });
  EXPECT_EQ(tree_->node_kind(own), vesk_spec::kind::kNav);
  EXPECT_EQ(view_of(own).props_as<vesk_spec::props::NavProps>()->presentation,
            vesk_spec::props::NavPresentation::Stack);
}

TEST_F(NavPieces, ATornDownJoinedStackTakesItsPagesOffTheHost) {
  const RNode host_node = host_nav();
  const nav::NavHostCx host = nav::NavHostCx::make(host_node);
  // Only the stack lives in the child scope. The routes belong to the outer scope, so the list
  // outlives the stack and its two pages are removed by the disposal, not by a route change.
  const vesk_reactive::Scope inner = vesk_reactive::Scope::create_child(scope_);
  const Signal<Routes> routes = scope_.enter([] { return Signal<Routes>(Routes{"a", "b"}); });
  inner.enter([&] {
    nav::with_nav_host(host, [&] {
      BuildCx cx{root()};
      return labelled_stack(routes).build(cx);
    });
  });
  EXPECT_EQ(child_count(host_node), 2u);
  // Disposal sends one pop for each pushed page and takes back the page actions. Otherwise the
  // host would keep pages that nobody owns.
  inner.dispose();
  EXPECT_EQ(child_count(host_node), 0u);
  EXPECT_THAT(nav_log(host_node), ElementsAre("push a", "push b", "pop", "pop"));
  EXPECT_TRUE(host.back_actions->empty());
}

// A navigation store in memory.
struct MemoryStore final : vesk_core::nav::NavStore {
  // The transparent comparison lets load() look up a string_view without making a string first.
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> load(std::string_view key) override {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  // Replaces an existing value, so only the latest saved list can be read back.
  void save(std::string_view key, std::string_view value) override {
    values[std::string(key)] = std::string(value);
  }
};

TEST_F(NavPieces, AKeyedStackRestoresOnlyFullyConvertedRoutesAndSavesItsList) {
  auto store = std::make_shared<MemoryStore>();
  // The store must be set before the keyed stack is built, since restoring happens during the
  // build.
  vesk_core::nav::set_nav_store(store);
  // The saved form joins segments with "/", so "a/b" restores two routes. In "shown/other" the
  // second segment names no route.
  store->values["strings"] = "a/b";
  store->values["shown"] = "shown/other";
  const Signal<Routes> strings = scope_.enter([] { return Signal<Routes>(Routes{}); });
  auto stack = labelled_stack(strings);
  stack.key = "strings";
  const RNode node = build(std::move(stack));
  // The restored list is written into the application's own signal, and the pages exist right
  // after the build: root, a and b.
  EXPECT_EQ(strings.get_untracked(), (Routes{"a", "b"}));
  EXPECT_EQ(child_count(node), 3u);
  strings.set({"c"});
  flush();
  EXPECT_EQ(store->values["strings"], "c");

  // A segment that names no route restores nothing.
  using Shown = std::vector<nav::Shown>;
  // All or nothing: "shown" alone would convert, but because "other" does not, the list stays
  // empty.
  const Signal<Shown> shown = scope_.enter([] { return Signal<Shown>(Shown{}); });
  auto other = nav::nav_stack(shown, Label{"root"});
  other.key = "shown";
  build(std::move(other));
  EXPECT_THAT(shown.get_untracked(), IsEmpty());
  // The old text is replaced too. The stack saves its current list, which is empty, so the same
  // unusable path is not read again.
  EXPECT_EQ(store->values["shown"], "");
  // The store is set globally, so it is cleared here to keep later tests from restoring out of it.
  vesk_core::nav::set_nav_store(nullptr);
}

TEST_F(NavPieces, ABackGuardVotesWhilePagesArePushedAndMayTakeBackOver) {
  const Signal<Routes> routes = scope_.enter([] { return Signal<Routes>(Routes{}); });
  bool take_over = true;
  std::shared_ptr<const std::function<void()>> held_pop;
  auto stack = labelled_stack(routes);
  // The guard receives a function that does the pop, and its return value says whether it takes
  // the request over. Here it keeps the function and answers true, as a confirmation dialog would.
  stack.back_guard =
      std::make_shared<const std::function<bool(std::shared_ptr<const std::function<void()>>)>>(
          [&](std::shared_ptr<const std::function<void()>> pop) {
            held_pop = std::move(pop);
            return take_over;
          });
  const RNode node = build(std::move(stack));
  routes.set({"a"});
  flush();
  // Since the guard took over, the route stays until the kept function is called.
  emit(node, Event::BackRequested{false});
  EXPECT_EQ(routes.get_untracked(), (Routes{"a"}));
  ASSERT_TRUE(held_pop);
  (*held_pop)();  // the guard resumes
  flush();
  EXPECT_THAT(routes.get_untracked(), IsEmpty());
  // "guard 1" follows the first push and "guard 0" the last pop, so the native side asks the guard
  // only while there is a page to go back from. The refused request left no entry.
  EXPECT_THAT(nav_log(node), ElementsAre("push a", "guard 1", "title a", "pop", "guard 0"));
}

// ---- Gated detail ----

class GatedDetailColumn : public NavPieces {
 protected:
  // The base setup comes first, because the signals need scope_ and the host node needs the tree.
  // The signals are made again inside scope_ and replace the members' initial ones.
  void SetUp() override {
    NavPieces::SetUp();
    scope_.enter([&] {
      gate_ = Signal<bool>(false);
      presentation_ =
          Signal<vesk_spec::props::NavPresentation>(vesk_spec::props::NavPresentation::Split);
      detail_title_ = Signal<std::string>(std::string("Detail"));
    });
    host_node_ = host_nav();
    host_ = nav::NavHostCx::make(host_node_);
  }
  // A detail for the item "inbox". While open it is titled by the changeable detail title, and
  // after closing the host goes back to "Inbox item". A new item list is made on each call, but
  // gate and host are shared.
  nav::GatedDetail<std::string> detail() {
    std::vector<nav::ItemSource<std::string>> sources;
    sources.emplace_back(
        nav::item(std::string("inbox"), "Inbox").page([] { return Label{"inbox page"}; }).fields);
    auto items = nav::SelItems<std::string>::make(std::move(sources), nullptr);
    nav::GatedDetail<std::string> made{"Inbox",
                                       {},
                                       "inbox",
                                       sources::TextSource::fixed("Inbox item"),
                                       sources::into_text(detail_title_),
                                       vesk_reactive::AnyBinding<bool>(gate_),
                                       std::make_shared<const std::function<AnyPiece()>>(
                                           [] { return AnyPiece(Label{"content"}); }),
                                       items,
                                       host_};
    return made;
  }
  // The presentation is passed as a signal, not as a value, so a column that is already built can
  // change its layout later.
  RNode build_column() { return build(nav::gated_detail_piece(detail(), presentation_, root())); }
  // The column's own "vesk.nav", at or below the column's node.
  std::optional<RNode> nested_nav(RNode column) {
    // An empty result means that the column has no navigation node of its own and pushes on the
    // host.
    if (tree_->node_kind(column) == vesk_spec::kind::kNav) return column;
    for (const RNode child : children(column)) {
      if (auto found = nested_nav(child)) return found;
    }
    return std::nullopt;
  }

  // Placeholders until SetUp() assigns the signals made in scope_.
  Signal<bool> gate_{false};
  Signal<vesk_spec::props::NavPresentation> presentation_{vesk_spec::props::NavPresentation::Split};
  Signal<std::string> detail_title_{std::string()};
  RNode host_node_;
  nav::NavHostCx host_;
};

TEST_F(GatedDetailColumn, TheLayoutFollowsThePresentationAndTheHeightClass) {
  using vesk_spec::HeightClass;
  using vesk_spec::WidthClass;
  using vesk_spec::props::NavPresentation;
  struct Case {
    NavPresentation presentation;
    std::optional<HeightClass> height;
    bool nested;
  };
  // Only the Tabs presentation nests, with or without a known height. Cases without a height come
  // first, because the loop never takes back a size class it has set on the root.
  const Case cases[] = {
      {NavPresentation::Stack, std::nullopt, false},
      {NavPresentation::Tabs, std::nullopt, true},
      {NavPresentation::Split, HeightClass::Compact, false},
      {NavPresentation::Tabs, HeightClass::Compact, true},
      {NavPresentation::AdaptiveTabs, HeightClass::Medium, false},
  };
  for (const Case& c : cases) {
    if (c.height) {
      vesk_core::ambient::set_window_size_class(root(), {WidthClass::Medium, *c.height});
    }
    presentation_.set(c.presentation);
    const RNode column = build_column();
    EXPECT_EQ(nested_nav(column).has_value(), c.nested)
        << static_cast<int>(c.presentation) << " " << c.height.has_value();
  }
}

TEST_F(GatedDetailColumn, TheGateOpensAndClosesOnePageOnTheHost) {
  build_column();
  // The gate is set to true twice, yet one page is pushed and one back action registered. A second
  // push would need two closes to undo.
  gate_.set(true);
  flush();
  gate_.set(true);
  flush();
  EXPECT_THAT(nav_log(host_node_), ElementsAre("push Detail", "title Detail"));
  ASSERT_EQ(host_.back_actions->size(), 1u);
  ASSERT_EQ(child_count(host_node_), 1u);
  EXPECT_EQ(label_text(children(host_node_)[0]), "inbox page");

  // The host title follows the detail title only while open.
  detail_title_.set("Renamed");
  flush();
  gate_.set(false);
  flush();
  detail_title_.set("Again");
  flush();
  EXPECT_THAT(nav_log(host_node_), ElementsAre("push Detail", "title Detail", "title Renamed",
                                               "pop", "title Inbox item"));
  EXPECT_EQ(child_count(host_node_), 0u);
  EXPECT_TRUE(host_.back_actions->empty());

  // A back request the native view already carried out closes without a pop patch.
  gate_.set(true);
  flush();
  (*host_.back_actions->back())(true);
  flush();
  EXPECT_FALSE(gate_.get_untracked());
  EXPECT_EQ(child_count(host_node_), 0u);
  const std::vector<std::string> log = nav_log(host_node_);
  // Still the one pop of the first close: the back action got true, so the page and the gate were
  // closed without a patch.
  EXPECT_EQ(std::count(log.begin(), log.end(), "pop"), 1);
  // The next close otherwise sends one again.
  gate_.set(true);
  flush();
  gate_.set(false);
  flush();
  const std::vector<std::string> later = nav_log(host_node_);
  EXPECT_EQ(std::count(later.begin(), later.end(), "pop"), 2);
}

TEST_F(GatedDetailColumn, ResetWithTheEmptyPathClosesAnOpenDetail) {
  build_column();
  const auto controller = newest_controller();
  ASSERT_TRUE(controller);
  // Closed already, so there is nothing to reset and the answer is false.
  EXPECT_FALSE(controller->navigate_to(""));
  gate_.set(true);
  flush();
  // The detail's page follows the gate and the selection, not a path, so other routes and pushes
  // are refused even while it is open. Only the empty path is accepted, and it sets the gate to
  // false.
  EXPECT_FALSE(controller->navigate_to("inbox"));
  EXPECT_FALSE(controller->push("x"));
  EXPECT_TRUE(controller->navigate_to(""));
  flush();
  EXPECT_FALSE(gate_.get_untracked());
  EXPECT_EQ(child_count(host_node_), 0u);
  EXPECT_EQ(controller->key(), "");
}

TEST_F(GatedDetailColumn, ANestedColumnPushesOnItsOwnNodeAndAnswersItsBackRequests) {
  // Tabs gives the column a navigation node of its own, so this detail must leave the outer host
  // untouched until the layout changes.
  presentation_.set(vesk_spec::props::NavPresentation::Tabs);
  vesk_core::ambient::set_window_size_class(
      root(), {vesk_spec::WidthClass::Compact, vesk_spec::HeightClass::Compact});
  const RNode column = build_column();
  const std::optional<RNode> nav_node = nested_nav(column);
  ASSERT_TRUE(nav_node);
  // The first child is the column's content, which takes the place of a stack's root; the detail
  // page comes after it.
  EXPECT_EQ(label_text(children(*nav_node)[0]), "content");
  gate_.set(true);
  flush();
  EXPECT_THAT(nav_log(*nav_node), ElementsAre("push Detail", "title Detail"));
  // The nested node answers its own back event. As the native view has popped already, the log
  // gets the title but no pop, and only the content child remains.
  emit(*nav_node, Event::BackRequested{true});
  EXPECT_FALSE(gate_.get_untracked());
  EXPECT_THAT(nav_log(*nav_node), ElementsAre("push Detail", "title Detail", "title Inbox item"));
  EXPECT_EQ(child_count(*nav_node), 1u);

  // Flipping the layout while open closes it on the old host and opens it on the new one.
  gate_.set(true);
  flush();
  // The gate stays true during the change. The old node is destroyed together with its page, and
  // the rebuilt column pushes the detail once on the outer host.
  presentation_.set(vesk_spec::props::NavPresentation::Split);
  flush();
  EXPECT_FALSE(exists(*nav_node));
  EXPECT_THAT(nav_log(host_node_), ElementsAre("push Detail"));
  EXPECT_EQ(child_count(host_node_), 1u);
}

TEST_F(GatedDetailColumn, TheDestinationGateMatchesTheSelectionsRouteKey) {
  const Signal<std::optional<std::string>> selection =
      scope_.enter([] { return Signal<std::optional<std::string>>(std::nullopt); });
  // The empty route stands for an absent selection, so this predicate is true at the start and
  // turns false as soon as a key is selected.
  const nav::Predicate empty = nav::destination_gate(selection, "");
  const nav::Predicate inbox = nav::destination_gate(selection, "inbox");
  EXPECT_TRUE((*empty)());
  EXPECT_FALSE((*inbox)());
  selection.set("inbox");
  // No flush is needed: the predicate reads the selection each time it is called.
  EXPECT_FALSE((*empty)());
  EXPECT_TRUE((*inbox)());
}

TEST_F(GatedDetailColumn, AnAbsentOptionalKeyIsTheEmptyRoute) {
  using Key = std::optional<std::string>;
  const Signal<bool> gate = scope_.enter([] { return Signal<bool>(false); });
  std::vector<nav::ItemSource<Key>> sources;
  // The item has the absent key and no page, so the page must come from the destination below.
  auto none = nav::item(Key(), "All");
  none.fields.immersive = true;
  sources.emplace_back(std::move(none.fields));
  // Records the key the destination receives. A key that went through the route text and came back
  // as an empty string would differ from Key().
  std::vector<Key> built_for;
  auto items = nav::SelItems<Key>::make(
      std::move(sources),
      std::make_shared<const std::function<AnyPiece(const Key&)>>([&](const Key& key) {
        built_for.push_back(key);
        return AnyPiece(Label{"all"});
      }));
  nav::GatedDetail<Key> made{
      "All",
      {},
      Key(),
      std::nullopt,
      std::nullopt,
      vesk_reactive::AnyBinding<bool>(gate),
      std::make_shared<const std::function<AnyPiece()>>([] { return AnyPiece(Label{"content"}); }),
      items,
      host_};
  build(nav::gated_detail_piece(std::move(made), presentation_, root()));
  gate.set(true);
  flush();
  // The patches are read directly because nav_log() leaves out all but the title. With neither an
  // item title nor a detail title there is exactly one patch, the push under "All", and no title
  // patch after it.
  const auto pushes = view_of(host_node_).patches_of<NavPatch>();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(std::get<NavPatch::Push>(pushes[0]), (NavPatch::Push{"All", true}));
  EXPECT_THAT(built_for, ElementsAre(Key()));
}

// ---- Covers ----

class CoverPiece : public NavPieces {
 protected:
  void SetUp() override {
    NavPieces::SetUp();
    open_ = scope_.enter([] { return Signal<std::optional<std::string>>(std::nullopt); });
  }
  RNode build_cover() {
    return build(nav::cover(open_, [this](const std::string& route) {
      // Counts content builds, so a test can tell rebuilt content from content that was kept.
      ++built_;
      return Label{"cover " + route};
    }));
  }
  Signal<std::optional<std::string>> open_{std::nullopt};
  int built_ = 0;
};

TEST_F(CoverPiece, AValuePresentsOnceAndAClearDismissesOnce) {
  const RNode node = build_cover();
  EXPECT_EQ(tree_->node_kind(node), vesk_spec::kind::kCover);
  EXPECT_THAT(cover_log(node), IsEmpty());
  open_.set("a");
  flush();
  // An equal value must neither present nor build again, so one entry is expected.
  open_.set("a");
  flush();
  EXPECT_THAT(cover_log(node), ElementsAre("present"));
  EXPECT_EQ(label_text(node), "cover a");
  const auto controller = newest_controller();
  ASSERT_TRUE(controller);
  // The layer is at least 1 while presented and 0 when closed. It is read into a variable because
  // presenting "b" raises it.
  const std::uint64_t first_layer = controller->layer();
  EXPECT_GE(first_layer, 1u);
  EXPECT_EQ(controller->key(), "a");

  // Another value replaces the content and presents again without a dismiss in between.
  open_.set("b");
  flush();
  EXPECT_THAT(cover_log(node), ElementsAre("present", "present"));
  EXPECT_EQ(label_text(node), "cover b");
  EXPECT_GT(controller->layer(), first_layer);

  open_.set(std::nullopt);
  flush();
  open_.set(std::nullopt);
  flush();
  EXPECT_THAT(cover_log(node), ElementsAre("present", "present", "dismiss"));
  EXPECT_EQ(controller->layer(), 0u);
  EXPECT_EQ(label_text(node), "cover b");  // the content stays until the layer is gone
  // Dismissing has two steps: the patch starts it, and this event reports that the native layer is
  // gone. Only then is the content removed, so it does not vanish while still visible.
  emit(node, Event::CoverDismissed{});
  EXPECT_EQ(child_count(node), 0u);
  EXPECT_THAT(controller->segments(), IsEmpty());
}

TEST_F(CoverPiece, AValueWhileDismissingPresentsAnewAndALateLayerGoneIsIgnored) {
  const RNode node = build_cover();
  open_.set("a");
  flush();
  // The sequence is open, close and open again with no CoverDismissed in between. The content is
  // built a second time and the first is removed, hence two builds and one child.
  open_.set(std::nullopt);
  flush();
  open_.set("a");
  flush();
  EXPECT_THAT(cover_log(node), ElementsAre("present", "dismiss", "present"));
  EXPECT_EQ(built_, 2);
  EXPECT_EQ(child_count(node), 1u);
  // This event belongs to the earlier dismissal. If it were applied to the current state, it would
  // remove the content that has just been presented.
  emit(node, Event::CoverDismissed{});
  EXPECT_EQ(child_count(node), 1u);
  EXPECT_EQ(label_text(node), "cover a");
}

TEST_F(CoverPiece, BackClosesUnlessDismissalIsDisabled) {
  const RNode node = build_cover();
  open_.set("a");
  flush();
  // The token identifies this one request to disable dismissal and is needed to take it back
  // below.
  const vesk_core::shield::ShieldToken token = vesk_core::shield::push_dismiss_disabled();
  flush();
  // Ignored while dismissal is disabled: the value stays and no patch is logged.
  emit(node, Event::BackRequested{false});
  EXPECT_EQ(open_.get_untracked(), std::optional<std::string>("a"));
  vesk_core::shield::pop_dismiss_disabled(token);
  flush();
  // The same event now clears the value, and the dismiss patch follows from that.
  emit(node, Event::BackRequested{false});
  EXPECT_EQ(open_.get_untracked(), std::nullopt);
  EXPECT_THAT(cover_log(node), ElementsAre("present", "disabled 1", "disabled 0", "dismiss"));
}

TEST_F(CoverPiece, AClosedCoverTakesNoRouteAndTheEmptyRouteClosesAnOpenOne) {
  build_cover();
  const auto controller = newest_controller();
  ASSERT_TRUE(controller);
  EXPECT_FALSE(controller->is_active());
  // Nothing is open: the root is shown already.
  EXPECT_FALSE(controller->navigate_to(""));
  EXPECT_EQ(open_.get_untracked(), std::nullopt);
  // Navigating a closed cover opens it by writing the route into the value. It counts as active
  // only after that, with "menu" as its single segment.
  EXPECT_TRUE(controller->navigate_to("menu"));
  flush();
  EXPECT_TRUE(controller->is_active());
  EXPECT_THAT(controller->segments(), ElementsAre("menu"));
  EXPECT_TRUE(controller->navigate_to(""));
  flush();
  EXPECT_EQ(open_.get_untracked(), std::nullopt);
  EXPECT_FALSE(controller->is_active());
}

TEST_F(CoverPiece, AControllerBuiltInsideAPresentedCoverRanksAboveTheOutside) {
  const Signal<Routes> outside = scope_.enter([] { return Signal<Routes>(Routes{"y"}); });
  // Both stacks have one route, so each could answer a back request; only the ranking decides
  // which one does.
  const Signal<Routes> inside = scope_.enter([] { return Signal<Routes>(Routes{"x"}); });
  build(nav::nav_stack(outside, Label{"outside"}));
  build(nav::cover(open_,
                   [inside](const std::string&) { return nav::nav_stack(inside, Label{"in"}); }));
  open_.set("a");
  flush();
  // The inner stack goes first, though the outer one also has a route. The flush after each step
  // lets the controllers see the new state before the next request.
  EXPECT_TRUE(vesk_core::nav::nav_back());
  flush();
  EXPECT_THAT(inside.get_untracked(), IsEmpty());
  EXPECT_EQ(outside.get_untracked(), Routes{"y"});
  // Then the cover itself closes, and only then the outside goes back.
  EXPECT_TRUE(vesk_core::nav::nav_back());
  flush();
  EXPECT_EQ(open_.get_untracked(), std::nullopt);
  EXPECT_EQ(outside.get_untracked(), Routes{"y"});
  EXPECT_TRUE(vesk_core::nav::nav_back());
  flush();
  EXPECT_THAT(outside.get_untracked(), IsEmpty());
}

TEST_F(CoverPiece, AComposedSheetWrapsTheContentWhereTheBackEndHasNoSheet) {
  // The sheet must be unsupported before the cover is presented; otherwise the composed form would
  // not be needed.
  toolkit_->set_capability(vesk_spec::Cap::CoverSheet, vesk_process::Support::Unsupported);
  vesk_core::ambient::set_window_size_class(
      root(), {vesk_spec::WidthClass::Medium, vesk_spec::HeightClass::Medium});
  auto piece = nav::cover(open_, [](const std::string&) { return Label{"sheet"}; });
  piece.sheet = true;
  const RNode node = build(std::move(piece));
  open_.set("a");
  flush();
  const auto presents = view_of(node).patches_of<CoverPatch>();
  ASSERT_EQ(presents.size(), 1u);
  // The cover itself is filled with the colour whose four channels are all zero, and its only
  // child is a wrapper, not the label. label_text() still finds "sheet", as it searches below the
  // wrapper.
  const auto& present = std::get<CoverPatch::Present>(presents[0]);
  EXPECT_EQ(present.fill, vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 0, 0}));
  ASSERT_EQ(child_count(node), 1u);
  EXPECT_NE(tree_->node_kind(children(node)[0]), vesk_spec::kind::kLabel);
  EXPECT_EQ(label_text(node), "sheet");
}

}  // namespace
}  // namespace vesk_pieces::testing
