// The item lists' helpers and content column: the smart view table, view titles, row summaries,
// the completion toggle, and the column on the recording back end (capture, rows, menus, swipes,
// empty states, counts, selection and patches per edit).
#include "../editor/editor_support.hpp"
#include "../scene/scene_support.hpp"

#include <veskapp/navigation/middle.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/list/list_state.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/menu.hpp>
#include <vesk_spec/props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veskapp::navigation {
namespace {

using model::Kind;
using scene::DocumentHandle;
using scene::ItemMap;
using scene::Scene;
using scene::testing::with_scene;
using vesk_core::tree::RNode;
using vesk_localization::strip_isolates;

// A refused creation fails the test with the scene's status as the message and returns an empty
// id, so the caller carries on and its own checks fail too.
std::string item_made(const Scene& scene, Kind kind, std::string title) {
  auto id = scene.create(kind, std::move(title), {});
  EXPECT_TRUE(id.has_value()) << scene.status.get_untracked();
  return id.value_or(std::string());
}

// Gives an empty handle for an unknown id. The callers here dereference the result without a
// check, so they pass only ids they have just created.
DocumentHandle stored_handle(const Scene& scene, const std::string& id) {
  return scene.items.with_untracked([&](const ItemMap& items) {
    const auto found = items.find(id);
    return found == items.end() ? DocumentHandle() : found->second;
  });
}

TEST(PlannerSmartViews, EveryKeyHasItsTitleIconAndTintAndUnknownKeysAreTheInbox) {
  with_scene([](const Scene&) {
    struct Case {
      std::string key, title, icon;
      int r, g, b;
    };
    const std::vector<Case> cases{
        {"inbox", "Inbox", "inbox", 121, 101, 190},
        {"today", "My Day", "sun", 189, 112, 27},
        {"planned", "Scheduled", "calendar", 196, 89, 114},
        {"starred", "Important", "star", 189, 112, 27},
        {"all", "All open items", "stack", 57, 121, 184},
        {"notes", "Notes", "kind_note", 36, 135, 114},
        {"completed", "Completed", "kind_todo", 36, 135, 114},
        {"trash", "Trash", "trash_bin", 115, 131, 150},
        {"", "Inbox", "inbox", 121, 101, 190},
        {"0123456789abcdef0123456789abcdef", "Inbox", "inbox", 121, 101, 190},
    };
    // The colours are compared exactly, with each channel as n / 255.0, so 121 must come out as
    // the same double as 121 / 255.0.
    for (const Case& c : cases) {
      const SmartView view = smart(c.key);
      EXPECT_EQ(view.title.format(), c.title) << c.key;
      EXPECT_EQ(view.icon, vesk_spec::resource::VectorName(c.icon)) << c.key;
      EXPECT_EQ(view.tint, (vesk_geometry::Color{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0}))
          << c.key;
    }
    // The smart tints are the planner's colours.
    EXPECT_EQ(smart("inbox").tint, scene::color("iris"));
    EXPECT_EQ(smart("trash").tint, scene::color("slate"));
  });
}

TEST(PlannerSmartViews, ViewTitlesNameTagsListsAndSmartViews) {
  with_scene([](const Scene& scene) {
    const std::string list = item_made(scene, Kind::list, "Errands");
    // This is a copy, so it has to be taken after the list is made; an item created later would be
    // unknown to the title lookups below.
    const ItemMap items = scene.items.get_untracked();
    EXPECT_EQ(view_title(items, std::nullopt), "Inbox");
    EXPECT_EQ(view_title(items, std::string("tag:")), "");
    EXPECT_EQ(view_title(items, std::string("tag:home")), "home");
    EXPECT_EQ(view_title(items, list), "Errands");
    EXPECT_EQ(view_title(items, std::string("today")), "My Day");
    EXPECT_EQ(view_title(items, std::string("nonsense")), "Inbox");
    // scope_title answers for a list but gives nothing for a smart view, whereas view_title also
    // falls back to the smart view's own title, such as "My Day".
    EXPECT_EQ(scope_title(items, list), "Errands");
    EXPECT_EQ(scope_title(items, "today"), std::nullopt);
  });
}

TEST(PlannerRowSummary, DueDatesThenTagsThenTheFirstLineOfTheBody) {
  with_scene([](const Scene& scene) {
    // Fixes the day the due dates are judged against: 2024-05-09 is overdue, while 2024-05-10 is
    // merely due.
    scene.today.set(std::string("2024-05-10"));
    struct Case {
      std::string name;
      std::vector<std::pair<std::string, std::string>> fields;
      std::string expected;
      Kind kind = Kind::task;
    };
    // The accented letter takes two bytes in UTF-8, so the body is 130 characters but 260 bytes.
    // The summary must keep 120 characters, which are 240 bytes; a limit of 120 bytes would leave
    // 60 letters and fail the case.
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += "é";
    std::string cut;
    for (int i = 0; i < 120; ++i) cut += "é";
    const std::vector<Case> cases{
        {"overdue", {{"due", "2024-05-09"}}, "Overdue · 2024-05-09"},
        {"done and past", {{"due", "2024-05-09"}, {"done", "1"}}, "Due 2024-05-09"},
        {"due today", {{"due", "2024-05-10"}}, "Due 2024-05-10"},
        {"due wins over tags", {{"due", "2024-06-01"}, {"tag:x", "1"}}, "Due 2024-06-01"},
        {"tags in order", {{"tag:b", "1"}, {"tag:a", "1"}}, "a, b", Kind::note},
        {"cleared tag", {{"tag:a", "1"}, {"tag:a", "0"}, {"body", "text"}}, "text"},
        {"crlf", {{"body", "first\r\nsecond"}}, "first", Kind::note},
        {"lf", {{"body", "one\ntwo"}}, "one"},
        {"130 characters", {{"body", accents}}, cut},
        {"empty body", {}, ""},
    };
    for (const Case& c : cases) {
      const std::string id = item_made(scene, c.kind, c.name);
      for (const auto& [field, value] : c.fields) {
        // Fields are written in the listed order, which lets a case set tag:a to "1" and then
        // clear it with "0". The status is checked after each write, so a refused value stops the
        // test here and doesn't surface as a wrong summary.
        scene.edit(id, field, value);
        ASSERT_EQ(scene.status.get_untracked(), "") << c.name << " " << field;
      }
      EXPECT_EQ(strip_isolates(summary(*stored_handle(scene, id), scene)), c.expected) << c.name;
    }
  });
}

TEST(PlannerRowSummary, ChangeDoneStoresZeroOnlyAfterExactlyOne) {
  with_scene([](const Scene& scene) {
    const std::string id = item_made(scene, Kind::task, "Toggle");
    struct Case {
      std::optional<std::string> before;
      std::string after;
    };
    // The cases share one task, and the value in the passed copy decides, not the stored one.
    // Before the last case the store holds "1" and the copy says "0": toggling the copy gives "1",
    // while toggling the store would give "0".
    const std::vector<Case> cases{
        {std::nullopt, "1"}, {"1", "0"}, {"", "1"}, {"yes", "1"}, {"0", "1"}};
    for (const Case& c : cases) {
      model::Document copy = *stored_handle(scene, id);
      if (c.before) {
        // Values the schema refuses (such as "yes") can only come from a copy made elsewhere.
        copy.fields["done"].tips = {{std::string(32, 'e'), *c.before}};
      } else {
        copy.fields.erase("done");
      }
      // Only the scene is read back afterwards; the altered copy never goes into the store by
      // itself, so the check sees what change_done wrote.
      change_done(scene, copy);
      EXPECT_EQ(stored_handle(scene, id)->get("done"), c.after) << c.before.value_or("<none>");
      EXPECT_EQ(scene.status.get_untracked(), "");
    }
  });
}

// ---- The content column on the recording back end ----

class PlannerItemList : public editor::testing::ScreenFixture {
 protected:
  // The base set-up comes first because it provides the scene used below. The routes let the
  // tests' MenuAction and ToolbarChanged events reach their handlers, and the fixed day keeps
  // "overdue" independent of the clock.
  void SetUp() override {
    ScreenFixture::SetUp();
    vesk_core::tree::EventRoutes routes;
    vesk_core::present::plug_into(routes);
    vesk_core::toolbar::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    scene_->today.set(std::string("2024-05-10"));
    flush();
  }
  void TearDown() override {
    // The column goes first, so that its rows' scopes end while the tree and scene still exist.
    if (column_) {
      tree_->remove_subtree(*column_);
      settle();
    }
    // Runs after the column is gone, so nothing still built contributes to the toolbar, and before
    // the base tears down the scene.
    vesk_core::toolbar::reset_toolbars();
    ScreenFixture::TearDown();
  }

