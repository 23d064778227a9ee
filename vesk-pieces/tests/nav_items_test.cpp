// The navigation description, the selector's items and pages, sidebar rows, the regroup and
// reorder rules and the presentation choice.
#include "piece_fixture.hpp"

#include <vesk_pieces/nav/description.hpp>
#include <vesk_pieces/nav/items.hpp>
#include <vesk_pieces/nav/presentation.hpp>
#include <vesk_pieces/nav/regroup.hpp>
#include <vesk_pieces/nav/rows.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ::testing::ElementsAre;
using vesk_pieces::testing::AnyPiece;
using vesk_pieces::testing::BuildCx;
using vesk_pieces::testing::RNode;
using vesk_reactive::Signal;
namespace nav = vesk_pieces::nav;

using Key = std::optional<std::string>;
using Selection = Signal<Key>;
using MainNav = nav::Nav<Selection, Key>;

// A page that is a label with the given text.
auto label_page(std::string text) {
  // The text is copied into the closure, so the page can be built later, and more than once, after
  // the argument is gone.
  return [text] { return vesk_pieces::testing::Label{text}; };
}

// Fixture for the data side of navigation: tests make signals inside scope_, turn a description
// into SelItems or rows, and compare the parallel columns, or build a page and read its label.
class NavItems : public vesk_pieces::testing::PieceFixture {
 protected:
  // The signal is made inside scope_ and starts with no key selected. Tests that only look at the
  // described sources still need it, because MainNav is constructed from a selection.
  Selection selection() {
    return scope_.enter([] { return Selection(std::nullopt); });
  }
  // The label text of a page built for a key.
  template <typename K>
  std::string page_text(const nav::SelItems<K>& items, const K& key) {
    // Goes the whole way from key to page to built node, then looks at the node's props. The
    // pointer form of std::any_cast gives null for another props type, so a page that is not a
    // label yields a readable mismatch instead of an exception.
    const RNode node = build(items.build_page(key));
    const auto* props = std::any_cast<vesk_spec::props::LabelProps>(&view_of(node).props());
    return props != nullptr ? props->text : std::string("<not a label>");
  }
  // Reduces rows to their ids, so that one ElementsAre checks the number, the order and the naming
  // of headers and items together.
  template <typename K>
  static std::vector<std::string> ids(const std::vector<nav::SidebarRow<K>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
  }
};

// ---- The description ----

TEST_F(NavItems, ASectionOpensWithItsFirstItemOnly) {
  // Four contents in order: a tuple of two items, an empty optional, an item with its own header,
  // and a loose item. Four rows come out, so the empty "Nothing" section leaves no trace in any
  // column.
  MainNav description =
      MainNav(selection())
          .title("Planner")
          .section("Views", std::tuple(nav::item<Key>(std::string("inbox"), "Inbox"),
                                       nav::item<Key>(std::string("today"), "Today")))
          // An empty content adds nothing, not even a header.
          .section("Nothing", std::optional<nav::NavItem<Key>>())
          // A first item with a header of its own keeps it.
          .section(
              "Tools",
              nav::item<Key>(std::string("organize"), "Organize").section_id("tools", "Own tools"))
          .items(nav::item<Key>(std::nullopt, "No key").icon("stack").icon("star"));
  // Only the sources are moved out of the description, which leaves its title readable at the end
  // of the test. The null second argument means there is no destination.
  auto items = nav::SelItems<Key>::make(std::move(description.fields.sources), nullptr);
  const nav::NavRows<Key> rows = items->derive();
  EXPECT_THAT(rows.titles, ElementsAre("Inbox", "Today", "Organize", "No key"));
  // The columns are parallel, one entry per row. "Views" stands at Inbox only, and Today has none
  // because it continues that section. Organize shows "Own tools", so the "Tools" given to
  // section() did not replace the item's own title.
  EXPECT_THAT(rows.section_titles,
              ElementsAre(Key("Views"), std::nullopt, Key("Own tools"), std::nullopt));
  // A title alone gives no section id: row 0 opens "Views" and still has none. Only Organize,
  // which called section_id(), carries one.
  EXPECT_THAT(rows.section_ids,
              ElementsAre(std::nullopt, std::nullopt, Key("tools"), std::nullopt));
  // Row 3 is the item without a key. Its second icon() call replaced "stack".
  EXPECT_EQ(rows.icons[3], Key("star"));
  EXPECT_EQ(description.fields.title.initial(), "Planner");
}

TEST_F(NavItems, ADynamicSectionShowsItsHeaderOnTheFirstItemItReturns) {
  // The list starts empty, so the first derive() has no item to carry the header and gives no
  // rows. The same items object sees the two names later, because derive() calls the source again.
  const auto names = scope_.enter([] { return Signal<std::vector<std::string>>({}); });
  MainNav description =
      MainNav(selection())
          .section("Tags", nav::nav_items([names] { return names.get(); },
                                          [](const std::string& name) {
                                            return nav::item<Key>("tag:" + name, name).icon("tag");
                                          }));
  auto items = nav::SelItems<Key>::make(std::move(description.fields.sources), nullptr);
  EXPECT_EQ(items->derive().size(), 0u);
  names.set({"work", "home"});
  // The section has no id, so its header is named after the first item's key: "tag:work" gives
  // "header:tag:work". Another first item would therefore change the header's id.
  const auto rows = nav::sidebar_rows(items->derive());
  EXPECT_THAT(ids(rows), ElementsAre("header:tag:work", "item:tag:work", "item:tag:home"));
  // The second item did not open the section but still points to its header, so the header id is
  // carried forward to the items that follow.
  EXPECT_EQ(rows[2].header, Key("header:tag:work"));
}

