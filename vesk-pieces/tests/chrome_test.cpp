// Page chrome on the recording back end: menu entries lowered and installed as the application
// menu, share requests, toolbar contributions with their value handlers and patches, page search,
// commands, status items and document-tab pieces.
#include "support/tree_fixture.hpp"

#include <vesk_pieces/chrome/commands.hpp>
#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/chrome/search.hpp>
#include <vesk_pieces/chrome/share.hpp>
#include <vesk_pieces/chrome/status.hpp>
#include <vesk_pieces/chrome/toolbar.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/document_tabs.hpp>
#include <vesk_spec/edit_op.hpp>
#include <vesk_spec/share.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vesk_core::tree::RNode;
using vesk_pieces::menus::MenuEntry;
using vesk_pieces::menus::StandardItem;
using vesk_pieces::toolbar::ToolbarEntry;
using vesk_reactive::AnyBinding;
using vesk_reactive::Scope;
using vesk_reactive::Signal;
using vesk_spec::MenuItem;
using vesk_spec::ToolbarItem;
using vesk_spec::ToolbarPatch;
namespace tb = vesk_spec::toolbar;
namespace kind = vesk_pieces::toolbar::kind;

// The empty string, 0 and false are filler for these tests: the command test reads back the
// command's own title and states, not these fields.
const vesk_core::element_id::Declaration kSaveDeclaration{
    "chrome_test_save", "vesk-pieces-tests", "0.1.0", "", 0, false};
// The first field has to equal the id that the share test gives its button through set_id, because
// the anchor is looked up by that string.
const vesk_core::element_id::Declaration kShareDeclaration{
    "chrome_test_share", "vesk-pieces-tests", "0.1.0", "", 0, false};

// Shared set-up for the chrome tests. Contributions are made inside scope_, so disposing it
// withdraws them, while the menu and toolbar registries are reset separately after every test so
// that entries cannot reach the next one.
class Chrome : public vesk_core::testing::TreeFixture {
 protected:
  // The tests compare English titles such as "Copy", so a VESK_LOCALE inherited from the
  // environment is removed before the base set-up runs.
  void SetUp() override {
    ::unsetenv("VESK_LOCALE");
    TreeFixture::SetUp();
    // The toolbar adds its handlers to a local set of routes, which is then moved into the tree.
    // The order is fixed: after the move, plugging into the local object would not reach the tree.
    vesk_core::tree::EventRoutes routes;
    vesk_core::toolbar::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    scope_ = Scope::create_child(Scope::root());
  }
  void TearDown() override {
    // The scope goes first, while the tree and the recording toolkit still exist. Going back to
    // English and flushing then settles pending reactive work before the registries are emptied
    // and the base fixture is torn down.
    scope_.dispose();
    vesk_localization::set_locale("en");
    vesk_reactive::flush_sync();
    vesk_core::menu::reset_menus();
    vesk_core::toolbar::reset_toolbars();
    TreeFixture::TearDown();
  }
  void flush() { vesk_reactive::flush_sync(); }
  vesk_core::toolbar::Chrome window() const { return vesk_core::toolbar::Chrome::window(root()); }
  std::vector<ToolbarItem> model() { return vesk_core::toolbar::toolbar_model(); }
  // Takes a fresh copy of the model into items_ and returns a pointer into it, or nullptr when the
  // id is absent. The next call replaces items_, and press() calls this too, so a pointer must not
  // be used after either one.
  const ToolbarItem* item(std::string_view id) {
    items_ = model();
    for (const ToolbarItem& one : items_) {
      if (one.id == id) return &one;
    }
    return nullptr;
  }
  // Returns a copy of the patches recorded for the window so far. The list is not cleared between
  // steps, so tests look at back() for the latest patch or compare the whole list to show that
  // nothing else was sent.
  std::vector<ToolbarPatch> patches() {
    return toolkit_->window_of(*tree_->node_handle_any(root()))->toolbar_patches;
  }
  // Entering scope_ makes it the owner of the contribution, which is what lets the disposal test
  // remove the items. The flush runs pending effects, so item() sees the result straight away.
  void contribute(vesk_pieces::toolbar::ToolbarSource source) {
    scope_.enter([&] { vesk_pieces::toolbar::contribute(window(), std::move(source)); });
    flush();
  }
  // Plays the part of the user: looks up the item's current action id and dispatches the value to
  // it, as the back end would. The ASSERT leaves only this helper, so a missing item is reported
  // as a failure but the calling test continues.
  void press(std::string_view id, const vesk_spec::ToolbarValue& value) {
    const ToolbarItem* found = item(id);
    ASSERT_NE(found, nullptr);
    vesk_core::toolbar::dispatch_toolbar_value(found->action, value);
    flush();
  }

