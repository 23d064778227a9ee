// Rebuild on key and conditional pieces: the branch follows the key or condition, equal keys
// leave it alone, old branches are disposed before their nodes leave, hosts take no room when
// empty, and leftovers of a failed build do not survive.
#include "piece_fixture.hpp"

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/structure/keyed.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/signal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using containers::column;
using structure::keyed;
using structure::switch_;
using structure::when;
using ::testing::ElementsAre;
using vesk_reactive::Scope;
using vesk_reactive::Signal;

// Tests here change the tree in two steps: a signal is written, which only marks work as pending,
// and flush() then runs the reaction that rebuilds the host. The tree is read after the flush. The
// helpers below look at the built nodes, so they report what the host really holds and not what a
// builder returned.
class Keyed : public PieceFixture {
 protected:
  // The label texts under the host, in order.
  std::vector<std::string> texts(RNode host) {
    std::vector<std::string> out;
    for (const RNode child : children(host)) {
      // The cast throws std::bad_any_cast for a child that is not a label, so this helper suits
      // only hosts whose branches are single labels.
      out.push_back(
          std::any_cast<const vesk_spec::props::LabelProps&>(view_of(child).props()).text);
    }
    return out;
  }
  // The width is fixed at 100 and the height is left open, so the result is the height the content
  // asks for, spacing included.
  double column_height(RNode node) { return measure(node, 100, std::nullopt).height; }
};

TEST_F(Keyed, AnAbsentKeyGivesAnEmptyHostThatTakesNoRoomUntilTheKeyArrives) {
  // Both values come into being inside the build callback below, so they are optionals declared
  // out here, where the test can still reach them after the build.
  std::optional<Signal<std::optional<std::string>>> key;
  std::optional<RNode> host;
  const RNode col =
      build(column(Block{{10, 10}}, vesk_core::build::PieceFn{[&](BuildCx& cx) {
                     key.emplace(std::nullopt);
                     // The reader captures a copy of the signal, and that copy shares its value
                     // with the one in key: the later key->set() calls reach the host through it.
                     host = std::move(keyed([k = *key] { return k.get(); },
                                            [](const std::string& value) {
                                              return column(Block{{10, 20}}, Label{value});
                                            }))
                                .build(cx);
                     // Returning the host makes it the middle child of the outer column, between
                     // the two blocks.
                     return *host;
                   }},
                   Block{{10, 10}})
                .spacing(8));
  EXPECT_EQ(child_count(*host), 0u);
  EXPECT_EQ(*tree_->node_kind(*host), "vesk.layout");
  // Two blocks and one gap give 10 + 8 + 10 = 28. If the empty host counted as a child, a second
  // gap would make it 36.
  EXPECT_EQ(column_height(col), 28);  // no spacing for the empty host
  EXPECT_EQ(measure(*host, 100, 100), vesk_geometry::Size(0, 0));

  key->set("a");
  flush();
  // The branch holds two pieces but is a single column, so the host has one child.
  ASSERT_EQ(child_count(*host), 1u);
  // The sum is 56. The branch counts for 20, the height of its block alone, as the label adds no
  // height in this fixture.
  EXPECT_EQ(column_height(col), 10 + 8 + 20 + 8 + 10);

  key->set(std::nullopt);
  flush();
  EXPECT_EQ(child_count(*host), 0u);
  EXPECT_EQ(column_height(col), 28);
}

TEST_F(Keyed, WritesThatEndOnTheSameKeyRebuildNothingAndKeepTheBranchState) {
  Signal<std::uint32_t> key = scope_.enter([] { return Signal<std::uint32_t>(1); });
  int builds = 0;
  std::optional<Signal<std::string>> typed;
  const RNode host = build(switch_([key] { return key.get(); },
                                   [&](std::uint32_t value) {
                                     ++builds;
                                     // A rebuild would replace this signal. The text written to it
                                     // further down can therefore only survive if the builder does
                                     // not run again.
                                     typed.emplace("");
                                     return Label{std::to_string(value)};
                                   }));
  ASSERT_EQ(builds, 1);
  const RNode shown = children(host).at(0);
  typed->set("typed text");

  // Three writes come before a single flush. The key goes 1, 2, 3, 1, and only the value found at
  // the flush is compared with the key of the branch on show, so neither 2 nor 3 is built.
  key.set(2);
  key.set(3);
  key.set(1);
  flush();
  EXPECT_EQ(builds, 1);
  // This compares node handles, so a new label with the same text would not pass.
  EXPECT_THAT(children(host), ElementsAre(shown));
  EXPECT_EQ(typed->get_untracked(), "typed text");
}

