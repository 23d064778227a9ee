// The planner scene: opening, new items and their defaults per view, edits and their status,
// accepting documents, field bindings, the display helpers, search and sort of the visible list,
// and the change feed.
#include "scene_support.hpp"

#include <veskapp/scene/scene.hpp>

#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/controls/datetime.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace veskapp::scene {
namespace {

using model::Kind;
using testing::kToday;
using testing::with_scene;

// The id comes back even when the item cannot be made: the failure is recorded with the scene's
// status text, the test runs on, and the caller gets an empty string. Items are made through
// `create`, so the defaults of the current view still apply, but unlike `new_item` the result is
// handed back directly.
std::string made(const Scene& scene, Kind kind, std::string title, std::string_view parent = {}) {
  auto id = scene.create(kind, std::move(title), parent);
  EXPECT_TRUE(id.has_value()) << scene.status.get_untracked();
  return id.value_or(std::string());
}

// Names are listed as `name` shows them, in the order of the visible list, so a blank title
// appears as "Untitled task" and not as an empty string. Called inside an effect, this makes the
// effect depend on the visible list.
std::vector<std::string> titles(const Scene& scene) {
  std::vector<std::string> out;
  for (const DocumentHandle& document : scene.visible()) out.emplace_back(name(*document));
  return out;
}

// An item that does not exist gives "<missing>", which keeps it apart from an existing item whose
// field is empty. The lookup is untracked, so calling this inside an effect adds no dependency on
// the items.
std::string text_of(const Scene& scene, const std::string& id, std::string_view field_name) {
  const DocumentHandle document = scene.items.with_untracked([&](const ItemMap& items) {
    // The handle is taken out of the map here and the field is read after the callback has
    // returned; a default handle stands for no item.
    const auto found = items.find(id);
    return found == items.end() ? DocumentHandle() : found->second;
  });
  return document ? std::string(document->get(field_name)) : std::string("<missing>");
}

// The scene is opened by hand here because `with_scene` sets today to a fixed date, which would
// hide the date the scene chooses for itself.
TEST(PlannerScene, ANewSceneStartsInTheInboxWithNothingSelectedAndTodaysDate) {
  vesk_reactive::testing::on_fresh_thread([] {
    testing::install_catalog();
    auto scene = Scene::open(testing::memory_database());
    ASSERT_TRUE(scene.has_value());
    EXPECT_EQ(scene->view.get_untracked(), std::optional<std::string>("inbox"));
    EXPECT_EQ(scene->selected.get_untracked(), std::nullopt);
    EXPECT_EQ(scene->search.get_untracked(), "");
    EXPECT_EQ(scene->status.get_untracked(), "");
    EXPECT_EQ(scene->sync_status.get_untracked(), "");
    EXPECT_EQ(scene->sort.get_untracked(), 0);
    EXPECT_FALSE(scene->syncing.get_untracked());
    EXPECT_FALSE(scene->unsynced.get_untracked());
    EXPECT_TRUE(scene->items.get_untracked().empty());
    EXPECT_TRUE(scene->passwords.get_untracked().empty());
    const auto date = vesk_spec::controls::datetime::VeskDate::today_local();
    // Parsing the text before comparing also shows that the scene keeps today as an ISO date.
    EXPECT_EQ(vesk_spec::controls::datetime::VeskDate::parse_iso(scene->today.get_untracked()),
              date);
    EXPECT_EQ(today(), scene->today.get_untracked());
  });
}

// The database is filled before the scene takes it over, so what the body sees can only have come
// from loading. The id is captured by reference because it is known only once `prepare` has run.
TEST(PlannerScene, OpeningTakesTheStoredItemsAndServers) {
  std::string id;
  const auto prepare = [&](database::Database& database) {
    auto stored = database.create(Kind::task, {{"title", "Stored"}});
    // A failed ASSERT leaves this lambda only; the scene would still be opened and the body would
    // still run.
    ASSERT_TRUE(stored.has_value());
    id = stored->id;
    // The servers are stored with b before a, and the checks below expect a first, so a scene that
    // merely kept the order of insertion would fail.
    ASSERT_TRUE(database.server("https://b.example/dav/", "bee").has_value());
    ASSERT_TRUE(database.server("https://a.example/dav/", "ay").has_value());
  };
  with_scene(prepare, [&](const Scene& scene) {
    EXPECT_EQ(text_of(scene, id, "title"), "Stored");
    const auto servers = scene.servers.get_untracked();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].url, "https://a.example/dav/");
    EXPECT_EQ(servers[1].username, "bee");
    EXPECT_THAT(titles(scene), ::testing::ElementsAre("Stored"));
  });
}

