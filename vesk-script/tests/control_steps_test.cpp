// Text, value, list, outline, web and context-menu steps on a window over the recording back
// end: the events they deliver, the drivers' guards they go through, and their failures.
#include "support/steps.hpp"

#include <vesk_script/executor.hpp>
#include <vesk_script/menu_match.hpp>

#include <vesk_core/list/actions.hpp>
#include <vesk_core/list/list_state.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/piece_ops.hpp>
#include <vesk_core/tree_driver/outline_ops.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/menu.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk_script {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ok;
using vesk_geometry::Rect;
using vesk_script_protocol::Reply;
using vesk_script_protocol::Step;
using vesk_spec::Event;

// Common base for the tests below. Node "c" has no special type and no driver, so it takes plain
// events and also serves as the wrong target for list, outline and web steps.
class ControlSteps : public testing::StepsOnWindow {
 protected:
  void SetUp() override {
    node_ = window_.add("c", Rect{{0, 0}, {100, 40}});
    // Events of each node that is listened to go into the one list seen_, in the order they
    // arrive. A test that listens to further nodes sees them mixed with those of "c".
    listen(node_);
  }

  RNode node_;
};

TEST_F(ControlSteps, ValueEventsReachTheControl) {
  EXPECT_EQ(run(Step::SetValue{.id = "c", .value = 0.5}), ok());
  EXPECT_EQ(run(Step::Submit{.id = "c"}), ok());
  EXPECT_EQ(run(Step::Activate{.id = "c", .index = 3}), ok());
  EXPECT_EQ(run(Step::Toggle{.id = "c", .value = false}), ok());
  // Four steps give five events, because setting a value delivers a change and then a commit with
  // the same number.
  EXPECT_THAT(seen_, ElementsAre(Event(Event::ValueChanged{0.5}), Event(Event::ValueCommitted{0.5}),
                                 Event(Event::Submitted{}), Event(Event::RowActivated{3}),
                                 Event(Event::Toggled{false})));
  // Without a value the toggle inverts the recorded state.
  seen_.clear();
  // The step reads the state from the tree's probe, so the test sets it by hand before each
  // toggle: true gives Toggled{false} and false gives Toggled{true}.
  window_.tree().node_data(node_)->edit_probe().on_state = true;
  EXPECT_EQ(run(Step::Toggle{.id = "c"}), ok());
  window_.tree().node_data(node_)->edit_probe().on_state = false;
  EXPECT_EQ(run(Step::Toggle{.id = "c"}), ok());
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Toggled{false}), Event(Event::Toggled{true})));
  // A missing element gets nothing.
  seen_.clear();
  // A missing element is a retryable failure, shown by the flag true, since it may still appear on
  // a later attempt.
  EXPECT_EQ(run(Step::SetValue{.id = "x", .value = 1}), Reply::fail("no element \"x\"", true));
  EXPECT_EQ(run(Step::Toggle{.id = "x"}), Reply::fail("no element \"x\"", true));
  EXPECT_THAT(seen_, IsEmpty());
}

TEST_F(ControlSteps, InputTypesTheTextThenReportsTheChange) {
  EXPECT_EQ(run(Step::Input{.id = "c", .text = "hello"}), ok());
  // ASSERT guards the call to back(). Only the last event is compared, because typing may deliver
  // others before the final text.
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back(), Event(Event::TextChanged{"hello"}));
  seen_.clear();
  // A catalog key wins over a text; neither types the empty text.
  EXPECT_EQ(run(Step::Input{.id = "c", .text = "ignored", .key = "vesk_cancel"}), ok());
  // The catalog entry is looked up and its text typed, so the event holds "Cancel" and not the key
  // or the ignored text.
  EXPECT_EQ(seen_.back(), Event(Event::TextChanged{"Cancel"}));
  EXPECT_EQ(run(Step::Input{.id = "c"}), ok());
  EXPECT_EQ(seen_.back(), Event(Event::TextChanged{""}));
}

