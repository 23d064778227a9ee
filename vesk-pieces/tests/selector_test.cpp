// The sidebar selector on the recording back end: a description shaped like the planner's main
// window (views, lists under group headers, tags, tools, a content list) and a string-keyed one,
// with the desktop answers of the navigation capabilities unless a test changes them.
#include "piece_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/nav/selector.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/stores.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/window.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using ::testing::ElementsAre;
using vesk_process::Support;
using vesk_reactive::Signal;
using vesk_spec::Cap;
using vesk_spec::Event;
using vesk_spec::props::NavMenuPatch;
using vesk_spec::props::NavPatch;
using vesk_spec::props::NavPresentation;
using Key = std::optional<std::string>;
using Row = std::pair<std::string, std::string>;  // (list id, group id; "" continues the run)

// In-memory selection store. values holds the latest text per key, while saves logs each call in
// order, so a test can tell a repeated save of the same text from no save at all.
class MemoryStore final : public vesk_core::nav::NavStore {
 public:
  std::optional<std::string> load(std::string_view key) override {
    // The map compares plain std::string keys, so the view has to be copied into a string for the
    // lookup.
    auto found = values.find(std::string(key));
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  void save(std::string_view key, std::string_view value) override {
    saves.emplace_back(key, value);
    values[std::string(key)] = std::string(value);
  }
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> saves;
};

// Fixture for the selector. The signals below are members created outside scope_, so they outlive
// scope_.dispose(). Tests use this to tear one host down and build another in the same run, but
// must then reset the signals themselves, because the old selection is still in them. Capabilities
// and the window size class are normally set before the build.
class Selector : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    // The toolbar adds its handlers to the routes before they are installed, since
    // set_event_routes takes the finished object by move.
    vesk_core::tree::EventRoutes routes;
    vesk_core::toolbar::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    for (const Cap cap : {Cap::NavSplit, Cap::NavTabs, Cap::NavRepresent, Cap::NavContentList}) {
      toolkit_->set_capability(cap, Support::Native);
    }
    toolkit_->set_capability(Cap::NavTabsAdaptive, Support::Unsupported);
    vesk_core::ambient::set_window_size_class(
        root(), {vesk_spec::WidthClass::Expanded, vesk_spec::HeightClass::Expanded});
  }
  void TearDown() override {
    // The scope goes first, so that the effects and controllers of the built hosts are gone before
    // the store and the toolbars they may use are reset.
    scope_.dispose();
    flush();
    vesk_core::nav::set_nav_store(nullptr);
    vesk_core::toolbar::reset_toolbars();
    PieceFixture::TearDown();
  }
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  // The host's navigation patches in short form: "push x", "pop", "show 1", "order 1 0",
  // "level 1", "list 0".
  std::vector<std::string> nav_log(RNode node) {
    // Patches of other kinds, such as Guard, are left out. A push is logged by page title and a
    // shown tab by row index, so in these descriptions "push b" and "show 1" can refer to the same
    // item.
    std::vector<std::string> log;
    for (const NavPatch& patch : view_of(node).patches_of<NavPatch>()) {
      if (const auto* push = std::get_if<NavPatch::Push>(&patch)) {
        log.push_back("push " + push->title);
      } else if (std::holds_alternative<NavPatch::Pop>(patch)) {
        log.push_back("pop");
      } else if (const auto* show = std::get_if<NavPatch::SelectTab>(&patch)) {
        log.push_back("show " + std::to_string(show->row));
      } else if (const auto* order = std::get_if<NavPatch::Reorder>(&patch)) {
        std::string text = "order";
        for (const auto i : order->order) text += " " + std::to_string(i);
        log.push_back(text);
      } else if (const auto* level = std::get_if<NavPatch::ContentLevel>(&patch)) {
        log.push_back(level->entered ? "level 1" : "level 0");
      } else if (const auto* list = std::get_if<NavPatch::ListColumn>(&patch)) {
        log.push_back(list->shown ? "list 1" : "list 0");
      }
    }
    return log;
  }
  std::vector<NavMenuPatch::Columns> columns_of(RNode menu) {
    std::vector<NavMenuPatch::Columns> found;
    for (const NavMenuPatch& patch : view_of(menu).patches_of<NavMenuPatch>()) {
      if (const auto* columns = std::get_if<NavMenuPatch::Columns>(&patch)) {
        found.push_back(*columns);
      }
    }
    return found;
  }
  // The titles of the host's detail pages, in child order.
  std::vector<std::string> detail_pages(RNode host) {
    std::vector<std::string> titles;
    for (const RNode child : children(host)) {
      const auto* props = view_of(child).props_as<vesk_spec::props::NavPageProps>();
      // The pane is checked because the host can have page children that are not detail pages,
      // such as the one holding the sidebar.
      if (props != nullptr && props->pane == vesk_spec::props::Pane::Content) {
        titles.push_back(props->title);
      }
    }
    return titles;
  }
  // Dereferences without a check, so it is only for descriptions whose sidebar has the id
  // "nav_menu". With row dragging available or collapsible sections the sidebar gets another id,
  // and those tests look it up themselves.
  RNode menu() { return *tree_->find_by_id("nav_menu"); }
  // The texts of the labels under a node, depth first.
  std::vector<std::string> labels_under(RNode node) {
    std::vector<std::string> found;
    for (const RNode child : children(node)) {
      // The toolkit is asked directly because the result may be null for a node without a view.
      // The recursion still goes below such a node, so labels under it are found.
      const vesk_testing::RecordedView* view =
          toolkit_->view_of(vesk_core::tree::to_node_id(child));
      if (view != nullptr) {
        if (const auto* label = view->props_as<vesk_spec::props::LabelProps>()) {
          found.push_back(label->text);
        }
      }
      for (std::string& text : labels_under(child)) found.push_back(std::move(text));
    }
    return found;
  }
  // The host's detail page nodes, in child order.
  std::vector<RNode> detail_page_nodes(RNode host) {
    std::vector<RNode> pages;
    for (const RNode child : children(host)) {
      const auto* props = view_of(child).props_as<vesk_spec::props::NavPageProps>();
      if (props != nullptr && props->pane == vesk_spec::props::Pane::Content)
        pages.push_back(child);
    }
    return pages;
  }
  vesk_core::nav::SharedController newest_controller() {
    // Takes the controller registered last and copies the shared handle out of the locked list;
    // the handle is empty when nothing is registered, which callers check first.
    return vesk_core::nav::NAV_STACK.with_shared([](const auto& controllers) {
      return controllers.empty() ? vesk_core::nav::SharedController() : controllers.back().second;
    });
  }

  // A content list that contributes a "new_task" toolbar button.
  static nav::PageBuilder content_with_new_task() {
    return nav::page_builder([] {
      // current_chrome() is read while the content is being built, so the button is contributed to
      // the chrome in effect at that point and not to the one in effect where the test creates the
      // builder.
      return vesk_core::build::PieceFn{[](BuildCx& cx) {
        toolbar::contribute(vesk_core::toolbar::current_chrome(),
                            toolbar::into_source(toolbar::toolbar_button("new_task", "New task")));
        return Label{"content"}.build(cx);
      }};
    });
  }

  // The planner-shaped description: eight views, lists under group headers, tags and tools.
  nav::Nav<Signal<Key>, Key> planner() {
    auto nav = nav::Nav<Signal<Key>, Key>(selection).title("Planner");
    for (const char* view :
         {"inbox", "today", "planned", "starred", "all", "notes", "completed", "trash"}) {
      const std::string name = view;
      auto item = nav::item(Key(name), name).page([this, name] {
        // Counts how often each page is built, which is how the tests tell a kept page from a
        // rebuilt one. Only these eight views have a counted page; the lists, tags and tools have
        // none.
        ++builds[name];
        return Label{"page " + name};
      });
      // The badge closure reads the signal each time it runs, so a later write to inbox_badge
      // reaches the menu without a new description.
      if (name == "inbox")
        item = std::move(item).badge([badge = inbox_badge] { return badge.get(); });
      nav = std::move(nav).items(std::move(item));
    }
    nav = std::move(nav)
              .items(nav::nav_items([lists = lists] { return lists.get(); },
                                    [](const Row& row) {
                                      auto item = nav::item(Key(row.first), row.first);
                                      // An empty group leaves the item without a section, which
                                      // makes it continue the run above. With the default rows l1
                                      // opens "work", l2 stays under it and l3 opens "home".
                                      if (!row.second.empty()) {
                                        item = std::move(item).section_id("group-" + row.second,
                                                                          row.second);
                                      }
                                      return item;
                                    }))
              .section("Tags", nav::item(Key("tag-red"), "red"))
              .section("Tools", std::make_tuple(nav::item(Key("organize"), "Organize"),
                                                nav::item(Key("servers"), "Servers")))
              .content_list(
                  nav::ContentList<Key>([] { return Label{"content"}; }, 370.0).detail_for(detail));
    // Set here and not in settings(), so the tests that go through a controller or through pending
    // segments use this description.
    nav.fields.routed = true;
    return nav;
  }
  // A string-keyed description of the given keys, each with a counted page.
  nav::Nav<Signal<std::string>, std::string> settings(std::vector<std::string> keys) {
    // For this selection type the empty string plays the part that nullopt plays in planner():
    // nothing is selected.
    auto nav = nav::Nav<Signal<std::string>, std::string>(names).title("Settings");
    for (const std::string& key : keys) {
      nav = std::move(nav).item(key, key, [this, key] {
        ++builds[key];
        return Label{"page " + key};
      });
    }
    return nav;
  }

  Signal<Key> selection{Key()};
  Signal<std::string> names{std::string()};
  Signal<std::vector<Row>> lists{std::vector<Row>{{"l1", "work"}, {"l2", ""}, {"l3", "home"}}};
  Signal<std::optional<std::string>> detail{std::nullopt};
  Signal<std::string> inbox_badge{std::string("3")};
  std::map<std::string, int> builds;
};

