// The layout engine's entry points over the element tree: measuring with the per-node cache,
// placing with frame recording and native frame pushes, and the context layout objects see.
#include <vesk_core/direction.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/list_props.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vesk_core::layout {

namespace {

using tree::NodeData;
using tree::Tree;
using vesk_geometry::LayoutDirection;
using vesk_geometry::Point;
using vesk_geometry::Rect;
using vesk_geometry::Size;

constexpr double kFrameTolerance = 0.25;

bool near(double a, double b) {
  return std::abs(a - b) <= kFrameTolerance;
}

class EngineCx final : public LayoutOps {
 public:
  EngineCx(Tree& tree, RNode node, Point origin, Size size, LayoutDirection direction)
      : tree_(tree), node_(node), origin_(origin), size_(size), direction_(direction) {}

  Size measure_child(RNode child, const SizeProposal& proposal) override {
    return measure_node(tree_, child, proposal);
  }
  void place_child(RNode child, const Rect& rect) override {
    Rect mirrored = rect;
    if (direction_ == LayoutDirection::RightToLeft) {
      mirrored.origin.x = size_.width - rect.origin.x - rect.size.width;
    }
    place_node(tree_, child, mirrored, false, origin_);
  }
  void place_child_native(RNode child, const Rect& rect) override {
    place_node(tree_, child, rect, false, origin_);
  }
  LayoutFlex flex_of(RNode child) override {
    const NodeData* data = tree_.node_data(child);
    return data != nullptr ? data->facts : LayoutFlex{};
  }
  std::vector<RNode> children_of(RNode node) override {
    const NodeData* data = tree_.node_data(node);
    return data != nullptr ? data->children : std::vector<RNode>{};
  }
  Size measure_leaf(const SizeProposal& proposal) override {
    const NodeData* data = tree_.node_data(node_);
    if (data == nullptr || !data->has_view()) return Size{};
    const vesk_spec::View view = data->view;
    return tree_.toolkit().measure(view, data->kind, proposal);
  }
  std::optional<double> baseline_of(RNode child, Size size) override {
    const NodeData* data = tree_.node_data(child);
    if (data == nullptr) return std::nullopt;
    const std::uint64_t width_key = measure_key(size.width);
    const std::uint64_t height_key = measure_key(size.height);
    if (!data->needs_measure && data->baseline_cache &&
        data->baseline_cache->width_key == width_key &&
        data->baseline_cache->height_key == height_key) {
      return data->baseline_cache->baseline;
    }
    const std::vector<RNode> children = data->children;
    std::optional<double> baseline;
    if (data->has_view() && children.empty()) {
      const vesk_spec::View view = data->view;
      baseline = tree_.toolkit().first_baseline(view, data->kind, size.width, size.height);
    } else if (data->layout) {
      const std::shared_ptr<Layout> layout = data->layout;
      EngineCx cx(tree_, child, Point{}, Size{}, layout_direction());
      baseline = layout->baseline(cx, children, size);
    }
    if (NodeData* after = tree_.node_data(child)) {
      after->baseline_cache = tree::BaselineEntry{width_key, height_key, baseline};
    }
    return baseline;
  }
  void set_scroll_content(Size size) override {
    size_ = size;
    NodeData* data = tree_.node_data(node_);
    if (data == nullptr) return;
    bool to_trailing = false;
    if (direction_ == LayoutDirection::RightToLeft) {
      const double frame_width = data->frame ? data->frame->size.width : 0;
      const double limit = frame_width + 0.5;
      to_trailing = frame_width > 0 && size.width > limit &&
                    (!data->content_size || data->content_size->width <= limit);
    }
    data->content_size = size;
    if (!data->has_view()) return;
    const vesk_spec::View view = data->view;
    tree_.toolkit().set_scroll_content(view, size.width, size.height);
    if (to_trailing) {
      tree_.toolkit().scroll_to(view, Rect{{std::max(size.width - 1, 0.0), 0}, {1, 1}}, false);
    }
  }
  double scroll_bar_inset(bool) override { return 0; }
  void report_overflow(double, double) override {}

 private:
  Tree& tree_;
  RNode node_;
  Point origin_;
  Size size_;
  LayoutDirection direction_;
};

}  // namespace