TEST_F(ControlSteps, SelectChecksAPickersRangeOnly) {
  const RNode picker = window_.add("p", Rect{{0, 0}, {10, 10}}, "vesk.picker");
  listen(picker);
  // The range of a picker comes from the options in its probe. Three options allow the indexes 0
  // to 2.
  window_.tree().node_data(picker)->edit_probe().options = {"a", "b", "c"};
  EXPECT_EQ(run(Step::Select{.id = "p", .index = 2}), ok());
  // Out of range is a final failure for a picker, whereas the same mistake on a list is retryable.
  EXPECT_EQ(run(Step::Select{.id = "p", .index = 3}),
            Reply::fail("select \"p\": index 3 is out of range for 3 options", false));
  EXPECT_EQ(run(Step::Select{.id = "p", .index = -1}),
            Reply::fail("select \"p\": index -1 is out of range for 3 options", false));
  EXPECT_EQ(run(Step::Select{.id = "c", .index = 9}), ok());  // not a picker: unchecked
  // The refused selections delivered nothing, and the event for "c" shows that its index 9 was
  // passed on as it was.
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Selected{2}), Event(Event::Selected{9})));
  EXPECT_EQ(run(Step::Select{.id = "gone", .index = 0, .if_present = true}), ok());
  // While the interface is still settling, a missing element is no proof that it will stay away,
  // so if_present answers with a retryable failure instead of success.
  window_.toolkit().answers().ui_idle = false;
  EXPECT_EQ(run(Step::Select{.id = "gone", .index = 0, .if_present = true}),
            Reply::fail("ui transitions still settling", true));
}

// Adds a list whose driver has a guard for each kind of edit. The callbacks behind the guards
// write to done_, so the list holds just the edits that were let through.
class ListSteps : public ControlSteps {
 protected:
  void SetUp() override {
    // The base setup comes first, because the tests here also need the node "c", which has no
    // list.
    ControlSteps::SetUp();
    list_ = window_.add("l", Rect{{0, 0}, {100, 100}}, "vesk.list", vesk_spec::props::ListProps{});
    vesk_core::list::ListDriver driver;
    driver.count = [] { return std::uint64_t{3}; };
    // Keys differ from row numbers on purpose of the check: row 2 has the key 102, so an event
    // that carries 2 is seen to hold the row and not the key.
    driver.key_at = [](std::uint64_t row) { return row + 100; };
    // The first function is the guard: it returns the row to move to, or nothing to refuse. A
    // target of 2 is refused, and any other is passed unchanged to the second function.
    driver.reorder = vesk_core::list::ListReorderDriver{
        [](std::uint64_t, std::uint64_t to) {
          return to == 2 ? std::nullopt : std::optional<std::uint64_t>(to);
        },
        [this](std::uint64_t from, std::uint64_t to) {
          done_.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        }};
    // The guard allows every row but 1, and the second function runs only after it has agreed.
    driver.delete_rows = vesk_core::list::ListDeleteDriver{
        [](std::uint64_t row) { return row != 1; },
        [this](std::uint64_t row) { done_.push_back("delete " + std::to_string(row)); }};
    // The first function makes the offer for an edge, a single action called "Delete" on the
    // trailing side and "Pin" on the leading one. The second is called with the index of the
    // action that was pressed.
    driver.swipe = vesk_core::list::ListSwipeDriver{
        [](std::uint64_t, vesk_spec::SwipeEdge edge) {
          std::vector<vesk_spec::ListSwipeAction> offer(1);
          offer[0].title = edge == vesk_spec::SwipeEdge::Trailing ? "Delete" : "Pin";
          return offer;
        },
        [this](std::uint64_t row, vesk_spec::SwipeEdge edge, std::uint64_t index) {
          done_.push_back("press " + std::to_string(row) +
                          (edge == vesk_spec::SwipeEdge::Trailing ? " trailing " : " leading ") +
                          std::to_string(index));
        }};
    window_.tree().install_list(list_, std::move(driver));
  }

  RNode list_;
  std::vector<std::string> done_;
};