  // Call it at most once in a test: column_ keeps a single node, and TearDown removes just that
  // one. Items may be made before or after it.
  void build_column() {
    column_ = build(middle(scene()));
    settle();
  }
  // Runs the fixture's flush and then the pending reactive work. Tests call it between a change
  // and the reading of the nodes or rows that depend on it.
  void settle() {
    flush();
    vesk_reactive::flush_sync();
  }
  void view(std::string key) {
    scene().view.set(std::move(key));
    settle();
  }

  // The nodes under `node` with the content of the cells its lists show now, in tree order.
  std::vector<RNode> shown(RNode node) const {
    // A list's cells hang off its list state, and subtree() alone does not yield their content, so
    // each bound cell's host is walked in turn. The recursion also covers a list inside a cell.
    std::vector<RNode> all;
    for (RNode each : subtree(node)) {
      all.push_back(each);
      const auto state = tree_->list_states().find(each);
      if (state == tree_->list_states().end()) continue;
      for (const auto& [key, cell] : state->second.cells) {
        // An unbound cell stands for no row at the moment. Including it would let one() count, and
        // shows() find, content that the list no longer displays.
        if (!cell.bound) continue;
        for (RNode inner : shown(cell.host)) all.push_back(inner);
      }
    }
    return all;
  }
  std::vector<RNode> shown() const { return shown(*column_); }

