// The runtime itself: access, keys, dependency tracking, marking and memos.
#include "test_support.hpp"

using namespace vesk_reactive;
using namespace vesk_reactive::testing;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

REACTIVE_TEST(Runtime, ReentryIsFatalAndTheRuntimeStaysUsable) {
  Signal<int> a{1};
  EXPECT_THAT([&] { a.update([&](int&) { (void)a.get_untracked(); }); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("vesk-reactive: the reactive runtime is "
                                                        "already in use")));
  EXPECT_THAT([&] { with_rt([&](Runtime&) { Signal<int> b{2}; }); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("already in use")));
  // The failed accesses released the runtime on their way out.
  a.set(5);
  EXPECT_EQ(a.get(), 5);
}

REACTIVE_TEST(Runtime, KeysOfRemovedNodesNeverNameTheirSlotsNextOccupant) {
  Scope scope = Scope::child();
  Signal<int> old = scope.enter([] { return Signal<int>{1}; });
  scope.dispose();
  Signal<int> fresh{2};  // reuses the freed slot
  EXPECT_EQ(fresh.key().index, old.key().index);
  EXPECT_NE(fresh.key().version, old.key().version);
  EXPECT_FALSE(old.try_with([](int v) { return v; }).has_value());
  EXPECT_EQ(fresh.get(), 2);
  EXPECT_TRUE(NodeKey{}.is_null());
  EXPECT_FALSE(view(NodeKey{}).exists);
}

REACTIVE_TEST(Runtime, DependenciesAreDeduplicatedAndFollowTheLastRun) {
  Signal<bool> use_a{true};
  Signal<int> a{1};
  Signal<int> b{10};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    if (use_a.get()) {
      (void)a.get();
      (void)a.get();  // a second read records nothing new
    } else {
      (void)b.get();
    }
  });
  EXPECT_EQ(view(effect.key()).sources, 2u);
  EXPECT_EQ(view(a.key()).observers, 1u);

  use_a.set(false);
  flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(view(a.key()).observers, 0u) << "a is no longer read";
  a.set(2);
  flush_sync();
  EXPECT_EQ(runs, 2);
  b.set(11);
  flush_sync();
  EXPECT_EQ(runs, 3);
}

REACTIVE_TEST(Runtime, UntrackedReadsRecordNothing) {
  Signal<int> a{1};
  Signal<int> b{2};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get_untracked();
    (void)a.with_untracked([&](int) { return b.get(); });  // reads inside are untracked too
    untrack([&] { (void)b.get(); });
  });
  EXPECT_EQ(view(effect.key()).sources, 0u);
  a.set(3);
  b.set(4);
  flush_sync();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(active_run().has_value());
}

REACTIVE_TEST(Runtime, WriteMarksDirectObserversDirtyAndEffectsBehindMemosCheck) {
  Signal<int> a{1};
  Signal<int> b{2};
  Memo<int> parity([&] { return a.get() % 2; });
  int direct_runs = 0;
  int behind_runs = 0;
  Effect direct([&] {
    ++direct_runs;
    (void)a.get();
    (void)b.get();
  });
  Effect behind([&] {
    ++behind_runs;
    (void)parity.get();
  });
  a.set(3);  // parity stays 1
  b.set(5);
  EXPECT_EQ(view(direct.key()).state, NodeState::Dirty);
  EXPECT_EQ(view(behind.key()).state, NodeState::Check);
  EXPECT_EQ(view(parity.key()).state, NodeState::Dirty);
  EXPECT_EQ(pending_count(), 2u) << "each effect is queued once";
  flush_sync();
  EXPECT_EQ(direct_runs, 2);
  EXPECT_EQ(behind_runs, 1) << "the memo recomputed to an equal value";
  EXPECT_EQ(view(behind.key()).state, NodeState::Clean);
  a.set(4);
  flush_sync();
  EXPECT_EQ(behind_runs, 2);
}

