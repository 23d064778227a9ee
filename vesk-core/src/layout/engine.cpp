// The layout engine's entry points over the element tree: measuring with the per-node cache,
// placing with frame recording and native frame pushes, and the context layout objects see.
#include <vesk_core/direction.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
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

// Layouts get a snapshot of a node's children, since what they call may change the tree. The
// snapshots are kept in buffers reused by nesting depth, so a pass allocates nothing for them
// once the buffers have grown to the tree's depth and widest nodes.
class ChildSnapshot {
 public:
  explicit ChildSnapshot(const std::vector<RNode>& children) {
    Buffers& buffers = buffers_();
    if (buffers.depth == buffers.slots.size()) buffers.slots.emplace_back();
    std::vector<RNode>& slot = buffers.slots[buffers.depth++];
    slot.assign(children.begin(), children.end());
    data_ = slot.data();
    size_ = slot.size();
  }
  ~ChildSnapshot() { --buffers_().depth; }
  ChildSnapshot(const ChildSnapshot&) = delete;
  ChildSnapshot& operator=(const ChildSnapshot&) = delete;

  std::span<const RNode> span() const { return {data_, size_}; }
  bool empty() const { return size_ == 0; }

 private:
  struct Buffers {
    std::deque<std::vector<RNode>> slots;  // a deque: slots never move as it grows
    std::size_t depth = 0;
  };
  static Buffers& buffers_() {
    thread_local Buffers buffers;
    return buffers;
  }
  const RNode* data_ = nullptr;
  std::size_t size_ = 0;
};

bool near(double a, double b) {
  return std::abs(a - b) <= kFrameTolerance;
}

bool near(const Rect& a, const Rect& b) {
  return near(a.origin.x, b.origin.x) && near(a.origin.y, b.origin.y) &&
         near(a.size.width, b.size.width) && near(a.size.height, b.size.height);
}

constexpr CellName<TlsGroupSlots, &TlsGroupSlots::frame_patches> FRAME_PATCHES{};
constexpr CellName<TlsGroupSlots, &TlsGroupSlots::frame_reports> FRAME_REPORTS{};

// The node's frame-patch function, taken out of the registry so that the call runs with the
// registry free.
FramePatch frame_patch_of(RNode node) {
  if (!root_alive()) return nullptr;
  return FRAME_PATCHES.with_shared([&](const std::unordered_map<RNode, FramePatch>& patches) {
    const auto found = patches.find(node);
    return found != patches.end() ? found->second : FramePatch{};
  });
}

