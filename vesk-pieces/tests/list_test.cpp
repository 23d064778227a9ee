// The list piece on the recording back end: what its build installs, rows built lazily per cell
// and rebound on reuse, selection and activation, the native list kept in step with the items,
// user moves and deletions, swipe actions and viewport reports.
#include "piece_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/structure/list.hpp>

#include <vesk_core/list/actions.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using structure::ItemSlot;
using structure::key_token;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_core::testing::MainQueue;
using vesk_reactive::Signal;
using vesk_spec::Event;
namespace props = vesk_spec::props;
namespace list_ops = vesk_core::list;

// The key says which row an item is, the text what it shows. Equality covers both, so an item with
// the same key and a new text compares unequal.
struct Item {
  std::string key;
  std::string text;
  bool operator==(const Item&) const = default;
};
using Slot = ItemSlot<Item, std::string>;

// The text is derived from the key: items_of({"a"}) gives the key "a" with the text "a!". Calling
// it twice with the same keys gives equal items.
std::vector<Item> items_of(std::initializer_list<const char*> keys) {
  std::vector<Item> made;
  for (const char* key : keys) made.push_back(Item{key, std::string(key) + "!"});
  return made;
}

// A row: a label, and an effect that notes "key=text" on every run.
struct RowPiece {
  // Handles to the row's key and item. Rebinding a cell writes new values through them while the
  // content built from them stays.
  Slot slot;
  // The two logs belong to the fixture; the row just appends to them.
  std::vector<std::string>* seen;
  std::vector<std::string>* cleanups;

  RNode build(BuildCx& cx) && {
    props::LabelProps label;
    // An untracked read: building the row does not subscribe anything to the item. Later values
    // are followed by the effect below, and the label keeps its first text.
    label.text = slot.item.get_untracked().text;
    const RNode node = cx.leaf(vesk_spec::kind::kLabel, label, {});
    // Captures a copy of the slot, because this piece is used up by build(). Reading both key and
    // item makes the effect depend on both, and a test counts its runs per rebind.
    vesk_reactive::Effect([slot = slot, seen = seen] {
      seen->push_back(slot.key.get() + "=" + slot.item.get().text);
    });
    // Runs when the content scope goes: the slot's signals must still be there.
    vesk_reactive::Scope::current().on_cleanup([slot = slot, cleanups = cleanups] {
      // try_with yields no value once the signal is gone, and value_or(false) turns that into
      // "slot gone". A plain read would not be able to report it.
      const bool alive = slot.item.try_with([](const Item&) { return true; }).value_or(false);
      cleanups->push_back(alive ? "slot alive" : "slot gone");
    });
    return node;
  }
};

class ListPiece : public PieceFixture {
 protected:
  // The base goes first because scope_ must exist before the signal is made in it. Derived
  // fixtures keep the same order for the same reason.
  void SetUp() override {
    PieceFixture::SetUp();
    items_ = scope_.enter([] { return Signal<std::vector<Item>>(items_of({"a", "b", "c"})); });
  }

  // The closure reads the signal with a tracked get(), which is how the list learns of new items.
  // The second function gives the key by which rows are told apart.
  structure::Items<Item, std::string> source() {
    return structure::items([items = items_] { return items.get(); },
                            [](const Item& item) { return item.key; });
  }
  // The list that the tests start from. built_ goes up once per row content made, so it tells a
  // reused cell from a newly built one.
  structure::List<Item, std::string> plain() {
    return structure::list(source(), [this](Slot slot) {
      ++built_;
      return RowPiece{std::move(slot), &seen_, &cleanups_};
    });
  }
  // Remembers the node in list_, which most helpers below read. A second call points them at the
  // newer list; a test whose list sits inside a wrapper has to set list_ itself.
  template <typename P>
  RNode build_list(P piece) {
    const RNode node = build(std::move(piece));
    list_ = node;
    return node;
  }

  // The props with every flag false.
  static props::ListProps unselectable() {
    props::ListProps none;
    none.selectable = false;
    return none;
  }
  const props::ListProps& list_props(RNode node) {
    return *view_of(node).props_as<props::ListProps>();
  }
  // What the recording toolkit was handed, so calls through it act as the native list would. It
  // can lack callbacks that driver() has, as with deletion in a sectioned list.
  const vesk_spec::ListSource& native_source() { return *view_of(list_).rows().list_source; }
  std::shared_ptr<const list_ops::ListDriver> driver() { return tree_->list_driver(list_); }
  // Plays the native list asking for `count` rows from `first`. Rows are built or rebound by this,
  // not by the build of the list.
  std::vector<void*> show(std::uint64_t first, std::uint64_t count) {
    return toolkit_->show_rows(*tree_->node_handle_any(list_), first, count);
  }
  void emit(const Event& event) { toolkit_->emit(vesk_core::tree::to_node_id(list_), event); }
  // The patches of the list of one kind since `from`.
  template <typename Patch>
  std::size_t count_of() {
    // Counts over the patches the view has recorded and resets nothing, so a total stays the same
    // when a step causes no patch.
    std::size_t count = 0;
    for (const auto& patch : view_of(list_).patches_of<props::ListPatch>()) {
      if (std::holds_alternative<Patch>(patch)) ++count;
    }
    return count;
  }
  // The row order as the driver holds it. This can differ from items_ after a user move that the
  // application did not apply.
  std::vector<std::uint64_t> driver_tokens() {
    std::vector<std::uint64_t> tokens;
    for (std::uint64_t row = 0; row < driver()->row_count(); ++row) {
      tokens.push_back(driver()->token_at(row));
    }
    return tokens;
  }
  // The expected counterpart of driver_tokens(), written with readable keys.
  static std::vector<std::uint64_t> tokens_of(std::initializer_list<const char*> keys) {
    std::vector<std::uint64_t> tokens;
    for (const char* key : keys) tokens.push_back(key_token(key));
    return tokens;
  }

  // Holds work posted to the main thread until a test runs it. This lets tests tell what happens
  // in a flush from what is posted for later.
  MainQueue queue_;
  // A placeholder value; SetUp replaces it with a signal made in scope_.
  Signal<std::vector<Item>> items_{std::vector<Item>{}};
  RNode list_;
  int built_ = 0;
  std::vector<std::string> seen_;
  std::vector<std::string> cleanups_;
  std::vector<std::string> calls_;
};

