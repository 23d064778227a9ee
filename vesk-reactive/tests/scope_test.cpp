// Scopes: ownership, disposal order, clean-ups and context values.
#include "test_support.hpp"

#include <memory>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;

// Every clean-up pushes a label into one vector, so a single comparison checks the whole order.
// The labels come from nested scopes, from an effect's node and from the parent itself.
REACTIVE_TEST(Scope, DisposalReleasesChildrenFirstThenNodeCleanupsThenOwnCleanups) {
  std::vector<std::string> order;
  Scope parent = Scope::child();
  Signal<int> parent_value = parent.enter([] { return Signal<int>{7}; });
  parent.on_cleanup([&] {
    order.push_back("parent own");
    EXPECT_FALSE(parent.is_alive()) << "inside its own clean-up the scope is already gone";
    // The signal belongs to the parent, and its node is already released here. try_with reports
    // that as an empty result, where get would raise a fatal error.
    EXPECT_FALSE(parent_value.try_with([](int v) { return v; }).has_value());
  });
  parent.enter([&] {
    // The clean-up is tied to the effect's node, not to the scope. The local Effect handle ends
    // with this closure, yet the clean-up waits for parent.dispose(), so the handle does not own
    // the node.
    Effect effect([&] { EXPECT_TRUE(on_run_retrack([&] { order.push_back("parent node"); })); });
    Scope first = Scope::child();
    Scope second = Scope::child();
    first.enter([&] {
      Scope grandchild = Scope::child();
      grandchild.on_cleanup([&] { order.push_back("grandchild"); });
    });
    // Registered after the grandchild's clean-up but on the enclosing scope: the grandchild still
    // goes first because a scope's children are released before its own clean-ups run.
    first.on_cleanup([&] {
      order.push_back("first");
      // A child's clean-up runs while the parent's nodes still exist.
      EXPECT_EQ(parent_value.get(), 7);
    });
    second.on_cleanup([&] { order.push_back("second"); });
  });
  parent.dispose();
  EXPECT_EQ(order, (std::vector<std::string>{"grandchild", "first", "second", "parent node",
                                             "parent own"}));
  parent.dispose();  // nothing the second time
  EXPECT_EQ(order.size(), 5u);
}

REACTIVE_TEST(Scope, DisposedChildIsNotDisposedAgainWithItsParent) {
  int runs = 0;
  Scope parent = Scope::child();
  // Entering the parent makes it current, so Scope::child() attaches the new scope to it and not
  // to the root.
  Scope child = parent.enter([] { return Scope::child(); });
  child.on_cleanup([&] { ++runs; });
  child.dispose();
  // If the child were still listed under the parent, its clean-up would run again here and runs
  // would be 2.
  parent.dispose();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(child.is_alive());
}

REACTIVE_TEST(Scope, DeadScopesTakeTheirSilentPaths) {
  Scope scope = Scope::child();
  scope.dispose();
  bool ran = false;
  scope.on_cleanup([&] { ran = true; });
  auto shared = std::make_shared<int>(3);
  scope.provide(shared);
  // A count of 2 would mean that the dead scope had kept its copy.
  EXPECT_EQ(shared.use_count(), 1) << "the provided value was destroyed";
  EXPECT_FALSE(scope.use_context<std::shared_ptr<int>>().has_value());
  EXPECT_FALSE(ran);

  // enter still makes it current; signals created there are readable and never removed.
  Signal<int> orphan = scope.enter([] { return Signal<int>{5}; });
  EXPECT_EQ(Scope::current(), Scope::root());
  EXPECT_EQ(orphan.get(), 5);
}

REACTIVE_TEST(Scope, ChildOfDisposedParentSurvivesEverything) {
  Scope parent = Scope::child();
  parent.dispose();
  // The parent is already dead, so the new scope hangs on nothing that a later disposal walks
  // through. It ends when it is disposed itself.
  Scope orphan = Scope::create_child(parent);
  Signal<int> value = orphan.enter([] { return Signal<int>{1}; });
  Scope::root().enter([] {});
  Scope other = Scope::child();
  other.dispose();
  EXPECT_TRUE(orphan.is_alive());
  EXPECT_EQ(value.get(), 1);
  orphan.dispose();
  EXPECT_FALSE(value.try_with([](int v) { return v; }).has_value());
}

