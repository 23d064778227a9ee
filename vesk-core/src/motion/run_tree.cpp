// The leaves of animations and the run tree that plays them with leftover time.
#include <vesk_core/motion/animation.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vesk_core::motion {

namespace {

// Plays an animation tree by turning its nodes into runs and advancing them frame by frame. begin
// creates a run for a node, or null when a leaf cannot start, and Run::advance reports a state
// along with the seconds it did not use. Sequences and repeats hand this leftover to whatever
// comes next, so short parts do not lose time at frame borders. Springs and decays write to an
// animated number only while they hold its latest claim, so a newer animation takes over without a
// fight. release must be called on a run abandoned before its end, or in-flight flags stay set.
constexpr double kTiny = 2.220446049250313e-16;  // 2⁻⁵²

// Restarts without progress a looped repeat allows in one frame.
constexpr int kMaxIdleRestarts = 64;

// Moves one animated number by a law of motion while the hold still owns it: stops once the
// number is gone or cannot be read, and finishes without touching it once another animation has
// claimed it.
class MotionRun : public LeafRun {
 public:
  explicit MotionRun(Hold<double> hold) : hold_(std::move(hold)) {}

  Advance advance(double dt) final {
    const std::optional<bool> owns = hold_.owns();
    if (!owns) return {RunState::Stopped, 0};
    if (!*owns) return {RunState::Finished, 0};
    const Animated<double>& animated = hold_.animated;
    // Position and velocity are read afresh on each frame and not kept in the run, so a value set
    // from outside is where the next step starts.
    const std::optional<double> x = animated.try_now();
    const std::optional<double> v = animated.try_velocity();
    if (!x || !v) return {RunState::Stopped, 0};
    const Motion next = step(Motion{*x, *v}, dt);
    if (const std::optional<double> rest = rest_of(next)) {
      // Lands exactly on the resting value with zero velocity, leaving no residue of the
      // tolerance.
      animated.value().set(*rest);
      animated.velocity_signal().set(0.0);
      // Ownership is asked again because setting the values may have let another animation claim
      // the number, and the flag then belongs to that one.
      if (hold_.owns().value_or(false)) animated.in_flight().set(false);
      // A settling motion reports no leftover, so a following part begins in this frame but is
      // given zero seconds.
      return {RunState::Finished, 0};
    }
    animated.value().set(next.position);
    animated.velocity_signal().set(next.velocity);
    return {RunState::Running, 0};
  }

  void release() final {
    // After a newer claim the flag speaks for the other animation and must stay as it is.
    if (hold_.owns().value_or(false)) hold_.animated.in_flight().set(false);
  }

 protected:
  // The motion `dt` seconds after `now`.
  virtual Motion step(Motion now, double dt) const = 0;
  // Where the number comes to rest once `next` has settled; none while it still moves.
  virtual std::optional<double> rest_of(const Motion& next) const = 0;

 private:
  Hold<double> hold_;
};

class SpringRun final : public MotionRun {
 public:
  SpringRun(Hold<double> hold, double target, Spring spring, double position_tolerance,
            double velocity_tolerance)
      : MotionRun(std::move(hold)),
        target_(target),
        spring_(spring),
        position_tolerance_(position_tolerance),
        velocity_tolerance_(velocity_tolerance) {}

 private:
  Motion step(Motion now, double dt) const override { return spring_.step(now, target_, dt); }
  std::optional<double> rest_of(const Motion& next) const override {
    // Both conditions are needed: a spring passes its target at high speed, and at a turning point
    // it is slow but far away.
    if (std::abs(next.position - target_) < position_tolerance_ &&
        std::abs(next.velocity) < velocity_tolerance_) {
      return target_;
    }
    return std::nullopt;
  }

  double target_;
  Spring spring_;
  double position_tolerance_;
  double velocity_tolerance_;
};

class DecayRun final : public MotionRun {
 public:
  DecayRun(Hold<double> hold, Decay decay) : MotionRun(std::move(hold)), decay_(decay) {}

 private:
  Motion step(Motion now, double dt) const override { return decay_.step(now, dt); }
  std::optional<double> rest_of(const Motion& next) const override {
    // Decay only approaches its limit, so it counts as settled below one unit per second, at the
    // position reached by then.
    if (std::abs(next.velocity) < 1) return next.position;
    return std::nullopt;
  }

