// Keyed repetition: surviving rows keep their nodes and state and are rebound, new keys are
// built, vanished ones disposed before their nodes go, the order follows the items, and a
// failed update leaves the host holding exactly the rows it knows.
#include "piece_fixture.hpp"

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/structure/each.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using containers::column;
using structure::each;
using structure::items;
using structure::ItemSlot;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vesk_reactive::Effect;
using vesk_reactive::Scope;
using vesk_reactive::Signal;

using Slot = ItemSlot<std::string, std::string>;

class Each : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    // The signal is created inside the fixture's scope, which is ready only after the base set-up;
    // the optional allows for that delay.
    list.emplace(scope_.enter([] { return Signal<std::vector<std::string>>({}); }));
  }

  // Repeats a label per text of `list`, keyed by the text; records what each row was built for,
  // gives each row a text signal ("typed") and counts the runs of an effect reading the slot.
  auto repetition() {
    // The lambda copies the signal handle, not the list, and its tracked get() is what makes the
    // repetition update when the list is set.
    return each(
        items([list = *list] { return list.get(); }, [](const std::string& text) { return text; }),
        [this](Slot slot) {
          // An untracked read keeps the building code from subscribing to the slot; the copy stays
          // the text the row was built for, even after a rebind.
          const std::string text = slot.item.get_untracked();
          built.push_back(text);
          // A key that is built again, or appears twice, replaces the entry, so the map holds the
          // signal of the latest row built for that text.
          typed.insert_or_assign(text, Signal<std::string>(""));
          // Both reads are tracked, so the effect runs once when the row is built and again when
          // its slot is rebound.
          Effect([this, slot] {
            slot_reads[slot.key.get()] += 1;
            static_cast<void>(slot.item.get());
          });
          // Registered in the row's own scope, so an entry in `disposed` means that this row was
          // disposed. The text is captured by value and the clean-up need not read the slot.
          Scope::current().on_cleanup([this, text] { disposed.push_back(text); });
          return Label{text};
        });
  }
  // Follows the order of the host's nodes. The cast is to a reference, so a child that is not a
  // label throws instead of being skipped.
  std::vector<std::string> texts(RNode host) {
    std::vector<std::string> out;
    for (const RNode child : children(host))
      out.push_back(
          std::any_cast<const vesk_spec::props::LabelProps&>(view_of(child).props()).text);
    return out;
  }
  // Setting the signal only schedules the update; flush carries it out. Lists set before the first
  // build need no flush, as nothing reads them yet.
  void show(std::vector<std::string> texts) {
    list->set(std::move(texts));
    flush();
  }

  std::optional<Signal<std::vector<std::string>>> list;
  std::vector<std::string> built;
  std::vector<std::string> disposed;
  std::map<std::string, Signal<std::string>> typed;
  std::map<std::string, int> slot_reads;
};

TEST_F(Each, AMoveKeepsEveryRowAndItsStateAndOnlyReordersTheNodes) {
  list->set({"a", "b", "c"});
  const RNode host = build(repetition());
  const std::vector<RNode> before = children(host);
  typed.at("a").set("typed into a");
  // The first build's records are cleared, so the empty lists and logs below speak for the update
  // alone.
  built.clear();
  toolkit_->clear_log();

  show({"c", "a", "b"});
  EXPECT_THAT(built, IsEmpty());
  EXPECT_THAT(disposed, IsEmpty());
  // From a, b, c to c, a, b: the old nodes 2, 0 and 1, in that order, and no new ones.
  EXPECT_THAT(children(host), ElementsAre(before[2], before[0], before[1]));
  EXPECT_THAT(log_of("realize"), IsEmpty());
  EXPECT_THAT(log_of("remove"), IsEmpty());
  // One reorder of the host's children moves each of the three native views once.
  EXPECT_THAT(log_of("move_child"), SizeIs(3));
  EXPECT_EQ(typed.at("a").get_untracked(), "typed into a");
  // The native views follow: the labels sit in the window's view in the new order.
  std::vector<std::string> native;
  for (const vesk_spec::View& view :
       vesk_testing::RecordingToolkit::recorded(tree_->node_data(root())->view).children) {
    native.push_back(std::any_cast<const vesk_spec::props::LabelProps&>(
                         vesk_testing::RecordingToolkit::recorded(view).props())
                         .text);
  }
  EXPECT_THAT(native, ElementsAre("c", "a", "b"));
}

TEST_F(Each, AnInsertedKeyIsBuiltForItsPositionBetweenTheSurvivors) {
  list->set({"a", "b"});
  const RNode host = build(repetition());
  const std::vector<RNode> before = children(host);
  show({"a", "x", "b"});
  // `built` was not cleared, so a and b come from the first build and x is the only row the update
  // built.
  EXPECT_THAT(built, ElementsAre("a", "b", "x"));
  EXPECT_THAT(texts(host), ElementsAre("a", "x", "b"));
  EXPECT_EQ(children(host)[0], before[0]);
  EXPECT_EQ(children(host)[2], before[1]);
}

TEST_F(Each, DuplicateKeysMatchInOrderAndSurplusRowsGo) {
  list->set({"a", "a", "b"});
  const RNode host = build(repetition());
  const std::vector<RNode> before = children(host);
  show({"a", "b"});
  // The one "a" left pairs with the first old "a", node 0. The second, node 1, finds no partner
  // and goes, while "b" keeps node 2.
  EXPECT_THAT(children(host), ElementsAre(before[0], before[2]));
  EXPECT_THAT(disposed, ElementsAre("a"));
  EXPECT_FALSE(exists(before[1]));
}