  Scope scope_;
  // Storage behind the pointers that item() returns.
  std::vector<ToolbarItem> items_;
};

// ---- Menus ----

TEST_F(Chrome, StandardEntriesLowerWithTheirTitleActionAndShortcut) {
  // Counts runs of both closures below. It must end at 1, from the second Copy, since the
  // separator drops its action.
  int runs = 0;
  const std::vector<MenuItem> items = vesk_pieces::menus::lower_menu({
      MenuEntry::standard(StandardItem::Copy),
      MenuEntry::standard(StandardItem::Copy).action([&] { ++runs; }),
      MenuEntry::standard(StandardItem::Quit),
      MenuEntry::standard(StandardItem::NewWindow).enabled(true),
      MenuEntry::separator().action([&] { ++runs; }),
      vesk_pieces::menus::sub_menu("", {MenuEntry::make("Inner")}),
  });
  ASSERT_EQ(items.size(), 6u);
  // With no action of its own, Copy takes the id of the copy edit operation together with the
  // primary shortcut on c.
  const auto& copy = std::get<MenuItem::Item>(items[0]);
  EXPECT_EQ(copy.title, "Copy");
  EXPECT_EQ(copy.action, vesk_core::edit_action_id(vesk_spec::EditOp::Copy));
  EXPECT_EQ(copy.shortcut, vesk_spec::Shortcut::primary_of(vesk_spec::ShortcutKey('c')));
  EXPECT_EQ(copy.role, vesk_spec::MenuRole::Copy);
  // A closure replaces the edit operation: the entry gets a registered id of its own and loses the
  // standard shortcut. Dispatching that id runs the closure once.
  const auto& own = std::get<MenuItem::Item>(items[1]);
  EXPECT_NE(own.action, 0u);
  EXPECT_EQ(own.shortcut, std::nullopt);
  vesk_core::menu::dispatch_menu_action(own.action);
  EXPECT_EQ(runs, 1);
  // An id of 0 stands for an entry with nothing to dispatch.
  const auto& quit = std::get<MenuItem::Item>(items[2]);
  EXPECT_EQ(quit.action, 0u);
  EXPECT_EQ(quit.shortcut, std::nullopt);
  const auto& new_window = std::get<MenuItem::Item>(items[3]);
  EXPECT_EQ(new_window.action, 0u);  // no new-window command is registered
  // Asking for enabled(true) does not win over the missing command; the entry stays disabled.
  EXPECT_FALSE(new_window.enabled);
  // A separator lowers to a bare alternative with no room for an action, so the closure given to
  // it is lost.
  EXPECT_TRUE(std::holds_alternative<MenuItem::Separator>(items[4]));
  EXPECT_EQ(std::get<MenuItem::Submenu>(items[5]).title, "");
}