REACTIVE_TEST(Runtime, MemoChainsComputeLazilyAndOnlyWhenRead) {
  Signal<int> a{1};
  int computed = 0;
  Memo<int> doubled([&] {
    ++computed;
    return a.get() * 2;
  });
  Memo<int> plus_one([&] { return doubled.get() + 1; });
  EXPECT_EQ(computed, 0);
  EXPECT_EQ(plus_one.get(), 3);
  EXPECT_EQ(plus_one.get(), 3);
  EXPECT_EQ(computed, 1);
  a.set(5);
  EXPECT_EQ(computed, 1) << "a write never computes";
  EXPECT_EQ(plus_one.get(), 11);
  EXPECT_EQ(computed, 2);
}

REACTIVE_TEST(Runtime, MemoReadingItselfIsFatal) {
  Memo<int>* self = nullptr;
  Memo<int> loop([&] { return self->get() + 1; });
  self = &loop;
  EXPECT_THAT([&] { (void)loop.get(); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("read itself while computing")));
}

REACTIVE_TEST(Runtime, TrackReadIgnoresRemovedSourcesAndRemovedReaders) {
  Scope scope = Scope::child();
  Signal<int> gone = scope.enter([] { return Signal<int>{1}; });
  scope.dispose();
  Signal<int> kick{0};
  Signal<int> live{2};
  Scope reader_scope = Scope::child();
  int runs = 0;
  NodeKey effect = reader_scope.enter([&] {
    return Effect([&] {
      ++runs;
      gone.track();
      EXPECT_FALSE(gone.try_with([](int v) { return v; }).has_value());
      (void)kick.get();
      if (runs == 2) {
        reader_scope.dispose();  // removes the running reaction itself
        (void)live.get();
      }
    }).key();
  });
  EXPECT_EQ(view(effect).sources, 1u) << "only kick";
  kick.set(1);
  flush_sync();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(view(effect).exists);
  EXPECT_EQ(view(live.key()).observers, 0u);
  EXPECT_EQ(view(kick.key()).observers, 0u);
}

REACTIVE_TEST(Runtime, EffectCreatedUnderDisposedScopeNeverRuns) {
  Scope scope = Scope::child();
  scope.dispose();
  Signal<int> a{1};
  int runs = 0;
  NodeKey key = scope.enter([&] {
    return Effect([&] {
      ++runs;
      (void)a.get();
    }).key();
  });
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(view(key).exists) << "it belongs to no scope and is never removed";
  a.set(2);
  flush_sync();
  EXPECT_EQ(runs, 0);
}

REACTIVE_TEST(Runtime, RetrackCleanupsRunBeforeTheNextRunAndOnRemoval) {
  Signal<int> a{0};
  std::vector<std::string> log;
  Scope scope = Scope::child();
  scope.enter([&] {
    Effect effect([&] {
      const int v = a.get();
      log.push_back("run " + std::to_string(v));
      EXPECT_TRUE(on_run_retrack([&log, v] { log.push_back("cleanup " + std::to_string(v)); }));
    });
  });
  EXPECT_FALSE(on_run_retrack([&] { log.push_back("never"); }));
  a.set(1);
  flush_sync();
  scope.dispose();
  EXPECT_EQ(log, (std::vector<std::string>{"run 0", "cleanup 0", "run 1", "cleanup 1"}));
}

REACTIVE_TEST(Runtime, ClockStampsChangesAndRuns) {
  Signal<int> a{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
  });
  const std::uint64_t before = clock_now();
  a.set(1);
  EXPECT_EQ(view(a.key()).changed_at, before);
  EXPECT_EQ(clock_now(), before + 1);
  flush_sync();
  EXPECT_GT(view(effect.key()).ran_at, view(a.key()).changed_at);
}

TEST(Runtime, UseAfterTheThreadsRuntimeWasDestroyedIsFatal) {
  std::string message;
  std::thread([&] {
    struct LateUser {
      std::string* message;
      ~LateUser() {
        try {
          Signal<int> s{1};
        } catch (const vesk::FatalError& error) {
          *message = error.what();
        }
      }
    };
    // Constructed before the runtime, so destroyed after it at thread exit.
    thread_local LateUser late{&message};
    (void)late;
    Signal<int> s{0};
  }).join();
  EXPECT_THAT(message, HasSubstr("has been destroyed"));
}