  Decay decay_;
};

// The seconds a drive plays in all its repeats; none when it repeats forever.
std::optional<double> played_seconds(const vesk_spec::AnimSpec& drive) {
  if (drive.repeat == vesk_spec::AnimSpec::kRepeatForever) return std::nullopt;
  // The repeat count is of extra plays and the delay is counted once: a delay of 100 ms, a
  // duration of 300 ms and a repeat of 2 give (100 + 3 · 300) / 1000 = 1 s.
  return (drive.delay_ms + (static_cast<double>(drive.repeat) + 1) * drive.duration_ms) / 1000;
}

class DriveRun final : public LeafRun {
 public:
  DriveRun(vesk_spec::AnimSpec spec, DriveLeaf::Callback callback)
      : spec_(std::move(spec)), callback_(std::move(callback)) {}

  Advance advance(double dt) override {
    elapsed_ += dt;
    const vesk_spec::AnimSample sample = spec_.sample(elapsed_);
    // If the callback leads back into advance, time still moves on but the callback is not entered
    // a second time. Reset clears the flag even when the callback throws.
    if (!calling_) {
      calling_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{calling_};
      (*callback_)(sample.value, sample.finished);
    }
    if (!sample.finished) return {RunState::Running, 0};
    // With a length of 1 s, a frame of 0.016 s that brings elapsed_ to 1.006 leaves 0.006 s over.
    // A drive without a length leaves nothing.
    const double length = played_seconds(spec_).value_or(elapsed_);
    // std::clamp needs its upper bound not to lie below the lower one, which a negative dt would
    // cause.
    const double upper = std::max(dt, 0.0);
    return {RunState::Finished, std::clamp(elapsed_ - length, 0.0, upper)};
  }

  // A drive claims no animated number, so there is nothing to give back.
  void release() override {}

 private:
  vesk_spec::AnimSpec spec_;
  DriveLeaf::Callback callback_;
  double elapsed_ = 0;
  bool calling_ = false;
};

}  // namespace

// ---- Leaves ----

std::unique_ptr<LeafRun> SpringLeaf::begin() {
  const std::optional<double> x0 = animated_.try_now();
  if (!x0) return nullptr;
  // Claiming makes earlier holds on this number lose ownership; the epoch later proves that this
  // run is still the latest.
  const std::uint64_t epoch = animated_.claim(target_);
  animated_.in_flight().set(true);
  const std::optional<double> v0 = animated_.try_velocity();
  if (!v0) return nullptr;
  const double omega = std::sqrt(std::max(spring_.stiffness, 1e-6) / std::max(spring_.mass, 1e-6));
  // The expected size of the swing: the distance to the target, or how far the starting velocity
  // would carry an undamped spring, whichever is larger.
  const double amplitude = std::max(std::abs(target_ - *x0), std::abs(*v0) / omega);
  return std::make_unique<SpringRun>(Hold<double>{animated_, epoch}, target_, spring_,
                                     std::max(0.001 * amplitude, kTiny),
                                     std::max(0.001 * omega * amplitude, kTiny));
}

void SpringLeaf::finish() {
  animated_.set(target_);
}

std::optional<std::function<void()>> SpringLeaf::snapshot() {
  return snapshot_of(animated_);
}

std::unique_ptr<LeafRun> DecayLeaf::begin() {
  const std::optional<double> x = animated_.try_now();
  if (!x) return nullptr;
  std::uint64_t epoch = 0;
  if (const std::optional<double> v = animated_.try_velocity()) {
    // The claim carries the predicted resting point as its target, or none when the velocity
    // cannot be read.
    epoch = animated_.claim(decay_.rest(*x, *v));
  } else {
    epoch = animated_.claim(std::nullopt);
  }
  animated_.in_flight().set(true);
  return std::make_unique<DecayRun>(Hold<double>{animated_, epoch}, decay_);
}

void DecayLeaf::finish() {
  const std::optional<double> x = animated_.try_now();
  const std::optional<double> v = animated_.try_velocity();
  if (x && v) animated_.set(decay_.rest(*x, *v));
}

std::optional<std::function<void()>> DecayLeaf::snapshot() {
  return snapshot_of(animated_);
}

std::unique_ptr<LeafRun> DriveLeaf::begin() {
  return std::make_unique<DriveRun>(spec_, callback_);
}

// Reports the value at the end of all repeats, or the one at time zero for a drive that repeats
// forever, and always passes true as the finished flag.
void DriveLeaf::finish() {
  (*callback_)(spec_.sample(played_seconds(spec_).value_or(0)).value, true);
}