TEST_F(Selector, TheDesktopAnswersGiveASplitHostWithTheMenuAndTheFirstRowSelected) {
  const RNode host = build(planner());
  flush();
  const auto* props = view_of(host).props_as<vesk_spec::props::NavProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(tree_->node_kind(host), vesk_spec::kind::kNav);
  EXPECT_EQ(props->list_width, std::optional<double>(370.0));
  EXPECT_EQ(props->presentation, NavPresentation::Split);
  EXPECT_TRUE(props->list_shown);
  EXPECT_TRUE(props->automatic);

  const RNode menu_node = menu();
  EXPECT_EQ(tree_->node_kind(menu_node), vesk_spec::kind::kNavMenu);
  const auto* menu_props = view_of(menu_node).props_as<vesk_spec::props::NavMenuProps>();
  ASSERT_NE(menu_props, nullptr);
  EXPECT_TRUE(menu_props->rows.ids.empty());
  // Eight views, three lists, one tag and two tools make 14 rows. Row 8 is l1, which opens "work"
  // and carries its title; row 9 is l2, which continues the run and has none.
  EXPECT_EQ(menu_props->rows.titles.size(), 14u);
  EXPECT_EQ(menu_props->rows.section_titles[8], std::optional<std::string>("work"));
  EXPECT_EQ(menu_props->rows.section_titles[9], std::nullopt);
  EXPECT_EQ(menu_props->rows.badges[0], std::optional<std::string>("3"));
  EXPECT_TRUE(menu_props->rows.movable.empty());
  EXPECT_EQ(selection.get_untracked(), Key("inbox"));
  // The marked row can arrive in a Select patch or as part of a Columns patch, so both are read
  // and the last one sent wins.
  std::optional<std::uint64_t> marked;
  for (const NavMenuPatch& patch : view_of(menu_node).patches_of<NavMenuPatch>()) {
    if (const auto* select = std::get_if<NavMenuPatch::Select>(&patch)) marked = select->row;
    if (const auto* columns = std::get_if<NavMenuPatch::Columns>(&patch))
      marked = columns->selected;
  }
  EXPECT_EQ(marked, std::optional<std::uint64_t>(0));
  // The selection started empty, so this single push comes from the first row being selected by
  // the selector itself.
  EXPECT_THAT(nav_log(host), ElementsAre("push inbox"));
  EXPECT_EQ(builds["inbox"], 1);
}

