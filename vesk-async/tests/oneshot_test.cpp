/*
 * Exercises the one-value channel between Deliver, the sending half, and Oneshot, the receiving
 * half, by direct polls and through tasks on a TestExecutor. A send, or the destruction of an
 * unsent half, completes the channel and wakes the task whose waker was left by the latest poll.
 * The wake only queues a resume, so a waiting task sees its result when the test next runs the
 * executor. Tests with a single worker thread join it before running the executor; the racing test
 * runs both at once.
 */
#include <vesk_async/oneshot.hpp>
#include <vesk_async/testing/test_executor.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vesk_async::Deliver;
using vesk_async::Dropped;
using vesk_async::Oneshot;
using vesk_async::Task;
using vesk_async::Waker;
using vesk_async::testing::TestExecutor;
using IntResult = std::expected<int, Dropped>;
using TextResult = std::expected<std::string, Dropped>;
// Kept as std::unexpected instead of a full result, so it compares with an expected of any value
// type, int and void alike.
const auto kDropped = std::unexpected(Dropped{});

template <typename T>
struct Outcome {
  // Empty means the task has not resumed; a held Dropped means it resumed without a value.
  std::optional<std::expected<T, Dropped>> result;
  std::thread::id resumed_on;
};

template <typename T>
Task<void> await_into(Oneshot<T>& receiver, Outcome<T>& outcome) {
  // The task keeps only references, so the receiver and the outcome have to stay in place for as
  // long as it may resume.
  outcome.result = co_await receiver;
  outcome.resumed_on = std::this_thread::get_id();
}

TEST(Oneshot, ValueSentBeforeTheFirstPollIsReadyWithoutWaiting) {
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  std::move(deliver).send(7);
  // The half is inspected after the send on purpose: sending uses it up, so nothing is pending any
  // more.
  EXPECT_FALSE(deliver.pending());
  EXPECT_EQ(receiver.poll(Waker()), IntResult(7));

  TestExecutor executor;
  auto [deliver2, receiver2] = vesk_async::oneshot<int>();
  std::move(deliver2).send(8);
  Outcome<int> outcome;
  // Spawn runs the task up to its first real suspension. With the value already there it never
  // suspends, so neither a task nor a queued resume is left.
  executor.spawn(await_into(receiver2, outcome));
  EXPECT_EQ(outcome.result, IntResult(8)) << "finished inside spawn";
  EXPECT_EQ(executor.queued(), 0u);
  EXPECT_EQ(executor.tasks(), 0u);
}

TEST(Oneshot, DeliveryFromAnotherThreadResumesTheTaskOnTheExecutorThread) {
  TestExecutor executor;
  auto [deliver, receiver] = vesk_async::oneshot<std::string>();
  Outcome<std::string> outcome;
  executor.spawn(await_into(receiver, outcome));
  // Shows that the task is already suspended, with its waker in place, before the producer starts.
  ASSERT_FALSE(outcome.result);

  std::thread::id producer_id;
  std::thread producer([&producer_id, deliver = std::move(deliver)]() mutable {
    producer_id = std::this_thread::get_id();
    std::move(deliver).send(std::string("hello"));
  });
  producer.join();
  EXPECT_FALSE(outcome.result) << "the wake only queues a resume; it never runs the task inline";
  EXPECT_EQ(executor.queued(), 1u);

  EXPECT_EQ(executor.run_until_idle(), 1u);
  EXPECT_EQ(outcome.result, TextResult("hello"));
  EXPECT_EQ(outcome.resumed_on, executor.thread());
  EXPECT_NE(outcome.resumed_on, producer_id);
  EXPECT_EQ(executor.tasks(), 0u);
}

