// Building animations, starting them on a frame clock and the handle of a playing animation.
#include <vesk_core/motion/animation.hpp>
#include <vesk_core/test_switches.hpp>

#include <vesk_reactive/flush.hpp>

#include <utility>

namespace vesk_core::motion {

namespace {

// Builds immutable animation trees and plays them on a frame clock. Starting an animation saves
// restorers, begins a run and subscribes a consumer that advances this run on each frame until it
// finishes or stops. The consumer and the Playing handles share one PlayShared record, whose end
// method fixes the outcome and whose clean_up gives back the run, the frame subscription and the
// waiting wakers. Callbacks may stop or re-enter the animation in the middle of a frame, so slots
// are emptied before their contents are used.
NodePtr node_of(Node::LeafNode leaf) {
  return std::make_shared<const Node>(Node{std::move(leaf)});
}

std::vector<NodePtr> roots_of(std::vector<Animation> parts) {
  std::vector<NodePtr> roots;
  roots.reserve(parts.size());
  for (Animation& part : parts) roots.push_back(part.root());
  return roots;
}

// Lives inside the frame consumer: dropping it while the animation runs (the window's clock let
// the consumer go) stops the animation.
class Guard {
 public:
  explicit Guard(std::shared_ptr<detail::PlayShared> shared) : shared_(std::move(shared)) {}
  Guard(Guard&&) = default;
  Guard& operator=(Guard&&) = default;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    // A moved-from guard holds null and must not end the animation its successor still serves.
    // After a normal end, running() is already false and nothing happens.
    if (shared_ && !root_torn_down() && shared_->running()) shared_->end(Outcome::Stopped);
  }
  detail::PlayShared& operator*() const { return *shared_; }

 private:
  std::shared_ptr<detail::PlayShared> shared_;
};

// One frame of a playing animation; answers whether to keep the consumer.
frame::Flow on_frame(detail::PlayShared& shared, const Animation& animation, bool is_endless,
                     const frame::Frame& frame) {
  if (!shared.running()) return frame::Flow::Stop;
  // Checked on each frame, so turning the switch on also cuts short an animation already playing.
  // Endless ones have no end to jump to and play on.
  if (testing::fast_animations() && !is_endless) {
    // The final values are written before end wakes the waiters, so woken code sees them.
    finish(*animation.root());
    shared.end(Outcome::Finished);
    return frame::Flow::Stop;
  }
  // The run is taken out while it advances, so that a re-entrant frame finds none.
  std::unique_ptr<Run> run =
      shared.run.with([](std::unique_ptr<Run>& slot) { return std::exchange(slot, nullptr); });
  // An empty slot while still running means that this frame arrived during another advance; the
  // animation ends as stopped.
  if (!run) {
    shared.end(Outcome::Stopped);
    return frame::Flow::Stop;
  }
  const Advance step = run->advance(frame.delta.count());
  // The run goes back before the state is examined, so that the clean-up below can find and
  // release it.
  shared.run.with([&](std::unique_ptr<Run>& slot) { slot = std::move(run); });
  switch (step.state) {
    case RunState::Running:
      if (shared.running()) return frame::Flow::Continue;
      // Something stopped the animation during advance, when the slot was empty, so that clean-up
      // had no run to release. This second one releases the run just put back.
      shared.clean_up();
      return frame::Flow::Stop;
    case RunState::Finished:
      shared.end(Outcome::Finished);
      return frame::Flow::Stop;
    case RunState::Stopped:
      shared.end(Outcome::Stopped);
      return frame::Flow::Stop;
  }
  return frame::Flow::Stop;
}

}  // namespace

std::string to_string(Outcome outcome) {
  return outcome == Outcome::Finished ? "Finished" : "Stopped";
}

std::string to_string(const Playing& playing) {
  const std::optional<Outcome> outcome = playing.outcome();
  if (!outcome) return "Playing { outcome: None }";
  return "Playing { outcome: Some(" + to_string(*outcome) + ") }";
}

// ---- The shared record ----

namespace detail {

// The first outcome wins: a later call leaves it unchanged and merely repeats the clean-up. The
// state is set first because clean_up does nothing while the animation runs.
void PlayShared::end(Outcome outcome) {
  if (running()) state.set(std::optional<Outcome>(outcome));
  clean_up();
}

void PlayShared::clean_up() {
  if (running()) return;
  // Each slot is exchanged for an empty value, so repeated or re-entrant calls find nothing left
  // and release, cancel and wake happen once per item.
  std::unique_ptr<Run> taken =
      run.with([](std::unique_ptr<Run>& slot) { return std::exchange(slot, nullptr); });
  if (taken) vesk_reactive::batch([&] { taken->release(); });
  taken.reset();
  frame::FrameHandle handle =
      frame_handle.with([](frame::FrameHandle& slot) { return std::exchange(slot, {}); });
  handle.cancel();
  std::vector<vesk_async::Waker> woken =
      waiters.with([](std::vector<vesk_async::Waker>& slot) { return std::exchange(slot, {}); });
  // Waking comes last and outside the access to the list: the outcome is already set, so a poll
  // made from here returns it instead of registering again.
  for (const vesk_async::Waker& waker : woken) waker.wake();
}

}  // namespace detail

// ---- Animations ----