  // The nodes of the column whose element id is `id`, or `id` keyed with anything.
  std::vector<RNode> family(std::string_view id) const {
    std::vector<RNode> found;
    for (RNode each : shown()) {
      const auto* data = tree_->node_data(each);
      if (data == nullptr || !data->element_id) continue;
      const std::string_view text = *data->element_id;
      // The colon keeps ids apart that merely begin alike: "row_done" accepts "row_done:7" but not
      // "row_done_all". The size test comes first so that the index stays inside the text.
      if (text == id ||
          (text.starts_with(id) && text.size() > id.size() && text[id.size()] == ':')) {
        found.push_back(each);
      }
    }
    return found;
  }
  // Several matches fail the test but still return the first. With no match there is no node to
  // return, so the whole test program aborts.
  RNode one(std::string_view id) {
    const std::vector<RNode> found = family(id);
    EXPECT_EQ(found.size(), 1u) << id;
    if (found.empty()) std::abort();
    return found.front();
  }
  std::string text_of(RNode node) const { return strip_isolates(probe(node).text); }
  // Compares whole texts, not parts: looking for "Overdue" does not find a label reading "Overdue
  // · 2024-05-09".
  bool shows(std::string_view text) const {
    for (RNode each : shown()) {
      if (text_of(each) == text) return true;
    }
    return false;
  }