// New items take the defaults of the view they are made in, and views that would not show them
// give way to the inbox.
TEST(PlannerScene, NewItemsTakeTheDefaultsOfTheirView) {
  // One row is a view to start from, the kind to make there, the fields to check afterwards and
  // the view expected at the end. An empty field value is a check too: the default of another view
  // must not have leaked in.
  struct Case {
    std::string view;  // "@list" and "@trashed" name the fixture lists
    Kind kind;
    std::vector<std::pair<std::string, std::string>> fields;  // "@list" as a value: that list
    std::string view_after;
  };
  const std::string today(kToday);
  // For example, a task made in "planned" gets 2026-03-10 as its due date while "day" stays empty,
  // and the view stays. In "notes" a note keeps the view, but a task moves it to the inbox. A
  // trashed list keeps its view, yet the new task does not get it as parent.
  const std::vector<Case> cases = {
      {"today", Kind::task, {{"day", today}, {"due", ""}, {"parent", ""}}, "today"},
      {"planned", Kind::task, {{"due", today}, {"day", ""}}, "planned"},
      {"starred", Kind::task, {{"star", "1"}, {"due", ""}}, "starred"},
      {"tag:work", Kind::task, {{"tag:work", "1"}, {"star", ""}}, "tag:work"},
      {"today", Kind::note, {{"day", today}}, "today"},
      {"@list", Kind::task, {{"parent", "@list"}, {"day", ""}}, "@list"},
      {"@list", Kind::note, {{"parent", "@list"}, {"star", ""}, {"due", ""}}, "@list"},
      {"@trashed", Kind::task, {{"parent", ""}}, "@trashed"},
      {"notes", Kind::task, {{"parent", ""}}, "inbox"},
      {"notes", Kind::note, {{"parent", ""}}, "notes"},
      {"completed", Kind::task, {}, "inbox"},
      {"trash", Kind::note, {}, "inbox"},
      {"organize", Kind::task, {}, "inbox"},
      {"servers", Kind::task, {}, "inbox"},
      {"", Kind::task, {}, "inbox"},
      {"all", Kind::task, {{"parent", ""}}, "all"},
  };
  with_scene([&](const Scene& scene) {
    const std::string list = made(scene, Kind::list, "Errands");
    const std::string trashed = made(scene, Kind::list, "Old");
    // The list is trashed through an ordinary edit, so it still exists under its id and can be
    // chosen as a view.
    scene.edit(trashed, "trash", "1");
    // The ids are known only at run time, so the placeholders in the table are replaced here, in
    // views and field values alike; other text passes through unchanged.
    const auto resolve = [&](const std::string& text) {
      return text == "@list" ? list : text == "@trashed" ? trashed : text;
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.view);
      // An empty view in the table means that no view is chosen at all, which is not the same as a
      // view with an empty name.
      scene.view.set(c.view.empty() ? std::nullopt : std::optional(resolve(c.view)));
      // A search text is set before the item is made, so that the check for an empty search below
      // proves that `new_item` clears it.
      scene.search.set("something");
      // The cases share one scene and their items pile up, so the count is compared with the one
      // just before.
      const auto before = scene.items.get_untracked().size();
      scene.new_item(c.kind, "Made");
      ASSERT_EQ(scene.items.get_untracked().size(), before + 1);
      // `new_item` selects what it has made, and that is how the test finds the new item.
      const auto id = scene.selected.get_untracked();
      ASSERT_TRUE(id.has_value());
      EXPECT_EQ(text_of(scene, *id, "title"), "Made");
      EXPECT_EQ(scene.items.get_untracked().at(*id)->kind, c.kind);
      for (const auto& [field, value] : c.fields) {
        EXPECT_EQ(text_of(scene, *id, field), resolve(value)) << field;
      }
      EXPECT_EQ(scene.view.get_untracked(), std::optional(resolve(c.view_after)));
      EXPECT_EQ(scene.search.get_untracked(), "");
      EXPECT_EQ(scene.status.get_untracked(), "");
    }
  });
}

