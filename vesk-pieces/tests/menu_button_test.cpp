// Menu buttons and composed menus on the recording back end: the provider and its menu scopes,
// the composed panel's rows, its placement, and how its cover takes part in navigation.
#include "piece_fixture.hpp"

#include <vesk_pieces/chrome/menu_button.hpp>
#include <vesk_pieces/nav/host.hpp>

#include <vesk_core/menu.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using menus::MenuEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_reactive::Signal;
using vesk_spec::Event;
using vesk_spec::MenuItem;

// The closures built here capture `this`, so `enabled_` and `calls_` are the shared state of every
// test: a test flips `enabled_` between requests and reads `calls_` to see which actions ran.
// Menus are driven by events on the button or its cover and judged by the views, patches and
// frames that result.
class MenuButtons : public PieceFixture {
 protected:
  // Disposal and the flush after it come before the base tear-down, so cleanups run while the tree
  // and the members reached through `this` still exist.
  void TearDown() override {
    scope_.dispose();
    vesk_reactive::flush_sync();
    PieceFixture::TearDown();
  }
  // Flushes after the event, so a test can assert on the outcome straight away.
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  // The anchor is a rectangle of zero size, so the requested point alone decides where the menu
  // goes.
  void request(RNode node, vesk_geometry::Point at) {
    emit(node, Event::MenuRequested{vesk_geometry::Rect{at, {0, 0}}});
  }
  // Six top-level entries, but the composed panel numbers only the rows that show an item: Open 0,
  // Pinned 1, Inner 2, Inert 3, Off 4. The separator and the "More" heading take no number, so
  // adding or moving an entry shifts the row ids used in the tests.
  std::vector<MenuEntry> entries() {
    std::vector<MenuEntry> made;
    made.push_back(MenuEntry::make("Open").action([this] { calls_.push_back("open"); }));
    made.push_back(MenuEntry::make("Pinned").checked(true).action([] {}));
    made.push_back(MenuEntry::separator());
    made.push_back(menus::sub_menu("More", {MenuEntry::make("Inner").checked(false).action(
                                               [this] { calls_.push_back("inner"); })}));
    made.push_back(MenuEntry::make("Inert"));  // no action: id 0
    made.push_back(MenuEntry::make("Off").enabled(false).action([] {}));
    return made;
  }
  RNode build_button() {
    // The enabled value reads a plain bool, not a signal. Changing `enabled_` notifies nothing and
    // is noticed only when the value is next evaluated, as on the next request.
    return build(menus::MenuButton(leaves::button("Menu"),
                                   menus::MenuSource([this] { return entries(); }),
                                   canvas::Reactive<bool>::computed([this] { return enabled_; })));
  }
  // The cover of the composed menu mounted beside `button`, once mounted.
  std::optional<RNode> cover_of(RNode button) {
    return find_kind(tree_->node_data(button)->parent, vesk_spec::kind::kCover);
  }
  // Depth first, testing the node itself before its children, so with several matches the first in
  // tree order wins.
  std::optional<RNode> find_kind(RNode node, std::string_view kind) {
    if (tree_->node_kind(node) == kind) return node;
    for (const RNode child : children(node)) {
      if (auto found = find_kind(child, kind)) return found;
    }
    return std::nullopt;
  }
  // Counts over all recorded patches, so the number never falls when the menu is dismissed; a
  // second presentation would give 2.
  std::size_t presents(RNode cover) {
    std::size_t count = 0;
    for (const auto& patch : view_of(cover).patches_of<vesk_spec::props::CoverPatch>()) {
      if (std::holds_alternative<vesk_spec::props::CoverPatch::Present>(patch)) ++count;
    }
    return count;
  }
  // A node without text yields "?", which fails a comparison instead of throwing.
  std::string text_of(RNode label) { return view_of(label).native().text.value_or("?"); }
  // The opacity of the nearest node with a view at or above `node` that is not fully opaque.
  double opacity_of(RNode node) {
    // Walks up through the parents, passing over nodes that have no view. It returns the first
    // opacity other than 1 and does not multiply nested ones.
    for (RNode at = node; at != vesk_core::tree::kNullNode;) {
      const auto* view = toolkit_->view_of(vesk_core::tree::to_node_id(at));
      if (view != nullptr && view->opacity() != 1.0) return view->opacity();
      const auto* data = tree_->node_data(at);
      if (data == nullptr) break;
      at = data->parent;
    }
    return 1.0;
  }