REACTIVE_TEST(Scope, ContextValuesAreFoundUpwardsAndShadowedPerSubtree) {
  using Name = std::shared_ptr<std::string>;
  Scope grandparent = Scope::child();
  Scope parent = Scope::create_child(grandparent);
  Scope child = Scope::create_child(parent);
  Scope sibling = Scope::create_child(grandparent);
  // Provided after the descendants were made: the lookup climbs the parents at the time of the
  // call, and nothing is copied into a scope on creation.
  grandparent.provide(std::make_shared<std::string>("outer"));
  EXPECT_EQ(*child.use_context<Name>().value(), "outer");
  EXPECT_FALSE(child.use_context<int>().has_value()) << "looked up by type";

  parent.provide(std::make_shared<std::string>("inner"));
  EXPECT_EQ(*child.use_context<Name>().value(), "inner");
  EXPECT_EQ(*sibling.use_context<Name>().value(), "outer");

  auto first = std::make_shared<std::string>("first");
  parent.provide(first);
  parent.provide(std::make_shared<std::string>("second"));
  // One owner left, the local variable, shows that the scope released the first value when the
  // second replaced it.
  EXPECT_EQ(first.use_count(), 1) << "providing twice keeps only the second value";
  EXPECT_EQ(*child.use_context<Name>().value(), "second");

  // A copy shares the provided object.
  EXPECT_EQ(child.use_context<Name>()->get(), parent.use_context<Name>()->get());

  // A detached scope never sees the values of the scope current when it was made.
  Scope detached = child.enter([] { return Scope::detached(); });
  EXPECT_FALSE(detached.use_context<Name>().has_value());
}

REACTIVE_TEST(Scope, ChildDepthsOrderEffectsAndDetachedScopesStartAtZero) {
  Scope a = Scope::child();
  Scope b = Scope::create_child(a);
  Scope detached = Scope::detached();
  // The record is dereferenced without a check, so the scope passed in must be alive.
  const auto depth = [](Scope s) {
    return with_rt([&](Runtime& rt) { return rt.scopes.get(s.key())->depth; });
  };
  EXPECT_EQ(depth(Scope::root()), 0u);
  EXPECT_EQ(depth(a), 1u);
  EXPECT_EQ(depth(b), 2u);
  EXPECT_EQ(depth(detached), 0u);
  a.dispose();
  // While alive, a gave its child b depth 2. Once disposed it counts for nothing, and a new child
  // starts at depth 1.
  EXPECT_EQ(depth(Scope::create_child(a)), 1u);
}

REACTIVE_TEST(Scope, EnterRestoresTheCurrentScopeWhenTheClosureFails) {
  Scope scope = Scope::child();
  EXPECT_THROW(scope.enter([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(Scope::current(), Scope::root());
}

REACTIVE_TEST(Scope, FailingCleanupPropagatesAndDropsTheRest) {
  Scope scope = Scope::child();
  bool later = false;
  scope.on_cleanup([] { throw std::runtime_error("cleanup failed"); });
  scope.on_cleanup([&] { later = true; });
  // Clean-ups run in the order of registration, so the first one throws before the second is
  // reached. The exception leaves dispose, but the scope is dead all the same.
  EXPECT_THROW(scope.dispose(), std::runtime_error);
  EXPECT_FALSE(later);
  EXPECT_FALSE(scope.is_alive());
}

REACTIVE_TEST(Scope, DisposingUnlinksNodesFromTheirObservers) {
  // The source gets a scope of its own, while the effect belongs to the root. Disposing that scope
  // therefore removes the source and leaves its observer alive.
  Scope source_scope = Scope::child();
  Signal<int> source = source_scope.enter([] { return Signal<int>{1}; });
  Signal<int> other{1};
  int runs = 0;
  // The second run happens after the source is gone, so it is read through try_with; get would
  // raise a fatal error there.
  Effect effect([&] {
    ++runs;
    (void)source.try_with([](int v) { return v; });
    (void)other.get();
  });
  EXPECT_EQ(view(effect.key()).sources, 2u);
  source_scope.dispose();
  EXPECT_EQ(view(effect.key()).sources, 1u);
  EXPECT_EQ(view(effect.key()).state, NodeState::Clean) << "observers are not marked";
  other.set(2);
  flush_sync();
  // One run on creation and one for the write to other; the disposal itself caused none.
  EXPECT_EQ(runs, 2);
}
