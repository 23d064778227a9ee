// The outline item source and the outline piece on the recording back end: the shape derived
// from flat items, the native outline kept in step with items, expansion, selection, reveal
// and moves, and the composed outline of indented rows with disclosure glyphs.
#include "piece_fixture.hpp"
#include "support/main_queue.hpp"

#include <vesk_pieces/structure/tree_piece.hpp>

#include <vesk_core/tree_driver/outline_ops.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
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
namespace td = vesk_core::tree_driver;

// Equality covers all three fields, so two items that differ in their title alone are unequal
// although their key and place in the outline are the same.
struct Item {
  std::string key;
  std::string parent;  // empty: none
  std::string title;
  bool operator==(const Item&) const = default;
};
using Slot = ItemSlot<Item, std::string>;
using Keys = std::unordered_set<std::string>;

// Turns the empty-string convention into an empty optional. A parent that names no item is passed
// on unchanged, so {"x", "gone", "X"} gives "gone" and the source has to decide where x belongs.
std::optional<std::string> parent_key(const Item& item) {
  if (item.parent.empty()) return std::nullopt;
  return item.parent;
}

// Computes expected tokens from keys with the source's own function, so no test depends on a
// particular token number.
std::uint64_t tk(const char* key) {
  return key_token(key);
}

// A row: a label of "key:title" following the slot.
struct RowPiece {
  Slot slot;
  // Gets one entry per build and none for a rebind. Its size therefore tells whether a cell was
  // reused, and its order matches the order in which rows were built.
  std::vector<RNode>* built;
  RNode build(BuildCx& cx) && {
    props::LabelProps label;
    // Both reads are untracked and happen once, during the build, so the text names the item the
    // row was built for: item r30 titled "R" gives "r30:R".
    label.text = slot.key.get_untracked() + ":" + slot.item.get_untracked().title;
    const RNode node = cx.leaf(vesk_spec::kind::kLabel, label, {});
    built->push_back(node);
    return node;
  }
};

TEST(Branches, TheShapeFollowsKeysAndParents) {
  // Signals, the connection's work and the effect below are created under this child scope, so
  // disposing it at the end of the test ends them together.
  vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  scope.enter([] {
    Signal<std::vector<Item>> items{std::vector<Item>{}};
    auto conn = structure::branches([items] { return items.get(); },
                                    [](const Item& item) { return item.key; }, parent_key)
                    .connect();
    // Nothing is read before the first refresh; no items give an empty shape.
    EXPECT_EQ(conn->children_len(std::nullopt), 0u);
    EXPECT_THAT(conn->refresh(), IsEmpty());
    EXPECT_THAT(conn->tokens_now(), IsEmpty());
    EXPECT_EQ(conn->children_len(std::nullopt), 0u);

    // Covers the ways an item can hang in the outline: a and d are plain roots, b and c are
    // children of a, x has an unknown parent and s is its own parent. The roots are therefore a, x
    // and d.
    items.set({{"a", "", "A"},
               {"b", "a", "B"},
               {"x", "gone", "X"},
               {"s", "s", "S"},
               {"c", "a", "C"},
               {"d", "", "D"}});
    // Kept for the comparison after the title change: the fingerprint stands for keys and parents,
    // not for what the items contain.
    const structure::TreeFingerprint fingerprint = conn->refresh();
    // A parent naming no item makes a root, listed where it stands among the roots.
    ASSERT_EQ(conn->children_len(std::nullopt), 3u);
    EXPECT_EQ(conn->child_token(std::nullopt, 0), tk("a"));
    EXPECT_EQ(conn->child_token(std::nullopt, 1), tk("x"));
    EXPECT_EQ(conn->child_token(std::nullopt, 2), tk("d"));
    // Three roots occupy positions 0 to 2; a position past the end answers with token 0 instead of
    // failing.
    EXPECT_EQ(conn->child_token(std::nullopt, 3), 0u);
    EXPECT_EQ(conn->children_len(tk("a")), 2u);
    EXPECT_EQ(conn->child_token(tk("a"), 1), tk("c"));
    EXPECT_EQ(conn->children_len(tk("nothing")), 0u);
    // A self-parent item is no root but is listed.
    EXPECT_THAT(conn->tokens_now(),
                ElementsAre(tk("a"), tk("b"), tk("x"), tk("s"), tk("c"), tk("d")));
    EXPECT_EQ(conn->parent_of(tk("s")), std::optional<std::optional<std::uint64_t>>(tk("s")));
    // Absent (none) and root (some(none)) differ.
    EXPECT_EQ(conn->parent_of(tk("nothing")), std::nullopt);
    // std::in_place engages the outer optional and leaves the inner one empty, which means "known,
    // without a parent". A plain std::nullopt would build an empty outer optional, the answer for
    // an unknown token.
    EXPECT_EQ(conn->parent_of(tk("a")), std::optional<std::optional<std::uint64_t>>(std::in_place));
    EXPECT_EQ(conn->parent_of(tk("b")), std::optional<std::optional<std::uint64_t>>(tk("a")));
    EXPECT_EQ(conn->key_of(tk("c")), "c");
    EXPECT_EQ(conn->key_of(tk("nothing")), std::nullopt);
    EXPECT_EQ(conn->slot_for(tk("nothing")), std::nullopt);

    // A title change keeps the fingerprint; rebind delivers the new title, key first.
    std::optional<Slot> slot = conn->slot_for(tk("b"));
    ASSERT_TRUE(slot);
    std::vector<std::string> seen;
    // The item is tracked and the key is not, so a run is caused by the item alone and records
    // whichever key the slot holds then. If rebind wrote the item before the key, an eager run
    // could pair C2 with b.
    vesk_reactive::Effect([&, slot = *slot] {
      seen.push_back(slot.item.get().title + "/" + slot.key.get_untracked());
    });
    std::vector<Item> renamed = items.get_untracked();
    renamed[1].title = "B2";
    renamed[4].title = "C2";
    // Setting the items does not reach the slot by itself. The connection has to refresh, and the
    // slot then has to be rebound, before the effect sees B2.
    items.set(renamed);
    EXPECT_EQ(conn->refresh(), fingerprint);
    conn->rebind(*slot, tk("b"));
    vesk_reactive::flush_sync();
    conn->rebind(*slot, tk("c"));
    vesk_reactive::flush_sync();
    // Rebinding to an unknown token leaves the slot's contents alone, so the effect does not run
    // again and the list below ends with C2/c.
    conn->rebind(*slot, tk("nothing"));
    vesk_reactive::flush_sync();
    EXPECT_THAT(seen, ElementsAre("B/b", "B2/b", "C2/c"));
  });
  scope.dispose();
}