  bool enabled_ = true;
  // Nothing empties this during a test, so each expectation lists the whole history of actions so
  // far.
  std::vector<std::string> calls_;
};

TEST_F(MenuButtons, TheProviderLowersInAScopeReleasedByTheNextRequest) {
  const RNode button = build_button();
  // Calling the provider directly yields the lowered items without sending a MenuRequested event.
  const vesk_spec::MenuProvider& provider = view_of(button).input().button_menu;
  ASSERT_TRUE(provider);
  const std::vector<MenuItem> first = provider({0, 0});
  // Here the separator and the submenu each count as one item, and Inner sits inside More.
  ASSERT_EQ(first.size(), 6u);
  const std::uint64_t open_id = std::get<MenuItem::Item>(first[0]).action;
  // Id 0 stands for an entry without an action, so a registered action must have another id.
  ASSERT_NE(open_id, 0u);
  vesk_core::menu::dispatch_menu_action(open_id);
  EXPECT_THAT(calls_, ElementsAre("open"));

  // Disabled: nothing, and the last menu's ids stay.
  enabled_ = false;
  EXPECT_THAT(provider({0, 0}), IsEmpty());
  vesk_core::menu::dispatch_menu_action(open_id);
  EXPECT_THAT(calls_, ElementsAre("open", "open"));

  // A new request releases them.
  enabled_ = true;
  const std::vector<MenuItem> second = provider({0, 0});
  // The old id is tried only after the second lowering. Dispatching it must be harmless and leave
  // `calls_` at two entries.
  vesk_core::menu::dispatch_menu_action(open_id);
  EXPECT_THAT(calls_, ElementsAre("open", "open"));
  vesk_core::menu::dispatch_menu_action(std::get<MenuItem::Item>(second[0]).action);
  EXPECT_THAT(calls_, ElementsAre("open", "open", "open"));
}

TEST_F(MenuButtons, ARequestOpensTheComposedPanelWithNumberedRows) {
  const RNode button = build_button();
  EXPECT_FALSE(cover_of(button));  // nothing is mounted before the first request
  enabled_ = false;
  request(button, {10, 20});
  EXPECT_FALSE(cover_of(button));
  enabled_ = true;
  request(button, {10, 20});
  const std::optional<RNode> cover = cover_of(button);
  ASSERT_TRUE(cover);
  EXPECT_EQ(presents(*cover), 1u);

  // A missing row records a failure naming the id and returns a default node. ASSERT_TRUE cannot
  // be used here, because it returns void from a lambda that has to return a node.
  const auto row = [&](std::string_view id) {
    const std::optional<RNode> found = tree_->find_by_id(id);
    EXPECT_TRUE(found) << id;
    return found.value_or(RNode{});
  };
  EXPECT_EQ(text_of(row("vesk_menu_item:0")), "Open");
  // A checked entry gets a check mark and an en space, an unchecked one two en spaces, and an
  // entry with no checked state, such as Open, no prefix at all.
  EXPECT_EQ(text_of(row("vesk_menu_item:1")), "\u2713\u2002Pinned");
  EXPECT_EQ(text_of(row("vesk_menu_item:2")), "\u2002\u2002Inner");
  EXPECT_EQ(text_of(row("vesk_menu_item:3")), "Inert");
  EXPECT_EQ(text_of(row("vesk_menu_item:4")), "Off");
  EXPECT_FALSE(tree_->find_by_id("vesk_menu_item:5"));

  // Rows without an action or disabled are dimmed and do nothing when tapped.
  EXPECT_EQ(opacity_of(row("vesk_menu_item:0")), 1.0);
  EXPECT_DOUBLE_EQ(opacity_of(row("vesk_menu_item:3")), 0.45);
  EXPECT_DOUBLE_EQ(opacity_of(row("vesk_menu_item:4")), 0.45);

  // A tap on an enabled row closes the menu, then runs the action.
  emit(row("vesk_menu_item:2"), Event::Tap{{1, 1}});
  EXPECT_THAT(calls_, ElementsAre("inner"));
  EXPECT_TRUE(std::holds_alternative<vesk_spec::props::CoverPatch::Dismiss>(
      view_of(*cover).patches_of<vesk_spec::props::CoverPatch>().back()));
}

