// Creating reactions and memos, and triggers.
#include "runtime_internal.hpp"

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/memo.hpp>
#include <vesk_reactive/trigger.hpp>

namespace vesk_reactive {

namespace detail {

// Unless the owner scope is gone, the body runs once before this returns, linking the effect to
// what it reads. If the body throws, the caller gets no key but the node stays in the table.
NodeKey create_reaction_boxed(ReactionBody* raw, std::uint8_t priority,
                              std::source_location location) {
  Rc<ReactionBody> body = Rc<ReactionBody>::adopt(raw);
  EffectRun run;
  {
    Borrow borrow;
    Runtime& rt = borrow.rt();
    const NodeKey key = create_node(rt, NodeKind::Effect, rt.current, location);
    Node& node = rt.nodes.at(key);
    // A second reference: the local one keeps the closure alive should its first run remove the
    // node.
    node.body = Rc<RcObject>::share(body.get());
    node.priority = priority;
    // Needs the priority set above; marking compares ranks to notice a queue out of run order.
    node.rank = queue_rank(priority, node.depth, node.seq);
    run = begin_effect_run(rt, key, node);
  }
  // Outside the borrow, since the body may use the runtime and taking it twice is fatal.
  finish_effect_run(run, *body);
  return run.key;
}

NodeKey create_memo(MemoBody* raw, CellEqual equal, std::source_location location) {
  Rc<MemoBody> body = Rc<MemoBody>::adopt(raw);
  Borrow borrow;
  Runtime& rt = borrow.rt();
  const NodeKey key = create_node(rt, NodeKind::Memo, rt.current, location);
  Node& node = rt.nodes.at(key);
  // Hands over the local reference; no run follows here to need it.
  node.body = Rc<RcObject>::adopt(body.leak());
  node.equal = equal;
  node.state = NodeState::Dirty;  // no value yet: the first read computes it
  return key;
}

}  // namespace detail

namespace {
// The fixed call site that a notification of a disposed trigger records.
const std::source_location kNotifySite = std::source_location::current();
}  // namespace

Trigger::Trigger(std::source_location location)
    : key_(detail::create_signal(false, new detail::TypedCell<std::uint64_t>(std::in_place, 0u),
                                 location)),
      location_(location) {}

void Trigger::track() const {
  detail::track_node(key_);
}

void Trigger::notify() const {
  // Two calls take the counter from 0 to 2.
  detail::write_signal(
      key_, detail::type_tag<std::uint64_t>(),
      [](void* counter) {
        ++*static_cast<std::uint64_t*>(counter);
        return true;
      },
      kNotifySite);
}

}  // namespace vesk_reactive
