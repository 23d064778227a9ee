// Flushing: one request per turn, batches, wave order, the re-run cap and the round limit,
// end-of-turn work and the reset after a contained failure.
#include "test_support.hpp"

#include <optional>
#include <stdexcept>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;

namespace {
std::string location_text(NodeKey key) {
  return with_rt([&](Runtime& rt) { return format_location(rt.nodes.get(key)->location); });
}
const char* kRoundLimit =
    "vesk-reactive: turn-end callbacks still scheduling work after 8 rounds; deferring the rest "
    "to the next turn";
}  // namespace

REACTIVE_TEST(Flush, AnyNumberOfWritesInOneTurnAskForOneFlush) {
  CountingScheduler scheduler;
  Signal<int> a{0};
  Signal<int> b{0};
  Trigger trigger;
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
    (void)b.get();
    trigger.track();
  });
  for (int i = 1; i <= 50; ++i) {
    a.set(i);
    b.update([](int& v) { ++v; });
    trigger.notify();
  }
  EXPECT_EQ(scheduler.count(), 1);
  flush_sync();
  EXPECT_EQ(runs, 2) << "the effect that depends on every write runs once";
  a.set(99);
  EXPECT_EQ(scheduler.count(), 2) << "after the flush the next write asks again";
}

REACTIVE_TEST(Flush, WithoutSchedulerThePendingFlagStillSuppressesRequests) {
  Signal<int> a{0};
  a.set(1);
  EXPECT_TRUE(flush_pending());
  CountingScheduler scheduler;  // installed late: nothing asks it until a flush ends a round
  a.set(2);
  EXPECT_EQ(scheduler.count(), 0);
  flush_sync();
  EXPECT_FALSE(flush_pending());
  a.set(3);
  EXPECT_EQ(scheduler.count(), 1);
}

REACTIVE_TEST(Flush, BatchesMarkAtOnceAndFlushWhenTheOutermostEnds) {
  CountingScheduler scheduler;
  Signal<int> a{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
  });
  const int result = batch([&] {
    a.set(1);
    EXPECT_EQ(view(effect.key()).state, NodeState::Dirty) << "marked at once";
    batch([&] { a.set(2); });
    EXPECT_EQ(runs, 1) << "an inner batch end flushes nothing";
    EXPECT_FALSE(flush_pending());
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(scheduler.count(), 0);

  EXPECT_THROW(batch([&] {
                 a.set(3);
                 throw std::runtime_error("inside batch");
               }),
               std::runtime_error);
  EXPECT_EQ(with_rt([](Runtime& rt) { return rt.batch_depth; }), 0u);
  EXPECT_EQ(runs, 2) << "a failed batch flushes nothing";
  flush_sync();
  EXPECT_EQ(runs, 3);
}

REACTIVE_TEST(Flush, DiamondRunsTheSinkOnceAndNeverSeesAMix) {
  Signal<int> a{1};
  Memo<int> b([&] { return a.get() * 10; });
  Memo<int> c([&] { return a.get() * 100; });
  std::vector<std::pair<int, int>> seen;
  Effect d([&] { seen.emplace_back(b.get(), c.get()); });
  for (int i = 2; i <= 4; ++i) {
    a.set(i);
    flush_sync();
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{10, 100}, {20, 200}, {30, 300}, {40, 400}}));

  // The same shape built from effects that write signals: the sink runs in a later wave.
  Signal<int> sb{0};
  Signal<int> sc{0};
  Effect eb([&] { sb.set(a.get() * 10); });
  Effect ec([&] { sc.set(a.get() * 100); });
  std::vector<std::pair<int, int>> sunk;
  Effect sink([&] { sunk.emplace_back(sb.get(), sc.get()); });
  a.set(5);
  flush_sync();
  EXPECT_EQ(sunk, (std::vector<std::pair<int, int>>{{40, 400}, {50, 500}}));
}