TEST_F(ListSteps, SelectTakesOnlyARowTheListHas) {
  listen(list_);
  EXPECT_EQ(run(Step::Select{.id = "l", .index = 2}), ok());
  // The count of 3 allows rows 0 to 2. The failure is retryable here, as the flag true shows.
  EXPECT_EQ(run(Step::Select{.id = "l", .index = 3}),
            Reply::fail("select \"l\": index 3 is out of range for 3 rows", true));
  EXPECT_EQ(run(Step::Select{.id = "l", .index = -1}),
            Reply::fail("select \"l\": index -1 is out of range for 3 rows", true));
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Selected{2})));
  // An empty list has no row to select.
  const RNode empty =
      window_.add("e", Rect{{0, 0}, {100, 100}}, "vesk.list", vesk_spec::props::ListProps{});
  listen(empty);
  vesk_core::list::ListDriver driver;
  // With a count of 0 even index 0 is out of range, so the first row is no special case.
  driver.count = [] { return std::uint64_t{0}; };
  window_.tree().install_list(empty, std::move(driver));
  EXPECT_EQ(run(Step::Select{.id = "e", .index = 0}),
            Reply::fail("select \"e\": index 0 is out of range for 0 rows", true));
  // Still the one event from the first list, which shows that the empty list was sent nothing.
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Selected{2})));
}

TEST_F(ListSteps, ListEditsGoThroughTheGuards) {
  EXPECT_EQ(run(Step::Reorder{.id = "l", .from = 0, .to = 1}), ok());
  // The guard answers with no row for target 2, and its refusal is final, so the step is not worth
  // repeating.
  EXPECT_EQ(run(Step::Reorder{.id = "l", .from = 0, .to = 2}),
            Reply::fail("reorder \"l\" 0->2: reorder denied by the guard", false));
  EXPECT_EQ(run(Step::Reorder{.id = "c", .from = 0, .to = 1}),
            Reply::fail("reorder \"c\" 0->1: no list at this node", false));
  EXPECT_EQ(run(Step::DeleteRow{.id = "l", .row = 2}), ok());
  EXPECT_EQ(run(Step::DeleteRow{.id = "l", .row = 1}),
            Reply::fail("delete_row \"l\" 1: delete denied by the guard", false));
  EXPECT_EQ(run(Step::SwipeRow{.id = "l", .row = 0}), ok());  // trailing by default
  // The label is compared with the title offered on the chosen edge before pressing. "Pin" matches
  // the leading offer, while "Archive" below does not match "Delete" and nothing is pressed.
  EXPECT_EQ(run(Step::SwipeRow{.id = "l", .row = 0, .edge = "leading", .label = "Pin"}), ok());
  EXPECT_EQ(run(Step::SwipeRow{.id = "l", .row = 0, .label = "Archive"}),
            Reply::fail("swipe_row \"l\" 0: the offer holds \"Delete\", expected \"Archive\" "
                        "\u2014 not pressed",
                        false));
  // Edge names are case-sensitive, and an unknown one is refused instead of falling back to
  // trailing.
  EXPECT_EQ(run(Step::SwipeRow{.id = "l", .row = 0, .edge = "Leading"}),
            Reply::fail("swipe_row \"l\": edge \"Leading\" (leading|trailing)", false));
  // Four of the nine steps were accepted, and the refused ones left no trace here.
  EXPECT_THAT(done_,
              ElementsAre("move 0 1", "delete 2", "press 0 trailing 0", "press 0 leading 0"));
}

TEST_F(ControlSteps, UndoNeedsAnInstalledHandler) {
  // This has to run before a handler is installed below, and it is a final failure.
  EXPECT_EQ(run(Step::Undo{}), Reply::fail("no undo stack installed", false));
  std::vector<bool> calls;
  // One handler serves both directions, with false for undo and true for redo. It is called even
  // though both bool signals stay false.
  vesk_core::install_undo_bridge(
      [&](bool redo) { calls.push_back(redo); }, vesk_reactive::Signal<bool>(false),
      vesk_reactive::Signal<bool>(false), vesk_reactive::Signal<std::string>(""),
      vesk_reactive::Signal<std::string>(""));
  EXPECT_EQ(run(Step::Undo{}), ok());
  EXPECT_EQ(run(Step::Redo{}), ok());
  EXPECT_THAT(calls, ElementsAre(false, true));
  vesk_core::bridge::UNDO_INVOKE.set(nullptr);  // the handler holds this test's list
}

