// Layout objects and the engine's entry points: every node holds a shared layout object that
// measures the node under a size proposal and places its children; `measure_node` caches the
// answers per node, `place_node` records frames and pushes them to the native views.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_spec/record.hpp>
#include <vesk_spec/size_proposal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vesk_core::tree {
class Tree;
}

namespace vesk_core::layout {

using tree::RNode;
using vesk_spec::SizeProposal;

// The layout facts of a node, fixed when it is created and read back by its parent's layout.
struct LayoutFlex {
  double weight = 0;              // share of a flexible child in a stack (≤ 0 counts as 1)
  std::uint16_t grid_span = 0;    // grid columns a cell covers (0 and 1: one)
  std::uint8_t grid_align = 255;  // nine-position alignment of a grid cell (> 8: unset)
  std::uint8_t grid_row_align = 255;
  bool grid_row = false;
  bool keeps_empty_cell = false;
  bool grow_x = false;
  bool grow_y = false;
  bool after_fixed = false;
  bool spacer = false;
  bool transparent = false;  // the node's children take its place in a parent stack or grid
  bool cell_full_height = false;
  bool absent = false;  // the host of an absent optional piece
  // The node stands for a whole row: wrappers built around a row's content take it over from
  // the content (`TreeOps::forward_whole_row`).
  bool whole_row = false;

  // The facts of an absent optional piece: the default with `absent` and `transparent` set.
  static LayoutFlex absent_piece() {
    LayoutFlex flex;
    flex.absent = true;
    flex.transparent = true;
    return flex;
  }

  bool operator==(const LayoutFlex&) const = default;
};

// The axes a grow wrap fills: the width, the height, or both.
enum class Dimension : std::uint8_t { Width = 0, Height = 1, Both = 2 };

// What a layout object may ask of the engine while it runs for one node.
class LayoutOps {
 public:
  virtual ~LayoutOps() = default;
  virtual vesk_geometry::Size measure_child(RNode child, const SizeProposal& proposal) = 0;
  // Places the child; in a right-to-left context the x is mirrored within the node's width.
  virtual void place_child(RNode child, const vesk_geometry::Rect& rect) = 0;
  virtual void place_child_native(RNode child, const vesk_geometry::Rect& rect) = 0;
  // The defaults for a stale key.
  virtual LayoutFlex flex_of(RNode child) = 0;
  // Empty for a stale key.
  virtual std::vector<RNode> children_of(RNode node) = 0;
  // The back end's natural size of the node's own view; zero without a view.
  virtual vesk_geometry::Size measure_leaf(const SizeProposal& proposal) = 0;
  virtual std::optional<double> baseline_of(RNode child, vesk_geometry::Size size) = 0;
  virtual void set_scroll_content(vesk_geometry::Size size) = 0;
  virtual double scroll_bar_inset(bool vertical) = 0;
  virtual void report_overflow(double content, double available) = 0;
};

// The layout object of a node. `children` is a copy of the node's child list.
class Layout {
 public:
  virtual ~Layout() = default;
  virtual vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                                      const SizeProposal& proposal) = 0;
  // Bounds have origin (0, 0) and the node's size; child rectangles are in the node's space.
  virtual void place(LayoutOps& ops, std::span<const RNode> children,
                     const vesk_geometry::Rect& bounds) = 0;
  // Distance from the top to the first text baseline at the size; none by default.
  virtual std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children,
                                         vesk_geometry::Size size);
};

// The first child in the node's own place: measured under the proposal, and placed at the top
// left corner at the size it answers for the bounds. Further children are left alone; without
// a child it measures 0 × 0.
class PassThrough final : public Layout {
 public:
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children,
             const vesk_geometry::Rect& bounds) override;
};

// A native leaf: the back end measures the view; nothing is placed inside it.
class LeafLayout final : public Layout {
 public:
  vesk_geometry::Size measure(LayoutOps& ops, std::span<const RNode> children,
                              const SizeProposal& proposal) override;
  void place(LayoutOps&, std::span<const RNode>, const vesk_geometry::Rect&) override {}
};

// The cache key of one proposal dimension: tenths of a point, rounded half away from zero, at
// least 0, saturating; an absent dimension keys as all bits set.
std::uint64_t measure_key(std::optional<double> points);

// Measures a node through its layout object, answering from the node's cache (at most 4
// entries) while its needs-measure flag is clear. A stale node measures 0 × 0.
vesk_geometry::Size measure_node(tree::Tree& tree, RNode node, const SizeProposal& proposal);

// Places a node at `rect` (in its parent's space, offset by `origin`, the offset of that space
// from the nearest native ancestor): records the frame, clears needs-layout, pushes the frame
// to the node's view unless `skip_native`, then lets the layout object place the children.
void place_node(tree::Tree& tree, RNode node, const vesk_geometry::Rect& rect, bool skip_native,
                vesk_geometry::Point origin = {});

// A function called with a node's new size whenever its frame is pushed to its view; a patch it
// answers goes to the view with the same animation as the frame.
using FramePatchFn = std::function<std::optional<vesk_spec::AnyRecord>(vesk_geometry::Size)>;
using FramePatch = std::shared_ptr<const FramePatchFn>;

// Registers the node's frame-patch function, replacing (and releasing) an earlier one. Fatal
// while the registry is in use on this thread or after the thread's state was torn down.
void patch_on_frame(RNode node, FramePatch patch);
// Removes the node's frame-patch function; nothing when it has none or the thread is ending.
void stop_frame_patches(RNode node);
// The node receives a size event whenever its frame is pushed (canvases always do).
void report_frames(RNode node);
void stop_frame_reports(RNode node);

}  // namespace vesk_core::layout

#include <vesk_core/root.hpp>

#include <unordered_map>
#include <unordered_set>

namespace vesk_core::layout {

// The layout module's group of the per-thread root: the frame-patch and frame-report registries
// (each in its own cell) and a set of node keys no operation reads.
struct TlsGroupSlots {
  LoanedCell<std::unordered_set<RNode>> nodes;
  LoanedCell<std::unordered_map<RNode, FramePatch>> frame_patches;
  LoanedCell<std::unordered_set<RNode>> frame_reports;
};

}  // namespace vesk_core::layout

VESK_CORE_ROOT_GROUP(vesk_core::layout::TlsGroupSlots)
