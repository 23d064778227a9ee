// Signals: creation, reads with their borrow rules, and the write path.
#include "test_support.hpp"

#include <cmath>
#include <limits>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {
// Compared as the whole message, so any change of wording in the runtime has to be repeated here.
const char* kInFlight =
    "vesk-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight "
    "\u2014 the write would be lost. Finish the read closure first (copy the value out with "
    "get()) and write after it returns.";
}

REACTIVE_TEST(Signal, DisposedReadsStopWithTheCreationSiteOrYieldNothing) {
  Scope scope = Scope::child();
  // Names the line directly below, where the signal is created. Keep the two lines adjacent:
  // anything inserted between them makes the expected message point at the wrong line.
  const int line = __LINE__ + 1;
  Signal<int> s = scope.enter([] { return Signal<int>{1}; });
  scope.dispose();
  // The column is taken from the signal's own location, so only the file and the line are checked
  // independently.
  const std::string expected = "vesk-reactive: read of disposed Signal created at " +
                               std::string(__FILE__) + ":" + std::to_string(line) + ":" +
                               std::to_string(s.location().column()) +
                               " (use try_with in closures that can outlive their scope)";
  EXPECT_THAT([&] { (void)s.get(); }, ThrowsMessage<vesk::FatalError>(expected));
  EXPECT_THAT([&] { (void)s.with([](int v) { return v; }); },
              ThrowsMessage<vesk::FatalError>(expected));
  EXPECT_THAT([&] { (void)s.get_untracked(); }, ThrowsMessage<vesk::FatalError>(expected));
  EXPECT_THAT([&] { s.with_untracked([](int) {}); }, ThrowsMessage<vesk::FatalError>(expected));
  bool called = false;
  // The closure returns nothing, so the result just tells whether it ran.
  EXPECT_FALSE(s.try_with([&](int) { called = true; }));
  EXPECT_FALSE(called);
  s.track();  // nothing happens
}

REACTIVE_TEST(Signal, ReadClosureDisposingItsOwnScopeStillSeesTheValue) {
  Scope scope = Scope::child();
  auto s = scope.enter([] { return Signal<std::string>{"kept"}; });
  // The closure disposes the owner of the value it is reading, then copies that value out. The
  // reference must stay valid until the closure returns, although the node is already gone for
  // later reads.
  std::string seen = s.with([&](const std::string& value) {
    scope.dispose();
    s.set("dropped");  // stale: the liveness test comes before the in-flight check
    return value;
  });
  EXPECT_EQ(seen, "kept");
  EXPECT_FALSE(s.try_with([](const std::string& v) { return v; }).has_value());
  EXPECT_EQ(stale_sites(), 1u);
}

REACTIVE_TEST(Signal, NestedReadsCountBorrowsAndWritesInsideAReadAreRejected) {
  Signal<int> s{1};
  Signal<int> other{1};
  s.with([&](int) {
    s.with([&](int) {
      const auto borrow =
          with_rt([&](Runtime& rt) { return rt.nodes.get(s.key())->value->borrow; });
      // The outer read counts one borrow and the inner read a second. Both are given back by the
      // time the count is read again below, where it is 0.
      EXPECT_EQ(borrow, 2);
    });
    other.set(2);  // another signal is fine
    // The error is caught inside the outer closure, so the outer read still ends normally.
    EXPECT_THAT([&] { s.set(5); }, ThrowsMessage<vesk::FatalError>(kInFlight));
  });
  EXPECT_EQ(s.get(), 1) << "the rejected write left the value alone";
  EXPECT_EQ(with_rt([&](Runtime& rt) { return rt.nodes.get(s.key())->value->borrow; }), 0);
  const int copy = s.get();
  s.set(copy + 1);  // copy out, then write
  EXPECT_EQ(s.get(), 2);
}

REACTIVE_TEST(Signal, FailureInsideAReadLeavesTheSignalWritable) {
  Signal<int> s{1};
  // The borrow has to be given back while the exception passes through; otherwise the following
  // set would be rejected as a write during a read.
  EXPECT_THROW(s.with([](int) -> int { throw std::runtime_error("read failed"); }),
               std::runtime_error);
  s.set(2);
  EXPECT_EQ(s.get(), 2);
}

REACTIVE_TEST(Signal, SubscriptionFollowsTheKindOfRead) {
  Signal<int> tracked{0};
  Signal<int> untracked{0};
  Signal<int> tracked_only{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)tracked.get();
    (void)tracked.get();
    (void)untracked.get_untracked();
    untracked.with_untracked([](int) {});
    tracked_only.track();
  });
  // Two reads of tracked make one link and track() makes the other. The untracked reads add none,
  // which gives 2 and not 3 or more.
  EXPECT_EQ(view(effect.key()).sources, 2u);
  untracked.set(1);
  flush_sync();
  EXPECT_EQ(runs, 1);
  tracked_only.set(1);
  flush_sync();
  EXPECT_EQ(runs, 2);
  tracked.set(1);
  flush_sync();
  EXPECT_EQ(runs, 3);
}

REACTIVE_TEST(Signal, GlobalAndNewInChooseTheOwner) {
  Scope window = Scope::child();
  Scope dead = Scope::child();
  dead.dispose();
  // Created while window is current but not owned by it, so it outlives window.dispose().
  Signal<int> global = window.enter([] { return Signal<int>::global(1); });
  Signal<int> in_window = Signal<int>::new_in(window, 2);
  // A dead owner does not make creation fail: the signal belongs to no scope that could release
  // it, and it stays readable and writable.
  Signal<int> in_dead = Signal<int>::new_in(dead, 3);
  window.dispose();
  Scope::child().dispose();
  EXPECT_EQ(global.get(), 1);
  EXPECT_FALSE(in_window.try_with([](int v) { return v; }).has_value());
  EXPECT_EQ(in_dead.get(), 3);
  in_dead.set(4);
  EXPECT_EQ(in_dead.get(), 4);
}