  RNode list_node() { return one("item_list"); }
  vesk_testing::RecordedView& list() {
    return *toolkit_->view_of(vesk_core::tree::to_node_id(list_node()));
  }
  // Tells the recording toolkit to display the list's rows, from the first up to the source's row
  // count. Call it after a change of view and before looking at row content, since shown() sees
  // only bound cells.
  void show_rows() {
    toolkit_->show_rows(*tree_->node_handle_any(list_node()), 0,
                        list().rows().list_source->row_count());
    settle();
  }
  // The titles of the context menu of every row the list shows.
  std::vector<std::vector<std::string>> menus() {
    std::vector<std::vector<std::string>> all;
    for (RNode each : shown(list_node())) {
      const vesk_testing::RecordedView* r = recorded(each);
      if (r == nullptr || !r->input().context_menu_fn) continue;
      std::vector<std::string> titles;
      for (const vesk_spec::MenuItem& item : r->input().context_menu_fn(vesk_geometry::Point{})) {
        if (const auto* entry = std::get_if<vesk_spec::MenuItem::Item>(&item)) {
          titles.push_back(entry->title);
        }
      }
      all.push_back(titles);
    }
    return all;
  }
  // Asks the list's source directly, so the row need not be on screen. Rows past the end are
  // allowed as input, and the tests expect no actions for them.
  std::vector<std::string> swipe_titles(std::uint64_t row) {
    std::vector<std::string> titles;
    for (const auto& action :
         list().rows().list_source->swipe->actions(row, vesk_spec::SwipeEdge::Leading)) {
      titles.push_back(action.title);
    }
    return titles;
  }
  // The index in scene().visible() doubles as the list's row number, which holds only while the
  // list shows the items in that same order. An unknown id fails the test and returns the row past
  // the end.
  std::uint64_t row_of(const std::string& id) {
    const std::vector<DocumentHandle> visible = scene().visible();
    std::uint64_t row = 0;
    while (row < visible.size() && visible[row]->id != id) ++row;
    EXPECT_LT(row, visible.size()) << id;
    return row;
  }

  // Empty until build_column() runs. TearDown checks for that, but shown() and the helpers built
  // on it dereference it, so build the column before using them.
  std::optional<RNode> column_;
};

TEST_F(PlannerItemList, QuickCaptureMakesATrimmedTaskSelectsItAndEmptiesTheField) {
  build_column();
  // Blanks alone must create nothing; the second capture then shows that blanks around real text
  // are trimmed.
  type(one("quick_capture"), "   ");
  submit(one("quick_capture"));
  EXPECT_TRUE(scene().items.get_untracked().empty());

  type(one("quick_capture"), "  Buy milk  ");
  submit(one("quick_capture"));
  settle();
  const std::vector<DocumentHandle> visible = scene().visible();
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]->get("title"), "Buy milk");
  EXPECT_EQ(visible[0]->kind, Kind::task);
  EXPECT_EQ(scene().selected.get_untracked(), visible[0]->id);
  EXPECT_EQ(text_of(one("quick_capture")), "");

  // The button commits too; capturing in the notes makes a task and shows the inbox.
  view("notes");
  type(one("quick_capture"), "Call back");
  press(one("capture"));
  settle();
  EXPECT_EQ(scene().view.get_untracked(), "inbox");
  EXPECT_EQ(scene().visible().size(), 2u);
}

TEST_F(PlannerItemList, TheCaptureRowIsAbsentInTrashAndCompleted) {
  build_column();
  // One column goes through all the views, so the capture row is seen to be missing, to come back
  // for "today", and to leave again at the second "trash". The sort picker stays throughout.
  for (const char* key : {"trash", "completed", "today", "inbox", "trash"}) {
    view(key);
    const bool absent = std::string_view(key) == "trash" || std::string_view(key) == "completed";
    EXPECT_EQ(family("quick_capture").empty(), absent) << key;
    EXPECT_EQ(family("capture").empty(), absent) << key;
    EXPECT_EQ(family("sort").size(), 1u) << key;
  }
}

TEST_F(PlannerItemList, TheSortPickerWritesTheSceneSortMode) {
  build_column();
  EXPECT_THAT(probe(one("sort")).options,
              ::testing::ElementsAre("Importance", "Title", "Due date"));
  // Zero comes last, after 1, so that its check proves a write; as the first choice it could pass
  // merely because the mode was already 0.
  for (std::uint64_t choice : {2u, 1u, 0u}) {
    pick(one("sort"), choice);
    EXPECT_EQ(scene().sort.get_untracked(), choice);
  }
}

