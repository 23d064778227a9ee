// The composed sidebars on the recording back end: the row image and progress pieces, the flat
// reorderable list and the sectioned outline.
#include "piece_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/nav/sidebars.hpp>

#include <vesk_core/list/actions.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_reactive::Signal;
using vesk_spec::Event;
using SideRow = nav::SidebarRow<std::string>;
using Progress = std::vector<std::pair<std::string, std::optional<double>>>;

// Header A, a1 a2 a3, header B, b1: rows 0 to 5.
std::vector<nav::SelItem<std::string>> two_sections(const std::string& a1_menu_title) {
  std::vector<nav::SelItem<std::string>> made;
  // An item with section_id() starts a section, and the items after it belong to it until the next
  // such item. That is why a2 and a3 name none.
  auto a1 = nav::item(std::string("a1"), "A1").section_id("a", "A").icon("stack");
  a1.fields.menu.push_back(vesk_spec::MenuItem::Item{a1_menu_title});
  made.push_back(std::move(a1.fields));
  made.push_back(nav::item(std::string("a2"), "A2").badge("3").fields);
  made.push_back(nav::item(std::string("a3"), "A3").fields);
  made.push_back(nav::item(std::string("b1"), "B1").section_id("b", "B").fields);
  return made;
}

// Fixture shared by the sidebar tests. The signals are the model: items and progress are functions
// reading them, so a test changes a signal, lets the work settle and then checks the views. In the
// other direction, events sent to a node write the selection and collapsed signals or call the
// logging handlers.
class Sidebars : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    // The signals are made inside the scope so that disposing it in TearDown ends them. They
    // replace the placeholder values from the member initialisers.
    scope_.enter([&] {
      menu_title_ = Signal<std::string>(std::string("Rename"));
      selection_ = Signal<std::string>(std::string("a2"));
      collapsed_ = Signal<std::set<std::string>>(std::set<std::string>{});
      progress_ = Signal<Progress>(Progress{});
    });
    std::vector<nav::ItemSource<std::string>> sources;
    // The source is a function, not a finished list: get() inside it makes the items depend on the
    // menu title, so setting the title later is enough to change them.
    sources.emplace_back(
        std::make_shared<const std::function<std::vector<nav::SelItem<std::string>>()>>(
            [title = menu_title_] { return two_sections(title.get()); }));
    items_ = nav::SelItems<std::string>::make(std::move(sources), nullptr);
    progress_source_ = std::make_shared<const std::function<Progress()>>(
        [progress = progress_] { return progress.get(); });
  }
  // The scope goes first, and the flush runs whatever its disposal left pending, before the base
  // fixture is torn down.
  void TearDown() override {
    scope_.dispose();
    vesk_reactive::flush_sync();
    PieceFixture::TearDown();
  }
  // Reactive work runs first, then the main queue, so tasks that the flush posts are done on
  // return. Use it after setting a signal directly; emit() does the same after an event.
  void settle() {
    flush();
    queue_.run_until_idle();
  }
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
    queue_.run_until_idle();
  }
  // Depth-first search that tests the node itself before its children and returns the first match,
  // or nothing if the subtree has none of that kind.
  std::optional<RNode> find_kind(RNode node, std::string_view kind) {
    if (tree_->node_kind(node) == kind) return node;
    for (const RNode child : children(node)) {
      if (auto found = find_kind(child, kind)) return found;
    }
    return std::nullopt;
  }
  // The drag rule reads sorted_ through this at each call, so a test can pin a row after the list
  // is built. Moves are only logged as "from>to"; the items themselves never change order.
  nav::SidebarDrag<std::string> reorder_drag() {
    nav::NavReorder<std::string> reorder;
    reorder.drag = std::make_shared<const std::function<nav::NavDrag(const std::string&)>>(
        [this](const std::string& key) {
          return key == sorted_ ? nav::NavDrag::Sorted : nav::NavDrag::Free;
        });
    reorder.on_move = std::make_shared<const std::function<void(std::string, std::string)>>(
        [this](std::string from, std::string to) { moves_.push_back(from + ">" + to); });
    return nav::SidebarDrag<std::string>{reorder};
  }
  RNode build_flat(nav::SidebarDrag<std::string> drag) {
    const RNode outer =
        build(nav::reorder_sidebar(items_, selection_, std::move(drag), progress_source_));
    // Dereferenced unchecked: the built sidebar must contain a list node. Tests that use list_ or
    // show() have to call build_flat() first.
    list_ = *find_kind(outer, vesk_spec::kind::kList);
    return outer;
  }
  // The row views of list rows [0, 6).
  std::vector<void*> show() { return toolkit_->show_rows(*tree_->node_handle_any(list_), 0, 6); }

  vesk_core::testing::MainQueue queue_;
  Signal<std::string> menu_title_{std::string()};
  Signal<std::string> selection_{std::string()};
  Signal<std::set<std::string>> collapsed_{std::set<std::string>{}};
  Signal<Progress> progress_{Progress{}};
  std::shared_ptr<nav::SelItems<std::string>> items_;
  nav::ProgressSource<std::string> progress_source_;
  // The one key that reorder_drag() reports as Sorted instead of Free.
  std::string sorted_;
  std::vector<std::string> moves_;
  RNode list_;
};