TEST_F(NavItems, TheLastSettingWins) {
  // Each setter is called twice with different values, so a first value that survived would show.
  // The second title is a function, and initial() evaluates it to "Second".
  MainNav description =
      MainNav(selection())
          .title("First")
          .title([] { return std::string("Second"); })
          .destination([](const Key&) { return vesk_pieces::testing::Label{"one"}; })
          .destination([](const Key& key) {
            return vesk_pieces::testing::Label{"dest " + key.value_or("-")};
          })
          .content_list(nav::ContentList<Key>(label_page("list"), 370.0))
          .content_list(nav::ContentList<Key>(label_page("list"), 410.0).detail_title("Detail"));
  EXPECT_EQ(description.fields.title.initial(), "Second");
  EXPECT_EQ(description.fields.content_width, 410.0);
  ASSERT_TRUE(description.fields.detail_title);
  EXPECT_EQ(description.fields.detail_title->initial(), "Detail");
  // No sources are passed, so the page for "x" can only come from the destination. The text "dest
  // x" shows both that the second destination was kept and that it receives the asked key.
  auto items = nav::SelItems<Key>::make({}, description.fields.destination);
  EXPECT_EQ(page_text(*items, Key("x")), "dest x");
}

TEST_F(NavItems, AnItemThatMapsToNoRowStopsTheProgram) {
  // A mapping that yields no item is a programming error.
  auto broken = nav::nav_items([] { return std::vector<int>{1}; },
                               [](int) { return std::optional<nav::NavItem<std::string>>(); });
  // The failure comes when the source is run, which is when the mapping sees the value 1; building
  // the nav_items object above does not throw.
  EXPECT_THROW(broken.source(), vesk::FatalError);
}

// ---- Selection items and pages ----

TEST_F(NavItems, PagesComeFromStaticItemsThenDynamicItemsThenTheDestination) {
  // The dynamic key "l1" can be taken away later, which separates pages that are remembered from
  // items that are currently listed.
  const auto lists = scope_.enter([] { return Signal<std::vector<std::string>>({"l1"}); });
  MainNav description =
      MainNav(selection())
          .item(std::string("inbox"), "Inbox", label_page("inbox page"))
          .items(nav::item<Key>(std::string("inbox"), "Inbox again").page(label_page("later page")))
          .items(nav::item<Key>(std::nullopt, "None").page(label_page("no key page")))
          .items(nav::nav_items([lists] { return lists.get(); },
                                [](const std::string& id) {
                                  return nav::item<Key>(id, id).page(label_page("list " + id));
                                }))
          .items(nav::nav_items([] { return std::vector<std::string>{"inbox"}; },
                                [](const std::string& id) {
                                  return nav::item<Key>(id, "dynamic").page(label_page("dynamic"));
                                }));
  // Nothing is derived yet, so at first only the static items' pages are known. The key "inbox" is
  // given by two static items and one dynamic item, and the key-less item has a page of its own.
  auto items = nav::SelItems<Key>::make(std::move(description.fields.sources), nullptr);
  // Two static items with one key: the later page, the earlier title.
  EXPECT_EQ(page_text(*items, Key("inbox")), "later page");
  // static_title() takes the route string, not a Key. For a repeated key it keeps the first title,
  // while build_page() uses the last static page.
  EXPECT_EQ(items->static_title("inbox")->initial(), "Inbox");
  // The absent key and the empty string are one key.
  EXPECT_EQ(page_text(*items, Key("")), "no key page");
  // A dynamic page is known only once derived, and stays after its item went.
  EXPECT_EQ(tree_->node_kind(build(items->build_page(Key("l1")))), "vesk.layout");
  // This call is what registers the page of "l1". Just before it the same key built the empty
  // "vesk.layout" page.
  items->derive();
  EXPECT_EQ(page_text(*items, Key("l1")), "list l1");
  // After the list is emptied a second derive() runs without "l1", yet its page is still found. A
  // page that is still shown can thus be rebuilt after its row has disappeared.
  lists.set({});
  items->derive();
  EXPECT_EQ(page_text(*items, Key("l1")), "list l1");
  // "l1" came from a dynamic source, so it has no static title, even though its page is
  // remembered.
  EXPECT_FALSE(items->static_title("l1"));
  // Without destination an unknown key gets an empty pass-through page.
  const RNode empty = build(items->build_page(Key("nowhere")));
  // With a null destination an unknown key still gives a valid node. It is a layout with no
  // children, so callers need no special case for a missing page.
  EXPECT_EQ(tree_->node_kind(empty), "vesk.layout");
  EXPECT_EQ(child_count(empty), 0u);
}