TEST_F(Chrome, TheApplicationMenuFollowsItsSourcesAndTheLocaleUntilReplaced) {
  Signal<bool> checked(false);
  int first_lowerings = 0;
  // The signal is captured by copy, yet checked.set() outside is seen inside, because copies of a
  // signal share one state. The counter is captured by reference so the test can tell when the
  // source is read again.
  vesk_pieces::menus::app_menu(vesk_pieces::menus::MenuSource([&, checked] {
    ++first_lowerings;
    return std::vector<MenuEntry>{
        MenuEntry::standard(StandardItem::Copy),
        MenuEntry::make("Flag").checked([checked] { return checked.get(); })};
  }));
  // There is no flush before this check: installing the menu lowers it and hands it to the toolkit
  // at once.
  ASSERT_EQ(toolkit_->app_menu().size(), 2u);
  checked.set(true);
  flush();
  EXPECT_EQ(std::get<MenuItem::Item>(toolkit_->app_menu()[1]).marked, std::optional(true));
  vesk_localization::set_locale("fr");
  flush();
  EXPECT_EQ(std::get<MenuItem::Item>(toolkit_->app_menu()[0]).title, "Copier");
  // The count is taken after both the signal and the locale have caused their updates, so any
  // later increase could only come from the source that is about to be replaced.
  const int before = first_lowerings;
  // An empty list is a valid menu. It clears the installed one and detaches the earlier source.
  vesk_pieces::menus::app_menu(std::vector<MenuEntry>{});
  EXPECT_TRUE(toolkit_->app_menu().empty());
  // Both inputs that used to refresh the first menu change again. The unchanged count shows that
  // the replaced source no longer listens to either.
  checked.set(false);
  vesk_localization::set_locale("en");
  flush();
  EXPECT_EQ(first_lowerings, before);
}

TEST_F(Chrome, AShareResolvesItsActionTitlesOnceAndAnchorsOnTheNamedNode) {
  // The anchor needs a node in the tree that carries the declared id, so the button is attached
  // and named before the share is presented.
  const RNode button = native();
  tree_->attach(root(), button);
  tree_->set_id(button, "chrome_test_share");
  const Signal<std::string> title = Signal<std::string>::new_in(scope_, "Copy link");
  int chosen = 0;
  ASSERT_TRUE(vesk_pieces::menus::Share("https://a.example/list", "A list")
                  .action(vesk_pieces::menus::ShareAction::make(
                      [title] { return title.get(); }, [&] { ++chosen; }, vesk_spec::Symbol::Star))
                  .anchor(vesk_core::element_id::ElementId(kShareDeclaration))
                  .present());
  // The title changes after present() has returned. The recorded share still says "Copy link", so
  // the title function was read at presentation and is not followed afterwards.
  title.set("Changed");
  flush();
  ASSERT_EQ(toolkit_->shares().size(), 1u);
  const vesk_spec::share::ShareSpec& shown = toolkit_->shares()[0];
  EXPECT_EQ(shown.item, "https://a.example/list");
  EXPECT_EQ(shown.subject, "A list");
  ASSERT_EQ(shown.actions.size(), 1u);
  EXPECT_EQ(shown.actions[0].title, "Copy link");
  EXPECT_EQ(shown.actions[0].symbol, vesk_spec::Symbol::Star);
  // The log line ends with the button's name, which proves that the element id was resolved to
  // that node.
  EXPECT_EQ(log_of("share").back(), "share https://a.example/list " + name(button));
  // Share actions use the same id registry as menu entries, so the menu dispatcher can run them.
  vesk_core::menu::dispatch_menu_action(shown.actions[0].action);
  EXPECT_EQ(chosen, 1);

  // The toolkit now refuses to open a share. present() passes the refusal on as false, and
  // share_support() reports the toolkit's answer unchanged.
  toolkit_->answers().share_opens = false;
  toolkit_->answers().share_support = vesk_process::Support::Unsupported;
  EXPECT_FALSE(vesk_pieces::menus::Share("https://b.example/").present());
  EXPECT_EQ(vesk_pieces::menus::share_support(), vesk_process::Support::Unsupported);
}

// ---- Toolbar ----

TEST_F(Chrome, ASegmentedEntryLowersClampedAndPatchesTheBoundIndex) {
  // The index 7 lies past the three segments, whose valid indices are 0 to 2, so lowering clamps
  // it to 2.
  Signal<std::size_t> selected(std::size_t{7});
  std::vector<vesk_pieces::toolbar::Segment> segments;
  for (const char* label : {"a", "b", "c"}) {
    segments.push_back({vesk_pieces::sources::TextSource::fixed(label), std::nullopt});
  }
  contribute(vesk_pieces::toolbar::entry(
      "seg", kind::Segmented{std::move(segments), AnyBinding<std::size_t>(selected)}));
  const ToolbarItem* seg = item("seg");
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(std::get<tb::Segmented>(seg->kind).selected, 2u);
  // The binding sent 7 at once; the item ignores an index past its segments.
  EXPECT_EQ(std::get<tb::Segmented>(item("seg")->kind).selected, 2u);
  // A choice by the user travels both ways: the handler writes 1 into the signal, and the bound
  // index then goes back to the window as a SetSelected patch.
  press("seg", tb::Selected{1});
  EXPECT_EQ(selected.peek(), 1u);
  EXPECT_EQ(patches().back(), (ToolbarPatch{"seg", tb::SetSelected{1}}));
}