TEST_F(Selector, SplitRebuildsEachSelectedPageAndTabsKeepThemBuilt) {
  const RNode split = build(settings({"a", "b"}));
  flush();
  for (const char* key : {"b", "a"}) {
    names.set(key);
    flush();
  }
  // The first "push a" is the automatic selection of the first row. Each later change takes the
  // old page off before pushing the new one, so "a" is built twice and only one detail page exists
  // at a time.
  EXPECT_THAT(nav_log(split), ElementsAre("push a", "pop", "push b", "pop", "push a"));
  EXPECT_EQ(builds["a"], 2);
  EXPECT_THAT(detail_pages(split), ElementsAre("a"));
  // One back action: clearing the selection takes the page off, a second back does nothing.
  emit(split, Event::BackRequested{false});
  // The selection stays empty after going back: the first row is chosen when the host is built or
  // when the selected row vanishes, not whenever nothing is selected.
  EXPECT_EQ(names.get_untracked(), "");
  emit(split, Event::BackRequested{false});
  EXPECT_THAT(nav_log(split), ElementsAre("push a", "pop", "push b", "pop", "push a", "pop"));

  // Second half with a fresh host: the old scope is disposed and the counters and the selection
  // are cleared, since both would otherwise carry over from the split run.
  scope_.dispose();
  flush();
  scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  builds.clear();
  names.set("");
  auto tabs = settings({"a", "b"});
  // The value 2 asks for tabs regardless of the wide window set up by the fixture.
  tabs.fields.presentation = 2;
  const RNode host = build(std::move(tabs));
  flush();
  for (const char* key : {"b", "a"}) {
    names.set(key);
    flush();
  }
  EXPECT_EQ(builds["a"], 1);
  EXPECT_EQ(builds["b"], 1);
  const std::vector<std::string> log = nav_log(host);
  ASSERT_FALSE(log.empty());
  // Returning to "a" only shows row 0 again. Its page was built once and kept, so there is no
  // push.
  EXPECT_EQ(log.back(), "show 0");
  EXPECT_EQ(std::count(log.begin(), log.end(), "push a"), 0);
}

TEST_F(Selector, EnteringTabsBuildsEveryPageAndLeavingThemKeepsOnlyTheShownOne) {
  toolkit_->set_capability(Cap::NavRepresent, Support::Emulated);
  const RNode host = build(settings({"a", "b", "c"}));
  names.set("b");
  flush();
  const auto present = [&](NavPresentation p) {
    // The host reports a presentation change as a custom event whose number is the enumerator's
    // value.
    emit(host, Event::Custom{"", nav::kPresentationEventKind, static_cast<double>(p)});
  };
  present(NavPresentation::Tabs);
  // "b" comes first because its page was already there and is kept; the missing pages are then
  // added in row order.
  EXPECT_THAT(detail_pages(host), ElementsAre("b", "a", "c"));
  std::vector<RNode> pages;
  for (const RNode child : children(host)) {
    const auto* props = view_of(child).props_as<vesk_spec::props::NavPageProps>();
    if (props != nullptr && props->pane == vesk_spec::props::Pane::Content) pages.push_back(child);
  }
  // Leaving tabs must drop the extra pages without popping, because the host never pushed them.
  // The pop counts before and after are therefore compared, while the nodes show that the page of
  // "b" is the very same one and the other two are gone.
  const std::vector<std::string> before = nav_log(host);
  present(NavPresentation::Split);
  EXPECT_THAT(detail_pages(host), ElementsAre("b"));
  EXPECT_TRUE(exists(pages[0]));
  EXPECT_FALSE(exists(pages[1]));
  EXPECT_FALSE(exists(pages[2]));
  const std::vector<std::string> after = nav_log(host);
  EXPECT_EQ(std::count(after.begin(), after.end(), "pop"),
            std::count(before.begin(), before.end(), "pop"));
  // The one remaining back action clears the selection.
  emit(host, Event::BackRequested{false});
  EXPECT_EQ(names.get_untracked(), "");
}