TEST_F(NavItems, DerivingFollowsWhatTheSourcesRead) {
  // Both values are read through functions or signals inside derive(), not when the item is made.
  // That is what lets an effect around derive() depend on them.
  const auto count = scope_.enter([] { return Signal<int>(0); });
  const auto heading = scope_.enter([] { return Signal<std::string>(""); });
  nav::NavItem<Key> first = nav::item<Key>(std::string("inbox"), "Inbox").badge([count] {
    return count.get() == 0 ? std::string() : std::to_string(count.get());
  });
  // The header is set on the field directly so that its title can be a signal, here one that holds
  // an empty string. It has no section id.
  first.fields.section = nav::SectionHeader{std::nullopt, vesk_pieces::sources::into_text(heading)};
  auto items = nav::SelItems<Key>::make(MainNav(selection()).items(std::move(first)).fields.sources,
                                        nullptr);
  // Held by shared_ptr because the effect keeps its own copy of the pointer and runs again after
  // the block that creates it has ended.
  auto badges = std::make_shared<std::vector<std::optional<std::string>>>();
  scope_.enter([&] {
    // The first run sees count 0, whose badge text "" becomes no badge. After count.set(3) and the
    // flush the second run records "3". Two entries therefore mean exactly one rerun.
    vesk_reactive::Effect([items, badges] {
      const auto rows = items->derive();
      badges->push_back(rows.badges[0]);
      // An empty section title still opens the section.
      EXPECT_EQ(rows.section_titles[0], std::optional<std::string>(""));
    });
  });
  // Changes a signal read only through the badge function. If derive() did not read badges inside
  // the effect, the flush would add no second entry.
  count.set(3);
  flush();
  EXPECT_THAT(*badges, ElementsAre(std::nullopt, Key("3")));
}

TEST_F(NavItems, ImmersivePagesAreFoundInAnySourceWithoutSubscribing) {
  const auto reads = std::make_shared<int>(0);
  const auto flag = scope_.enter([] { return Signal<bool>(true); });
  nav::NavItem<std::string> settings = nav::item<std::string>("general", "General");
  // The twin has the same key as the first item, and only the twin is marked immersive. One marked
  // item is enough for the key, so the answer must not stop at the first match.
  nav::NavItem<std::string> twin = nav::item<std::string>("general", "Twin");
  twin.fields.immersive = true;
  auto items =
      nav::SelItems<std::string>::make(nav::Nav<Signal<std::string>, std::string>(
                                           scope_.enter([] { return Signal<std::string>(""); }))
                                           .items(std::tuple(std::move(settings), std::move(twin)))
                                           .items(nav::nav_items(
                                               [flag, reads] {
                                                 ++*reads;
                                                 // The source yields one int that the mapping turns
                                                 // into the immersive mark of "web": 1 while the flag
                                                 // is true, 0 afterwards.
                                                 return std::vector<int>{flag.get() ? 1 : 0};
                                               },
                                               [](int immersive) {
                                                 auto one = nav::item<std::string>("web", "Web");
                                                 one.fields.immersive = immersive != 0;
                                                 return one;
                                               }))
                                           .fields.sources,
                                       nullptr);
  auto answers = std::make_shared<std::vector<bool>>();
  scope_.enter([&] {
    // One run adds three answers: "general" through the twin, "web" through the dynamic source,
    // and "other", which no item has, as false.
    vesk_reactive::Effect([items, answers] {
      answers->push_back(items->immersive_of("general"));
      answers->push_back(items->immersive_of("web"));
      answers->push_back(items->immersive_of("other"));
    });
  });
  // The dynamic source reads this flag. Had immersive_of() subscribed the effect to it, the flush
  // would bring the answers to six instead of three.
  flag.set(false);
  flush();
  EXPECT_THAT(*answers, ElementsAre(true, true, false));  // the effect did not run again
  // A direct call runs the source again and sees the new flag, so the missing rerun is not caused
  // by a stored answer.
  EXPECT_FALSE(items->immersive_of("web"));
}

TEST_F(NavItems, PresenceReadsAndClearsItsOptional) {
  const auto selected = scope_.enter([] { return Signal<std::optional<std::string>>("a"); });
  const auto writes = std::make_shared<int>(0);
  scope_.enter([&] {
    // The watcher counts changes of the selection. The value it starts with is not counted, so the
    // single clear below gives 1.
    vesk_reactive::watch([selected] { return selected.get(); },
                         [writes](const auto&, const auto&) { ++*writes; });
  });
  // Presence shows an optional binding as a bool: true while there is a value. Reading and writing
  // go through to the selected signal.
  nav::Presence<std::string> presence(scope_.enter(
      [&] { return vesk_reactive::AnyBinding<std::optional<std::string>>(selected); }));
  EXPECT_TRUE(presence.erased_read());
  // Writing true cannot invent a value, so the existing "a" has to stay as it is.
  presence.erased_write(true);
  EXPECT_EQ(selected.get_untracked(), Key("a"));
  // The committing write clears as well; after it the optional is empty and the count is 1.
  presence.erased_write_commit(false);
  flush();
  EXPECT_FALSE(presence.erased_peek());
  EXPECT_EQ(*writes, 1);
  presence.erased_write(false);  // nothing to clear: no write at all
  flush();
  EXPECT_EQ(*writes, 1);
}