REACTIVE_TEST(Flush, EffectsRunByPriorityThenScopeDepthThenAge) {
  Signal<int> a{0};
  std::vector<std::string> order;
  FakeTree tree;
  install_fake_tree(tree);
  const auto reads = [&](const char* name) {
    return [&, name] {
      (void)a.get();
      if (a.get_untracked() > 0) order.push_back(name);
    };
  };
  Scope outer = Scope::child();
  Scope inner = Scope::create_child(outer);
  // Created in an order that differs from the run order.
  inner.enter([&] { Effect e(reads("inner effect")); });
  Effect root_old(reads("root effect, older"));
  outer.enter([&] { Effect e(reads("outer effect")); });
  Effect root_new(reads("root effect, newer"));
  Scope::root().enter(
      [&] { watch([&] { return a.get(); }, [&](int, int) { order.push_back("root watch"); }); });
  inner.enter([&] {
    bind([&] { return a.get(); },
         [&](TreeAccess&, TreeNode, const int&) {
           if (a.get_untracked() > 0) order.push_back("inner bind");
         },
         TreeNode{1, 1});
  });
  a.set(1);
  flush_sync();
  EXPECT_EQ(order,
            (std::vector<std::string>{"inner bind", "root effect, older", "root effect, newer",
                                      "root watch", "outer effect", "inner effect"}));
}

// Writes mark their readers by the short routes (a signal read by one effect, or by one memo read
// by one effect) or by the full walk (a memo read by two effects, an effect queued already, a
// full queue): however they were queued, the effects run once each, in creation order.
REACTIVE_TEST(Flush, EffectsRunInCreationOrderWhicheverRouteQueuedThem) {
  constexpr int kSources = 24;  // more effects than the queue first has room for
  std::vector<Signal<int>> sources;
  for (int i = 0; i < kSources; ++i) sources.emplace_back(0);
  std::vector<int> order;
  std::vector<Memo<int>> memos;
  for (int i = 0; i < kSources; ++i) {
    const Signal<int> source = sources[static_cast<std::size_t>(i)];
    switch (i % 3) {
      case 0:  // signal -> effect
        Effect([&order, source, i] {
          if (source.get() > 0) order.push_back(i);
        });
        break;
      case 1: {  // signal -> memo -> effect
        memos.emplace_back([source] { return source.get() * 2; });
        const Memo<int> memo = memos.back();
        Effect([&order, memo, i] {
          if (memo.get() > 0) order.push_back(i);
        });
        break;
      }
      default: {  // signal -> memo -> two effects
        memos.emplace_back([source] { return source.get() + 1; });
        const Memo<int> memo = memos.back();
        Effect([&order, memo, i] {
          if (memo.get() > 1) order.push_back(i);
        });
        Effect([&order, memo, i] {
          if (memo.get() > 1) order.push_back(100 + i);
        });
      }
    }
  }
  // Each pass writes every source, or only those whose readers take the short routes.
  int value = 0;
  for (const bool short_only : {false, true}) {
    std::vector<int> expected;
    for (int i = 0; i < kSources; ++i) {
      if (short_only && i % 3 == 2) continue;
      expected.push_back(i);
      if (i % 3 == 2) expected.push_back(100 + i);
    }
    for (const bool batched : {true, false}) {
      order.clear();
      ++value;
      const auto write_all = [&] {
        // Newest first, so that the queue is out of order; the first source twice, its effect
        // queued already the second time.
        for (int i = kSources - 1; i >= 0; --i) {
          if (!short_only || i % 3 != 2) sources[static_cast<std::size_t>(i)].set(value);
        }
        sources[0].set(value);
      };
      if (batched) {
        batch(write_all);
      } else {
        write_all();
        flush_sync();
      }
      EXPECT_EQ(order, expected) << (short_only ? "short routes, " : "all routes, ")
                                 << (batched ? "batched" : "one turn");
      with_rt([&](Runtime& rt) {
        EXPECT_TRUE(rt.pending.empty());
        rt.nodes.for_each([](NodeKey, Node& node) {
          EXPECT_EQ(node.state, NodeState::Clean);
          EXPECT_FALSE(node.queued);
        });
      });
    }
  }
}