TEST_F(PlannerItemList, HeaderTitleAndCountFollowTheViewAndTheSearch) {
  const std::string list_id = made(Kind::list, "Errands");
  build_column();
  EXPECT_TRUE(shows("Inbox"));
  EXPECT_EQ(text_of(one("view_count")), "0 items");
  view("tag:home");
  EXPECT_TRUE(shows("home"));
  view(list_id);
  EXPECT_TRUE(shows("Errands"));
  // The list's view stays open during the rename, so this passes only if the header follows the
  // list's document and not just the change of view.
  edit(list_id, "title", "Shopping");
  settle();
  EXPECT_TRUE(shows("Shopping"));

  view("inbox");
  made(Kind::task, "Apples");
  settle();
  EXPECT_EQ(text_of(one("view_count")), "One item");
  made(Kind::task, "Pears");
  made(Kind::task, "Plums");
  settle();
  EXPECT_EQ(text_of(one("view_count")), "3 items");
  // Of Apples, Pears and Plums only Pears contains "pe", and only when case is ignored. The count
  // therefore covers the rows left by the search, not the whole view.
  scene().search.set(std::string("pe"));
  settle();
  EXPECT_EQ(text_of(one("view_count")), "One item");

  // The title is a white level-1 heading on the header's rounded fill.
  std::size_t headings = 0;
  std::size_t fills = 0;
  const vesk_spec::Paint fill(
      vesk_spec::ink::Ink(vesk_geometry::Color{81 / 255.0, 68 / 255.0, 104 / 255.0, 1.0}));
  // Walks the column without the list's cells, because the heading and its fill belong to the
  // header. Both are counted so that a second heading or fill also fails.
  for (RNode each : subtree(*column_)) {
    const auto a11y = tree_->node_a11y(each);
    if (a11y && a11y->role == vesk_spec::Role::heading(1)) {
      ++headings;
      EXPECT_EQ(text_of(each), "Inbox");
      const vesk_testing::RecordedView* label = recorded(each);
      ASSERT_NE(label, nullptr);
      const auto* props = label->props_as<vesk_spec::props::LabelProps>();
      ASSERT_NE(props, nullptr);
      EXPECT_EQ(props->color, vesk_spec::ink::Ink(vesk_geometry::Color{1.0, 1.0, 1.0, 1.0}));
    }
    const vesk_testing::RecordedView* r = recorded(each);
    if (r == nullptr) continue;
    const auto* props = r->props_as<vesk_spec::props::ContainerProps>();
    if (props != nullptr && props->background == fill) {
      ++fills;
      // Rounded by 12 points there or around it.
      bool rounded = false;
      // Starts at the filled node itself and climbs through its parents until one has the 12-point
      // radius, since the rounding may sit on a container around the fill. Reaching the root
      // without one leaves the flag false.
      for (RNode up = each; up != vesk_core::tree::kNullNode && !rounded;
           up = tree_->node_data(up)->parent) {
        const vesk_testing::RecordedView* around = recorded(up);
        const auto* shape =
            around != nullptr ? around->props_as<vesk_spec::props::ContainerProps>() : nullptr;
        rounded = shape != nullptr && shape->corner_radius == 12.0;
      }
      EXPECT_TRUE(rounded);
    }
  }
  EXPECT_EQ(headings, 1u);
  EXPECT_EQ(fills, 1u);
}