// ---- The build ----

TEST_F(ListPiece, AListAloneInstallsOnlyItsRowCallbacksAndFollowsItsItems) {
  const RNode node = build_list(plain());
  EXPECT_EQ(tree_->node_kind(node), "vesk.list");
  EXPECT_EQ(list_props(node), unselectable());  // every flag false, no delete title
  EXPECT_THAT(tree_->handlers_for(node), IsEmpty());
  const auto installed = driver();
  ASSERT_NE(installed, nullptr);
  // Features that were not asked for must leave their callbacks empty, since their presence is
  // what the rest of the code tests for.
  EXPECT_FALSE(installed->reorder || installed->delete_rows || installed->swipe ||
               installed->sections);
  EXPECT_FALSE(installed->report_viewport || installed->reader_scroll);
  EXPECT_EQ(installed->row_count(), 3u);
  EXPECT_EQ(installed->token_at(2), key_token("c"));
  // A row past the end has the token 0 instead of failing.
  EXPECT_EQ(installed->token_at(3), 0u);
  EXPECT_EQ(built_, 0);  // no row before the native list asks
  // The one reload comes from installing the list. Later checks compare against this 1 to show
  // that nothing was reloaded again.
  EXPECT_EQ(view_of(node).rows().reloads, 1u);

  // The rows watch splices a new item in; nothing is posted.
  items_.set(items_of({"a", "b", "x", "c"}));
  flush();
  // Inserting x between b and c is told to the native list as one splice, within the flush.
  EXPECT_EQ(count_of<props::ListPatch::Splice>(), 1u);
  EXPECT_EQ(view_of(node).rows().reloads, 1u);
  EXPECT_EQ(queue_.pending(), 0u);
  EXPECT_THAT(view_of(node).rows().scroll_requests, IsEmpty());
}

TEST_F(ListPiece, PropsFollowWhatTheListWasGiven) {
  using Build =
      std::function<structure::List<Item, std::string>(structure::List<Item, std::string>)>;
  // One configuration and the complete props it must give. Comparing whole props also catches a
  // flag that was switched on by mistake.
  struct Case {
    const char* name;
    Build configure;
    props::ListProps expected;
  };
  // Starts from the props of a plain list, so a case names just what its setting changes.
  auto with = [](auto change) {
    props::ListProps made = unselectable();
    change(made);
    return made;
  };
  const std::vector<Case> cases = {
      {"activation alone is activatable and selectable",
       [](auto l) { return std::move(l).on_activate([](std::string) {}); },
       with([](props::ListProps& p) { p.double_click = p.selectable = true; })},
      {"selected rows alone is not selectable",
       [](auto l) {
         // Rows selected by the application are display only: without a selection callback, the
         // user still cannot select.
         return std::move(l).selected_rows([] { return std::vector<std::size_t>{1}; });
       },
       unselectable()},
      {"delete with sections keeps its label but is not deletable",
       [](auto l) {
         // The label arrives as delete_title while deletable stays false, because the list also
         // has sections.
         return std::move(l)
             .deletable(structure::Delete([](std::uint64_t) {}).label("Remove"))
             .sections(structure::ListSections<Item, std::string>{
                 structure::share_callback<std::uint64_t(std::size_t)>(
                     [](std::size_t) { return std::uint64_t{7}; }),
                 structure::share_callback<AnyPiece(Slot)>(
                     [](Slot) { return AnyPiece(Label{"header"}); })});
       },
       with([](props::ListProps& p) {
         p.delete_title = "Remove";
         p.sticky_headers = true;
       })},
      {"a computed delete label gives its text at build",
       [](auto l) {
         // The label is a function here, and the props hold the text it returned during the build.
         return std::move(l).deletable(
             structure::Delete([](std::uint64_t) {}).label([] { return std::string("Bin"); }));
       },
       with([](props::ListProps& p) {
         p.delete_title = "Bin";
         p.deletable = true;
       })},
      {"moves, swipes, editing, inset, separators",
       [](auto l) {
         return std::move(l)
             .reorderable(structure::Reorder([](std::uint64_t, std::uint64_t) {}))
             .swipe_trailing([](std::uint64_t) { return std::vector<structure::SwipeAction>{}; })
             .editing(true)
             .inset()
             .separators(true)
             .multi_select()
             .on_selection([](std::vector<std::string>) {});
       },
       with([](props::ListProps& p) {
         // Of the flags here, selectable is the one that comes from on_selection, and
         // separators(true) shows up as grid = 1.
         p.reorderable = p.swipeable = p.editing = p.inset = true;
         p.multiple = p.selectable = true;
         p.grid = 1;
       })},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure, which would otherwise point at the shared check below.
    SCOPED_TRACE(c.name);
    const RNode node = build_list(c.configure(plain()));
    EXPECT_EQ(list_props(node), c.expected);
  }
}

TEST_F(ListPiece, DeleteWithSectionsInstallsTheDeleteCallbacks) {
  build_list(plain()
                 .deletable(structure::Delete([](std::uint64_t) {}))
                 .sections(structure::ListSections<Item, std::string>{
                     structure::share_callback<std::uint64_t(std::size_t)>(
                         [](std::size_t row) { return std::uint64_t{row / 2}; }),
                     structure::share_callback<AnyPiece(Slot)>(
                         [](Slot) { return AnyPiece(Label{"header"}); })}));
  EXPECT_FALSE(list_props(list_).deletable);
  ASSERT_TRUE(driver()->delete_rows);
  ASSERT_TRUE(driver()->sections);
  // The section function gives row / 2, so row 2 lies in section 1.
  EXPECT_EQ(driver()->sections->section_of(2), 1u);
  // The function itself would give 3 / 2 = 1. The driver answers 0 without relying on it, since
  // the three rows end at 2.
  EXPECT_EQ(driver()->sections->section_of(3), 0u);  // past the rows
  EXPECT_FALSE(native_source().delete_rows);         // no native delete in a sectioned list
  // Deleting through the driver still works, so the missing native delete limits the native
  // interface and not the list.
  EXPECT_TRUE(list_ops::list_try_delete(list_, 1).has_value());
}