REACTIVE_TEST(Signal, WritesNotifyByKind) {
  // This scheduler counts requests without flushing, so asking for a flush and running the effect
  // can be checked separately for each write.
  CountingScheduler scheduler;
  Signal<int> s{1};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)s.get();
  });
  struct Case {
    const char* name;
    std::function<void()> write;
    bool notifies;
    int value_after;
  };
  // The cases share one signal and run in order, so each starts from the value the previous one
  // left: 1, 1, 2, 2, 3. Moving or inserting a case changes the expectations after it.
  const std::vector<Case> cases = {
      {"set of an equal value", [&] { s.set(1); }, true, 1},
      {"set_if_changed of an equal value", [&] { s.set_if_changed(1); }, false, 1},
      {"set_if_changed of a new value", [&] { s.set_if_changed(2); }, true, 2},
      {"update that changes nothing", [&] { s.update([](int&) {}); }, true, 2},
      {"update that adds one", [&] { s.update([](int& v) { ++v; }); }, true, 3},
  };
  for (const Case& c : cases) {
    // Counts are compared as differences, so calls and runs from earlier cases do not matter.
    const int calls = scheduler.count();
    const int before = runs;
    c.write();
    EXPECT_EQ(scheduler.count() - calls, c.notifies ? 1 : 0) << c.name;
    flush_sync();
    EXPECT_EQ(runs - before, c.notifies ? 1 : 0) << c.name;
    EXPECT_EQ(s.get_untracked(), c.value_after) << c.name;
  }
}

REACTIVE_TEST(Signal, FloatingPointEqualityRulesOfSetIfChanged) {
  // The runs add up as follows: 1 on creation, 2 after NaN over NaN, 3 after the plain set to 0.0,
  // and still 3 after negative zero.
  Signal<double> s{std::numeric_limits<double>::quiet_NaN()};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)s.get();
  });
  s.set_if_changed(std::numeric_limits<double>::quiet_NaN());
  flush_sync();
  EXPECT_EQ(runs, 2) << "NaN over NaN is a change";
  s.set(0.0);
  flush_sync();
  s.set_if_changed(-0.0);
  flush_sync();
  EXPECT_EQ(runs, 3) << "negative zero over positive zero is no change";
  // The two zeros compare equal, so only the sign bit can show which one is stored.
  EXPECT_FALSE(std::signbit(s.get_untracked())) << "positive zero is kept";
}

REACTIVE_TEST(Signal, ChangedWriteWithoutObserversStillStampsAndAsksForAFlush) {
  CountingScheduler scheduler;
  Signal<int> lonely{0};
  const std::uint64_t before = clock_now();
  lonely.set(1);
  // The write stamps the signal with the current clock and then advances it: with the clock at 5,
  // changed_at becomes 5 and the clock 6.
  EXPECT_EQ(view(lonely.key()).changed_at, before);
  EXPECT_EQ(clock_now(), before + 1);
  EXPECT_EQ(scheduler.count(), 1);
  EXPECT_TRUE(flush_pending());
}

REACTIVE_TEST(Signal, StaleWritesAreDroppedAndRecordOneEntryPerCallSite) {
  CountingScheduler scheduler;
  Scope scope = Scope::child();
  Signal<int> s = scope.enter([] { return Signal<int>{1}; });
  scope.dispose();
  const std::uint64_t before = clock_now();
  // Three dropped writes from the same place leave one entry, because entries are kept per call
  // site and not per write.
  for (int i = 0; i < 3; ++i) s.set(i);  // one call site
  EXPECT_EQ(stale_sites(), 1u);
  s.update([](int& v) { ++v; });  // a second call site
  EXPECT_EQ(stale_sites(), 2u);
  // A dropped write stops before the clock, the scheduler and the pending flag are touched.
  EXPECT_EQ(clock_now(), before);
  EXPECT_EQ(scheduler.count(), 0);
  EXPECT_FALSE(flush_pending());
}

REACTIVE_TEST(Signal, FailureInsideUpdateKeepsThePartialValueAndNotifiesNothing) {
  CountingScheduler scheduler;
  Signal<std::vector<int>> s{{1}};
  // The closure edits the stored vector in place, so the element pushed before the exception
  // stays: {1} becomes {1, 2}. There is no rollback, and observers are not told.
  EXPECT_THROW(s.update([](std::vector<int>& v) {
    v.push_back(2);
    throw std::runtime_error("update failed");
  }),
               std::runtime_error);
  EXPECT_EQ(scheduler.count(), 0);
  EXPECT_EQ(s.get(), (std::vector<int>{1, 2}));
  // The failed update leaves the signal writable, and this write makes the first request for a
  // flush.
  s.set({3});
  EXPECT_EQ(scheduler.count(), 1);
}

REACTIVE_TEST(Signal, AWriteNeverSubscribesTheWriter) {
  Signal<int> target{0};
  int runs = 0;
  Effect writer([&] {
    ++runs;
    // The first run writes 1. Had that write subscribed the effect, the later set(10) would run it
    // again and runs would be 2.
    target.set(runs);
  });
  target.set(10);
  flush_sync();
  EXPECT_EQ(runs, 1);
}
