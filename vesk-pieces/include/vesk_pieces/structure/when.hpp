// Conditional pieces: `when` shows a piece while a condition holds and, with `otherwise`,
// another one while it does not. A flip throws the branch shown away and builds the other one
// afresh; while the condition keeps its value the branch is left alone.
#pragma once

#include <vesk_pieces/structure/branch_host.hpp>

#include <vesk_core/build.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace vesk_pieces::structure {

class When {
 public:
  using Condition = std::shared_ptr<const std::function<bool()>>;
  using Builder = std::shared_ptr<const std::function<vesk_core::build::AnyPiece()>>;

  When(Condition condition, Builder then)
      : condition_(std::move(condition)), then_(std::move(then)) {}

  // The piece shown while the condition does not hold; a second call replaces the first.
  template <typename BuilderFn>
  When otherwise(BuilderFn builder) && {
    otherwise_ = wrap(std::move(builder));
    return std::move(*this);
  }

  // Builds the host under the context's parent and the branch of the current condition, then
  // follows the condition. Answers the host.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) &&;

  template <typename BuilderFn>
  static Builder wrap(BuilderFn builder) {
    using vesk_core::build::AnyPiece;
    return std::make_shared<const std::function<AnyPiece()>>(
        [builder = std::move(builder)]() -> AnyPiece { return AnyPiece::from(builder()); });
  }

 private:
  Condition condition_;
  Builder then_;
  Builder otherwise_;
};

// A conditional piece from a condition (no arguments, a boolean) and the builder of the piece
// shown while it holds. Reads and builds nothing yet.
template <typename ConditionFn, typename BuilderFn>
When when(ConditionFn condition, BuilderFn builder) {
  return When(std::make_shared<const std::function<bool()>>(std::move(condition)),
              When::wrap(std::move(builder)));
}

}  // namespace vesk_pieces::structure