TEST_F(MenuButtons, SubmenuRowsAreInsetTwelvePointsMoreThanTheirLevel) {
  const RNode button = build_button();
  request(button, {0, 0});
  const std::optional<RNode> cover = cover_of(button);
  ASSERT_TRUE(cover);
  // The cover learns the host's size from this event, and the frames read below depend on that
  // layout.
  emit(*cover, Event::Resized{{400, 400}});
  const auto inset_of = [&](std::string_view id) {
    const RNode label = *tree_->find_by_id(id);
    return tree_->node_frame(label)->origin.x;
  };
  EXPECT_DOUBLE_EQ(inset_of("vesk_menu_item:0"), 12);
  // Inner is one level down: 12 for the level it belongs to plus 12 for the nesting.
  EXPECT_DOUBLE_EQ(inset_of("vesk_menu_item:2"), 24);
}

TEST_F(MenuButtons, ThePanelStaysInsideTheHost) {
  struct Case {
    vesk_geometry::Size host;
    vesk_geometry::Point at;
    bool clamped;
  };
  const Case cases[] = {
      {{400, 400}, {300, 390}, true},  // moved left and up
      {{400, 400}, {20, 30}, false},   // fits where asked
      {{100, 30}, {50, 10}, true},     // larger than the host: at 0
      {{1, 1}, {300, 390}, false},     // a degenerate host: unclamped
  };
  for (const Case& c : cases) {
    const RNode button = build_button();
    request(button, c.at);
    const RNode cover = *cover_of(button);
    emit(cover, Event::Resized{c.host});
    // The child order matters: the cover's first child holds the backdrop at 0 and the panel at 1.
    const RNode place = children(cover).at(0);
    const RNode panel = children(place).at(1);
    ASSERT_TRUE(tree_->node_frame(panel));
    const vesk_geometry::Rect frame = *tree_->node_frame(panel);
    EXPECT_DOUBLE_EQ(frame.size.width, menus::kComposedMenuWidth);
    if (!c.clamped) {
      // On the 1 by 1 host the clamp would give an x of at most 1, so finding 300 shows that no
      // clamp was applied.
      EXPECT_EQ(frame.origin, c.at);
    } else {
      // The lower bound is applied last. With a host 100 wide and a wider panel, `100 - width` is
      // negative, `min` picks it over 50, and `max` raises it to 0.
      EXPECT_DOUBLE_EQ(frame.origin.x,
                       std::max(0.0, std::min(c.at.x, c.host.width - frame.size.width)));
      EXPECT_DOUBLE_EQ(frame.origin.y,
                       std::max(0.0, std::min(c.at.y, c.host.height - frame.size.height)));
      EXPECT_LE(frame.origin.x, c.at.x);
    }
    // The backdrop closes the menu.
    emit(children(place).at(0), Event::Tap{{1, 1}});
    EXPECT_TRUE(std::holds_alternative<vesk_spec::props::CoverPatch::Dismiss>(
        view_of(cover).patches_of<vesk_spec::props::CoverPatch>().back()));
    // Dismissal takes two steps: the Dismiss patch asks for it, and this event reports that it has
    // happened.
    emit(cover, Event::CoverDismissed{});
    // The next case's button is the root's only child again.
    tree_->remove_subtree(tree_->node_data(button)->parent);
  }
}

TEST_F(MenuButtons, AMountedMenuCoverLeavesRoutesToTheSelector) {
  std::vector<std::string> taken;
  scope_.enter([&] {
    nav::register_route_surface_in_layer(
        nav::NavLayer::fresh(),
        [&](std::string_view segment) {
          taken.emplace_back(segment);
          return true;
        },
        [] { return false; }, [] { return std::string(); }, [](std::string_view) { return false; },
        [] { return std::vector<std::string>(); });
  });
  const RNode button = build_button();
  request(button, {0, 0});
  const RNode cover = *cover_of(button);
  emit(cover, Event::BackRequested{false});
  emit(cover, Event::CoverDismissed{});
  // After dismissal the cover node stays in the tree, but its content is gone.
  EXPECT_EQ(child_count(cover), 0u);

  EXPECT_TRUE(vesk_core::nav::navigate("today"));
  flush();
  EXPECT_THAT(taken, ElementsAre("today"));
  // Still one presentation: the route went to the selector and did not open the menu again.
  EXPECT_EQ(presents(cover), 1u);
}

}  // namespace
}  // namespace vesk_pieces::testing
