// The piece protocol: pieces, sequences, optional and type-erased pieces, handlers, and events
// that arrive while a node is being built.
#include "support/tree_fixture.hpp"

#include <vesk_core/build.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_spec/event.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk_core::testing {
namespace {

using build::AnyPiece;
using build::BuildCx;
using ::testing::ElementsAre;
using vesk_spec::Event;
namespace props = vesk_spec::props;

// Builds small pieces into a recording tree and checks which nodes, views and events result. The
// pieces cover a leaf with state, one without, a container and a node that only lays out; building
// consumes a piece, so each can be built once. build_piece() handles one piece and build_each() a
// sequence, both under the node held by the BuildCx. The last fixture adds a back end that raises
// an event while it realises a node, to test what handlers may do before that node is attached.
struct Button {
  std::string title;
  RNode build(BuildCx& cx) && {
    return cx.leaf("vesk.button", props::ButtonProps{.title = std::move(title)}, {});
  }
};

// A piece without state.
struct Divider {
  RNode build(BuildCx& cx) && { return cx.leaf("vesk.divider", props::DividerProps{}, {}); }
};

// Creates its own node first and then its members below it, so the members' parent already exists
// when they are built.
template <typename... P>
struct Column {
  std::tuple<P...> children;
  RNode build(BuildCx& cx) && {
    const RNode node = cx.native("vesk.container", props::ContainerProps{},
                                 std::make_shared<layout::PassThrough>(), {}, false);
    // A context of its own makes the new node the parent; with cx the members would become
    // siblings of the column.
    BuildCx inner{node};
    build::build_each(std::move(children), inner);
    return node;
  }
};

// Counts how often it was built and destroyed unbuilt.
struct Counted {
  // Points at a counter owned by the test, which must outlive the piece. Moving the piece keeps
  // the same counter.
  int* builds;
  RNode build(BuildCx& cx) && {
    ++*builds;
    return cx.layout_only(std::make_shared<layout::PassThrough>(), {}, false);
  }
};

// The fold appends from left to right, so the list keeps the order of the arguments. A braced list
// would have to copy its elements, whereas this moves them.
template <typename... P>
std::vector<AnyPiece> pieces(P... members) {
  std::vector<AnyPiece> list;
  (list.push_back(AnyPiece::from(std::move(members))), ...);
  return list;
}

// Checked at compile time: an optional piece and an erased piece are pieces themselves, so they
// can stand wherever a plain one can.
static_assert(build::Piece<Button>);
static_assert(build::Piece<std::optional<Button>>);
static_assert(build::Piece<AnyPiece>);
static_assert(build::PieceSeq<std::vector<AnyPiece>>);
// The negative case shows that the concept does reject types.
static_assert(!build::Piece<int>);

class Build : public TreeFixture {
 protected:
  // Lists direct children only, in tree order. The node must exist, since its data is read without
  // a check.
  std::vector<std::string_view> kinds(RNode node) const {
    std::vector<std::string_view> out;
    for (const RNode child : tree_->node_data(node)->children)
      out.push_back(*tree_->node_kind(child));
    return out;
  }
};

TEST_F(Build, ATupleWithAnAbsentMemberKeepsItsPosition) {
  BuildCx cx{root()};
  // The absent member becomes a layout node without a view, so the second button stays at index 2
  // and does not slide to 1. The column therefore has three children but only two child views.
  const RNode column = build::build_piece(
      Column<Button, std::optional<Button>, Button>{{Button{"a"}, std::nullopt, Button{"b"}}}, cx);
  EXPECT_EQ(tree_->parent_of(column), root());
  EXPECT_THAT(kinds(column), ElementsAre("vesk.button", "vesk.layout", "vesk.button"));
  const tree::NodeData& absent = *tree_->node_data(tree_->node_data(column)->children[1]);
  EXPECT_FALSE(absent.has_view());
  EXPECT_EQ(absent.facts, layout::LayoutFlex::absent_piece());
  EXPECT_FALSE(absent.measure_boundary);
  // The buttons' views sit in the column's view, in order.
  EXPECT_EQ(view_of(column).children.size(), 2u);
}

TEST_F(Build, AnEmptyListBuildsNothing) {
  BuildCx cx{root()};
  // An empty list leaves no placeholder, unlike an absent optional, which leaves one.
  build::build_each(std::vector<AnyPiece>{}, cx);
  EXPECT_EQ(tree_->child_count(root()), 0u);
  build::build_each(pieces(Button{"x"}, Divider{}), cx);
  EXPECT_THAT(kinds(root()), ElementsAre("vesk.button", "vesk.divider"));
}

TEST_F(Build, AnAnyPieceWrappingAnotherBuildsTheInnerPieceOnce) {
  int builds = 0;
  AnyPiece inner = AnyPiece::from(Counted{&builds});
  // Counted carries a pointer, so its erased form has state to store; Divider below has none and
  // needs no allocation.
  EXPECT_TRUE(inner.allocated());
  AnyPiece outer = AnyPiece::from(std::move(inner));
  BuildCx cx{root()};
  // Only an rvalue can be built, hence the move. The call must go through both wrappers and reach
  // the inner piece once.
  const RNode node = std::move(outer).build(cx);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(tree_->parent_of(node), root());

  AnyPiece stateless = AnyPiece::from(Divider{});
  EXPECT_FALSE(stateless.allocated());
  EXPECT_EQ(stateless.state_size(), 0u);
  // With nothing allocated, the move still has to carry over how the piece is built.
  AnyPiece moved = std::move(stateless);
  EXPECT_EQ(*tree_->node_kind(std::move(moved).build(cx)), "vesk.divider");
}

TEST_F(Build, UnbuiltPiecesAndSequencesBuildNothingWhenDestroyed) {
  int builds = 0;
  { AnyPiece unbuilt = AnyPiece::from(Counted{&builds}); }
  { auto list = pieces(Counted{&builds}, Counted{&builds}); }
  { [[maybe_unused]] auto tuple = std::make_tuple(Counted{&builds}); }
  EXPECT_EQ(builds, 0);
  // The one node is the root, so wrapping and destroying pieces left nothing in the tree.
  EXPECT_EQ(tree_->node_count(), 1u);
}

TEST_F(Build, AFailingMemberLeavesWhatWasBuiltAndDropsTheRest) {
  int builds = 0;
  struct Failing {
    RNode build(BuildCx&) && { throw std::runtime_error("no"); }
  };
  // The first member is built before the second throws, and the third is not reached.
  auto list = pieces(Button{"kept"}, Failing{}, Counted{&builds});
  BuildCx cx{root()};
  EXPECT_THROW(build::build_each(std::move(list), cx), std::runtime_error);
  EXPECT_EQ(builds, 0);
  // There is no rollback: the button built before the exception stays attached to the root.
  EXPECT_THAT(kinds(root()), ElementsAre("vesk.button"));
}

TEST_F(Build, HandlersRunInTheirScopeUntilItIsDisposed) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  BuildCx cx{root()};
  RNode button;
  std::vector<bool> in_scope;
  // The handler is added while the scope is current, but the events are emitted after leaving it.
  // Seeing the scope as current in the handler thus shows that it is entered again for each call.
  scope.enter([&] {
    button = build::build_piece(Button{"go"}, cx);
    cx.on(button,
          [&](const Event&) { in_scope.push_back(vesk_reactive::Scope::current() == scope); });
  });
  toolkit_->emit(tree::to_node_id(button), Event::Activated{});
  EXPECT_THAT(in_scope, ElementsAre(true));
  // The button itself stays in the tree; only its handler ends with the scope, so the second event
  // adds nothing to the list.
  scope.dispose();
  toolkit_->emit(tree::to_node_id(button), Event::Activated{});
  EXPECT_THAT(in_scope, ElementsAre(true));
}

