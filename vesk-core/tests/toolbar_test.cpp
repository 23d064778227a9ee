// Window toolbars composed from contributions over the recording back end: ordering, batching,
// the least list of edits, slots and their resolution, value delivery, in-place patches, the
// forgetting of handlers and the page stack.
#include "support/tree_fixture.hpp"

#include <vesk_core/frame.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace vesk_core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using toolbar::Chrome;
using toolbar::Items;
using vesk_spec::MenuItem;
using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarOp;
using vesk_spec::ToolbarPatch;
using vesk_spec::ToolbarPlacement;
namespace tb = vesk_spec::toolbar;

// Defaults give a leading-group item that does nothing: placement 0 and action 0. Tests override
// only what they compare.
ToolbarItem button(std::string id, std::uint8_t placement = 0, std::uint64_t action = 0) {
  return ToolbarItem{.id = std::move(id),
                     .label = "",
                     .kind = vesk_spec::ToolbarItemKind::Button{},
                     .action = action,
                     .placement = ToolbarPlacement{placement}};
}
// Placement and text keep the item type's own defaults, so two search items differ only by id and
// action.
ToolbarItem search(std::string id, std::uint64_t action) {
  return ToolbarItem{
      .id = std::move(id), .kind = vesk_spec::ToolbarItemKind::Search{}, .action = action};
}
ToolbarItem toggle(std::string id, bool on) {
  return ToolbarItem{.id = std::move(id), .kind = vesk_spec::ToolbarItemKind::Toggle{on}};
}
// Each entry has the same title, so tests tell entries apart by action and position alone.
MenuItem entry(std::uint64_t action) {
  MenuItem::Item item;
  item.title = "Entry";
  item.action = action;
  return item;
}

// Reduces a bar to its ids in order, which is enough where a test checks membership and order but
// not item state.
std::vector<std::string> ids(const Items& items) {
  std::vector<std::string> out;
  for (const ToolbarItem& item : items) out.push_back(item.id);
  return out;
}

// A recording back end that runs a hook inside its toolbar edits, as a native toolbar whose
// callbacks reach the framework during the call would.
class HookedToolkit : public vesk_testing::RecordingToolkit {
 public:
  // The edit is recorded first and the hook runs before this call returns, so the hook acts while
  // the toolbar code is still waiting for the answer.
  bool edit_toolbar(const vesk_spec::View& root, std::span<const ToolbarOp> ops) override {
    const bool accepted = RecordingToolkit::edit_toolbar(root, ops);
    // The hook is emptied before it is called. An edit made from inside the hook, or by a later
    // pass, therefore does not run it a second time.
    if (hook) std::exchange(hook, nullptr)();
    return accepted;
  }
  std::function<void()> hook;
};

class Toolbars : public TreeFixture {
 protected:
  // Puts the hooked back end in place of a plain one. The raw pointer is taken before the move,
  // because ownership then passes to the installed tree.
  void SetUp() override {
    auto owned = std::make_unique<HookedToolkit>();
    hooked_ = owned.get();
    install(std::move(owned));
    tree::EventRoutes routes;
    // The table has to be filled before it is moved into the tree; the tests that emit events rely
    // on the handlers plugged in here.
    toolbar::plug_into(routes);
    tree::set_event_routes(std::move(routes));
  }
  // Menu actions registered by the tests capture locals of the test body by reference. Those
  // locals are gone by now, so the menus are reset before the base fixture does its own teardown.
  void TearDown() override {
    menu::reset_menus();
    TreeFixture::TearDown();
  }
  Chrome window() const { return Chrome::window(root()); }
  // Both lookups are dereferenced unchecked, so this needs a root that has a handle and a window
  // known to the back end.
  vesk_testing::RecordedWindow& native_window() {
    return *toolkit_->window_of(*tree_->node_handle_any(root()));
  }
  // The bar as the back end shows it after every edit so far.
  std::vector<std::string> shown() {
    // Starts from an empty mirror and replays the recorded ops in order, so a lost, surplus or
    // misplaced edit ends in a wrong bar. Patches are not replayed, hence only ids are returned.
    vesk_spec::ToolbarMirror mirror;
    for (const ToolbarOp& op : native_window().toolbar_ops) mirror.apply(op);
    return ids(mirror.items());
  }
  // The slot the composed model gives the item with the id.
  std::uint64_t slot_of(std::string_view id) {
    for (const ToolbarItem& item : toolbar::toolbar_model()) {
      if (item.id == id) return item.action;
    }
    // 0 means that no item has the id. An item whose own action is 0 looks the same, so a test
    // that needs a real slot checks for non-zero first.
    return 0;
  }
  // Judges by the log: a dispatch that finds its action leaves no record, one that finds none
  // does. The action really runs, so its side effects count in the calling test.
  bool runs(std::uint64_t id) {
    vesk_log::Capture capture;
    menu::dispatch_menu_action(id);
    return capture.records().empty();
  }