TEST_F(Selector, TheColumnBindingNamesChangedRowsAndRepairsTheSelection) {
  build(planner());
  flush();
  const RNode menu_node = menu();
  inbox_badge.set("4");
  flush();
  auto columns = columns_of(menu_node);
  ASSERT_FALSE(columns.empty());
  // Only row 0 is named, so the view can refresh the inbox row alone, though the patch carries the
  // complete rows.
  EXPECT_EQ(columns.back().changed_rows,
            std::optional<std::vector<std::uint64_t>>(std::vector<std::uint64_t>{0}));
  EXPECT_EQ(columns.back().rows.badges[0], std::optional<std::string>("4"));

  // A moved row reloads the whole menu.
  lists.set({{"l2", "work"}, {"l1", ""}, {"l3", "home"}});
  flush();
  columns = columns_of(menu_node);
  EXPECT_EQ(columns.back().changed_rows, std::nullopt);

  // The selected list vanishes: the selection is cleared, then the first row selected.
  selection.set(Key("l3"));
  flush();
  lists.set({{"l2", "work"}, {"l1", ""}});
  flush();
  EXPECT_EQ(selection.get_untracked(), Key("inbox"));
  // The menu is patched in place: the node found at the start is still the sidebar after three
  // changes to the rows.
  EXPECT_EQ(menu_node == menu(), true);
  EXPECT_EQ(columns_of(menu_node).back().selected, std::optional<std::uint64_t>(0));
}

TEST_F(Selector, AReorderInTabsSendsOnePageOrder) {
  Signal<std::vector<std::string>> keys{std::vector<std::string>{"a", "b"}};
  auto nav = nav::Nav<Signal<std::string>, std::string>(names).items(
      nav::nav_items([keys] { return keys.get(); },
                     [](const std::string& key) {
                       return nav::item(key, key).page([key] { return Label{key}; });
                     }));
  nav.fields.presentation = 2;
  const RNode host = build(std::move(nav));
  flush();
  keys.set({"b", "a"});
  flush();
  const std::vector<std::string> log = nav_log(host);
  // Both pages change place, yet one patch carries the complete new order; two separate moves
  // would make the count differ.
  EXPECT_EQ(std::count(log.begin(), log.end(), "order 1 0"), 1);
}

TEST_F(Selector, ProgressReachesTheMenuClampedAndMappedToRows) {
  Signal<std::vector<std::pair<std::string, std::optional<double>>>> progress{
      std::vector<std::pair<std::string, std::optional<double>>>{
          {"a", 1.7}, {"x", 0.5}, {"b", std::numeric_limits<double>::quiet_NaN()}, {"a", -0.2}}};
  auto nav = settings({"a", "b"});
  nav.fields.progress = std::make_shared<
      const std::function<std::vector<std::pair<std::string, std::optional<double>>>()>>(
      [progress] { return progress.get(); });
  build(std::move(nav));
  flush();
  std::optional<NavMenuPatch::Progress> last;
  for (const NavMenuPatch& patch : view_of(menu()).patches_of<NavMenuPatch>()) {
    if (const auto* sent = std::get_if<NavMenuPatch::Progress>(&patch)) last = *sent;
  }
  ASSERT_TRUE(last);
  // Traced entry by entry: "a" at 1.7 is clamped to 1.0 on row 0, "x" names no row and is dropped,
  // "b" with NaN becomes row 1 without a value, and "a" at -0.2 is clamped to 0.0. The second
  // entry for "a" is kept, in the order given.
  EXPECT_THAT(last->rows, ElementsAre(NavMenuPatch::RowProgress{0, 1.0},
                                      NavMenuPatch::RowProgress{1, std::nullopt},
                                      NavMenuPatch::RowProgress{0, 0.0}));
}

TEST_F(Selector, TheRouteSurfaceSelectsClearsAndClosesTheDetailFirst) {
  build(planner());
  flush();
  const auto controller = newest_controller();
  ASSERT_TRUE(controller);
  // The empty key is a valid destination that clears the selection. An unknown key returns false
  // and leaves the selection as it was, here on "today".
  EXPECT_TRUE(controller->navigate_to(""));
  EXPECT_EQ(selection.get_untracked(), Key());
  EXPECT_TRUE(controller->navigate_to("today"));
  EXPECT_FALSE(controller->navigate_to("nowhere"));
  EXPECT_EQ(selection.get_untracked(), Key("today"));
  flush();
  EXPECT_EQ(controller->key(), "today");

  detail.set(std::string("task"));
  flush();
  // Each back() undoes one level: first the open detail, then the selection. The third call finds
  // nothing left to undo and returns false.
  EXPECT_TRUE(controller->back());
  EXPECT_EQ(detail.get_untracked(), std::nullopt);
  EXPECT_EQ(selection.get_untracked(), Key("today"));
  EXPECT_TRUE(controller->back());
  EXPECT_EQ(selection.get_untracked(), Key());
  EXPECT_FALSE(controller->back());
}

TEST_F(Selector, BackInTabsClearsTheSelectionAndLeavesTheDetailOpen) {
  auto nav = planner();
  nav.fields.presentation = 2;
  build(std::move(nav));
  flush();
  const auto controller = newest_controller();
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->navigate_to("today"));
  detail.set(std::string("task"));
  flush();
  // In tabs the open detail adds no segment, and matching that, back() passes over it and clears
  // the selection directly. In the split case above the detail is closed first.
  EXPECT_THAT(controller->segments(), ElementsAre("today"));
  EXPECT_TRUE(controller->back());
  EXPECT_EQ(detail.get_untracked(), std::optional<std::string>("task"));
  EXPECT_EQ(selection.get_untracked(), Key());
  EXPECT_TRUE(controller->segments().empty());
  EXPECT_EQ(controller->key(), "");
}