// ---- Flat sidebar ----

TEST_F(Sidebars, AFlatListMovesFreeRowsWithinTheirRun) {
  build_flat(reorder_drag());
  EXPECT_TRUE(tree_->find_by_id("nav_reorder_list"));
  EXPECT_EQ(view_of(list_).props_as<vesk_spec::props::ListProps>()->row_height,
            vesk_spec::props::RowHeight(vesk_spec::props::RowHeight::Fixed{36}));
  namespace list = vesk_core::list;
  // Indexes count header rows: 1 is a1 and 3 is a3. The handler receives the keys of the two rows,
  // not their indexes, and as it only logs, the rows below are still in their first order.
  EXPECT_TRUE(list::list_try_reorder(list_, 1, 3).has_value());
  EXPECT_THAT(moves_, ElementsAre("a1>a3"));
  EXPECT_FALSE(list::list_try_reorder(list_, 1, 5).has_value());  // header B in between
  EXPECT_FALSE(list::list_try_reorder(list_, 2, 0).has_value());  // onto a header
  EXPECT_FALSE(list::list_try_reorder(list_, 1, 6).has_value());  // out of range
  sorted_ = "a2";
  // With a2 in row 2 sorted, a1 may not cross it to reach row 3, and a2 may not leave its own
  // place either.
  EXPECT_FALSE(list::list_try_reorder(list_, 1, 3).has_value());
  EXPECT_FALSE(list::list_try_reorder(list_, 2, 3).has_value());
  // The refused moves reached no handler, so the log still holds the first one alone.
  EXPECT_THAT(moves_, ElementsAre("a1>a3"));
}

TEST_F(Sidebars, ARegroupMoveThatChangesNothingIsAllowedAndCallsNoHandler) {
  std::vector<nav::NavDrop<std::string>> drops;
  nav::NavRegroup<std::string> regroup;
  regroup.drag = std::make_shared<const std::function<nav::NavDrag(const std::string&)>>(
      [](const std::string& key) {
        return key == "b1" ? nav::NavDrag::Fixed : nav::NavDrag::Free;
      });
  regroup.on_drop = std::make_shared<const std::function<void(nav::NavDrop<std::string>)>>(
      [&](nav::NavDrop<std::string> drop) { drops.push_back(std::move(drop)); });
  build_flat(nav::SidebarDrag<std::string>{regroup});
  const vesk_spec::ListSource& source = *view_of(list_).rows().list_source;
  // target() only answers whether a move is possible: zero or more allows it, a negative value
  // refuses it. Asking does not perform a drop.
  EXPECT_GE(source.reorder->target(1, 1), 0);  // nothing to do: allowed
  EXPECT_LT(source.reorder->target(0, 2), 0);  // a header does not move
  EXPECT_TRUE(vesk_core::list::list_try_reorder(list_, 3, 1).has_value());
  // Only the real move of a3 from row 3 to row 1 is reported.
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].key, "a3");
}