  // Not owned; valid only while the installed tree keeps the back end alive.
  HookedToolkit* hooked_ = nullptr;
};

// ---- Composition ----

TEST_F(Toolbars, ItemsAreOrderedByPlacementThenRegistration) {
  // Placement 1 comes before placement 0 here, so A ends last although it was registered first. B
  // and C share placement 1 and keep their registration order.
  toolbar::register_contribution(window(), {button("A", 0), button("B", 1)});
  toolbar::register_contribution(window(), {button("C", 1)});
  EXPECT_THAT(shown(), ElementsAre("B", "C", "A"));
  EXPECT_THAT(ids(toolbar::toolbar_model()), ElementsAre("B", "C", "A"));
  EXPECT_THAT(ids(toolbar::merged_window(root())), ElementsAre("B", "C", "A"));
}

TEST_F(Toolbars, RegistrationsInOneBatchRecomposeOnceAfterIt) {
  vesk_reactive::batch([&] {
    toolbar::register_contribution(window(), {button("A")});
    toolbar::register_contribution(window(), {button("B")});
    toolbar::register_contribution(window(), {button("C")});
    // Still inside the batch, so nothing may have been sent yet; the single edit call counted
    // below then carries all three insertions.
    EXPECT_THAT(log_of("edit_toolbar"), IsEmpty());
  });
  EXPECT_EQ(log_of("edit_toolbar").size(), 1u);
  EXPECT_THAT(shown(), ElementsAre("A", "B", "C"));
}

TEST_F(Toolbars, DiffKeepsTheLongestInOrderRun) {
  const Items old_bar = {button("A"), button("B"), button("C"), button("D")};
  const Items new_bar = {button("B"), button("C"), button("D"), button("A")};
  // By old positions the new bar reads 1, 2, 3, 0. The rising run 1, 2, 3 (B, C, D) stays
  // untouched, and only A moves: it is removed, then inserted at 3, an index into the bar as it is
  // after the removal.
  const toolbar::BarDiff diff = toolbar::diff_bar(old_bar, new_bar);
  EXPECT_THAT(diff.edits,
              ElementsAre(ToolbarOp(tb::Remove{"A"}), ToolbarOp(tb::Insert{button("A"), 3})));
  EXPECT_THAT(diff.patches, IsEmpty());

  EXPECT_THAT(toolbar::diff_bar(old_bar, old_bar).edits, IsEmpty());
  // A changed kind under the same id is replaced, not patched.
  const Items toggled = {toggle("A", true)};
  const toolbar::BarDiff replaced = toolbar::diff_bar(Items{button("A")}, toggled);
  EXPECT_THAT(replaced.edits,
              ElementsAre(ToolbarOp(tb::Remove{"A"}), ToolbarOp(tb::Insert{toggle("A", true), 0})));
  // State changes of one shape are patches, in their fixed order.
  ToolbarItem before = toggle("T", false);
  ToolbarItem after = toggle("T", true);
  after.label = "On";
  after.enabled = false;
  const toolbar::BarDiff patched = toolbar::diff_bar(Items{before}, Items{after});
  EXPECT_THAT(patched.edits, IsEmpty());
  // Patches come as toggle, label, enabled. That order belongs to the diff and not to the order in
  // which the fields were set above.
  EXPECT_THAT(patched.patches, ElementsAre(ToolbarPatch{"T", tb::SetToggle{true}},
                                           ToolbarPatch{"T", tb::SetLabel{"On", std::nullopt}},
                                           ToolbarPatch{"T", tb::SetEnabled{false}}));
}