TEST_F(ListPiece, ASecondBuildStopsRightAfterItsNode) {
  structure::List<Item, std::string> value =
      plain().on_select([](std::string) {}).reorderable(structure::Reorder([](auto, auto) {}));
  // Takes the content out of `value`. Passing the same value to build() again below is intended:
  // it is the case under test.
  build(std::move(value));
  const std::size_t nodes = tree_->node_count();
  try {
    build(std::move(value));
    FAIL() << "a second build went through";
  } catch (const vesk::FatalError& error) {
    EXPECT_STREQ(error.what(), "List built once");
  }
  // One more node, not zero: the second build makes its node first and then stops. The checks
  // below show that neither handlers nor a driver were attached to it.
  EXPECT_EQ(tree_->node_count(), nodes + 1);
  // New nodes are appended to the root, so the leftover node is its last child.
  const RNode second = children(root()).back();
  EXPECT_EQ(tree_->node_kind(second), "vesk.list");
  EXPECT_THAT(tree_->handlers_for(second), IsEmpty());
  EXPECT_EQ(tree_->list_driver(second), nullptr);
}

TEST_F(ListPiece, ListSettingsGivenAfterModifiersReachTheList) {
  // Filled by the second on_selection alone; the first callback stores nothing, so a replaced
  // callback can be told from an added one.
  std::vector<std::vector<std::string>> selections;
  auto wrapped =
      decorators::decorate(plain())
          .padding(8.0)
          .on_selection([](std::vector<std::string>) {})
          .on_selection([&](std::vector<std::string> keys) { selections.push_back(keys); })
          .apply_if(true, [](auto d) { return std::move(d).multi_select(); })
          .apply_if(false, [](auto d) {
            return std::move(d).scroll_to_row(Signal<std::optional<std::size_t>>(std::nullopt));
          });
  static_assert(structure::ListBuilder<decltype(wrapped)>);
  static_assert(structure::ListBuilder<structure::List<Item, std::string>>);
  // Padding is the one wrapper. The list settings given after it go through to the list and add no
  // layer.
  EXPECT_EQ(wrapped.wrap_count(), 1u);
  const RNode outer = build(std::move(wrapped));
  // build() returned the padding host, so list_ must be set by hand before emit() and the patch
  // helpers can be used.
  list_ = children(outer).at(0);  // inside the padding host
  EXPECT_EQ(tree_->node_kind(list_), "vesk.list");
  EXPECT_TRUE(list_props(list_).multiple);
  EXPECT_TRUE(list_props(list_).selectable);
  // Row 1 is b. One entry in `selections` shows that the later callback took the earlier one's
  // place and that it was called once.
  emit(Event::SelectionChanged{{1}});
  EXPECT_THAT(selections, ElementsAre(ElementsAre("b")));  // only the second callback
}

// ---- Row slots ----

TEST_F(ListPiece, RowsAreBuiltPerCellAndReboundWhenCellsAreReused) {
  // Far more items than cells, so that scrolling to row 500 has to reuse cells.
  std::vector<Item> many;
  for (int i = 0; i < 1000; ++i) many.push_back(Item{"k" + std::to_string(i), "t"});
  items_.set(many);
  flush();
  build_list(plain());
  show(0, 20);
  // 1000 items but 20 builds: the cost follows the rows shown, not the length of the list.
  EXPECT_EQ(built_, 20);
  const std::size_t nodes = tree_->node_count();

  // Every reused cell is rebound: its row's effect, which reads key and item, runs once and
  // sees both of the new row.
  seen_.clear();
  show(500, 20);
  // The same 20 contents and the same node count: scrolling rebinds cells and builds nothing.
  EXPECT_EQ(built_, 20);
  EXPECT_EQ(tree_->node_count(), nodes);
  std::vector<std::string> expected;
  for (int i = 500; i < 520; ++i) expected.push_back("k" + std::to_string(i) + "=t");
  // Compared without order, since which cell takes which row is not part of the promise. A row
  // that ran twice, or saw a new key with an old item, would still fail this.
  EXPECT_THAT(seen_, ::testing::UnorderedElementsAreArray(expected));

  // New content under a live key reaches its row when the live cells are rebound.
  many[505].text = "new text";
  items_.set(many);
  seen_.clear();
  flush();
  EXPECT_EQ(built_, 20);
  EXPECT_THAT(seen_, ::testing::Contains("k505=new text"));
  // Rebinding wakes the effect of each of the 20 live rows, including the 19 whose item did not
  // change. Row effects therefore have to bear being run again with the same values.
  EXPECT_EQ(seen_.size(), 20u);
}

TEST_F(ListPiece, ARowScopeDropsItsContentBeforeItsSlot) {
  build_list(plain());
  show(0, 3);
  ASSERT_EQ(built_, 3);
  // Releasing the list node disposes every row scope.
  tree_->remove_subtree(list_);
  // Drains the queue so that any posted part of the teardown is done before the log is read.
  queue_.run_until_idle();
  // One entry for each of the three rows. If a row's slot went first, its content's cleanup would
  // note "slot gone" instead.
  EXPECT_THAT(cleanups_, ElementsAre("slot alive", "slot alive", "slot alive"));
}

TEST_F(ListPiece, ACellPastTheItemsStaysEmpty) {
  // The cell is a bare native node and the builder is called directly, without a list, so that a
  // row number past the items can be passed in.
  const RNode cell = native();
  auto conn = structure::connect(source());
  // Loads the items into the connection before the builder looks a row up. untrack keeps this read
  // from subscribing whatever is running.
  vesk_reactive::untrack([&] { return conn->refresh(); });
  auto builder = structure::slot_builder<Item, std::string>(
      conn, structure::share_callback<AnyPiece(Slot)>([this](Slot slot) {
        ++built_;
        return AnyPiece(RowPiece{std::move(slot), &seen_, &cleanups_});
      }));
  // There are three items, so row 3 is the first one past the end.
  const list_ops::BuiltRow row = scope_.enter([&] { return builder(3, cell); });
  EXPECT_EQ(built_, 0);
  (*row.rebind)(0);
  flush();
  // The rebind above names row 0, which exists. Still nothing is built: a cell that began without
  // content stays without it.
  EXPECT_EQ(built_, 0);
  EXPECT_EQ(child_count(cell), 0u);
  EXPECT_THAT(seen_, IsEmpty());
  // No list node owns this row's scope, so the test has to release it.
  row.scope.dispose();
}

