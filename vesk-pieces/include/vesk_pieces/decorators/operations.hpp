// The three one-shot shapes every modifier is made of: a build step builds some content and
// answers the node standing for it; a wrap turns the step of everything inside it into the step
// of the whole; a node operation acts on a node that already exists.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/tree/node.hpp>

#include <functional>

namespace vesk_pieces::decorators {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

using BuildStep = std::move_only_function<RNode(BuildCx&)>;
using Wrap = std::move_only_function<BuildStep(BuildStep)>;
using NodeOp = std::move_only_function<void(RNode)>;

// Runs a step once and releases it right after, also when it fails.
inline RNode run_step(BuildStep& step, BuildCx& cx) {
  BuildStep taken = std::move(step);
  return taken(cx);
}

}  // namespace vesk_pieces::decorators