// ---- Nodes ----

std::unique_ptr<Run> begin(const NodePtr& node) {
  return std::visit(
      [&](const auto& kind) -> std::unique_ptr<Run> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Node::LeafNode>) {
          std::unique_ptr<LeafRun> run = kind.leaf->begin();
          if (!run) return nullptr;
          return std::make_unique<Run>(Run::Kind(std::move(run)));
        } else if constexpr (std::is_same_v<K, Node::Pause>) {
          return std::make_unique<Run>(Run::Kind(Run::Wait{kind.seconds}));
        } else if constexpr (std::is_same_v<K, Node::Sequence>) {
          // Only the first child begins now; later ones begin when their turn comes, so a spring
          // starts from the value its predecessors left. An empty sequence keeps a null current,
          // which advance treats as finished.
          Run::SequenceRun sequence{kind.children, 0, nullptr};
          if (!kind.children.empty()) {
            sequence.current = begin(kind.children.front());
            if (!sequence.current) return nullptr;
          }
          return std::make_unique<Run>(Run::Kind(std::move(sequence)));
        } else if constexpr (std::is_same_v<K, Node::Group>) {
          Run::GroupRun group;
          for (const NodePtr& child : kind.children) {
            std::unique_ptr<Run> run = begin(child);
            if (!run) {
              // The group begins as a whole or not at all: children already begun are released, so
              // their numbers do not stay marked as in flight.
              for (auto& [begun, done] : group.children) begun->release();
              return nullptr;
            }
            group.children.emplace_back(std::move(run), false);
          }
          return std::make_unique<Run>(Run::Kind(std::move(group)));
        } else {
          if (kind.count && *kind.count == 0) {
            // Zero plays become a wait of zero seconds, which finishes on its first advance and
            // hands back the whole frame.
            return std::make_unique<Run>(Run::Kind(Run::Wait{0}));
          }
          std::unique_ptr<Run> current = begin(kind.child);
          if (!current) return nullptr;
          return std::make_unique<Run>(
              Run::Kind(Run::RepeatRun{kind.child, kind.count, std::move(current), 0, false}));
        }
      },
      node->kind);
}

void finish(const Node& node) {
  std::visit(
      [](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Node::LeafNode>) {
          kind.leaf->finish();
        } else if constexpr (std::is_same_v<K, Node::Sequence> || std::is_same_v<K, Node::Group>) {
          // Children finish in order, so if several set the same number, the last one decides its
          // value.
          for (const NodePtr& child : kind.children) finish(*child);
        } else if constexpr (std::is_same_v<K, Node::Repeat>) {
          // One pass over the child stands for all repeats, including endless ones; a count of
          // zero leaves the numbers untouched.
          if (!(kind.count && *kind.count == 0)) finish(*kind.child);
        }
      },
      node.kind);
}

bool endless(const Node& node) {
  return std::visit(
      [](const auto& kind) -> bool {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Node::LeafNode>) {
          return kind.leaf->endless();
        } else if constexpr (std::is_same_v<K, Node::Pause>) {
          return false;
        } else if constexpr (std::is_same_v<K, Node::Sequence> || std::is_same_v<K, Node::Group>) {
          return std::any_of(kind.children.begin(), kind.children.end(),
                             [](const NodePtr& child) { return endless(*child); });
        } else {
          if (!kind.count) return true;
          // This comes before the question about the child, because an endless child that is never
          // played does not make the repeat endless.
          if (*kind.count == 0) return false;
          return endless(*kind.child);
        }
      },
      node.kind);
}

void leaves(const Node& node, const std::function<void(Leaf&)>& visit) {
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Node::LeafNode>) {
          visit(*kind.leaf);
        } else if constexpr (std::is_same_v<K, Node::Sequence> || std::is_same_v<K, Node::Group>) {
          for (const NodePtr& child : kind.children) leaves(*child, visit);
        } else if constexpr (std::is_same_v<K, Node::Repeat>) {
          // The child is visited once whatever the count, even zero, so each of its leaves offers
          // one snapshot rather than one per repeat.
          leaves(*kind.child, visit);
        }
      },
      node.kind);
}

// ---- Runs ----

