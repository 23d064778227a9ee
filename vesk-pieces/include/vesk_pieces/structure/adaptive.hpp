// Two small offers to applications and test drivers: a stack layout along either axis that
// aligns a column's children at the leading edge, and a piece that builds a conformance case's
// page, or an empty label when the case has none.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/conformance/case.hpp>
#include <vesk_core/layout.hpp>

#include <cstdint>

namespace vesk_pieces::structure {

// A row (horizontal) or a column; the alignment (a stack alignment) applies to rows only, a
// column always aligns at the start.
class AdaptiveLayout final : public vesk_core::layout::Layout {
 public:
  AdaptiveLayout(double spacing, bool horizontal, std::uint8_t alignment)
      : spacing_(spacing), horizontal_(horizontal), alignment_(alignment) {}

  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops,
                              std::span<const vesk_core::build::RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const vesk_core::build::RNode> children,
             const vesk_geometry::Rect& bounds) override;
  std::optional<double> baseline(vesk_core::layout::LayoutOps& ops,
                                 std::span<const vesk_core::build::RNode> children,
                                 vesk_geometry::Size size) override;

 private:
  double spacing_;
  bool horizontal_;
  std::uint8_t alignment_;
};

// A piece that owns the case: building it builds the case's page, or an empty label.
vesk_core::build::AnyPiece guarded_page(vesk_core::conformance::Case page_case);

}  // namespace vesk_pieces::structure