TEST_F(PlannerItemList, EmptyStatesNameTheViewAndHintOnlyWhereCapturingHelps) {
  build_column();
  struct Case {
    std::string view, search, title;
    std::optional<std::string> hint;
  };
  // The cases run in order on one column. "today" comes with and without a search, to show that a
  // search replaces the view's own empty title and drops its hint; the inbox comes back last to
  // show that this is undone.
  const std::vector<Case> cases{
      {"inbox", "", "empty_inbox", "empty_capture"},
      {"today", "", "empty_today", "empty_day_hint"},
      {"trash", "", "empty_list", std::nullopt},
      {"completed", "", "empty_list", std::nullopt},
      {"starred", "", "empty_list", "empty_capture"},
      {"today", "zzz", "empty_search", std::nullopt},
      {"inbox", "", "empty_inbox", "empty_capture"},
  };
  for (const Case& c : cases) {
    view(c.view);
    // Written in every case, so that the "zzz" of one case does not carry over into the next.
    scene().search.set(c.search);
    settle();
    show_rows();
    const std::string title = vesk_localization_ui::tr(c.title).format();
    EXPECT_TRUE(shows(title)) << c.view << " " << c.title;
    for (const char* hint : {"empty_capture", "empty_day_hint"}) {
      // A case without a hint equals neither key, so both hints must then be absent; a case with
      // one also requires the other to be missing.
      const bool wanted = c.hint == hint;
      EXPECT_EQ(shows(vesk_localization_ui::tr(hint).format()), wanted) << c.view << " " << hint;
    }
  }
  // Once the view has an item, the empty state goes.
  made(Kind::task, "Something");
  // The new task shows up because the last case left the inbox open with its search cleared.
  // Reordering the cases would change what is checked here.
  settle();
  show_rows();
  EXPECT_FALSE(shows(vesk_localization_ui::tr("empty_inbox").format()));
  EXPECT_TRUE(shows("Something"));
}

TEST_F(PlannerItemList, RowsOfferCompletionAndTrashByKindAndState) {
  const std::string open = made(Kind::task, "Open");
  const std::string finished = made(Kind::task, "Finished");
  edit(finished, "done", "1");
  made(Kind::note, "Note");
  const std::string trashed = made(Kind::task, "Trashed");
  edit(trashed, "trash", "1");
  build_column();

  view("completed");
  show_rows();
  // one() demands a single match, which holds because just one item is done at this point.
  const RNode button = one("row_done");
  EXPECT_EQ(text_of(button), "Reopen");
  EXPECT_THAT(menus(), ::testing::ElementsAre(::testing::ElementsAre("Reopen", "Move to Trash")));
  EXPECT_THAT(swipe_titles(0), ::testing::ElementsAre("Reopen"));
  press(button);
  settle();
  // Reopening stores "0" and does not remove the field, in line with change_done. The task is back
  // in the inbox from here on.
  EXPECT_EQ(stored(finished, "done"), "0");

  view("trash");
  show_rows();
  EXPECT_THAT(menus(), ::testing::ElementsAre(::testing::ElementsAre("Restore")));
  EXPECT_THAT(swipe_titles(0), ::testing::IsEmpty());

  view("notes");
  show_rows();
  EXPECT_TRUE(family("row_done").empty());
  EXPECT_THAT(menus(), ::testing::ElementsAre(::testing::ElementsAre("Move to Trash")));
  EXPECT_THAT(swipe_titles(0), ::testing::IsEmpty());
  // The notes view has a single item, so row 7 lies well past the end and must offer nothing,
  // without failing.
  EXPECT_THAT(swipe_titles(7), ::testing::IsEmpty());

  // A swipe on an open task completes it; past the end nothing is offered.
  view("inbox");
  show_rows();
  // Looked up and not assumed to be 0: the inbox holds both the open task and the one reopened
  // above, and their order depends on the sort mode.
  const std::uint64_t row = row_of(open);
  ASSERT_THAT(swipe_titles(row), ::testing::ElementsAre("Complete"));
  EXPECT_THAT(swipe_titles(scene().visible().size()), ::testing::IsEmpty());
  // The last argument picks the first of the actions offered on that edge, which the assertion
  // above has shown to be "Complete".
  list().rows().list_source->swipe->perform(row, vesk_spec::SwipeEdge::Leading, 0);
  settle();
  EXPECT_EQ(stored(open, "done"), "1");
}