// The defaults are applied by `create` itself, depending on the kind: in the starred view the task
// gets its star, while the list and the step made in the same view do not. The empty "created" of
// the task shows that this time is not given to tasks.
TEST(PlannerScene, ListsGroupsAndStepsTakeNoViewDefaults) {
  with_scene([](const Scene& scene) {
    scene.view.set(std::optional<std::string>("starred"));
    const std::string list = made(scene, Kind::list, "L");
    const std::string task = made(scene, Kind::task, "T");
    const std::string step = made(scene, Kind::step, "S", task);
    EXPECT_EQ(text_of(scene, list, "star"), "");
    EXPECT_EQ(text_of(scene, step, "star"), "");
    EXPECT_EQ(text_of(scene, step, "parent"), task);
    EXPECT_EQ(text_of(scene, task, "star"), "1");
    EXPECT_EQ(text_of(scene, task, "created"), "");
  });
}

// Steps made within one millisecond still get distinct, increasing "created" times.
TEST(PlannerScene, EveryStepIsCreatedAfterTheOneBefore) {
  with_scene([](const Scene& scene) {
    const std::string task = made(scene, Kind::task, "T");
    // The start is read before the first step is made, so it is a lower bound for all the times
    // that follow.
    const auto start = vesk_spec::controls::datetime::now_epoch_millis();
    std::int64_t last = 0;
    for (int i = 0; i < 50; ++i) {
      const std::string step = made(scene, Kind::step, "S", task);
      const std::string text = text_of(scene, step, "created");
      std::int64_t created = 0;
      // An empty or non-numeric text makes the conversion report an error and ends the test,
      // instead of leaving 0 to be compared.
      ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), created).ec, std::errc());
      EXPECT_GE(created, start);
      // The comparison is strict. Three steps within the same millisecond, say 5000, cannot all
      // carry 5000; times such as 5000, 5001 and 5002 would pass.
      EXPECT_GT(created, last);
      last = created;
    }
  });
}

// The limit on titles is counted in bytes and is inclusive: `kMaxTitleBytes` are accepted and one
// more is refused. A refused edit leaves the items and the unsynced mark alone and changes the
// status; the next good edit clears the status and raises the mark.
TEST(PlannerScene, AFailedEditKeepsTheItemAndShowsEditFailedUntilTheNextGoodEdit) {
  with_scene([](const Scene& scene) {
    const std::string id = made(scene, Kind::task, "Keep");
    // The mark is lowered first, so that the checks below show which edit raises it.
    scene.unsynced.set(false);
    const ItemMap before = scene.items.get_untracked();
    scene.edit(id, "title", std::string(model::kMaxTitleBytes + 1, 'x'));
    EXPECT_EQ(scene.items.get_untracked(), before);
    const std::string failed = vesk_localization_ui::tr("edit_failed").format();
    // Without this check a missing catalog text would be empty and would match a status that had
    // been cleared.
    EXPECT_FALSE(failed.empty());
    EXPECT_EQ(scene.status.get_untracked(), failed);
    EXPECT_FALSE(scene.unsynced.get_untracked());
    scene.edit(id, "title", std::string(model::kMaxTitleBytes, 'x'));
    EXPECT_EQ(scene.status.get_untracked(), "");
    EXPECT_TRUE(scene.unsynced.get_untracked());
    EXPECT_EQ(text_of(scene, id, "title").size(), model::kMaxTitleBytes);

    // A missing item fails the same way; a failed creation gives no id and changes no item.
    scene.edit("0123456789abcdef0123456789abcdef", "title", "x");
    EXPECT_EQ(scene.status.get_untracked(), failed);
    const auto count = scene.items.get_untracked().size();
    // As "notes" does not show tasks, a successful `new_item` would switch to the inbox. Starting
    // here shows that a failed one leaves the view where it was.
    scene.view.set(std::optional<std::string>("notes"));
    EXPECT_EQ(scene.create(Kind::task, std::string(model::kMaxTitleBytes + 1, 'y'), {}),
              std::nullopt);
    scene.new_item(Kind::task, std::string(model::kMaxTitleBytes + 1, 'y'));
    EXPECT_EQ(scene.items.get_untracked().size(), count);
    EXPECT_EQ(scene.view.get_untracked(), std::optional<std::string>("notes"));
    EXPECT_EQ(scene.status.get_untracked(), failed);
  });
}