// ---- Selection and activation ----

TEST_F(ListPiece, SelectionEventsReachTheCallbacksWithKeys) {
  // The callbacks share one log, so a check sees both which of them ran and in what order.
  build_list(plain()
                 .on_select([&](std::string key) { calls_.push_back("select " + key); })
                 .on_activate([&](std::string key) { calls_.push_back("activate " + key); })
                 .on_selection([&](std::vector<std::string> keys) {
                   std::string line = "selection";
                   for (const std::string& key : keys) line += " " + key;
                   calls_.push_back(line);
                 }));
  emit(Event::Selected{2});
  // A single selection is told to both callbacks: on_select gets the key, on_selection a list of
  // one.
  EXPECT_THAT(calls_, ElementsAre("select c", "selection c"));
  calls_.clear();
  emit(Event::Selected{5});
  // Row 5 does not exist. on_select has no key to pass and stays silent, while on_selection hears
  // an empty selection.
  EXPECT_THAT(calls_, ElementsAre("selection"));
  calls_.clear();
  emit(Event::RowActivated{5});
  // Activation has no empty form, so a row that does not exist calls nothing.
  EXPECT_THAT(calls_, IsEmpty());
  emit(Event::RowActivated{1});
  EXPECT_THAT(calls_, ElementsAre("activate b"));
  calls_.clear();
  emit(Event::SelectionChanged{{2, 0}});
  emit(Event::SelectionChanged{{0}});
  emit(Event::SelectionChanged{{}});
  // The keys keep the order of the event: rows {2, 0} give "c a". on_select stays silent for
  // SelectionChanged, even when one row is left.
  EXPECT_THAT(calls_, ElementsAre("selection c a", "selection a", "selection"));
}

// Adds a selection that the application owns as an optional key. The list speaks in tokens, so
// selection() translates both ways and logs every write the list makes.
class BoundSelection : public ListPiece {
 protected:
  void SetUp() override {
    ListPiece::SetUp();
    selected_ = scope_.enter([] { return Signal<std::optional<std::string>>(std::string("b")); });
  }
  // Three callbacks: the first reads the selected token, the second writes one back, the third
  // turns a key into its token. All of them must use key_token, or a written token would not match
  // the row it came from.
  structure::ListSelection<std::string> selection() {
    return structure::ListSelection<std::string>{
        structure::share_callback<std::optional<std::uint64_t>()>(
            [s = selected_]() -> std::optional<std::uint64_t> {
              // A tracked read, so a change made by the application reaches the list.
              const std::optional<std::string> key = s.get();
              if (!key) return std::nullopt;
              return key_token(*key);
            }),
        structure::share_callback<void(std::optional<std::uint64_t>)>(
            [this](std::optional<std::uint64_t> token) {
              // Logged before the signal is written, so a write is noted even if it leaves the
              // signal's value as it was.
              writes_.push_back(token);
              calls_.push_back("write");
              // Stays empty when there is no token or no current item has it. Both cases clear the
              // selection.
              std::optional<std::string> key;
              // Read untracked: looking up a key should not make the caller depend on the items.
              for (const Item& item : items_.get_untracked()) {
                if (token && key_token(item.key) == *token) key = item.key;
              }
              selected_.set(key);
            }),
        structure::share_callback<std::uint64_t(const std::string&)>(
            [](const std::string& key) { return key_token(key); })};
  }
  std::size_t scrolls() { return view_of(list_).rows().scroll_requests.size(); }

  // A placeholder until SetUp makes the real signal in scope_ with "b" selected.
  Signal<std::optional<std::string>> selected_{std::nullopt};
  std::vector<std::optional<std::uint64_t>> writes_;
};

TEST_F(BoundSelection, TheFirstRowOfAMultipleSelectionIsWritten) {
  items_.set(items_of({"a", "b", "c", "d", "e"}));
  build_list(plain().selection(selection()).multi_select());
  // "First" means first in the event: rows {4, 1} write the key at row 4, which is e, and not the
  // lower row 1.
  emit(Event::SelectionChanged{{4, 1}});
  EXPECT_THAT(writes_, ElementsAre(key_token("e")));
  emit(Event::SelectionChanged{{}});
  emit(Event::Selected{9});
  // An empty selection and a row past the five items both write "nothing selected". Neither is
  // skipped, so the application's value cannot go on naming a row the user has left.
  EXPECT_THAT(writes_, ElementsAre(key_token("e"), std::nullopt, std::nullopt));
}

TEST_F(BoundSelection, HandlersHearASelectionInTheirOrder) {
  build_list(plain()
                 .on_selection([&](std::vector<std::string>) { calls_.push_back("selection"); })
                 .selection(selection())
                 .on_select([&](std::string) { calls_.push_back("select"); }));
  emit(Event::Selected{0});
  // The settings were given in the order on_selection, selection, on_select. The calls follow an
  // order fixed by the list, with the bound write last, so callbacks run before the bound value
  // changes.
  EXPECT_THAT(calls_, ElementsAre("select", "selection", "write"));
  EXPECT_THAT(writes_, ElementsAre(key_token("a")));
}

