// A modal sheet composed from plain containers, for covers that do not use a native sheet: a
// dimming backdrop over the whole host and a centred panel holding the content.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>

#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace vesk_core::modal_sheet {

using tree::RNode;

// The sheet's host: the backdrop (first child) over the whole bounds, the panel (second child)
// centred at the host's size less margins, kept between a minimum and a maximum (a larger one
// for large sheets) and never larger than the host. Further children are not placed.
class SheetLayout final : public layout::Layout {
 public:
  explicit SheetLayout(bool large) : large_(large) {}
  vesk_geometry::Size measure(layout::LayoutOps& ops, std::span<const RNode> children,
                              const layout::SizeProposal& proposal) override;
  void place(layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  bool large_;
};

// Takes what it is offered (0 on an open axis) and gives every child its whole bounds.
class FillLayout final : public layout::Layout {
 public:
  vesk_geometry::Size measure(layout::LayoutOps& ops, std::span<const RNode> children,
                              const layout::SizeProposal& proposal) override;
  void place(layout::LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
};

// The piece: builds the host, its backdrop and its panel, then the content into the panel.
struct ComposedSheet {
  std::function<void(build::BuildCx&)> content;
  bool large = false;

  RNode build(build::BuildCx& cx) &&;
};

}  // namespace vesk_core::modal_sheet