// ---- Sidebar rows ----

TEST_F(NavItems, SidebarRowsNameHeadersAndItems) {
  nav::NavRows<Key> rows;
  // Adds one row with the fixed text "title", since only ids, headers and badges are compared. The
  // section id is used only when a title is given, because the title decides whether the row opens
  // a section.
  const auto push = [&](Key key, std::optional<std::string> section_title,
                        std::optional<std::string> section_id,
                        std::optional<nav::TextSource> badge = std::nullopt) {
    nav::RowMeta meta;
    if (section_title) {
      meta.section = nav::SectionHeader{section_id, nav::TextSource::fixed(*section_title)};
    }
    meta.badge = std::move(badge);
    rows.push(std::move(key), "title", meta);
  };
  // The calls cover a row before any header, a header named by its item, a header named by its
  // section id, an absent key, and a section id used a second time.
  push(Key("loose"), std::nullopt, std::nullopt);
  push(Key("inbox"), "Views", std::nullopt, nav::TextSource::fixed(""));
  push(Key("tag:work"), "Tags", "tags", nav::TextSource::fixed("2"));
  push(std::nullopt, "Opened by no key", std::nullopt);
  push(Key("twin"), "Again", "tags");
  // Five rows open four sections, so nine sidebar rows come out. "tags" is used twice and
  // "header:tags" appears twice, so header ids are not made unique. The absent key leaves nothing
  // after the prefixes: "header:" and "item:".
  const auto sidebar = nav::sidebar_rows(std::move(rows));
  EXPECT_THAT(ids(sidebar),
              ElementsAre("item:loose", "header:inbox", "item:inbox", "header:tags",
                          "item:tag:work", "header:", "item:", "header:tags", "item:twin"));
  // The loose row comes before the first header, so it has no header to refer to.
  EXPECT_FALSE(sidebar[0].header);
  EXPECT_FALSE(sidebar[2].badge);  // an empty badge is none
  EXPECT_EQ(sidebar[4].badge, Key("2"));
  EXPECT_EQ(sidebar[4].header, Key("header:tags"));
  EXPECT_EQ(sidebar[3].section_id, Key("tags"));
  EXPECT_TRUE(sidebar[5].is_header());
  EXPECT_FALSE(sidebar[6].is_header());
  // The key is an optional around Key, which is itself optional here. The outer one is filled and
  // the inner one empty, so an item without a key stays distinct from a row that has no key at
  // all.
  EXPECT_EQ(sidebar[6].key, std::optional<Key>(Key()));
  EXPECT_TRUE(nav::sidebar_rows(nav::NavRows<Key>{}).empty());
}

TEST_F(NavItems, ColumnsOfUnequalLengthStopTheProgram) {
  nav::NavRows<std::string> rows;
  rows.push("a", "A", nav::RowMeta{});
  // Leaves one key but no title. Rows are read by index across the columns, so a length mismatch
  // has to end in a fatal error and not in a read past the shorter column.
  rows.titles.pop_back();
  EXPECT_THROW(nav::sidebar_rows(std::move(rows)), vesk::FatalError);
}

// ---- Regroup and reorder ----

// Header A (id "a"): a1 a2 a3; header B (id "b"): b1 b2.
nav::RegroupRows<std::string> two_sections() {
  // The columns are keys, section starts and section ids. As a display list with headers this is 0
  // header a, 1 to 3 a1 to a3, 4 header b, 5 b1, 6 b2; the cases below count in these positions.
  return nav::RegroupRows<std::string>{{"a1", "a2", "a3", "b1", "b2"},
                                       {true, false, false, true, false},
                                       {"a", std::nullopt, std::nullopt, "b", std::nullopt}};
}

// A test names only the keys that differ; a key missing from the map is Free. The map is copied
// into the function, so a temporary argument is fine.
nav::DragOf<std::string> drag_with(std::map<std::string, nav::NavDrag> answers) {
  return std::make_shared<const std::function<nav::NavDrag(const std::string&)>>(
      [answers](const std::string& key) {
        auto found = answers.find(key);
        return found == answers.end() ? nav::NavDrag::Free : found->second;
      });
}

using Drop = nav::NavDrop<std::string>;