TEST_F(Sidebars, SelectingAHeaderKeepsTheSelectionAndTheShownRow) {
  build_flat(reorder_drag());
  settle();
  // The selection starts as a2, which is row 2 because header A takes row 0.
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(2u));
  // The back end reports a click on header A. The key must stay a2, and the list must show row 2
  // again instead of the clicked header.
  emit(list_, Event::Selected{0});
  EXPECT_EQ(selection_.get_untracked(), "a2");
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(2u));
  emit(list_, Event::Selected{5});
  EXPECT_EQ(selection_.get_untracked(), "b1");
  EXPECT_THAT(view_of(list_).rows().selected_rows, ElementsAre(5u));
  // A selection on no row shows none.
  selection_.set("gone");
  settle();
  EXPECT_THAT(view_of(list_).rows().selected_rows, IsEmpty());
}

TEST_F(Sidebars, FlatRowsCarryTheirIdsTapsAndCurrentMenus) {
  build_flat(reorder_drag());
  // Asks the back end for the row views, as scrolling them into sight would; the ids below belong
  // to nodes inside those rows.
  show();
  // The id is "sidebar:" plus the row's own id, "item:a3", with its colon escaped as %3A. Header
  // rows use the section id in the same way.
  const std::optional<RNode> a3 = tree_->find_by_id("sidebar:item%3Aa3");
  ASSERT_TRUE(a3);
  ASSERT_TRUE(tree_->find_by_id("sidebar:header%3Aa"));
  // A tap on the row's node selects it too, without a Selected event on the list.
  emit(*a3, Event::Tap{{1, 1}});
  EXPECT_EQ(selection_.get_untracked(), "a3");

  // The menu is read when it opens.
  const RNode a1 = *tree_->find_by_id("sidebar:item%3Aa1");
  // The row is already shown with the old title. The new one must appear without the row being
  // shown again.
  menu_title_.set("Delete");
  flush();
  const std::vector<vesk_spec::MenuItem> menu = view_of(a1).input().context_menu_fn({0, 0});
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(std::get<vesk_spec::MenuItem::Item>(menu[0]).title, "Delete");
}

// ---- Row pieces ----