TEST_F(Keyed, ABooleanSwitchRebuildsOnEveryFlipWithTheCurrentValue) {
  Signal<bool> flag = scope_.enter([] { return Signal<bool>(false); });
  std::vector<bool> built;
  const RNode host = build(switch_([flag] { return flag.get(); },
                                   [&](bool value) {
                                     built.push_back(value);
                                     return Label{value ? "on" : "off"};
                                   }));
  const RNode first = children(host).at(0);
  flag.set(true);
  flush();
  const RNode second = children(host).at(0);
  flag.set(false);
  flush();
  // One entry comes from the first build and one from each flip. The builder gets the value that
  // holds at the flush.
  EXPECT_THAT(built, ElementsAre(false, true, false));
  EXPECT_THAT(texts(host), ElementsAre("off"));
  // Returning to false does not bring the first label back. A third one is built, and both earlier
  // nodes are gone.
  EXPECT_FALSE(exists(first));
  EXPECT_FALSE(exists(second));
}

TEST_F(Keyed, OldCleanUpsRunWhileTheOldNodesAreStillInTheTree) {
  Signal<std::string> key = scope_.enter([] { return Signal<std::string>("a"); });
  std::vector<std::string> journal;
  // The builder already runs inside build(), before the result is assigned, so the host is still
  // unset the first time and the journal line has to check for that. The clean-up needs no check,
  // since it runs only after the assignment.
  std::optional<RNode> host;
  host = build(switch_(
      [key] { return key.get(); },
      [&](const std::string& value) {
        // The key is captured by copy because the clean-up runs long after the builder has
        // returned and its reference parameter has ended.
        Scope::current().on_cleanup([&, value] {
          journal.push_back("clean " + value + (child_count(*host) == 1 ? " with its node" : ""));
        });
        journal.push_back("build " + value + " in a host with " +
                          std::to_string(host ? child_count(*host) : 0) + " children");
        return Label{value};
      }));
  key.set("b");
  flush();
  // The order for a change from a to b is: clean-ups of a with its label still attached, removal
  // of that label, then the builder for b in an empty host.
  EXPECT_THAT(journal, ElementsAre("build a in a host with 0 children", "clean a with its node",
                                   "build b in a host with 0 children"));
  EXPECT_THAT(texts(*host), ElementsAre("b"));
  scope_.dispose();  // the clean-ups reach this test's locals
}

TEST_F(Keyed, SignalsReadByTheBuilderDoNotRebuild) {
  auto [key, other] = scope_.enter([] { return std::pair{Signal<int>(1), Signal<int>(0)}; });
  int builds = 0;
  build(switch_([key] { return key.get(); },
                [&, other](int) {
                  ++builds;
                  // This is a tracked read. If the builder ran inside the tracking of the key
                  // reaction, the write to this signal below would cause a second build.
                  static_cast<void>(other.get());
                  return Label{"x"};
                }));
  other.set(5);
  flush();
  EXPECT_EQ(builds, 1);
}

TEST_F(Keyed, AChangeAfterTheHostLeftTheTreeDoesNothing) {
  Signal<int> key = scope_.enter([] { return Signal<int>(1); });
  int builds = 0;
  int cleanups = 0;
  const RNode col = build(column(switch_([key] { return key.get(); },
                                         [&](int) {
                                           ++builds;
                                           Scope::current().on_cleanup([&] { ++cleanups; });
                                           return Label{"x"};
                                         })));
  // This takes out the column together with the host inside it, but leaves the reactive scope
  // alone. The key can still be written, and the clean-up count stays at 0 until the scope is
  // disposed.
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) { ops.remove_subtree(col); });
  key.set(2);
  flush();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(cleanups, 0);
  scope_.dispose();
  EXPECT_EQ(cleanups, 1);  // the last branch lives until its owner scope goes
}

TEST_F(Keyed, DisposingTheOwnerScopeDisposesTheBranchAndEndsTheReaction) {
  // The signal is made outside the owner scope, so it can still be written after that scope is
  // disposed.
  Signal<int> key = Signal<int>(1);
  int builds = 0;
  int cleanups = 0;
  const Scope owner = scope_.enter([] { return Scope::child(); });
  // The piece is built by hand under the root with the owner as current scope, so that the
  // reaction and its branch belong to a scope the test can dispose alone, without touching the
  // fixture's own.
  owner.enter([&] {
    BuildCx cx{root()};
    std::move(switch_([key] { return key.get(); },
                      [&](int) {
                        ++builds;
                        Scope::current().on_cleanup([&] { ++cleanups; });
                        return Label{"x"};
                      }))
        .build(cx);
  });
  owner.dispose();
  EXPECT_EQ(cleanups, 1);
  key.set(2);
  flush();
  EXPECT_EQ(builds, 1);
}