// Fixture for both forms of the outline. Tests drive it through the signals and emitted events,
// then read the result from the recorded patches, the native view state, the list driver's rows
// and the log of built rows.
class Outline : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    // The signals declared with the members are replaced here by ones created inside scope_, the
    // scope that the tests also dispose to tear a piece down.
    scope_.enter([&] {
      // The outline is g1 > a > a1 > a2 with b as a second child of g1, and leaf as a root without
      // children. Depths run from 0 for g1 to 3 for a2, which the indentation and reveal tests
      // rely on.
      items_ = Signal<std::vector<Item>>(std::vector<Item>{{"g1", "", "Group"},
                                                           {"a", "g1", "A"},
                                                           {"a1", "a", "A1"},
                                                           {"a2", "a1", "A2"},
                                                           {"b", "g1", "B"},
                                                           {"leaf", "", "Leaf"}});
      expanded_ = Signal<Keys>(Keys{});
      reveal_ = Signal<std::optional<std::string>>(std::optional<std::string>{});
      selected_ = Signal<std::vector<std::string>>(std::vector<std::string>{});
    });
  }

  auto source() {
    // The closure holds its own copy of the signal handle and reads it with a tracked get, so a
    // later items_.set reaches the outline on the next flush.
    return structure::branches([items = items_] { return items.get(); },
                               [](const Item& item) { return item.key; }, parent_key);
  }
  // Returns a piece that is not built yet, so each test can chain its own options first. Rows it
  // builds later are logged in built_ through the fixture pointer.
  auto piece() {
    return structure::tree(source(), [this](Slot slot) {
      return RowPiece{std::move(slot), &built_};
    });
  }
  // Neither answer is Native, so outlines with and without sections both take the list form. Call
  // it before build, because the form is chosen there.
  void composed_only() {
    toolkit_->set_capability(vesk_spec::Cap::Tree, vesk_process::Support::Emulated);
    toolkit_->set_capability(vesk_spec::Cap::TreeSections, vesk_process::Support::Unsupported);
  }
  void emit(RNode node, const Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
  }
  std::vector<props::TreePatch> tree_patches(RNode node) {
    return view_of(node).patches_of<props::TreePatch>();
  }
  // Lists the expanded tokens in the order their patches were sent, counted from the build.
  // Collapses are left out and a repeated expansion appears twice, so this is a history and not
  // the current state.
  std::vector<std::uint64_t> expansions(RNode node) {
    std::vector<std::uint64_t> opened;
    for (const auto& patch : tree_patches(node)) {
      if (const auto* set = std::get_if<props::TreePatch::SetExpanded>(&patch)) {
        if (set->expanded) opened.push_back(set->item);
      }
    }
    return opened;
  }
  // Includes the reload sent while the piece is built, so an untouched native outline counts 1.
  std::size_t reloads(RNode node) {
    std::size_t count = 0;
    for (const auto& patch : tree_patches(node)) {
      if (std::holds_alternative<props::TreePatch::Reload>(patch)) ++count;
    }
    return count;
  }
  // The composed outline's rows: the list driver's tokens.
  std::vector<std::uint64_t> rows(RNode list) {
    std::vector<std::uint64_t> tokens;
    const auto driver = tree_->list_driver(list);
    for (std::uint64_t row = 0; row < driver->row_count(); ++row) {
      tokens.push_back(driver->token_at(row));
    }
    return tokens;
  }
  // The composed row's list item token is the hash of the outline token.
  static std::uint64_t row_of(const char* key) { return key_token(tk(key)); }
  // Makes the toolkit show a range of rows, which is what causes cells to be built or reused, and
  // returns the cells. Callers flush before looking at the result.
  std::vector<void*> show(RNode list, std::uint64_t first, std::uint64_t count) {
    return toolkit_->show_rows(*tree_->node_handle_any(list), first, count);
  }
  // The first node at or below `node`, in pre-order, that has handlers.
  RNode handled(RNode node) {
    if (!tree_->handlers_for(node).empty()) return node;
    for (const RNode child : children(node)) {
      if (const RNode found = handled(child); found != RNode{}) return found;
    }
    return RNode{};
  }
  // The first label at or below `node`.
  RNode first_label(RNode node) {
    if (tree_->node_kind(node) == vesk_spec::kind::kLabel) return node;
    for (const RNode child : children(node)) {
      if (const RNode found = first_label(child); found != RNode{}) return found;
    }
    return RNode{};
  }
  // The "?" keeps a label without any text apart from one with empty text, which is what a leaf's
  // glyph shows.
  std::string text_of(RNode label) { return view_of(label).native().text.value_or("?"); }

  // Holds work posted to the main thread until a test runs it. The composed selection and reveal
  // tests drain it between and after flushes.
  MainQueue queue_;
  Signal<std::vector<Item>> items_{std::vector<Item>{}};
  Signal<Keys> expanded_{Keys{}};
  Signal<std::optional<std::string>> reveal_{std::optional<std::string>{}};
  Signal<std::vector<std::string>> selected_{std::vector<std::string>{}};
  std::vector<RNode> built_;
  // A member and not a local of the test, because the menu's cleanup function writes to it when a
  // scope is disposed, possibly after the test body has returned.
  std::vector<std::string> calls_;
};

