/*
 * Exercises tables that map a key to a value, and sweep, which clears one key from the tables
 * built on the calling thread. The tables are held by state of that thread, not by their handles,
 * so they outlive the handle and tests on one thread share them. A teardown hook receives the
 * values that remove and sweep discard. While a `with` callback runs its table is borrowed, and
 * reaching it again throws FatalError.
 */
#include "vesk_spec/sidetable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <vesk_log/fatal.hpp>

namespace vesk_spec::sidetable {
namespace {

using ::testing::ElementsAre;

// Keys are unique per test: every table of the thread lives until the thread ends.
Key next_key() {
  // Not synchronised: it is called only on the thread that runs the tests, and the threads started
  // below capture a key or use a fixed one.
  static Key key = 1000;
  return ++key;
}

TEST(SideTableTest, InsertGetTakeRemove) {
  auto table = SideTable<std::string>::build();
  const Key key = next_key();
  EXPECT_EQ(table.insert(key, "first"), std::nullopt);
  // A second insert replaces the value and hands the old one back; nullopt means the key was free.
  EXPECT_EQ(table.insert(key, "second"), "first");
  EXPECT_EQ(table.get(key), "second");
  EXPECT_TRUE(table.contains(key));
  EXPECT_EQ(table.take(key), "second");
  EXPECT_FALSE(table.contains(key));
  EXPECT_EQ(table.get(key), std::nullopt);
  EXPECT_EQ(table.take(key), std::nullopt);
  EXPECT_EQ(table.remove(key), std::nullopt);
  table.insert(key, "third");
  EXPECT_EQ(table.remove(key), "third");  // without a hook the value comes back
}

TEST(SideTableTest, TeardownRunsForRemoveAndSweepOnly) {
  std::vector<int> torn;
  // The hook writes to a local vector, so the test must leave no value behind that a later sweep
  // could pass to it.
  auto table = SideTable<int>::with_teardown([&](int value) { torn.push_back(value); });
  const Key key = next_key();
  table.insert(key, 1);
  EXPECT_EQ(table.insert(key, 2), 1);  // displaced values go back to the caller
  // With a hook, remove gives the value to the hook and returns nullopt, unlike the table without
  // one above.
  EXPECT_EQ(table.remove(key), std::nullopt);
  EXPECT_THAT(torn, ElementsAre(2));
  table.insert(key, 3);
  // take moves ownership to the caller, so the hook must not run for 3.
  EXPECT_EQ(table.take(key), 3);
  EXPECT_THAT(torn, ElementsAre(2));
  table.insert(key, 4);
  sweep(key);
  EXPECT_THAT(torn, ElementsAre(2, 4));
  sweep(key);  // nothing left: no hook
  sweep(next_key());
  EXPECT_THAT(torn, ElementsAre(2, 4));
}

TEST(SideTableTest, SweepVisitsTablesInBuildOrder) {
  std::vector<std::string> order;
  auto a = SideTable<int>::with_teardown([&](int) { order.push_back("A"); });
  auto b = SideTable<int>::with_teardown([&](int) { order.push_back("B"); });
  auto c = SideTable<int>::with_teardown([&](int) { order.push_back("C"); });
  const Key key = next_key();
  // Inserted in an order other than A, B, C, so that following insertion order would fail the
  // expectation below.
  c.insert(key, 3);
  a.insert(key, 1);
  b.insert(key, 2);
  sweep(key);
  EXPECT_THAT(order, ElementsAre("A", "B", "C"));
  EXPECT_FALSE(a.contains(key) || b.contains(key) || c.contains(key));
}

TEST(SideTableTest, DroppedHandleKeepsBeingSwept) {
  int torn = 0;
  const Key key = next_key();
  {
    // The handle goes out of scope with 5 still stored. If the table died with it, the sweep would
    // find nothing and `torn` would stay 0.
    auto table = SideTable<int>::with_teardown([&](int value) { torn += value; });
    table.insert(key, 5);
  }
  sweep(key);
  EXPECT_EQ(torn, 5);
}

TEST(SideTableTest, HooksMayUseTablesDuringASweep) {
  const Key key = next_key();
  // Declared before the table exists because the hook needs to reach its own table; it is captured
  // by reference and assigned once the table is built.
  std::shared_ptr<SideTable<int>> self;
  std::optional<SideTable<int>> built_during_sweep;
  int late_teardowns = 0;
  self = std::make_shared<SideTable<int>>(SideTable<int>::with_teardown([&](int value) {
    // The table is no longer borrowed: inserting into it succeeds.
    self->insert(key + 1, value * 10);
    if (!built_during_sweep) {
      built_during_sweep = SideTable<int>::with_teardown([&](int) { ++late_teardowns; });
      built_during_sweep->insert(key, 99);
    }
  }));
  // Sweeping 7 makes the hook store 70 under key + 1, an entry that the sweep of `key` leaves
  // alone.
  self->insert(key, 7);
  sweep(key);
  EXPECT_EQ(self->get(key + 1), 70);
  // The table built during that sweep was not visited by it …
  EXPECT_TRUE(built_during_sweep->contains(key));
  EXPECT_EQ(late_teardowns, 0);
  // … and is visited by the next one.
  sweep(key);
  EXPECT_EQ(late_teardowns, 1);
}

TEST(SideTableTest, WithChangesInPlaceAndSkipsMissingKeys) {
  auto table = SideTable<double>::build();
  const Key key = next_key();
  bool called = false;
  // A callback that returns a value makes `with` return an optional, empty when the key is
  // missing.
  EXPECT_EQ(table.with(key,
                       [&](double& value) {
                         called = true;
                         return value;
                       }),
            std::nullopt);
  // A void callback makes it return a bool instead, telling whether the key was found.
  EXPECT_FALSE(table.with(key, [&](double&) { called = true; }));
  EXPECT_FALSE(called);
  table.insert(key, 1.5);
  EXPECT_TRUE(table.with(key, [](double& angle) { angle += 2; }));
  EXPECT_EQ(table.get(key), 3.5);
  // Returns a result computed from the stored 3.5 and does not change it.
  EXPECT_EQ(table.with(key, [](double& angle) { return angle * 2; }), 7.0);
}

TEST(SideTableTest, ReentryInsideWithIsFatal) {
  auto table = SideTable<int>::build();
  const Key key = next_key();
  table.insert(key, 1);
  EXPECT_THAT([&] { table.with(key, [&](int&) { table.get(key); }); },
              ::testing::Throws<vesk::FatalError>());
  // A sweep has to look into every table of the thread, so the borrowed one makes it fail even for
  // a key it does not hold.
  EXPECT_THAT([&] { table.with(key, [&](int&) { sweep(next_key()); }); },
              ::testing::Throws<vesk::FatalError>());
  // The borrow ended with the failure; the table works again.
  EXPECT_EQ(table.get(key), 1);
}

TEST(SideTableTest, TablesBelongToTheirThread) {
  auto table = SideTable<int>::build();
  const Key key = next_key();
  table.insert(key, 1);
  std::thread([key] { sweep(key); }).join();  // another thread's sweep does not reach it
  EXPECT_EQ(table.get(key), 1);
}

TEST(SideTableTest, MembershipTables) {
  // std::monostate carries no data, so the table serves as a set of keys.
  auto labeled = SideTable<std::monostate>::build();
  const Key key = next_key();
  labeled.insert(key, {});
  EXPECT_TRUE(labeled.contains(key));
  sweep(key);
  EXPECT_FALSE(labeled.contains(key));
}

}  // namespace
}  // namespace vesk_spec::sidetable

namespace vesk_spec::sidetable {
namespace {

// Made before the thread's side-table state, so destroyed after it.
struct SweepsAtThreadExit {
  bool* refused = nullptr;
  ~SweepsAtThreadExit() {
    // Destructors are noexcept by default: an exception that left this one would end the process,
    // so it is caught here and reported through the flag.
    try {
      sweep(1);
    } catch (const vesk::FatalError&) {
      *refused = true;
    }
  }
};

TEST(SideTableThreadExitTest, SweepingAfterTheThreadStateIsGoneIsFatal) {
  bool refused = false;
  std::thread([&] {
    // Thread-local objects are destroyed in reverse order of construction. The guard must come
    // before the first use of a table, or its sweep would still find the state alive.
    thread_local SweepsAtThreadExit guard;
    guard.refused = &refused;
    auto table = SideTable<int>::build();  // creates the thread's state after `guard`
    table.insert(1, 1);
  }).join();
  // Read after join, so the thread's exit destructors have finished and their write is visible.
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace vesk_spec::sidetable
