// The frame clock, driven by a hand-held frame requester (each test on a thread of its own, so
// the clock starts fresh) and, end to end, by the element tree over the recording back end.
#include "support/tree_fixture.hpp"

#include <vesk_core/frame.hpp>
#include <vesk_core/lifecycle.hpp>

#include <vesk_log/capture.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace frame = vesk_core::frame;
using frame::Flow;
using frame::Frame;
using frame::FrameClock;
using frame::FrameHandle;
using frame::Seconds;
using ::testing::ElementsAre;
using vesk_core::tree::RNode;
using vesk_reactive::testing::on_fresh_thread;

const RNode kWindow{3, 1};
const RNode kOther{4, 1};

// Frame requests made by the clock, answered by the test.
class Requests {
 public:
  // Entries stay in `made_` once answered or withdrawn, so an index keeps naming the same request
  // and `made()` does not fall.
  struct Request {
    RNode window;
    vesk_spec::FrameCallback callback;
    bool withdrawn = false;
    bool answered = false;
  };

  Requests() {
    // The installed function holds `this`, so the object must outlive the requests of the clock.
    // Tests declare it before their handles, which are therefore destroyed first and withdraw
    // their requests while it still exists.
    frame::install_frame_requester(
        [this](RNode window, vesk_spec::FrameCallback callback) -> vesk_spec::FrameCancel {
          auto request = std::make_shared<Request>(Request{window, std::move(callback)});
          made_.push_back(request);
          return [request] { request->withdrawn = true; };
        });
  }

  std::size_t made() const { return made_.size(); }
  std::size_t outstanding() const {
    std::size_t count = 0;
    for (const auto& request : made_) count += !request->withdrawn && !request->answered;
    return count;
  }
  // Answers request `index` (the latest when absent), even a withdrawn one.
  void answer(double time, std::optional<double> target = std::nullopt,
              std::optional<std::size_t> index = std::nullopt) {
    auto& request = made_.at(index.value_or(made_.size() - 1));
    request->answered = true;
    // The callback is moved out before it runs because it may ask for the next frame. That appends
    // to `made_`, which can reallocate and leave `request` dangling, so nothing after the call may
    // use `request`. A request can be answered once, as its callback is gone afterwards.
    auto callback = std::move(request->callback);
    callback(vesk_spec::FrameStamp{target, time});
  }
  RNode window_of(std::size_t index) const { return made_.at(index)->window; }

 private:
  std::vector<std::shared_ptr<Request>> made_;
};

// A consumer that records what it received and answers Continue.
struct Recorder {
  // Copies of a recorder share this list, so a test can read through its own object what the
  // subscribed copy received. `answer` is a plain value in each copy and has to be set before
  // subscribing.
  std::shared_ptr<std::vector<Frame>> frames = std::make_shared<std::vector<Frame>>();
  Flow answer = Flow::Continue;
  Flow operator()(const Frame& received) const {
    frames->push_back(received);
    return answer;
  }
};

TEST(FrameClock, TwoConsumersShareOneRequestAndRunInSubscriptionOrder) {
  on_fresh_thread([] {
    Requests requests;
    std::vector<std::string> order;
    Recorder first;
    FrameHandle a = FrameClock(kWindow).subscribe([&, first](const Frame& f) {
      order.push_back("a");
      return first(f);
    });
    FrameHandle b = FrameClock(kWindow).subscribe([&](const Frame&) {
      order.push_back("b");
      return Flow::Continue;
    });
    EXPECT_EQ(requests.made(), 1u);
    EXPECT_EQ(requests.window_of(0), kWindow);
    requests.answer(10.0);
    EXPECT_THAT(order, ElementsAre("a", "b"));
    EXPECT_EQ(requests.made(), 2u) << "the next frame is asked for once, after the tick";
    requests.answer(10.5, 10.6);
    // The first frame has nothing to measure from, so its delta is 0; the second gets 10.5 - 10.0
    // = 0.5. Its target 10.6 lies after its time and is passed on.
    EXPECT_THAT(*first.frames, ElementsAre(Frame{std::nullopt, Seconds(10.0), Seconds(0)},
                                           Frame{Seconds(10.6), Seconds(10.5), Seconds(0.5)}));
    EXPECT_EQ(frame::frame_consumer_count(), 2u);
  });
}