TEST_F(Outline, ASecondBuildStops) {
  auto value = piece();
  // std::move is only a cast, and the piece marks itself as built, so the same object can be
  // offered again below to reach the fatal error.
  build(std::move(value));
  try {
    build(std::move(value));
    FAIL() << "a second build went through";
  } catch (const vesk::FatalError& error) {
    EXPECT_STREQ(error.what(), "TreePiece built once");
  }
}

TEST_F(Outline, TheFormFollowsTheCapabilityAsked) {
  struct Case {
    bool sections;
    bool multiple;
    vesk_process::Support tree;
    vesk_process::Support sectioned;
    std::string_view kind;
  };
  using vesk_process::Support;
  // Each case gives the two capabilities opposite outcomes, so the resulting kind reveals which
  // one was asked. Plain outlines ask Tree, sectioned ones ask TreeSections, and sectioned ones
  // with multiple selection ask Tree again. Only Native yields the native tree; Emulated falls
  // back to the list just as Unsupported does.
  const Case cases[] = {
      {false, false, Support::Native, Support::Unsupported, vesk_spec::kind::kTree},
      {false, false, Support::Emulated, Support::Native, vesk_spec::kind::kList},
      {true, false, Support::Unsupported, Support::Native, vesk_spec::kind::kTree},
      {true, false, Support::Native, Support::Emulated, vesk_spec::kind::kList},
      {true, true, Support::Native, Support::Unsupported, vesk_spec::kind::kTree},
      {true, true, Support::Unsupported, Support::Native, vesk_spec::kind::kList},
  };
  for (const Case& c : cases) {
    toolkit_->set_capability(vesk_spec::Cap::Tree, c.tree);
    toolkit_->set_capability(vesk_spec::Cap::TreeSections, c.sectioned);
    const RNode node = build(piece().sections(c.sections).multiple(c.multiple));
    EXPECT_EQ(tree_->node_kind(node), c.kind) << c.sections << c.multiple;
    // Both forms register a tree driver, which is why later tests can send Disclosure events and
    // try moves on a composed outline too.
    EXPECT_NE(tree_->tree_driver(node), nullptr);
  }
}