REACTIVE_TEST(Flush, ReRunCapWarnsAtTheHundredAndFirstRunAndParksTheEffect) {
  vesk_log::Capture capture;
  Signal<int> a{0};
  int runs = 0;
  Effect looping([&] {
    ++runs;
    a.set(a.get() + 1);  // writes what it reads
  });
  const std::string warning = "vesk-reactive: effect created at " + location_text(looping.key()) +
                              " exceeded the re-run cap; skipping it for the rest of this drain "
                              "(the next source write re-arms it)";
  runs = 0;
  a.set(100);
  flush_sync();
  EXPECT_EQ(runs, 100);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn), std::vector<std::string>{warning});
  EXPECT_EQ(capture.records()[0].target, "vesk_reactive");
  EXPECT_EQ(view(looping.key()).state, NodeState::Clean);
  EXPECT_FALSE(view(looping.key()).queued);

  flush_sync();
  EXPECT_EQ(runs, 100) << "stays stale until a source is written";
  a.set(0);
  flush_sync();
  EXPECT_EQ(runs, 200) << "the next flush counts again from zero";
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 2u);
}

REACTIVE_TEST(Flush, EffectSkippedByTheCapBehindAMemoIsReArmedByTheNextWrite) {
  vesk_log::Capture capture;
  Signal<int> a{0};
  Memo<int> next([&] { return a.get() + 1; });
  int runs = 0;
  bool loop = true;
  Effect looping([&] {
    ++runs;
    const int v = next.get();
    if (loop) a.set(v);  // every run changes what the memo reads
  });
  runs = 0;
  a.set(1);
  flush_sync();
  EXPECT_EQ(runs, 100);
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn).size(), 1u);
  loop = false;
  a.set(1000);  // reaches the effect through the memo it was skipped behind
  flush_sync();
  EXPECT_EQ(runs, 101);
}

REACTIVE_TEST(Flush, RoundLimitWarnsAfterEightRoundsAndAsksForAnotherFlush) {
  vesk_log::Capture capture;
  CountingScheduler scheduler;
  Signal<int> a{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
  });
  int hook_calls = 0;
  bool keep_writing = true;
  on_turn_end([&] {
    ++hook_calls;
    if (keep_writing) a.update([](int& v) { ++v; });
  });
  a.set(1);
  const int before = scheduler.count();
  flush_sync();
  EXPECT_EQ(hook_calls, 8);
  EXPECT_EQ(runs, 1 + 8) << "one run per round";
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn), std::vector<std::string>{kRoundLimit});
  EXPECT_EQ(pending_count(), 1u) << "the last write's effect waits for the next flush";
  EXPECT_GT(scheduler.count(), before);
  EXPECT_TRUE(flush_pending()) << "a flush has been asked for";
  keep_writing = false;
  flush_sync();
  EXPECT_EQ(runs, 10);
}

REACTIVE_TEST(Flush, RoundLimitAsksForAFlushEvenWhenTheLastWritesAskedNone) {
  // The hook's writes are made while the batch depth is raised (and lowered again without a
  // flush), so the effects they queue come with no request of their own; without a new request
  // from the round limit they would wait for an unrelated write.
  vesk_log::Capture capture;
  CountingScheduler scheduler;
  Signal<int> a{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
  });
  int hook_calls = 0;
  on_turn_end([&] {
    if (++hook_calls > 8) return;
    // Marks without asking (batch open), then leaves the batch open past the phase.
    detail::batch_enter();
    a.update([](int& v) { ++v; });
    detail::batch_leave();
  });
  a.set(1);
  const int before = scheduler.count();
  flush_sync();
  EXPECT_EQ(capture.messages(vesk_log::Level::Warn), std::vector<std::string>{kRoundLimit});
  EXPECT_EQ(pending_count(), 1u);
  EXPECT_EQ(scheduler.count(), before + 1) << "the round limit asked for the next flush";
  flush_sync();
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(runs, 10);
}