TEST_F(ControlSteps, OutlineRowsAreFoundByKeyAndMovedThroughTheGuard) {
  const RNode outline =
      window_.add("t", Rect{{0, 0}, {100, 100}}, "vesk.tree", vesk_spec::props::TreeProps{});
  listen(outline);
  std::vector<std::string> moved;
  vesk_core::tree_driver::TreeDriver driver;
  // Steps name a row by its text and the driver works with numeric keys. An id without a key gives
  // nothing, which the steps report as a missing row.
  driver.key_for_id = [](const std::string& id) -> std::optional<std::uint64_t> {
    if (id == "seven") return 7;
    if (id == "nine") return 9;
    return std::nullopt;
  };
  // The first function is the guard and returns true to deny: item 9 may not be moved, and all
  // others may. The second function records the move, with 0 standing for no parent.
  driver.moves = vesk_core::tree_driver::TreeMovesDriver{
      [](std::uint64_t item, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
        return item == 9;
      },
      [&](std::uint64_t item, std::optional<std::uint64_t> parent, std::optional<std::uint64_t>) {
        moved.push_back(std::to_string(item) + " under " + std::to_string(parent.value_or(0)));
      }};
  vesk_core::tree_driver::install_tree(outline, std::move(driver));

  // The event carries the key 7 that belongs to "seven", not the text of the step.
  EXPECT_EQ(run(Step::Expand{.id = "t", .row = "seven", .expanded = false}), ok());
  EXPECT_THAT(seen_, ElementsAre(Event(Event::Disclosure{7, false})));
  // An unknown row is retryable, while a node without an outline is a final failure.
  EXPECT_EQ(run(Step::Expand{.id = "t", .row = "eight"}),
            Reply::fail("expand \"t\": no row \"eight\"", true));
  EXPECT_EQ(run(Step::Expand{.id = "c", .row = "seven"}),
            Reply::fail("expand \"c\": no tree at this node", false));
  EXPECT_EQ(run(Step::TreeMove{.id = "t", .row = "seven", .parent = "nine"}), ok());
  EXPECT_EQ(run(Step::TreeMove{.id = "t", .row = "nine"}),
            Reply::fail("tree_move \"t\" \"nine\": move denied by the guard", false));
  // The moved row is known and only its parent is not, so the message names the parent. It is
  // retryable like a missing row.
  EXPECT_EQ(run(Step::TreeMove{.id = "t", .row = "seven", .parent = "ten"}),
            Reply::fail("tree_move \"t\": no parent row \"ten\"", true));
  EXPECT_EQ(run(Step::TreeMove{.id = "t", .row = "six"}),
            Reply::fail("tree_move \"t\": no row \"six\"", true));
  // Neither the outline nor the row exists for "c", and the answer is about the outline, so that
  // check comes first.
  EXPECT_EQ(run(Step::TreeMove{.id = "c", .row = "six"}),
            Reply::fail("tree_move \"c\": no tree at this node", false));
  // One of the five moves went through; the denied one and the three with a missing row, parent or
  // outline did not reach the callback.
  EXPECT_THAT(moved, ElementsAre("7 under 9"));
}

// Stands in for a web engine that answers late. The evaluator stores each script and its reply
// callback, and a test decides with answer() when the result arrives.
class WebSteps : public ControlSteps {
 protected:
  void SetUp() override {
    ControlSteps::SetUp();
    window_.add("web", Rect{{0, 0}, {10, 10}}, "vesk.test_web");
    // The evaluator is registered for the node's type and captures this fixture, so it has to be
    // removed in TearDown before the fixture is destroyed.
    vesk_core::piece_ops::register_piece_operation(
        "vesk.test_web", vesk_core::piece_ops::kWebViewEval,
        std::make_shared<
            const std::function<void(RNode, std::string_view, vesk_core::piece_ops::Reply)>>(
            [this](RNode, std::string_view script, vesk_core::piece_ops::Reply reply) {
              asked_.emplace_back(script);
              pending_.push_back(std::move(reply));
            }));
  }
  void TearDown() override {
    vesk_core::piece_ops::register_piece_operation("vesk.test_web",
                                                   vesk_core::piece_ops::kWebViewEval, nullptr);
  }
  // Answers the oldest open request and needs at least one to be pending. The callback is taken
  // out of the list before it is called, so the list is already up to date while the callback
  // runs.
  void answer(vesk_core::piece_ops::OperationResult result) {
    auto reply = std::move(pending_.front());
    pending_.erase(pending_.begin());
    reply(std::move(result));
  }

  std::vector<std::string> asked_;
  std::vector<vesk_core::piece_ops::Reply> pending_;
};