// Accepting compares contents: a copy equal to the stored document must neither wake readers of
// the items nor reach the change feed. A document that does differ does both, once.
TEST(PlannerScene, AcceptingAnEqualDocumentWritesNoSignalAndAnnouncesNothing) {
  with_scene([](const Scene& scene) {
    const std::string id = made(scene, Kind::task, "Same");
    int runs = 0;
    vesk_reactive::Effect counter([&] {
      scene.items.track();
      ++runs;
    });
    std::vector<Change> feed;
    // Listening starts after the item was made, so its creation is not in the feed.
    scene.on_change([&](const Change& change) { feed.push_back(change); });
    // Pending runs are finished before the baseline is taken; otherwise a run left over from the
    // setup could be counted against `accept`.
    vesk_reactive::flush_now();
    const int first = runs;
    const model::Document copy = *scene.items.get_untracked().at(id);
    scene.accept(copy);
    vesk_reactive::flush_now();
    EXPECT_EQ(runs, first);
    EXPECT_TRUE(feed.empty());

    model::Document changed = copy;
    // `set` answers an error, so false means that the change was made. The actor id of 32 letters
    // e makes this a change under an explicitly given actor.
    ASSERT_FALSE(changed.set(std::string(32, 'e'), "title", "Other"));
    scene.accept(changed);
    vesk_reactive::flush_now();
    // One accepted change gives exactly one further run of the effect.
    EXPECT_EQ(runs, first + 1);
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].origin, Origin::import);
    // Both sides are compared by content, since `copy` and `changed` are documents of the test's
    // own.
    EXPECT_EQ(*feed[0].before, copy);
    EXPECT_EQ(*feed[0].after, changed);
  });
}

// Four writes follow, a creation, two edits and an import, but the feed holds three entries,
// because the repeated edit changes nothing.
TEST(PlannerScene, TheFeedTellsEditsCreationsAndImportsApartUntilItsScopeEnds) {
  with_scene([](const Scene& scene) {
    std::vector<Change> feed;
    // The listener belongs to this child scope. Disposing of the scope ends it while the scene
    // itself lives on.
    const auto listening = vesk_reactive::Scope::child();
    listening.enter([&] { scene.on_change([&](const Change& c) { feed.push_back(c); }); });
    const std::string id = made(scene, Kind::note, "N");
    scene.edit(id, "body", "text");
    scene.edit(id, "body", "text");  // stored again, but the document is the same
    model::Document imported = *scene.items.get_untracked().at(id);
    ASSERT_FALSE(imported.set(std::string(32, 'e'), "star", "1"));
    scene.accept(imported);
    ASSERT_EQ(feed.size(), 3u);
    EXPECT_EQ(feed[0].origin, Origin::create);
    EXPECT_EQ(feed[0].before, nullptr);
    EXPECT_EQ(feed[0].id, id);
    EXPECT_EQ(feed[1].origin, Origin::edit);
    // The entries form a chain: the state before the edit is the state the creation left behind.
    EXPECT_EQ(feed[1].before, feed[0].after);
    EXPECT_EQ(feed[1].after->get("body"), "text");
    EXPECT_EQ(feed[2].origin, Origin::import);
    EXPECT_EQ(feed[2].after, scene.items.get_untracked().at(id));
    listening.dispose();
    scene.edit(id, "body", "more");
    EXPECT_EQ(feed.size(), 3u);
  });
}