TEST_F(Chrome, ButtonsWithoutActionsAndInertKindsGetNoActionId) {
  contribute(std::vector<ToolbarEntry>{
      vesk_pieces::toolbar::toolbar_button("plain", "Plain"),
      vesk_pieces::toolbar::entry("label", kind::Label{}).action([] {}),
      vesk_pieces::toolbar::toolbar_separator("gap").action([] {}),
  });
  // The three entries reach id 0 for different reasons: "plain" was given no action, while the
  // label and the separator were given one that their kinds do not use.
  for (const char* id : {"plain", "label", "gap"}) {
    ASSERT_NE(item(id), nullptr) << id;
    EXPECT_EQ(item(id)->action, 0u) << id;
  }
  EXPECT_EQ(item("plain")->label, "Plain");
  // The tooltip stays absent and is not filled from the label.
  EXPECT_EQ(item("plain")->tooltip, std::nullopt);
}

TEST_F(Chrome, OneDynamicTooltipRelabelsTheItems) {
  Signal<std::string> tip(std::string("one"));
  contribute(std::vector<ToolbarEntry>{
      vesk_pieces::toolbar::toolbar_button("a", "A").tooltip(tip),
      vesk_pieces::toolbar::toolbar_button("b", "B"),
  });
  EXPECT_EQ(item("a")->tooltip, std::optional<std::string>("one"));
  // Only "a" depends on the signal. Its tooltip must follow, and "b", contributed in the same
  // list, must come through the update with its label intact.
  tip.set("two");
  flush();
  EXPECT_EQ(item("a")->tooltip, std::optional<std::string>("two"));
  EXPECT_EQ(item("b")->label, "B");
}

TEST_F(Chrome, ADerivedListIsLoweredAgainAfterALocaleChange) {
  int lowerings = 0;
  // The closure reads no signal and its label is a fixed text, so the second lowering can come
  // only from the locale change. The exact counts 1 and 2 also rule out repeated lowering in one
  // flush.
  contribute(vesk_pieces::toolbar::ToolbarSource([&] {
    ++lowerings;
    return std::vector<ToolbarEntry>{vesk_pieces::toolbar::toolbar_button("d", "D")};
  }));
  EXPECT_EQ(lowerings, 1);
  ASSERT_NE(item("d"), nullptr);
  vesk_localization::set_locale("fr");
  flush();
  EXPECT_EQ(lowerings, 2);
  ASSERT_NE(item("d"), nullptr);
}