TEST_F(WebSteps, EvaluationsArePolledUntilTheEngineAnswers) {
  const Step step = Step::WebEval{.id = "web", .script = "document.title", .text = "ok"};
  const Reply awaiting = Reply::fail("web_eval \"web\": awaiting the engine", true);
  EXPECT_EQ(run(step), awaiting);
  // The second attempt finds the request of the first still open and waits for it instead of
  // sending the script again.
  EXPECT_EQ(run(step), awaiting);
  EXPECT_THAT(asked_, ElementsAre("document.title"));  // asked once while pending
  answer(std::string("\"ok\""));                       // a JSON string is unwrapped
  // The reply is kept here instead of being compared with ok(), because the test also looks at its
  // id evidence.
  Reply matched = run(step);
  EXPECT_TRUE(matched.ok);
  EXPECT_EQ(matched.id_evidence.size(), 0u);  // "web" is not a declared id

  // A mismatch is retryable and asks again on the next attempt.
  const Step number = Step::WebEval{.id = "web", .script = "6*7", .text = "41"};
  EXPECT_EQ(run(number), awaiting);
  answer(std::string("42"));
  EXPECT_EQ(run(number), Reply::fail("web_eval \"web\": result \"42\", expected \"41\"", true));
  // The mismatch used up the answer, so the same step sends its script a second time and waits
  // again.
  EXPECT_EQ(run(number), awaiting);
  answer(std::unexpected(std::string("boom")));
  // An error from the engine is passed on with its text and is retryable, like a result that does
  // not match.
  EXPECT_EQ(run(number), Reply::fail("web_eval \"web\": boom", true));
  const Step contains = Step::WebEval{.id = "web", .script = "s", .contains = "zz"};
  EXPECT_EQ(run(contains), awaiting);
  answer(std::string("abc"));
  EXPECT_EQ(run(contains),
            Reply::fail("web_eval \"web\": result \"abc\" does not contain \"zz\"", true));
  // The scripts sent are document.title once, 6*7 twice and s once, which makes four.
  EXPECT_EQ(asked_.size(), 4u);

  EXPECT_EQ(
      run(Step::WebEval{.id = "c", .script = "1"}),
      Reply::fail("web_eval \"c\": not a web view (or no webview piece registered an evaluator)",
                  false));
}

TEST_F(WebSteps, AnUnansweredEvaluationIsAskedAgainAfterItsPolls) {
  // Pending evaluations live as long as the thread: a script of its own for each run.
  static int run_number = 0;
  const Step step = Step::WebEval{.id = "web", .script = "never " + std::to_string(++run_number)};
  EXPECT_FALSE(run(step).ok);  // asks
  // These 25 attempts all find the first request pending and leave it alone, so the count of
  // scripts stays at 1.
  for (int attempt = 0; attempt < 25; ++attempt) EXPECT_FALSE(run(step).ok);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_FALSE(run(step).ok);  // the 26th attempt that finds it pending drops it
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_FALSE(run(step).ok);  // and the next asks again
  EXPECT_EQ(asked_.size(), 2u);
}

class MenuSteps : public ControlSteps {
 protected:
  void SetUp() override {
    ControlSteps::SetUp();
    // The actions are registered before the menu is built, because the items store the numbers
    // returned here. Each action notes its letter in ran_, which tells the two "Export" items
    // apart.
    export_a_ = vesk_core::menu::register_menu_action([this] { ran_.push_back("a"); });
    export_b_ = vesk_core::menu::register_menu_action([this] { ran_.push_back("b"); });
    using vesk_spec::MenuItem;
    using vesk_spec::menu::Item;
    using vesk_spec::menu::Submenu;
    // Each entry serves one case of the test: two items with the same title in different submenus,
    // one with action 0, a disabled one, a separator, and one without a title that has a role and
    // an id.
    std::vector<MenuItem> menu{
        MenuItem(Submenu{"File", {MenuItem(Item{.title = "Export", .action = export_a_})}}),
        MenuItem(Submenu{"Share", {MenuItem(Item{.title = "Export", .action = export_b_})}}),
        MenuItem(Item{.title = "Native", .action = 0}),
        MenuItem(Item{.title = "Off", .action = export_a_, .enabled = false}),
        MenuItem(vesk_spec::menu::Separator{}),
        MenuItem(Item{.title = "",
                      .action = export_b_,
                      .role = vesk_spec::MenuRole::Copy,
                      .id = "menu.copy"}),
    };
    // The function holds its own copy of the menu and returns the same items for any point.
    window_.tree().set_context_menu_fn(
        node_, vesk_core::tree::MenuFn([menu](vesk_geometry::Point) { return menu; }));
  }