TEST_F(Sidebars, ARowImageIsATemplateUnlessItIsAFilePath) {
  struct Case {
    std::optional<std::string> icon;
    bool template_image;
  };
  // Only the file path keeps its own colours. A symbol name is a template image, and a row without
  // an icon still gets an image node, also a template, so the lookup below succeeds for all three
  // cases.
  const Case cases[] = {{"/tmp/icon.png", false}, {"stack", true}, {std::nullopt, true}};
  for (const Case& c : cases) {
    const Signal<SideRow> row = scope_.enter([&] {
      SideRow made;
      made.id = "item:x";
      made.key = "x";
      made.icon = c.icon;
      return Signal<SideRow>(made);
    });
    const nav::SidebarSlot<std::string> slot{
        row, scope_.enter([] { return Signal<std::string>(std::string("item:x")); })};
    const RNode node = build(nav::sidebar_image(slot, 0));
    const std::optional<RNode> image = find_kind(node, vesk_spec::kind::kImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(view_of(*image).props_as<vesk_spec::props::ImageProps>()->template_image,
              c.template_image);
  }
}

TEST_F(Sidebars, TheImageTintIsPatchedOnlyWhenTheRowsInkChanges) {
  const vesk_spec::ink::Ink red(vesk_geometry::Color{1, 0, 0, 1});
  const vesk_spec::ink::Ink blue(vesk_geometry::Color{0, 0, 1, 1});
  const Signal<SideRow> row = scope_.enter([&] {
    SideRow made;
    made.id = "item:x";
    made.key = "x";
    made.trailing_icon = "tag";
    made.trailing_icon_tint = red;
    return Signal<SideRow>(made);
  });
  const nav::SidebarSlot<std::string> slot{
      row, scope_.enter([] { return Signal<std::string>(std::string("item:x")); })};
  // Index 1 selects the trailing icon here: the image starts with the row's trailing_icon_tint.
  const RNode node = build(nav::sidebar_image_view(slot, 1, true));
  const RNode image = *find_kind(node, vesk_spec::kind::kImage);
  // The first tint arrives with the props, not as a patch, so the patch list starts without one.
  EXPECT_EQ(view_of(image).props_as<vesk_spec::props::ImageProps>()->tint, red);
  // Collects the tint patches received so far, in order. Patches accumulate on the view, so each
  // call sees the whole history and not just the last change.
  const auto tints = [&] {
    std::vector<std::optional<vesk_spec::ink::Ink>> seen;
    for (const auto& patch : view_of(image).patches_of<vesk_spec::props::ImagePatch>()) {
      if (const auto* tint = std::get_if<vesk_spec::props::ImagePatch::Tint>(&patch)) {
        seen.push_back(tint->tint);
      }
    }
    return seen;
  };
  // The row signal changes but its ink does not, so no tint patch may follow.
  row.update([](SideRow& value) { value.title = "renamed"; });
  flush();
  EXPECT_THAT(tints(), IsEmpty());
  row.update([&](SideRow& value) { value.trailing_icon_tint = blue; });
  // Flushing between the two updates keeps them apart; in a single flush the view could go
  // straight from red to none and blue would never be patched.
  flush();
  row.update([](SideRow& value) { value.trailing_icon_tint.reset(); });
  flush();
  // Clearing the tint is a patch of its own that carries no ink; without it the image would stay
  // blue.
  EXPECT_THAT(tints(), ElementsAre(blue, std::nullopt));
}

TEST_F(Sidebars, TheProgressRingFollowsTheFractionAndANonFiniteOneIsIndeterminate) {
  const Signal<SideRow> row = scope_.enter([] {
    SideRow made;
    made.id = "item:a1";
    made.key = "a1";
    return Signal<SideRow>(made);
  });
  const nav::SidebarSlot<std::string> slot{
      row, scope_.enter([] { return Signal<std::string>(std::string("item:a1")); })};
  // The slot's row has the key "a1", and the piece looks that key up in the progress list.
  const RNode node = build(nav::sidebar_progress(slot, progress_source_));
  // Not listed: nothing.
  EXPECT_FALSE(find_kind(node, vesk_spec::kind::kCanvas));
  EXPECT_FALSE(find_kind(node, vesk_spec::kind::kProgress));

  struct Case {
    std::optional<double> fraction;
    std::optional<double> sweep;  // none: the indeterminate control
  };
  // The sweep is the fraction of 360 degrees, capped at a full turn: 0.25 gives 90 and 1.7 gives
  // 360. Infinity is not capped but treated like NaN and like a listed key without a fraction: all
  // three show the indeterminate control.
  const Case cases[] = {
      {0.25, 90.0},
      {1.7, 360.0},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The entry for another key comes first, so a piece that took the first entry instead of
    // matching "a1" would draw 180 degrees and fail.
    progress_.set(Progress{{"other", 0.5}, {"a1", c.fraction}});
    flush();
    const std::optional<RNode> canvas = find_kind(node, vesk_spec::kind::kCanvas);
    // Exactly one of the two is present for a listed key: the canvas for a finite fraction, the
    // control otherwise. Each case also has to remove what the previous one left.
    EXPECT_EQ(canvas.has_value(), c.sweep.has_value());
    EXPECT_EQ(find_kind(node, vesk_spec::kind::kProgress).has_value(), !c.sweep.has_value());
    if (!canvas || !c.sweep) continue;
    // The canvas needs a size before it has something to draw, so it gets one ahead of reading its
    // ops.
    emit(*canvas, Event::Resized{{20, 20}});
    const auto& ops = view_of(*canvas).looks().ops;
    ASSERT_FALSE(ops.empty());
    // Only the last op is checked, the arc on top; what is drawn beneath it is left open.
    const auto* stroke = std::get_if<vesk_spec::DrawOp::Stroke>(&ops.back());
    ASSERT_NE(stroke, nullptr);
    const auto* arc = std::get_if<vesk_spec::Shape::Arc>(&stroke->shape);
    ASSERT_NE(arc, nullptr);
    // Angle 0 points right and y grows downwards, so -90 is the top of the ring.
    EXPECT_DOUBLE_EQ(arc->start, -90);
    EXPECT_DOUBLE_EQ(arc->sweep, *c.sweep);
  }
  // Removing the key takes away the indeterminate control of the last case. An absent entry and an
  // entry without a fraction are different states.
  progress_.set(Progress{});
  flush();
  EXPECT_FALSE(find_kind(node, vesk_spec::kind::kProgress));
}

// ---- Sectioned sidebar ----

class SectionedSidebar : public Sidebars {
 protected:
  // The native tree sections capability is set before the build, and the result must then contain
  // a tree node, since the lookup is dereferenced unchecked. The toggle logs the section key with
  // its new state.
  RNode build_sections() {
    toolkit_->set_capability(vesk_spec::Cap::TreeSections, vesk_process::Support::Native);
    auto toggle = std::make_shared<const std::function<void(const std::string&, bool)>>(
        [this](const std::string& key, bool expanded) {
          toggles_.push_back(key + (expanded ? " open" : " closed"));
        });
    const RNode outer = build(nav::section_sidebar(
        items_, selection_, vesk_reactive::AnyBinding<std::set<std::string>>(collapsed_), toggle,
        progress_source_));
    tree_node_ = *find_kind(outer, vesk_spec::kind::kTree);
    return outer;
  }
  // The tree names its rows by a number derived from the row id, prefix included. Events and
  // patches carry this token, so "item:a1" and "header:a" must be spelled as the sidebar spells
  // them.
  std::uint64_t token(const char* id) { return structure::key_token(std::string(id)); }
  // Replays the expansion patches sent to the view; the last one for the row wins. A row that no
  // patch names counts as closed.
  bool shown_expanded(const char* id) {
    bool expanded = false;
    for (const auto& patch : view_of(tree_node_).patches_of<vesk_spec::props::TreePatch>()) {
      if (const auto* set = std::get_if<vesk_spec::props::TreePatch::SetExpanded>(&patch)) {
        if (set->item == token(id)) expanded = set->expanded;
      }
    }
    return expanded;
  }

  std::vector<std::string> toggles_;
  RNode tree_node_;
};

TEST_F(SectionedSidebar, CollapsingASectionWritesItsKeyAndTellsTheToggle) {
  // Set before the build, so the first checks cover the initial state: a open, b closed.
  collapsed_.set({"b"});
  build_sections();
  EXPECT_TRUE(tree_->find_by_id("nav_sections"));
  EXPECT_EQ(view_of(tree_node_).props_as<vesk_spec::props::TreeProps>()->row_height,
            vesk_spec::props::RowHeight(vesk_spec::props::RowHeight::Fixed{32}));
  EXPECT_TRUE(shown_expanded("header:a"));
  EXPECT_FALSE(shown_expanded("header:b"));

  // The binding holds the collapsed keys, so closing a section adds its key and opening one
  // removes it. The key is the bare section id, "a", without the row id's prefix.
  emit(tree_node_, Event::Disclosure{token("header:a"), false});
  EXPECT_EQ(collapsed_.get_untracked(), (std::set<std::string>{"a", "b"}));
  emit(tree_node_, Event::Disclosure{token("header:b"), true});
  EXPECT_EQ(collapsed_.get_untracked(), (std::set<std::string>{"a"}));
  EXPECT_THAT(toggles_, ElementsAre("a closed", "b open"));
  // The view has to follow the set as well, through further expansion patches.
  EXPECT_FALSE(shown_expanded("header:a"));
  EXPECT_TRUE(shown_expanded("header:b"));
  // A row that is no header is not a section.
  emit(tree_node_, Event::Disclosure{token("item:a1"), false});
  EXPECT_THAT(toggles_, ElementsAre("a closed", "b open"));
}

TEST_F(SectionedSidebar, SelectionTypeAheadAndRowIds) {
  build_sections();
  const auto driver = tree_->tree_driver(tree_node_);
  // Typing to select matches against the row's title, not its key. A token that belongs to no row
  // gives an empty text instead of failing.
  EXPECT_EQ(driver->type_select_text(token("item:a3")), "A3");
  EXPECT_EQ(driver->type_select_text(token("item:gone")), "");
  // Leads from a node id back to the row's token, undoing the prefix and the escaped colon.
  EXPECT_EQ(driver->key_for_id("sidebar:item%3Aa1"), token("item:a1"));

  // Selecting a header with an item selects the item; a header alone changes nothing.
  emit(tree_node_, Event::TreeSelectionChanged{{token("header:a")}});
  EXPECT_EQ(selection_.get_untracked(), "a2");
  emit(tree_node_, Event::TreeSelectionChanged{{token("header:b"), token("item:b1")}});
  EXPECT_EQ(selection_.get_untracked(), "b1");
}

}  // namespace
}  // namespace vesk_pieces::testing