TEST(Oneshot, DeliveryRacingTheExecutorStillResumesOnItsThread) {
  TestExecutor executor;
  constexpr int kTasks = 32;
  std::vector<Oneshot<int>> receivers;
  std::vector<Deliver<int>> delivers;
  for (int i = 0; i < kTasks; ++i) {
    auto [deliver, receiver] = vesk_async::oneshot<int>();
    delivers.push_back(std::move(deliver));
    receivers.push_back(std::move(receiver));
  }
  std::vector<Outcome<int>> outcomes(kTasks);
  // Both vectors have their final size before the first spawn, since the tasks hold references to
  // their elements and a reallocation would leave those dangling.
  for (int i = 0; i < kTasks; ++i) executor.spawn(await_into(receivers[i], outcomes[i]));

  std::vector<std::thread> producers;
  for (int i = 0; i < kTasks; ++i) {
    // Each thread owns its half, so an early return destroys it unsent. That happens for 3, 7 and
    // so on up to 31, which is 8 of the 32.
    producers.emplace_back([i, deliver = std::move(delivers[i])]() mutable {
      if (i % 4 == 3) return;  // dropped unsent
      std::move(deliver).send(i);
    });
  }
  // The executor runs while producers are still sending, so a delivery may arrive at any moment of
  // the loop.
  EXPECT_TRUE(executor.run_until([&] { return executor.tasks() == 0; }));
  // The tasks can all be done while a producer is still returning, and destroying a joinable
  // std::thread would terminate the program.
  for (auto& producer : producers) producer.join();

  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].resumed_on, executor.thread());
    if (i % 4 == 3) {
      EXPECT_EQ(outcomes[i].result, kDropped);
    } else {
      EXPECT_EQ(outcomes[i].result, IntResult(i));
    }
  }
}

TEST(Oneshot, DroppingTheSenderUnsentWakesTheTaskWithDropped) {
  TestExecutor executor;
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  Outcome<int> outcome;
  executor.spawn(await_into(receiver, outcome));
  std::thread worker([deliver = std::move(deliver)]() mutable {
    Deliver<int> gone = std::move(deliver);  // destroyed unsent when the thread ends
  });
  worker.join();
  EXPECT_EQ(executor.run_until_idle(), 1u);
  EXPECT_EQ(outcome.result, kDropped);
  EXPECT_EQ(outcome.resumed_on, executor.thread());
}

TEST(Oneshot, PollingAgainAfterTheValueWasTakenYieldsDropped) {
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  // An empty optional means still pending, which differs from a result that holds Dropped.
  EXPECT_FALSE(receiver.poll(Waker()).has_value());
  EXPECT_FALSE(receiver.is_done());
  std::move(deliver).send(1);
  EXPECT_TRUE(receiver.is_done());
  EXPECT_EQ(receiver.poll(Waker()), IntResult(1));
  // The first poll moved the value out, so a second one reports Dropped although the send
  // succeeded.
  EXPECT_EQ(receiver.poll(Waker()), kDropped);
}

TEST(Oneshot, OnlyTheLatestPollersWakerIsKept) {
  TestExecutor executor;
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  Outcome<int> first;
  Outcome<int> second;
  auto first_task = executor.spawn(await_into(receiver, first));
  // This task polls the same receiver after the first and so replaces its waker; the single
  // delivery then reaches only this one.
  executor.spawn(await_into(receiver, second));
  std::move(deliver).send(5);
  executor.run_until_idle();
  EXPECT_EQ(second.result, IntResult(5));
  EXPECT_FALSE(first.result) << "the first task's waker was replaced and is never woken";
  EXPECT_FALSE(first_task.is_finished());
  // The task still counted is the first one, suspended with nothing left to wake it.
  EXPECT_EQ(executor.tasks(), 1u);
}