// A piece whose build attaches a node and then fails.
struct Failing {
  RNode build(BuildCx& cx) && {
    // The label is attached before the throw, so the failing build leaves one stray node that the
    // host has to remove.
    std::move(Label{"half"}).build(cx);
    throw std::runtime_error("branch failed");
  }
};

TEST_F(Keyed, AFailedBranchLeavesNothingUnderTheHostAndTheNextKeyBuildsCleanly) {
  Signal<int> key = scope_.enter([] { return Signal<int>(1); });
  int failed_cleanups = 0;
  // The return type is spelled out because the two paths return different pieces, and a lambda
  // needs one common type.
  const RNode host = build(switch_([key] { return key.get(); },
                                   [&](int value) -> AnyPiece {
                                     if (value == 2) {
                                       Scope::current().on_cleanup([&] { ++failed_cleanups; });
                                       return Failing{};
                                     }
                                     return Label{std::to_string(value)};
                                   }));
  key.set(2);
  // The builder's exception is not swallowed: it travels out of flush() to the caller.
  EXPECT_THROW(flush(), std::runtime_error);
  // The exception cut the flush short, so the reactive runtime is recovered before it is used
  // again.
  vesk_reactive::recover_from_panic();
  // Both labels are gone, the half-built one and the one for key 1. A failed change leaves the
  // host empty and does not return to the old branch.
  EXPECT_EQ(child_count(host), 0u);
  EXPECT_EQ(failed_cleanups, 1);  // the half-built branch's reactions end with it

  key.set(3);
  flush();
  EXPECT_THAT(texts(host), ElementsAre("3"));
}

TEST_F(Keyed, AFalseConditionWithoutOtherwiseShowsNothingUntilItHolds) {
  Signal<bool> shown = scope_.enter([] { return Signal<bool>(false); });
  const RNode col = build(column(Block{{10, 10}},
                                 when([shown] { return shown.get(); },
                                      [] {
                                        return Block{{10, 30}};
                                      }),
                                 Block{{10, 10}})
                              .spacing(4));
  // The blocks and one gap give 10 + 4 + 10 = 24. A host counted while empty would add a second
  // gap and give 28.
  EXPECT_EQ(column_height(col), 24);
  shown.set(true);
  flush();
  EXPECT_EQ(column_height(col), 10 + 4 + 30 + 4 + 10);
}

TEST_F(Keyed, WhenFlipsBetweenFreshBranchesAndKeepsTheSecondOtherwise) {
  Signal<int> level = scope_.enter([] { return Signal<int>(5); });
  int then_builds = 0;
  // The branch follows the result of the comparison and not the level itself, so moving from 5 to
  // 7 is no change.
  const RNode host = build(when([level] { return level.get() > 3; },
                                [&] {
                                  ++then_builds;
                                  return Label{"big"};
                                })
                               .otherwise([] { return Label{"first otherwise"}; })
                               .otherwise([] { return Label{"small"}; }));
  EXPECT_THAT(texts(host), ElementsAre("big"));
  const RNode first_then = children(host).at(0);

  level.set(7);  // the condition keeps its value
  // The condition is false at 1 but true again at 9 before the flush, so no otherwise branch is
  // built in between.
  level.set(1);
  level.set(9);
  flush();
  EXPECT_EQ(then_builds, 1);

  level.set(2);
  flush();
  // The second otherwise() replaced the first, whose text does not appear.
  EXPECT_THAT(texts(host), ElementsAre("small"));
  level.set(4);
  flush();
  EXPECT_THAT(texts(host), ElementsAre("big"));
  EXPECT_EQ(then_builds, 2);
  EXPECT_FALSE(exists(first_then));
}

TEST_F(Keyed, AFlipOfAnOuterWhenEndsTheInnerReaction) {
  auto [outer, inner] = scope_.enter([] {
    return std::pair{Signal<bool>(true), Signal<bool>(true)};
  });
  int inner_reads = 0;
  const RNode host = build(when([outer] { return outer.get(); },
                                [&, inner] {
                                  // The inner piece is built as the branch of the outer one, so
                                  // its reaction ends when that branch is disposed.
                                  return when(
                                      [&, inner] {
                                        ++inner_reads;
                                        return inner.get();
                                      },
                                      [] { return Label{"inner"}; });
                                }));
  EXPECT_EQ(inner_reads, 2);  // once untracked, once by the reaction
  outer.set(false);
  flush();
  EXPECT_EQ(child_count(host), 0u);
  inner.set(false);
  flush();
  // A surviving inner reaction would have read its signal again and raised the count to 3.
  EXPECT_EQ(inner_reads, 2);
}

}  // namespace
}  // namespace vesk_pieces::testing