TEST_F(NavItems, RegroupMovesByDisplayPosition) {
  using nav::Denied;
  using nav::NothingToDo;
  namespace denial = nav::denial;
  struct Case {
    std::map<std::string, nav::NavDrag> drag;
    std::size_t from;
    std::size_t to;
    nav::RegroupResult<std::string> expected;
  };
  // The target position counts after the moved row is taken out. For 1 -> 5, removing a1 leaves
  // header a, a2, a3, header b, b1, b2; position 5 is then before b2, which gives Drop{a1, b, b2}.
  // Position 6 is the end, so there is no row to stand before. A Fixed b2 closes its whole section
  // to a1, while a Sorted a2 may leave its section but not move within it.
  const std::vector<Case> cases{
      {{}, 1, 5, Drop{"a1", "b", "b2"}},
      {{}, 1, 6, Drop{"a1", "b", std::nullopt}},
      {{}, 1, 1, NothingToDo{}},
      {{}, 1, 2, Drop{"a1", "a", "a3"}},
      {{}, 3, 3, NothingToDo{}},
      {{}, 6, 6, NothingToDo{}},
      {{}, 5, 6, Drop{"b1", "b", std::nullopt}},
      {{}, 1, 0, Denied{denial::kRegroupAboveFirstHeader}},
      {{}, 0, 3, Denied{denial::kRegroupHeaderOrRange}},
      {{}, 7, 3, Denied{denial::kRegroupHeaderOrRange}},
      {{}, 1, 7, Denied{denial::kRegroupTargetRange}},
      {{{"b2", nav::NavDrag::Fixed}}, 1, 5, Denied{denial::kRegroupFixedSection}},
      {{{"b2", nav::NavDrag::Fixed}}, 6, 5, Denied{denial::kRegroupFixedOrRange}},
      {{{"a2", nav::NavDrag::Sorted}}, 2, 3, Denied{denial::kRegroupSorted}},
      {{{"a2", nav::NavDrag::Sorted}}, 2, 5, Drop{"a2", "b", "b2"}},
  };
  const auto model = two_sections();
  for (const Case& one : cases) {
    // The positions are printed on failure, since many cases share this one line.
    EXPECT_EQ(model.display_drop(drag_with(one.drag), one.from, one.to), one.expected)
        << one.from << " -> " << one.to;
  }
}

TEST_F(NavItems, RegroupDropsAtItemsAndSections) {
  // drop_at() works on item indexes without headers: the moved item, the item that starts the
  // target section, whether there is an item to stand before, and its index. Sections start at
  // items 0 and 3.
  const auto model = two_sections();
  const auto free = drag_with({});
  // Item 1 (a2) starts no section, so it cannot name a target.
  EXPECT_EQ(model.drop_at(free, 0, 1, false, 0),
            nav::RegroupResult<std::string>(nav::Denied{nav::denial::kRegroupNoSection}));
  // The target section is b, but item 1 (a2) belongs to a, so it is no valid place within b.
  EXPECT_EQ(model.drop_at(free, 0, 3, true, 1),
            nav::RegroupResult<std::string>(nav::Denied{nav::denial::kRegroupBeforeOutside}));
  // Here the item to stand before is the moved item itself, which is refused in the same way.
  EXPECT_EQ(model.drop_at(free, 1, 0, true, 1),
            nav::RegroupResult<std::string>(nav::Denied{nav::denial::kRegroupBeforeOutside}));
  // Item 9 is past the five items and shares its denial with fixed items.
  EXPECT_EQ(model.drop_at(free, 9, 0, false, 0),
            nav::RegroupResult<std::string>(nav::Denied{nav::denial::kRegroupFixedOrRange}));
  // Items before the first header form a section without id.
  const nav::RegroupRows<std::string> loose{
      {"x", "y", "a1"}, {false, false, true}, {std::nullopt, std::nullopt, "a"}};
  // The display is x, y, header a, a1, so a1 at position 3 moves to 0, before x. Position 0 is
  // allowed because a run without a header exists there; in the two-section model the same target
  // lies above the first header and is denied.
  EXPECT_EQ(loose.display_drop(free, 3, 0),
            nav::RegroupResult<std::string>(Drop{"a1", std::nullopt, "x"}));
}

TEST_F(NavItems, RegroupModelsFromRowsAndSnapshots) {
  // Rows without a key act as headers here. Header "a" has no item below it and disappears from
  // the model, and the next header's id goes to b1, which starts section "b".
  std::vector<nav::SidebarRow<std::string>> rows(3);
  rows[0].section_id = "a";
  rows[1].section_id = "b";
  rows[2].key = "b1";
  const auto from_rows = nav::RegroupRows<std::string>::from_sidebar(rows);
  EXPECT_THAT(from_rows.keys, ElementsAre("b1"));
  EXPECT_THAT(from_rows.starts, ElementsAre(true));
  EXPECT_THAT(from_rows.section_ids, ElementsAre(Key("b")));

  nav::NavRows<std::string> snapshot;
  nav::RowMeta opens;
  opens.section = nav::SectionHeader{"s", nav::TextSource::fixed("S")};
  snapshot.push("k1", "K1", opens);
  snapshot.push("k2", "K2", nav::RowMeta{});
  // A snapshot has no separate header rows: k1 opens section "s" through its own metadata, and k2
  // continues it. Item indexes therefore stay the same as in the snapshot.
  const auto from_nav = nav::RegroupRows<std::string>::from_nav(std::move(snapshot));
  EXPECT_THAT(from_nav.keys, ElementsAre("k1", "k2"));
  EXPECT_THAT(from_nav.starts, ElementsAre(true, false));
  EXPECT_THAT(from_nav.section_ids, ElementsAre(Key("s"), std::nullopt));
}