TEST_F(Selector, AnEmulatedContentListInStackEntersTheContentLevelWithoutAPage) {
  // The compact width makes the host a stack, and emulated support means the content list is a
  // level inside it and not a column of its own.
  toolkit_->set_capability(Cap::NavContentList, Support::Emulated);
  vesk_core::ambient::set_window_size_class(
      root(), {vesk_spec::WidthClass::Compact, vesk_spec::HeightClass::Expanded});
  const RNode host = build(planner());
  flush();
  // A baseline is taken because only the builds from here on matter; reading a key that is not in
  // the map yet gives 0.
  const int built = builds["planned"];
  selection.set(Key("planned"));
  flush();
  const std::vector<std::string> log = nav_log(host);
  EXPECT_NE(std::find(log.begin(), log.end(), "level 1"), log.end());
  EXPECT_EQ(builds["planned"], built);
  EXPECT_EQ(std::count(log.begin(), log.end(), "push planned"), 0);
  // Opening the detail builds the page over the level; closing it (its back action) pops it.
  detail.set(std::string("task"));
  flush();
  // Entering the level built nothing; the page is first built when the detail opens, and it then
  // lies on top of the level.
  EXPECT_EQ(builds["planned"], built + 1);
  EXPECT_EQ(nav_log(host).back(), "push planned");
  // This back action belongs to the page over the level, so it closes the detail and pops the page
  // while "planned" stays selected.
  emit(host, Event::BackRequested{false});
  EXPECT_EQ(detail.get_untracked(), std::nullopt);
  EXPECT_EQ(selection.get_untracked(), Key("planned"));
  EXPECT_EQ(nav_log(host).back(), "pop");
  EXPECT_TRUE(detail_page_nodes(host).empty());
  // Reopened, the page is built again; the level's own back action stays under it.
  detail.set(std::string("task"));
  flush();
  EXPECT_EQ(builds["planned"], built + 2);
  detail.set(std::nullopt);
  flush();
  EXPECT_EQ(nav_log(host).back(), "pop");
  // The one back action of the level clears the selection and leaves the level.
  emit(host, Event::BackRequested{false});
  EXPECT_EQ(selection.get_untracked(), Key());
  EXPECT_EQ(nav_log(host).back(), "level 0");
}

// The content list's toolbar items stay while its detail shows, beside it or pushed over it.
TEST_F(Selector, TheContentListsItemsStayWhileItsDetailShowsBesideOrOverIt) {
  toolkit_->set_capability(Cap::Toolbar, Support::Native);
  toolkit_->set_capability(Cap::NavContentList, Support::Emulated);
  for (const auto width : {vesk_spec::WidthClass::Expanded, vesk_spec::WidthClass::Compact}) {
    SCOPED_TRACE(width == vesk_spec::WidthClass::Compact ? "stack" : "split");
    vesk_core::ambient::set_window_size_class(root(), {width, vesk_spec::HeightClass::Expanded});
    auto nav = planner();
    nav.fields.content = content_with_new_task();
    build(std::move(nav));
    const auto shown = [&] {
      // Flushing inside the helper lets each check follow a signal write directly; the merged
      // toolbar then reflects the new state.
      flush();
      for (const vesk_spec::ToolbarItem& item : vesk_core::toolbar::merged_window(root())) {
        if (item.id == "new_task") return true;
      }
      return false;
    };
    selection.set(Key("planned"));
    EXPECT_TRUE(shown());
    detail.set(std::string("task"));
    EXPECT_TRUE(shown());
    detail.set(std::nullopt);
    EXPECT_TRUE(shown());
    // The second pass needs a clean start. Without the disposal and the toolbar reset, an item
    // left from the split pass could satisfy the checks of the stack pass, and the selection
    // signal would still hold "planned".
    scope_.dispose();
    flush();
    vesk_core::toolbar::reset_toolbars();
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    selection.set(Key());
  }
}

// Outside the emulated stack level the detail binding leaves the pages alone.
TEST_F(Selector, TheDetailBindingActsOnlyOnTheEmulatedStackLevel) {
  const RNode host = build(planner());
  flush();
  selection.set(Key("planned"));
  flush();
  const std::vector<std::string> before = nav_log(host);
  detail.set(std::string("task"));
  flush();
  detail.set(std::nullopt);
  flush();
  // The complete logs are compared, so opening and closing the detail may not send any navigation
  // patch at all, not even a pop and push that end on the same page.
  EXPECT_EQ(nav_log(host), before);
  EXPECT_EQ(detail_pages(host), std::vector<std::string>{"planned"});
}

TEST_F(Selector, SegmentsPendingAtRegistrationAreTakenUntilOneNamesNoRow) {
  selection.set(Key("starred"));
  // A deep link's segments that no controller has taken yet.
  vesk_core::nav::PENDING.with([](std::vector<std::string>& pending) {
    pending = {"today", "l1", "nowhere", "l2"};
  });
  build(planner());
  flush();
  EXPECT_EQ(selection.get_untracked(), Key("l1"));
  const std::vector<std::string> left = vesk_core::nav::PENDING.with_shared(
      [](const std::vector<std::string>& pending) { return pending; });
  // "today" and then "l1" are taken, so "l1" ends up selected in place of "starred". "nowhere"
  // matches no row and stops the run, so "l2" stays pending behind it although it does name a row.
  EXPECT_THAT(left, ElementsAre("nowhere", "l2"));
}