TEST_F(BoundSelection, OnlySelectionsTheApplicationMadeAreScrolledTo) {
  build_list(plain().selection(selection()));
  show(0, 3);
  // Selections are posted to the queue, not sent in the flush. Without this run the native side
  // would still show no selected row.
  queue_.run_until_idle();
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(1u));
  EXPECT_EQ(scrolls(), 0u);  // the first push never scrolls

  // The user selects c: echoed without scrolling.
  emit(Event::Selected{2});
  // The write into the signal comes back to the list as a change. The list has to recognise it as
  // the user's own, or it would scroll under the reader's hand.
  flush();
  queue_.run_until_idle();
  EXPECT_EQ(selected_.get_untracked(), "c");
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(2u));
  EXPECT_EQ(scrolls(), 0u);
  // The same selection from the application changes nothing.
  selected_.set(std::string("c"));
  flush();
  queue_.run_until_idle();
  EXPECT_EQ(scrolls(), 0u);

  // The application selects a: scrolled into view once.
  selected_.set(std::string("a"));
  flush();
  queue_.run_until_idle();
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(0u));
  ASSERT_EQ(scrolls(), 1u);
  EXPECT_EQ(view_of(list_).rows().scroll_requests[0].row, 0u);
  EXPECT_EQ(view_of(list_).rows().scroll_requests[0].target,
            vesk_spec::ListScrollRequest::Target::Row);

  // A row inserted before it moves the selection along without another scroll.
  items_.set(items_of({"z", "a", "b", "c"}));
  flush();
  queue_.run_until_idle();
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(1u));
  EXPECT_EQ(scrolls(), 1u);
}

TEST_F(BoundSelection, AnItemAddedAndSelectedInOneTurnIsShownAndRevealed) {
  build_list(plain().selection(selection()));
  // Carries out the first push, which does not scroll. Otherwise the selection of d below could
  // count as the first one.
  queue_.run_until_idle();
  // Both signals are set before one flush. d gets a row only through the new items, so the list
  // must take those in before it looks up row 3.
  items_.set(items_of({"a", "b", "c", "d"}));
  selected_.set(std::string("d"));
  flush();
  queue_.run_until_idle();
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(3u));
  ASSERT_EQ(scrolls(), 1u);
  EXPECT_EQ(view_of(list_).rows().scroll_requests[0].row, 3u);
}

TEST_F(ListPiece, SelectedRowsArePostedOnlyWhenTheyChange) {
  const Signal<std::vector<std::size_t>> rows = scope_.enter([] {
    return Signal<std::vector<std::size_t>>(std::vector<std::size_t>{2, 5});
  });
  items_.set(items_of({"a", "b", "c", "d", "e", "f"}));
  build_list(plain().selected_rows([rows] { return rows.get(); }));
  // The build has just posted the selection. The queue has not run, so no patch is recorded yet.
  EXPECT_EQ(count_of<props::ListPatch::Select>(), 0u);  // posted, not yet run
  queue_.run_until_idle();
  EXPECT_EQ(count_of<props::ListPatch::Select>(), 1u);
  // An equal vector: the rows are compared before anything is sent, so the total stays at 1.
  rows.set({2, 5});
  flush();
  queue_.run_until_idle();
  EXPECT_EQ(count_of<props::ListPatch::Select>(), 1u);
  // The same rows in another order count as a change, since the vectors are compared as they are.
  rows.set({5, 2});
  flush();
  queue_.run_until_idle();
  EXPECT_EQ(count_of<props::ListPatch::Select>(), 2u);
}

// ---- Synchronisation, moves and deletions ----

TEST_F(ListPiece, ANewTextUnderTheSameKeyReachesItsRowWithoutASplice) {
  build_list(plain());
  show(0, 3);
  // Drops the notes of the first build, so the log holds just what the new items cause.
  seen_.clear();
  // The keys and their order stay the same, so there is nothing to splice. The new text travels
  // through the row slots instead.
  items_.set({Item{"a", "a!"}, Item{"b", "changed"}, Item{"c", "c!"}});
  flush();
  // All three live rows are rebound, although just b has a new text.
  EXPECT_THAT(seen_, ::testing::UnorderedElementsAre("a=a!", "b=changed", "c=c!"));
  EXPECT_EQ(count_of<props::ListPatch::Splice>(), 0u);
  EXPECT_EQ(view_of(list_).rows().reloads, 1u);
}