TEST_F(NavItems, ScriptedReorderMovesPastFreeRowsOnly) {
  const std::vector<std::string> keys{"a1", "a2", "a3", "b1", "b2"};
  // One entry shorter than the keys on purpose: a key past the end of the titles, here b2, counts
  // as having no header.
  const std::vector<std::optional<std::string>> titles{"A", std::nullopt, std::nullopt, "B"};
  struct Case {
    std::map<std::string, nav::NavDrag> drag;
    std::size_t from;
    std::size_t to;
    // Holds the row's resulting display position on success, else the denial text.
    std::expected<std::size_t, std::string_view> expected;
    std::vector<std::pair<std::string, std::string>> moves;
  };
  const auto in_the_way = std::unexpected(nav::denial::kReorderInTheWay);
  const auto fixed = std::unexpected(nav::denial::kReorderFixedOrRange);
  // Positions count headers, as in the regroup cases. 1 -> 3 reports a1 moved onto a3 and returns
  // 3, while 1 -> 5 would cross header B. A Sorted a3 at the lower end of the move allows both 1
  // -> 3 and 3 -> 1, but a Sorted a2 at the upper end of 2 -> 3 is in the way.
  const std::vector<Case> cases{
      {{}, 1, 3, 3, {{"a1", "a3"}}},
      {{}, 1, 5, in_the_way, {}},
      {{}, 2, 2, 2, {}},
      {{{"a3", nav::NavDrag::Sorted}}, 1, 3, 3, {{"a1", "a3"}}},
      {{{"a3", nav::NavDrag::Sorted}}, 3, 1, 1, {{"a3", "a1"}}},
      {{{"a2", nav::NavDrag::Sorted}}, 2, 3, in_the_way, {}},
      {{{"a1", nav::NavDrag::Fixed}}, 1, 2, fixed, {}},
      {{}, 0, 2, fixed, {}},
      {{}, 1, 7, fixed, {}},
  };
  for (const Case& one : cases) {
    std::vector<std::pair<std::string, std::string>> moves;
    // The callback records into this iteration's vector by reference, so the reorder object must
    // not outlive the iteration.
    const nav::NavReorder<std::string> reorder{
        drag_with(one.drag),
        std::make_shared<const std::function<void(std::string, std::string)>>(
            [&](std::string moved, std::string target) { moves.emplace_back(moved, target); })};
    EXPECT_EQ(nav::script_nav_reorder<std::string>(keys, titles, reorder, one.from, one.to),
              one.expected)
        << one.from << " -> " << one.to;
    // Checked besides the result, so that a denied move, or one from 2 to 2, is known to have
    // called nothing.
    EXPECT_EQ(moves, one.moves);
  }
  const nav::NavReorder<std::string> none{drag_with({}), nullptr};
  // With no keys, position 0 is already out of range. The denial comes before the null callback
  // could be needed.
  EXPECT_EQ(nav::script_nav_reorder<std::string>({}, {}, none, 0, 0), fixed);
}

// Applies an accepted drop to the item order and the section of each item, as an application
// would.
struct Sidebar {
  std::vector<std::vector<std::string>> sections;  // section 0 may be the run before any header
  bool leading_run = false;                        // section 0 has no header

  // Flattens the sections into the three regroup columns. An emptied section adds no row, so its
  // id is absent from the model until it has items again.
  nav::RegroupRows<std::string> model() const {
    nav::RegroupRows<std::string> rows;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      for (std::size_t i = 0; i < sections[s].size(); ++i) {
        // The first item of a section starts it, except in the leading run, whose items have
        // neither a start mark nor a section id.
        const bool header = i == 0 && !(s == 0 && leading_run);
        rows.keys.push_back(sections[s][i]);
        rows.starts.push_back(header);
        rows.section_ids.push_back(header ? std::optional<std::string>(id_of(s)) : std::nullopt);
      }
    }
    return rows;
  }
  // The id is the index in text form, such as "s2". apply() cuts the first character off and
  // parses the rest to get the index back, so the two must agree.
  static std::string id_of(std::size_t section) { return "s" + std::to_string(section); }
  // The display list: "#sN" for headers, keys for items.
  std::vector<std::string> display() const {
    std::vector<std::string> out;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      // An empty section shows no header, which matches model(), where a header exists only
      // through a first item.
      if (sections[s].empty()) continue;
      if (!(s == 0 && leading_run)) out.push_back("#" + id_of(s));
      for (const auto& key : sections[s]) out.push_back(key);
    }
    return out;
  }
  void apply(const Drop& drop) {
    // The key is removed before the insert position is looked up, because erasing may invalidate
    // iterators into the same vector. The emptied vector itself stays, so the other sections keep
    // their index and id.
    for (auto& section : sections) std::erase(section, drop.key);
    std::size_t target = 0;
    // A drop without a section id goes to section 0, the leading run.
    if (drop.section_id) target = std::stoul(drop.section_id->substr(1));
    auto& into = sections[target];
    // Without an item to stand before, the key goes to the end of the section.
    auto at = drop.before ? std::find(into.begin(), into.end(), *drop.before) : into.end();
    into.insert(at, drop.key);
  }
};