TEST_F(Selector, TheSidebarPageOffersTheToggleInItsColumnAndTheContentListItsItems) {
  toolkit_->set_capability(Cap::Toolbar, Support::Native);
  auto nav = planner();
  nav.fields.content = content_with_new_task();
  build(std::move(nav));
  flush();
  std::map<std::string, int> columns;
  for (const vesk_spec::ToolbarItem& item : vesk_core::toolbar::merged_window(root())) {
    columns[item.id] = item.column;
  }
  // Indexing the map gives 0 for an item that was never merged, so expecting 1 and 2 also checks
  // that both items are present.
  EXPECT_EQ(columns[std::string(vesk_spec::kSidebarToggleId)], 1);
  EXPECT_EQ(columns["new_task"], 2);

  // One preferring tabs always offers no toggle.
  scope_.dispose();
  flush();
  vesk_core::toolbar::reset_toolbars();
  scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  auto tabs = settings({"a"});
  tabs.fields.tab_preference = 1;
  build(std::move(tabs));
  flush();
  for (const vesk_spec::ToolbarItem& item : vesk_core::toolbar::merged_window(root())) {
    EXPECT_NE(item.id, vesk_spec::kSidebarToggleId);
  }
}

TEST_F(Selector, SectionsAndEmulatedReorderingComposeTheSidebar) {
  using Drag = nav::SidebarDrag<std::string>;
  // Every row may move and the move callback does nothing, since this test is only about which
  // sidebar gets chosen.
  const Drag drag{nav::NavReorder<std::string>{
      std::make_shared<const std::function<nav::NavDrag(const std::string&)>>(
          [](const std::string&) { return nav::NavDrag::Free; }),
      std::make_shared<const std::function<void(std::string, std::string)>>(
          [](std::string, std::string) {})}};
  struct Case {
    const char* name;
    bool sections;
    Support reorder;
    const char* id;  // the sidebar's element id
    bool native;     // the sidebar is the native menu
  };
  // The order of choice shows in the table: collapsible sections win even where native reordering
  // exists, emulated reordering gives a composed list, native reordering keeps the native menu
  // under another id, and without support the drag setting is ignored and the plain menu is used.
  const Case cases[] = {
      {"sections", true, Support::Native, "nav_sections", false},
      {"emulated reorder", false, Support::Emulated, "nav_reorder_list", false},
      {"native reorder", false, Support::Native, "nav_reorder_list", true},
      {"no reorder", false, Support::Unsupported, "nav_menu", true},
  };
  toolkit_->set_capability(Cap::TreeSections, Support::Native);
  vesk_core::testing::MainQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_->set_capability(Cap::NavReorder, c.reorder);
    // The previous case left "b" selected. Clearing it lets each case check that the first row is
    // selected automatically.
    names.set("");
    auto nav = settings({"a", "b"});
    nav.fields.drag = drag;
    if (c.sections) {
      nav.fields.collapsed_sections = vesk_reactive::AnyBinding<std::set<std::string>>(
          scope_.enter([] { return Signal<std::set<std::string>>(std::set<std::string>{}); }));
    }
    const RNode host = build(std::move(nav));
    flush();
    queue.run_until_idle();
    const std::optional<RNode> sidebar = tree_->find_by_id(c.id);
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(tree_->node_kind(*sidebar) == vesk_spec::kind::kNavMenu, c.native);
    // The selection drives the pages whichever sidebar draws the rows.
    EXPECT_EQ(names.get_untracked(), "a");
    names.set("b");
    flush();
    EXPECT_THAT(detail_pages(host), ElementsAre("b"));
    scope_.dispose();
    flush();
    // The host is removed from the tree so that the next lookup by id cannot find this case's
    // sidebar; two neighbouring cases share the id "nav_reorder_list".
    tree_->remove_subtree(host);
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  }
}

TEST_F(Selector, TheNativeMenuMovesRowsThatAreNotFixed) {
  toolkit_->set_capability(Cap::NavReorder, Support::Native);
  std::vector<std::string> moves;
  auto nav = settings({"a", "b", "c"});
  nav.fields.drag = nav::SidebarDrag<std::string>{nav::NavReorder<std::string>{
      std::make_shared<const std::function<nav::NavDrag(const std::string&)>>(
          [](const std::string& key) {
            return key == "a" ? nav::NavDrag::Fixed : nav::NavDrag::Free;
          }),
      std::make_shared<const std::function<void(std::string, std::string)>>(
          [&](std::string from, std::string to) { moves.push_back(from + ">" + to); })}};
  build(std::move(nav));
  flush();
  // With a drag description and native reordering the native menu carries this id, so the menu()
  // helper would not find it.
  const RNode menu_node = *tree_->find_by_id("nav_reorder_list");
  const auto* props = view_of(menu_node).props_as<vesk_spec::props::NavMenuProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_THAT(props->rows.movable, ElementsAre(false, true, true));
  EXPECT_TRUE(props->rows.sorted.empty());
  EXPECT_FALSE(props->regroup);
  // Moves touching the fixed row or beyond the rows do nothing; equal indices move in place.
  for (const auto& [from, to] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {1, 2}, {0, 1}, {2, 0}, {1, 1}, {5, 0}, {1, 3}}) {
    emit(menu_node, Event::RowMoved{from, to});
  }
  // Of the six moves only {1, 2} and {1, 1} get through, as "b>c" and "b>b". {0, 1} starts at the
  // fixed row and {2, 0} ends on it; {5, 0} starts and {1, 3} ends outside rows 0 to 2. The
  // callback receives keys, not indices.
  EXPECT_THAT(moves, ElementsAre("b>c", "b>b"));
}

