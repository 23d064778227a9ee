// Animations: trees of springs, decays, pauses, sequences, groups and repeats that move animated
// values, played frame by frame on a window's frame clock. Each frame advances the run tree by
// the time since the previous frame; time a finished part did not need goes on to the next part
// in the same frame. Starting answers a `Playing` handle that can stop or reset the animation and
// that can be awaited for its outcome. Main thread only.
#pragma once

#include <vesk_core/frame.hpp>
#include <vesk_core/motion/animated.hpp>
#include <vesk_core/motion/curves.hpp>
#include <vesk_core/root.hpp>

#include <vesk_async/waker.hpp>
#include <vesk_spec/anim.hpp>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core::motion {

// What one advance of a run ended in.
enum class RunState : std::uint8_t { Running = 0, Finished = 1, Stopped = 2 };

struct Advance {
  RunState state = RunState::Running;
  double leftover = 0;  // the part of the time a finished run did not need
  bool operator==(const Advance&) const = default;
};

// The running form of one leaf.
class LeafRun {
 public:
  virtual ~LeafRun() = default;
  virtual Advance advance(double dt) = 0;
  virtual void release() = 0;
};

// An animation's leaf: what moves one value.
class Leaf {
 public:
  virtual ~Leaf() = default;
  // The leaf's run, or null when its value can no longer be read.
  virtual std::unique_ptr<LeafRun> begin() = 0;
  // Jumps to the end state.
  virtual void finish() = 0;
  virtual bool endless() const { return false; }
  // A closure that restores the value as it is now, when it can be read.
  virtual std::optional<std::function<void()>> snapshot() = 0;
  // The clock of the leaf's value.
  virtual std::optional<frame::FrameClock> clock() const = 0;
};

// Springs a value toward a target.
class SpringLeaf final : public Leaf {
 public:
  SpringLeaf(Animated<double> animated, Spring spring, double target)
      : animated_(std::move(animated)), spring_(spring), target_(target) {}
  std::unique_ptr<LeafRun> begin() override;
  void finish() override;
  std::optional<std::function<void()>> snapshot() override;
  std::optional<frame::FrameClock> clock() const override { return animated_.clock(); }

 private:
  Animated<double> animated_;
  Spring spring_;
  double target_;
};

// Lets a value coast from its velocity.
class DecayLeaf final : public Leaf {
 public:
  DecayLeaf(Animated<double> animated, Decay decay)
      : animated_(std::move(animated)), decay_(decay) {}
  std::unique_ptr<LeafRun> begin() override;
  void finish() override;
  std::optional<std::function<void()>> snapshot() override;
  std::optional<frame::FrameClock> clock() const override { return animated_.clock(); }

 private:
  Animated<double> animated_;
  Decay decay_;
};

// Samples an animation curve and hands (fraction, finished) to a callback.
class DriveLeaf final : public Leaf {
 public:
  using Callback = std::shared_ptr<std::function<void(double fraction, bool finished)>>;
  DriveLeaf(vesk_spec::AnimSpec spec, Callback callback)
      : spec_(std::move(spec)), callback_(std::move(callback)) {}
  std::unique_ptr<LeafRun> begin() override;
  void finish() override;
  std::optional<std::function<void()>> snapshot() override { return std::nullopt; }
  std::optional<frame::FrameClock> clock() const override { return std::nullopt; }

 private:
  vesk_spec::AnimSpec spec_;
  Callback callback_;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;

// One node of an animation tree.
struct Node {
  struct LeafNode {
    std::shared_ptr<Leaf> leaf;
  };
  struct Pause {
    double seconds = 0;
  };
  struct Sequence {
    std::vector<NodePtr> children;
  };
  struct Group {
    std::vector<NodePtr> children;
  };
  struct Repeat {
    NodePtr child;
    std::optional<std::uint32_t> count;  // none: forever
  };