std::optional<double> Layout::baseline(LayoutOps&, std::span<const RNode>, Size) {
  return std::nullopt;
}

Size PassThrough::measure(LayoutOps& ops, std::span<const RNode> children,
                          const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  return ops.measure_child(children.front(), proposal);
}

void PassThrough::place(LayoutOps& ops, std::span<const RNode> children, const Rect& bounds) {
  if (children.empty()) return;
  const Size size =
      ops.measure_child(children.front(), SizeProposal{bounds.size.width, bounds.size.height});
  ops.place_child(children.front(), Rect{{0, 0}, size});
}

Size LeafLayout::measure(LayoutOps& ops, std::span<const RNode>, const SizeProposal& proposal) {
  return ops.measure_leaf(proposal);
}

std::uint64_t measure_key(std::optional<double> points) {
  if (!points) return std::numeric_limits<std::uint64_t>::max();
  const double tenths = std::round(*points * 10);
  if (!(tenths > 0)) return 0;
  if (tenths >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(tenths);
}

Size measure_node(Tree& tree, RNode node, const SizeProposal& proposal) {
  NodeData* data = tree.node_data(node);
  if (data == nullptr) return Size{};
  const std::uint64_t width_key = measure_key(proposal.width);
  const std::uint64_t height_key = measure_key(proposal.height);
  if (!data->needs_measure) {
    for (const tree::MeasureEntry& entry : data->measure_cache) {
      if (entry.width_key == width_key && entry.height_key == height_key) {
        return Size{entry.width, entry.height};
      }
    }
  }
  const std::shared_ptr<Layout> layout = data->layout;
  const std::vector<RNode> children = data->children;
  Size size;
  if (layout) {
    EngineCx cx(tree, node, Point{}, Size{}, layout_direction());
    size = layout->measure(cx, children, proposal);
  }
  if (NodeData* after = tree.node_data(node)) {
    after->needs_measure = false;
    if (after->measure_cache.size() >= 4) after->measure_cache.clear();
    after->measure_cache.push_back(
        tree::MeasureEntry{width_key, height_key, size.width, size.height});
  }
  return size;
}

void place_node(Tree& tree, RNode node, const Rect& rect, bool skip_native, Point origin) {
  NodeData* data = tree.node_data(node);
  if (data == nullptr) return;
  const std::shared_ptr<Layout> layout = data->layout;
  const std::vector<RNode> children = data->children;
  const Rect frame{{origin.x + rect.origin.x, origin.y + rect.origin.y}, rect.size};
  const Point child_origin = data->has_view() ? Point{} : frame.origin;
  const std::optional<Rect> previous = data->frame;

  if (data->has_view() && !skip_native && data->kind != "vesk.cover") {
    const bool unchanged = previous && near(previous->origin.x, frame.origin.x) &&
                           near(previous->origin.y, frame.origin.y) &&
                           near(previous->size.width, frame.size.width) &&
                           near(previous->size.height, frame.size.height);
    if (!unchanged) {
      const vesk_spec::View view = data->view;
      tree.toolkit().set_frame(view, frame, tree.resolve_anim(node));
    }
  }

  // A list whose height changed re-lays out its cells when it shows an empty-row placeholder.
  bool relayout_cells = false;
  if (data->kind == "vesk.list") {
    const auto driver = tree.list_driver(node);
    const bool height_changed = !previous || !near(previous->size.height, frame.size.height);
    relayout_cells = height_changed && driver && static_cast<bool>(driver->supplements.empty);
  }

  if (NodeData* after = tree.node_data(node)) {
    after->frame = frame;
    after->needs_layout = false;
  }

  if (relayout_cells) {
    std::vector<list::CellKey> keys;
    if (auto state = tree.list_states().find(node); state != tree.list_states().end()) {
      for (const auto& [key, cell] : state->second.cells) {
        if (cell.bound) keys.push_back(key);
      }
    }
    for (const list::CellKey key : keys) tree.list_layout_cell(node, key);
  }

  // Every placed node's view learns its direction (nothing is told while no node has one).
  const LayoutDirection direction = tree.sync_direction(node);
  if (!layout) return;
  EngineCx cx(tree, node, child_origin, frame.size, direction);
  layout->place(cx, children, Rect{{0, 0}, frame.size});
}

}  // namespace vesk_core::layout