// ---- The native outline ----

TEST_F(Outline, NativePropsAndDriverAnswers) {
  const RNode node = build(piece()
                               .sections()
                               .on_selection([](std::vector<std::string>) {})
                               .type_ahead([](const std::string& key) { return "t " + key; })
                               .row_id([](const std::string& key) { return "id-" + key; })
                               .row_height(structure::RowHeight::Fixed{32}));
  const auto& made = *view_of(node).props_as<props::TreeProps>();
  EXPECT_TRUE(made.sidebar_style);
  // No selectable option is set above; giving on_selection is enough. Likewise reorderable stays
  // false because movable was not asked for.
  EXPECT_TRUE(made.selectable);
  EXPECT_FALSE(made.reorderable);
  const auto driver = tree_->tree_driver(node);
  EXPECT_EQ(driver->fixed_row_height, 32);
  EXPECT_EQ(driver->child_count(std::nullopt), 2u);
  // With sections on, a group is a root that has children. The next two lines each break one half
  // of that condition.
  EXPECT_TRUE(driver->is_group(tk("g1")));
  EXPECT_FALSE(driver->is_group(tk("leaf")));  // a root without children
  EXPECT_FALSE(driver->is_group(tk("a")));     // expandable, not a root
  EXPECT_TRUE(driver->is_expandable(tk("a1")));
  EXPECT_FALSE(driver->is_expandable(tk("a2")));
  EXPECT_EQ(driver->type_select_text(tk("b")), "t b");
  // Tokens without an item get neutral answers, and the callbacks are not handed a made-up key:
  // the text would otherwise be "t gone".
  EXPECT_EQ(driver->type_select_text(tk("gone")), "");
  EXPECT_EQ(driver->key_for_id("id-a1"), tk("a1"));
  EXPECT_EQ(driver->key_for_id("id-gone"), std::nullopt);
  EXPECT_EQ(reloads(node), 1u);

  // Cells are built from the item's slot and rebound with their element id.
  const vesk_spec::TreeSource& native = *view_of(node).rows().tree_source;
  void* cell = toolkit_->make_cell();
  native.bind(tk("a"), cell);
  ASSERT_EQ(built_.size(), 1u);
  EXPECT_EQ(tree_->find_by_id("id-a"), built_[0]);
  // Recycling keeps the built content in the cell. Binding b then moves the same node to the new
  // item, so the build count stays at 1 and the node answers to id-b.
  native.recycle(cell);
  native.bind(tk("b"), cell);
  EXPECT_EQ(built_.size(), 1u);
  EXPECT_EQ(tree_->find_by_id("id-b"), built_[0]);
}

TEST_F(Outline, AnotherRowMenuReleasesTheFirstMenusScope) {
  const RNode node = build(piece().context_menu([&](const std::string& key) {
    calls_.push_back("menu " + key);
    // The factory runs inside a scope made for that one menu, so this cleanup records the moment
    // when the menu's resources are released.
    vesk_reactive::Scope::current().on_cleanup([this, key] { calls_.push_back("gone " + key); });
    return std::vector<menus::MenuEntry>{menus::MenuEntry::make(key)};
  }));
  const auto driver = tree_->tree_driver(node);
  ASSERT_TRUE(driver->context_menu);
  EXPECT_EQ(driver->context_menu(tk("a")).size(), 1u);
  // An unknown token returns an empty menu without calling the factory, so calls_ gets no "menu
  // gone" entry.
  EXPECT_TRUE(driver->context_menu(tk("gone")).empty());
  EXPECT_EQ(driver->context_menu(tk("b")).size(), 1u);
  // The first menu's scope is disposed before the second menu is made, so at most one row menu's
  // resources are alive at a time.
  EXPECT_THAT(calls_, ElementsAre("menu a", "gone a", "menu b"));
  // The last menu goes with the piece.
  scope_.dispose();
  EXPECT_THAT(calls_, ElementsAre("menu a", "gone a", "menu b", "gone b"));
}