TEST(Oneshot, SendingAfterTheReceiverWentAwaySucceedsAndDestroysTheValue) {
  auto value = std::make_shared<int>(3);
  {
    auto [deliver, receiver] = vesk_async::oneshot<std::shared_ptr<int>>();
    { Oneshot<std::shared_ptr<int>> gone = std::move(receiver); }
    // The argument is a copy of the pointer, so the count would stay at 2 if the abandoned slot
    // kept it.
    std::move(deliver).send(value);
    EXPECT_EQ(value.use_count(), 1) << "the sender held the last reference to the slot";
  }
  {
    // A value sent and never taken lives until the receiver goes.
    auto [deliver, receiver] = vesk_async::oneshot<std::shared_ptr<int>>();
    std::move(deliver).send(value);
    // One reference is the local pointer and the other sits in the slot, untaken, until the scope
    // ends.
    EXPECT_EQ(value.use_count(), 2);
  }
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Oneshot, UnitOneshotOnlyTellsCompletedFromDropped) {
  TestExecutor executor;
  auto [sent, sent_receiver] = vesk_async::oneshot<void>();
  auto [abandoned, abandoned_receiver] = vesk_async::oneshot<void>();
  Outcome<void> sent_outcome;
  Outcome<void> abandoned_outcome;
  executor.spawn(await_into(sent_receiver, sent_outcome));
  executor.spawn(await_into(abandoned_receiver, abandoned_outcome));
  // The worker owns both halves but sends through one; the other is destroyed unsent along with
  // the lambda.
  std::thread worker([sent = std::move(sent), abandoned = std::move(abandoned)]() mutable {
    std::move(sent).send();
  });
  worker.join();
  executor.run_until_idle();
  ASSERT_TRUE(sent_outcome.result);
  // There is no value to compare for void, so completion shows only as has_value.
  EXPECT_TRUE(sent_outcome.result->has_value());
  ASSERT_TRUE(abandoned_outcome.result);
  EXPECT_EQ(*abandoned_outcome.result, kDropped);
}

TEST(Oneshot, DroppedDisplaysItsMessage) {
  EXPECT_EQ(fmt::format("{}", Dropped{}), "the completion was dropped before it delivered");
  EXPECT_EQ(vesk_async::to_string(Dropped{}), "the completion was dropped before it delivered");
}

TEST(Oneshot, SendingThroughAUsedHalfIsFatal) {
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  Deliver<int> moved = std::move(deliver);
  // The move left this half empty. The failed send does not disturb the channel, as the delivery
  // through the new half shows.
  EXPECT_THAT([&] { std::move(deliver).send(1); },
              testing::ThrowsMessage<vesk::FatalError>(
                  "vesk-async: a completion was sent through a half that was already used"));
  std::move(moved).send(2);
  EXPECT_EQ(receiver.poll(Waker()), IntResult(2));
}

TEST(Oneshot, UsingAMovedFromReceiverIsFatal) {
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  Oneshot<int> moved = std::move(receiver);
  EXPECT_THAT([&] { (void)receiver.poll(Waker()); },
              testing::ThrowsMessage<vesk::FatalError>(
                  "vesk-async: a oneshot receiver was used after it was moved from"));
  EXPECT_FALSE(moved.is_done());
}

TEST(Oneshot, AwaitingOutsideATaskIsFatal) {
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  // The awaiter is driven by hand, as co_await would do it, because the test body is not a
  // coroutine.
  auto awaiter = receiver.operator co_await();
  EXPECT_FALSE(awaiter.await_ready());
  // Suspending is where the running task is needed, since its waker has to be left in the channel.
  // The no-op coroutine merely supplies a valid handle.
  EXPECT_THAT([&] { awaiter.await_suspend(std::noop_coroutine()); },
              testing::ThrowsMessage<vesk::FatalError>(
                  "vesk-async: awaited outside a task (no executor is resuming a task on this "
                  "thread)"));
}

TEST(Oneshot, AbortedTaskIsNotResumedByALateDelivery) {
  TestExecutor executor;
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  auto receiver_owner = std::make_unique<Oneshot<int>>(std::move(receiver));
  Outcome<int> outcome;
  auto handle = executor.spawn(await_into(*receiver_owner, outcome));
  // The abort ends the task while its waker is still in the channel, so the late send wakes a task
  // that is gone and must resume nothing.
  handle.abort();
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(executor.tasks(), 0u);
  std::thread worker([deliver = std::move(deliver)]() mutable { std::move(deliver).send(9); });
  worker.join();
  executor.run_until_idle();
  EXPECT_FALSE(outcome.result);
}