TEST_F(ListPiece, AUserMoveTheApplicationAppliesNeedsNoNativeUpdate) {
  items_.set(items_of({"a", "b", "c", "d", "e"}));
  std::vector<std::uint64_t> seen_tokens;
  // Switches the handler between an application that carries out the move and one that ignores it.
  bool applies = true;
  build_list(plain().reorderable(structure::Reorder([&](std::uint64_t from, std::uint64_t to) {
    calls_.push_back("move " + std::to_string(from) + " " + std::to_string(to));
    // Taken inside the handler, before items_ is touched: it shows that the driver has already
    // moved the row when the application is told.
    seen_tokens = driver_tokens();
    if (!applies) return;
    std::vector<Item> now = items_.get_untracked();
    Item moved = now[from];
    now.erase(now.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` counts positions after the removal. For 1 to 3: a b c d e without b is a c d e, and
    // inserting at 3 gives a c d b e.
    now.insert(now.begin() + static_cast<std::ptrdiff_t>(to), moved);
    items_.set(now);
  })));
  show(0, 5);
  native_source().reorder->perform(1, 3);
  flush();
  EXPECT_THAT(calls_, ElementsAre("move 1 3"));
  EXPECT_EQ(seen_tokens, tokens_of({"a", "c", "d", "b", "e"}));
  // The items now agree with the order the driver already had, so neither a reload nor a splice is
  // sent. Either would repeat a move the user has already seen.
  EXPECT_EQ(view_of(list_).rows().reloads, 1u);
  EXPECT_EQ(count_of<props::ListPatch::Splice>(), 0u);

  // Refused: the next change of the items reloads the list from them.
  applies = false;
  // Row 0 to 4 turns a c d b e into c d b e a. The handler returns early, so from here the driver
  // and the items disagree.
  native_source().reorder->perform(0, 4);
  flush();
  // A flush alone does not undo the refused move; the list waits for the items to be set.
  EXPECT_EQ(driver_tokens(), tokens_of({"c", "d", "b", "e", "a"}));
  // The same value is set again. That is enough to make the list compare itself with the items and
  // find its order wrong.
  items_.set(items_.get_untracked());
  flush();
  EXPECT_EQ(view_of(list_).rows().reloads, 2u);
  EXPECT_EQ(driver_tokens(), tokens_of({"a", "c", "d", "b", "e"}));
  // The return to the old order is done by the reload counted above, not by a splice.
  EXPECT_EQ(count_of<props::ListPatch::Splice>(), 0u);
}

TEST_F(ListPiece, TheReorderGuardDecidesWhereARowLands) {
  items_.set(items_of({"a", "b", "c", "d", "e", "f"}));
  const Signal<bool> flag = scope_.enter([] { return Signal<bool>(true); });
  build_list(plain().reorderable(structure::Reorder([&](std::uint64_t from, std::uint64_t to) {
                                   calls_.push_back("move " + std::to_string(from) + " " +
                                                    std::to_string(to));
                                 })
                                     .guard([](std::uint64_t from, std::uint64_t) {
                                       // The verdict may name another landing row than the one
                                       // asked for, here 2.
                                       if (from == 5) return structure::ReorderVerdict::allow_at(2);
                                       // 40 is far past the six rows, to show that a verdict's row
                                       // is brought into range.
                                       if (from == 4)
                                         return structure::ReorderVerdict::allow_at(40);
                                       if (from == 0) return structure::ReorderVerdict::deny();
                                       return structure::ReorderVerdict::allow();
                                     })
                                     .enabled([flag] { return flag.get(); })));
  // The native list asks this while dragging: the answer is the landing row, or -1 if the row may
  // not move. Row 5 asked for 0 and is sent to 2.
  EXPECT_EQ(native_source().reorder->target(5, 0), 2);
  EXPECT_EQ(native_source().reorder->target(1, 3), 3);
  EXPECT_EQ(native_source().reorder->target(0, 3), -1);

  // Unlike target(), this carries the move out: it asks the guard, calls the handler and returns
  // the row where the item landed.
  const auto landed = list_ops::list_try_reorder(list_, 5, 0);
  ASSERT_TRUE(landed.has_value());
  EXPECT_EQ(*landed, 2u);
  EXPECT_EQ(list_ops::list_try_reorder(list_, 4, 0).value_or(99), 5u);  // clamped to the last row
  // A refusal comes back as an error text and the handler is not called, so the log below has just
  // the two moves.
  EXPECT_EQ(list_ops::list_try_reorder(list_, 0, 1).error(), "reorder denied by the guard");
  // The handler is given the row after guard and clamping, 2 and 5, and not the requested 0.
  EXPECT_THAT(calls_, ElementsAre("move 5 2", "move 4 5"));

  // No flush is needed: the flag is read when the question is asked.
  flag.set(false);
  EXPECT_EQ(native_source().reorder->target(1, 3), -1);
}

TEST_F(ListPiece, DeletionGoesThroughTheGuardAndTheEnabledFlag) {
  const Signal<bool> flag = scope_.enter([] { return Signal<bool>(true); });
  build_list(plain().deletable(structure::Delete([&](std::uint64_t row) {
                                 calls_.push_back("delete " + std::to_string(row));
                               }).guard([](std::uint64_t row) {
                                   return row != 1;
                                 }).enabled([flag] { return flag.get(); })));
  // can_delete answers the native list's question before it offers a deletion; perform on the
  // driver, used below, carries one out.
  const auto& deletion = *native_source().delete_rows;
  EXPECT_TRUE(deletion.can_delete(0));
  EXPECT_FALSE(deletion.can_delete(1));
  flag.set(false);
  // With the flag off, rows 0 and 2 are refused too, although the guard would let them go.
  for (std::uint64_t row = 0; row < 3; ++row) EXPECT_FALSE(deletion.can_delete(row));
  // A disabled deletion is reported with the same text as one refused by the guard, so callers
  // cannot tell the two apart.
  EXPECT_EQ(list_ops::list_try_delete(list_, 0).error(), "delete denied by the guard");

  flag.set(true);
  // The three rows end at 2. A row past them must not reach the handler, which would use it as an
  // index into the items.
  driver()->delete_rows->perform(3);  // past the rows: nothing
  EXPECT_THAT(calls_, IsEmpty());
  driver()->delete_rows->perform(2);
  EXPECT_THAT(calls_, ElementsAre("delete 2"));
  // This handler leaves items_ alone, yet the driver has dropped row c: as with a move, the driver
  // changes first and expects the items to follow.
  EXPECT_EQ(driver_tokens(), tokens_of({"a", "b"}));
}

TEST_F(ListPiece, DeletingTheLastRowOfAListWithAnEmptyRowReloadsIt) {
  items_.set(items_of({"only"}));
  // With an empty-state piece the native list still has one row when there are no items.
  build_list(plain()
                 .empty([] { return Label{"nothing here"}; })
                 .deletable(structure::Delete([&](std::uint64_t) { items_.set({}); })));
  show(0, 1);
  ASSERT_EQ(view_of(list_).rows().reloads, 1u);
  native_source().delete_rows->delete_row(0);
  flush();
  // One item row gives way to one empty-state row, so the row count stays at 1 and a plain removal
  // would not describe the change. The list is reloaded instead.
  EXPECT_EQ(view_of(list_).rows().reloads, 2u);
  EXPECT_EQ(native_source().row_count(), 1u);  // the empty-state row
  EXPECT_EQ(count_of<props::ListPatch::Splice>(), 0u);
}

TEST_F(ListPiece, ADeletionTheApplicationAppliesNeedsNoNativeUpdate) {
  // The handler removes the same row from the items, which brings them in line with what the
  // driver already shows.
  build_list(plain().deletable(structure::Delete([&](std::uint64_t row) {
    std::vector<Item> now = items_.get_untracked();
    now.erase(now.begin() + static_cast<std::ptrdiff_t>(row));
    items_.set(now);
  })));
  show(0, 3);
  native_source().delete_rows->delete_row(1);
  flush();
  // Still the reload from the build: the native list has removed the row itself and must not be
  // told to remove it twice.
  EXPECT_EQ(view_of(list_).rows().reloads, 1u);
  EXPECT_EQ(count_of<props::ListPatch::Splice>(), 0u);
  EXPECT_EQ(driver_tokens(), tokens_of({"a", "c"}));
}

// ---- Swipe actions ----

TEST_F(ListPiece, APressRunsTheActionAtItsPositionInAFreshOffer) {
  // The size of the offer, changed between calls so that an offer shown earlier can differ from
  // the one made at the press.
  std::size_t offered = 3;
  build_list(plain().swipe_leading([&](std::uint64_t row) {
    std::vector<structure::SwipeAction> actions;
    for (std::size_t i = 0; i < offered; ++i) {
      structure::SwipeAction action = structure::swipe_action("action " + std::to_string(i));
      action.style = i == 2 ? 1 : 0;
      // row and i are captured by value because both are gone by the time an action runs; the log
      // is reached through the fixture.
      action.handler = structure::share_callback<void()>([&, row, i] {
        calls_.push_back("ran " + std::to_string(i) + " on " + std::to_string(row));
      });
      actions.push_back(std::move(action));
    }
    return actions;
  }));
  const auto& swipe = *native_source().swipe;
  const std::vector<vesk_spec::ListSwipeAction> offer =
      swipe.actions(1, vesk_spec::SwipeEdge::Leading);
  ASSERT_EQ(offer.size(), 3u);
  // The native side gets the title and the style but no handler, which is why a press has to name
  // an action by position.
  EXPECT_EQ(offer[2], (vesk_spec::ListSwipeAction{"action 2", std::nullopt, 1, std::nullopt}));
  // Only leading actions were given, so the other edge offers none.
  EXPECT_THAT(swipe.actions(1, vesk_spec::SwipeEdge::Trailing), IsEmpty());

  swipe.perform(1, vesk_spec::SwipeEdge::Leading, 1);
  EXPECT_THAT(calls_, ElementsAre("ran 1 on 1"));
  swipe.perform(1, vesk_spec::SwipeEdge::Trailing, 0);  // no trailing actions
  EXPECT_THAT(calls_, ElementsAre("ran 1 on 1"));

  offered = 1;  // the offer shrank since it was shown
  // Position 2 was valid in the offer of three, but the list asks again at the press and now gets
  // one action. The press must do nothing and not run some other action.
  swipe.perform(0, vesk_spec::SwipeEdge::Leading, 2);
  EXPECT_THAT(calls_, ElementsAre("ran 1 on 1"));

  // A row at the item count queues nothing.
  std::vector<Event> queued;
  // Sees events as they are queued, which shows a press that is dropped before it becomes an
  // event.
  vesk_core::tree::set_event_observer(
      std::make_shared<const std::function<void(vesk_spec::NodeId, const Event&)>>(
          [&](vesk_spec::NodeId, const Event& event) { queued.push_back(event); }));
  driver()->swipe->press(3, vesk_spec::SwipeEdge::Leading, 0);
  // Cleared before the test goes on, because the observer refers to the local `queued`.
  vesk_core::tree::set_event_observer(nullptr);
  EXPECT_THAT(queued, IsEmpty());

  offered = 2;
  // Names both the position and the title, and returns the title of the action that ran. The offer
  // is back at two, so position 1 exists.
  const auto pressed =
      list_ops::list_try_swipe(list_, 2, vesk_spec::SwipeEdge::Leading, 1, std::string("action 1"));
  EXPECT_EQ(pressed.value_or(""), "action 1");
  EXPECT_THAT(calls_, ElementsAre("ran 1 on 1", "ran 1 on 2"));
}

// ---- Viewport reports ----

TEST_F(ListPiece, EndReachedFiresOnceEachTimeTheReaderComesNear) {
  int reached = 0;
  build_list(plain().end_reached(100, [&] { ++reached; }));
  // Viewport reports are switched on because this list needs them; the plain list in the first
  // test has them off.
  EXPECT_TRUE(driver()->report_viewport);
  // 400 is outside the distance of 100 and 90 comes inside, which fires. 50 and 80 stay inside, so
  // they do not fire again.
  for (const double distance : {400.0, 90.0, 50.0, 80.0}) {
    emit(Event::ListViewport{0, 3, distance});
  }
  EXPECT_EQ(reached, 1);
  // Going out to 150 arms the callback again, and 60 then fires it a second time.
  emit(Event::ListViewport{0, 3, 150.0});
  emit(Event::ListViewport{0, 3, 60.0});
  EXPECT_EQ(reached, 2);
  emit(Event::ListViewport{0, 3, std::nullopt});  // no distance: nothing
  EXPECT_EQ(reached, 2);
}

TEST_F(ListPiece, EndReachedNeverFiresForAnEmptyList) {
  items_.set({});
  int reached = 0;
  build_list(plain().end_reached(100, [&] { ++reached; }));
  // 10 and 0 are both within 100, but there are no rows whose end could be reached. These reports
  // must not use up the one call that is due.
  emit(Event::ListViewport{0, 0, 10.0});
  emit(Event::ListViewport{0, 0, 0.0});
  EXPECT_EQ(reached, 0);
  // It stayed armed: the first item and a report near the end fire it.
  items_.set(items_of({"a"}));
  flush();
  emit(Event::ListViewport{0, 1, 20.0});
  EXPECT_EQ(reached, 1);
}

TEST_F(ListPiece, VisibleRowsAreWrittenWhenTheyChange) {
  const Signal<structure::RowRange> visible =
      scope_.enter([] { return Signal<structure::RowRange>(structure::RowRange{}); });
  int writes = 0;
  scope_.enter([&] {
    // Counts runs of an effect on the bound signal. The first run comes from creating the effect,
    // so one real write makes 2.
    vesk_reactive::Effect([&] {
      visible.get();
      ++writes;
    });
  });
  build_list(plain().visible_rows(
      scope_.enter([&] { return vesk_reactive::AnyBinding<structure::RowRange>(visible); })));
  emit(Event::ListViewport{1, 3, std::nullopt});
  // Only the distance differs from the report before; the range of rows is the same and gives
  // nothing new to write.
  emit(Event::ListViewport{1, 3, 5.0});
  flush();
  EXPECT_EQ(visible.get_untracked(), (structure::RowRange{1, 3}));
  EXPECT_EQ(writes, 2);  // the first run and one write
}

// Lists that stay at their end as rows arrive. The tests steer this through the reported distance
// to the end, with 40 as the limit.
class FollowEnd : public ListPiece {
 protected:
  void build_following() {
    build_list(plain().follow_end(40));
    show(0, 3);
  }
  // Picks out requests aimed at the end, so that scrolls to a row would not be counted.
  std::vector<vesk_spec::ListScrollRequest> ends() {
    std::vector<vesk_spec::ListScrollRequest> found;
    for (const auto& request : view_of(list_).rows().scroll_requests) {
      if (request.target == vesk_spec::ListScrollRequest::Target::End) found.push_back(request);
    }
    return found;
  }
  // Appends at the end and flushes. The queue is not run, so the scrolls counted after it were
  // issued in the flush itself.
  void add_row(const char* key) {
    std::vector<Item> now = items_.get_untracked();
    now.push_back(Item{key, key});
    items_.set(now);
    flush();
  }
};

TEST_F(FollowEnd, ARowAddedNearTheEndScrollsThere) {
  build_following();
  // 30 is within 40: the reader is at the end as far as the list is concerned.
  emit(Event::ListViewport{0, 3, 30.0});
  add_row("d");
  ASSERT_EQ(ends().size(), 1u);
  // Animated, since the reader is already close and sees the new row come in.
  EXPECT_TRUE(ends()[0].animated);
}

TEST_F(FollowEnd, ARowAddedFarFromTheEndDoesNotScroll) {
  build_following();
  // 100 is beyond 40: the reader has scrolled away and must not be pulled back by a new row.
  emit(Event::ListViewport{0, 3, 100.0});
  add_row("d");
  EXPECT_THAT(ends(), IsEmpty());
  // After a reset the list no longer follows until a report within the distance arrives.
  emit(Event::ListReset{});
  add_row("e");
  EXPECT_THAT(ends(), IsEmpty());
}

TEST_F(FollowEnd, BeforeAnyReportTheListFollowsItsEnd) {
  build_following();
  // No report has arrived yet, and the list starts out following.
  add_row("d");
  EXPECT_EQ(ends().size(), 1u);
  // The list's own scroll is under way: reports farther away keep following it.
  emit(Event::ListViewport{0, 3, 300.0});
  // The distance of 300 was reported during the list's own scroll, so it does not count as the
  // reader leaving.
  add_row("e");
  EXPECT_EQ(ends().size(), 2u);
  emit(Event::ListViewport{0, 3, 10.0});  // arrived
  // The report of 10 ended the list's scroll. The same distance of 300 now means that the reader
  // moved away, and row f causes no scroll.
  emit(Event::ListViewport{1, 4, 300.0});
  add_row("f");
  EXPECT_EQ(ends().size(), 2u);
}

// ---- Scroll requests and editing ----

TEST_F(ListPiece, ScrollRequestsAreCarriedOutOnceAndCleared) {
  // Row 1 is already requested before the list exists, to show that a request left over from
  // earlier is not carried out.
  const Signal<std::optional<std::size_t>> request =
      scope_.enter([] { return Signal<std::optional<std::size_t>>(std::size_t{1}); });
  const vesk_reactive::Trigger to_end = scope_.enter([] { return vesk_reactive::Trigger(); });
  build_list(plain().scroll_to_row(request).scroll_to_end(to_end));
  show(0, 3);
  queue_.run_until_idle();
  EXPECT_THAT(view_of(list_).rows().scroll_requests, IsEmpty());  // pending at build: ignored

  // Row 7 does not exist among three items; the list goes to the last row, 2, and does not drop
  // the request.
  request.set(std::size_t{7});
  flush();
  queue_.run_until_idle();
  ASSERT_EQ(view_of(list_).rows().scroll_requests.size(), 1u);
  EXPECT_EQ(view_of(list_).rows().scroll_requests[0].row, 2u);  // clamped to the last row
  // The list empties the signal after the scroll, so the application can ask for the same row
  // again and have it seen as a change.
  EXPECT_EQ(request.get_untracked(), std::nullopt);

  to_end.notify();
  // A scroll to the end is done within the flush, whereas the scroll to a row above was checked
  // after running the queue.
  flush();
  ASSERT_EQ(view_of(list_).rows().scroll_requests.size(), 2u);
  EXPECT_EQ(view_of(list_).rows().scroll_requests[1].target,
            vesk_spec::ListScrollRequest::Target::End);
}

TEST_F(ListPiece, AComputedEditingModeIsPushedOnEveryChangeOfItsSources) {
  const Signal<int> level = scope_.enter([] { return Signal<int>(0); });
  build_list(plain().editing([level] { return level.get() > 1; }));
  EXPECT_FALSE(list_props(list_).editing);
  // 1 > 1 is false, the same result as for 0. The patch is sent because a source changed; the
  // results are not compared.
  level.set(1);  // still false, pushed all the same
  flush();
  level.set(2);
  flush();
  std::vector<bool> pushed;
  for (const auto& patch : view_of(list_).patches_of<props::ListPatch>()) {
    if (const auto* editing = std::get_if<props::ListPatch::Editing>(&patch)) {
      pushed.push_back(editing->editing);
    }
  }
  // Two patches for two changes of level: false for 1, true for 2. The initial false went into the
  // props and is not among them.
  EXPECT_THAT(pushed, ElementsAre(false, true));
}

TEST_F(ListPiece, EventsAfterTheBuildScopeIsGoneReachNoCallback) {
  // A child scope that can end before the fixture's, standing in for a part of the screen that is
  // taken away.
  const vesk_reactive::Scope inner = scope_.enter([] { return vesk_reactive::Scope::child(); });
  list_ = inner.enter([&] {
    // The context is made by hand so that the list is built inside `inner` and its callbacks
    // belong to that scope.
    BuildCx cx{root()};
    return vesk_core::build::build_piece(
        plain().on_select([&](std::string key) { calls_.push_back(key); }), cx);
  });
  // Ends the scope but does not remove the node. The event below is still sent for the list, and
  // the callback must stay silent because its owner is gone.
  inner.dispose();
  emit(Event::Selected{0});
  EXPECT_THAT(calls_, IsEmpty());
}

}  // namespace
}  // namespace vesk_pieces::testing