Advance Run::advance(double dt) {
  return std::visit(
      [&](auto& kind) -> Advance {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, std::unique_ptr<LeafRun>>) {
          return kind->advance(dt);
        } else if constexpr (std::is_same_v<K, Wait>) {
          kind.remaining -= dt;
          if (kind.remaining > 0) return {RunState::Running, 0};
          // With 0.010 s remaining, a frame of 0.016 s leaves 0.006 s over. The minimum matters
          // for a pause of negative length, which must not hand on more time than it was given.
          return {RunState::Finished, std::min(dt, -kind.remaining)};
        } else if constexpr (std::is_same_v<K, SequenceRun>) {
          if (!kind.current) return {RunState::Finished, dt};
          Advance step = kind.current->advance(dt);
          // Several short children can pass in one frame, each getting what the one before left.
          // The last child's step is returned as it is, so its leftover reaches the parent.
          while (step.state == RunState::Finished) {
            kind.current.reset();
            if (kind.index + 1 >= kind.children.size()) return step;
            ++kind.index;
            kind.current = begin(kind.children[kind.index]);
            if (!kind.current) return {RunState::Stopped, 0};
            step = kind.current->advance(step.leftover);
          }
          return step;
        } else if constexpr (std::is_same_v<K, GroupRun>) {
          bool all_done = true;
          // Starting at dt means that an empty group returns the whole frame.
          double leftover = dt;
          for (auto& [run, done] : kind.children) {
            if (done) continue;
            const Advance step = run->advance(dt);
            switch (step.state) {
              case RunState::Running:
                all_done = false;
                break;
              case RunState::Finished:
                done = true;
                // The group ends with its slowest child, so the smallest leftover counts: if two
                // children finish in this frame with 0.006 s and 0.002 s to spare, 0.002 s is
                // passed on.
                leftover = std::min(leftover, step.leftover);
                break;
              case RunState::Stopped:
                // The other children are not released here; that happens when the whole run is
                // released.
                return {RunState::Stopped, 0};
            }
          }
          if (!all_done) return {RunState::Running, 0};
          return {RunState::Finished, leftover};
        } else {
          double leftover = dt;
          if (kind.restart_due) {
            // The previous frame gave up after the child had finished, so that finished run must
            // not be advanced again; the loop below replaces it first.
            kind.restart_due = false;
          } else {
            const Advance step = kind.current->advance(dt);
            if (step.state != RunState::Finished) return step;
            leftover = step.leftover;
          }
          int idle_restarts = 0;
          while (true) {
            // The counter stops at its maximum, because a looped repeat may outlast it and must
            // not wrap round.
            if (kind.done < std::numeric_limits<std::uint32_t>::max()) ++kind.done;
            if (kind.count && kind.done >= *kind.count) return {RunState::Finished, leftover};
            kind.current = begin(kind.child);
            if (!kind.current) return {RunState::Stopped, 0};
            // The new round has begun but there is no time to give it, so it moves on the next
            // frame.
            if (leftover <= 0) return {RunState::Running, 0};
            const double given = leftover;
            const Advance step = kind.current->advance(given);
            if (step.state != RunState::Finished) return step;
            // A looped pause of 0.005 s in a frame of 0.016 s leaves 0.011, then 0.006, then 0.001
            // s, and the fourth round keeps 0.004 s remaining.
            leftover = step.leftover;
            if (!kind.count) {
              // The child used no time, as an empty sequence does. Looped forever, it would trap
              // this frame in the loop, so after kMaxIdleRestarts such rounds in a row the rest
              // waits for the next frame. A counted repeat needs no such limit, since its count
              // ends the loop.
              if (leftover >= given) {
                if (++idle_restarts >= kMaxIdleRestarts) {
                  kind.restart_due = true;
                  return {RunState::Running, 0};
                }
              } else {
                idle_restarts = 0;
              }
            }
          }
        }
      },
      kind_);
}

void Run::release() {
  std::visit(
      [](auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, std::unique_ptr<LeafRun>>) {
          kind->release();
        } else if constexpr (std::is_same_v<K, SequenceRun> || std::is_same_v<K, RepeatRun>) {
          // Only the current child can hold anything: earlier ones have finished and later ones
          // have not begun. It is null once a sequence has played out.
          if (kind.current) kind.current->release();
        } else if constexpr (std::is_same_v<K, GroupRun>) {
          for (auto& [run, done] : kind.children) {
            // Finished children have already cleared their own flags or lost their claim.
            if (!done) run->release();
          }
        }
      },
      kind_);
}

}  // namespace vesk_core::motion
