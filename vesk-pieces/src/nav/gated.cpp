/*
 * Provides a predicate made from a boolean binding and a way to build a piece that grows in both
 * dimensions.
 */
#include <vesk_pieces/nav/gated.hpp>

namespace vesk_pieces::nav::gated_parts {

// The binding is passed as the covering one, which list_layer_gate negates: the result holds while
// the gate reads false and the enclosing page's gate holds.
Predicate gated_content_gate(const vesk_reactive::AnyBinding<bool>& gate) {
  using Shared = std::shared_ptr<vesk_reactive::ErasedBinding<bool>>;
  const Shared shared =
      std::make_shared<vesk_reactive::ErasedBindingOf<vesk_reactive::AnyBinding<bool>, bool>>(gate);
  return within_page_gate(
      list_layer_gate(std::nullopt, std::nullopt, vesk_reactive::Signal<Shared>(shared)));
}

RNode build_grown(vesk_core::build::BuildCx& cx, vesk_core::build::AnyPiece piece) {
  return decorators::Decorated<vesk_core::build::AnyPiece>(std::move(piece))
      .grow(vesk_core::layout::Dimension::Both)
      .build(cx);
}

}  // namespace vesk_pieces::nav::gated_parts