  std::uint64_t export_a_ = 0;
  std::uint64_t export_b_ = 0;
  std::vector<std::string> ran_;
};

TEST_F(MenuSteps, ContextMenuItemsAreFoundOnceOrRefused) {
  // The step refuses to pick one of two equal titles. Nothing runs, and the failure is final
  // because waiting does not remove the second item.
  EXPECT_EQ(run(Step::ContextMenu{.id = "c", .item = "Export"}),
            Reply::fail("context_menu \"c\": \"Export\" is ambiguous; add a path", false));
  EXPECT_EQ(run(Step::ContextMenu{.id = "c", .item = "Export", .path = {{"Share"}}}), ok());
  EXPECT_EQ(run(Step::ContextMenu{.id = "c", .item_id = "menu.copy"}), ok());
  EXPECT_EQ(run(Step::ContextMenu{.id = "c", .key = "vesk_copy"}), ok());
  // The path leads to the item under "Share", and the id and the catalog key both lead to the
  // untitled copy item. All three use the second action, and the first has not run.
  EXPECT_THAT(ran_, ElementsAre("b", "b", "b"));
  EXPECT_EQ(
      run(Step::ContextMenu{.id = "c", .item = "Native"}),
      Reply::fail("context_menu \"c\": \"Native\" runs a native command (no vesk action)", false));
  // A disabled item is retryable, since it may be enabled later, while the native item above is a
  // final failure.
  EXPECT_EQ(run(Step::ContextMenu{.id = "c", .item = "Off"}),
            Reply::fail("context_menu \"c\": \"Off\" is disabled", true));
  EXPECT_EQ(run(Step::ContextMenu{.id = "c", .item_id = "nope"}),
            Reply::fail("context_menu \"c\": no item id \"nope\"", true));
  EXPECT_EQ(run(Step::ContextMenu{.id = "c"}),
            Reply::fail("context_menu: needs `item_id:`, `item:` or `key:`", false));
  window_.add("plain", Rect{{0, 0}, {1, 1}});
  EXPECT_EQ(run(Step::ContextMenu{.id = "plain", .item = "Export"}),
            Reply::fail("context_menu \"plain\": the element has no menu", true));
  // With if_present a missing element counts as success, and the item is not looked up at all.
  EXPECT_EQ(run(Step::ContextMenu{.id = "gone", .if_present = true, .item = "x"}), ok());
}

TEST(MenuMatching, PathsMatchTheInnermostSubmenusByTitleOrCatalogText) {
  using vesk_spec::MenuItem;
  using vesk_spec::menu::Item;
  using vesk_spec::menu::Submenu;
  const std::vector<MenuItem> menu{MenuItem(Submenu{
      "App", {MenuItem(Submenu{"Réglages", {MenuItem(Item{.title = "Go", .action = 4})}})}})};
  // A match holds the action, whether the item is enabled, and the titles of its submenus from the
  // outermost to the innermost.
  EXPECT_THAT(find_menu_actions(menu, "Go", std::nullopt, std::nullopt, {}),
              ElementsAre(MenuMatch{4, true, {"App", "Réglages"}}));
  // A segment has two texts and one of them is enough: "Settings" is not in the menu, but
  // "Réglages" is. A path of one segment is compared with the innermost submenu, so "App" can be
  // left out.
  EXPECT_EQ(
      find_menu_actions(menu, "Go", std::nullopt, std::nullopt, {{"Settings", "Réglages"}}).size(),
      1u);
  EXPECT_THAT(find_menu_actions(menu, "Go", std::nullopt, std::nullopt, {{"App", "App"}}),
              IsEmpty());  // the innermost submenu is "Réglages"
  EXPECT_THAT(find_menu_actions(menu, "Go", std::nullopt, std::nullopt,
                                {{"X", "X"}, {"App", ""}, {"Réglages", ""}}),
              IsEmpty());  // more segments than submenus
  // An empty title never matches by title.
  const std::vector<MenuItem> untitled{MenuItem(Item{.title = "", .action = 1})};
  EXPECT_THAT(find_menu_actions(untitled, "", std::nullopt, std::nullopt, {}), IsEmpty());
}

}  // namespace
}  // namespace vesk_script