// A kind whose back end raises an event for the node while realising it.
class EventOnRealize : public Build {
 protected:
  void SetUp() override {
    Build::SetUp();
    toolkit_->registry().register_renderer(vesk_spec::Renderer<vesk_testing::RecordingToolkit>{
        .kind = "test.eager",
        .realize =
            [](vesk_testing::RecordingToolkit& toolkit, const vesk_spec::AnyRecord&,
               vesk_spec::NodeId node) {
              // Raised before the view is returned, so the node's creation is still under way when
              // the event arrives.
              toolkit.emit(node, Event::Activated{});
              return vesk_spec::View::make<vesk_testing::RecordedView>();
            },
    });
  }
  // Registers, for every node that will be made, a handler that runs `action` with the node.
  void on_each_event(std::function<void(RNode)> action) { action_ = std::move(action); }

  // Going through build_piece() covers both stages, creation and attachment to the parent, which
  // is the gap that the tests look into.
  RNode build_eager(RNode parent) {
    BuildCx cx{parent};
    return build::build_piece(build::PieceFn{[&](BuildCx& inner) {
                                return inner.native("test.eager", vesk_spec::AnyRecord{},
                                                    std::make_shared<layout::PassThrough>(), {},
                                                    false);
                              }},
                              cx);
  }