// Bindings hold no value of their own: reads decode the stored text, and writes are encoded and go
// through `edit`, with its status on failure.
TEST(PlannerScene, FieldsReadTheStoredTextAndWriteThroughEdits) {
  with_scene([](const Scene& scene) {
    const std::string id = made(scene, Kind::task, "1");
    const auto star = scene.flag(id, "star");
    // These are checked at compile time: a `Field` must satisfy the binding concept for its value
    // type, or the test does not build.
    static_assert(vesk_reactive::Binding<Field<bool>, bool>);
    static_assert(vesk_reactive::Binding<Field<std::string>, std::string>);
    // A flag is true only for exactly "1".
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"1", true}, {"0", false}, {"", false}, {"true", false}, {"01", false},
             {"1 ", false}}) {
      // The sample texts are written to the title and read back through a flag over that same
      // field, so nothing but the flag's own decoding is tested.
      scene.edit(id, "title", text.empty() ? std::string("1") : text);
      if (text.empty()) continue;
      EXPECT_EQ(scene.flag(id, "title").peek(), expected) << text;
    }
    EXPECT_FALSE(star.read());
    star.write(true);
    EXPECT_EQ(text_of(scene, id, "star"), "1");
    EXPECT_TRUE(star.peek());
    star.write_commit(false);
    EXPECT_EQ(text_of(scene, id, "star"), "0");
    // A preview is stored at once, just like a plain write or a commit. A teardown write stores
    // nothing: with the star at "1", writing false leaves "1".
    star.write_preview(true);
    EXPECT_EQ(text_of(scene, id, "star"), "1");
    star.write_teardown(false);
    EXPECT_EQ(text_of(scene, id, "star"), "1");

    const auto title = scene.field(id, "title");
    title.write("Written");
    EXPECT_EQ(title.peek(), "Written");
    EXPECT_EQ(scene.status.get_untracked(), "");

    // A missing item or field reads what decode makes of the empty text.
    std::vector<std::string> decoded;
    // The decoder adds 7 to the length, so the empty text gives 0 + 7 = 7. A result of 0 would
    // mean that a default integer was returned without asking the decoder.
    const auto missing = scene.binding(
        "0123456789abcdef0123456789abcdef", "title",
        [&](std::string_view text) {
          decoded.emplace_back(text);
          return static_cast<int>(text.size()) + 7;
        },
        [](int value) { return std::to_string(value); });
    EXPECT_EQ(missing.read(), 7);
    EXPECT_EQ(scene.field(id, "body").peek(), "");
    EXPECT_FALSE(scene.flag("0123456789abcdef0123456789abcdef", "done").peek());
    // Making the binding does not call the decoder, and one read calls it exactly once.
    EXPECT_THAT(decoded, ::testing::ElementsAre(""));
    // Writing to an item that does not exist is reported through the status, as a failed edit is.
    missing.write(3);
    EXPECT_EQ(scene.status.get_untracked(), vesk_localization_ui::tr("edit_failed").format());
  });
}

TEST(PlannerScene, AFieldReaderRunsAgainWhenTheItemChanges) {
  with_scene([](const Scene& scene) {
    const std::string id = made(scene, Kind::task, "First");
    const auto title = scene.field(id, "title");
    std::vector<std::string> seen;
    // The effect runs once as it is made: no flush comes before the edit, yet "First" is recorded.
    // `read` makes the effect depend on the item, so the edit causes the second run.
    vesk_reactive::Effect reader([&] { seen.push_back(title.read()); });
    scene.edit(id, "title", "Second");
    vesk_reactive::flush_now();
    EXPECT_THAT(seen, ::testing::ElementsAre("First", "Second"));
  });
}