REACTIVE_TEST(Flush, NestedFlushReturnsAndTurnEndWorkWaitsForTheRound) {
  Signal<int> a{0};
  std::vector<std::string> log;
  Effect effect([&] {
    const int v = a.get();
    if (v == 0) return;
    flush_sync();  // returns at once
    at_turn_end([&log] { log.push_back("turn end"); });
    log.push_back("effect");
  });
  at_turn_end([&] { log.push_back("immediate"); });
  EXPECT_EQ(log, std::vector<std::string>{"immediate"});
  a.set(1);
  flush_sync();
  EXPECT_EQ(log, (std::vector<std::string>{"immediate", "effect", "turn end"}));

  log.clear();
  batch([&] {
    at_turn_end([&] { log.push_back("after batch"); });
    log.push_back("in batch");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"in batch", "after batch"}));
}

REACTIVE_TEST(Flush, TurnEndWorkRunsInFlushesWithNothingQueued) {
  // Whether a round has a turn-end phase is kept as one flag beside the two lists; it must follow
  // them through every step that fills or empties them.
  const auto expect_flag_follows_lists = [](const char* when) {
    with_rt([&](Runtime& rt) {
      EXPECT_EQ(rt.turn_end_work,
                !rt.turn_end_callbacks.empty() || !rt.after_flush_hooks.empty())
          << when;
    });
  };
  Signal<int> unread{0};
  expect_flag_follows_lists("at start");
  std::vector<std::string> log;

  // A callback left by a recovery is dropped; a flush with nothing queued then has nothing to do.
  batch([&] {
    at_turn_end([&] { log.push_back("dropped"); });
    expect_flag_follows_lists("callback waiting in a batch");
    recover_from_panic();
  });
  expect_flag_follows_lists("after the recovery");
  flush_sync();
  EXPECT_TRUE(log.empty());

  // A hook runs at the end of every flush, also of one that had nothing queued (a write that
  // reaches no effect, or none at all).
  on_turn_end([&] { log.push_back("hook"); });
  expect_flag_follows_lists("hook registered");
  unread.set(1);
  flush_sync();
  EXPECT_EQ(log, std::vector<std::string>{"hook"});
  flush_sync();
  EXPECT_EQ(log, (std::vector<std::string>{"hook", "hook"}));
  expect_flag_follows_lists("hook after flushes");

  // A callback queued in a batch that queued no effect runs when the batch ends, before the hook;
  // only the hook stays.
  log.clear();
  batch([&] { at_turn_end([&] { log.push_back("callback"); }); });
  EXPECT_EQ(log, (std::vector<std::string>{"callback", "hook"}));
  expect_flag_follows_lists("after the batch");
}

REACTIVE_TEST(Flush, TurnEndWritesAskTheSchedulerAgain) {
  CountingScheduler scheduler;
  Signal<int> a{0};
  Signal<int> b{0};
  Effect effect([&] {
    if (a.get() == 1) at_turn_end([&] { b.set(1); });
  });
  a.set(1);
  EXPECT_EQ(scheduler.count(), 1);
  flush_sync();
  EXPECT_EQ(scheduler.count(), 2) << "the turn-end callback's write asked for a flush";

  // A write made by an effect during the drain asks for nothing: the drain takes it up.
  Signal<int> c{0};
  int c_runs = 0;
  Effect chained([&] { c.set(b.get() + 1); });
  Effect reader([&] {
    ++c_runs;
    (void)c.get();
  });
  flush_sync();
  const int before = scheduler.count();
  b.set(5);
  flush_sync();
  EXPECT_EQ(scheduler.count(), before + 1) << "only b's own write asked";
  EXPECT_EQ(c.get(), 6);
  EXPECT_EQ(c_runs, 2);
}