TEST_F(Outline, BoundExpansionIsAppliedParentsFirstAndFollowsTheUser) {
  // An unordered set gives no usable order, so the outline has to sort out parents first itself.
  // The key "gone" has no item and produces no patch.
  expanded_.set(Keys{"a2", "a1", "a", "g1", "gone"});
  std::vector<std::pair<std::string, bool>> told;
  const RNode node = build(piece().expanded(expanded_).on_expansion(
      [&](std::string key, bool flag) { told.emplace_back(key, flag); }));
  EXPECT_THAT(expansions(node), ElementsAre(tk("g1"), tk("a"), tk("a1"), tk("a2")));

  // The user's expansion is written to the bound set and told once; a repeat changes nothing.
  emit(node, Event::Disclosure{tk("b"), true});
  emit(node, Event::Disclosure{tk("b"), true});
  EXPECT_TRUE(expanded_.get_untracked().contains("b"));
  // Checked before the flush: the bound set and the callback are updated while the event is
  // handled, and the second identical event finds b already expanded.
  EXPECT_THAT(told, ElementsAre(std::pair<std::string, bool>{"b", true}));
  flush();
  EXPECT_TRUE(view_of(node).rows().expanded_items.contains(tk("b")));

  // The application's removal collapses the row.
  expanded_.update([](Keys& keys) { keys.erase("a1"); });
  flush();
  EXPECT_FALSE(view_of(node).rows().expanded_items.contains(tk("a1")));
  EXPECT_TRUE(view_of(node).rows().expanded_items.contains(tk("a")));
}

TEST_F(Outline, AnUnboundUserExpansionSurvivesAReload) {
  std::vector<std::pair<std::string, bool>> told;
  const RNode node = build(
      piece().on_expansion([&](std::string key, bool flag) { told.emplace_back(key, flag); }));
  EXPECT_THAT(expansions(node), IsEmpty());
  emit(node, Event::Disclosure{tk("a"), true});
  emit(node, Event::Disclosure{tk("a"), true});
  // An event for a token without an item is ignored: it is neither told nor stored.
  emit(node, Event::Disclosure{tk("gone"), true});
  EXPECT_THAT(told, ElementsAre(std::pair<std::string, bool>{"a", true}));
  EXPECT_THAT(expansions(node), ElementsAre(tk("a")));

  // A title change reloads the view and expands the row again.
  std::vector<Item> renamed = items_.get_untracked();
  renamed[1].title = "A!";
  items_.set(renamed);
  flush();
  // One reload comes from the build and one from the title change, although keys and parents
  // stayed the same.
  EXPECT_EQ(reloads(node), 2u);
  // The history holds a twice: once for the user's event and once after the reload. Without a
  // bound set, the piece's own record is the source for the second.
  EXPECT_THAT(expansions(node), ElementsAre(tk("a"), tk("a")));
  EXPECT_TRUE(tree_->tree_driver(node)->is_expanded(tk("a")));
}

TEST_F(Outline, SelectionLeavesGroupRowsOutAndFollowsSelected) {
  // Set before the build, so the first selection is checked without a flush; the later change
  // needs one.
  selected_.set({"b"});
  std::vector<std::vector<std::string>> told;
  const RNode node = build(
      piece()
          .sections()
          .selected([s = selected_] { return s.get(); })
          .on_selection([&](std::vector<std::string> keys) { told.push_back(std::move(keys)); }));
  EXPECT_EQ(view_of(node).rows().selected_rows, std::vector<std::uint64_t>{tk("b")});
  // Three tokens shrink to one key: g1 is a group row because sections are on, gone has no item,
  // and a remains.
  emit(node, Event::TreeSelectionChanged{{tk("g1"), tk("a"), tk("gone")}});
  EXPECT_THAT(told, ElementsAre(ElementsAre("a")));
  selected_.set({"a", "b"});
  flush();
  EXPECT_EQ(view_of(node).rows().selected_rows, (std::vector<std::uint64_t>{tk("a"), tk("b")}));
}

TEST_F(Outline, RevealExpandsAncestorsTopMostFirstIntoTheBoundSet) {
  const RNode node = build(piece().expanded(expanded_).reveal(reveal_));
  reveal_.set("a2");
  flush();
  // The path to a2 is opened from g1 down to a1. The target itself stays closed, since revealing a
  // row does not require showing its children.
  EXPECT_THAT(expansions(node), ElementsAre(tk("g1"), tk("a"), tk("a1")));
  EXPECT_EQ(expanded_.get_untracked(), (Keys{"g1", "a", "a1"}));
  ASSERT_FALSE(tree_patches(node).empty());
  // The reveal comes after the expansions because the native view can show a2 only once its
  // ancestors are open.
  EXPECT_EQ(tree_patches(node).back(), props::TreePatch(props::TreePatch::Reveal{tk("a2")}));
  // The expansion watch finds the ancestors already known and sends nothing more.
  EXPECT_THAT(expansions(node), ElementsAre(tk("g1"), tk("a"), tk("a1")));
  const std::size_t before = tree_patches(node).size();
  // Clearing the target asks for nothing, so the patch count stays where it was and the opened
  // rows are not collapsed.
  reveal_.set(std::nullopt);
  flush();
  EXPECT_EQ(tree_patches(node).size(), before);
}