// Spaces around a title are kept in the name. Only a title that is blank throughout gives way to
// the untitled text of its kind.
TEST(PlannerScene, NamesAndColours) {
  with_scene([](const Scene& scene) {
    const std::string task = made(scene, Kind::task, " Spaced ");
    EXPECT_EQ(name(*scene.items.get_untracked().at(task)), " Spaced ");
    const std::pair<Kind, std::string_view> untitled[] = {{Kind::task, "Untitled task"},
                                                          {Kind::note, "Untitled note"},
                                                          {Kind::list, "Untitled list"},
                                                          {Kind::group, "Untitled group"},
                                                          {Kind::step, "Untitled step"}};
    for (const auto& [kind, text] : untitled) {
      // The blank title for the task mixes a space, a tab and the ideographic space U+3000, so
      // blankness must cover more than ASCII.
      const std::string id = made(scene, kind, kind == Kind::task ? " \t\u3000" : "");
      EXPECT_EQ(name(*scene.items.get_untracked().at(id)), text);
    }
  });
  // Names are matched exactly: "Mint" with a capital, the empty text and an unknown name all get
  // the colour of "iris".
  const std::pair<std::string_view, std::array<int, 3>> colors[] = {
      {"iris", {121, 101, 190}},  {"mint", {36, 135, 114}},   {"rose", {196, 89, 114}},
      {"blue", {57, 121, 184}},   {"amber", {189, 112, 27}},  {"slate", {115, 131, 150}},
      {"Mint", {121, 101, 190}},  {"", {121, 101, 190}},      {"teal", {121, 101, 190}}};
  for (const auto& [text, rgb] : colors) {
    const vesk_geometry::Color c = color(text);
    // Channels run from 0 to 1, so the 36 in mint becomes 36 / 255, about 0.141.
    EXPECT_DOUBLE_EQ(c.r, rgb[0] / 255.0) << text;
    EXPECT_DOUBLE_EQ(c.g, rgb[1] / 255.0) << text;
    EXPECT_DOUBLE_EQ(c.b, rgb[2] / 255.0) << text;
    EXPECT_DOUBLE_EQ(c.a, 1.0) << text;
  }
}

// The word searched for sits in a title, a body, a tag and the name of a list. The task that can
// be reached only through its list must stay out of the result.
TEST(PlannerScene, SearchMatchesTitlesBodiesAndTagsButNotTheList) {
  with_scene([](const Scene& scene) {
    const std::string list = made(scene, Kind::list, "Word list");
    made(scene, Kind::task, "A word in the title");
    const std::string note = made(scene, Kind::note, "Note");
    scene.edit(note, "body", "Somewhere a WORD hides");
    const std::string tagged = made(scene, Kind::task, "Tagged");
    scene.edit(tagged, "tag:keywords", "1");
    made(scene, Kind::task, "Only by list", list);
    made(scene, Kind::task, "Unrelated");
    const std::string untagged = made(scene, Kind::task, "Untagged");
    // Setting the tag and then clearing it leaves a field with the value "0", and a tag in that
    // state must not match.
    scene.edit(untagged, "tag:keywords", "1");
    scene.edit(untagged, "tag:keywords", "0");
    const std::string unicode = made(scene, Kind::task, "ÉCOLE");
    scene.view.set(std::optional<std::string>("all"));
    // Spaces around the search text are dropped and case is ignored, so " Word " finds "word"
    // inside "keywords" and "WORD" in the body.
    scene.search.set(" Word ");
    EXPECT_THAT(titles(scene),
                ::testing::UnorderedElementsAre("A word in the title", "Note", "Tagged"));
    // Trimming covers U+3000 and case folding goes beyond ASCII: "école" finds "ÉCOLE".
    scene.search.set("\u3000école");
    EXPECT_THAT(titles(scene), ::testing::ElementsAre("ÉCOLE"));
    // A blank search filters nothing. Eight items were made, and the seven that are not the list
    // are visible.
    scene.search.set("   ");
    EXPECT_EQ(scene.visible_count(), 7u);
  });
}