  std::function<void(RNode)> action_;
};

TEST_F(EventOnRealize, AnEventRaisedDuringCreationIsHandledBeforeTheNodeIsAttached) {
  const RNode parent = native();
  tree_->attach(root(), parent);
  std::vector<std::string> seen;
  // The node is not known yet: observe the queue instead of a handler.
  tree::set_event_observer(
      std::make_shared<const std::function<void(vesk_spec::NodeId, const Event&)>>(
          [&](vesk_spec::NodeId id, const Event&) {
            // While the tree is lent out, creation is still using it, so an observer cannot work
            // on the tree directly at this point.
            seen.push_back(tree::TREE.is_lent() ? "queued during creation" : "queued");
            // Puts the work off until the tree is free again. The id is captured by value because
            // the observer's parameter is gone by then.
            tree::run_posted_or_defer([&, id] {
              const RNode node = tree::from_node_id(id);
              const auto parent_now =
                  tree::with_tree([&](tree::TreeOps& t) { return t.parent_of(node); });
              seen.push_back(parent_now ? "attached when handled" : "detached when handled");
            });
          }));
  const RNode node = build_eager(parent);
  // The order matters: the event is queued during creation and handled after it, yet still before
  // the node gets its parent.
  EXPECT_THAT(seen, ElementsAre("queued during creation", "detached when handled"));
  EXPECT_EQ(tree_->parent_of(node), parent);
}

// A handler run between creation and attachment removes the parent: the build goes on, and the
// node that lost its parent is dropped with its view.
TEST_F(EventOnRealize, RemovingTheParentWhileANodeIsBeingBuiltIsSurvived) {
  const RNode parent = native();
  tree_->attach(root(), parent);
  tree::EventRoutes routes;
  tree::set_event_observer(
      std::make_shared<const std::function<void(vesk_spec::NodeId, const Event&)>>(
          [&](vesk_spec::NodeId, const Event&) {
            // The removal runs once creation has released the tree, so the parent is gone when the
            // build comes to attach the new node.
            tree::run_posted_or_defer(
                [&] { tree::with_tree([&](tree::TreeOps& t) { t.remove_subtree(parent); }); });
          }));
  RNode node;
  // The build still returns a node, but one that no longer exists, so a caller cannot take a
  // returned node as proof that it is in the tree.
  EXPECT_NO_THROW(node = build_eager(parent));
  EXPECT_FALSE(tree_->node_exists(parent));
  EXPECT_FALSE(tree_->node_exists(node));
  // Its view is handed back with the next pass like every removed view.
  tree_->layout_if_needed();
  // The node being built was the last to get a view, so its view is at the end of the list.
  EXPECT_TRUE(vesk_testing::RecordingToolkit::recorded(toolkit_->views().back()).released);
  // Later nodes built under the removed parent go the same way.
  BuildCx cx{parent};
  const RNode later = build::build_piece(Button{"late"}, cx);
  EXPECT_FALSE(tree_->node_exists(later));
}

// Uses no fixture, so no tree is installed on the thread.
TEST(BuildWithoutTree, ContextOperationsStop) {
  BuildCx cx{};
  EXPECT_THAT([&] { cx.leaf("vesk.divider", props::DividerProps{}, {}); },
              ::testing::ThrowsMessage<vesk::FatalError>("vesk: no tree installed on this thread"));
  // The node is a default one, yet the error names the missing tree, so that is what stops the
  // call first.
  EXPECT_THAT([&] { cx.on(RNode{}, [](const Event&) {}); },
              ::testing::ThrowsMessage<vesk::FatalError>("vesk: no tree installed on this thread"));
}

}  // namespace
}  // namespace vesk_core::testing