TEST_F(Selector, TheMenuShowsTheRefreshAndARequestStartsOneOnlyWhenNoneRuns) {
  Signal<bool> running{false};
  int started = 0;
  auto nav = settings({"a"});
  nav.fields.refresh =
      nav::NavRefresh{canvas::Reactive<bool>::computed([running] { return running.get(); }),
                      std::make_shared<const std::function<void()>>([&] {
                        ++started;
                        running.set(true);
                      })};
  build(std::move(nav));
  flush();
  const auto sent = [&] {
    std::vector<bool> values;
    for (const auto& patch : view_of(menu()).patches_of<vesk_spec::props::RefreshPatch>()) {
      values.push_back(patch.running);
    }
    return values;
  };
  EXPECT_THAT(sent(), ElementsAre(false));
  emit(menu(), Event::SidebarSignal{});
  EXPECT_EQ(started, 1);
  ASSERT_FALSE(sent().empty());
  EXPECT_TRUE(sent().back());
  const std::size_t count = sent().size();
  emit(menu(), Event::SidebarSignal{});
  EXPECT_EQ(started, 1);
  // A request during a running refresh starts nothing, but it is still answered with one more
  // patch repeating the current state.
  EXPECT_EQ(sent().size(), count + 1);
  EXPECT_TRUE(sent().back());
  running.set(false);
  flush();
  EXPECT_FALSE(sent().back());
}

TEST_F(Selector, TheContentListColumnShowsOnlyForKeysItAppliesTo) {
  toolkit_->set_capability(Cap::Toolbar, Support::Native);
  // The selection is set before the build so that the host is created on a key the content list
  // does not apply to, with the column hidden from the beginning.
  selection.set(Key("organize"));
  auto nav = planner();
  nav.fields.only_for = std::make_shared<const std::function<bool(const Key&)>>(
      [](const Key& key) { return key != Key("organize") && key != Key("servers"); });
  nav.fields.content = content_with_new_task();
  const RNode host = build(std::move(nav));
  flush();
  const auto offers_new_task = [&] {
    for (const vesk_spec::ToolbarItem& item : vesk_core::toolbar::merged_window(root())) {
      if (item.id == "new_task") return true;
    }
    return false;
  };
  EXPECT_FALSE(view_of(host).props_as<vesk_spec::props::NavProps>()->list_shown);
  EXPECT_FALSE(offers_new_task());
  selection.set(Key("today"));
  flush();
  const std::vector<std::string> shown = nav_log(host);
  // The column is shown before the new page arrives: "list 1" is in the log, yet the push is its
  // last entry.
  EXPECT_EQ(shown.back(), "push today");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "list 1"), 1);
  EXPECT_TRUE(offers_new_task());
  // Between two keys it applies to nothing is sent; leaving them hides the column again.
  selection.set(Key("starred"));
  flush();
  selection.set(Key("servers"));
  flush();
  const std::vector<std::string> log = nav_log(host);
  EXPECT_EQ(std::count(log.begin(), log.end(), "list 1"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "list 0"), 1);
  // The content list's toolbar items follow the column, so hiding it withdraws the button as well.
  EXPECT_FALSE(offers_new_task());
}

// Without a content-list column the selector puts the content list beside each page itself.
TEST_F(Selector, AComposedContentListSitsBesideThePageWhileThereIsRoom) {
  toolkit_->set_capability(Cap::NavContentList, Support::Unsupported);
  auto nav = planner();
  nav.fields.only_for = std::make_shared<const std::function<bool(const Key&)>>(
      [](const Key& key) { return key != Key("organize"); });
  const RNode host = build(std::move(nav));
  selection.set(Key("today"));
  flush();
  ASSERT_EQ(detail_page_nodes(host).size(), 1u);
  // Depth-first order puts the content list before the page, and both sit inside a single detail
  // page, so the host sees one page either way.
  EXPECT_THAT(labels_under(detail_page_nodes(host)[0]), ElementsAre("content", "page today"));
  // A key the content list does not apply to gets its page alone.
  selection.set(Key("organize"));
  flush();
  ASSERT_EQ(detail_page_nodes(host).size(), 1u);
  EXPECT_THAT(labels_under(detail_page_nodes(host)[0]),
              ::testing::Not(::testing::Contains("content")));
}

TEST_F(Selector, ANarrowTabWindowShowsTheGatedDetailAndWideningPutsTheListBeside) {
  toolkit_->set_capability(Cap::NavContentList, Support::Unsupported);
  vesk_core::ambient::set_window_size_class(
      root(), {vesk_spec::WidthClass::Compact, vesk_spec::HeightClass::Expanded});
  auto nav = settings({"a"});
  nav = std::move(nav).content_list(
      nav::ContentList<std::string>([] { return Label{"content"}; }, 200.0).detail_for(detail));
  nav.fields.presentation = 2;
  const RNode host = build(std::move(nav));
  flush();
  ASSERT_EQ(detail_page_nodes(host).size(), 1u);
  // The node is kept so that the checks after widening look at the same page and show that it was
  // changed in place, not replaced.
  const RNode page = detail_page_nodes(host)[0];
  // Narrow: the content alone, the item's page only once the detail opens.
  EXPECT_THAT(labels_under(page), ElementsAre("content"));
  vesk_core::ambient::set_window_size_class(
      root(), {vesk_spec::WidthClass::Expanded, vesk_spec::HeightClass::Expanded});
  flush();
  // The detail was never opened, so the width alone brings the item's page in beside the list, and
  // it is built once.
  EXPECT_THAT(labels_under(page), ElementsAre("content", "page a"));
  EXPECT_EQ(builds["a"], 1);
}

