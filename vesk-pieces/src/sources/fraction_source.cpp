// Reading and binding fraction sources.
#include <vesk_pieces/sources/fraction_source.hpp>

#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/props.hpp>

namespace vesk_pieces::sources {

// Feeds a progress node from a fixed number or a compute function and clamps either to a fraction,
// reading the first value untracked and then binding the function to the node.
double FractionSource::initial() const {
  if (const double* value = std::get_if<double>(&form_)) return clamp_fraction(*value);
  const auto& compute = std::get<std::shared_ptr<const Compute>>(form_);
  return clamp_fraction(vesk_reactive::untrack([&] { return (*compute)(); }));
}

void FractionSource::bind_to(vesk_core::tree::RNode node) && {
  auto* shared = std::get_if<std::shared_ptr<const Compute>>(&form_);
  // A fixed number has nothing to follow.
  if (shared == nullptr) return;
  // The move leaves form_ with an empty pointer, so initial must be called before this, not after.
  std::shared_ptr<const Compute> compute = std::move(*shared);
  const double seed = clamp_fraction(vesk_reactive::untrack([&] { return (*compute)(); }));
  // The seed was read untracked; the function passed here does its own reads.
  vesk_reactive::bind_seeded(
      seed, [compute] { return clamp_fraction((*compute)()); },
      [](vesk_core::tree::TreeOps& tree, vesk_core::tree::RNode target, const double& value) {
        using vesk_spec::props::ProgressPatch;
        tree.patch(target, ProgressPatch(ProgressPatch::Value{value}), false);
      },
      node);
}

}  // namespace vesk_pieces::sources