REACTIVE_TEST(Flush, FlushNowIgnoresAnOpenBatch) {
  Signal<int> a{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)a.get();
  });
  batch([&] {
    a.set(1);
    flush_now();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(with_rt([](Runtime& rt) { return rt.batch_depth; }), 1u);
  });
}

REACTIVE_TEST(Flush, RecoveryAfterAFailureMakesWritesFlushAgain) {
  CountingScheduler scheduler;
  Signal<int> a{0};
  bool fail = false;
  Effect failing([&] {
    if (a.get() > 0 && fail) throw std::runtime_error("effect failed");
  });
  fail = true;
  a.set(1);
  EXPECT_THROW(flush_sync(), std::runtime_error);
  EXPECT_TRUE(with_rt([](Runtime& rt) { return rt.flushing; })) << "left set by the failure";
  recover_from_panic();
  fail = false;
  EXPECT_EQ(Scope::current(), Scope::root());
  EXPECT_FALSE(active_run().has_value());
  const int before = scheduler.count();
  a.set(2);
  EXPECT_EQ(scheduler.count(), before + 1);
  flush_sync();
  EXPECT_FALSE(with_rt([](Runtime& rt) { return rt.flushing; }));
}

REACTIVE_TEST(Flush, EffectsOfAnInterruptedWaveRunOnTheirNextChange) {
  Signal<int> a{0};
  Signal<int> b{0};
  Memo<int> b_twice([&] { return b.get() * 2; });
  std::vector<std::string> log;
  Effect failing([&] {  // oldest: runs first in the wave
    if (a.get() == 1) throw std::runtime_error("effect failed");
  });
  Effect direct([&] { log.push_back("direct " + std::to_string(a.get())); });
  Effect behind_memo([&] { log.push_back("memo " + std::to_string(b_twice.get())); });
  log.clear();
  a.set(1);
  b.set(1);
  EXPECT_THROW(flush_sync(), std::runtime_error);
  recover_from_panic();
  EXPECT_TRUE(log.empty()) << "the failure stopped the wave before them";
  EXPECT_FALSE(view(direct.key()).queued);
  EXPECT_FALSE(view(behind_memo.key()).queued);

  a.set(2);
  b.set(2);
  flush_sync();
  EXPECT_EQ(log, (std::vector<std::string>{"direct 2", "memo 4"}));
}

REACTIVE_TEST(Flush, ARecoveryInsideAnEffectEndsItsWaveAndParksTheRest) {
  Signal<int> a{0};
  Memo<int> a_twice([&] { return a.get() * 2; });
  std::vector<std::string> log;
  Effect recovering([&] {  // oldest: runs first in the wave
    if (a.get() == 1) recover_from_panic();
  });
  Effect direct([&] { log.push_back("direct " + std::to_string(a.get())); });
  Effect behind_memo([&] { log.push_back("memo " + std::to_string(a_twice.get())); });
  log.clear();
  a.set(1);
  flush_sync();
  EXPECT_TRUE(log.empty()) << "the recovery dropped the rest of the wave";
  EXPECT_FALSE(view(direct.key()).queued);
  EXPECT_FALSE(view(behind_memo.key()).queued);
  EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size() + rt.wave.size(); }), 0u);

  a.set(2);
  flush_sync();
  EXPECT_EQ(log, (std::vector<std::string>{"direct 2", "memo 4"}));
}

// The same for an effect queued alone, which a flush runs without the general loop over waves,
// reading its signal directly or through a memo: the recovery leaves nothing queued and the flush
// ends there.
REACTIVE_TEST(Flush, ARecoveryInsideTheOnlyQueuedEffectEndsTheFlush) {
  for (const bool through_memo : {false, true}) {
    SCOPED_TRACE(through_memo ? "through a memo" : "reading the signal");
    Signal<int> a{0};
    Memo<int> a_twice([&] { return a.get() * 2; });
    std::vector<int> seen;
    Effect recovering([&] {
      const int v = through_memo ? a_twice.get() / 2 : a.get();
      seen.push_back(v);
      if (v == 1) recover_from_panic();
    });
    a.set(1);
    EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size(); }), 1u);
    flush_sync();
    EXPECT_EQ(with_rt([](Runtime& rt) {
                return rt.pending.size() + rt.wave.size() + (rt.flushing ? 1 : 0);
              }),
              0u);
    a.set(2);
    flush_sync();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  }
}