bool reports_frames(RNode node) {
  if (!root_alive()) return false;
  return FRAME_REPORTS.with_shared(
      [&](const std::unordered_set<RNode>& reports) { return reports.contains(node); });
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
    if (const tree::BaselineEntry* cached = data->measure_cache.baseline();
        !data->needs_measure && cached != nullptr && cached->width_key == width_key &&
        cached->height_key == height_key) {
      return cached->baseline;
    }
    const ChildSnapshot children(data->children);
    std::optional<double> baseline;
    if (data->has_view() && children.empty()) {
      const vesk_spec::View view = data->view;
      baseline = tree_.toolkit().first_baseline(view, data->kind, size.width, size.height);
    } else if (data->layout) {
      const std::shared_ptr<Layout> layout = data->layout;
      EngineCx cx(tree_, child, Point{}, Size{}, layout_direction());
      baseline = layout->baseline(cx, children.span(), size);
    }
    if (NodeData* after = tree_.node_data(child)) {
      after->measure_cache.set_baseline(tree::BaselineEntry{width_key, height_key, baseline});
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
  const ChildSnapshot children(data->children);
  Size size;
  if (layout) {
    EngineCx cx(tree, node, Point{}, Size{}, layout_direction());
    size = layout->measure(cx, children.span(), proposal);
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
  const ChildSnapshot children(data->children);
  const Rect frame{{origin.x + rect.origin.x, origin.y + rect.origin.y}, rect.size};
  const Point child_origin = data->has_view() ? Point{} : frame.origin;
  const std::optional<Rect> previous = data->frame;

  // Within a pass, a subtree nothing marked since it was last placed comes out the same when it
  // is placed again at the same frame: leave it as it is.
  if (!data->needs_layout && previous && *previous == frame && tree.skips_clean_subtrees()) {
    return;
  }

  // The frame goes to the view unless it stays within a quarter point of the frame the view
  // was last given (not the frame last recorded, so that small steps still add up to a push).
  if (data->has_view() && !skip_native && data->kind != "vesk.cover" &&
      !(data->pushed_frame && near(*data->pushed_frame, frame))) {
    const vesk_spec::View view = data->view;
    const std::string_view kind = data->kind;
    const std::optional<vesk_spec::AnimSpec> anim = tree.resolve_anim(node);
    data->pushed_frame = frame;
    tree.toolkit().set_frame(view, frame, anim);
    if (const FramePatch patch = frame_patch_of(node)) {
      std::optional<vesk_spec::AnyRecord> change = (*patch)(frame.size);
      if (change && tree.node_exists(node)) tree.toolkit().update(view, kind, *change, anim);
    }
    if (kind == "vesk.canvas" || reports_frames(node)) {
      tree::enqueue_event(tree::to_node_id(node),
                          vesk_spec::Event(vesk_spec::event::Resized{frame.size}));
    }
    data = tree.node_data(node);
    if (data == nullptr) return;
  }

  // A list lays out its live cells again when its width changed, or, when it shows an empty-row
  // placeholder (whose height follows the list's), when its height changed.
  bool relayout_cells = false;
  bool width_changed = false;
  if (data->kind == "vesk.list") {
    width_changed = previous && !near(previous->size.width, frame.size.width);
    const bool height_changed = !previous || !near(previous->size.height, frame.size.height);
    const auto driver = tree.list_driver(node);
    relayout_cells =
        width_changed || (height_changed && driver && static_cast<bool>(driver->supplements.empty));
  }

  data->frame = frame;
  data->needs_layout = false;

  if (relayout_cells) {
    std::vector<list::CellKey> keys;
    if (auto state = tree.list_states().find(node); state != tree.list_states().end()) {
      for (auto& [key, cell] : state->second.cells) {
        // The width the back end announced was the old list's: the cell takes the list's new
        // width until the back end announces one again.
        if (width_changed) cell.given_width.reset();
        if (cell.bound) keys.push_back(key);
      }
    }
    for (const list::CellKey key : keys) tree.list_layout_cell(node, key);
  }

  // Every placed node's view learns its direction (nothing is told while no node has one).
  const LayoutDirection direction = tree.sync_direction(node);
  if (!layout) return;
  EngineCx cx(tree, node, child_origin, frame.size, direction);
  layout->place(cx, children.span(), Rect{{0, 0}, frame.size});
}

void patch_on_frame(RNode node, FramePatch patch) {
  FramePatch replaced = FRAME_PATCHES.with([&](std::unordered_map<RNode, FramePatch>& patches) {
    FramePatch& slot = patches[node];
    return std::exchange(slot, std::move(patch));
  });
  // `replaced` is released here, after the registry was given back.
}

void stop_frame_patches(RNode node) {
  if (!root_alive()) return;
  FramePatch removed = FRAME_PATCHES.with([&](std::unordered_map<RNode, FramePatch>& patches) {
    const auto found = patches.find(node);
    if (found == patches.end()) return FramePatch{};
    FramePatch taken = std::move(found->second);
    patches.erase(found);
    return taken;
  });
}

void report_frames(RNode node) {
  FRAME_REPORTS.with([&](std::unordered_set<RNode>& reports) { reports.insert(node); });
}

void stop_frame_reports(RNode node) {
  if (!root_alive()) return;
  FRAME_REPORTS.with([&](std::unordered_set<RNode>& reports) { reports.erase(node); });
}

}  // namespace vesk_core::layout