  std::variant<LeafNode, Pause, Sequence, Group, Repeat> kind;
};

class Run;

// The run of a node, or null when it cannot begin.
std::unique_ptr<Run> begin(const NodePtr& node);
// Finishes every leaf, in leaf order.
void finish(const Node& node);
bool endless(const Node& node);
// Visits the leaves in order.
void leaves(const Node& node, const std::function<void(Leaf&)>& visit);

// The running form of a node.
class Run {
 public:
  struct Wait {
    double remaining = 0;
  };
  struct SequenceRun {
    std::vector<NodePtr> children;
    std::size_t index = 0;
    std::unique_ptr<Run> current;
  };
  struct GroupRun {
    std::vector<std::pair<std::unique_ptr<Run>, bool>> children;  // (run, done)
  };
  struct RepeatRun {
    NodePtr child;
    std::optional<std::uint32_t> count;
    std::unique_ptr<Run> current;
    std::uint32_t done = 0;
    bool restart_due = false;  // the current iteration ended; the next begins next frame
  };
  using Kind = std::variant<std::unique_ptr<LeafRun>, Wait, SequenceRun, GroupRun, RepeatRun>;

  explicit Run(Kind kind) : kind_(std::move(kind)) {}

  Advance advance(double dt);
  void release();

 private:
  Kind kind_;
};

enum class Outcome : std::uint8_t { Finished, Stopped };
std::string to_string(Outcome outcome);

class Animation;

namespace detail {

// What a playing animation and its frame consumer share.
struct PlayShared {
  LoanedCell<std::vector<std::function<void()>>> restorers;
  LoanedCell<std::unique_ptr<Run>> run;
  LoanedCell<frame::FrameHandle> frame_handle;
  LoanedCell<std::vector<vesk_async::Waker>> waiters;
  PlainCell<std::optional<Outcome>> state;  // none while running

  bool running() { return !state.get().has_value(); }
  // Sets the outcome when still running (the first wins), then cleans up once ended.
  void end(Outcome outcome);
  // Releases the run inside a batch, cancels the frame consumer and wakes every waiter.
  void clean_up();
};

}  // namespace detail

// The handle of a started animation.
class Playing {
 public:
  explicit Playing(std::shared_ptr<detail::PlayShared> shared) : shared_(std::move(shared)) {}

  // Ends a running animation with `Stopped`; answers whether it was running.
  bool stop() const;
  // Stops, then puts every value back where it was at the start, in one batch.
  void reset() const;
  // None while running.
  std::optional<Outcome> outcome() const { return shared_->state.get(); }

  // As a future: the outcome, or pending with the waker kept.
  std::optional<Outcome> poll(const vesk_async::Waker& waker) const;
  bool await_ready() const { return outcome().has_value(); }
  bool await_suspend(std::coroutine_handle<> handle) const {
    return !poll(vesk_async::current_waker(handle)).has_value();
  }
  Outcome await_resume() const { return outcome().value_or(Outcome::Stopped); }

 private:
  std::shared_ptr<detail::PlayShared> shared_;
};

// "Playing { outcome: None }" while running, "Playing { outcome: Some(Finished) }" once ended.
std::string to_string(const Playing& playing);

class Animation {
 public:
  explicit Animation(NodePtr root) : root_(std::move(root)) {}

  static Animation spring(const Animated<double>& animated, Spring spring, double target);
  static Animation decay(const Animated<double>& animated, Decay decay);
  static Animation drive(vesk_spec::AnimSpec spec, DriveLeaf::Callback callback);
  static Animation leaf(std::shared_ptr<Leaf> leaf);
  static Animation pause(double seconds);
  static Animation sequence(std::vector<Animation> parts);
  static Animation group(std::vector<Animation> parts);

  // Repeated `n` times (0 finishes at once), or forever.
  Animation repeat(std::uint32_t n) const;
  Animation looped() const;
  bool is_endless() const { return endless(*root_); }
  // Finishes every leaf at once, in one batch.
  void jump_to_end() const;

  // Starts on the clock of the first leaf whose value has one, else on the current clock.
  Playing start() const;
  Playing start_on(frame::FrameClock clock) const;

  const NodePtr& root() const { return root_; }

 private:
  NodePtr root_;
};

}  // namespace vesk_core::motion