TEST_F(Outline, MovesAreCheckedBeforeTheGuard) {
  std::vector<std::string> guarded;
  std::vector<std::string> moved;
  const RNode node =
      build(piece()
                .movable()
                .move_guard([&](const std::string& key, const std::optional<std::string>& parent,
                                std::optional<std::uint64_t>) {
                  guarded.push_back(key + ">" + parent.value_or("top"));
                  // A true answer from the guard refuses the move. Here that stops b wherever it
                  // is dropped and lets other items through.
                  return key == "b";
                })
                .on_move([&](std::string key, std::optional<std::string> parent,
                             std::optional<std::uint64_t> position) {
                  moved.push_back(key + ">" + parent.value_or("top") + "@" +
                                  std::to_string(position.value_or(99)));
                }));
  EXPECT_TRUE(view_of(node).props_as<props::TreeProps>()->reorderable);
  struct Case {
    const char* item;
    std::optional<const char*> parent;
    bool allowed;
  };
  // The first four rows fail the outline's own checks and must not reach the guard. The fifth
  // passes them and is stopped by the guard. The last two go through: a2 to the top level, and a1
  // up to g1, which is an ancestor and so no loop.
  const Case cases[] = {
      {"a", "a", false},      // onto itself
      {"a", "a2", false},     // into its own subtree
      {"a", "leaf", false},   // under a row that cannot expand
      {"gone", "g1", false},  // no key
      {"b", "a", false},      // the guard refuses
      {"a2", std::nullopt, true}, {"a1", "g1", true},
  };
  for (const Case& c : cases) {
    std::optional<std::uint64_t> parent;
    if (c.parent) parent = tk(*c.parent);
    EXPECT_EQ(td::tree_try_move(node, tk(c.item), parent, 1).has_value(), c.allowed) << c.item;
  }
  // An allowed move asks the guard again when it is carried out.
  EXPECT_THAT(guarded, ElementsAre("b>a", "a2>top", "a2>top", "a1>g1", "a1>g1"));
  EXPECT_THAT(moved, ElementsAre("a2>top@1", "a1>g1@1"));
}

TEST_F(Outline, ParentLoopsAndDuplicateKeysBuildRevealAndExpandInBothForms) {
  // p and q are each other's parent, so neither is reachable from a root. The key d occurs twice,
  // first under r and then under itself. Any walk up or down that does not remember visited tokens
  // would fail to end here.
  items_.set({{"r", "", "R"},
              {"p", "q", "P"},
              {"q", "p", "Q"},
              {"d", "r", "D1"},
              {"d", "d", "D2"},
              {"c", "d", "C"}});
  // The native form goes first because composed_only changes the toolkit for the rest of the test.
  for (const bool composed : {false, true}) {
    if (composed) composed_only();
    const Signal<std::optional<std::string>> target =
        scope_.enter([] { return Signal<std::optional<std::string>>(std::nullopt); });
    // Each round needs its own set: the disclosure below writes r into it, and a shared one would
    // start the second round with r already open.
    const Signal<Keys> open = scope_.enter([] { return Signal<Keys>(Keys{"d", "p", "q"}); });
    const RNode node = build(piece().expanded(open).reveal(target).movable());
    // Following parents from p leads to q and back to p, so the search for ancestors has to stop
    // at a token it has seen.
    target.set("p");
    flush();
    target.set("c");
    flush();
    emit(node, Event::Disclosure{tk("r"), true});
    flush();
    EXPECT_TRUE(open.get_untracked().contains("r"));
    // Each of p and q lies below the other, so the move counts as one into the item's own subtree.
    EXPECT_FALSE(td::tree_try_move(node, tk("p"), tk("q"), std::nullopt).has_value());
    if (composed) {
      // Each token once: r, then d (expanded) with its children listed once.
      const std::vector<std::uint64_t> shown = rows(node);
      const std::unordered_set<std::uint64_t> distinct(shown.begin(), shown.end());
      EXPECT_EQ(distinct.size(), shown.size());
      EXPECT_EQ(shown.front(), row_of("r"));
    }
  }
}

// ---- The composed outline ----