TEST_F(NavItems, AcceptedDropsGiveTheDisplayedOrderOnRandomSidebars) {
  // A fixed seed and plain remainders of the generator's output give the same sidebars on each
  // run, so the round printed on failure can be reproduced.
  std::mt19937 random(51);
  int accepted = 0;
  for (int round = 0; round < 400; ++round) {
    Sidebar sidebar;
    sidebar.leading_run = random() % 2 == 0;
    const std::size_t section_count = 1 + random() % 4;
    int next_key = 0;
    for (std::size_t s = 0; s < section_count; ++s) {
      // Each section starts with one to three items, so no header is missing before the move.
      std::vector<std::string> items(1 + random() % 3);
      for (auto& key : items) key = "k" + std::to_string(next_key++);
      sidebar.sections.push_back(std::move(items));
    }
    std::map<std::string, nav::NavDrag> answers;
    // Even rounds leave all rows Free, which permits the strict check on denials below. In odd
    // rounds about a third of the rows are Fixed or Sorted.
    const bool all_free = round % 2 == 0;
    for (int k = 0; !all_free && k < next_key; ++k) {
      const auto roll = random() % 6;
      if (roll == 0) answers["k" + std::to_string(k)] = nav::NavDrag::Fixed;
      if (roll == 1) answers["k" + std::to_string(k)] = nav::NavDrag::Sorted;
    }
    const std::vector<std::string> display = sidebar.display();
    // Positions past the end are asked too: they must be refused, never read.
    const std::size_t from = random() % (display.size() + 2);
    const std::size_t to = random() % (display.size() + 2);
    const auto result = sidebar.model().display_drop(drag_with(answers), from, to);
    const bool in_range = from < display.size() && to < display.size();
    if (const auto* drop = std::get_if<Drop>(&result)) {
      ASSERT_TRUE(in_range);
      std::vector<std::string> moved = display;
      // Builds the expected order independently of the model. The key is copied before the erase,
      // and since the target is in range of the longer list, it is at most the end of the
      // shortened one.
      const std::string key = moved[from];
      moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(from));
      moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(to), key);
      // A section left without items shows no header.
      std::vector<std::string> shown;
      // With #s0 k0 #s1 k1 k2, moving 1 -> 3 gives #s0 #s1 k1 k0 k2. Now #s0 is followed by
      // another header and is left out, so #s1 k1 k0 k2 remains, just what display() gives after
      // the drop is applied.
      for (std::size_t i = 0; i < moved.size(); ++i) {
        const bool header = moved[i][0] == '#';
        if (header && (i + 1 == moved.size() || moved[i + 1][0] == '#')) continue;
        shown.push_back(moved[i]);
      }
      ++accepted;
      sidebar.apply(*drop);
      EXPECT_EQ(sidebar.display(), shown) << "round " << round << ": " << from << " -> " << to;
    } else if (std::holds_alternative<nav::NothingToDo>(result)) {
      // A result of nothing to do may appear only when source and target are equal.
      EXPECT_EQ(from, to) << "round " << round;
    } else if (all_free && in_range && display[from][0] != '#') {
      // With every row free, only a landing above the first header is refused.
      EXPECT_EQ(std::get<nav::Denied>(result).message, nav::denial::kRegroupAboveFirstHeader)
          << "round " << round << ": " << from << " -> " << to;
    }
  }
  // Without this bound the test would pass even if nearly all drops were refused and no order was
  // compared.
  EXPECT_GT(accepted, 50);
}

// ---- Presentation choice ----

