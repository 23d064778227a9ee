// The sidebar's selection binding and what it shows of the item map: counts per smart view, lists
// under their groups and tags in use, checked against the view rules after every step of a
// generated history (seed in VESKAPP_SIDEBAR_SEED replays one).
#include "../scene/scene_support.hpp"

#include <veskapp/model/views.hpp>
#include <veskapp/navigation/shell.hpp>
#include <veskapp/navigation/sidebar.hpp>

#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace veskapp::navigation {
namespace {

using model::Kind;
using scene::Scene;
using scene::testing::with_scene;

// A refused creation fails the test without stopping it, with the scene's status text as the
// message. The caller then gets an empty id and goes on, so later failures in the same test may
// only follow from this one. An empty parent leaves the item outside any list or group.
std::string create_item(const Scene& scene, Kind kind, std::string title, std::string_view parent = {}) {
  auto id = scene.create(kind, std::move(title), parent);
  EXPECT_TRUE(id.has_value()) << scene.status.get_untracked();
  return id.value_or(std::string());
}

// Pairs sidebar.counts[i] with kSmartKeys[i] by position, so the two must keep the same order. The
// named map makes a failed comparison print the view's key instead of an index. The untracked
// reads subscribe nothing to the counts.
std::map<std::string, std::uint64_t> counts_of(const Sidebar& sidebar) {
  std::map<std::string, std::uint64_t> counts;
  for (std::size_t i = 0; i < kSmartKeys.size(); ++i) {
    counts[std::string(kSmartKeys[i])] = sidebar.counts[i].get_untracked();
  }
  return counts;
}

// The counts, lists and tags as the view rules give them, from the whole map.
struct RuleCounts {
  std::map<std::string, std::uint64_t> counts;
  std::vector<ListEntry> lists;
  std::vector<std::string> tags;
};
// The expected side of the comparisons: it works everything out again from the whole map on each
// call and keeps nothing between calls, so it cannot carry over a mistake from an earlier step as
// an incrementally kept count could.
RuleCounts by_the_rules(const Scene& scene) {
  RuleCounts out;
  model::ItemMap plain;
  scene.items.with_untracked([&](const scene::ItemMap& items) {
    // The scene holds its documents behind pointers, while in_scope takes a map of plain
    // documents, so each one is copied.
    for (const auto& [id, document] : items) plain.emplace(id, *document);
  });
  const std::string today = scene.today.get_untracked();
  std::set<std::string> tags;
  // A view without items needs an entry of 0 too: counts_of returns every key, and two maps with
  // different keys are never equal.
  for (const std::string_view key : kSmartKeys) out.counts[std::string(key)] = 0;
  for (const auto& [id, document] : plain) {
    for (const std::string_view key : kSmartKeys) {
      // One item may count in several views, as a note due today does in the inbox, today,
      // planned, all and notes. The whole map goes along because the answer can depend on another
      // item: a task whose list is in the trash counts in the inbox.
      if (model::in_scope(document, key, plain, today)) ++out.counts[std::string(key)];
    }
    // The set drops repeated tags and keeps the rest in byte order, which is the order the
    // sidebar's tags are compared in.
    if (!document.flag("trash")) {
      for (const std::string& tag : document.tags()) tags.insert(tag);
    }
    if (document.kind != Kind::list || document.flag("trash")) continue;
    ListEntry entry;
    // A parent that is not in the map, is not a group or is in the trash leaves both group fields
    // empty, which is how an ungrouped list is told apart.
    const auto group = plain.find(document.get("parent"));
    if (group != plain.end() && group->second.kind == Kind::group &&
        !group->second.flag("trash")) {
      entry.group_name = scene::name(group->second);
      entry.group_id = group->first;
    }
    entry.name = scene::name(document);
    entry.id = id;
    entry.color = std::string(document.get("color"));
    // Entries follow the map's iteration order, not the display order; list_rows does the sorting
    // for display. The tests compare this vector element by element with sidebar.lists, so the
    // order counts.
    out.lists.push_back(entry);
  }
  out.tags.assign(tags.begin(), tags.end());
  return out;
}

TEST(PlannerSelection, ReselectingKeepsTheItemAndSearchAndAnotherViewClearsBothInOneTurn) {
  with_scene([](const Scene& scene) {
    const Selection selection(scene);
    scene.view.set(std::string("inbox"));
    scene.selected.set(std::string("0123456789abcdef0123456789abcdef"));
    scene.search.set(std::string("milk"));
    // Settles the three starting values before the watcher exists, so that they cannot reach it as
    // a late change.
    vesk_reactive::flush_sync();

    std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>>
        seen;
    vesk_reactive::Effect watcher(
        [&] { seen.emplace_back(scene.view.get(), scene.selected.get(), scene.search.get()); });
    // Drops what the watcher recorded while it was being set up; from here on each entry stands
    // for one run caused by a write.
    seen.clear();

    // The view is already "inbox", so the write must change none of the three values: the watcher
    // stays silent and the item and search text survive.
    selection.write(std::string("inbox"));
    vesk_reactive::flush_sync();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(scene.selected.get_untracked(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(scene.search.get_untracked(), "milk");

    selection.write(std::string("today"));
    EXPECT_TRUE(seen.empty());  // nothing runs before the end of the turn
    vesk_reactive::flush_sync();
    // One entry means that the view, the item and the search changed within one turn. A watcher
    // run between the writes would add a second entry with the new view beside the old item. The
    // assertion is fatal because seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_tuple(std::optional<std::string>("today"),
                                       std::optional<std::string>(), std::string()));
    EXPECT_EQ(selection.peek(), "today");

    // No view: cleared the same way; writing none again changes nothing.
    scene.selected.set(std::string("0123456789abcdef0123456789abcdef"));
    vesk_reactive::flush_sync();
    selection.write(std::nullopt);
    vesk_reactive::flush_sync();
    EXPECT_EQ(scene.view.get_untracked(), std::nullopt);
    EXPECT_EQ(scene.selected.get_untracked(), std::nullopt);
    scene.selected.set(std::string("0123456789abcdef0123456789abcdef"));
    scene.search.set(std::string("x"));
    // The view is already none, so the item and search set just above must stay. No flush is
    // needed before the checks, since they read the values directly and not through an effect.
    selection.write(std::nullopt);
    EXPECT_EQ(scene.selected.get_untracked(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(scene.search.get_untracked(), "x");
  });
}

TEST(PlannerSidebarCounts, EachItemCountsInTheViewsItBelongsTo) {
  with_scene([](const Scene& scene) {
    // The sidebar follows the still empty scene, so every later count comes from following changes
    // and not from a first count over existing items.
    const Sidebar sidebar = Sidebar::follow(scene);
    for (const auto& [key, count] : counts_of(sidebar)) EXPECT_EQ(count, 0u) << key;
    EXPECT_EQ(badge_text(0), "");

    const std::string task = create_item(scene, Kind::task, "Open task");
    const std::string done = create_item(scene, Kind::task, "Done task");
    scene.edit(done, "done", "1");
    scene.edit(done, "star", "1");
    const std::string trashed = create_item(scene, Kind::note, "Trashed note");
    scene.edit(trashed, "trash", "1");
    const std::string note = create_item(scene, Kind::note, "Note due");
    scene.edit(note, "due", std::string(scene::testing::kToday));
    const std::string list = create_item(scene, Kind::list, "Errands");
    const std::string in_list = create_item(scene, Kind::task, "In list", list);
    scene.edit(in_list, "star", "1");
    vesk_reactive::flush_sync();

    // Traced: the open task and the note are the inbox's 2, and the starred task under the list
    // makes 3 for all. The done task is starred too but counts only as completed, so starred stays
    // at 1. The trashed note counts only in the trash, and the list itself counts nowhere.
    const std::map<std::string, std::uint64_t> want{
        {"inbox", 2},     {"today", 1}, {"planned", 1},   {"starred", 1},
        {"all", 3},       {"notes", 1}, {"completed", 1}, {"trash", 1}};
    EXPECT_EQ(counts_of(sidebar), want);
    EXPECT_EQ(counts_of(sidebar), by_the_rules(scene).counts);

    // Trashing the list puts its task in the inbox; a new day moves "today" alone.
    scene.edit(list, "trash", "1");
    vesk_reactive::flush_sync();
    // Index 0 is read as the inbox and index 1 below as today, so these two checks depend on the
    // order of kSmartKeys. The inbox goes from 2 to 3 with the task of the trashed list.
    EXPECT_EQ(sidebar.counts[0].get_untracked(), 3u);
    scene.today.set(std::string("2026-02-01"));
    vesk_reactive::flush_sync();
    EXPECT_EQ(sidebar.counts[1].get_untracked(), 0u);
    EXPECT_EQ(counts_of(sidebar), by_the_rules(scene).counts);
  });
}

TEST(PlannerSidebarCounts, BadgesReadAsLocalisedWholeNumbers) {
  with_scene([](const Scene&) {
    EXPECT_EQ(badge_text(0), "");
    EXPECT_EQ(badge_text(7), "7");
    EXPECT_EQ(badge_text(1234), "1,234");
    EXPECT_EQ(badge_text(1234567), "1,234,567");
  });
}

TEST(PlannerSidebarLists, GroupsSortByNameAgainstTheUngroupedBlock) {
  with_scene([](const Scene& scene) {
    const std::string lists_text = vesk_localization_ui::tr("lists").format();
    // The cases below are chosen around the letter L, so a catalog with another word for the
    // heading would make them meaningless; the test stops then.
    ASSERT_EQ(lists_text, "Lists");
    struct Case {
      std::string group;
      bool group_first;
    };
    // Names compare by bytes: "Alpha" comes before "Lists" and "Zeta" after it, and "alpha" also
    // comes after it because lower-case letters have higher byte values than the capital L.
    for (const Case& c : std::vector<Case>{{"Alpha", true}, {"Zeta", false}, {"alpha", false}}) {
      // The fields are group name, group id, name, id and color. "Two" stands before "One" on
      // purpose: b1 has to come out ahead of b2, which shows that rows are sorted by name within
      // their section.
      std::vector<ListEntry> entries{{"", "", "Two", "b2", ""},
                                     {"", "", "One", "b1", "mint"},
                                     {c.group, "g1", "Grouped", "a1", ""}};
      const std::vector<ListRow> rows = list_rows(entries, lists_text);
      ASSERT_EQ(rows.size(), 3u);
      const std::vector<std::string> ids{rows[0].id, rows[1].id, rows[2].id};
      if (c.group_first) {
        EXPECT_THAT(ids, ::testing::ElementsAre("a1", "b1", "b2")) << c.group;
        EXPECT_EQ(rows[0].header, std::make_pair(std::string("g1"), c.group));
        EXPECT_EQ(rows[1].header, std::make_pair(std::string(), lists_text));
        // Only the first row of a section carries a header, a pair of group id and heading. The
        // ungrouped section has an empty id there, so a group that happens to be called "Lists"
        // still differs from it.
        EXPECT_EQ(rows[2].header, std::nullopt);
      } else {
        EXPECT_THAT(ids, ::testing::ElementsAre("b1", "b2", "a1")) << c.group;
        EXPECT_EQ(rows[0].header, std::make_pair(std::string(), lists_text));
        EXPECT_EQ(rows[2].header, std::make_pair(std::string("g1"), c.group));
      }
    }
    static_cast<void>(scene);
  });
}

TEST(PlannerSidebarLists, SameNamesTrashedGroupsAndTrashedListsFollowTheRules) {
  with_scene([](const Scene& scene) {
    const Sidebar sidebar = Sidebar::follow(scene);
    const std::string g1 = create_item(scene, Kind::group, "Home");
    const std::string g2 = create_item(scene, Kind::group, "Home");
    const std::string a = create_item(scene, Kind::list, "Same", g1);
    const std::string b = create_item(scene, Kind::list, "Same", g1);
    const std::string c = create_item(scene, Kind::list, "Other", g2);
    const std::string gone = create_item(scene, Kind::list, "Gone");
    scene.edit(gone, "trash", "1");
    vesk_reactive::flush_sync();
    // The entries are compared before list_rows sorts them, so a difference here lies in following
    // the map and not in the ordering of rows.
    EXPECT_EQ(sidebar.lists.get_untracked(), by_the_rules(scene).lists);

    std::vector<ListRow> rows = list_rows(sidebar.lists.get_untracked(), "Lists");
    ASSERT_EQ(rows.size(), 3u);
    // Two sections for the two groups named alike (ordered by group id); same names by id.
    const auto [first, second] = std::minmax(g1, g2);
    EXPECT_EQ(rows[0].header, std::make_pair(first, std::string("Home")));
    // The group g1 has two lists and g2 one. If g1 comes first, its rows are 0 and 1 and the
    // second section starts at row 2; if g2 comes first, its single row is 0 and the second
    // section starts at row 1.
    EXPECT_EQ(rows[first == g1 ? 2 : 1].header, std::make_pair(second, std::string("Home")));
    std::vector<std::string> same;
    for (const ListRow& row : rows) {
      if (row.name == "Same") same.push_back(row.id);
    }
    EXPECT_THAT(same, ::testing::ElementsAre(std::min(a, b), std::max(a, b)));

    // The group goes to the trash: its lists are ungrouped; the trashed list never shows.
    scene.edit(g1, "trash", "1");
    vesk_reactive::flush_sync();
    rows = list_rows(sidebar.lists.get_untracked(), "Lists");
    ASSERT_EQ(rows.size(), 3u);
    for (const ListRow& row : rows) {
      EXPECT_NE(row.id, gone);
      if (row.id == a || row.id == b) {
        // Either of the two lists may open the ungrouped section, depending on their ids, so both
        // a missing header and the "Lists" header are accepted. A header that still names the
        // trashed group fails.
        EXPECT_TRUE(row.header == std::nullopt ||
                    row.header == std::make_pair(std::string(), std::string("Lists")));
      }
    }
    EXPECT_EQ(sidebar.lists.get_untracked(), by_the_rules(scene).lists);
    static_cast<void>(c);
  });
}

TEST(PlannerSidebarTags, EachTagOnceFromItemsOutOfTheTrashInByteOrder) {
  with_scene([](const Scene& scene) {
    const Sidebar sidebar = Sidebar::follow(scene);
    const std::string one = create_item(scene, Kind::task, "One");
    const std::string two = create_item(scene, Kind::note, "Two");
    const std::string binned = create_item(scene, Kind::task, "Binned");
    // Two items carry this tag, yet it must appear once in the result.
    for (const std::string& id : {one, two}) scene.edit(id, "tag:shared", "1");
    scene.edit(one, "tag:zebra", "1");
    scene.edit(one, "tag:éclair", "1");
    scene.edit(two, "tag:apple", "1");
    scene.edit(binned, "tag:hidden", "1");
    scene.edit(binned, "trash", "1");
    vesk_reactive::flush_sync();
    // In UTF-8 "é" starts with the byte 0xC3, above "z" at 0x7A, so "éclair" comes last; a sort by
    // the rules of a language would put it before "shared".
    EXPECT_THAT(sidebar.tags.get_untracked(),
                ::testing::ElementsAre("apple", "shared", "zebra", "éclair"));
    // Taking the item out of the trash brings its tag back, and removing "apple" from the only
    // item that has it takes that tag away. Both changes go through one flush.
    scene.edit(binned, "trash", "0");
    scene.edit(two, "tag:apple", "0");
    vesk_reactive::flush_sync();
    EXPECT_THAT(sidebar.tags.get_untracked(),
                ::testing::ElementsAre("hidden", "shared", "zebra", "éclair"));
    EXPECT_EQ(sidebar.tags.get_untracked(), by_the_rules(scene).tags);
  });
}

TEST(PlannerSidebarProperty, CountsListsAndTagsMatchTheRulesAfterEveryStep) {
  const char* given = std::getenv("VESKAPP_SIDEBAR_SEED");
  // Text that is not a number reads as seed 0. The trace below prints the seed in use with any
  // failure, so a random run can be repeated.
  const std::uint64_t seed = given != nullptr ? std::strtoull(given, nullptr, 10)
                                              : std::random_device{}();
  SCOPED_TRACE("VESKAPP_SIDEBAR_SEED=" + std::to_string(seed));
  with_scene([seed](const Scene& scene) {
    const Sidebar sidebar = Sidebar::follow(scene);
    std::mt19937_64 random(seed);
    // Gives an index from 0 to n - 1. With n at 0 the upper bound would wrap around, so each
    // caller makes sure that its vector has an element first.
    auto pick = [&](std::size_t n) {
      return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    std::vector<std::string> items, containers;
    const std::vector<std::string> dates{"", "2026-03-09", "2026-03-10", "2026-03-11"};
    const std::vector<std::string> tags{"tag:a", "tag:b", "tag:ä"};
    const std::vector<std::string> colors{"", "mint", "rose", "iris"};
    for (int step = 0; step < 400; ++step) {
      const std::size_t op = pick(10);
      // While there is no task or note yet, every step creates something. That is what lets the
      // last branch pick from items without a check of its own.
      if (op == 0 || items.empty()) {
        // The values 0 to 3 are taken as kinds; those from Kind::list up are kept as containers,
        // the lower ones as items.
        const Kind kind = static_cast<Kind>(pick(4));
        std::string parent;
        if (kind != Kind::group && !containers.empty() && pick(2) == 0) {
          parent = containers[pick(containers.size())];
        }
        // One title in four is blank and the rest are N0, N1 or N2, so names collide often and the
        // ordering of equal names gets tested.
        const std::string title = pick(4) == 0 ? std::string(" ") : "N" + std::to_string(pick(3));
        const std::string id = create_item(scene, kind, title, parent);
        (kind >= Kind::list ? containers : items).push_back(id);
      } else if (op == 1 && !containers.empty()) {
        const std::string& id = containers[pick(containers.size())];
        const char* field = pick(2) == 0 ? "trash" : "title";
        scene.edit(id, field, pick(2) == 0 ? "1" : "0");
      } else if (op == 2 && !containers.empty()) {
        const std::string& id = containers[pick(containers.size())];
        scene.edit(id, "color", colors[pick(colors.size())]);
        // The new parent is any container, so a list may land under another list, under something
        // in the trash or under itself. The sidebar has to agree with the rules on these as well.
        if (!containers.empty()) scene.edit(id, "parent", containers[pick(containers.size())]);
      } else if (op == 3) {
        // Skips the empty first entry, which is meant for clearing a due or planned date and is no
        // day.
        scene.today.set(dates[1 + pick(3)]);
      } else {
        const std::string& id = items[pick(items.size())];
        switch (pick(7)) {
          case 0: scene.edit(id, "done", pick(2) == 0 ? "1" : "0"); break;
          case 1: scene.edit(id, "trash", pick(3) == 0 ? "1" : "0"); break;
          case 2: scene.edit(id, "star", pick(2) == 0 ? "1" : "0"); break;
          case 3: scene.edit(id, "due", dates[pick(dates.size())]); break;
          case 4: scene.edit(id, "day", dates[pick(dates.size())]); break;
          case 5: {
            const std::string& tag = tags[pick(tags.size())];
            scene.edit(id, tag, pick(2) == 0 ? "1" : "0");
            break;
          }
          default:
            // The empty check comes first so that pick is not called with 0. Otherwise one move in
            // three takes the item out of its parent.
            scene.edit(id, "parent", containers.empty() || pick(3) == 0
                                         ? std::string()
                                         : containers[pick(containers.size())]);
        }
      }
      if (pick(3) == 0) vesk_reactive::flush_sync();
      // The rules read the map directly and need no flush, while the sidebar is compared only
      // after the one below. In one step out of three a flush has already run, so a second flush
      // with nothing left to do must not disturb the counts.
      const RuleCounts want = by_the_rules(scene);
      vesk_reactive::flush_sync();
      // Stops at the first step that differs, so the step named is the one that broke the counts
      // and not a later consequence.
      ASSERT_EQ(counts_of(sidebar), want.counts) << "step " << step;
      ASSERT_EQ(sidebar.lists.get_untracked(), want.lists) << "step " << step;
      ASSERT_EQ(sidebar.tags.get_untracked(), want.tags) << "step " << step;
    }
  });
}

// A folder of varied items: lists in and out of groups and the trash, tasks and notes under
// them or in the inbox, due today, overdue and later, planned for today, starred, completed,
// trashed and tagged, untitled ones among them.
void fill_varied(database::Database& database) {
  // A failed creation is reported and gives an empty id, which as a parent means none, so the
  // folder is still filled with the rest.
  const auto make = [&](Kind kind, database::Changes fields) {
    auto made = database.create(kind, fields);
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return made ? made->id : std::string();
  };
  const std::string group = make(Kind::group, {{"title", "Home"}});
  const std::string binned_group = make(Kind::group, {{"title", "Old"}, {"trash", "1"}});
  const std::string grouped =
      make(Kind::list, {{"title", "Errands"}, {"parent", group}, {"color", "mint"}});
  const std::string loose = make(Kind::list, {{"title", ""}});
  const std::string under_binned = make(Kind::list, {{"title", "Kept"}, {"parent", binned_group}});
  const std::string binned_list = make(Kind::list, {{"title", "Gone"}, {"trash", "1"}});
  const std::vector<std::string> parents{"", grouped, loose, under_binned, binned_list};
  const std::vector<std::string> dates{"", "2026-03-09", std::string(scene::testing::kToday),
                                       "2026-03-11"};
  // The remainders have different periods, so the properties mix. Item 21, for instance, is a
  // starred task under "Errands", due 2026-03-09 and planned for kToday: 21 % 5 is 1, 21 % 4 is 1,
  // and both 21 % 7 and 21 % 3 are 0.
  for (int i = 0; i < 60; ++i) {
    database::Changes fields{{"title", i % 9 == 0 ? "" : "Item " + std::to_string(i)}};
    if (const std::string& parent = parents[i % parents.size()]; !parent.empty()) {
      fields.emplace_back("parent", parent);
    }
    if (const std::string& due = dates[i % dates.size()]; !due.empty()) {
      fields.emplace_back("due", due);
    }
    if (i % 7 == 0) fields.emplace_back("day", std::string(scene::testing::kToday));
    if (i % 3 == 0) fields.emplace_back("star", "1");
    if (i % 8 == 1) fields.emplace_back("done", "1");
    if (i % 11 == 0) fields.emplace_back("trash", "1");
    if (i % 2 == 0) fields.emplace_back("tag:home", "1");
    if (i % 5 == 0) fields.emplace_back("tag:ünter", "1");
    // The due date depends on i % 4 as well, so every note made here is without one; a change to
    // either remainder changes which kinds are due.
    make(i % 4 == 0 ? Kind::note : Kind::task, fields);
  }
}

// Holds all that is compared in one value, so that a single equality check covers the counts,
// lists and tags of two sidebars.
struct Shown {
  std::map<std::string, std::uint64_t> counts;
  std::vector<ListEntry> lists;
  std::vector<std::string> tags;
  bool operator==(const Shown&) const = default;
};
Shown shown_by(const Sidebar& sidebar) {
  return {counts_of(sidebar), sidebar.lists.get_untracked(), sidebar.tags.get_untracked()};
}
Shown by_the_rules_shown(const Scene& scene) {
  RuleCounts rules = by_the_rules(scene);
  return {std::move(rules.counts), std::move(rules.lists), std::move(rules.tags)};
}

// Opens a scene over the varied folder as the program does after reading it ahead, with sidebar
// counts made on a worker thread for the day `tally_day`; the scene shows kToday.
template <typename Body>
void with_preloaded_scene(std::string tally_day, Body&& body) {
  vesk_reactive::testing::on_fresh_thread([&] {
    scene::testing::install_catalog();
    database::Database database = scene::testing::memory_database();
    fill_varied(database);
    auto loaded = database.load();
    ASSERT_TRUE(loaded.has_value());
    scene::ItemMap items;
    for (auto& [id, document] : *loaded) {
      items.emplace(id, std::make_shared<const model::Document>(std::move(document)));
    }
    std::optional<scene::Preload> preload;
    // The worker writes preload through a reference. It is joined before anything else reads it,
    // so no lock is needed.
    std::thread worker([&] {
      preload.emplace(std::move(items));
      // The items have been moved into the preload by now, so the tally must read them from there
      // and not from the emptied local map.
      preload->set_sidebar(detail::tally_sidebar(preload->items(), tally_day));
    });
    worker.join();
    const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    scope.enter([&] {
      // The scene is local to this block and is destroyed before the scope is disposed below. A
      // failed assertion leaves only this block, so the disposal still happens.
      auto scene = Scene::open(std::move(database), std::move(preload));
      ASSERT_TRUE(scene.has_value()) << scene.error().message;
      // Set before the body runs, so that a sidebar followed there starts on kToday even when its
      // tally was made for another day.
      scene->today.set(std::string(scene::testing::kToday));
      body(*scene);
    });
    scope.dispose();
  });
}

TEST(PlannerSidebarPreload, ShowsWhatCountingTheMapShowsAndFollowsLaterChanges) {
  struct Case {
    const char* name;
    std::string tally_day;
    bool edit_before_follow;
  };
  const Case cases[] = {
      {"counted for the scene's day", std::string(scene::testing::kToday), false},
      {"counted for another day", "2026-03-09", false},
      {"an item changed before the sidebar followed", std::string(scene::testing::kToday), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_preloaded_scene(c.tally_day, [&](const Scene& scene) {
      // The tally was finished before this item existed, so a sidebar that took it over unchanged
      // would miss the item's count and its tag.
      if (c.edit_before_follow) {
        const std::string id = create_item(scene, Kind::task, "Made early");
        scene.edit(id, "due", "2026-03-01");
        scene.edit(id, "tag:early", "1");
      }
      // The order matters: the first sidebar uses up the preload, and the second, finding none,
      // has to count the map itself. Comparing the two shows that both ways lead to the same
      // state.
      const Sidebar preloaded = Sidebar::follow(scene);
      EXPECT_EQ(scene.take_preloaded_sidebar(), nullptr);  // given once at most
      const Sidebar counted = Sidebar::follow(scene);
      const Shown want = by_the_rules_shown(scene);
      // These guard the comparison itself: with nothing due and hardly any lists or tags, two
      // sidebars could agree without showing anything.
      ASSERT_GT(want.counts.at("today"), 0u);
      ASSERT_GT(want.lists.size(), 1u);
      ASSERT_GT(want.tags.size(), 1u);
      EXPECT_EQ(shown_by(preloaded), shown_by(counted));
      EXPECT_EQ(shown_by(preloaded), want);

      // Both keep up with edits, a list going to the trash and a new day alike.
      const std::string task = create_item(scene, Kind::task, "Later");
      scene.edit(task, "tag:later", "1");
      scene.edit(task, "due", "2026-03-11");
      // Trashing every list shown empties the lists and sends their remaining items back to the
      // inbox, so many counts move in the same flush as the new day, on which the task made above
      // falls due.
      for (const ListEntry& list : want.lists) scene.edit(list.id, "trash", "1");
      scene.today.set(std::string("2026-03-11"));
      vesk_reactive::flush_sync();
      EXPECT_EQ(shown_by(preloaded), by_the_rules_shown(scene));
      EXPECT_EQ(shown_by(preloaded), shown_by(counted));
    });
  }
}

}  // namespace
}  // namespace veskapp::navigation