TEST_F(Outline, ComposedRowsAreIndentedWithGlyphs) {
  composed_only();
  std::vector<std::pair<std::string, bool>> told;
  const RNode list = build(
      piece().on_expansion([&](std::string key, bool flag) { told.emplace_back(key, flag); }));
  EXPECT_EQ(tree_->node_kind(list), vesk_spec::kind::kList);
  // Nothing is expanded yet, so just the two roots have rows.
  EXPECT_THAT(rows(list), ElementsAre(row_of("g1"), row_of("leaf")));

  // The driver's disclosure opens a row; its children follow it.
  emit(list, Event::Disclosure{tk("g1"), true});
  flush();
  emit(list, Event::Disclosure{tk("a"), true});
  flush();
  // The list is the outline flattened in pre-order through open rows. a1 is listed but closed, so
  // a2 has no row.
  EXPECT_THAT(rows(list),
              ElementsAre(row_of("g1"), row_of("a"), row_of("a1"), row_of("b"), row_of("leaf")));
  EXPECT_THAT(told, ElementsAre(std::pair<std::string, bool>{"g1", true},
                                std::pair<std::string, bool>{"a", true}));

  show(list, 0, 5);
  flush();
  // Five visible rows are built from top to bottom, so built_[i] belongs to row i: g1, a, a1, b,
  // leaf.
  ASSERT_EQ(built_.size(), 5u);
  // Row 2 (a1, depth 2): the content's row container sits in the indented shell.
  const RNode content = built_[2];
  const RNode row = *tree_->parent_of(content);
  const RNode shell = *tree_->parent_of(row);
  place(shell, vesk_geometry::Rect{{0, 0}, {300, 24}});
  // Each level indents by 14 points: depth 2 gives 28, and 300 - 28 leaves a width of 272.
  EXPECT_EQ(frame(row).origin.x, 28);
  EXPECT_EQ(frame(row).size.width, 272);
  // Narrower than the indentation: placed at the width with no width left.
  place(shell, vesk_geometry::Rect{{0, 0}, {20, 24}});
  EXPECT_EQ(frame(row).origin.x, 20);
  EXPECT_EQ(frame(row).size.width, 0);

  const RNode glyph_a1 = first_label(row);
  // The right-pointing triangle marks a closed row with children and the down-pointing one an open
  // row. a1 is closed; a, in the next check, is open.
  EXPECT_EQ(text_of(glyph_a1), "\u25B6");
  EXPECT_EQ(text_of(first_label(*tree_->parent_of(built_[1]))), "\u25BC");
  // The glyph column is 18 points wide, also for a leaf.
  const RNode leaf_row = *tree_->parent_of(built_[4]);
  EXPECT_EQ(text_of(first_label(leaf_row)), "");
  place(*tree_->parent_of(leaf_row), vesk_geometry::Rect{{0, 0}, {300, 24}});
  // leaf has depth 0, so its content is offset by the glyph column alone, even though the glyph is
  // empty.
  EXPECT_EQ(frame(built_[4]).origin.x, 18);

  // A tap on a leaf's glyph does nothing; on a parent's glyph it toggles.
  told.clear();
  emit(handled(leaf_row), Event::Tap{{1, 1}});
  flush();
  EXPECT_THAT(told, IsEmpty());
  emit(handled(row), Event::Tap{{1, 1}});
  flush();
  EXPECT_THAT(told, ElementsAre(std::pair<std::string, bool>{"a1", true}));
  // This is the label node found earlier, so the glyph changes in place and the row is not
  // rebuilt.
  EXPECT_EQ(text_of(glyph_a1), "\u25BC");
}

TEST_F(Outline, AComposedRowReusedForAnotherItemIsReboundNotRebuilt) {
  composed_only();
  std::vector<Item> many;
  for (int i = 0; i < 60; ++i) many.push_back(Item{"r" + std::to_string(i), "", "R"});
  // With r59 closed the list has 60 rows, numbered 0 to 59. Opening it adds kid as row 60, the
  // 61st, far enough from row 0 for the cell to be reused.
  many.push_back(Item{"kid", "r59", "Kid"});
  items_.set(many);
  const RNode list = build(
      piece().expanded(expanded_).row_id([](const std::string& key) { return "row-" + key; }));
  expanded_.set(Keys{"r59"});
  flush();
  ASSERT_EQ(rows(list).size(), 61u);
  std::vector<void*> cells = show(list, 0, 1);
  flush();
  ASSERT_EQ(built_.size(), 1u);
  const RNode content = built_[0];
  // The content sits in the row container, which sits in the shell. In this form the element id
  // belongs to the shell, so the id lookups compare against it.
  const RNode shell = *tree_->parent_of(*tree_->parent_of(content));
  EXPECT_EQ(tree_->find_by_id("row-r0"), shell);
  // Scrolling to the end reuses the cell for the child at depth 1.
  toolkit_->show_rows(*tree_->node_handle_any(list), 60, 1);
  flush();
  EXPECT_EQ(built_.size(), 1u);
  EXPECT_EQ(tree_->find_by_id("row-kid"), shell);
  place(shell, vesk_geometry::Rect{{0, 0}, {300, 24}});
  // The rebind also updates the indentation: the shell was built at depth 0 and now places its row
  // at 1 * 14 points.
  EXPECT_EQ(frame(*tree_->parent_of(content)).origin.x, 14);
}