TEST_F(Each, AnUnchangedListRebindsEveryRowInPlace) {
  std::optional<Signal<int>> nudge;
  nudge.emplace(scope_.enter([] { return Signal<int>(0); }));
  list->set({"a", "b"});
  const RNode host = build(each(items(
                                    [list = *list, nudge = *nudge] {
                                      // Reading nudge makes the source run again while the list
                                      // stays equal, which setting the same list might not show.
                                      static_cast<void>(nudge.get());
                                      return list.get();
                                    },
                                    [](const std::string& text) { return text; }),
                                [this](Slot slot) {
                                  Effect([this, slot] {
                                    // The key is read untracked, so only the item can rerun this
                                    // effect.
                                    slot_reads[slot.key.get_untracked()] += 1;
                                    static_cast<void>(slot.item.get());
                                  });
                                  return Label{slot.item.get_untracked()};
                                }));
  const std::vector<RNode> before = children(host);
  toolkit_->clear_log();
  nudge->set(1);
  flush();
  // One run from the build and one from the rebind: a row's readers are notified even when its new
  // item equals the old one.
  EXPECT_EQ(slot_reads["a"], 2);
  EXPECT_EQ(slot_reads["b"], 2);
  EXPECT_EQ(children(host), before);
  EXPECT_THAT(log_of("move_child"), IsEmpty());
}

TEST_F(Each, AnEmptySourceTakesNoRoomAndRowsAppearWithItems) {
  const RNode col =
      build(column(Block{{10, 10}}, repetition(), Block{{10, 10}}).spacing(tokens::Space::Small));
  const RNode host = children(col).at(1);
  EXPECT_EQ(child_count(host), 0u);
  // 10 + 8 + 10: the empty host adds neither height nor a second gap.
  EXPECT_EQ(measure(col, 100, std::nullopt).height, 28);

  show({"a", "b"});
  EXPECT_THAT(texts(host), ElementsAre("a", "b"));
  // The rows are the column's own children: spaced like them.
  toolkit_->answers().node_sizes[vesk_core::tree::to_node_id(children(host)[0]).value] = {10, 5};
  toolkit_->answers().node_sizes[vesk_core::tree::to_node_id(children(host)[1]).value] = {10, 5};
  // Four children with three gaps make 54. Were the host one child with its rows packed inside,
  // the gap between the rows would be lost and the height would be 46.
  EXPECT_EQ(measure(col, 100, std::nullopt).height, 10 + 8 + 5 + 8 + 5 + 8 + 10);
}

TEST_F(Each, ARemovedRowIsDisposedBeforeItsNodeLeaves) {
  list->set({"a", "b"});
  // The clean-up below needs the host, but build returns it only after the rows exist, so it is
  // captured by reference and filled in afterwards.
  std::optional<RNode> host;
  std::vector<std::size_t> children_at_cleanup;
  host = build(each(
      items([list = *list] { return list.get(); }, [](const std::string& text) { return text; }),
      [&](Slot slot) {
        Scope::current().on_cleanup([&] { children_at_cleanup.push_back(child_count(*host)); });
        return Label{slot.item.get_untracked()};
      }));
  const RNode b_node = children(*host)[1];
  show({"a"});
  // Two children at clean-up time show that b's node was still attached when its scope was
  // disposed; the check after it shows the node gone once the update ends.
  EXPECT_THAT(children_at_cleanup, ElementsAre(2u));
  EXPECT_FALSE(exists(b_node));
  // Comes after the expectations, so whatever the remaining row's clean-up adds is not counted.
  scope_.dispose();  // the clean-ups reach this test's locals
}

TEST_F(Each, DisposingTheOwnerScopeDisposesEveryRowAndEndsTheRepetition) {
  list->set({"a", "b"});
  // A child of the fixture's scope: the list signal lives in the parent and can still be set once
  // the owner is disposed.
  const Scope owner = scope_.enter([] { return Scope::child(); });
  const RNode host = owner.enter([&] {
    BuildCx cx{root()};
    return std::move(repetition()).build(cx);
  });
  owner.dispose();
  EXPECT_THAT(disposed, ElementsAre("a", "b"));
  built.clear();
  show({"a", "b", "c"});
  EXPECT_THAT(built, IsEmpty());
  // Disposal ends the rows' scopes and the updates but leaves the nodes in the host, so the two
  // old ones remain and "c" never appears.
  EXPECT_EQ(child_count(host), 2u);
}

TEST_F(Each, AFailedUpdateLeavesNoRowsTheHostDoesNotKnowAndTheNextOneBuildsCleanly) {
  list->set({"a", "b"});
  // A row whose build attaches its node and then fails.
  struct Failing {
    RNode build(BuildCx& cx) && {
      // The label is attached before the throw, which leaves a node that belongs to no finished
      // row.
      std::move(Label{"half"}).build(cx);
      throw std::runtime_error("row failed");
    }
  };
  const RNode host = build(each(
      items([list = *list] { return list.get(); }, [](const std::string& text) { return text; }),
      [](Slot slot) -> AnyPiece {
        const std::string text = slot.item.get_untracked();
        if (text == "bad") return Failing{};
        return Label{text};
      }));
  list->set({"a", "bad", "b"});
  // set and flush are kept apart here, instead of using show, so that the exception is seen to
  // come from the flush.
  EXPECT_THROW(flush(), std::runtime_error);
  vesk_reactive::recover_from_panic();
  // The surviving "a" goes too, not just the half-built row: the host is emptied and the next
  // update starts from nothing.
  EXPECT_EQ(child_count(host), 0u);

  show({"a", "b"});
  EXPECT_THAT(texts(host), ElementsAre("a", "b"));
  // A reorder after the rebuild works only if the repetition's record of its rows matches the
  // host's children again.
  show({"b", "a"});
  EXPECT_THAT(texts(host), ElementsAre("b", "a"));
}

}  // namespace
}  // namespace vesk_pieces::testing