TEST_F(PlannerItemList, RowMenusCompleteTrashAndRestoreTheirItem) {
  const std::string task = made(Kind::task, "Task");
  build_column();
  view("inbox");
  show_rows();
  // Takes the first row whose menu has the title and emits that entry's action with no node, as
  // the action alone identifies the handler. It returns right after settling, because the command
  // may change the very rows being walked.
  auto choose = [&](std::string_view title) {
    for (RNode each : shown(list_node())) {
      const vesk_testing::RecordedView* r = recorded(each);
      if (r == nullptr || !r->input().context_menu_fn) continue;
      for (const vesk_spec::MenuItem& item : r->input().context_menu_fn(vesk_geometry::Point{})) {
        const auto* entry = std::get_if<vesk_spec::MenuItem::Item>(&item);
        if (entry != nullptr && entry->title == title) {
          toolkit_->emit(vesk_spec::NodeId::invalid(), vesk_spec::Event::MenuAction{entry->action});
          settle();
          return;
        }
      }
    }
    ADD_FAILURE() << "no menu entry " << title;
  };
  choose("Complete");
  EXPECT_EQ(stored(task, "done"), "1");
  // Completing the task took it out of the inbox, so the next command needs the view that now
  // holds it and its rows shown again. The same applies to the trash further down.
  view("completed");
  show_rows();
  choose("Move to Trash");
  EXPECT_EQ(stored(task, "trash"), "1");
  view("trash");
  show_rows();
  choose("Restore");
  EXPECT_EQ(stored(task, "trash"), "0");
}

TEST_F(PlannerItemList, RowsShowTitleSummaryStarAndTheLeadingMarkFollowsTheKind) {
  const std::string task = made(Kind::task, "Call mum");
  edit(task, "due", "2024-05-09");
  build_column();
  show_rows();
  EXPECT_TRUE(shows("Call mum"));
  EXPECT_TRUE(shows("Overdue · 2024-05-09"));
  EXPECT_EQ(text_of(one("row_done")), "Complete");
  // Clearing the due date removes the summary first, so that the node count taken below differs
  // later only by the star.
  edit(task, "due", "");
  settle();
  EXPECT_FALSE(shows("Overdue · 2024-05-09"));

  // The star mark is there only while the flag is set; the row is patched, not rebuilt.
  const std::size_t plain = shown(list_node()).size();
  const RNode mark = one("row_done");
  edit(task, "star", "1");
  settle();
  EXPECT_GT(shown(list_node()).size(), plain);
  edit(task, "star", "0");
  settle();
  EXPECT_EQ(shown(list_node()).size(), plain);
  // The same node after two edits shows that the row was kept: a rebuilt row would have a new
  // button node even with an equal node count.
  EXPECT_EQ(one("row_done"), mark);
}

TEST_F(PlannerItemList, TheToolbarButtonsMakeATaskAndANoteAndTheSearchFieldFiltersTheView) {
  build_column();
  view("today");
  // Keyed by id so that the tests can find each button's action, which the events below have to
  // carry.
  std::map<std::string, vesk_spec::ToolbarItem> bar;
  for (const vesk_spec::ToolbarItem& item : vesk_core::toolbar::toolbar_model())
    bar[item.id] = item;
  ASSERT_TRUE(bar.contains("new_task"));
  ASSERT_TRUE(bar.contains("new_note"));
  ASSERT_TRUE(bar.contains("vesk::search"));
  EXPECT_EQ(bar["new_task"].label, "New task");
  EXPECT_EQ(bar["new_note"].label, "New note");

  toolkit_->emit(vesk_spec::NodeId::invalid(),
                 vesk_spec::Event::MenuAction{bar["new_task"].action});
  settle();
  // The view was empty before, so the one visible item is the new task: a task made while "today"
  // is open has to belong to that view, not just to the inbox.
  ASSERT_EQ(scene().visible().size(), 1u);
  const DocumentHandle task = scene().visible()[0];
  EXPECT_EQ(task->kind, Kind::task);
  EXPECT_EQ(scene().selected.get_untracked(), task->id);
  EXPECT_EQ(scene().view.get_untracked(), "today");

  toolkit_->emit(vesk_spec::NodeId::invalid(),
                 vesk_spec::Event::MenuAction{bar["new_note"].action});
  settle();
  // The task was already selected, so a note that was made but not selected would leave the task
  // here, and the check of the kind would fail.
  const DocumentHandle note = scene().item(*scene().selected.get_untracked());
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, Kind::note);

  // The window's search field writes the scene's search.
  toolkit_->emit(
      vesk_spec::NodeId::invalid(),
      vesk_spec::Event::ToolbarChanged{bar["vesk::search"].action,
                                       vesk_spec::ToolbarValue(vesk_spec::toolbar::Text{"zzz"})});
  settle();
  EXPECT_EQ(scene().search.get_untracked(), "zzz");
}

