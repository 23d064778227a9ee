// The page layouts: navigation columns and stacks, scroll content, covers, split views and
// inspectors.
#include <vesk_core/layout/pages.hpp>

#include <algorithm>
#include <cmath>

namespace vesk_core::layout {

using vesk_geometry::Rect;
using vesk_geometry::Size;

namespace {

// Used for each dimension that a proposal leaves open, independently of the other one.
constexpr double kOpenWidth = 480;
constexpr double kOpenHeight = 640;

Size proposal_or_default(const SizeProposal& proposal) {
  return Size{proposal.width.value_or(kOpenWidth), proposal.height.value_or(kOpenHeight)};
}

// Gives the recorded size of a page, or nothing when there is no size table or the page is not in
// it. The place methods ask this first, so a recorded size overrides their own arithmetic.
std::optional<Size> explicit_size(const PageSizes& sizes, RNode page) {
  if (!sizes) return std::nullopt;
  const auto found = sizes->find(page);
  if (found == sizes->end()) return std::nullopt;
  return found->second;
}

}  // namespace

// ---- NavLayout ----

NavLayout::NavLayout(PageSizes page_sizes,
                     std::shared_ptr<vesk_spec::props::NavPresentation> presentation,
                     std::shared_ptr<std::optional<RNode>> sidebar,
                     std::shared_ptr<std::optional<RNode>> content,
                     std::shared_ptr<bool> content_shown, double content_width)
    : page_sizes_(std::move(page_sizes)),
      presentation_(std::move(presentation)),
      sidebar_(std::move(sidebar)),
      content_(std::move(content)),
      content_shown_(std::move(content_shown)),
      content_width_(content_width) {}

// Both node slots start empty. While they stay so, no child can match the sidebar or content
// branch in place, and the content width has no effect.
NavLayout NavLayout::stack(PageSizes page_sizes) {
  return NavLayout(
      std::move(page_sizes),
      std::make_shared<vesk_spec::props::NavPresentation>(vesk_spec::props::NavPresentation::Stack),
      std::make_shared<std::optional<RNode>>(), std::make_shared<std::optional<RNode>>(),
      std::make_shared<bool>(true), 300);
}

Size NavLayout::measure(LayoutOps&, std::span<const RNode>, const SizeProposal& proposal) {
  return proposal_or_default(proposal);
}

void NavLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  // The state is read through shared pointers on every pass, so a change made by another holder
  // takes effect at the next placement without building a new layout. The pointers are
  // dereferenced unchecked and must not be null.
  const std::uint8_t presentation = static_cast<std::uint8_t>(*presentation_);
  const std::optional<RNode> sidebar = *sidebar_;
  const std::optional<RNode> content = *content_;
  // The content column takes room from the detail only when the presentation is 0, a content node
  // exists and it is shown.
  const double content_width =
      presentation == 0 && content && *content_shown_ ? content_width_ : 0.0;
  const double detail = std::max(bounds.size.width - kSidebarWidth - content_width - 1, 0.0);
  // The order of the cases matters: a recorded size comes first, then presentation 1 gives the
  // full width even to the sidebar and content nodes, and only after that are nodes matched by
  // identity.
  for (const RNode child : children) {
    Size size{0, bounds.size.height};
    if (const std::optional<Size> fixed = explicit_size(page_sizes_, child)) {
      size = *fixed;
    } else if (presentation == 1) {
      size.width = bounds.size.width;
    } else if (sidebar && child == *sidebar) {
      size.width = kSidebarWidth;
    } else if (content && child == *content) {
      // This is the configured width, not the local value that drops to 0, so a hidden content
      // column keeps its size while the detail takes over its room.
      size.width = content_width_;
    } else {
      size.width = presentation == 0 ? detail : bounds.size.width;
    }
    ops.place_child_native(child, Rect{{0, 0}, size});
  }
}

// ---- ScrollLayout ----

Size ScrollLayout::measure(LayoutOps& ops, std::span<const RNode> children,
                           const SizeProposal& proposal) {
  Size child;
  if (!children.empty()) {
    SizeProposal offer;
    // The scroll axis stays open so that the child reports its natural length. The other axis is
    // offered what the insets leave: a height of 200 with 10 above and below offers 180.
    if (axis_ == kHorizontal) {
      if (proposal.height) offer.height = std::max(*proposal.height - top_ - bottom_, 0.0);
    } else {
      if (proposal.width) offer.width = std::max(*proposal.width - left_ - right_, 0.0);
    }
    child = ops.measure_child(children.front(), offer);
  }
  // A proposed dimension wins over the content, so long content does not enlarge the viewport;
  // content and insets count only where the proposal is open.
  return Size{proposal.width.value_or(left_ + right_ + child.width),
              proposal.height.value_or(top_ + bottom_ + child.height)};
}