TEST(FrameClock, AConsumerThatStopsGetsNoMoreFramesAndTheLastOneStopsRequests) {
  on_fresh_thread([] {
    Requests requests;
    Recorder once;
    once.answer = Flow::Stop;
    FrameHandle handle = FrameClock(kWindow).subscribe(once);
    requests.answer(1.0);
    EXPECT_EQ(once.frames->size(), 1u);
    EXPECT_EQ(requests.made(), 1u);
    EXPECT_FALSE(handle.is_active());
    EXPECT_EQ(frame::frame_consumer_count(), 0u);
    // Still registered: resuming it asks for a frame again, and its first frame has no delta.
    handle.resume();
    EXPECT_EQ(requests.made(), 2u);
    requests.answer(2.0);
    // The time since the last frame is 2.0 - 1.0 = 1, but resuming forgets that frame, so the
    // delta is 0.
    EXPECT_EQ(once.frames->back().delta, Seconds(0));
  });
}

TEST(FrameClock, AStampWithAnUnusableTimeRunsNoConsumerButAsksAgain) {
  on_fresh_thread([] {
    Requests requests;
    Recorder recorder;
    FrameHandle handle = FrameClock(kWindow).subscribe(recorder);
    // Each round answers the latest request with a bad time and so leaves a new one for the next
    // round: from 1 request to 4. Without the repeat request the consumer would wait for a frame
    // nobody asked for.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
      const std::size_t before = requests.made();
      requests.answer(bad);
      EXPECT_TRUE(recorder.frames->empty()) << bad;
      EXPECT_EQ(requests.made(), before + 1) << bad;
    }
  });
}

TEST(FrameClock, TimesNeverGoBackwardsAndLateTargetsAreDropped) {
  on_fresh_thread([] {
    Requests requests;
    Recorder recorder;
    FrameHandle handle = FrameClock(kWindow).subscribe(recorder);
    requests.answer(5.0, 5.1);
    requests.answer(4.0, 4.5);  // behind: time stays 5, target 4.5 is earlier than it
    requests.answer(6.0, 5.9);  // a target earlier than the frame time
    requests.answer(7.0, std::nan(""));
    // The third delta is measured from the held time, 6.0 - 5.0 = 1; from the raw 4.0 it would be
    // 2. A dropped target reads as absent, and the frame itself is still delivered.
    EXPECT_THAT(*recorder.frames, ElementsAre(Frame{Seconds(5.1), Seconds(5.0), Seconds(0)},
                                              Frame{std::nullopt, Seconds(5.0), Seconds(0)},
                                              Frame{std::nullopt, Seconds(6.0), Seconds(1.0)},
                                              Frame{std::nullopt, Seconds(7.0), Seconds(1.0)}));
  });
}

TEST(FrameClock, PausingWithdrawsTheRequestAndResumingRestartsTheDelta) {
  on_fresh_thread([] {
    Requests requests;
    Recorder recorder;
    FrameHandle handle = FrameClock(kWindow).subscribe(recorder);
    requests.answer(1.0);
    handle.pause();
    EXPECT_EQ(requests.outstanding(), 0u);
    EXPECT_EQ(frame::frame_consumer_count(), 0u);
    requests.answer(1.5, std::nullopt, 1);  // the withdrawn request arrives anyway
    EXPECT_EQ(recorder.frames->size(), 1u);
    handle.resume();
    EXPECT_EQ(requests.outstanding(), 1u);
    requests.answer(3.0);
    // Without the restart the delta would be 3.0 - 1.0 = 2, covering the time spent paused.
    EXPECT_EQ(recorder.frames->back(), (Frame{std::nullopt, Seconds(3.0), Seconds(0)}));
  });
}