TEST_F(Selector, APersistedSelectionSavesChangesOnlyAndNoneSavesTheEmptyText) {
  auto store = std::make_shared<MemoryStore>();
  store->values["sel"] = "b";
  // The store must be set before the build, because the saved "b" has to replace the automatic
  // selection of the first row.
  vesk_core::nav::set_nav_store(store);
  auto nav = settings({"a", "b"});
  nav.fields.persist_key = "sel";
  build(std::move(nav));
  flush();
  EXPECT_EQ(names.get_untracked(), "b");
  const std::size_t saves = store->saves.size();
  names.set("a");
  names.set("b");
  flush();
  // Both writes fall into one flush, so the selection goes from "b" to "b" and nothing is saved.
  // The baseline count leaves out whatever the build itself may have stored.
  EXPECT_EQ(store->saves.size(), saves);
  names.set("");
  flush();
  ASSERT_FALSE(store->saves.empty());
  // Clearing the selection is a change like any other and is stored as an empty text, so the old
  // key does not remain in the store.
  EXPECT_EQ(store->saves.back().second, "");
}

TEST_F(Selector, SearchTextReachesTheQueryBeforeTheSubmission) {
  Signal<std::string> query{std::string()};
  std::vector<std::string> seen;
  nav::SearchSpec search{vesk_reactive::AnyBinding<std::string>(query)};
  search.on_submit = std::make_shared<const std::function<void(const std::string&)>>(
      [&](const std::string& text) { seen.push_back(query.get_untracked() + "|" + text); });
  auto nav = settings({"a"});
  nav.fields.search = std::move(search);
  const RNode host = build(std::move(nav));
  flush();
  emit(host, Event::SearchChanged{"milk"});
  emit(host, Event::SearchSubmitted{"milk"});
  EXPECT_THAT(seen, ElementsAre("milk|milk"));
}

TEST_F(Selector, ABackRequestClosesAComposedDetailBeforeRunningTheBackAction) {
  toolkit_->set_capability(Cap::NavContentList, Support::Unsupported);
  const RNode host = build(planner());
  selection.set(Key("today"));
  flush();
  detail.set(std::string("task"));
  flush();
  // Opening the detail ends with a guard sent to the host, which lets the selector handle the next
  // back request before the page's own action does.
  EXPECT_EQ(view_of(host).patches_of<NavPatch>().back(), NavPatch(NavPatch::Guard{true}));
  emit(host, Event::BackRequested{false});
  EXPECT_EQ(detail.get_untracked(), std::nullopt);
  EXPECT_EQ(selection.get_untracked(), Key("today"));
  // With the detail closed the vote is withdrawn and back runs the page's action.
  emit(host, Event::BackRequested{false});
  EXPECT_EQ(selection.get_untracked(), Key());
}

// A presentation change reported while a page switch is still patching the host runs after it.
TEST_F(Selector, APresentationEventDuringAPageSwitchRunsAfterIt) {
  toolkit_->set_capability(Cap::NavRepresent, Support::Emulated);
  RNode host{};
  auto nav = nav::Nav<Signal<std::string>, std::string>(names);
  for (const std::string key : {"a", "b"}) {
    // The host is captured by reference because its node is known only after build() returns. That
    // works because "a" is the first row: the page of "b" is not built until the later switch,
    // when host has been assigned.
    nav = std::move(nav).item(key, key, [this, key, &host] {
      if (key == "b") {
        // Uses the toolkit's emit and not the fixture's, which would also call flush() in the
        // middle of the running page build.
        toolkit_->emit(vesk_core::tree::to_node_id(host),
                       Event::Custom{"", nav::kPresentationEventKind,
                                     static_cast<double>(NavPresentation::Tabs)});
      }
      return Label{key};
    });
  }
  host = build(std::move(nav));
  flush();
  names.set("b");
  flush();
  // "b" comes first because its switch was completed before tabs were entered, and the missing
  // page of "a" was added afterwards. Handling the event at once would have changed the pages
  // while "b" was still being built.
  EXPECT_THAT(detail_pages(host), ElementsAre("b", "a"));
  EXPECT_EQ(names.get_untracked(), "b");
}

TEST_F(Selector, AWrappedDescriptionTakesItemsAndBuildsAsTheHost) {
  // The decorated wrapper still offers item() and items(), and what it builds is the navigation
  // host itself, with no extra node around it.
  auto wrapped = decorators::decorate(nav::Nav<Signal<std::string>, std::string>(names))
                     .item(std::string("a"), "A", [] { return Label{"a"}; })
                     .items(nav::item(std::string("b"), "B"));
  const RNode host = build(std::move(wrapped));
  flush();
  EXPECT_EQ(tree_->node_kind(host), vesk_spec::kind::kNav);
  const auto* props = view_of(menu()).props_as<vesk_spec::props::NavMenuProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_THAT(props->rows.titles, ElementsAre("A", "B"));
}

}  // namespace
}  // namespace vesk_pieces::testing