TEST_F(Chrome, TheSidebarToggleKeepsTheTitleOfItsLanguage) {
  // The entry is made while the locale is English but contributed after the switch to French. The
  // label is still English, so the title is fixed when the entry is made, not when it is lowered.
  const ToolbarEntry english = vesk_pieces::toolbar::sidebar_toggle_item(root());
  vesk_localization::set_locale("fr");
  flush();
  contribute(std::vector<ToolbarEntry>{english});
  const ToolbarItem* toggle = item("vesk::sidebar_toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->label, "Toggle Sidebar");
  EXPECT_EQ(toggle->placement, vesk_spec::ToolbarPlacement{1});
  EXPECT_NE(toggle->action, 0u);
}

TEST_F(Chrome, DisposingTheScopeRemovesTheItemsAndReleasesTheirIds) {
  int runs = 0;
  contribute(vesk_pieces::toolbar::toolbar_button("go", "Go").action([&] { ++runs; }));
  // The id is copied out as a number because the item, and the pointer to it, will be gone after
  // the scope is disposed.
  const std::uint64_t action = item("go")->action;
  ASSERT_NE(action, 0u);
  scope_.dispose();
  flush();
  EXPECT_EQ(item("go"), nullptr);
  // A back end may still send an id it received earlier. Once released, the id leads to no
  // closure, so the counter stays at 0.
  vesk_core::menu::dispatch_menu_action(action);
  EXPECT_EQ(runs, 0);
}

TEST_F(Chrome, ACommandToggleAlwaysShowsTheCommandsState) {
  Signal<bool> on(false);
  int runs = 0;
  // command_checked makes the button a toggle whose state is read from the given function. The
  // action only counts, so the signal stays false whatever the user presses.
  contribute(
      vesk_pieces::toolbar::toolbar_button("cmd", "Cmd")
          .command_checked(std::make_shared<const std::function<bool()>>([on] { return on.get(); }))
          .action([&] { ++runs; }));
  EXPECT_EQ(std::get<tb::Toggle>(item("cmd")->kind).on, false);
  // The command does not change its state: the item is set back to off.
  press("cmd", tb::Toggled{true});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(patches().back(), (ToolbarPatch{"cmd", tb::SetToggle{false}}));
}

// ---- Page search ----

TEST_F(Chrome, TypingIntoTheSearchWritesTheQueryOnceAndSendsNothingBack) {
  Signal<std::string> query{std::string()};
  int writes = 0;
  // An effect runs once when it is created, so writes starts at 1. The 2 expected after typing
  // therefore means exactly one write to the query.
  vesk_reactive::Effect count([&] {
    (void)query.get();
    ++writes;
  });
  std::vector<std::string> submitted;
  scope_.enter([&] {
    vesk_pieces::nav::Search search{AnyBinding<std::string>(query)};
    search.on_submit = std::make_shared<const std::function<void(const std::string&)>>(
        [&](const std::string& text) { submitted.push_back(text); });
    vesk_pieces::nav::install_page_search(std::move(search));
  });
  flush();
  const ToolbarItem* found = item("vesk::search");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->placement, vesk_spec::ToolbarPlacement{4});
  press("vesk::search", tb::Text{"ab"});
  EXPECT_EQ(query.peek(), "ab");
  EXPECT_EQ(writes, 2);
  // The typed text came from the search field itself. Sending it back as a patch would be an echo,
  // so none is expected.
  EXPECT_TRUE(patches().empty());
  press("vesk::search", tb::Submitted{"ab"});
  EXPECT_EQ(submitted, std::vector<std::string>{"ab"});
  // A change made by the program does have to reach the field. Comparing the whole list shows that
  // this is the first patch of the test and that submitting sent none.
  query.set("code");
  flush();
  EXPECT_EQ(patches(), (std::vector<ToolbarPatch>{{"vesk::search", tb::SetText{"code"}}}));
}

TEST_F(Chrome, ASelectorSearchWithoutToolbarSearchRegistersASearchHost) {
  // The capability is withdrawn before the spec is resolved, since the resolved placement depends
  // on it: the requested 1 becomes 2, and lower() carries the same result.
  toolkit_->set_capability(vesk_spec::Cap::ToolbarSearch, vesk_process::Support::Unsupported);
  Signal<std::string> query{std::string("q")};
  vesk_pieces::nav::SearchSpec spec{AnyBinding<std::string>(query)};
  spec.placement = 1;
  EXPECT_EQ(spec.resolve(), 2);
  const vesk_spec::props::SearchProps props = spec.lower();
  EXPECT_EQ(props.text, "q");
  EXPECT_EQ(props.placement, 2);
  // With this placement the search does not become a toolbar item; the root node is registered as
  // a search host instead.
  scope_.enter([&] { spec.install(root(), window(), props); });
  // Copies the host nodes out of the shared registry, so the comparison works on a list of its own
  // after with_shared has returned.
  auto hosts = [] {
    return vesk_core::bridge::SEARCH_HOSTS.with_shared([](const auto& registered) {
      std::vector<RNode> found;
      for (const auto& entry : registered) found.push_back(entry.second);
      return found;
    });
  };
  EXPECT_EQ(hosts(), std::vector<RNode>{root()});
  EXPECT_EQ(item("vesk::search"), nullptr);
  // The host registration belongs to scope_ and must disappear with it.
  scope_.dispose();
  EXPECT_TRUE(hosts().empty());
}

// ---- Commands ----