TEST(FrameClock, ConsumersAddedOrCancelledDuringATickTakeEffectWithoutASecondRequest) {
  on_fresh_thread([] {
    Requests requests;
    Recorder added;
    std::optional<FrameHandle> late;
    // Declared empty ahead of its consumer, so that the lambda below can name the handle it has to
    // cancel.
    FrameHandle self;
    int self_calls = 0;
    FrameHandle adder = FrameClock(kWindow).subscribe([&](const Frame&) {
      // `late` keeps the new handle beyond this call, as a dropped handle cancels its consumer,
      // and the test on it makes the second tick add nothing.
      if (!late) {
        late.emplace(FrameClock(kWindow).subscribe(added));
        EXPECT_EQ(requests.made(), 1u) << "no request while the window ticks";
      }
      return Flow::Continue;
    });
    self = FrameClock(kWindow).subscribe([&](const Frame&) {
      ++self_calls;
      self.cancel();
      return Flow::Continue;
    });
    requests.answer(1.0);
    EXPECT_EQ(self_calls, 1);
    EXPECT_FALSE(self.is_active());
    EXPECT_TRUE(added.frames->empty()) << "subscribed during the tick: first frame next time";
    EXPECT_EQ(requests.made(), 2u);
    requests.answer(2.0);
    EXPECT_EQ(added.frames->size(), 1u);
    EXPECT_EQ(self_calls, 1);
  });
}

TEST(FrameClock, TheBackgroundSuspendsEveryWindowAndTheForegroundResumesThem) {
  on_fresh_thread([] {
    Requests requests;
    Recorder here;
    Recorder there;
    FrameHandle a = FrameClock(kWindow).subscribe(here);
    FrameHandle b = FrameClock(kOther).subscribe(there);
    // Requests 0 and 1 belong to `kWindow` and `kOther`. Answering 0 makes request 2 for
    // `kWindow`, so 1 and 2 are outstanding when the background comes.
    requests.answer(1.0, std::nullopt, 0);
    EXPECT_EQ(requests.outstanding(), 2u);
    vesk_core::lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::DidEnterBackground);
    EXPECT_EQ(requests.outstanding(), 0u);
    requests.answer(2.0, std::nullopt, 2);  // late answer of a withdrawn request
    EXPECT_EQ(here.frames->size(), 1u);
    EXPECT_TRUE(a.is_active()) << "suspension leaves consumers active";
    vesk_core::lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::WillEnterForeground);
    EXPECT_EQ(requests.outstanding(), 2u);
    // The foreground made requests 3 and 4, 5 in all, so `made() - 2` is 3. Answering it adds
    // request 5, so the same expression then gives 4, the other window's request.
    requests.answer(9.0, std::nullopt, requests.made() - 2);
    requests.answer(9.0, std::nullopt, requests.made() - 2);
    // The last frame here was at 1.0, so 0 instead of 8 shows that the suspension restarts the
    // delta.
    EXPECT_EQ(here.frames->back().delta, Seconds(0));
    EXPECT_EQ(there.frames->back().delta, Seconds(0));
  });
}

TEST(FrameClock, AFailingConsumerIsContainedAndStopsWhileTheOthersRun) {
  on_fresh_thread([] {
    vesk_log::Capture capture;
    Requests requests;
    Recorder after;
    FrameHandle failing = FrameClock(kWindow).subscribe(
        [](const Frame&) -> Flow { throw std::runtime_error("animation broke"); });
    FrameHandle fine = FrameClock(kWindow).subscribe(after);
    // The failing consumer is first in order, so the frame `after` receives shows that the same
    // tick goes on past the exception.
    requests.answer(1.0);
    EXPECT_EQ(after.frames->size(), 1u);
    EXPECT_FALSE(failing.is_active());
    EXPECT_THAT(capture.messages(vesk_log::Level::Error),
                ElementsAre("panic contained at an FFI boundary: animation broke"));
  });
}

TEST(FrameClock, ForgettingAWindowDropsItsConsumersBeforeWithdrawingItsRequest) {
  on_fresh_thread([] {
    std::vector<std::string> events;
    frame::install_frame_requester([&](RNode, vesk_spec::FrameCallback) -> vesk_spec::FrameCancel {
      return [&events] { events.push_back("withdrawn"); };
    });
    // Notes its destruction once. A moved-from object holds null and stays silent, so temporaries
    // made while subscribing add no entries, and the missing copy constructor makes the consumer
    // move-only.
    struct Noted {
      std::vector<std::string>* events;
      Noted(std::vector<std::string>* e) : events(e) {}
      Noted(Noted&& other) noexcept : events(std::exchange(other.events, nullptr)) {}
      ~Noted() {
        if (events) events->push_back("consumer dropped");
      }
    };
    FrameHandle handle = FrameClock(kWindow).subscribe(
        [noted = Noted(&events)](const Frame&) { return Flow::Continue; });
    frame::forget_window(kWindow);
    EXPECT_THAT(events, ElementsAre("consumer dropped", "withdrawn"));
    EXPECT_FALSE(handle.is_active());
    handle.cancel();  // a missing consumer: nothing happens
  });
}