TEST_F(PlannerItemList, PickingARowSelectsItsItem) {
  made(Kind::task, "A");
  const std::string second = made(Kind::task, "B");
  build_column();
  show_rows();
  pick(list_node(), row_of(second));
  EXPECT_EQ(scene().selected.get_untracked(), second);
  // The list's own selection must agree with the scene's. The row is worked out again from the id,
  // as the pick could have changed the order.
  EXPECT_THAT(list().rows().selected_rows, ::testing::ElementsAre(row_of(second)));
}

TEST_F(PlannerItemList, ARenameThatKeepsItsPlacePatchesOneRowAndOneThatMovesItIsOneMove) {
  scene().sort.set(std::uint8_t{1});  // by title
  const std::string a = made(Kind::task, "Apples");
  made(Kind::task, "Bread");
  made(Kind::task, "Cheese");
  build_column();
  show_rows();
  // Maps each label's text to the number of native writes it has had; an unchanged number means
  // that the row was left alone. Two labels with equal text would share one entry, so the titles
  // have to differ.
  auto title_writes = [&] {
    std::map<std::string, std::size_t> writes;
    for (RNode each : shown(list_node())) {
      const vesk_testing::RecordedView* r = recorded(each);
      if (r != nullptr && r->kind == "vesk.label") writes[text_of(each)] = r->native_writes;
    }
    return writes;
  };
  // Collects the splices among all the patches recorded for the list so far, not only the new
  // ones. Callers therefore compare with a count taken earlier.
  auto splices = [&] {
    std::vector<std::vector<vesk_spec::props::RowDelta>> found;
    for (const auto& patch : list().patches_of<vesk_spec::props::ListPatch>()) {
      if (const auto* splice = std::get_if<vesk_spec::props::ListPatch::Splice>(&patch)) {
        found.push_back(splice->deltas);
      }
    }
    return found;
  };
  // The baselines are taken once the rows are shown, so that the writes of the first display are
  // not counted against the edits.
  const std::size_t reloads = list().rows().reloads;
  const auto before = title_writes();
  ASSERT_TRUE(before.contains("Bread"));
  const std::size_t splices_before = splices().size();

  // "Apricots" still sorts before "Bread", so the row stays at 0: its label changes, but no
  // splice, no reload and no write to the other rows may follow.
  edit(a, "title", "Apricots");
  settle();
  auto after = title_writes();
  ASSERT_TRUE(after.contains("Apricots"));
  EXPECT_EQ(after["Bread"], before.at("Bread"));
  EXPECT_EQ(after["Cheese"], before.at("Cheese"));
  EXPECT_EQ(splices().size(), splices_before);
  EXPECT_EQ(list().rows().reloads, reloads);

  // "Dates" sorts after "Cheese", so the order becomes Bread, Cheese, Dates.
  edit(a, "title", "Dates");
  settle();
  const auto all = splices();
  // Exactly one new splice with one delta: a removal followed by an insertion would show the same
  // rows but fail here.
  ASSERT_EQ(all.size(), splices_before + 1);
  ASSERT_EQ(all.back().size(), 1u);
  const auto* move = std::get_if<vesk_spec::props::RowDelta::Move>(&all.back().front());
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->from, 0u);
  // The target counts positions with the row already taken out: after Bread at 0 and Cheese at 1
  // comes 2, whereas counting before the removal would give 3.
  EXPECT_EQ(move->to, 2u);
  EXPECT_EQ(list().rows().reloads, reloads);
  after = title_writes();
  EXPECT_EQ(after["Bread"], before.at("Bread"));
  EXPECT_EQ(after["Cheese"], before.at("Cheese"));
}

}  // namespace
}  // namespace veskapp::navigation