Task<int> inner_wait(Oneshot<int>& receiver) {
  // A dropped sender would become -1 here and leave as -2, so the 42 expected for 21 can only come
  // from a real delivery.
  auto result = co_await receiver;
  co_return result.value_or(-1) * 2;
}

Task<void> outer_wait(Oneshot<int>& receiver, Outcome<int>& outcome) {
  // The wake has to resume the inner coroutine, where the wait is; its return then carries the
  // doubled value out to this one.
  int doubled = co_await inner_wait(receiver);
  outcome.result = doubled;
  outcome.resumed_on = std::this_thread::get_id();
}

TEST(Oneshot, AwaitInsideANestedTaskResumesTheNestedTask) {
  TestExecutor executor;
  auto [deliver, receiver] = vesk_async::oneshot<int>();
  Outcome<int> outcome;
  executor.spawn(outer_wait(receiver, outcome));
  std::thread worker([deliver = std::move(deliver)]() mutable { std::move(deliver).send(21); });
  worker.join();
  executor.run_until_idle();
  EXPECT_EQ(outcome.result, IntResult(42));
  EXPECT_EQ(outcome.resumed_on, executor.thread());
}

// Waits on whichever of two receivers completes first, leaving its waker in the other.
struct EitherOf {
  Oneshot<int>& a;
  Oneshot<int>& b;
  std::optional<std::expected<int, Dropped>> result;
  // Always suspends first, because the polls need a waker and that is made from the coroutine
  // handle.
  bool await_ready() const { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    Waker waker = vesk_async::current_waker(handle);
    // The assignment is also the test: a filled optional means the receiver is complete, and
    // returning false resumes the task at once. In that case b is never polled and gets no waker.
    if ((result = a.poll(waker))) return false;
    if ((result = b.poll(waker))) return false;
    return true;
  }
  std::expected<int, Dropped> await_resume() {
    // The wake does not say which receiver completed, so both are asked, a first. The check on
    // result keeps a value found while suspending from being overwritten.
    if (!result && a.is_done()) result = a.poll(Waker());
    if (!result && b.is_done()) result = b.poll(Waker());
    return result.value_or(std::unexpected(Dropped{}));
  }
};

Task<void> either_then(Oneshot<int>& a, Oneshot<int>& b, Oneshot<int>& c, std::vector<int>& seen) {
  auto first = co_await EitherOf{a, b, std::nullopt};
  seen.push_back(first.value_or(-1));
  auto next = co_await c;
  seen.push_back(next.value_or(-1));
}

TEST(Oneshot, AStaleWakerDoesNotResumeALaterSuspension) {
  TestExecutor executor;
  auto [deliver_a, a] = vesk_async::oneshot<int>();
  auto [deliver_b, b] = vesk_async::oneshot<int>();
  auto [deliver_c, c] = vesk_async::oneshot<int>();
  std::vector<int> seen;
  // Neither a nor b is complete, so the first suspension leaves a waker for the same task in both.
  executor.spawn(either_then(a, b, c, seen));
  std::move(deliver_a).send(1);
  executor.run_until_idle();
  ASSERT_EQ(seen, std::vector<int>{1});
  { Deliver<int> gone = std::move(deliver_b); }  // wakes the stale waker left in b
  // The waker left in b belongs to a suspension that is over. If it still resumed the task, the
  // wait for c would end early and a second entry would appear in seen.
  executor.run_until_idle();
  EXPECT_EQ(seen, std::vector<int>{1}) << "the task still waits for c";
  std::move(deliver_c).send(3);
  executor.run_until_idle();
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

}  // namespace
