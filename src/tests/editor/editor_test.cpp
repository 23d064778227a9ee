// The item editor on the recording back end over an in-memory database: the empty panel and the
// keyed form, the form of a task and of a note, date switches and the due picker, versions from
// two devices, steps, tags, the list and colour pickers, and trashing.
#include "editor_support.hpp"

#include <veskapp/editor/editor.hpp>

#include <vesk_spec/a11y.hpp>
#include <vesk_spec/controls/datetime.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/resource.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskapp::editor {
namespace {

using model::Kind;
using testing::kToday;
using testing::kYesterday;
using vesk_core::tree::RNode;
using vesk_spec::Event;
using vesk_spec::controls::datetime::VeskDate;

constexpr std::string_view kOtherActor = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kThirdActor = "fedcba9876543210fedcba9876543210";

class ItemEditor : public testing::ScreenFixture {
 protected:
  RNode form(std::string_view id) { return build(form_for(scene(), id)); }
  std::string step_title(RNode root, std::size_t position) {
    return probe(only(root, "step_title:" + std::to_string(position))).text;
  }
};

TEST_F(ItemEditor, TheEmptyPanelAndTheFormAlternateWithTheSelection) {
  const std::string task = made(Kind::task, "Write report");
  const RNode column = build(editor(scene()));
  EXPECT_TRUE(shows(column, "Select a task or note"));
  EXPECT_FALSE(has(column, "item_title"));
  bool mark = false;
  std::vector<std::string> headings;
  for (RNode node : subtree(column)) {
    if (tree_->node_data(node)->a11y().role == vesk_spec::Role::heading(1)) {
      headings.push_back(probe(node).text);
    }
    const auto* view = recorded(node);
    if (view == nullptr) continue;
    if (const auto* image = view->props_as<vesk_spec::props::ImageProps>()) {
      const auto* named = std::get_if<vesk_spec::ImageSource::Named>(&image->source.value);
      mark = mark || (named != nullptr && named->name == "planner_mark");
    }
  }
  EXPECT_TRUE(mark);
  EXPECT_EQ(headings, std::vector<std::string>{"Select a task or note"});
  // The mark is one of the planner's own images, found beside the test binary.
  EXPECT_TRUE(vesk_spec::resource::resolve_vector_svg("planner_mark").has_value());

  scene().selected.set(task);
  flush();
  EXPECT_FALSE(shows(column, "Select a task or note"));
  EXPECT_EQ(probe(only(column, "item_title")).text, "Write report");

  // Trashing closes the form and shows the panel again; the item stays stored as trashed.
  press(only(column, "item_trash"));
  EXPECT_EQ(stored(task, "trash"), "1");
  EXPECT_EQ(scene().selected.get_untracked(), std::nullopt);
  EXPECT_FALSE(has(column, "item_title"));
  EXPECT_TRUE(shows(column, "Select a task or note"));

  // A trash that fails (the item is gone) keeps the form open and shows the failure.
  scene().selected.set(std::string(32, 'a'));
  flush();
  press(only(column, "item_trash"));
  EXPECT_NE(scene().status.get_untracked(), "");
  EXPECT_TRUE(has(column, "item_title"));
}

TEST_F(ItemEditor, ANoteHasNoCompletionSwitchAndAMissingItemFailsItsEdits) {
  const std::string task = made(Kind::task, "Buy");
  const std::string note = made(Kind::note, "Idea");
  const RNode task_form = form(task);
  EXPECT_TRUE(shows(task_form, "Task"));
  EXPECT_FALSE(shows(task_form, "Note"));
  EXPECT_TRUE(has(task_form, "item_done"));
  toggle(only(task_form, "item_done"), true);
  EXPECT_EQ(stored(task, "done"), "1");

  const RNode note_form = form(note);
  EXPECT_TRUE(shows(note_form, "Note"));
  EXPECT_FALSE(shows(note_form, "Task"));
  EXPECT_FALSE(has(note_form, "item_done"));
  EXPECT_TRUE(has(note_form, "item_star"));

  const RNode missing = form(std::string(32, 'b'));
  EXPECT_FALSE(has(missing, "item_done"));
  type(only(missing, "item_title"), "Anything");
  EXPECT_EQ(scene().status.get_untracked(),
            "Couldn’t save this edit. Check its length and the storage available on this device.");
}

TEST_F(ItemEditor, FieldsAndSwitchesShowAndStoreTheirField) {
  const std::string task = made(Kind::task, "Old");
  const RNode root = form(task);
  type(only(root, "item_title"), "New");
  EXPECT_EQ(stored(task, "title"), "New");
  type(only(root, "item_body"), "Some notes");
  EXPECT_EQ(stored(task, "body"), "Some notes");
  toggle(only(root, "item_star"), true);
  EXPECT_EQ(stored(task, "star"), "1");
  toggle(only(root, "item_star"), false);
  EXPECT_EQ(stored(task, "star"), "0");
  // An edit made elsewhere shows in the controls.
  edit(task, "title", "Renamed elsewhere");
  EXPECT_EQ(probe(only(root, "item_title")).text, "Renamed elsewhere");
}

TEST_F(ItemEditor, ARefusedTextEditShowsTheStoredTextAgainWhileAcceptedTypingIsLeftAlone) {
  const std::string task = made(Kind::task, "Old");
  edit(task, "body", "Notes");
  const RNode root = form(task);
  // Types into the control as a person does: the view shows the text, then reports it.
  auto typed = [&](RNode node, std::string text) {
    toolkit_->view_of(vesk_core::tree::to_node_id(node))->edit_native().text = text;
    type(node, std::move(text));
  };
  // What a control shows, long texts cut short for the failure messages.
  auto brief = [](std::string text) {
    return text.size() <= 40 ? text
                             : text.substr(0, 8) + "… (" + std::to_string(text.size()) + " bytes)";
  };
  auto shown = [&](RNode node) { return brief(recorded(node)->native().text.value_or("")); };
  auto writes = [&](RNode node) { return recorded(node)->native_writes; };
  const RNode title = only(root, "item_title");
  const RNode body = only(root, "item_body");

  // Accepted edits are not written back into the control.
  const std::uint32_t title_writes = writes(title);
  const std::uint32_t body_writes = writes(body);
  typed(title, "New");
  typed(body, "More notes");
  EXPECT_EQ(stored(task, "title"), "New");
  EXPECT_EQ(stored(task, "body"), "More notes");
  EXPECT_EQ(shown(title), "New");
  EXPECT_EQ(shown(body), "More notes");
  EXPECT_EQ(writes(title), title_writes);
  EXPECT_EQ(writes(body), body_writes);

  // A title longer than 4,096 bytes and a body longer than 256 KiB are refused: the controls
  // show the stored texts again and the status line says why.
  typed(title, std::string(model::kMaxTitleBytes + 1, 't'));
  EXPECT_EQ(stored(task, "title"), "New");
  EXPECT_EQ(shown(title), "New");
  EXPECT_EQ(brief(probe(title).text), "New");
  EXPECT_NE(scene().status.get_untracked(), "");
  typed(body, std::string(model::kMaxBodyBytes + 1, 'b'));
  EXPECT_EQ(stored(task, "body"), "More notes");
  EXPECT_EQ(shown(body), "More notes");
  EXPECT_EQ(brief(probe(body).text), "More notes");

  // Ending the edit writes nothing more, and typing goes on as before.
  submit(title);
  EXPECT_EQ(stored(task, "title"), "New");
  typed(title, "Newer");
  EXPECT_EQ(stored(task, "title"), "Newer");
  EXPECT_EQ(shown(title), "Newer");
  EXPECT_EQ(scene().status.get_untracked(), "");

  // A step's title reverts the same way.
  const std::string step = made(Kind::step, "Pack", task);
  const RNode step_field = only(root, "step_title:0");
  typed(step_field, std::string(model::kMaxTitleBytes + 1, 's'));
  EXPECT_EQ(stored(step, "title"), "Pack");
  EXPECT_EQ(shown(step_field), "Pack");
}

TEST_F(ItemEditor, TheFormScrollsWithinTheDetailColumn) {
  const std::string task = made(Kind::task, "Long");
  for (int i = 0; i < 8; ++i) made(Kind::step, "Step " + std::to_string(i), task);
  const RNode column = build(editor(scene()));
  scene().selected.set(task);
  flush();
  const RNode trash = only(column, "item_trash");
  std::optional<RNode> scroll;
  for (RNode at = trash; !at.is_null() && !scroll; at = tree_->node_data(at)->parent) {
    if (kind_of(at) == "vesk.scroll") scroll = at;
  }
  ASSERT_TRUE(scroll.has_value()) << "the form is not inside a scroll container";
  EXPECT_TRUE(has(*scroll, "item_title"));
  // Automation (and the tree) can bring the trash button into view.
  tree_->layout_if_needed();
  EXPECT_TRUE(tree_->scroll_reveal(trash, false));
}

TEST_F(ItemEditor, MyDayIsOnOnlyForTodayAndStoresTodayOrNothing) {
  const std::string task = made(Kind::task, "Plan");
  edit(task, "day", std::string(kYesterday));
  const RNode root = form(task);
  const RNode my_day = only(root, "item_today");
  EXPECT_FALSE(probe(my_day).on_state);
  toggle(my_day, true);
  EXPECT_EQ(stored(task, "day"), kToday);
  EXPECT_TRUE(probe(my_day).on_state);
  toggle(my_day, false);
  EXPECT_EQ(stored(task, "day"), "");
  EXPECT_FALSE(probe(my_day).on_state);

  // The switch follows the date: a new day turns it off without a write.
  edit(task, "day", std::string(kToday));
  EXPECT_TRUE(probe(my_day).on_state);
  scene().today.set("2026-03-11");
  flush();
  EXPECT_FALSE(probe(my_day).on_state);
  EXPECT_EQ(stored(task, "day"), kToday);
}

TEST_F(ItemEditor, ScheduleSetsTodayAndShowsTheDuePickerUntilCleared) {
  const std::string task = made(Kind::task, "Pay");
  const RNode root = form(task);
  const RNode schedule = only(root, "schedule");
  EXPECT_FALSE(probe(schedule).on_state);
  EXPECT_FALSE(has(root, "item_due"));

  toggle(schedule, true);
  EXPECT_EQ(stored(task, "due"), kToday);
  const RNode due = only(root, "item_due");

  // A picked date is stored as its YYYY-MM-DD text; the switch stays on for any date.
  emit(due, Event(Event::Custom{"2026-04-01", "date", 0}));
  EXPECT_EQ(stored(task, "due"), "2026-04-01");
  EXPECT_TRUE(probe(schedule).on_state);

  toggle(schedule, false);
  EXPECT_EQ(stored(task, "due"), "");
  EXPECT_FALSE(has(root, "item_due"));
}

TEST_F(ItemEditor, ADueTextThatIsNoDateShowsTheEpochAndWritesNothingUntilPicked) {
  const std::string task = made(Kind::task, "Odd date");
  // Such a value can only arrive from elsewhere; the local model refuses to write it.
  model::Document odd = *scene().items.get_untracked().at(task);
  odd.fields["due"].seen[std::string(kOtherActor)] = 1;
  odd.fields["due"].tips[std::string(kOtherActor)] = "2024-02-30";
  scene().accept(odd);
  flush();
  const RNode root = form(task);
  const RNode due = only(root, "item_due");
  EXPECT_EQ(stored(task, "due"), "");
  EXPECT_EQ(scene().items.get_untracked().at(task)->get("due"), "2024-02-30");
  // The picker itself (inside the labelled row) shows the epoch.
  using vesk_spec::controls::datetime::DateProps;
  using vesk_spec::controls::datetime::VeskDate;
  const vesk_testing::RecordedView* shown = nullptr;
  for (const RNode each : subtree(due)) {
    const vesk_testing::RecordedView* view = recorded(each);
    if (view != nullptr && view->props_as<DateProps>() != nullptr) shown = view;
  }
  ASSERT_NE(shown, nullptr) << "no date picker under item_due";
  EXPECT_EQ(shown->props_as<DateProps>()->value, *VeskDate::make(1970, 1, 1));
  emit(due, Event(Event::TextChanged{"2026-05-06"}));
  EXPECT_EQ(stored(task, "due"), "2026-05-06");
}

TEST_F(ItemEditor, VersionsFromTwoDevicesAreListedUntilOneIsKept) {
  const std::string task = made(Kind::task, "Base");
  const model::Document local = *scene().items.get_untracked().at(task);
  // The task reached the server before the other devices changed it there.
  ASSERT_TRUE(scene().database->import(local, "https://dav.example/", "\"0\""));
  model::Document first = local;
  model::Document second = local;
  ASSERT_FALSE(first.set(kOtherActor, "title", "b"));
  ASSERT_FALSE(second.set(kThirdActor, "title", "a"));
  const auto joined = first.join(second);
  ASSERT_TRUE(joined.has_value());
  const auto merged = scene().database->import(*joined, "https://dav.example/", "\"1\"");
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  scene().accept(*merged);
  flush();

  const RNode root = form(task);
  EXPECT_TRUE(shows(root, "Versions from other devices"));
  EXPECT_EQ(probe(only(root, "version_text:title.0")).text, "a");
  EXPECT_EQ(probe(only(root, "version_text:title.1")).text, "b");
  EXPECT_FALSE(has(root, "version_text:body.0"));

  press(only(root, "use_version:title.1"));
  EXPECT_EQ(scene().items.get_untracked().at(task)->alternatives("title"),
            std::vector<std::string>{"b"});
  EXPECT_EQ(stored(task, "title"), "b");
  EXPECT_FALSE(shows(root, "Versions from other devices"));
  EXPECT_FALSE(has(root, "use_version:title.0"));
}

TEST_F(ItemEditor, StepsKeepTheOrderTheyWereAddedInAndRemovedStepsStayTrashed) {
  const std::string task = made(Kind::task, "Trip");
  const RNode root = form(task);
  const RNode input = only(root, "step_input");
  // Three steps in one turn, most likely within one millisecond.
  for (const char* title : {"pack", "  book  ", "go"}) {
    toolkit_->emit(vesk_core::tree::to_node_id(input), Event(Event::TextChanged{title}));
    toolkit_->emit(vesk_core::tree::to_node_id(input), Event(Event::Submitted{}));
  }
  flush();
  EXPECT_EQ(probe(input).text, "");
  EXPECT_EQ(step_title(root, 0), "pack");
  EXPECT_EQ(step_title(root, 1), "book");
  EXPECT_EQ(step_title(root, 2), "go");

  // Renames do not move a step.
  type(only(root, "step_title:0"), "zzz");
  type(only(root, "step_title:2"), "aaa");
  EXPECT_EQ(step_title(root, 0), "zzz");
  EXPECT_EQ(step_title(root, 1), "book");
  EXPECT_EQ(step_title(root, 2), "aaa");

  toggle(only(root, "step_done:1"), true);
  const std::vector<std::string> steps = step_ids(scene().items.get_untracked(), task);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(stored(steps[1], "done"), "1");

  // The first step's remove button.
  press(showing(root, "Remove step"));
  EXPECT_EQ(stored(steps[0], "trash"), "1");
  EXPECT_EQ(step_title(root, 0), "book");
  EXPECT_FALSE(has(root, "step_title:2"));

  // A blank step makes nothing and keeps its text; the button adds like Return.
  type(input, "   ");
  press(only(root, "add_step"));
  EXPECT_EQ(step_ids(scene().items.get_untracked(), task).size(), 2u);
  type(input, "last");
  press(only(root, "add_step"));
  EXPECT_EQ(step_title(root, 2), "last");
}

TEST(EditorSteps, CreatedNumbersAndTheOrderOfSteps) {
  struct Case {
    std::string_view text;
    std::uint64_t number;
  };
  const Case cases[] = {{"", 0},
                        {"12", 12},
                        {"+12", 12},
                        {"++1", 0},
                        {"-1", 0},
                        {"1x", 0},
                        {" 1", 0},
                        {"+", 0},
                        {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", 0}};
  for (const Case& c : cases) EXPECT_EQ(created_number(c.text), c.number) << c.text;
}

TEST_F(ItemEditor, TagsAreAddedByTheirCanonicalNameAndRemovedByTheirButton) {
  const std::string task = made(Kind::task, "Shop");
  const RNode root = form(task);
  const RNode input = only(root, "tag_input");

  type(input, "  ##Errands ");
  submit(input);
  EXPECT_EQ(stored(task, "tag:errands"), "1");
  EXPECT_EQ(probe(input).text, "");
  EXPECT_TRUE(shows(root, "Remove #errands"));

  type(input, "###");
  press(only(root, "add_tag"));
  EXPECT_EQ(scene().items.get_untracked().at(task)->tags(), std::vector<std::string>{"errands"});
  EXPECT_EQ(probe(input).text, "###");

  type(input, "a,b");
  press(only(root, "add_tag"));
  EXPECT_NE(scene().status.get_untracked(), "");
  EXPECT_EQ(probe(input).text, "a,b");

  press(showing(root, "Remove #errands"));
  EXPECT_EQ(stored(task, "tag:errands"), "0");
  EXPECT_FALSE(shows(root, "Remove #errands"));
}

TEST_F(ItemEditor, TheListPickerOffersTheInboxThenOpenListsByName) {
  const std::string b = made(Kind::list, "b list");
  const std::string a = made(Kind::list, "a list");
  const std::string untitled = made(Kind::list, "   ");
  const std::string gone = made(Kind::list, "gone");
  edit(gone, "trash", "1");
  const std::string task = made(Kind::task, "Filed", b);
  const RNode root = form(task);
  const RNode picker = only(root, "parent_picker");
  EXPECT_EQ(probe(picker).options,
            (std::vector<std::string>{"Inbox", "Untitled list", "a list", "b list"}));
  EXPECT_EQ(probe(picker).text, "b list");
  pick(picker, 2);
  EXPECT_EQ(stored(task, "parent"), a);
  pick(picker, 0);
  EXPECT_EQ(stored(task, "parent"), "");
  (void)untitled;

  // A renamed list is shown and sorted by its new name at once.
  edit(b, "title", "0 first");
  EXPECT_EQ(probe(picker).options[1], "0 first");

  // An item of a trashed list offers no choice of it, and building the form writes nothing.
  const std::string lost = made(Kind::note, "Lost", gone);
  const std::string before = scene().items.get_untracked().at(lost)->encode().value_or("");
  const RNode other = form(lost);
  EXPECT_EQ(probe(only(other, "parent_picker")).options.size(), 4u);
  EXPECT_EQ(stored(lost, "parent"), gone);
  EXPECT_EQ(scene().items.get_untracked().at(lost)->encode().value_or(""), before);
}

TEST_F(ItemEditor, TheColourPickerShowsIrisForNoColourAndStoresTheName) {
  const std::string task = made(Kind::task, "Paint");
  const RNode root = form(task);
  const RNode picker = only(root, "item_color");
  EXPECT_EQ(probe(picker).options,
            (std::vector<std::string>{"Iris", "Mint", "Rose", "Amber", "Blue", "Slate"}));
  EXPECT_EQ(probe(picker).text, "Iris");
  EXPECT_EQ(stored(task, "color"), "");
  pick(picker, 3);
  EXPECT_EQ(stored(task, "color"), "amber");
  EXPECT_EQ(probe(picker).text, "Amber");
}

}  // namespace
}  // namespace veskapp::editor