// An effect that writes after a recovery inside its run, with other effects queued behind it (the
// general drain): the effects its write queues wait for a flush of their own, as after any write.
// Run in what was left of the recovered flush, they would run with the flushing flag clear, so
// that a batch ending inside one of them began a flush nested in its run.
REACTIVE_TEST(Flush, WhatARecoveringEffectQueuesAfterTheRecoveryWaitsForItsOwnFlush) {
  CountingScheduler scheduler;
  Signal<int> a{0};
  Signal<int> b{0};
  Signal<int> c{0};
  std::vector<std::string> log;
  Effect recovering([&] {  // oldest: runs first in the wave
    if (a.get() == 1) {
      recover_from_panic();
      b.set(1);
    }
  });
  Effect behind([&] { log.push_back("behind " + std::to_string(a.get())); });
  Effect on_b([&] {
    const int v = b.get();
    log.push_back("b " + std::to_string(v) + " begins");
    batch([&] { c.set(v); });
    log.push_back("b " + std::to_string(v) + " ends");
  });
  Effect on_c([&] { log.push_back("c " + std::to_string(c.get())); });
  log.clear();
  a.set(1);
  const int before = scheduler.count();
  flush_sync();
  EXPECT_TRUE(log.empty()) << "the recovery ended the flush; its write waits for the next";
  EXPECT_EQ(scheduler.count(), before + 1) << "the write after the recovery asked for a flush";
  EXPECT_TRUE(view(on_b.key()).queued);
  EXPECT_FALSE(with_rt([](Runtime& rt) { return rt.flushing; }));

  flush_sync();
  EXPECT_EQ(log, (std::vector<std::string>{"b 1 begins", "b 1 ends", "c 1"}));
  log.clear();
  a.set(2);
  flush_sync();
  EXPECT_EQ(log, (std::vector<std::string>{"behind 2"}));
}

REACTIVE_TEST(Flush, EffectInterruptedWhileCheckingItsMemoRunsOnItsNextChange) {
  Signal<int> a{0};
  Memo<int> fragile([&] {
    if (a.get() == 1) throw std::runtime_error("memo failed");
    return a.get();
  });
  std::vector<int> seen;
  Effect effect([&] { seen.push_back(fragile.get()); });
  a.set(1);
  EXPECT_THROW(flush_sync(), std::runtime_error);
  recover_from_panic();
  a.set(2);
  flush_sync();
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
}

// A flush that finds one effect queued takes a shorter route than one that finds several; after a
// failure and a recovery both leave the failed effect parked (Clean, not queued), and it runs again
// on its next change.
REACTIVE_TEST(Flush, ARecoveryParksTheFailedEffectWhetherItWasQueuedAloneOrWithOthers) {
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "queued alone" : "queued with another");
    Signal<int> a{0};
    Signal<int> other{0};
    Memo<int> fragile([&] {
      if (a.get() == 1) throw std::runtime_error("memo failed");
      return a.get();
    });
    std::vector<int> seen;
    Effect effect([&] { seen.push_back(fragile.get()); });
    int bystander_runs = 0;
    Effect bystander([&] {
      other.get();
      ++bystander_runs;
    });
    a.set(3);  // a flush before, so that the queue's arrays have room
    flush_sync();
    a.set(1);
    if (!alone) other.set(1);
    EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size(); }), alone ? 1u : 2u);
    EXPECT_THROW(flush_sync(), std::runtime_error);
    recover_from_panic();
    EXPECT_EQ(view(effect.key()).state, NodeState::Clean);
    EXPECT_FALSE(view(effect.key()).queued);
    EXPECT_FALSE(view(bystander.key()).queued);
    EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size() + rt.wave.size(); }), 0u);
    a.set(2);
    other.set(2);
    flush_sync();
    EXPECT_EQ(seen, (std::vector<int>{0, 3, 2}));
    EXPECT_EQ(bystander_runs, 2);
  }
}