namespace vesk_pieces::testing {
namespace {

// The main window's key type: an optional string, selected through an erased binding.
class OptionalKeySidebars : public Sidebars {
 protected:
  using Key = std::optional<std::string>;
  // Two items in one section, the first without a key. Unlike in the base fixture the sources are
  // plain items, not functions, so this list does not change.
  std::shared_ptr<nav::SelItems<Key>> optional_items() {
    std::vector<nav::ItemSource<Key>> sources;
    sources.emplace_back(nav::item(Key(), "All").section_id("s", "Lists").fields);
    sources.emplace_back(nav::item(Key("work"), "Work").fields);
    return nav::SelItems<Key>::make(std::move(sources), nullptr);
  }
};

TEST_F(OptionalKeySidebars, AnItemWithoutKeyIsTheAbsentSelection) {
  toolkit_->set_capability(vesk_spec::Cap::TreeSections, vesk_process::Support::Native);
  const Signal<Key> selected = scope_.enter([] { return Signal<Key>(Key("work")); });
  const Signal<std::set<std::string>> collapsed =
      scope_.enter([] { return Signal<std::set<std::string>>(std::set<std::string>{}); });
  const vesk_reactive::AnyBinding<Key> binding =
      scope_.enter([&] { return vesk_reactive::AnyBinding<Key>(selected); });
  // No toggle handler and an empty progress source: both are optional.
  const RNode outer = build(nav::section_sidebar(
      optional_items(), binding, vesk_reactive::AnyBinding<std::set<std::string>>(collapsed),
      nullptr, nav::ProgressSource<Key>()));
  const RNode outline = *find_kind(outer, vesk_spec::kind::kTree);
  const auto driver = tree_->tree_driver(outline);
  // Without a key the row id is just "item:", so the row still has an id and a token of its own.
  EXPECT_EQ(driver->key_for_id("sidebar:item%3A"), structure::key_token(std::string("item:")));
  emit(outline, Event::TreeSelectionChanged{{structure::key_token(std::string("item:"))}});
  // Choosing that row writes the absent optional, not a string with nothing in it.
  EXPECT_EQ(selected.get_untracked(), std::nullopt);

  // The flat list builds over the same types.
  nav::NavReorder<Key> reorder;
  reorder.drag = std::make_shared<const std::function<nav::NavDrag(const Key&)>>(
      [](const Key&) { return nav::NavDrag::Free; });
  const RNode flat = build(nav::reorder_sidebar(
      optional_items(), binding, nav::SidebarDrag<Key>{reorder}, nav::ProgressSource<Key>()));
  const RNode list = *find_kind(flat, vesk_spec::kind::kList);
  settle();
  // The binding still holds the absent key from the event above. It matches row 1, after the
  // header in row 0; an absent key is thus a real selection here, unlike a key that no row has,
  // which shows none.
  EXPECT_THAT(view_of(list).rows().selected_rows, ElementsAre(1u));  // the item without key
}

}  // namespace
}  // namespace vesk_pieces::testing