TEST_F(Toolbars, ATitleChangeAloneIsOnePatchAndNoEdit) {
  const std::uint64_t token = toolbar::register_contribution(window(), {button("A"), button("B")});
  toolkit_->clear_log();
  // Labels are matched to the contribution's items by position. One pair for two buttons relabels
  // A and leaves B as it was.
  const std::pair<std::string, std::optional<std::string>> labels[] = {{"Add", "Add a task"}};
  toolbar::relabel_contribution(token, labels);
  EXPECT_THAT(log_of("edit_toolbar"), IsEmpty());
  EXPECT_EQ(log_of("update_toolbar").size(), 1u);
  EXPECT_EQ(native_window().toolbar_patches.back(),
            (ToolbarPatch{"A", tb::SetLabel{"Add", "Add a task"}}));
  // What the back end shows is recorded: the same bar again sends nothing.
  toolkit_->clear_log();
  // Forces a full pass. It stays silent only if the patch above was also written to the record of
  // what the back end shows; otherwise the label would be sent again.
  toolbar::chrome_changed();
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(Toolbars, ADuplicateIdWarnsOncePerPassAndTheFirstIsShown) {
  vesk_log::Capture capture;
  toolbar::register_contribution(window(), {button("x", 1)});
  // The first registration composes x alone and has nothing to warn about. This one composes x, x,
  // y, so exactly one warning is due.
  toolbar::register_contribution(window(), {button("x", 1), button("y", 1)});
  EXPECT_THAT(shown(), ElementsAre("x", "y"));
  EXPECT_THAT(capture.messages(vesk_log::Level::Warn),
              ElementsAre("toolbar item id \"x\" appears twice in one window's bar; only the "
                          "first is shown (docs/toolbars.md: ids are unique within a bar)"));
  EXPECT_EQ(capture.records()[0].target, "vesk_core::toolbar");
}

TEST_F(Toolbars, ARecompositionAskedDuringABackEndCallMakesOneMorePass) {
  const std::uint64_t token = toolbar::register_contribution(window(), {button("A")});
  // Armed only after the first registration, so it fires in the edit that the update below causes.
  hooked_->hook = [&] {
    // Re-entered from inside the running pass: only asks it for another one.
    toolbar::update_contribution(token, {button("A"), button("B")});
    // The nested update has returned, yet the outer pass is still running, so the flag must still
    // be set.
    EXPECT_TRUE(toolbar::RECOMPOSING.get());
  };
  toolbar::update_contribution(token, {button("Z"), button("A")});
  // One edit for the registration of A, one that inserts Z and runs the hook, and one for the
  // extra pass, which takes Z out and puts B in.
  EXPECT_EQ(log_of("edit_toolbar").size(), 3u);
  EXPECT_THAT(shown(), ElementsAre("A", "B"));
  EXPECT_FALSE(toolbar::RECOMPOSING.get());
}

TEST_F(Toolbars, AWindowWithoutANativeToolbarKeepsItsEditsForTheNextPass) {
  toolkit_->answers().toolbars_edit = false;
  toolbar::register_contribution(window(), {button("A")});
  // The refused edit does not undo the composition: the model holds the item even though the
  // window does not show it.
  EXPECT_THAT(toolbar::toolbar_model(), ::testing::SizeIs(1));
  toolkit_->answers().toolbars_edit = true;
  // The refused edit must not be recorded as shown, or this pass would find no difference and A
  // would never appear.
  toolbar::chrome_changed();
  EXPECT_THAT(shown(), ElementsAre("A"));
}

TEST_F(Toolbars, GatesAreReadAtCompositionAndTheLastUnregistrationEmptiesTheBar) {
  bool open = false;
  // The gate reads the local by reference, so flipping the variable changes its answer without
  // notifying anyone.
  const auto gate = std::make_shared<const std::function<bool()>>([&] { return open; });
  toolbar::register_contribution_gated(window(), {button("G")}, gate);
  const std::uint64_t token = toolbar::register_contribution(window(), {button("A")});
  EXPECT_THAT(shown(), ElementsAre("A"));
  open = true;
  // Nothing has recomposed since the gate opened, so the bar is still the old one until
  // chrome_changed asks for a pass.
  EXPECT_THAT(shown(), ElementsAre("A"));
  toolbar::chrome_changed();
  EXPECT_THAT(shown(), ElementsAre("G", "A"));
  // The gated contribution stays registered. The pass caused by the unregistration reads its gate
  // again, finds it closed and removes G together with A.
  open = false;
  toolbar::unregister_contribution(token);
  EXPECT_THAT(shown(), IsEmpty());
}

// ---- Slots ----

TEST_F(Toolbars, ADispatchedSlotRunsTheItemsActionAndAReAddedItemGetsItsOldSlot) {
  int pressed = 0;
  const std::uint64_t action = menu::register_menu_action([&] { ++pressed; });
  const std::uint64_t token = toolbar::register_contribution(window(), {button("add", 0, action)});
  const std::uint64_t slot = slot_of("add");
  ASSERT_NE(slot, 0u);
  // The bar carries a slot in place of the registered action, which lets the action behind an item
  // change while the native item keeps its number.
  EXPECT_NE(slot, action);
  EXPECT_EQ(toolbar::resolve_slot(slot), action);
  // The back end reports the slot.
  toolkit_->emit(vesk_spec::NodeId::invalid(), vesk_spec::Event::MenuAction{slot});
  EXPECT_EQ(pressed, 1);
  menu::dispatch_menu_action(slot);
  EXPECT_EQ(pressed, 2);

  // Off the bar the slot resolves to itself; back on it, it is the same slot again.
  toolbar::update_contribution(token, {button("other")});
  EXPECT_EQ(toolbar::resolve_slot(slot), slot);
  EXPECT_EQ(toolbar::resolve_slot(424242), 424242u);
  // Adds 10 where the first action adds 1, so 2 + 10 = 12 proves that the unchanged slot now leads
  // to the new action.
  const std::uint64_t again = menu::register_menu_action([&] { pressed += 10; });
  toolbar::update_contribution(token, {button("add", 0, again)});
  EXPECT_EQ(slot_of("add"), slot);
  menu::dispatch_menu_action(slot);
  EXPECT_EQ(pressed, 12);
}

TEST_F(Toolbars, MenuEntriesGetSlotsByPositionAndTheirActionsAreForgottenWithThem) {
  int chosen = 0;
  const std::uint64_t first = menu::register_menu_action([&] { ++chosen; });
  const std::uint64_t second = menu::register_menu_action([&] { chosen += 10; });
  ToolbarItem share{
      .id = "share",
      .kind = vesk_spec::ToolbarItemKind::Menu{
          {entry(first), MenuItem::Separator{}, MenuItem::Submenu{"More", {entry(second)}}}}};
  const std::uint64_t token = toolbar::register_contribution(window(), {share});
  const Items model = toolbar::toolbar_model();
  const auto& menu = std::get<vesk_spec::ToolbarItemKind::Menu>(model[0].kind);
  const std::uint64_t first_slot = std::get<MenuItem::Item>(menu.items[0]).action;
  const std::uint64_t second_slot =
      std::get<MenuItem::Item>(std::get<MenuItem::Submenu>(menu.items[2]).items[0]).action;
  menu::dispatch_menu_action(first_slot);
  menu::dispatch_menu_action(second_slot);
  // 1 from the top-level entry and 10 from the nested one: each slot reached its own action
  // exactly once.
  EXPECT_EQ(chosen, 11);
  // Entries are keyed by their positions under the item's id.
  const auto slot_at = [&](std::string key) {
    return toolbar::SLOT_IDS.with_shared([&](const auto& slots) {
      auto it = slots.find(toolbar::SlotKey{root(), std::move(key)});
      return it != slots.end() ? it->second : 0;
    });
  };
  EXPECT_EQ(slot_at("share/0"), first_slot);
  // The separator has no action but still takes position 1, so the submenu is at 2 and its first
  // entry is "share/2/0".
  EXPECT_EQ(slot_at("share/2/0"), second_slot);

  // Dropping the menu forgets its entries' actions at every depth; an id still carried stays.
  toolbar::register_contribution(window(), {button("keep", 0, first)});
  toolbar::update_contribution(token, {});
  EXPECT_TRUE(runs(first));
  EXPECT_FALSE(runs(second));
}

// ---- Values and patches ----

TEST_F(Toolbars, TypedSearchTextReachesItsHandlerAndTheNextRecompositionSendsNothing) {
  std::vector<std::string> typed;
  const std::uint64_t action = toolbar::register_toolbar_value([&](const auto& value) {
    // Keeps only text values. The submitted value sent later also arrives here but leaves the list
    // as it is, which is why "eggs" is missing from the final check.
    if (const auto* text = std::get_if<tb::Text>(&value)) typed.push_back(text->text);
  });
  toolbar::register_contribution(window(), {search("vesk::search", action)});
  const std::uint64_t slot = slot_of("vesk::search");
  toolkit_->emit(vesk_spec::NodeId::invalid(),
                 vesk_spec::Event::ToolbarChanged{slot, tb::Text{"milk"}});
  EXPECT_THAT(typed, ElementsAre("milk"));
  EXPECT_EQ(std::get<vesk_spec::ToolbarItemKind::Search>(toolbar::toolbar_model()[0].kind).text,
            "milk");
  toolkit_->clear_log();
  // The typed text has to be in both the contributed item and the record of the shown bar. If only
  // one held "milk", this pass would find a difference and send a patch over what the user typed.
  toolbar::chrome_changed();
  EXPECT_THAT(toolkit_->log(), IsEmpty());

  // A submitted search reaches the handler and changes no copy.
  toolbar::dispatch_toolbar_value(slot, tb::Submitted{"eggs"});
  EXPECT_EQ(std::get<vesk_spec::ToolbarItemKind::Search>(toolbar::toolbar_model()[0].kind).text,
            "milk");

  // Synthesised text is also shown by the native field.
  toolbar::synthesize_toolbar_value(slot, tb::Text{"bread"});
  EXPECT_THAT(typed, ElementsAre("milk", "bread"));
  EXPECT_EQ(native_window().toolbar_patches.back(),
            (ToolbarPatch{"vesk::search", tb::SetText{"bread"}}));
  toolkit_->clear_log();
  toolbar::chrome_changed();
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(Toolbars, PatchingAChromeUpdatesEveryCopyWithoutRecomposing) {
  toolbar::register_contribution(window(), {toggle("bold", false)});
  toolkit_->clear_log();
  // A page chrome and a window chrome on the same node are different keys, so this finds no item
  // and sends nothing.
  toolbar::patch_chrome(Chrome::page(root()), ToolbarPatch{"bold", tb::SetToggle{true}});
  EXPECT_THAT(toolkit_->log(), IsEmpty());

  toolbar::patch_toolbar(ToolbarPatch{"bold", tb::SetToggle{true}});
  EXPECT_EQ(log_of("update_toolbar").size(), 1u);
  EXPECT_TRUE(std::get<vesk_spec::ToolbarItemKind::Toggle>(toolbar::toolbar_model()[0].kind).on);
  toolkit_->clear_log();
  // The toggle's new state was stored in every copy, so composing again yields the same bar.
  toolbar::chrome_changed();
  EXPECT_THAT(toolkit_->log(), IsEmpty());
}

TEST_F(Toolbars, FocusingTheSearchFieldNeedsTheSearchItemOnTheFocusedBar) {
  toolbar::register_contribution(window(), {button("A")});
  toolkit_->clear_log();
  EXPECT_FALSE(toolbar::focus_toolbar_search());
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  toolbar::register_contribution(window(), {search("vesk::search", 0)});
  // The item is found by its id; an action of 0 is no obstacle. The request goes out as a Probe
  // patch.
  EXPECT_TRUE(toolbar::focus_toolbar_search());
  EXPECT_EQ(native_window().toolbar_patches.back(), (ToolbarPatch{"vesk::search", tb::Probe{}}));
}

// ---- Pages, windows and clean-up ----

TEST_F(Toolbars, NestedPagesDecideWindowColumnGateAndChrome) {
  const RNode page = native();
  const RNode inner = native();
  const RNode other = native();
  EXPECT_EQ(toolbar::current_chrome(), window());
  EXPECT_EQ(toolbar::current_page_column(), 0);
  EXPECT_EQ(toolbar::current_page_gate(), nullptr);
  const auto gate = std::make_shared<const std::function<bool()>>([] { return true; });
  // Names no window, so the page stays in the surrounding one, the root.
  toolbar::with_page_gated(page, gate, 2, [&] {
    // Names its own window, which the frame clock follows too. The null gate replaces the outer
    // gate and does not inherit it.
    toolbar::with_page_in(inner, other, nullptr, 1, [&] {
      EXPECT_EQ(toolbar::current_chrome(), Chrome::page(inner));
      EXPECT_EQ(toolbar::current_page_window(), other);
      EXPECT_EQ(frame::FrameClock::current().window(), other);
      EXPECT_EQ(toolbar::current_page_column(), 1);
      EXPECT_EQ(toolbar::current_page_gate(), nullptr);
    });
    // Leaving the inner page must bring back the outer page's values, its gate included.
    EXPECT_EQ(toolbar::current_chrome(), Chrome::page(page));
    EXPECT_EQ(toolbar::current_page_window(), root());
    EXPECT_EQ(toolbar::current_page_gate(), gate);
  });
  toolbar::with_window(other, [&] { EXPECT_EQ(toolbar::current_chrome(), Chrome::window(other)); });
  EXPECT_EQ(toolbar::current_page_window(), root());
}

TEST_F(Toolbars, ForgettingAWindowLeavesOtherWindowsAndDoesNotRecompose) {
  const RNode other = native();
  int values = 0;
  const std::uint64_t handler = toolbar::register_toolbar_value([&](const auto&) { ++values; });
  toolbar::register_contribution(window(), {button("A")});
  toolbar::with_window(other, [&] {
    toolbar::register_contribution(Chrome::window(other), {search("find", handler)});
  });
  // The model spans all windows, so it counts the root's button and the other window's search
  // field.
  ASSERT_EQ(toolbar::toolbar_model().size(), 2u);
  toolkit_->clear_log();
  toolbar::forget_window(other);
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  EXPECT_THAT(ids(toolbar::toolbar_model()), ElementsAre("A"));
  // Dispatched by the handler's own id, since the slot went with the item. Forgetting the window
  // must also have dropped the handler its item carried.
  toolbar::dispatch_toolbar_value(handler, tb::Text{"x"});
  EXPECT_EQ(values, 0);
}

TEST_F(Toolbars, ADocumentWindowMovesItsContributions) {
  const RNode other = native();
  const auto document = toolbar::DocumentWindow::make(root());
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  // Provided before the scope is entered, so that the registration inside finds the document and
  // is tied to it.
  scope.provide(document);
  scope.enter([&] { toolbar::register_contribution(window(), {button("doc")}); });
  EXPECT_THAT(ids(toolbar::merged_window(root())), ElementsAre("doc"));
  toolkit_->clear_log();
  // Setting the window it already has is no move and must cause no traffic.
  document.set(root());
  EXPECT_THAT(toolkit_->log(), IsEmpty());
  // A real move recomposes both ends: the item appears in the new window's bar and leaves the
  // root's.
  document.set(other);
  EXPECT_THAT(ids(toolbar::merged_window(other)), ElementsAre("doc"));
  EXPECT_THAT(shown(), IsEmpty());
  // Ended by hand while the tree is still installed, before the fixture's teardown.
  scope.dispose();
}

}  // namespace
}  // namespace vesk_core::testing
