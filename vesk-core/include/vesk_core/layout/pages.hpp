// The layouts of nodes whose native container arranges or scrolls its pages itself: navigation
// columns and stacks, scroll views, covers, split views and inspectors. The page layouts only
// size their pages and place each at (0, 0) without mirroring; the native container positions
// them. Parameters the owning piece changes later live in shared cells.
#pragma once

#include <vesk_core/layout.hpp>

#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

namespace vesk_core::layout {

// Explicit sizes of pages by node; a page found here gets exactly this size.
using PageSizes = std::shared_ptr<std::unordered_map<RNode, vesk_geometry::Size>>;

class NavLayout final : public Layout {
 public:
  static constexpr double kSidebarWidth = 240;

  NavLayout(PageSizes page_sizes, std::shared_ptr<vesk_spec::props::NavPresentation> presentation,
            std::shared_ptr<std::optional<RNode>> sidebar,
            std::shared_ptr<std::optional<RNode>> content, std::shared_ptr<bool> content_shown,
            double content_width);
  // A stack of pages, every page full width.
  static NavLayout stack(PageSizes page_sizes);

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  PageSizes page_sizes_;
  std::shared_ptr<vesk_spec::props::NavPresentation> presentation_;
  std::shared_ptr<std::optional<RNode>> sidebar_;
  std::shared_ptr<std::optional<RNode>> content_;
  std::shared_ptr<bool> content_shown_;
  double content_width_;
};

// A scroll view over its first child, with content insets; the child fills the viewport across
// the scrolling axis and at least the viewport along it.
class ScrollLayout final : public Layout {
 public:
  static constexpr std::uint8_t kVertical = 0;
  static constexpr std::uint8_t kHorizontal = 1;

  ScrollLayout(double top, double left, double bottom, double right, std::uint8_t axis)
      : top_(top), left_(left), bottom_(bottom), right_(right), axis_(axis) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  double top_;
  double left_;
  double bottom_;
  double right_;
  std::uint8_t axis_;
};

// A cover takes no room; its children get the presentation's size once the presenter set it.
class CoverLayout final : public Layout {
 public:
  explicit CoverLayout(std::shared_ptr<std::optional<vesk_geometry::Size>> presentation)
      : presentation_(std::move(presentation)) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  std::shared_ptr<std::optional<vesk_geometry::Size>> presentation_;
};

// Two panes sharing the extent: the first gets the fraction (clamped to 0…1), every later pane
// the rest, rounded down.
class SplitLayout final : public Layout {
 public:
  SplitLayout(PageSizes page_sizes, std::shared_ptr<bool> stacked, std::shared_ptr<double> fraction)
      : page_sizes_(std::move(page_sizes)),
        stacked_(std::move(stacked)),
        fraction_(std::move(fraction)) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  PageSizes page_sizes_;
  std::shared_ptr<bool> stacked_;
  std::shared_ptr<double> fraction_;
};

// A main pane and an inspector of fixed width beside it (none while hidden).
class InspectorLayout final : public Layout {
 public:
  InspectorLayout(PageSizes page_sizes, std::shared_ptr<bool> inspector_shown,
                  double inspector_width)
      : page_sizes_(std::move(page_sizes)),
        inspector_shown_(std::move(inspector_shown)),
        inspector_width_(inspector_width) {}

  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;

 private:
  PageSizes page_sizes_;
  std::shared_ptr<bool> inspector_shown_;
  double inspector_width_;
};

}  // namespace vesk_core::layout