TEST(PlannerScene, SortOrdersByImportanceTitleOrDueDate) {
  with_scene([](const Scene& scene) {
    // An empty due date and a missing star are not written at all, so those fields stay as
    // creation left them.
    const auto task = [&](std::string title, std::string due, bool star) {
      const std::string id = made(scene, Kind::task, std::move(title));
      if (!due.empty()) scene.edit(id, "due", due);
      if (star) scene.edit(id, "star", "1");
    };
    task("banana", "", false);
    task("Apple", "", false);
    task("late", "2026-05-01", false);
    task("early", "2026-04-01", false);
    task("zeta star", "", true);
    task("", "", false);
    task("dated star", "2026-06-01", true);
    scene.view.set(std::optional<std::string>("all"));
    // Importance puts the star before any date: "zeta star" has no due date and still precedes
    // "early". Within both groups dated items come first, and undated ones follow by name.
    EXPECT_THAT(titles(scene),
                ::testing::ElementsAre("dated star", "zeta star", "early", "late", "Apple",
                                       "banana", "Untitled task"));
    // By title, case and stars do not count, and a blank title takes its place under the shown
    // name "Untitled task", between "late" and "zeta star".
    scene.sort.set(1);
    EXPECT_THAT(titles(scene),
                ::testing::ElementsAre("Apple", "banana", "dated star", "early", "late",
                                       "Untitled task", "zeta star"));
    // By due date, the star does not count either: "dated star" comes after "late" because June
    // follows May, and the undated items follow by name with "zeta star" last.
    scene.sort.set(2);
    EXPECT_THAT(titles(scene),
                ::testing::ElementsAre("early", "late", "dated star", "Apple", "banana",
                                       "Untitled task", "zeta star"));
  });
}

// Whether a task shows in the inbox depends on its list: trashing or restoring the list moves
// its tasks, and the list keeps its place-holding readers informed.
TEST(PlannerScene, TrashingAListBringsItsItemsIntoTheInbox) {
  with_scene([](const Scene& scene) {
    const std::string list = made(scene, Kind::list, "L");
    made(scene, Kind::task, "in list", list);
    made(scene, Kind::task, "loose");
    std::vector<std::vector<std::string>> seen;
    // The first entry is recorded as the effect is made, while the list still holds its task back
    // from the inbox.
    vesk_reactive::Effect reader([&] { seen.push_back(titles(scene)); });
    scene.edit(list, "trash", "1");
    // Flushing after each edit gives each its own chance to run the reader; trashing and restoring
    // before a single flush could not be told apart from no change.
    vesk_reactive::flush_now();
    scene.edit(list, "trash", "0");
    vesk_reactive::flush_now();
    scene.edit(list, "title", "renamed");  // changes nothing the inbox shows
    vesk_reactive::flush_now();
    // Three entries for four states: the rename reaches the list's document, but the reader of the
    // inbox does not run again.
    EXPECT_THAT(seen, ::testing::ElementsAre(::testing::ElementsAre("loose"),
                                             ::testing::ElementsAre("in list", "loose"),
                                             ::testing::ElementsAre("loose")));
  });
}

TEST(PlannerScene, PasswordsAreHeldAsSecrets) {
  with_scene([](const Scene& scene) {
    // Passwords are kept under the server's address and user name together, so the lookup below
    // needs both parts.
    scene.passwords.update([](Passwords& passwords) {
      passwords.emplace(ServerKey{"https://a.example/", "ay"},
                        vesk_part_keychain::Secret::from("hunter2"));
    });
    const Passwords held = scene.passwords.get_untracked();
    EXPECT_EQ(held.at({"https://a.example/", "ay"}).as_str(), std::optional<std::string_view>("hunter2"));
    // Holding a password leaves both status texts empty, so neither of them shows it.
    EXPECT_EQ(scene.status.get_untracked(), "");
    EXPECT_EQ(scene.sync_status.get_untracked(), "");
  });
}

}  // namespace
}  // namespace veskapp::scene