// Measures the first child up to twice, because a scroll bar narrows the cross axis and that can
// change the length of the content.
void ScrollLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const RNode child = children.front();
  if (axis_ == kHorizontal) {
    double height = bounds.size.height;
    Size measured = ops.measure_child(
        child, SizeProposal{std::nullopt, std::max(height - top_ - bottom_, 0.0)});
    // Room for the bar is taken only if the content overflows and the bar has an inset. Once taken
    // it is kept, even if the second measurement would fit.
    if (measured.width + left_ + right_ > bounds.size.width) {
      const double inset = ops.scroll_bar_inset(false);
      if (inset > 0) {
        height = std::max(bounds.size.height - inset, 0.0);
        measured = ops.measure_child(
            child, SizeProposal{std::nullopt, std::max(height - top_ - bottom_, 0.0)});
      }
    }
    // The content is at least as wide as the viewport, so a short child is stretched: with a
    // viewport of 400, insets of 10 and a measured width of 300, the child gets 380.
    const double content_width = std::max(measured.width + left_ + right_, bounds.size.width);
    ops.set_scroll_content(Size{content_width, height});
    ops.place_child(child,
                    Rect{{left_, top_},
                         {content_width - left_ - right_, std::max(height - top_ - bottom_, 0.0)}});
    return;
  }
  double width = bounds.size.width;
  Size measured =
      ops.measure_child(child, SizeProposal{std::max(width - left_ - right_, 0.0), std::nullopt});
  // The same two passes with the axes swapped: a width of 300 and a bar of 15 leave 285, and a
  // child that wraps may come back taller, so its old height cannot be reused.
  if (measured.height + top_ + bottom_ > bounds.size.height) {
    const double inset = ops.scroll_bar_inset(true);
    if (inset > 0) {
      width = std::max(bounds.size.width - inset, 0.0);
      measured = ops.measure_child(
          child, SizeProposal{std::max(width - left_ - right_, 0.0), std::nullopt});
    }
  }
  const double content_height = std::max(measured.height + top_ + bottom_, bounds.size.height);
  ops.set_scroll_content(Size{width, content_height});
  ops.place_child(child,
                  Rect{{left_, top_},
                       {std::max(width - left_ - right_, 0.0), content_height - top_ - bottom_}});
}

// ---- CoverLayout ----

Size CoverLayout::measure(LayoutOps&, std::span<const RNode>, const SizeProposal&) {
  // A cover takes no room in its parent; its children are sized from the presentation alone.
  return Size{};
}

void CoverLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect&) {
  // A missing pointer and an empty value mean the same: the children are not placed in this pass.
  const std::optional<Size> size = presentation_ ? *presentation_ : std::nullopt;
  if (!size) return;
  for (const RNode child : children) ops.place_child_native(child, Rect{{0, 0}, *size});
}

// ---- SplitLayout ----

Size SplitLayout::measure(LayoutOps&, std::span<const RNode>, const SizeProposal& proposal) {
  return proposal_or_default(proposal);
}

void SplitLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  // Clamping keeps both parts from going negative: a fraction of 1.4 gives the first child
  // everything and the second 0.
  const double share = std::clamp(*fraction_, 0.0, 1.0);
  const bool stacked = *stacked_;
  for (std::size_t i = 0; i < children.size(); ++i) {
    Size size;
    if (const std::optional<Size> fixed = explicit_size(page_sizes_, children[i])) {
      size = *fixed;
    } else {
      // The first child takes the share and later ones the rest. Each part is rounded down on its
      // own, so a width of 801 split in half gives 400 and 400.
      const double part = i == 0 ? share : 1.0 - share;
      size = stacked ? Size{bounds.size.width, std::floor(bounds.size.height * part)}
                     : Size{std::floor(bounds.size.width * part), bounds.size.height};
    }
    ops.place_child_native(children[i], Rect{{0, 0}, size});
  }
}

// ---- InspectorLayout ----

Size InspectorLayout::measure(LayoutOps&, std::span<const RNode>, const SizeProposal& proposal) {
  return proposal_or_default(proposal);
}

void InspectorLayout::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  // A hidden inspector counts as width 0, which hands the whole width to the first child. Shown at
  // 280 in bounds of 1000, it leaves 720.
  const double inspector = *inspector_shown_ ? inspector_width_ : 0.0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    Size size;
    if (const std::optional<Size> fixed = explicit_size(page_sizes_, children[i])) {
      size = *fixed;
    } else if (i == 0) {
      size = Size{std::max(bounds.size.width - inspector, 0.0), bounds.size.height};
    } else {
      size = Size{inspector, bounds.size.height};
    }
    ops.place_child_native(children[i], Rect{{0, 0}, size});
  }
}

}  // namespace vesk_core::layout