// A flush that finds a single effect queued takes a shorter route than a flush of several; each
// case below queues one effect and checks that the flush ends as the general drain would.
REACTIVE_TEST(Flush, AFlushOfOneQueuedEffectEndsAsAFlushOfSeveralWould) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"an effect reading the signal",
       [] {
         Signal<int> s{0};
         std::vector<int> seen;
         Effect effect([&] { seen.push_back(s.get()); });
         s.set(1);
         EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size(); }), 1u);
         flush_sync();
         s.set(2);
         flush_sync();
         EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
         EXPECT_FALSE(view(effect.key()).queued);
       }},
      {"an effect behind a memo that changes, then recomputes equal",
       [] {
         Signal<int> s{0};
         Memo<bool> big([&] { return s.get() > 10; });
         std::vector<bool> seen;
         Effect effect([&] { seen.push_back(big.get()); });
         s.set(20);
         flush_sync();
         s.set(30);  // the memo recomputes to the same value: the effect stays
         flush_sync();
         EXPECT_EQ(seen, (std::vector<bool>{false, true}));
         EXPECT_EQ(view(effect.key()).state, NodeState::Clean);
         EXPECT_EQ(view(big.key()).state, NodeState::Clean);
       }},
      {"a memo that turns to another input in the flush",
       [] {
         Signal<bool> use_a{true};
         Signal<int> a{1};
         Signal<int> b{2};
         Memo<int> chosen([&] { return use_a.get() ? a.get() : b.get(); });
         std::vector<int> seen;
         Effect effect([&] { seen.push_back(chosen.get()); });
         use_a.set(false);
         flush_sync();
         a.set(10);  // no longer read: nothing runs
         flush_sync();
         b.set(20);
         flush_sync();
         EXPECT_EQ(seen, (std::vector<int>{1, 2, 20}));
         EXPECT_EQ(view(a.key()).observers, 0u);
         EXPECT_EQ(view(b.key()).observers, 1u);
       }},
      {"an effect that disposes the scope of its source",
       [] {
         Scope scope = Scope::child();
         Signal<int> s = scope.enter([] { return Signal<int>{0}; });
         std::vector<int> seen;
         Effect effect([&] {
           const std::optional<int> value = s.try_with([](int v) { return v; });
           seen.push_back(value.value_or(-1));
           if (value == 1) scope.dispose();
         });
         s.set(1);
         flush_sync();
         s.set(2);  // gone: changes nothing
         flush_sync();
         EXPECT_EQ(seen, (std::vector<int>{0, 1}));
         EXPECT_EQ(view(effect.key()).sources, 0u);
         EXPECT_EQ(view(effect.key()).state, NodeState::Clean);
       }},
      {"an effect removed after it was queued",
       [] {
         Signal<int> s{0};
         Scope scope = Scope::child();
         int runs = 0;
         scope.enter([&] {
           Effect effect([&] {
             (void)s.get();
             ++runs;
           });
         });
         s.set(1);
         scope.dispose();
         flush_sync();
         EXPECT_EQ(runs, 1);
         EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size() + rt.wave.size(); }), 0u);
         s.set(2);
         flush_sync();
         EXPECT_EQ(runs, 1);
       }},
      {"an effect whose write queues another, in the same flush",
       [] {
         Signal<int> s{0};
         Signal<int> t{0};
         std::vector<std::string> order;
         Effect second([&] { order.push_back("second " + std::to_string(t.get())); });
         Effect first([&] {
           const int v = s.get();
           order.push_back("first " + std::to_string(v));
           if (v != 0) t.set(v * 10);
         });
         s.set(1);
         flush_sync();
         EXPECT_EQ(order,
                   (std::vector<std::string>{"second 0", "first 0", "first 1", "second 10"}));
         EXPECT_EQ(with_rt([](Runtime& rt) { return rt.flushing || rt.flush_pending; }), false);
       }},
      {"an effect that writes what it read until it settles",
       [] {
         Signal<int> s{0};
         int runs = 0;
         Effect effect([&] {
           ++runs;
           if (const int v = s.get(); v > 0 && v < 3) s.set(v + 1);
         });
         s.set(1);
         flush_sync();
         EXPECT_EQ(s.get_untracked(), 3);
         EXPECT_EQ(runs, 4);
       }},
      {"an effect that fails, then runs on its next change",
       [] {
         Signal<int> s{0};
         std::vector<int> seen;
         Effect effect([&] {
           const int v = s.get();
           if (v == 1) throw std::runtime_error("effect failed");
           seen.push_back(v);
         });
         s.set(1);
         EXPECT_THROW(flush_sync(), std::runtime_error);
         recover_from_panic();
         EXPECT_FALSE(view(effect.key()).queued);
         EXPECT_EQ(with_rt([](Runtime& rt) { return rt.pending.size() + rt.wave.size(); }), 0u);
         s.set(2);
         flush_sync();
         EXPECT_EQ(seen, (std::vector<int>{0, 2}));
       }},
      {"nested batches, flushed when the outermost ends",
       [] {
         Signal<int> s{0};
         std::vector<int> seen;
         Effect effect([&] { seen.push_back(s.get()); });
         batch([&] {
           batch([&] { s.set(1); });
           EXPECT_EQ(seen, (std::vector<int>{0}));  // the inner batch's end flushes nothing
           s.set(2);
         });
         EXPECT_EQ(seen, (std::vector<int>{0, 2}));
       }},
      {"an effect that leaves turn-end work",
       [] {
         Signal<int> s{0};
         std::vector<std::string> order;
         Effect effect([&] {
           const int v = s.get();
           order.push_back("effect " + std::to_string(v));
           if (v == 1) at_turn_end([&] { order.push_back("turn end"); });
         });
         s.set(1);
         flush_sync();
         EXPECT_EQ(order, (std::vector<std::string>{"effect 0", "effect 1", "turn end"}));
         EXPECT_EQ(with_rt([](Runtime& rt) { return rt.turn_end_work; }), false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scope scope = Scope::child();
    scope.enter(c.run);
    scope.dispose();
  }
}

REACTIVE_TEST(Flush, CleanUpsRunBetweenOtherRunsOfAFlushSubscribeNoneOfThem) {
  // In one flush, memo `a` and effect `first` run before the clean-ups of memo `b` and effect
  // `second`; those clean-ups read `t` with no reaction running, so writing `t` runs nothing.
  Signal<int> s{0};
  Signal<int> t{0};
  int a_runs = 0;
  int b_runs = 0;
  int first_runs = 0;
  int second_runs = 0;
  Memo<int> a([&] {
    ++a_runs;
    return s.get() + 1;
  });
  Memo<int> b([&] {
    ++b_runs;
    on_run_retrack([&] { (void)t.get(); });
    return a.get() + 1;
  });
  Effect first([&] {
    ++first_runs;
    (void)s.get();
  });
  Effect second([&] {
    ++second_runs;
    on_run_retrack([&] { (void)t.get(); });
    (void)b.get();
  });
  s.set(1);
  flush_sync();
  EXPECT_EQ(std::vector<int>({a_runs, b_runs, first_runs, second_runs}),
            std::vector<int>({2, 2, 2, 2}));
  t.set(1);
  flush_sync();
  EXPECT_EQ(std::vector<int>({a_runs, b_runs, first_runs, second_runs}),
            std::vector<int>({2, 2, 2, 2}));
  EXPECT_FALSE(active_run().has_value()) << "no reaction is left running after the flush";
}