TEST_F(NavItems, PresentationFollowsRequestPreferenceSupportAndWidth) {
  using vesk_process::Support;
  using vesk_spec::WidthClass;
  using P = vesk_spec::props::NavPresentation;
  // Split, tabs, represent and content list are native, and only adaptive tabs are unsupported.
  // The later variants copy this value and change single fields.
  const nav::NavSupport desktop{Support::Native, Support::Native, Support::Unsupported,
                                Support::Native, Support::Native};
  const auto width = [](WidthClass w) {
    return vesk_spec::SizeClass{w, vesk_spec::HeightClass::Medium};
  };
  const auto choose = [](const nav::NavSupport& support, std::optional<P> requested,
                         std::uint8_t preference, std::optional<vesk_spec::SizeClass> size) {
    return nav::choose_at_build(support, nav::NavRequest{requested, preference, true}, size);
  };

  // With no request, preference 2 picks by width: Large gives Split, Compact gives Stack, and an
  // unknown size gives Split. Framework and native agree on this back end.
  const auto wide = choose(desktop, std::nullopt, 2, width(WidthClass::Large));
  EXPECT_EQ(wide.framework, P::Split);
  EXPECT_EQ(wide.native, P::Split);
  EXPECT_TRUE(wide.automatic);
  EXPECT_TRUE(wide.content_list);
  EXPECT_FALSE(wide.emulated_content_list);
  const auto compact = choose(desktop, std::nullopt, 2, width(WidthClass::Compact));
  EXPECT_EQ(compact.framework, P::Stack);
  EXPECT_EQ(compact.native, P::Stack);
  EXPECT_EQ(choose(desktop, std::nullopt, 2, std::nullopt).framework, P::Split);
  // Preference 0 adds a middle step: Compact gives Stack, Medium gives AdaptiveTabs and Expanded
  // gives Split. Without a size it picks Split, as preference 2 does.
  EXPECT_EQ(choose(desktop, std::nullopt, 0, std::nullopt).framework, P::Split);
  EXPECT_EQ(choose(desktop, std::nullopt, 0, width(WidthClass::Compact)).framework, P::Stack);
  EXPECT_EQ(choose(desktop, std::nullopt, 0, width(WidthClass::Medium)).framework, P::AdaptiveTabs);
  EXPECT_EQ(choose(desktop, std::nullopt, 0, width(WidthClass::Expanded)).framework, P::Split);

  // Tabs always, even unsupported; the content list is then never a native column.
  nav::NavSupport no_tabs = desktop;
  no_tabs.tabs = Support::Unsupported;
  const auto tabs = choose(no_tabs, std::nullopt, 1, width(WidthClass::Large));
  EXPECT_EQ(tabs.native, P::Tabs);
  EXPECT_FALSE(tabs.content_list);
  // Preference 0 without tabs behaves as 2.
  EXPECT_EQ(choose(no_tabs, std::nullopt, 0, width(WidthClass::Medium)).framework, P::Split);
  EXPECT_EQ(choose(no_tabs, std::nullopt, 0, width(WidthClass::Compact)).framework, P::Stack);
  // Requested tabs fall back to split only with a native split.
  EXPECT_EQ(choose(no_tabs, P::Tabs, 2, std::nullopt).framework, P::Split);
  // With the split only emulated, the fallback for tabs is Stack, and even an explicit request for
  // Split ends in Stack.
  nav::NavSupport emulated_split = no_tabs;
  emulated_split.split = Support::Emulated;
  EXPECT_EQ(choose(emulated_split, P::AdaptiveTabs, 2, std::nullopt).framework, P::Stack);
  EXPECT_EQ(choose(emulated_split, P::Split, 2, std::nullopt).framework, P::Stack);
  // A request switches the automatic choice off, also when the request can be met as it is.
  EXPECT_FALSE(choose(desktop, P::Tabs, 2, std::nullopt).automatic);

  // A back end that re-presents itself: adaptive tabs become tabs, else the native split stays.
  nav::NavSupport represents = desktop;
  represents.represent = Support::Emulated;
  represents.tabs_adaptive = Support::Native;
  represents.content_list = Support::Emulated;
  // Compact width would give Stack on the desktop value. Here the back end adapts its tabs itself,
  // so the width does not matter and both fields are Tabs.
  const auto adaptive = choose(represents, std::nullopt, 0, width(WidthClass::Compact));
  EXPECT_EQ(adaptive.framework, P::Tabs);
  EXPECT_EQ(adaptive.native, P::Tabs);
  represents.tabs_adaptive = Support::Unsupported;
  // The two fields differ here: pieces are arranged as a Stack while the back end keeps its native
  // Split. The content list is emulated because this back end does not offer it natively.
  const auto inside_split = choose(represents, std::nullopt, 2, width(WidthClass::Compact));
  EXPECT_EQ(inside_split.framework, P::Stack);
  EXPECT_EQ(inside_split.native, P::Split);
  EXPECT_TRUE(inside_split.emulated_content_list);

  // The choice follows the size class unless the back end re-presents itself, in which case its
  // event is followed. An explicit request fixes the presentation.
  EXPECT_EQ(nav::presentation_follow(desktop, {}), nav::PresentationFollow::SizeClass);
  EXPECT_EQ(nav::presentation_follow(represents, {}), nav::PresentationFollow::BackEndEvent);
  EXPECT_EQ(nav::presentation_follow(desktop, nav::NavRequest{P::Split}),
            nav::PresentationFollow::Fixed);
}

TEST_F(NavItems, TheBackEndIsAskedForItsNavigationSupport) {
  // Neighbouring capabilities get different values, so a field filled from the one next to it
  // would show in the comparison.
  toolkit_->set_capability(vesk_spec::Cap::NavSplit, vesk_process::Support::Native);
  toolkit_->set_capability(vesk_spec::Cap::NavTabs, vesk_process::Support::Emulated);
  toolkit_->set_capability(vesk_spec::Cap::NavTabsAdaptive, vesk_process::Support::Unsupported);
  toolkit_->set_capability(vesk_spec::Cap::NavRepresent, vesk_process::Support::Native);
  toolkit_->set_capability(vesk_spec::Cap::NavContentList, vesk_process::Support::Emulated);
  const nav::NavSupport asked = nav::NavSupport::ask();
  EXPECT_EQ(asked,
            (nav::NavSupport{vesk_process::Support::Native, vesk_process::Support::Emulated,
                             vesk_process::Support::Unsupported, vesk_process::Support::Native,
                             vesk_process::Support::Emulated}));
}

}  // namespace