TEST_F(Outline, AComposedRowBuiltForAGoneItemShowsTheLiveRowItIsReusedFor) {
  composed_only();
  // Items read from a plain vector: refreshing the outline's connection through the selection
  // alone leaves the list's rows behind, so the list builds a row for an item now gone.
  std::vector<Item> plain;
  for (int i = 0; i < 60; ++i) plain.push_back(Item{"r" + std::to_string(i), "", "R"});
  const RNode list = build(
      structure::tree(structure::branches([&plain] { return plain; },
                                          [](const Item& item) { return item.key; }, parent_key),
                      [this](Slot slot) {
                        return RowPiece{std::move(slot), &built_};
                      })
          .selected([s = selected_] { return s.get(); }));
  // The vector is no signal, so erasing r0 notifies nobody. The selection change that follows is
  // what makes the outline refresh its connection.
  plain.erase(plain.begin());
  selected_.set({"r5"});
  flush();
  ASSERT_EQ(rows(list).front(), row_of("r0"));
  show(list, 0, 1);
  flush();
  // No slot exists for r0 any more, so its cell stays without content and the row builder is not
  // called.
  EXPECT_TRUE(built_.empty());
  // The cell is reused for a live row: that row is built in it.
  show(list, 30, 1);
  flush();
  // Row 30 is still r30 because the list's rows keep counting r0, although r30 now stands at index
  // 29 in the vector.
  ASSERT_EQ(built_.size(), 1u);
  EXPECT_EQ(view_of(built_[0]).props_as<props::LabelProps>()->text, "r30:R");
}

TEST_F(Outline, AComposedHeaderSelectionIsRefusedAndRestored) {
  composed_only();
  std::vector<std::vector<std::string>> told;
  expanded_.set(Keys{"g1"});
  const RNode list = build(piece().sections().expanded(expanded_).on_selection(
      [&](std::vector<std::string> keys) { told.push_back(std::move(keys)); }));
  ASSERT_THAT(rows(list), ElementsAre(row_of("g1"), row_of("a"), row_of("b"), row_of("leaf")));
  // A list event carries row positions, not tokens: 1 is a, since g1 takes row 0.
  emit(list, Event::SelectionChanged{{1}});
  queue_.run_until_idle();
  flush();
  // The queue is drained on both sides of the flush, so work posted by the event and work posted
  // by the effects are both finished before the checks.
  queue_.run_until_idle();
  EXPECT_THAT(told, ElementsAre(ElementsAre("a")));
  const std::vector<std::uint64_t> shown = view_of(list).rows().selected_rows;
  EXPECT_EQ(shown, std::vector<std::uint64_t>{1});
  // Rows 0 and 2 are the header g1 and b. The whole selection is refused because of the header,
  // where the native form would drop g1 and keep the rest; nothing is told, and row 1 is put back.
  emit(list, Event::SelectionChanged{{0, 2}});
  flush();
  queue_.run_until_idle();
  EXPECT_THAT(told, ElementsAre(ElementsAre("a")));
  EXPECT_EQ(view_of(list).rows().selected_rows, std::vector<std::uint64_t>{1});
}

TEST_F(Outline, AComposedRevealExpandsNearestFirstAndScrolls) {
  composed_only();
  std::vector<std::pair<std::string, bool>> told;
  const RNode list = build(piece().reveal(reveal_).on_expansion(
      [&](std::string key, bool flag) { told.emplace_back(key, flag); }));
  reveal_.set("a2");
  flush();
  queue_.run_until_idle();
  flush();
  // The walk starts at the target's parent and goes up, telling a1, a and then g1. The native form
  // sends its expansions in the opposite order.
  EXPECT_THAT(told, ElementsAre(std::pair<std::string, bool>{"a1", true},
                                std::pair<std::string, bool>{"a", true},
                                std::pair<std::string, bool>{"g1", true}));
  EXPECT_THAT(rows(list), ElementsAre(row_of("g1"), row_of("a"), row_of("a1"), row_of("a2"),
                                      row_of("b"), row_of("leaf")));
  // a2 is at position 3 only after all three ancestors are open; the scroll has to use the row
  // list as it stands then.
  EXPECT_EQ(view_of(list).rows().scrolled_to_row, 3u);
}

}  // namespace
}  // namespace vesk_pieces::testing