TEST(FrameClock, DroppingOrScopingAHandleCancelsItsConsumer) {
  on_fresh_thread([] {
    Requests requests;
    {
      FrameHandle dropped = FrameClock(kWindow).request([](const Frame&) {});
    }
    EXPECT_EQ(frame::frame_consumer_count(), 0u);
    EXPECT_EQ(requests.outstanding(), 0u);

    const vesk_reactive::Scope scope =
        vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
    bool ran = false;
    // `in_scope` hands the consumer over to the current scope. Without it the temporary handle
    // would cancel the consumer at the end of the statement.
    scope.enter([&] { FrameClock(kWindow).request([&](const Frame&) { ran = true; }).in_scope(); });
    EXPECT_EQ(frame::frame_consumer_count(), 1u);
    scope.dispose();
    EXPECT_EQ(frame::frame_consumer_count(), 0u);
    scope.enter([&] { FrameClock(kWindow).request([](const Frame&) {}).in_scope(); });
    EXPECT_EQ(frame::frame_consumer_count(), 0u) << "a disposed scope cancels at once";
    EXPECT_FALSE(ran);
  });
}

TEST(FrameClock, NativeIdsDeliverAtMostOnceAndUptimeFollowsTheStamps) {
  on_fresh_thread([] {
    int calls = 0;
    const std::uint64_t id = frame::native::register_callback([&](const auto&) { ++calls; });
    const std::uint64_t withdrawn = frame::native::register_callback([&](const auto&) { ++calls; });
    EXPECT_EQ(withdrawn, id + 1);
    frame::native::cancel(withdrawn);
    // Of the four deliveries just the first one for `id` counts: one id is cancelled, one was
    // never handed out, and the last repeats an id already used.
    frame::native::deliver(withdrawn, {});
    frame::native::deliver(id + 100, {});
    frame::native::deliver(id, {});
    frame::native::deliver(id, {});
    EXPECT_EQ(calls, 1);

    EXPECT_EQ(frame::uptime_secs(), std::nullopt);
    Requests requests;
    FrameHandle handle = FrameClock(kWindow).subscribe(Recorder{});
    requests.answer(1000.0);
    requests.answer(4500.0);
    EXPECT_EQ(frame::uptime_secs(), 3u);
    EXPECT_TRUE(frame::alive());
  });
}

// End to end: start-up's requester asks the installed tree for frames of the window.
class FrameClockOnTree : public vesk_core::testing::TreeFixture {};

TEST_F(FrameClockOnTree, TwoConsumersOfTheWindowCauseOneNativeFrameRequest) {
  // The requester looks the tree up at each request and passes on the tree's cancel function,
  // which is what the clock calls to withdraw.
  frame::install_frame_requester([](RNode window, vesk_spec::FrameCallback callback) {
    return vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
      return tree.request_frame(window, std::move(callback));
    });
  });
  const FrameClock clock = FrameClock::current();
  EXPECT_EQ(clock.window(), root());
  std::vector<int> ran;
  FrameHandle a = clock.subscribe([&](const Frame&) {
    ran.push_back(1);
    return Flow::Continue;
  });
  FrameHandle b = clock.subscribe([&](const Frame&) {
    ran.push_back(2);
    return Flow::Stop;
  });
  EXPECT_EQ(log_of("request_frame").size(), 1u);
  EXPECT_EQ(toolkit_->deliver_frame({std::nullopt, 0.5}), 1u);
  EXPECT_THAT(ran, ElementsAre(1, 2));
  // The first consumer continues and the second has stopped; the one that is left is enough for a
  // new request.
  EXPECT_EQ(log_of("request_frame").size(), 2u);
  // The second consumer has already stopped, so cancelling the first leaves none active.
  a.cancel();
  EXPECT_EQ(toolkit_->deliver_frame({std::nullopt, 0.6}), 0u) << "the request was withdrawn";
  // This test does not wrap its body in `on_fresh_thread`, so the window's consumers and the
  // requester are taken down by hand.
  frame::forget_window(root());
  frame::install_frame_requester(nullptr);
}

}  // namespace