TEST_F(Chrome, ADisabledOrDisposedCommandDoesNothing) {
  Signal<bool> enabled(false);
  int runs = 0;
  // The command gets a scope of its own, so the test can end the command's life while keeping the
  // handle. The enabled signal is made outside that scope and outlives it.
  const Scope owner = Scope::child();
  const auto command = owner.enter([&] {
    return vesk_pieces::commands::Command::make(vesk_core::element_id::ElementId(kSaveDeclaration),
                                                "Save", [&] { ++runs; })
        .enabled([enabled] { return enabled.get(); });
  });
  EXPECT_FALSE(command.invoke());
  // No flush follows: invoke() asks the enabled function at the moment of the call.
  enabled.set(true);
  EXPECT_TRUE(command.invoke());
  EXPECT_EQ(runs, 1);
  // No checked function was given, which is reported as nullopt rather than false. The menu entry
  // below likewise has no mark, so it is a plain entry and not an unticked one.
  EXPECT_EQ(command.is_checked(), std::nullopt);
  const auto entry =
      std::get<MenuItem::Item>(vesk_pieces::menus::lower_menu({command.menu_item()})[0]);
  EXPECT_EQ(entry.title, "Save");
  EXPECT_EQ(entry.marked, std::nullopt);
  // The handle may outlive its scope. It then answers with neutral values, and although the signal
  // still says true, invoke() refuses and runs stays at 1.
  owner.dispose();
  EXPECT_FALSE(command.invoke());
  EXPECT_EQ(command.label(), "");
  EXPECT_FALSE(command.is_enabled());
  EXPECT_EQ(runs, 1);
}

// ---- Status items and tabs ----

TEST_F(Chrome, AStatusItemLowersWithEmptyDefaultsAndTemplateFollowsTheLastPicture) {
  using vesk_pieces::status::StatusItem;
  // An item without any settings lowers to empty strings, an empty menu and id 0.
  const vesk_spec::StatusItemSpec empty = StatusItem().lower("s");
  EXPECT_EQ(empty.id, "s");
  EXPECT_EQ(empty.title, "");
  EXPECT_EQ(empty.tooltip, "");
  EXPECT_TRUE(empty.menu.empty());
  EXPECT_EQ(empty.action, 0u);
  // The later call decides is_template: an icon after a raster makes it true, a raster after an
  // icon makes it false. The icon itself is kept in the second case, so the order affects just the
  // flag.
  EXPECT_TRUE(StatusItem().raster({}).icon(vesk_spec::Symbol::Add).lower("s").is_template);
  const auto pictured = StatusItem().icon(vesk_spec::Symbol::Add).raster({}).lower("s");
  EXPECT_FALSE(pictured.is_template);
  EXPECT_EQ(pictured.icon, std::optional<vesk_spec::Icon>(vesk_spec::Symbol::Add));
}

TEST_F(Chrome, ATabHostForcedOffPatchesFalseOnceAndARefusedMoveBuildsAnEmptyNode) {
  Signal<bool> state(true);
  // Clearing the log leaves only updates sent from the build onwards, which the count of one below
  // relies on.
  toolkit_->clear_log();
  const RNode host = scope_.enter([&] {
    vesk_core::build::BuildCx cx{root()};
    return vesk_core::build::build_piece(
        vesk_pieces::tabs::TabChromeHost(
            vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& inner) {
              return inner.leaf("vesk.container", vesk_spec::props::ContainerProps{}, {});
            }},
            [state] { return state.get(); }, true),
        cx);
  });
  // The state goes off and on again, with a flush after each step so that the two changes cannot
  // merge into no change. Neither may reach the back end, because the host is forced off.
  state.set(false);
  flush();
  state.set(true);
  flush();
  // One patch (false) reaches the back end, at the build.
  EXPECT_EQ(log_of("update").size(), 1u);

  // Moving a node under its own child is refused.
  const RNode moved = scope_.enter([&] {
    vesk_core::build::BuildCx cx{host};
    return vesk_core::build::build_piece(vesk_pieces::tabs::MoveTab(root()), cx);
  });
  EXPECT_NE(moved, root());
  EXPECT_EQ(tree_->node_kind(moved), std::optional<std::string_view>("vesk.layout"));
  EXPECT_EQ(tree_->child_count(moved), 0u);
}

}  // namespace
