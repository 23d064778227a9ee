// The adaptive stack layout and the guarded conformance page.
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/adaptive.hpp>

#include <vesk_core/layout/stack.hpp>

#include <string>
#include <utility>

namespace vesk_pieces::structure {

namespace {

// Makes the stack afresh for one call, so nothing has to be carried over when the axis changes.
vesk_core::layout::StackLayout stack_of(double spacing, bool horizontal, std::uint8_t alignment) {
  using vesk_core::layout::StackLayout;
  // The alignment counts for a horizontal stack alone; a vertical one is pinned to kStart,
  // whatever alignment was passed.
  return StackLayout(spacing, horizontal ? alignment : StackLayout::kStart,
                     horizontal ? StackLayout::kHorizontal : StackLayout::kVertical);
}

}  // namespace

// Measuring, placing and the baseline all go through stack_of with the same three fields. They
// must keep doing so, or the children would be placed by other rules than they were measured by.
vesk_geometry::Size AdaptiveLayout::measure(vesk_core::layout::LayoutOps& ops,
                                            std::span<const vesk_core::build::RNode> children,
                                            const vesk_core::layout::SizeProposal& proposal) {
  return stack_of(spacing_, horizontal_, alignment_).measure(ops, children, proposal);
}

void AdaptiveLayout::place(vesk_core::layout::LayoutOps& ops,
                           std::span<const vesk_core::build::RNode> children,
                           const vesk_geometry::Rect& bounds) {
  stack_of(spacing_, horizontal_, alignment_).place(ops, children, bounds);
}

std::optional<double> AdaptiveLayout::baseline(vesk_core::layout::LayoutOps& ops,
                                               std::span<const vesk_core::build::RNode> children,
                                               vesk_geometry::Size size) {
  return stack_of(spacing_, horizontal_, alignment_).baseline(ops, children, size);
}

// Building moves the case out of the closure, so the piece is good for one build.
vesk_core::build::AnyPiece guarded_page(vesk_core::conformance::Case page_case) {
  return vesk_core::build::AnyPiece::from(vesk_core::build::PieceFn{
      [page_case =
           std::move(page_case)](vesk_core::build::BuildCx& cx) mutable -> vesk_core::build::RNode {
        // The case goes with this build, whichever way it turns out.
        const vesk_core::conformance::Case held = std::move(page_case);
        // The page is built while held is still alive, as locals go after the return value is
        // made.
        if (std::optional<vesk_core::build::AnyPiece> page = held.build_page()) {
          return std::move(*page).build(cx);
        }
        // A build has to return a node, so a case without a page gives an empty label.
        return vesk_core::build::build_piece(leaves::Label(std::string()), cx);
      }});
}

}  // namespace vesk_pieces::structure