Animation Animation::spring(const Animated<double>& animated, Spring spring, double target) {
  // The leaf holds the settings and is shared by all animations built from this one; the progress
  // of a play lives in the run that begin creates.
  return Animation(node_of({std::make_shared<SpringLeaf>(animated, spring, target)}));
}

Animation Animation::decay(const Animated<double>& animated, Decay decay) {
  return Animation(node_of({std::make_shared<DecayLeaf>(animated, decay)}));
}

Animation Animation::drive(vesk_spec::AnimSpec spec, DriveLeaf::Callback callback) {
  return Animation(node_of({std::make_shared<DriveLeaf>(std::move(spec), std::move(callback))}));
}

Animation Animation::leaf(std::shared_ptr<Leaf> leaf) {
  return Animation(node_of({std::move(leaf)}));
}

Animation Animation::pause(double seconds) {
  return Animation(std::make_shared<const Node>(Node{Node::Pause{seconds}}));
}

Animation Animation::sequence(std::vector<Animation> parts) {
  return Animation(std::make_shared<const Node>(Node{Node::Sequence{roots_of(std::move(parts))}}));
}

Animation Animation::group(std::vector<Animation> parts) {
  return Animation(std::make_shared<const Node>(Node{Node::Group{roots_of(std::move(parts))}}));
}

Animation Animation::repeat(std::uint32_t n) const {
  // Here n counts all plays, not extra ones: 1 plays once, and 0 finishes without beginning the
  // child.
  return Animation(std::make_shared<const Node>(Node{Node::Repeat{root_, n}}));
}

Animation Animation::looped() const {
  // A missing count means forever, which makes endless answer true for this node.
  return Animation(std::make_shared<const Node>(Node{Node::Repeat{root_, std::nullopt}}));
}

void Animation::jump_to_end() const {
  vesk_reactive::batch([&] { finish(*root_); });
}

Playing Animation::start() const {
  std::optional<frame::FrameClock> clock;
  leaves(*root_, [&](Leaf& leaf) {
    // The first leaf in tree order that names a clock decides for the whole animation.
    if (!clock) clock = leaf.clock();
  });
  return start_on(clock.value_or(frame::FrameClock::current()));
}

Playing Animation::start_on(frame::FrameClock clock) const {
  auto shared = std::make_shared<detail::PlayShared>();
  // Snapshots are taken before anything begins or jumps to its end, so reset returns to the values
  // from before the start, even on the fast path below.
  shared->restorers.with([&](std::vector<std::function<void()>>& restorers) {
    leaves(*root_, [&](Leaf& leaf) {
      if (std::optional<std::function<void()>> restore = leaf.snapshot()) {
        restorers.push_back(std::move(*restore));
      }
    });
  });
  const bool is_endless = endless(*root_);
  Playing playing(shared);

  if (testing::fast_animations() && !is_endless) {
    jump_to_end();
    shared->end(Outcome::Finished);
    return playing;
  }
  std::unique_ptr<Run> run = vesk_reactive::batch([&] { return begin(root_); });
  if (!run) {
    // Some leaf could not begin, for instance because its number cannot be read. The caller still
    // gets a handle, already stopped.
    shared->end(Outcome::Stopped);
    return playing;
  }
  // Stored before subscribing, because a frame that finds the slot empty stops the animation.
  shared->run.with([&](std::unique_ptr<Run>& slot) { slot = std::move(run); });

  frame::FrameHandle handle = clock.subscribe(
      [guard = Guard(shared), animation = *this, is_endless](const frame::Frame& frame) {
        return on_frame(*guard, animation, is_endless, frame);
      });
  frame::arm(clock.window());
  // The animation may have ended before its handle was stored. clean_up then found an empty
  // handle, so the new subscription is cancelled here.
  if (shared->running()) {
    frame::FrameHandle earlier = shared->frame_handle.with(
        [&](frame::FrameHandle& slot) { return std::exchange(slot, std::move(handle)); });
    earlier.cancel();
  } else {
    handle.cancel();
  }
  return playing;
}

// ---- Playing ----

bool Playing::stop() const {
  // The answer tells whether this call did the stopping; an ended animation keeps its outcome.
  if (!shared_->running()) return false;
  shared_->end(Outcome::Stopped);
  return true;
}

void Playing::reset() const {
  // Stopping first keeps later frames from overwriting the restored values.
  stop();
  // The restorers are copied rather than taken, so reset can be called again, and they run outside
  // the access to the slot.
  const std::vector<std::function<void()>> restorers =
      shared_->restorers.with_shared([](const auto& slot) { return slot; });
  vesk_reactive::batch([&] {
    for (const std::function<void()>& restore : restorers) restore();
  });
}

std::optional<Outcome> Playing::poll(const vesk_async::Waker& waker) const {
  if (std::optional<Outcome> outcome = shared_->state.get()) return outcome;
  shared_->waiters.with([&](std::vector<vesk_async::Waker>& waiters) {
    for (vesk_async::Waker& kept : waiters) {
      // A waker that would wake the same task is kept once, so repeated polling does not grow the
      // list.
      if (kept.will_wake(waker)) return;
    }
    waiters.push_back(waker);
  });
  return std::nullopt;
}

}  // namespace vesk_core::motion
